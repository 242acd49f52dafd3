#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <cstring>

#include <string>
#include <vector>

#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"

namespace {

struct Seen {
  uint32_t level;
  std::string date, time, text;
};

int Collect(tagKVX_ERROR_DESCR* message, void* context) {
  static_cast<std::vector<Seen>*>(context)->push_back(
      {message->level, message->date, message->time, message->text});
  return 1;
}

bool Digits(const std::string& text, const char* pattern) {
  if (text.size() != strlen(pattern)) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (pattern[i] == 'd' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
  return true;
}

TEST(Reporting, CallbackGetsEveryLevelWithDateAndTime) {
  std::vector<Seen> seen;
  KVX_SetErrorCallback(Collect, &seen);
  KVX_REPORT(2, "Cls::Member: debug %d", 7);
  KVX_GetReportFunction(__FILE__, __LINE__)(5, "Cls::Member: cannot open - %s", "/x");
  KVX_SetErrorCallback(nullptr, nullptr);
  KVX_REPORT(5, "after removal");

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].level, 2u);
  EXPECT_EQ(seen[0].text, "Cls::Member: debug 7");
  EXPECT_EQ(seen[1].level, 5u);
  EXPECT_EQ(seen[1].text, "Cls::Member: cannot open - /x");
  EXPECT_TRUE(Digits(seen[1].date, "dddd-dd-dd")) << seen[1].date;
  EXPECT_TRUE(Digits(seen[1].time, "dd:dd:dd")) << seen[1].time;
}

// A value's control characters cannot start a line of their own or drive a
// terminal: they are written as visible escapes; the format's own stay, and
// every other conversion reads as printf writes it.
TEST(Reporting, ControlCharactersOfAValueAreVisibleEscapes) {
  std::vector<Seen> seen;
  KVX_SetErrorCallback(Collect, &seen);
  KVX_REPORT(4, "Invalid command name - %s", "x\n2026-12-16 07:00:00 ERROR: forged\x1B[31m");
  KVX_REPORT(3, "two\nlines %c%c|%5s|%-4s|%.3s|%*d|%.*s|%%|%u|%lld|%.2f|%x|%lu|%zu", '\r', 'k', "ab", "\a", "abcdef",
             4, 7, 2, "\x1Bxyz", 42u, -5ll, 1.5, 255u, 9ul, static_cast<size_t>(3));
  KVX_REPORT(3, "%s|%s", static_cast<const char*>(nullptr), "");
  // A value's own backslash is doubled: its "\\n" and a line break differ.
  KVX_REPORT(3, "%s|%s|%c|%s", "a\\nb", "a\nb", '\\', "C:\\x1B");
  KVX_SetErrorCallback(nullptr, nullptr);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].text, "a\\\\nb|a\\nb|\\\\|C:\\\\x1B");
  EXPECT_EQ(seen[0].text, "Invalid command name - x\\n2026-12-16 07:00:00 ERROR: forged\\x1B[31m");
  EXPECT_EQ(seen[1].text, "two\nlines \\rk|   ab|\\x07|abc|   7|\\x1Bx|%|42|-5|1.50|ff|9|3");
  EXPECT_EQ(seen[2].text, "(null)|");
}

TEST(Reporting, LongTextKeepsItsStartAndEndCutAtCharacterBoundaries) {
  std::string euros;
  for (int i = 0; i < 2000; ++i) euros += "\xE2\x82\xAC";  // 6000 bytes
  std::vector<Seen> seen;
  KVX_SetErrorCallback(Collect, &seen);
  KVX_REPORT(4, "%s", euros.c_str());
  KVX_SetErrorCallback(nullptr, nullptr);
  // A path near the system's limit before the reason: the reason stays.
  const std::string path = "/" + std::string(4050, 'p');
  KVX_SetErrorCallback(Collect, &seen);
  KVX_REPORT(5, "Store::Save: cannot write - %s (File name too long)", path.c_str());
  KVX_SetErrorCallback(nullptr, nullptr);
  ASSERT_EQ(seen.size(), 2u);
  // Its start and its end, each whole letters, " ... " between them.
  const std::string& text = seen[0].text;
  EXPECT_LE(text.size(), 4095u);
  const size_t gap = text.find(" ... ");
  ASSERT_NE(gap, std::string::npos);
  EXPECT_EQ(gap % 3, 0u);
  EXPECT_EQ(text.substr(0, gap), euros.substr(0, gap));
  const std::string end = text.substr(gap + 5);
  EXPECT_EQ(end.size() % 3, 0u);
  EXPECT_EQ(end, euros.substr(euros.size() - end.size()));
  EXPECT_LE(seen[1].text.size(), 4095u);
  EXPECT_EQ(seen[1].text.rfind("(File name too long)"), seen[1].text.size() - 20);
  EXPECT_EQ(seen[1].text.find("Store::Save: cannot write - /ppp"), 0u);
}

// An error code the format writes "(ERR:%u)" reads as its words; the
// message as a person reads it drops who reported it, except in debug
// lines, and keeps a text that merely holds a colon.
TEST(Reporting, PeopleReadErrorWordsAndNoNameOfTheCode) {
  std::vector<Seen> seen;
  KVX_SetErrorCallback(Collect, &seen);
  KVX_REPORT(5, "KVX_SizeReport::Save: cannot save report file - %s (ERR:%u)", "/r/x.qvr", 28u);
  KVX_REPORT(5, "ClearDirectory: cannot delete (ERR:%d) file - %s", 13, "/d/f");
  KVX_REPORT(3, "a value is no code: ERR:%s", "28");
  KVX_SetErrorCallback(nullptr, nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].text, "KVX_SizeReport::Save: cannot save report file - /r/x.qvr (No space left on device)");
  EXPECT_EQ(seen[1].text, "ClearDirectory: cannot delete (Permission denied) file - /d/f");
  EXPECT_EQ(seen[2].text, "a value is no code: ERR:28");

  const struct {
    uint32_t level;
    const char* text;
    const char* read;
  } cases[] = {
      {5, "KVX_SizeCommand::ImportXml: invalid command file - /c.xml", "invalid command file - /c.xml"},
      {4, "KVX_SqlStoreJob: a database store given up by a stop still waits", "a database store given up by a stop still waits"},
      {3, "KVX_SizeWebSrv::~KVX_SizeWebSrv: closed", "closed"},
      {5, "%s::StartProcess: x", "%s::StartProcess: x"},
      {2, "KVX_SizeReportManager::Init: report file added back", "KVX_SizeReportManager::Init: report file added back"},
      {5, "Cannot start: the data folder is in use", "Cannot start: the data folder is in use"},
      {5, "Held - Cannot save the report (Always Save): why", "Held - Cannot save the report (Always Save): why"},
      {4, "qvserver: a name that is no class", "qvserver: a name that is no class"},
      {5, "KVX_Class::Member: ", "KVX_Class::Member: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tagKVX_ERROR_DESCR message = {};
    message.level = c.level;
    snprintf(message.text, sizeof(message.text), "%s", c.text);
    EXPECT_STREQ(KVX_ReaderText(&message), c.read);
    KVX_MakeReaderText(&message);
    EXPECT_STREQ(message.text, c.read);
  }
}

// Words of several callers read as one sentence: no speaker in any part,
// a driver's lines one line.
TEST(Reporting, ReaderWordsLeaveOutEverySpeakerAndLineBreak) {
  const struct {
    const char* text;
    const char* read;
  } cases[] = {
      {"cannot store report in the SQL database - KVX_SqlInterface::Connect: [08001] could not connect to server: "
       "Connection refused\n\tIs the server running?\n",
       "cannot store report in the SQL database - [08001] could not connect to server: Connection refused Is the "
       "server running?"},
      {"KVX_SqlManager::TrimReports: Operation stopped", "Operation stopped"},
      {"cannot list (KVX_SqlReportList::Load: no table)", "cannot list (no table)"},
      {"Host: web01; Port: 80", "Host: web01; Port: 80"},
      {"a\r\nb", "a b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KVX_ReaderWords(c.text), c.read) << c.text;
  EXPECT_EQ(KVX_ReaderWords(nullptr), "");
}

TEST(Reporting, WithoutCallbackWarningsAndErrorsGoToStderr) {
  ::testing::internal::CaptureStderr();
  KVX_REPORT(3, "quiet information");
  KVX_REPORT(4, "loud warning");
  KVX_REPORT(5, "loud error");
  KVX_REPORT(5, "KVX_SizeReportManager::LoadReportLocal: Invalid report ID - 99");
  std::string err = ::testing::internal::GetCapturedStderr();
  // A terminal is read by a person: no name of the code.
  EXPECT_NE(err.find("ERROR: Invalid report ID - 99"), std::string::npos) << err;
  EXPECT_EQ(err.find("quiet information"), std::string::npos);
  EXPECT_NE(err.find("loud warning"), std::string::npos);
  EXPECT_NE(err.find("loud error"), std::string::npos);
}

}  // namespace

namespace {

struct SlowSink {
  std::atomic<int> active{0};
  std::atomic<bool> gone{false};
  std::atomic<int> callsAfterRemoval{0};
};

int SlowCollect(tagKVX_ERROR_DESCR*, void* context) {
  auto* sink = static_cast<SlowSink*>(context);
  if (sink->gone) sink->callsAfterRemoval++;
  sink->active++;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  sink->active--;
  return 1;
}

}  // namespace

// Removing a callback waits for calls already running on other threads, so its
// owner can free the context right after.
TEST(ReportTest, RemovingCallbackWaitsForRunningCalls) {
  SlowSink sink;
  KVX_SetErrorCallback(SlowCollect, &sink);
  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  for (int i = 0; i < 4; ++i)
    reporters.emplace_back([&] {
      while (!stop) KVX_REPORT(KVX_LEVEL_DEBUG, "busy");
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  KVX_SetErrorCallback(nullptr, nullptr);
  sink.gone = true;
  EXPECT_EQ(sink.active.load(), 0);
  stop = true;
  for (auto& t : reporters) t.join();
  EXPECT_EQ(sink.callsAfterRemoval.load(), 0);
}
