// The log of refusals on a clock the test moves by hand: one line a minute
// for an address and kind, the count of the rest on the next line or once
// the address is quiet, a bound on all lines together, and every refusal
// accounted for by the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"

namespace {

constexpr uint64_t kStart = 1000000;
constexpr uint64_t kMinute = KVX_RefusalLog::kQuietMs;

struct Lines {
  std::vector<std::string> lines;
  static void Take(void* context, const char* line) { static_cast<Lines*>(context)->lines.push_back(line); }
  // The refusals the lines stand for: one each and the "N more" they name.
  uint64_t Refusals() const {
    static const std::regex more(R"(\(and (\d+) more since the last report[^)]*\)\.?$)");
    static const std::regex leftOut(R"(^(\d+) refusals were not written one by one)");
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

// The line that sums up the refusals left out says only what it knows: how
// many sources it told apart (entries pushed out of its table), and that
// the others were not told apart.
TEST(RefusalLog, TheSumLineSaysHowManySourcesItToldApart) {
  struct Case {
    const char* label;
    size_t capacity;
    uint32_t linesPerMinute;
    std::vector<const char*> addresses;  // one refusal each, in this order
    const char* says;
  };
  const Case cases[] = {
      {"budget spent", 4096, 2, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.3", "10.0.0.4", "10.0.0.4", "10.0.0.4"},
       "5 refusals were not written one by one since the last report (5 from sources not told apart; at most 2 "
       "refusal lines are written a minute)"},
      {"pushed out", 1, 10, {"10.0.0.1", "10.0.0.1", "10.0.0.1", "2001:db8::/64"},
       "2 refusals were not written one by one since the last report (2 from 1 source told apart: an address, "
       "an IPv6 /64 or a local user at an address, once for each kind of refusal; at most 10 refusal lines are "
       "written a minute)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KVX_RefusalLog log(c.capacity, c.linesPerMinute);
    Lines out;
    log.SetWriter(&Lines::Take, &out);
    for (const char* address : c.addresses) log.Note("login", address, "refused", kStart);
    log.Flush(kStart + 2 * kMinute);
    const auto sum = std::find_if(out.lines.begin(), out.lines.end(),
                                  [](const std::string& line) { return line.find("not written one by one") != std::string::npos; });
    ASSERT_NE(sum, out.lines.end());
    EXPECT_EQ(*sum, c.says);
    EXPECT_EQ(out.Refusals(), c.addresses.size());
  }
}

// A flood from many sources spends the whole log's budget: a failed login
// under an existing account's name from another source is written all the
// same (once a minute for its source), one under an unknown name is not;
// the line that sums a source's refusals names every name, its count
// before the full stop; and what is held back is written at the stop.
TEST(RefusalLog, NoFloodHidesAGuessAtAnAccount) {
  KVX_RefusalLog log(4096, 5);
  Lines out;
  log.SetWriter(&Lines::Take, &out);
  for (int a = 0; a < 300; ++a)
    log.NoteLogin("login-unchecked", "10.2.0." + std::to_string(a), "x" + std::to_string(a), 0, "flood.", kStart);
  const size_t flood = out.lines.size();
  EXPECT_LE(flood, 6u);

  const char* guesser = "127.0.0.1 (local user nobody)";
  const struct {
    const char* source;
    const char* name;
    int existing;
    int written;
  } notes[] = {
      {guesser, "vovad", KVX_RefusalLog::kNamedAlways, 1},
      {guesser, "bob", 0, 0},
      {guesser, "vovad", KVX_RefusalLog::kNamedAlways, 0},
      {guesser, "carol", KVX_RefusalLog::kNamedAlways, 0},
      {"10.3.0.1", "nosuchuser", 0, 0},
      // Unchecked from a source never seen: from the budget of such lines.
      {"10.3.0.2", "vovad", KVX_RefusalLog::kNamed, 1},
  };
  for (const auto& n : notes) {
    const std::string line = std::string("User authentication failed. User \"") + n.name + "\" from " + n.source + ".";
    EXPECT_EQ(log.NoteLogin("login", n.source, n.name, n.existing, line, kStart + 10), n.written) << n.name;
  }
  ASSERT_EQ(out.lines.size(), flood + 2);
  EXPECT_EQ(out.lines[flood], "User authentication failed. User \"vovad\" from 127.0.0.1 (local user nobody).");

  // A minute on, the budget spent again: the guesser's sum is written.
  for (int a = 0; a < 300; ++a)
    log.NoteLogin("login-unchecked", "10.4.0." + std::to_string(a), "y", 0, "flood.", kStart + kMinute + 5);
  out.lines.clear();
  log.Flush(kStart + kMinute + 30);
  EXPECT_NE(std::find(out.lines.begin(), out.lines.end(),
                      "User authentication failed. User \"carol\" from 127.0.0.1 (local user nobody) (and 2 more "
                      "since the last report; names tried: \"vovad\", \"carol\", \"bob\")."),
            out.lines.end());

  // Held back by the budget or by their source's last line: written at the stop.
  KVX_RefusalLog stopping(4096, 1);
  Lines last;
  stopping.SetWriter(&Lines::Take, &last);
  stopping.Note("login", "10.5.0.1", "refused a.", kStart);
  stopping.Note("login", "10.5.0.1", "refused b.", kStart + 1);
  stopping.Note("login", "10.5.0.2", "refused c.", kStart + 2);
  stopping.Note("login", "10.5.0.3", "refused d.", kStart + 3);
  ASSERT_EQ(last.lines.size(), 1u);
  stopping.FlushAll();
  EXPECT_EQ(last.Refusals(), 4u);
  EXPECT_EQ(last.lines[1], "refused b.");
}

// Made-up names from one source around failed logins under existing
// accounts' names: the sum names every existing account first, whatever
// the made-up names before and after; a source that tries more accounts
// than a line holds gets its line then; a source the table could not keep
// still has its accounts named in the sum of those left out.
TEST(RefusalLog, ASumNeverHidesAnExistingAccountsName) {
  const std::string source = "127.0.0.1";
  auto noteAll = [&](KVX_RefusalLog* log, const std::vector<std::pair<std::string, int>>& tries, uint64_t at) {
    for (const auto& t : tries)
      log->NoteLogin("login", source, t.first, t.second,
                     "User authentication failed. User \"" + t.first + "\" from " + source + ".", at);
  };
  constexpr int kAlways = KVX_RefusalLog::kNamedAlways;
  {
    KVX_RefusalLog log;
    Lines out;
    log.SetWriter(&Lines::Take, &out);
    std::vector<std::pair<std::string, int>> tries;
    for (int i = 1; i <= 9; ++i) tries.emplace_back("d0" + std::to_string(i), 0);
    tries.emplace_back("vovad", kAlways);
    tries.emplace_back("vovad", kAlways);
    for (int i = 10; i <= 30; ++i) tries.emplace_back("d" + std::to_string(i), 0);
    tries.emplace_back("bob", kAlways);
    tries.emplace_back("d31", 0);
    noteAll(&log, tries, kStart);
    log.Flush(kStart + 2 * kMinute);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[1],
              "User authentication failed. User \"d31\" from 127.0.0.1 (and 32 more since the last report; names "
              "tried: \"vovad\", \"bob\", \"d02\", \"d03\", \"d04\", \"d05\", \"d06\", \"d07\", \"d08\", "
              "\"d09\" and 22 more).");
    EXPECT_EQ(out.Refusals(), tries.size());
  }
  {
    // More existing names than a line holds: the line comes when it is full.
    KVX_RefusalLog log;
    Lines out;
    log.SetWriter(&Lines::Take, &out);
    std::vector<std::pair<std::string, int>> tries{{"first", 0}};
    for (size_t i = 0; i < KVX_RefusalLog::kAccountsPerLine + 3; ++i) tries.emplace_back("user" + std::to_string(i), 1);
    noteAll(&log, tries, kStart);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_NE(out.lines[1].find("\"user0\", \"user1\""), std::string::npos) << out.lines[1];
    EXPECT_NE(out.lines[1].find("\"user31\")"), std::string::npos) << out.lines[1];
    log.Flush(kStart + 2 * kMinute);
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_NE(out.lines[2].find("names tried: \"user32\", \"user33\""), std::string::npos) << out.lines[2];
    EXPECT_EQ(out.Refusals(), tries.size());
  }
  {
    // No place for the source, no line left: the left-out sum names it.
    KVX_RefusalLog log(4096, 1);
    Lines out;
    log.SetWriter(&Lines::Take, &out);
    log.Note("login", "10.9.0.1", "spent.", kStart);
    for (uint32_t a = 0; a <= KVX_RefusalLog::kNamedLinesPerMinute; ++a)
      log.NoteLogin("login-unchecked", "10.9." + std::to_string(a / 200) + "." + std::to_string(a % 200), "vovad",
                    KVX_RefusalLog::kNamed, "unchecked.", kStart);
    log.Flush(kStart + 2 * kMinute);
    const auto sum = std::find_if(out.lines.begin(), out.lines.end(), [](const std::string& line) {
      return line.find("not written one by one") != std::string::npos;
    });
    ASSERT_NE(sum, out.lines.end());
    EXPECT_NE(sum->find("; names of existing accounts tried: \"vovad\";"), std::string::npos) << *sum;
  }
}

// Accepted logins and their ends: a few a minute for a source and for an
// account as they are, then one a minute with the count, for the account
// whatever address it comes from next, for a source whatever account it
// uses, and whatever refusals spent.
TEST(RefusalLog, AcceptedLoginsAreAFewLinesAMinuteForASourceAndAnAccount) {
  constexpr uint32_t kFree = KVX_RefusalLog::kAcceptedLinesPerMinute;
  KVX_RefusalLog log(4096, 1);
  Lines out;
  log.SetWriter(&Lines::Take, &out);
  log.Note("login", "10.6.0.1", "spends the budget", kStart);
  out.lines.clear();
  uint32_t written = 0;
  for (uint32_t i = 0; i < 3 * kFree; ++i)
    written += log.NoteAccepted("10.7.0." + std::to_string(i), "low",
                                "Connected: low@h from 10.7.0." + std::to_string(i), kStart + 1 + i);
  // Its free lines, then the first of its sum.
  EXPECT_EQ(written, kFree + 1);
  // Another account from a source with lines left is written as it is.
  EXPECT_EQ(log.NoteAccepted("10.8.0.1", "ann", "Connected: ann@h from 10.8.0.1", kStart + 100), 1);
  written = 0;
  for (uint32_t i = 0; i < 3 * kFree; ++i)
    written += log.NoteAccepted("10.9.0.1", "acct" + std::to_string(i), "Connected: acct@h from 10.9.0.1",
                                kStart + 200 + i);
  EXPECT_EQ(written, kFree + 1);
  out.lines.clear();
  log.Flush(kStart + 2 * kMinute);
  for (const std::string& expected :
       {"Connected: low@h from 10.7.0." + std::to_string(3 * kFree - 1) + " (and " + std::to_string(2 * kFree - 2) +
            " more since the last report)",
        "Connected: acct@h from 10.9.0.1 (and " + std::to_string(2 * kFree - 2) + " more since the last report)"})
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), expected), out.lines.end()) << expected;
}

// What a thread reports while it serves a peer: a few warnings and errors a
// minute as they are, then one a minute for each place in the code, summed
// up at its level; information passes; a new account is a new source; the
// scope's own lines never come back through it.
struct Captured {
  std::vector<std::pair<uint32_t, std::string>> lines;
  static int Take(tagKVX_ERROR_DESCR* message, void* context) {
    static_cast<Captured*>(context)->lines.emplace_back(message->level, message->text);
    return 1;
  }
  size_t Count(uint32_t level, const std::string& start) const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
      return line.first == level && line.second.rfind(start, 0) == 0;
    }));
  }
};

TEST(PeerLines, APeerWritesAFewLinesAMinuteWhateverItSends) {
  constexpr uint32_t kFree = KVX_RefusalLog::kPeerLinesPerMinute;
  Captured captured;
  KVX_SetErrorCallback(&Captured::Take, &captured);
  KVX_RefusalLog log;
  {
    KVX_PeerLines scope("10.0.0.1", &log);
    for (uint32_t i = 0; i < kFree + 500; ++i) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Invalid command ID - %u", i);
      KVX_REPORT(KVX_LEVEL_WARNING, "Bad field %u", i);
      KVX_REPORT(KVX_LEVEL_INFO, "Served %u", i);
    }
    // Logged in: its lines are counted by its account too, afresh.
    KVX_PeerLines::SetAccount("ann");
    for (uint32_t i = 0; i < kFree; ++i) KVX_REPORT(KVX_LEVEL_WARNING, "Ann's %u", i);
  }
  // Outside the scope nothing is held back.
  for (int i = 0; i < 3; ++i) KVX_REPORT(KVX_LEVEL_ERROR, "The server's own %d", i);
  const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
  log.Flush(now + 2 * kMinute);
  KVX_SetErrorCallback(nullptr, nullptr);

  EXPECT_EQ(captured.Count(KVX_LEVEL_INFO, "Served "), kFree + 500u);
  // The free lines, then the first of each place, then its sum at its level.
  EXPECT_EQ(captured.Count(KVX_LEVEL_ERROR, "Invalid command ID - ") + captured.Count(KVX_LEVEL_WARNING, "Bad field "),
            kFree + 4u);
  EXPECT_EQ(captured.Count(KVX_LEVEL_WARNING, "Ann's "), kFree);
  EXPECT_EQ(captured.Count(KVX_LEVEL_ERROR, "The server's own "), 3u);
  uint64_t accounted = 0;
  static const std::regex more(R"(\(and (\d+) more since the last report[^)]*\)\.?$)");
  for (const auto& line : captured.lines) {
    if (line.second.rfind("Invalid command ID - ", 0) != 0 && line.second.rfind("Bad field ", 0) != 0) continue;
    std::smatch m;
    accounted += 1 + (std::regex_search(line.second, m, more) ? std::stoull(m[1]) : 0);
    if (std::regex_search(line.second, m, more)) {
      EXPECT_EQ(line.first, line.second.rfind("Invalid", 0) == 0 ? KVX_LEVEL_ERROR : KVX_LEVEL_WARNING) << line.second;
    }
  }
  EXPECT_EQ(accounted, 2u * (kFree + 500u));
}

}  // namespace
