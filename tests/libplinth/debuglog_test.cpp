// The message log: numbering, the newest kept, partial reads, and many writers.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Report.h"
#include "common/hostile_names.h"
#include "common/profile_fixture.h"

namespace {

// Date and time are fixed so that the saved reports can be compared as whole strings. Text longer
// than the field is cut off by snprintf.
tagKVX_ERROR_DESCR Message(uint32_t level, const std::string& text) {
  tagKVX_ERROR_DESCR message{};
  message.level = level;
  snprintf(message.date, sizeof(message.date), "2024-06-01");
  snprintf(message.time, sizeof(message.time), "12:00:00");
  snprintf(message.text, sizeof(message.text), "%s", text.c_str());
  return message;
}

// Collects the ids in the order they are stored and passes over other fields such as
// LastMessageId. The cast relies on each field named "Message" being a node; one without an Id
// would show up as 0.
std::vector<uint32_t> Ids(const KVX_ConfigObj& object) {
  std::vector<uint32_t> ids;
  for (KVX_Field* field = object.GetHead(); field != nullptr; field = field->GetNext()) {
    if (strcmp(field->GetName(), "Message") != 0) continue;
    uint32_t id = 0;
    static_cast<KVX_ConfigObj*>(field)->GetField("Id", &id);
    ids.push_back(id);
  }
  return ids;
}

TEST(DebugLogTest, KeepsTheNewestAndAnswersPartialReads) {
  KVX_DebugLog log(nullptr, 500);
  // Room for 500 and 501 messages added: the first is dropped and ids 2 to 501 remain. Level 5
  // goes to messages 100, 200, 300, 400 and 500, which gives the five errors.
  for (uint32_t i = 1; i <= 501; ++i) {
    tagKVX_ERROR_DESCR message = Message(i % 100 == 0 ? 5 : 3, "message " + std::to_string(i));
    // KVX_NO_ID leaves the numbering to the log, which counts up from 1.
    ASSERT_EQ(log.AddMessage(&message, KVX_NO_ID, 1), 1);
  }
  EXPECT_EQ(log.GetMessageCount(), 500u);
  EXPECT_EQ(log.GetLastMessageId(), 501u);
  EXPECT_EQ(log.GetErrorCount(), 5u);
  // GetMessageByPos hands out a pointer to a message, so the lock is held until its text has been
  // read. Valid positions here are 0 to 499.
  log.Lock();
  tagKVX_ERROR_DESCR* head = nullptr;
  EXPECT_EQ(log.GetMessageByPos(0, &head), 1);
  EXPECT_STREQ(head->text, "message 2");
  EXPECT_EQ(log.GetMessageList()->GetHead()->GetId(), 2u);
  EXPECT_EQ(log.GetMessageByPos(500, &head), 0);
  log.Unlock();

  // A read takes messages with an id above lastId and, of those, the newest count; KVX_NO_ID lifts
  // either limit. So {1, 499} has 500 and 501 to choose from and returns 501, not the next unseen
  // one.
  struct Case {
    uint32_t count;
    uint32_t lastId;
    size_t expected;
    uint32_t first;
  } cases[] = {{KVX_NO_ID, KVX_NO_ID, 500, 2}, {5, KVX_NO_ID, 5, 497}, {KVX_NO_ID, 499, 2, 500},
               {1, 499, 1, 501},                {KVX_NO_ID, 501, 0, 0}, {0, KVX_NO_ID, 0, 0}};
  for (const Case& c : cases) {
    KVX_ConfigObj object("DebugLogObj");
    ASSERT_EQ(log.Serialize(&object, c.count, c.lastId), 1);
    std::vector<uint32_t> ids = Ids(object);
    ASSERT_EQ(ids.size(), c.expected) << c.count << " " << c.lastId;
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], c.first + i) << "oldest first";
    uint32_t last = 0;
    EXPECT_EQ(object.GetField("LastMessageId", &last), 1);
    EXPECT_EQ(last, 501u);
    // LastMessageId follows the messages as the last field, and it is present even when the read
    // returns no messages.
    EXPECT_STREQ(object.GetFieldList()->GetNameByPos(object.GetFieldCount() - 1), "LastMessageId");
  }

  // A client takes what it has not seen yet, ids kept.
  KVX_DebugLog client(nullptr, 500);
  KVX_ConfigObj answer("DebugLogObj");
  log.Serialize(&answer, 3, KVX_NO_ID);
  ASSERT_EQ(client.Deserialize(&answer), 1);
  // The same answer a second time adds nothing, because ids 499 to 501 are already known. The
  // count stays at 3.
  ASSERT_EQ(client.Deserialize(&answer), 1);
  EXPECT_EQ(client.GetMessageCount(), 3u);
  EXPECT_EQ(client.GetLastMessageId(), 501u);
  client.Lock();
  tagKVX_ERROR_DESCR* first = nullptr;
  client.GetMessageByPos(0, &first);
  EXPECT_STREQ(first->text, "message 499");
  EXPECT_STREQ(first->date, "2024-06-01");
  client.Unlock();

  uint32_t session = log.GetSessionId();
  ASSERT_EQ(log.Clear(), 1);
  // Clear restarts the numbering at 1, so an id alone no longer tells old messages from new ones;
  // the changed session id does.
  EXPECT_NE(log.GetSessionId(), session);
  EXPECT_EQ(log.GetMessageCount(), 0u);
  EXPECT_EQ(log.GetErrorCount(), 0u);
  tagKVX_ERROR_DESCR message = Message(3, "after");
  log.AddMessage(&message, KVX_NO_ID, 1);
  EXPECT_EQ(log.GetLastMessageId(), 1u);
}

TEST(DebugLogTest, EightWritersAndTwoReaders) {
  KVX_DebugLog log(nullptr, 500);
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<uint32_t> reads{0};
  // The readers only set this flag, and the test checks it once all threads have been joined.
  std::atomic<bool> broken{false};
  for (int r = 0; r < 2; ++r) {
    // r is captured by value because the loop variable changes and goes away while the thread is
    // still running.
    readers.emplace_back([&, r] {
      uint32_t lastId = KVX_NO_ID;
      while (!done.load()) {
        KVX_ConfigObj object("DebugLogObj");
        // Reader 0 asks for the newest 50 each time. Reader 1 sets no count and continues after
        // the last id it saw.
        if (log.Serialize(&object, r == 0 ? 50 : KVX_NO_ID, lastId) != 1) broken = true;
        std::vector<uint32_t> ids = Ids(object);
        // Ids must be consecutive within one read. Nothing is compared between reads, as reader 1
        // may fall more than 500 messages behind and miss the ones dropped meanwhile.
        for (size_t i = 1; i < ids.size(); ++i)
          if (ids[i] != ids[i - 1] + 1) broken = true;
        if (r == 0 && ids.size() > 50) broken = true;
        if (r == 1 && !ids.empty()) lastId = ids.back();
        reads.fetch_add(1);
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 2000; ++i) {
        tagKVX_ERROR_DESCR message = Message(i % 2 ? 5 : 2, "writer " + std::to_string(w));
        log.AddMessage(&message, KVX_NO_ID, 1);
      }
    });
  }
  for (std::thread& t : writers) t.join();
  // Set only after the writers have finished, so the readers run against them the whole time. It
  // must come before the readers are joined, or their loops would never end.
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(log.GetMessageCount(), 500u);
  EXPECT_EQ(log.GetLastMessageId(), 16000u);
  // Each writer sends level 5 for odd i, 1000 times, so eight writers make 8000 errors. The count
  // includes messages already dropped, since only 500 are kept.
  EXPECT_EQ(log.GetErrorCount(), 8000u);
  EXPECT_GT(reads.load(), 0u);
  EXPECT_FALSE(broken.load()) << "a read saw a gap or too many messages";
}

TEST(DebugLogTest, SavesOneLinePerMessageInOneStep) {
  QvTempHome home;
  KVX_DebugLog log(nullptr, 500);
  // One message for each level name the report can be seen to print: 5 is Error, 4 Warning, 3 Info
  // and 2 Debug.
  const uint32_t levels[] = {5, 4, 3, 2};
  for (uint32_t level : levels) {
    tagKVX_ERROR_DESCR message = Message(level, "text of " + std::to_string(level));
    log.AddMessage(&message, KVX_NO_ID, 1);
  }
  const std::string path = home.File("log.txt");
  ASSERT_EQ(log.SaveTextReport(path.c_str()), 1);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "2024-06-01 12:00:00 Error text of 5\n2024-06-01 12:00:00 Warning text of 4\n"
            "2024-06-01 12:00:00 Info text of 3\n2024-06-01 12:00:00 Debug text of 2\n");

  // Saved again over it: the new log whole, no temporary left beside it.
  log.Clear();
  tagKVX_ERROR_DESCR message = Message(3, "after clear");
  log.AddMessage(&message, KVX_NO_ID, 1);
  ASSERT_EQ(log.SaveTextReport(path.c_str()), 1);
  std::ifstream again(path);
  std::stringstream saved;
  saved << again.rdbuf();
  EXPECT_EQ(saved.str(), "2024-06-01 12:00:00 Info after clear\n");
  // The exact listing would reveal a temporary file left behind by either save.
  EXPECT_EQ(home.List(), std::vector<std::string>{"log.txt"});
  // The report's directory is not created when it does not exist; the save fails with 0.
  EXPECT_EQ(log.SaveTextReport(home.File("missing/log.txt").c_str()), 0);
}

// A server's log as the tool receives it (a hostile server sends what it
// likes): shown on the terminal and saved as text, each name reads as its
// marks, and a date or time field cannot act on the terminal either.
TEST(DebugLogTest, ATerminalAndATextReportShowEveryNameAsItsMarks) {
  // The capacity, and the count passed to Serialize, must stay above the number of hostile names
  // plus the forged message. Otherwise the oldest would be missing and the search below would
  // fail.
  KVX_DebugLog sent(nullptr, 100);
  for (const QvHostileName& name : QvHostileNames()) {
    tagKVX_ERROR_DESCR message = Message(4, "Cannot open " + name.raw);
    ASSERT_EQ(sent.AddMessage(&message, KVX_NO_ID, 1), 1);
  }
  tagKVX_ERROR_DESCR forged = Message(5, "plain");
  // The literal is split because "\x1Bc" would be read as one hex escape, c being a hex digit. The
  // bytes are ESC, c and a carriage return; ESC c resets many terminals.
  snprintf(forged.date, sizeof(forged.date), "\x1B" "c\r");
  ASSERT_EQ(sent.AddMessage(&forged, KVX_NO_ID, 1), 1);
  KVX_ConfigObj wire("DebugLog");
  // Ids start at 1, so a lastId of 0 asks for all messages.
  ASSERT_EQ(sent.Serialize(&wire, 100, 0), 1);
  KVX_DebugLog received(nullptr, 100);
  ASSERT_EQ(received.Deserialize(&wire), 1);

  QvTempHome home;
  FILE* terminal = fopen(home.File("terminal").c_str(), "w");
  ASSERT_NE(terminal, nullptr);
  ASSERT_EQ(received.Show(terminal), 1);
  // Closing flushes the buffered output, which has to happen before the file is read back.
  fclose(terminal);
  ASSERT_EQ(received.SaveTextReport(home.File("log.txt").c_str()), 1);
  for (const std::string& file : {"terminal", "log.txt"}) {
    SCOPED_TRACE(file);
    std::ifstream in(home.File(file), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const QvHostileName& name : QvHostileNames())
      EXPECT_NE(shown.find("Cannot open " + name.shown + "\n"), std::string::npos) << name.label << "\n" << shown;
    // This is the only check that covers the forged date, as the loop above searches for the
    // message texts alone.
    EXPECT_EQ(QvRawControlIn(shown), "") << shown;
  }
}

}  // namespace
