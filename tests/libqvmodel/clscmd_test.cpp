/*
 * Checks that a classification command, with the copy and delete commands embedded in it, survives
 * being written and read back, and that reading and copying leave no state behind or shared. The
 * round trip compares the encoded bytes first and single getters afterwards. Reading starts from
 * defaults, so values set earlier on the same object must vanish when the input lacks them.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/model_codec.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"

namespace {

TEST(FileCommands, ClassificationCommandRoundTripsWithItsEmbeddedCommands) {
  KVX_ClsCommand command(nullptr);
  command.SetId(4);
  command.SetName("Classify <media> & move");
  command.SetProcessMode(3);
  command.SetPerfMode(2);
  // Performance mode 2 brings its own delays, so the order matters: setting the mode last would
  // replace the 70. After loading, 70 has to sit beside the mode's block delay of 20.
  command.SetFileDelay(70);  // set by hand after the mode
  command.SetFilesPerClass(25);
  command.SetTotalSpace(1ull << 40);
  command.SetLastStartDate("2025-06-01");
  command.SetSendReport(1);
  command.GetSendReportOptions()->SetSubject("Classes");
  command.SetActionValue("/srv/archive");
  command.SetPluginName("media.qvm");
  command.AddInputDir("/home");
  command.AddInput(2, "//server/share");
  KVX_CopyCommand* copy = command.GetCopyCommand();
  copy->SetMove(1);
  copy->AddMetaDataFlags(0x40 | 0x400);
  copy->SetDestDir("/srv/archive");
  copy->AddInputDir("/home/a");
  command.GetDelCommand()->SetWipe(1);
  command.GetDelCommand()->SetPerfMode(1);

  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return command.Serialize(o); });
  KVX_ClsCommand loaded(nullptr);
  ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o); }), bytes);
  EXPECT_STREQ(loaded.GetName(), "Classify <media> & move");
  EXPECT_STREQ(loaded.GetProcessModeName(), "MOVE");
  EXPECT_EQ(loaded.GetFileDelay(), 70u);
  EXPECT_EQ(loaded.GetBlockDelay(), 20u);
  EXPECT_EQ(loaded.GetInputs()->Count(), 2u);
  EXPECT_EQ(loaded.GetInputs()->GetTail()->GetPayload(), 2u);
  EXPECT_STREQ(loaded.GetSendReportOptions()->GetSubject(), "Classes");
  // The flags were set on the embedded copy command, 0x40 | 0x400 = 0x440, and are read here
  // through the outer command.
  EXPECT_EQ(loaded.GetCopyMetaData(), 0x440u);
  EXPECT_EQ(loaded.GetCopyCommand()->IsMove(), 1);
  EXPECT_STREQ(loaded.GetCopyCommand()->GetDestDir(), "/srv/archive");
  EXPECT_EQ(loaded.GetDelCommand()->GetWipe(), 1);
  EXPECT_EQ(loaded.GetDelCommand()->GetFileDelay(), 5u);
  EXPECT_EQ(loaded.GetLastReportId(), 4294967295u);
}

TEST(FileCommands, ReadingStartsFromTheDefaults) {
  KVX_CopyCommand copy(nullptr);
  copy.SetRetryCount(9);
  copy.AddInputDir("/a");
  KVX_ConfigObj empty("CopyCommand");
  // The object read is empty, so the retry count falls from 9 back to its default of 3 and the
  // input added before is dropped.
  ASSERT_EQ(copy.Deserialize(&empty), 1);
  EXPECT_EQ(copy.GetRetryCount(), 3u);
  EXPECT_EQ(copy.GetInputs()->Count(), 0u);
  KVX_DelCommand del(nullptr);
  del.SetDeleteEmptyDirs(1);
  ASSERT_EQ(del.Deserialize(&empty), 1);
  EXPECT_EQ(del.GetDeleteEmptyDirs(), 0);
  // An input whose kind is not a number is left out.
  KVX_ConfigObj odd("DelCommand");
  KVX_ConfigObj* inputs = odd.AddConfigObj("Inputs");
  inputs->AddField("/ok", 0u, 0);
  inputs->AddField("/bad", "x", 0);
  ASSERT_EQ(del.Deserialize(&odd), 1);
  EXPECT_EQ(del.GetInputs()->Count(), 1u);
  // Texts longer than their buffers are cut at a character boundary.
  std::string title(258, 't');
  // Adds one two-byte UTF-8 character, 260 bytes in all. Keeping 259 would leave half of it, so
  // the whole character goes and 258 remain.
  title += "\xC3\xA9";
  KVX_ClsCommand command(nullptr);
  command.SetReportTitle(title.c_str());
  EXPECT_EQ(std::string(command.GetReportTitle()), std::string(258, 't'));
}

TEST(FileCommands, CopiesShareNothing) {
  KVX_ClsCommand command(nullptr);
  command.AddInputDir("/one");
  command.GetCopyCommand()->AddInputDir("/copy");
  KVX_ClsCommand copy(command);
  copy.AddInputDir("/two");
  // The embedded command has an input list of its own, which a copy of the outer members alone
  // would leave shared.
  copy.GetCopyCommand()->AddInputDir("/copy2");
  EXPECT_EQ(command.GetInputs()->Count(), 1u);
  EXPECT_EQ(command.GetCopyCommand()->GetInputs()->Count(), 1u);
  KVX_ClsCommand assigned(nullptr);
  assigned = copy;
  EXPECT_EQ(assigned.GetInputs()->Count(), 2u);
  EXPECT_NE(assigned.GetInputs()->GetHead(), copy.GetInputs()->GetHead());
}

}  // namespace
