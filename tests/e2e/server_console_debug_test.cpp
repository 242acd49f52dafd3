// The console server shows debug messages only when started with "-debug",
// and only then does its debug log (the message console's) hold them: else
// they would push the start, login and warning lines out of its newest 500.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/admin_server.h"
#include "e2e/job_server.h"
#include "libplinth/KVX_DebugLog.h"

namespace {

// Printed lines that start with the tag (three characters and a blank).
std::vector<std::string> LinesTagged(const std::string& output, const std::string& tag) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.compare(0, tag.size() + 1, tag + " ") == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool AnyHolds(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(ServerConsoleDebug, DebugLinesOnlyWhenAsked) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "-debug" : "no -debug");
    AdminServer server;
    ASSERT_TRUE(server.Start(debug ? std::vector<std::string>{"-debug"} : std::vector<std::string>{}))
        << server.Process().Output();
    // A client that goes: the end of its connection is a debug message.
    ASSERT_NE(server.Login(), nullptr);
    ASSERT_TRUE(server.Process().WaitFor("Disconnected: ")) << server.Process().Output();

    auto client = server.Login();
    ASSERT_NE(client, nullptr);
    // The first connection's end is logged once its agent has gone: its
    // debug record, when there is one, comes before that information line.
    int debugRecords = 0;
    const bool logged = QvWaitUntil([&client, &debugRecords, debug] {
      KVX_DebugLog log(nullptr, 500);
      uint32_t session = 0;
      if (client->GetDebugLog(KVX_NO_ID, KVX_NO_ID, &session, &log) != 1) return false;
      bool ended = false;
      debugRecords = 0;
      log.Lock();
      for (auto* item = log.GetMessageList()->GetHead(); item != nullptr; item = item->GetNext()) {
        const bool record = item->GetPayload()->level == KVX_LEVEL_DEBUG;
        debugRecords += record ? 1 : 0;
        // With -debug, the agent's stop record; without, its end's line.
        ended |= debug ? record && strstr(item->GetPayload()->text, "stop requested by KVX_NetServerAgent") != nullptr
                       : strstr(item->GetPayload()->text, "Disconnected: ") != nullptr;
      }
      log.Unlock();
      return ended;
    });
    ASSERT_TRUE(logged) << "the debug log keeps the connection's end";
    if (debug)
      EXPECT_GT(debugRecords, 0) << "with -debug the debug log keeps debug records";
    else
      EXPECT_EQ(debugRecords, 0) << "without -debug no debug record takes a line of the console";
    client.reset();

    server.Process().Signal(SIGINT);
    ASSERT_EQ(server.Process().Wait(), 0) << server.Process().Output();
    const std::string output = server.Process().Output();
    EXPECT_TRUE(AnyHolds(LinesTagged(output, " I "), "Quorvella Initialization Completed")) << output;
    const std::vector<std::string> debugLines = LinesTagged(output, " D ");
    if (debug)
      EXPECT_TRUE(AnyHolds(debugLines, "stop requested by")) << output;
    else
      EXPECT_EQ(debugLines, std::vector<std::string>{}) << output;
  }
}

}  // namespace
