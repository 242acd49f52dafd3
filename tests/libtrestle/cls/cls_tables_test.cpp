/*
 * Checks fixed answers that callers rely on: report type numbers, the persistence flag, texts for
 * classification modes and command keys, and how long texts are stored. The name checks are tables
 * of input and expected text, and they include values without a text of their own to pin down the
 * fallback. The setter test stores one oversized text in two fields and reads both back. The tests
 * share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libqvcore/export/KVX_ClsReporter.h"
#include "libqvmodel/base/KVP_ProductFamily.h"
#include "libqvmodel/config/KVX_ClsConfigUser.h"
#include "libtrestle/cls/KVX_ClsModeNames.h"
#include "libtrestle/cls/KVX_ClsReport.h"
#include "libtrestle/fileops/KVX_HashReport.h"
#include "libtrestle/fileops/KVX_PZipReport.h"

namespace {

TEST(ClsTablesTest, ReportTypesAndPersistence) {
  KVX_ClsReport cls;
  KVX_HashReport hash;
  KVX_PZipReport pzip;
  EXPECT_EQ(cls.GetType(), 203u);
  EXPECT_EQ(hash.GetType(), 207u);
  EXPECT_EQ(pzip.GetType(), 209u);
  // Either flag is enough to make a report persistent, and with both set the answer is still
  // exactly 1, not a sum or a bit mask.
  struct Case {
    int saved, loaded, persistent;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (const Case& c : cases) {
    cls.SetSaved(c.saved);
    cls.SetLoaded(c.loaded);
    EXPECT_EQ(cls.IsPersistent(), c.persistent) << c.saved << c.loaded;
  }
}

TEST(ClsTablesTest, ModeAndKeyNames) {
  // The three name functions share one signature, so a pointer in the row selects the one to call.
  // They differ on purpose: mode 103 is "User Name" in two of them but "User" in the search, and
  // mode 125 has a name in the search only. A mode a function does not name, such as 999, gives
  // "Category".
  struct Case {
    const char* (*name)(uint32_t);
    uint32_t mode;
    const char* text;
  } cases[] = {
      {KVX_ClsReporter::GetCatModeDescription, 101, "Category"},
      {KVX_ClsReporter::GetCatModeDescription, 999, "Category"},
      {KVX_ClsReporter::GetCatModeDescription, 103, "User Name"},
      {KVX_ClsReporter::GetCatModeDescription, 124, "User Group"},
      {KVX_ClsReporter::GetCatModeDescription, 115, "Category"},
      {KVX_GetSearchClsModeName, 103, "User"},
      {KVX_GetSearchClsModeName, 125, "User Domain"},
      {KVX_GetSearchClsModeName, 133, "Host"},
      {KVX_GetSearchClsModeName, 120, "Category"},
      {KVX_GetSearchClsModeName, 101, "Category"},
      {KVX_GetPZipClsModeName, 103, "User Name"},
      {KVX_GetPZipClsModeName, 125, "Category"},
      {KVX_GetPZipClsModeName, 134, "Category"},
      {KVX_GetPZipClsModeName, 123, "Last Access Hour"},
      {KVX_GetPZipClsModeName, 120, "Category"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.name(c.mode), c.text) << c.mode;

  KVX_ClsConfigUser user(nullptr, nullptr);
  struct Key {
    uint32_t key;
    const char* text;
  } keys[] = {{0, ""},  {1, "Start Classification"}, {7, ""}, {9, ""}, {14, ""}, {22, "Exit Quorvella"},
              {23, "Schedule Periodic Classification Jobs"}, {24, ""}};
  // Keys without a description must give an empty string: EXPECT_STREQ would fail on a null
  // pointer.
  for (const Key& k : keys) EXPECT_STREQ(user.GetKeyDescription(k.key), k.text) << k.key;
  EXPECT_STREQ(KVP_GetProductFFamily(135), "quorvella");
}

// Text setters cut a long text at a character boundary inside their buffer.
TEST(ClsTablesTest, TextSettersCutOnACharacterBoundary) {
  std::string text;
  // 5000 bytes in all, more than either field takes, so both setters have to cut.
  for (int i = 0; i < 2500; ++i) text += "\xC3\xA9";  // two bytes each
  KVX_ClsReport report;
  report.SetReportTitle(text.c_str());
  report.SetComment(text.c_str());
  for (const char* stored : {report.GetReportTitle(), report.GetComment()}) {
    const size_t length = strlen(stored);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(length % 2, 0u);
    // The stored text must be an exact beginning of the original. Together with the even length
    // this means that it ends after a whole character.
    EXPECT_EQ(text.compare(0, length, stored), 0);
  }
  // Both limits are odd, so filling a field to the last byte would split a character; the longest
  // whole texts are 258 and 4094 bytes.
  EXPECT_LE(strlen(report.GetReportTitle()), 259u);
  EXPECT_LE(strlen(report.GetComment()), 4095u);
}

}  // namespace
