// Name tables of the profile's records and of commands, actions and plug-ins:
// each code maps to its word, and codes outside a table fall back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libqvmodel/base/KVX_LogOptions.h"
#include "libqvmodel/classes/KVX_ClsModuleInfo.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "libqvmodel/commands/KVX_KeyCommand.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

// One row of a table: a code and the word expected for it. Each test builds its own tables of
// these and loops over them.
struct Name {
  uint32_t code;
  const char* name;
};

// Checks the static name lookup, the same lookup through an object, and the profile's description
// of an id. Keyword and description are separate tables: id 7 has a keyword and no description, id
// 23 the reverse, so neither can be derived from the other.
TEST(ConfigNames, ShortcutKeywordsAndDescriptions) {
  // Ids 14 and 23 have no keyword; 23 still has a description.
  const struct {
    uint32_t id;
    const char* keyword;
    const char* description;
  } cases[] = {
      {0, "ABOUT", ""},           {1, "START", "Start Analysis"},
      {5, "SAVE", "Save Analysis Report"},
      {7, "VIEW", ""},            {9, "REPORTS", ""},
      {10, "DATABASE", "Open Database Reports Dialog"},
      {13, "COPY", "Copy Analysis Command"},
      {14, "INV", ""},            {15, "RENAME", "Rename Analysis Command"},
      {19, "ERRORS", "Open Analysis Errors Dialog"},
      {22, "EXIT", "Exit Quorvella"},
      {23, "INV", "Schedule Periodic Analysis Jobs"},
      {24, "INV", ""},            {0xFFFFFFFFu, "INV", ""},
  };
  // The description lookup is called on a profile object, so one is built without a product; the
  // texts have to be available even then.
  KVX_SizeConfigUser user(nullptr, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_STREQ(KVX_KeyCommand::GetCmdName(c.id), c.keyword);
    // The key text "F5" is the same for every id, so the name can come from the id alone.
    EXPECT_STREQ(KVX_KeyCommand(c.id, "F5").GetName(), c.keyword);
    EXPECT_STREQ(user.GetKeyDescription(c.id), c.description);
  }
}

TEST(ConfigNames, LogFileExtensionByFormat) {
  // Format 3 has a name of its own in the report formats below, yet its log extension is txt, the
  // same as for unknown codes. A new format therefore gets txt until it is given an extension.
  const Name cases[] = {{0, "html"}, {1, "txt"}, {2, "csv"}, {3, "txt"}, {5, "xml"},
                        {6, "pdf"},  {9, "txt"}, {14, "txt"}, {0xFFFFFFFFu, "txt"}};
  for (const Name& c : cases) {
    KVX_LogOptions options;
    options.SetFormat(c.code);
    EXPECT_STREQ(options.GetFileExtension(), c.name) << c.code;
  }
}

// The constructor takes the format, the set of supported formats and the flags, in that order. 615
// is 512+64+32+4+2+1, which sets bits 9, 6, 5, 2, 1 and 0. A format of 32 or more wraps: 41 modulo
// 32 is 9, a set bit, and 35 modulo 32 is 3, a clear one.
TEST(ConfigNames, EmailFormatSupportTestsTheBitModulo32) {
  KVX_EmailOptions options(9, 615, 64);  // formats 0, 1, 2, 5, 6, 9
  const struct {
    uint32_t format;
    bool supported;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {5, true}, {6, true},
               {9, true}, {14, false}, {41, true} /* bit 9 */, {35, false} /* bit 3 */};
  // The result is compared with 0 first, so that a non-zero return other than 1 still counts as
  // supported.
  for (const auto& c : cases) EXPECT_EQ(options.IsFormatSupported(c.format) != 0, c.supported) << c.format;
  EXPECT_EQ(options.GetFormat(), 9u);
  EXPECT_EQ(options.GetSupportedFlags(), 64u);
}

TEST(ConfigNames, PerformanceModesAndReportFormats) {
  const Name perf[] = {{0, "FULL"}, {1, "MEDIUM"}, {2, "LOW"}, {3, "INV"}, {7, "INV"}};
  for (const Name& c : perf) EXPECT_STREQ(KVP_Command::GetPerfModeName(c.code), c.name) << c.code;
  // 9 (Excel) and 14 (JSON) are report formats of the system without a name here.
  const Name formats[] = {{0, "HTML"}, {1, "TEXT"}, {2, "CSV"}, {3, "QVR"}, {4, "SQL"},
                          {5, "XML"},  {6, "PDF"},  {7, "INV"}, {9, "INV"}, {14, "INV"}};
  for (const Name& c : formats) EXPECT_STREQ(KVP_Command::GetReportFormatName(c.code), c.name) << c.code;
}

TEST(ConfigNames, ActionConditionsUnitsAndTypes) {
  const Name modes[] = {{0, "EID"}, {1, "EDU"}, {2, "DIR"}, {3, "INV"}};
  for (const Name& c : modes) EXPECT_STREQ(KVX_SizeAction::GetCondModeName(c.code), c.name) << c.code;
  const Name types[] = {{0, "GT"}, {1, "LT"}, {2, "EQ"}, {3, "INV"}};
  for (const Name& c : types) EXPECT_STREQ(KVX_SizeAction::GetCondTypeName(c.code), c.name) << c.code;
  const Name units[] = {{0, "FILES"},  {1, "MBYTES"}, {2, "GBYTES"}, {3, "TBYTES"}, {4, "MSPACE"},
                        {5, "GSPACE"}, {6, "TSPACE"}, {7, "PSPACE"}, {8, "INV"}};
  for (const Name& c : units) EXPECT_STREQ(KVX_SizeAction::GetUnitsName(c.code), c.name) << c.code;
  // The valid codes have a gap: 11 gives INV although 12 to 18 are named. A single upper limit is
  // not enough here, and closing the gap would give the later codes other words.
  const Name actions[] = {{0, "EMAIL-HTML"},  {1, "EMAIL-TEXT"},  {2, "REPORT-HTML"}, {3, "REPORT-TEXT"},
                          {4, "REPORT-CSV"},  {5, "CUSTOM-CMD"},  {6, "USER-CMD"},    {7, "REPORT-XML"},
                          {8, "REPORT-QVR"},  {9, "REPORT-SQL"},  {10, "REPORT-PDF"}, {11, "INV"},
                          {12, "REPORT-XLS"}, {13, "SEND-HTML"},  {14, "SEND-TEXT"},  {15, "SEND-CSV"},
                          {16, "SEND-XML"},   {17, "SEND-PDF"},   {18, "SEND-XLS"},   {19, "INV"}};
  for (const Name& c : actions) EXPECT_STREQ(KVX_SizeAction::GetActionTypeName(c.code), c.name) << c.code;

  // The forms without an argument read the code stored in the action. Units and type are set to
  // different codes, so that a getter reading the wrong field shows.
  KVX_SizeAction action;
  action.SetCondUnits(7);
  action.SetActionType(12);
  EXPECT_STREQ(action.GetUnitsName(), "PSPACE");
  EXPECT_STREQ(action.GetActionTypeName(), "REPORT-XLS");
}

// The master group is needed in modes 1, 2, 6, 7, 8, 9 and 12. The set is not one range, so a new
// mode needs its own decision. An unknown mode behaves as MANUAL in both respects: the word and no
// master group.
TEST(ConfigNames, PluginModesAndMasterGroup) {
  const struct {
    uint32_t mode;
    const char* name;
    int masterGroup;
  } cases[] = {{0, "MANUAL", 0},        {1, "AUTO-EXTENSION", 1}, {2, "AUTO-USER", 1},  {3, "AUTO-CDATE", 0},
               {4, "AUTO-MDATE", 0},    {5, "AUTO-ADATE", 0},     {6, "AUTO-CHOUR", 1}, {7, "AUTO-MHOUR", 1},
               {8, "AUTO-AHOUR", 1},    {9, "AUTO-GROUP", 1},     {10, "AUTO-PROGRAM", 0},
               {11, "AUTO-DACL", 0},    {12, "AUTO-TDIR", 1},     {13, "MANUAL", 0},
               {0xFFFFFFFFu, "MANUAL", 0}};
  for (const auto& c : cases) {
    KVX_ClsModuleInfo module;
    module.SetMode(c.mode);
    EXPECT_STREQ(KVX_ClsModuleInfo::GetModeName(c.mode), c.name) << c.mode;
    EXPECT_STREQ(module.GetModeName(), c.name) << c.mode;
    EXPECT_EQ(module.IsMasterGroupRequired(), c.masterGroup) << c.mode;
  }
}

}  // namespace
