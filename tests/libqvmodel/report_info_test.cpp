// The report header record, its texts, and the owner list.
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/report_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"

namespace {

// Checks the report's header record through serialising, the codec, cloning and copying, then the
// texts it builds and its comparisons, the text of an action result, and the owner list with its
// ids. The tests share no state and hold their objects locally. Where single getters would miss a
// lost field, the record is serialised again and the two config objects are compared whole.
TEST(ReportInfoTest, EveryFieldRoundTripsAndRatesStayExact) {
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvFillReport(&report);
  // These rates expose rounding on the way: 0.1 and 1/3 have no exact binary form, and denorm_min
  // is the smallest positive double. They have to come back exactly equal.
  for (double rate : {1234.5678901234567, 0.1, 1.0 / 3.0, 1e300, std::numeric_limits<double>::denorm_min()}) {
    report.SetFilesPerSec(rate);
    KVX_ConfigObj object("ReportInfoObj");
    // The qualified call takes the base class's Serialize whatever KVX_SizeReport declares, to
    // match the plain KVX_SizeReportInfo that reads it back.
    ASSERT_EQ(report.KVX_SizeReportInfo::Serialize(&object), 1);
    std::string wire;
    ASSERT_EQ(object.EncodeRecord(&wire), 1);
    KVX_ConfigObj received;
    ASSERT_EQ(received.DecodeRecord(wire.data(), wire.size()), 1);
    KVX_SizeReportInfo info;
    ASSERT_EQ(info.Deserialize(&received), 1);
    EXPECT_EQ(info.GetFilesPerSec(), rate);
    KVX_ConfigObj again("ReportInfoObj");
    info.Serialize(&again);
    EXPECT_TRUE(object.IsEqual(&again));
  }

  std::unique_ptr<KVX_SizeReportInfo> clone(report.Clone());
  KVX_SizeReportInfo fromReport;
  ASSERT_EQ(fromReport.SetReportData(&report), 1);
  KVX_ConfigObj a("A"), b("B"), c("C");
  report.KVX_SizeReportInfo::Serialize(&a);
  clone->Serialize(&b);
  fromReport.Serialize(&c);
  // All three get the same name, so a difference found by IsEqual can come from the contents
  // alone.
  b.SetName("A");
  c.SetName("A");
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_TRUE(a.IsEqual(&c));
}

TEST(ReportInfoTest, DisplayTextsAndSameData) {
  KVX_SizeReportInfo info;
  EXPECT_EQ(info.IsGlobalIdSet(), 0);
  info.SetGlobalId("g");
  EXPECT_EQ(info.IsGlobalIdSet(), 1);
  info.SetTotalFiles(1234567);
  info.SetTotalSpace(1536);
  char text[64];
  ASSERT_EQ(info.BuildDataString(text, sizeof(text)), 1);
  EXPECT_STREQ(text, "1,234,567 Files, 1.50 KB");
  // A short buffer cuts the text and still counts as success: size 6 leaves five characters and
  // the terminator.
  ASSERT_EQ(info.BuildDataString(text, 6), 1);
  EXPECT_STREQ(text, "1,234");

  // The error count is appended when it is not zero, and a given text replaces the one chosen by
  // status: status 1 with 2 errors and "Imported" gives "Imported (2 Errors)".
  struct Case {
    uint32_t status;
    uint32_t errors;
    const char* given;
    const char* expected;
  } cases[] = {{1, 0, nullptr, "Completed"},
               {22, 3, nullptr, "Completed With Errors (3 Errors)"},
               {0, 1, nullptr, "Failed (1 Errors)"},
               {23, 0, nullptr, "Invalid Command Status"},
               {10, 0, nullptr, "Idle"},
               {1, 2, "Imported", "Imported (2 Errors)"}};
  for (const Case& c : cases) {
    info.SetProcessStatus(c.status);
    info.SetErrorCount(c.errors);
    ASSERT_EQ(info.BuildStatusString(c.given, text, sizeof(text)), 1);
    EXPECT_STREQ(text, c.expected);
  }

  KVX_SizeReportInfo other;
  info.SetHostName("FileServer");
  info.SetInputSignature("abc");
  // Host names match without regard to case, here and in the IsLocal check below, but the
  // signature has to match too.
  other.SetHostName("fileserver");
  other.SetInputSignature("abc");
  EXPECT_EQ(info.IsSameDataProcessed(&other), 1);
  other.SetInputSignature("abd");
  EXPECT_EQ(info.IsSameDataProcessed(&other), 0);
  other.SetInputSignature("abc");
  other.SetHostName("fileserver2");
  EXPECT_EQ(info.IsSameDataProcessed(&other), 0);
  EXPECT_EQ(info.IsSameDataProcessed(nullptr), 0);

  KVX_SizeReport report(nullptr, nullptr, nullptr);
  char host[KVX_NAME_SIZE];
  ASSERT_EQ(KVX_GetHostName(host, sizeof(host)), 1);
  for (char* p = host; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  report.SetHostName(host);
  EXPECT_EQ(report.IsLocal(), 1);
  report.SetHostName("elsewhere.invalid");
  EXPECT_EQ(report.IsLocal(), 0);
  report.SetAbsTime(KVX_GetAbsTime());
  EXPECT_EQ(report.IsCurrent(), 1);
  // Three days are 259,200 seconds, scaled to the clock's units; a report that old no longer
  // counts as current.
  report.SetAbsTime(KVX_GetAbsTime() - 3 * 24 * 3600 * KVX_ABS_TIME_PER_SECOND);
  EXPECT_EQ(report.IsCurrent(), 0);
}

TEST(ActionResultTest, DescriptionNamesTheDirectoryWithinTheBuffer) {
  KVX_SizeActionResult result;
  result.SetDirName("/srv/data/projects");
  result.SetCondValue(100);
  result.SetActionValue("admin@example.org");
  char text[KVX_NAME_SIZE];
  ASSERT_EQ(result.BuildDescription(text, sizeof(text)), 1);
  EXPECT_NE(strstr(text, "/srv/data/projects"), nullptr) << text;
  EXPECT_NE(strstr(text, "100"), nullptr) << text;
  // Twelve bytes hold 11 characters and the terminator, so a cut description fills the buffer
  // exactly.
  char small[12];
  ASSERT_EQ(result.BuildDescription(small, sizeof(small)), 1);
  EXPECT_EQ(strlen(small), 11u);
}

TEST(UserListTest, OwnersByNameAndId) {
  KVX_UserList users;
  KVX_UserInfo* alice = nullptr;
  KVX_UserInfo* bob = nullptr;
  KVX_UserInfo* same = nullptr;
  ASSERT_EQ(users.AddUser("alice", &alice), 1);
  ASSERT_EQ(users.AddUser("bob", &bob), 1);
  // Adding a known name succeeds and hands back the existing record instead of making a second
  // one.
  ASSERT_EQ(users.AddUser("alice", &same), 1);
  EXPECT_EQ(same, alice);
  EXPECT_EQ(alice->GetUserId(), 1u);
  EXPECT_EQ(bob->GetUserId(), 2u);
  EXPECT_EQ(users.AddUser("", &same), 0);
  EXPECT_EQ(users.IsUserExists(nullptr), 0);
  EXPECT_EQ(users.IsUserExists("bob"), 1);
  KVX_UserInfo* found = nullptr;
  EXPECT_EQ(users.GetUserInfo(2u, &found), 1);
  EXPECT_EQ(found, bob);
  EXPECT_EQ(users.GetUserInfo("carol", &found), 0);
  bob->AddFile(100);
  bob->AddFile(23);
  EXPECT_EQ(bob->GetTotalFiles(), 2u);
  EXPECT_EQ(bob->GetTotalSpace(), 123u);
  // A name longer than the record holds is found again by that same long name.
  std::string longName(400, 'l');
  KVX_UserInfo* first = nullptr;
  ASSERT_EQ(users.AddUser(longName.c_str(), &first), 1);
  ASSERT_EQ(users.AddUser(longName.c_str(), &same), 1);
  EXPECT_EQ(same, first);

  std::unique_ptr<KVX_UserList> copy(users.Clone());
  ASSERT_NE(copy, nullptr);
  KVX_UserInfo* copied = nullptr;
  ASSERT_EQ(copy->GetUserInfo("bob", &copied), 1);
  EXPECT_NE(copied, bob);
  EXPECT_EQ(copied->GetTotalSpace(), 123u);
  KVX_UserInfo* carol = nullptr;
  // The long name took id 3, so the copy goes on with 4. The new user goes into the copy alone,
  // which is why the original still serialises three users below.
  ASSERT_EQ(copy->AddUser("carol", &carol), 1);
  EXPECT_EQ(carol->GetUserId(), 4u) << "ids go on after the copied ones";

  KVX_ConfigObj object("Owners");
  ASSERT_EQ(users.Serialize(&object), 1);
  KVX_UserList read;
  ASSERT_EQ(read.Deserialize(&object), 1);
  EXPECT_EQ(read.Count(), 3u);
  // Reading restores the id sequence too: after ids 1 to 3 the next user gets 4.
  ASSERT_EQ(read.AddUser("dave", &found), 1);
  EXPECT_EQ(found->GetUserId(), 4u);
  // User id 0 is refused. The failed read leaves the list empty, keeping neither the four users it
  // held nor the three valid entries in the object.
  KVX_ConfigObj* bad = object.AddConfigObj("User");
  bad->AddField("UserId", 0u, 0);
  bad->AddField("UserName", "zero", 0);
  EXPECT_EQ(read.Deserialize(&object), 0);
  EXPECT_EQ(read.Count(), 0u);
}

}  // namespace
