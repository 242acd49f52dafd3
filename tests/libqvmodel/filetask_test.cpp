/*
 * Checks the in-memory task record: what a reset clears and what it keeps, how the two signature
 * buffers take or refuse a length, how long texts are cut, and how the extension is derived from
 * the file name. The tests call setters and read the result back through the getters, so a setter
 * and its getter are checked as a pair. Each test builds its own tasks on the stack and shares
 * nothing with the others, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/rule_testkit.h"
#include "libqvmodel/rules/KVX_FileTask.h"

// The setters first give the fields values that differ from the ones expected after Reset(3), so a
// field that Reset skips fails its check. The four ids 11 to 14 are the exception: they must come
// through unchanged. The task is built with 1 and reset to 3, which is why the description must
// read SIG.
TEST(FileTask, ResetMakesAFreshTaskAndKeepsItsIdentity) {
  KVX_FileTask task(1);
  task.SetId(11);
  task.SetWorkerId(12);
  task.SetWorkerTaskId(13);
  task.SetSessionId(14);
  task.SetFullName("/a/b.txt");
  task.SetUserName("alice");
  task.SetStatus(1);
  task.SetStatusCode(0);
  task.SetHardLinks(3);
  task.SetActionId(5);
  task.SetAttributes(0x20);
  task.SetSize(99);
  task.SetFileDate(1, 2, 3);
  const unsigned char bytes[] = {1, 2, 3};
  task.SetSignature(bytes, 3);
  task.SetRefSignature(bytes, 2);
  task.AddMatch();
  int data = 0;
  task.SetUserData(&data);

  task.Reset(3);
  EXPECT_STREQ(task.GetTaskDescr(), "SIG");
  // A fresh task is not all zeros: it has status 10, status code 1, one hard link and KVX_NO_ID as
  // its action.
  EXPECT_EQ(task.GetStatus(), 10u);
  EXPECT_EQ(task.GetStatusCode(), 1u);
  EXPECT_EQ(task.GetHardLinks(), 1u);
  EXPECT_EQ(task.GetActionId(), KVX_NO_ID);
  EXPECT_EQ(task.GetSessionId(), 14u);
  EXPECT_EQ(task.GetId(), 11u);
  EXPECT_EQ(task.GetWorkerId(), 12u);
  EXPECT_EQ(task.GetWorkerTaskId(), 13u);
  EXPECT_STREQ(task.GetFullName(), "");
  EXPECT_STREQ(task.GetUserName(), "");
  EXPECT_EQ(task.GetAttributes(), 0u);
  EXPECT_EQ(task.GetSize(), 0u);
  EXPECT_EQ(task.GetFileDate()->modification, 0u);
  EXPECT_EQ(task.GetSigLength(), 0u);
  EXPECT_EQ(task.GetRefSigLength(), 0u);
  EXPECT_EQ(task.GetMatchCount(), 0u);
  EXPECT_EQ(task.GetUserData(), nullptr);
}

TEST(FileTask, SignaturesAreStoredWholeOrNotAtAll) {
  KVX_FileTask task(1);
  // The array is larger than the longest accepted signature, 260 bytes, so the calls with 261 and
  // 300 still pass a length that the array really has.
  unsigned char bytes[300];
  for (int i = 0; i < 300; ++i) bytes[i] = static_cast<unsigned char>(i);
  task.SetSignature(bytes, 260);
  EXPECT_EQ(task.GetSigLength(), 260u);
  // The fill wraps after 255, so the byte at index 259 is 3. Reading the last index shows that the
  // copy reached the end.
  EXPECT_EQ(task.GetSignature()[259], 259 % 256);
  task.SetSignature(bytes, 0);
  EXPECT_EQ(task.GetSigLength(), 0u);

  RuleLogCapture log;
  // The signature was emptied just before, so a length of 0 after this call means that none of the
  // 261 bytes were accepted, not even the first 260.
  task.SetSignature(bytes, 261);
  EXPECT_EQ(task.GetSigLength(), 0u);
  EXPECT_EQ(log.Count(5, "KVX_FileTask::SetSignature: signature too long - 261"), 1);
  task.SetRefSignature(bytes, 300);
  EXPECT_EQ(task.GetRefSigLength(), 0u);
}

// Both signatures: a length copies that many bytes; length 0 (or no bytes)
// empties the signature and copies nothing.
TEST(FileTask, SignatureSettersCopyTheirLength) {
  using Setter = void (KVX_FileTask::*)(const unsigned char*, uint32_t);
  using Getter = const unsigned char* (KVX_FileTask::*)() const;
  using Length = uint32_t (KVX_FileTask::*)() const;
  // Member function pointers let one loop body check both signatures against the same cases.
  struct Side {
    Setter set;
    Getter get;
    Length length;
  } sides[] = {{&KVX_FileTask::SetSignature, &KVX_FileTask::GetSignature, &KVX_FileTask::GetSigLength},
               {&KVX_FileTask::SetRefSignature, &KVX_FileTask::GetRefSignature, &KVX_FileTask::GetRefSigLength}};
  const unsigned char first[4] = {1, 2, 3, 4};
  const unsigned char second[4] = {9, 8, 7, 6};
  struct Case {
    const unsigned char* bytes;
    uint32_t length;
    uint32_t expected;
    unsigned char head;  // first byte of the buffer afterwards
  } cases[] = {{second, 4, 4, 9}, {second, 1, 1, 9}, {second, 0, 0, 1}, {nullptr, 3, 0, 1}};
  for (const Side& side : sides) {
    for (const Case& c : cases) {
      KVX_FileTask task(1);
      (task.*side.set)(first, 4);
      (task.*side.set)(c.bytes, c.length);
      EXPECT_EQ((task.*side.length)(), c.expected) << c.length;
      EXPECT_EQ((task.*side.get)()[0], c.head) << c.length;
      // The buffer starts as 1, 2, 3, 4. Copying one byte of second gives 9, 2, 3, 4, so index 1
      // turns into 8 only when at least two bytes are copied. This catches a setter that copies
      // more than its length.
      EXPECT_EQ((task.*side.get)()[1], c.expected >= 2 ? 8 : 2) << c.length;
    }
  }
}

TEST(FileTask, TextsAreCutAtACharacterBoundary) {
  KVX_FileTask task(1);
  // 259 bytes of 'a' and a two-byte character: the character does not fit.
  std::string name(259, 'a');
  // The name is now 261 bytes long. A cut between the last two bytes would leave a lone lead byte,
  // which is not valid UTF-8, so the whole character has to go.
  name += "\xc3\xa9";
  task.SetUserName(name.c_str());
  EXPECT_EQ(std::string(task.GetUserName()), std::string(259, 'a'));
  std::string ext(70, 'x');
  task.SetFileExt(ext.c_str());
  EXPECT_EQ(std::string(task.GetFileExt()).size(), 63u);
}

TEST(FileTask, ExtensionFollowsTheLastDotUnlessFirstOrLast) {
  struct {
    const char* name;
    const char* ext;
  } const cases[] = {{"report.txt", "txt"}, {"archive.tar.gz", "gz"}, {".bashrc", ""},
                     {"trailing.", ""},     {"noext", ""},            {"a.b\xff", "b\xff"}};
  KVX_FileTask task(1);
  for (const auto& c : cases) {
    // The old value makes a skipped update visible: names without a usable dot must clear the
    // extension, not leave it as it was.
    task.SetFileExt("old");
    task.SetFileName(c.name);
    EXPECT_TRUE(task.ExtractFileExtension()) << c.name;
    EXPECT_STREQ(task.GetFileExt(), c.ext) << c.name;
  }
  // 64 characters are one more than the 63 that SetFileExt keeps. Extraction does not shorten the
  // extension as that setter does: it fails and leaves the extension empty.
  std::string longExt = "x." + std::string(64, 'e');
  task.SetFileName(longExt.c_str());
  EXPECT_FALSE(task.ExtractFileExtension());
  EXPECT_STREQ(task.GetFileExt(), "");
}

TEST(FileTask, CopiesAreIndependent) {
  KVX_FileTask task(1);
  task.SetFullName("/x/y");
  KVX_FileTask copy(task);
  copy.SetFullName("/z");
  EXPECT_STREQ(task.GetFullName(), "/x/y");
  EXPECT_STREQ(copy.GetFullName(), "/z");
}
