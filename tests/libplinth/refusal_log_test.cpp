// The log of refusals on a clock the test moves by hand: one line a minute
// for an address and kind, the count of the rest on the next line or once
// the address is quiet, a bound on all lines together, and every refusal
// accounted for by the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "libplinth/KVX_RefusalLog.h"

namespace {

constexpr uint64_t kStart = 1000000;
constexpr uint64_t kMinute = KVX_RefusalLog::kQuietMs;

struct Lines {
  std::vector<std::string> lines;
  static void Take(void* context, const char* line) { static_cast<Lines*>(context)->lines.push_back(line); }
  // The refusals the lines stand for: one each and the "N more" they name.
  uint64_t Refusals() const {
    static const std::regex more(R"(\(and (\d+) more since the last report\)$)");
    static const std::regex leftOut(R"(^(\d+) refusals from \d+ addresses were not written one by one)");
    uint64_t total = 0;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_search(line, m, leftOut))
        total += std::stoull(m[1]);
      else
        total += 1 + (std::regex_search(line, m, more) ? std::stoull(m[1]) : 0);
    }
    return total;
  }
};

TEST(RefusalLog, OneLineAMinuteForAnAddressAndKindAndTheRestCounted) {
  KVX_RefusalLog log;
  Lines out;
  log.SetWriter(&Lines::Take, &out);
  const struct {
    const char* kind;
    const char* address;
    const char* line;
    uint64_t at;
    int written;
    const char* expected;  // the line written now, if any
  } notes[] = {
      {"login", "10.0.0.1", "refused a", kStart, 1, "refused a"},
      {"login", "10.0.0.1", "refused b", kStart + 1, 0, nullptr},
      {"login", "10.0.0.1", "refused c", kStart + kMinute - 1, 0, nullptr},
      {"login-unchecked", "10.0.0.1", "waits d", kStart + 2, 1, "waits d"},
      {"login", "10.0.0.2", "refused e", kStart + 3, 1, "refused e"},
      {"login", "10.0.0.1", "refused f", kStart + kMinute, 1, "refused f (and 2 more since the last report)"},
      {"login", "10.0.0.1", "refused g", kStart + kMinute + 1, 0, nullptr},
  };
  for (const auto& n : notes) {
    SCOPED_TRACE(n.line);
    out.lines.clear();
    EXPECT_EQ(log.Note(n.kind, n.address, n.line, n.at), n.written);
    if (n.expected != nullptr) {
      ASSERT_EQ(out.lines.size(), 1u);
      EXPECT_EQ(out.lines[0], n.expected);
    } else {
      EXPECT_TRUE(out.lines.empty());
    }
  }
  // Quiet for a minute: the count after its last line is written, with the
  // latest refusal; nothing for those with nothing left.
  out.lines.clear();
  log.Flush(kStart + 2 * kMinute - 1);
  EXPECT_TRUE(out.lines.empty());
  log.Flush(kStart + 2 * kMinute + 1);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "refused g");
  out.lines.clear();
  log.Flush(kStart + 10 * kMinute);
  EXPECT_TRUE(out.lines.empty());
  // Forgotten when quiet: its next refusal is written at once.
  EXPECT_EQ(log.Note("login", "10.0.0.1", "refused h", kStart + 10 * kMinute + 1), 1);
}

// A flood from many addresses: the whole log stays within its lines a
// minute, and the lines (with the one that sums up the rest) account for
// every refusal.
TEST(RefusalLog, AFloodFromManyAddressesStaysWithinTheBudgetAndIsAccountedFor) {
  const struct {
    size_t capacity;
    uint32_t linesPerMinute;
    int addresses;
    int perAddress;
  } cases[] = {
      {4096, 20, 500, 3},
      {16, 20, 500, 3},
      {4096, 120, 6000, 1},
      {8, 5, 3, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + "/" + std::to_string(c.addresses));
    KVX_RefusalLog log(c.capacity, c.linesPerMinute);
    Lines out;
    log.SetWriter(&Lines::Take, &out);
    uint64_t refusals = 0;
    uint64_t at = kStart;
    size_t mostInAMinute = 0;
    for (int minute = 0; minute < 3; ++minute) {
      const size_t before = out.lines.size();
      for (int round = 0; round < c.perAddress; ++round)
        for (int a = 0; a < c.addresses; ++a) {
          log.Note("login", "10.1." + std::to_string(a / 250) + "." + std::to_string(a % 250), "refused", at);
          ++refusals;
        }
      log.Flush(at);
      mostInAMinute = std::max(mostInAMinute, out.lines.size() - before);
      at += kMinute;
    }
    // The sum line comes once a minute beside the budget.
    EXPECT_LE(mostInAMinute, c.linesPerMinute + 1u);
    for (int i = 0; i < 200; ++i) log.Flush(at += kMinute);
    EXPECT_EQ(out.Refusals(), refusals);
  }
}

}  // namespace
