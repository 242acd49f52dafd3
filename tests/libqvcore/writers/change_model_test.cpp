// Changes between two reports: their texts, icons and grades derived from
// the values and the first report's totals, the ids of a change list, and
// the stored form of a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/writers/KVX_SizeChange.h"
#include "libqvcore/writers/KVX_SizeChangeList.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace {

// A change report whose first report holds space bytes in files files.
struct Totals {
  // The declaration order matters: the reports below receive pointers to these first three
  // members, which must be built before them and destroyed after them.
  KVP_Config config{135};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};
  KVX_SizeReport first{&config, &user, &options};
  KVX_SizeReport second{&config, &user, &options};
  KVX_SizeChangeReport report{&config, &user, &options};
  Totals(uint64_t space, uint32_t files) {
    // Only the first report gets totals, because percentages are measured against it; the second
    // is there to make the pair UpdateResults takes.
    first.SetTotalSpace(space);
    first.SetTotalFiles(files);
    report.UpdateResults(&first, &second);
  }
  KVX_SizeChange* Add(uint32_t type, const char* name, uint64_t value1, uint64_t value2) {
    EXPECT_EQ(report.AddChange(type, name, value1, value2), 1);
    KVX_SizeChange* change = nullptr;
    // AddChange returns just a result code, so the new change is fetched from the end of the list,
    // which relies on additions going to the tail. The pointer refers to a change in the report's
    // list and must not be used after this object is gone.
    report.GetChangeList()->GetTailItem(&change);
    return change;
  }
};

TEST(ChangeTexts, DescriptionAmountPercentAndIconsFollowTypeAndValues) {
  struct Case {
    uint32_t type;
    // Disk space and file sizes are measured against space, file counts against files. 1000 to 750
    // of 2000 bytes is -12.50 %, and 1500 to 300 of 6000 files is -20.00 %, whatever space holds.
    // For types 6, 7 and 8 the amount is value1 alone, with the sign coming from the type.
    uint64_t value1, value2, space, files;
    const char* name;
    const char* description;
    const char* amount;
    // Equal values read as a decrease with amount "-0 Bytes", but their percentage has a space in
    // place of the sign. A new file measured against 0 bytes keeps its plus sign and shows "+0.00
    // %".
    const char* percent;
    // The grade follows the size of the percentage, not its sign: 12.50 % down and 5.00 % up both
    // give 4, and 204.80 % gives 5.
    uint32_t status;
    const char* typeIcon;
    const char* percentIcon;
  } cases[] = {
      {2, 1000, 750, 2000, 10, "/data/a", "Directory disk space decreased: /data/a", "-250 Bytes", "-12.50 %", 4,
       ":/images/hard_disk_16px.png", ":/images/yad_16px.png"},
      {0, 500, 500, 2000, 10, nullptr, "Total disk space decreased", "-0 Bytes", " 0.00 %", 3,
       ":/images/hard_disk_16px.png", ":/images/grnc_16px.png"},
      {6, 100, 1, 2000, 10, "/x.bin", "New file: /x.bin", "+100 Bytes", "+5.00 %", 4, ":/images/attr_16px.png",
       ":/images/yau_16px.png"},
      {3, 10, 30, 2000, 100, "/d", "Directory file count increased: /d", "+20 Files", "+20.00 %", 5,
       ":/images/attr_16px.png", ":/images/rau_16px.png"},
      {1, 1500, 300, 0, 6000, nullptr, "Total file count decreased", "-1,200 Files", "-20.00 %", 5,
       ":/images/attr_16px.png", ":/images/rad_16px.png"},
      {7, 4096, 3, 2000, 10, "/old", "Directory deleted: /old", "-4.00 KB", "-204.80 %", 5,
       ":/images/no_dir_16px.png", ":/images/rad_16px.png"},
      {8, 20, 1, 2000, 10, "/f", "File deleted: /f", "-20 Bytes", "-1.00 %", 3, ":/images/no_file_16px.png",
       ":/images/gad_16px.png"},
      {9, 1, 2, 2000, 10, "/q", "Invalid change type (9)", "Invalid change type (9)", "+0.05 %", 3,
       ":/images/ask_16px.png", ":/images/bau_16px.png"},
      // A first report of 0 bytes: nothing to measure against.
      {6, 700, 1, 0, 0, "/new", "New file: /new", "+700 Bytes", "+0.00 %", 3, ":/images/attr_16px.png",
       ":/images/grnc_16px.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // The totals belong to the report, so each row builds its own. The cast is needed because the
    // table keeps files as 64 bits while Totals takes 32.
    Totals t(c.space, static_cast<uint32_t>(c.files));
    KVX_SizeChange* change = t.Add(c.type, c.name, c.value1, c.value2);
    ASSERT_NE(change, nullptr);
    char buffer[KVX_NAME_SIZE];
    EXPECT_EQ(change->BuildDescription(buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, c.description);
    EXPECT_EQ(change->BuildChangeString(buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, c.amount);
    EXPECT_EQ(change->BuildPercentString(buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, c.percent);
    EXPECT_EQ(change->GetRepStatus(), c.status);
    EXPECT_STREQ(change->GetChangeTypeIcon(), c.typeIcon);
    EXPECT_STREQ(change->GetChangePercentIcon(), c.percentIcon);
  }
}

TEST(ChangeTexts, GradesChangeAtFiveAndTwentyPercentInBothDirections) {
  struct Case {
    // Against a total of 10,000 bytes, 499 is 4.99 % and 500 is exactly 5 %; 1999 is 19.99 % and
    // 2000 is exactly 20 %. Both limits therefore belong to the higher grade.
    uint64_t difference;
    uint32_t status;
    const char* growth;
    const char* shrinkage;
  } cases[] = {
      {499, 3, ":/images/bau_16px.png", ":/images/gad_16px.png"},
      {500, 4, ":/images/yau_16px.png", ":/images/yad_16px.png"},
      {1999, 4, ":/images/yau_16px.png", ":/images/yad_16px.png"},
      {2000, 5, ":/images/rau_16px.png", ":/images/rad_16px.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.difference);
    Totals t(10000, 1);
    KVX_SizeChange* up = t.Add(2, "/d", 5000, 5000 + c.difference);
    // The same two values swapped give the same percentage with the other sign. The pointer to the
    // first change is used after this second addition, so adding must not move the changes already
    // in the list.
    KVX_SizeChange* down = t.Add(2, "/d", 5000 + c.difference, 5000);
    EXPECT_EQ(up->GetRepStatus(), c.status);
    EXPECT_EQ(down->GetRepStatus(), c.status);
    EXPECT_STREQ(up->GetChangePercentIcon(), c.growth);
    EXPECT_STREQ(down->GetChangePercentIcon(), c.shrinkage);
  }
}

TEST(ChangeTexts, LongPathsStayWholeOutsideTheBuffers) {
  Totals t(100, 1);
  std::string path = "/" + std::string(5000, 'p');
  KVX_SizeChange* change = t.Add(5, path.c_str(), 1, 1);
  // GetDescription returns a string of its own length, so the 5,001 characters of the path come
  // back uncut.
  EXPECT_EQ(change->GetDescription(), "New directory: " + path);
  char buffer[KVX_NAME_SIZE];
  change->BuildDescription(buffer, sizeof(buffer));
  // The fixed buffer takes as much as fits: the text is cut to one character less than its size,
  // leaving room for the terminating zero.
  EXPECT_EQ(std::string(buffer).size(), KVX_NAME_SIZE - 1);
  // Empty and null names leave the change nameless.
  EXPECT_EQ(t.Add(5, "", 1, 1)->GetName(), nullptr);
  change->SetName(nullptr);
  EXPECT_EQ(change->GetName(), nullptr);
}

TEST(ChangeList, IdsRunOnAfterDeletesAndRestartAfterClear) {
  KVX_SizeChangeList list;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    KVX_SizeChange* change = nullptr;
    ASSERT_EQ(list.AddChange(&change), 1);
    ids.push_back(change->GetChangeId());
  }
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 2}));
  // The argument is an id, not a position. After this call the change with id 2 is second in the
  // list and still answers to 2.
  EXPECT_EQ(list.DeleteChange(1), 1);
  KVX_SizeChange* found = nullptr;
  EXPECT_EQ(list.GetChange(1, &found), 0);
  KVX_SizeChange* change = nullptr;
  ASSERT_EQ(list.AddChange(&change), 1);
  // Id 1 is free but is not handed out again, so an id kept from before a delete cannot come to
  // mean another change.
  EXPECT_EQ(change->GetChangeId(), 3u);
  EXPECT_EQ(list.GetChange(3, &found), 1);
  EXPECT_EQ(found, change);
  {
    // The inner block limits the capture to this one failing call.
    QvReportCapture capture;
    EXPECT_EQ(list.DeleteChange(1), 0);
    EXPECT_TRUE(capture.Contains("KVX_SizeChangeList::DeleteChange: Invalid change id - 1"));
  }
  EXPECT_EQ(list.ClearAll(), 1);
  EXPECT_EQ(list.Count(), 0u);
  ASSERT_EQ(list.AddChange(&change), 1);
  EXPECT_EQ(change->GetChangeId(), 0u);
}

TEST(ChangeList, StoredFormKeepsEveryFieldAndTheHighestId) {
  Totals t(4000, 1);
  t.Add(2, "/a & b", 1000, 3000);
  // A change without a path, to show that a missing name survives storing as missing and does not
  // come back as an empty string.
  t.Add(0, nullptr, 4000, 2000);
  KVX_ConfigObj stored("Changes");
  ASSERT_EQ(t.report.GetChangeList()->Serialize(&stored), 1);
  KVX_ConfigObj* nameless = nullptr;
  // The second change is found under the child name "1", and its Name field is left out
  // altogether.
  ASSERT_EQ(stored.GetConfigObj("1", &nameless), 1);
  EXPECT_EQ(nameless->IsFieldExists("Name"), 0);

  KVX_SizeChangeList copy;
  ASSERT_EQ(copy.Deserialize(&stored), 1);
  ASSERT_EQ(copy.Count(), 2u);
  KVX_SizeChange* change = nullptr;
  ASSERT_EQ(copy.GetChange(0, &change), 1);
  EXPECT_EQ(change->GetChangeType(), 2u);
  EXPECT_STREQ(change->GetName(), "/a & b");
  EXPECT_EQ(change->GetValue1(), 1000u);
  EXPECT_EQ(change->GetValue2(), 3000u);
  // (3000 - 1000) / 4000 is 50 %. The copy has no report and so no totals of its own to work this
  // out from; the percentage has to come back with the stored change.
  EXPECT_DOUBLE_EQ(change->GetChangePercent(), 50.0);
  ASSERT_EQ(copy.GetChange(1, &change), 1);
  EXPECT_EQ(change->GetName(), nullptr);

  // Ids come from the stored changes, not from the child names or their order.
  KVX_ConfigObj odd("Changes");
  // Both children get the same name "x", and the higher id comes first. Numbering by child name,
  // by count or from the last id read would each give something other than 8.
  for (uint32_t id : {7u, 3u}) {
    KVX_SizeChange one;
    one.SetChangeId(id);
    one.Serialize(odd.AddConfigObj("x"));
  }
  ASSERT_EQ(copy.Deserialize(&odd), 1);
  // One more than the highest id read, 7, so a change added after loading cannot clash with a
  // loaded one.
  EXPECT_EQ(copy.GetNextChangeId(), 8u);
  ASSERT_EQ(copy.AddChange(&change), 1);
  EXPECT_EQ(change->GetChangeId(), 8u);

  QvReportCapture capture;
  // A null object makes both directions return 0; the message is checked for Serialize alone.
  EXPECT_EQ(copy.Serialize(nullptr), 0);
  EXPECT_EQ(copy.Deserialize(nullptr), 0);
  EXPECT_TRUE(capture.Contains("KVX_SizeChangeList::Serialize: invalid config object"));
}

TEST(ChangeReport, NewReportDefaultsAndResults) {
  Totals t(0, 0);
  // Built on the same configuration but never given two reports, so its result fields are still
  // empty.
  KVX_SizeChangeReport fresh(&t.config, &t.user, &t.options);
  EXPECT_EQ(fresh.GetChangeCount(), 0u);
  EXPECT_STREQ(fresh.GetReportTitle(), "Disk Space Analysis Change Report");
  EXPECT_EQ(fresh.GetMaxChanges(), 10000u);
  EXPECT_EQ(fresh.GetChangeFlags(), 15u);
  EXPECT_EQ(fresh.GetResults()->GetFieldCount(), 0u);
  // Setting flags replaces the old value rather than adding to it: 0x4 is part of the default 15
  // and is no longer set afterwards.
  fresh.SetChangeFlags(0x10);
  // One shared bit is enough for a yes: of 0x30 only 0x10 is set.
  EXPECT_EQ(fresh.IsOptionSet(0x30), 1);
  EXPECT_EQ(fresh.IsOptionSet(0x4), 0);

  t.first.SetCommandName("Disk C");
  t.first.SetInputDescription("/srv/a very long input description of many words");
  // The constructor of Totals has already called this once. The six names below appear once each,
  // so a second call replaces the fields instead of appending to them.
  t.report.UpdateResults(&t.first, &t.second);
  std::vector<std::string> names;
  for (KVX_Field* field = t.report.GetResults()->GetHead(); field != nullptr; field = field->GetNext())
    names.push_back(field->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"First Report Date", "Second Report Date", "Command Name", "Host Name",
                                             "User Name", "Input Dirs"}));
  char value[KVX_NAME_SIZE];
  t.report.GetResults()->GetField("Input Dirs", value, sizeof(value));
  // The description set above has 48 characters and is shortened for display to at most 28.
  EXPECT_LE(std::string(value).size(), 28u);
}

}  // namespace
