// The error log of a run: many writers, its message form and its text report.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/report_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ProcessLog.h"

namespace {

// Masking turns each ASCII letter into X and leaves digits, dots and the two bytes of a non-ASCII
// letter alone, so "Ab1.c" is stored as "XX1.X". A null name is stored as "".
TEST(ProcessOpTest, NamesAreCopiedMaskedOrLeftOut) {
  struct Case {
    const char* name;
    int mask;
    const char* stored;
  } cases[] = {{"Ab1.c", 1, "XX1.X"}, {"Ab1.c", 0, "Ab1.c"}, {"z\xc3\xa9Z", 1, "X\xc3\xa9X"},
               {"", 0, ""},           {nullptr, 1, ""}};
  for (const Case& c : cases) {
    KVX_ProcessOp op;
    // The earlier name shows that an empty or null name replaces what was stored instead of
    // leaving it.
    op.SetName("old", 0);
    op.SetName(c.name, c.mask);
    EXPECT_STREQ(op.GetName(), c.stored) << (c.name ? c.name : "null");
  }
  KVX_ProcessOp op;
  EXPECT_STREQ(op.GetDescription(), "");
  op.SetDescription("denied");
  // A setter that cleared its buffer before copying would lose the text here.
  op.SetDescription(op.GetDescription());  // its own text
  EXPECT_STREQ(op.GetDescription(), "denied");
}

TEST(ProcessLogTest, EightThreadsLoseNoEntry) {
  KVX_ProcessLog log(nullptr, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&log, t] {
      // The thread takes t by value because the loop changes it while the thread runs.
      std::string name = "/data/t" + std::to_string(t);
      for (int i = 0; i < 10000; ++i) log.AddOperation(name.c_str(), "Permission denied");
    });
  for (std::thread& thread : threads) thread.join();
  // 8 threads times 10000 entries give 80000. The counter and the list are checked apart, since
  // either could lose an update alone.
  EXPECT_EQ(log.GetErrorCount(), 80000u);
  EXPECT_EQ(log.GetOperationList()->Count(), 80000u);
}

TEST(ProcessLogTest, MessageFormAndTextReport) {
  KVX_ProcessLog log(nullptr, nullptr);
  std::string longText(6000, 'x');
  ASSERT_EQ(log.AddOperation("/srv/a b\n\x01\xff", "No such file"), 1);
  ASSERT_EQ(log.AddOperation(nullptr, longText.c_str()), 1);
  KVX_ConfigObj object("ErrorsObj");
  ASSERT_EQ(log.Serialize(&object), 1);
  // Going through encoded bytes means that received holds only what the encoding carries.
  std::string wire;
  ASSERT_EQ(object.EncodeRecord(&wire), 1);
  KVX_ConfigObj received;
  ASSERT_EQ(received.DecodeRecord(wire.data(), wire.size()), 1);
  KVX_ProcessLog copy(nullptr, nullptr);
  // Deserialize has to drop this entry, so the count below is 2 and not 3.
  copy.AddOperation("replaced", "");
  ASSERT_EQ(copy.Deserialize(&received), 1);
  ASSERT_EQ(copy.GetErrorCount(), 2u);
  auto* a = log.GetOperationList()->GetHead();
  auto* b = copy.GetOperationList()->GetHead();
  for (; a != nullptr; a = a->GetNext(), b = b->GetNext()) {
    EXPECT_STREQ(a->GetPayload()->GetDate(), b->GetPayload()->GetDate());
    EXPECT_STREQ(a->GetPayload()->GetTime(), b->GetPayload()->GetTime());
    EXPECT_STREQ(a->GetPayload()->GetName(), b->GetPayload()->GetName());
    EXPECT_STREQ(a->GetPayload()->GetDescription(), b->GetPayload()->GetDescription());
  }
  const KVX_ProcessOp* first = log.GetOperationList()->GetHead()->GetPayload();
  // AddOperation takes no time, so the test checks only the widths here and builds the expected
  // line from the stored texts.
  EXPECT_EQ(strlen(first->GetDate()), 10u);
  EXPECT_EQ(strlen(first->GetTime()), 8u);

  char pattern[] = "/tmp/qv_processlog_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/errors.txt";
  QvWriteFile(path, "old");
  ASSERT_EQ(log.SaveTextReport(path.c_str()), 1);
  // The report writes the line break and the control bytes of a name as they are and ends an entry
  // with CR LF. Comparing from offset 0 also shows that the earlier content "old" was replaced.
  std::string expected = std::string(first->GetDate()) + " " + first->GetTime() + " /srv/a b\n\x01\xff - No such file\r\n";
  std::string text = QvReadFile(path);
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_NE(text.find(" - " + longText + "\r\n"), std::string::npos);
  // Into a folder that does not exist: 0, and nothing left behind.
  EXPECT_EQ(log.SaveTextReport((std::string(pattern) + "/none/errors.txt").c_str()), 0);
  std::string command = std::string("rm -rf '") + pattern + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

}  // namespace
