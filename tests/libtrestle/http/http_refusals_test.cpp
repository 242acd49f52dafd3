// The log of the web port's refusals on a clock the test moves by hand: one
// line for an address and kind, then silence for a minute, and the next
// line counts what was left out; other addresses and kinds have lines of
// their own; an idle close is logged only when its address makes a habit
// of it, and the addresses kept stay bounded.
#include <gtest/gtest.h>

#include <string>

#include "libqvcore/server/server_fixture.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libtrestle/http/KVX_HttpRefusals.h"

namespace {

constexpr uint64_t kStart = 1000000;
constexpr uint64_t kMinute = KVX_HttpRefusals::kQuietMs;

TEST(HttpRefusals, OneLineAMinuteForEachAddressAndKind) {
  ServerLog log;
  KVX_RefusalLog lines;
  KVX_HttpRefusals refusals(KVX_HttpRefusals::kCapacity, &lines);
  using R = KVX_HttpRefusals;
  const std::string request = "web request from ";
  const std::string connection = "web connection from ";
  const std::string headers = " refused: its headers do not fit in 32768 bytes (431)";
  const struct {
    R::Kind kind;
    const char* address;
    uint64_t at;
    int logged;
    std::string line;  // the whole line when logged
  } notes[] = {
      {R::kHeaders, "10.0.0.1", kStart, 1, request + "10.0.0.1" + headers},
      {R::kHeaders, "10.0.0.1", kStart + 1, 0, ""},
      {R::kHeaders, "10.0.0.1", kStart + kMinute - 1, 0, ""},
      {R::kRequestLine, "10.0.0.1", kStart + 2, 1,
       request + "10.0.0.1 refused: its request line does not fit in 32768 bytes (414)"},
      {R::kHeaders, "10.0.0.2", kStart + 3, 1, request + "10.0.0.2" + headers},
      {R::kHeaders, "10.0.0.1", kStart + kMinute, 1,
       request + "10.0.0.1" + headers + " (and 2 more since the last report)"},
      {R::kAddressLimit, "10.0.0.1", kStart + 4, 1,
       connection + "10.0.0.1 refused: the limit of 32768 connections from that address is reached"},
      {R::kDeadline, "10.0.0.1", kStart + 5, 1, connection + "10.0.0.1 closed: no whole request within 32768 s"},
      // A browser's spare connection now and then is no refusal; a habit is.
      {R::kIdle, "10.0.0.1", kStart + 6, 0, ""},
      {R::kIdle, "10.0.0.1", kStart + kMinute + 7, 0, ""},
      {R::kIdle, "10.0.0.1", kStart + kMinute + 8, 0, ""},
      {R::kIdle, "10.0.0.1", kStart + kMinute + 9, 1, connection + "10.0.0.1 closed: nothing received for 32768 s"},
      {R::kIdle, "10.0.0.1", kStart + kMinute + 10, 0, ""},
  };
  for (const auto& n : notes) {
    SCOPED_TRACE(std::string(n.address) + " at " + std::to_string(n.at - kStart));
    log.Clear();
    EXPECT_EQ(refusals.Note(n.kind, n.address, 32768, n.at), n.logged);
    const std::vector<std::string> lines = log.Texts();
    if (n.logged) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], n.line);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(HttpRefusals, ManyAddressesKeepTheTablesBounded) {
  ServerLog log;
  KVX_RefusalLog lines(4);
  KVX_HttpRefusals refusals(4, &lines);
  for (int i = 0; i < 100; ++i) {
    const std::string address = "10.0.1." + std::to_string(i);
    EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kHeaders, address.c_str(), 10, kStart + i), 1);
    for (int idle = 0; idle < 2; ++idle) EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kIdle, address.c_str(), 10, kStart + i), 0);
  }
  // The most recent are still kept quiet; the oldest were let go.
  EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kHeaders, "10.0.1.99", 10, kStart + 100), 0);
  EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kHeaders, "10.0.1.0", 10, kStart + 101), 1);
  EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kIdle, "10.0.1.99", 10, kStart + 102), 1);
  EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kIdle, "10.0.1.0", 10, kStart + 103), 0);
  EXPECT_EQ(log.Count("its headers do not fit in 10 bytes"), 101u);
}

}  // namespace
