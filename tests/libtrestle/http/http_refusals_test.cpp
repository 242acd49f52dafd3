// The log of the web port's refusals on a clock the test moves by hand: one
// line for an address and kind, then silence for a minute, and the next
// line counts what was left out; other addresses and kinds have lines of
// their own, and the addresses kept stay bounded.
#include <gtest/gtest.h>

#include <string>

#include "libqvcore/server/server_fixture.h"
#include "libtrestle/http/KVX_HttpRefusals.h"

namespace {

constexpr uint64_t kStart = 1000000;
constexpr uint64_t kMinute = KVX_HttpRefusals::kQuietMs;

TEST(HttpRefusals, OneLineAMinuteForEachAddressAndKind) {
  ServerLog log;
  KVX_HttpRefusals refusals;
  using R = KVX_HttpRefusals;
  const std::string request = "KVX_HttpRefusals::Note: web request from ";
  const std::string connection = "KVX_HttpRefusals::Note: web connection from ";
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
      {R::kIdle, "10.0.0.1", kStart + 6, 1, connection + "10.0.0.1 closed: nothing received for 32768 s"},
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

TEST(HttpRefusals, ManyAddressesKeepTheTableBounded) {
  ServerLog log;
  KVX_HttpRefusals refusals(4);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kIdle, ("10.0.1." + std::to_string(i)).c_str(), 10, kStart + i), 1);
  // The most recent are still kept quiet; the oldest were let go.
  EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kIdle, "10.0.1.99", 10, kStart + 100), 0);
  EXPECT_EQ(refusals.Note(KVX_HttpRefusals::kIdle, "10.0.1.0", 10, kStart + 101), 1);
  EXPECT_EQ(log.Count("nothing received for 10 s"), 101u);
}

}  // namespace
