// Failed logins per peer address and account, on a clock the test moves by
// hand: when a pair waits and for how long, that the wait holds that pair
// only, that an address guessing many names waits whatever the name (but a
// name that logged in there only for its own failures), that tries in
// parallel do not pass it and are not refused for each other, how logins
// rank, IPv6 peers by their /64, and that the table forgets and stays
// bounded; what is learned of earlier logins outlives the process, and no
// other account pushes an administrator's out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Report.h"

namespace {

constexpr uint64_t kSecond = 1000;
constexpr uint64_t kStart = 5000 * kSecond;

// Fails (address, account) count times at time now.
void FailTimes(KVX_LoginBackoff* backoff, const char* address, const char* account, uint32_t count, uint64_t now) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t wait = 0;
    ASSERT_EQ(backoff->Begin(address, account, now, &wait), 1) << i;
    backoff->Fail(address, account, now, &wait);
  }
}

TEST(LoginBackoff, WaitsGrowWithFailuresUpToTheLimit) {
  const struct {
    uint32_t failures;
    uint64_t wait;
  } cases[] = {
      {1, 0}, {2, 0}, {3, 30 * kSecond}, {4, 60 * kSecond}, {5, 120 * kSecond}, {7, 480 * kSecond},
      {8, 900 * kSecond}, {9, 900 * kSecond}, {4000000000u, 900 * kSecond},
  };
  for (const auto& c : cases) EXPECT_EQ(KVX_LoginBackoff::WaitAfter(c.failures), c.wait) << c.failures;

  KVX_LoginBackoff backoff;
  uint64_t now = kStart;
  for (uint32_t failures = 1; failures <= 9; ++failures) {
    SCOPED_TRACE(failures);
    uint64_t wait = 99;
    ASSERT_EQ(backoff.Begin("10.0.0.1", "vovad", now, &wait), 1);
    EXPECT_EQ(wait, 0u);
    EXPECT_EQ(backoff.Fail("10.0.0.1", "vovad", now, &wait), failures);
    EXPECT_EQ(wait, KVX_LoginBackoff::WaitAfter(failures));
    if (wait != 0) {
      // Refused to the last millisecond of the wait, the password unchecked.
      uint64_t left = 0;
      EXPECT_EQ(backoff.Begin("10.0.0.1", "vovad", now + wait - 1, &left), 0);
      EXPECT_EQ(left, 1u);
    }
    now += wait;
  }
}

TEST(LoginBackoff, AWaitHoldsOnlyItsAddressAndAccount) {
  KVX_LoginBackoff backoff;
  FailTimes(&backoff, "127.0.0.1", "vovad", 3, kStart);
  uint64_t wait = 0;
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart + kSecond, &wait), 0);
  EXPECT_EQ(wait, 29 * kSecond);
  EXPECT_EQ(backoff.Begin("127.0.0.2", "vovad", kStart + kSecond, &wait), 1);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "ann", kStart + kSecond, &wait), 1);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "Vovad", kStart + kSecond, &wait), 1);
  // An accepted login elsewhere leaves the waiting pair waiting.
  backoff.Succeed("127.0.0.2", "vovad", kStart + 2 * kSecond);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart + 2 * kSecond, &wait), 0);
  // Its own accepted login starts it afresh.
  backoff.Succeed("127.0.0.1", "vovad", kStart + 2 * kSecond);
  EXPECT_EQ(backoff.GetCount(), 0u);
  FailTimes(&backoff, "127.0.0.1", "vovad", 2, kStart + 3 * kSecond);
  // Another local user at the address is a source of its own, both ways:
  // its guesses under the name and under many names hold only itself.
  const uint64_t later = kStart + 4 * kSecond;
  FailTimes(&backoff, "127.0.0.1 (local user nobody)", "vovad", 3, later);
  // One failure more than the address's free ones in all.
  for (uint32_t i = 0; i + 2 < KVX_LoginBackoff::kFreeAddressFailures; ++i)
    FailTimes(&backoff, "127.0.0.1 (local user nobody)", ("guess" + std::to_string(i)).c_str(), 1, later);
  EXPECT_EQ(backoff.Begin("127.0.0.1 (local user nobody)", "vovad", later, &wait), 0);
  EXPECT_EQ(backoff.Begin("127.0.0.1 (local user nobody)", "someone", later, &wait), 0);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", later, &wait), 1);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "someone", later, &wait), 1);
}

// A guesser that never tries a name twice: its address waits once it has
// more failures than a few users behind it make, whatever the name, and
// only that address.
TEST(LoginBackoff, AnAddressGuessingManyNamesWaitsWhateverTheName) {
  KVX_LoginBackoff backoff;
  const uint32_t free = KVX_LoginBackoff::kFreeAddressFailures;
  uint64_t wait = 0;
  uint32_t byAddress = 0;
  for (uint32_t i = 0; i < free; ++i) {
    const std::string name = "guess" + std::to_string(i);
    ASSERT_EQ(backoff.Begin("10.0.0.1", name, kStart, &wait), 1) << i;
    EXPECT_EQ(backoff.Fail("10.0.0.1", name, kStart, &wait, &byAddress), 1u);
    EXPECT_EQ(wait, 0u) << i;
  }
  EXPECT_EQ(byAddress, free);
  EXPECT_EQ(backoff.HasFailed("10.0.0.1", kStart), 1);
  EXPECT_EQ(backoff.HasFailed("10.0.0.2", kStart), 0);
  // The next try holds the address while it runs: another one meanwhile
  // waits for its outcome, not refused; its failure brings the wait.
  uint32_t holds = 0;
  ASSERT_EQ(backoff.Begin("10.0.0.1", "next", kStart, &wait, &holds), 1);
  EXPECT_EQ(holds, KVX_LoginBackoff::kHoldsAddress);
  EXPECT_EQ(backoff.Begin("10.0.0.1", "other", kStart + 1, &wait), KVX_LoginBackoff::kBusy);
  backoff.Fail("10.0.0.1", "next", kStart + 10, &wait, &byAddress, holds);
  EXPECT_EQ(wait, 30 * kSecond);
  EXPECT_EQ(byAddress, free + 1);

  const struct {
    const char* what;
    const char* address;
    const char* account;
    uint64_t at;
    int may;
  } tries[] = {
      {"a name never tried", "10.0.0.1", "fresh", kStart + kSecond, 0},
      {"the administrator from there", "10.0.0.1", "vovad", kStart + kSecond, 0},
      {"the same name from another address", "10.0.0.2", "next", kStart + kSecond, 1},
      {"after the wait", "10.0.0.1", "fresh", kStart + 10 + 30 * kSecond, 1},
  };
  for (const auto& t : tries) {
    EXPECT_EQ(backoff.Begin(t.address, t.account, t.at, &wait), t.may) << t.what;
    if (t.may) backoff.Succeed(t.address, t.account, t.at);
  }
  // An accepted login does not buy the address more guesses: its next
  // failure waits twice as long, and no longer than the cap of an address.
  const uint64_t later = kStart + 10 + 31 * kSecond;
  ASSERT_EQ(backoff.Begin("10.0.0.1", "guess0", later, &wait), 1);
  backoff.Fail("10.0.0.1", "guess0", later, &wait, &byAddress);
  EXPECT_EQ(wait, 60 * kSecond);
  // Forgotten an hour after its last wait.
  EXPECT_EQ(backoff.HasFailed("10.0.0.1", later + 60 * kSecond + KVX_LoginBackoff::kForgetMs), 0);
  EXPECT_EQ(backoff.Begin("10.0.0.1", "guess1", later + 60 * kSecond + KVX_LoginBackoff::kForgetMs, &wait), 1);
}

TEST(LoginBackoff, ATryAfterTheWaitHoldsTheNextOne) {
  KVX_LoginBackoff backoff;
  FailTimes(&backoff, "127.0.0.1", "vovad", 2, kStart);
  // The try that may bring the first wait holds it while it runs: a second
  // try made at the same time waits for its outcome.
  uint64_t wait = 0;
  uint32_t holds = 0;
  ASSERT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart, &wait, &holds), 1);
  EXPECT_EQ(holds, KVX_LoginBackoff::kHoldsPair);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart + 1, &wait), KVX_LoginBackoff::kBusy);
  // Other names at the address are not held by it.
  EXPECT_EQ(backoff.Begin("127.0.0.1", "ann", kStart + 1, &wait), 1);
  backoff.Fail("127.0.0.1", "vovad", kStart + 10, &wait, nullptr, holds);
  EXPECT_EQ(wait, 30 * kSecond);
  // Then the one that waited is refused with the wait.
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart + 11, &wait), 0);
  const uint64_t later = kStart + 10 + 30 * kSecond;
  ASSERT_EQ(backoff.Begin("127.0.0.1", "vovad", later, &wait, &holds), 1);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", later, &wait), KVX_LoginBackoff::kBusy);
  // Accepted: what it held goes with the pair, and the next try runs.
  backoff.Succeed("127.0.0.1", "vovad", later, holds);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", later, &wait), 1);
}

// A shared address (a NAT, a proxy, one machine): wrong logins under other
// names hold it briefly; a name that logged in there is held only by its
// own failures.
TEST(LoginBackoff, ANameThatLoggedInIsHeldOnlyByItsOwnFailures) {
  KVX_LoginBackoff backoff;
  uint64_t wait = 0;
  ASSERT_EQ(backoff.Begin("10.0.0.1", "vovad", kStart, &wait), 1);
  backoff.Succeed("10.0.0.1", "vovad", kStart);
  EXPECT_EQ(backoff.RankOf("10.0.0.1", "vovad", kStart), KVX_LoginBackoff::kProven);
  // Typos under many names: the address waits, never more than its cap.
  uint64_t at = kStart + kSecond;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "typo" + std::to_string(i);
    uint64_t left = 0;
    int begun = backoff.Begin("10.0.0.1", name, at, &left);
    if (begun == 0) {
      at += left;
      begun = backoff.Begin("10.0.0.1", name, at, &left);
    }
    ASSERT_EQ(begun, 1) << i;
    backoff.Fail("10.0.0.1", name, at, &wait);
    EXPECT_LE(wait, KVX_LoginBackoff::kLongestAddressWaitMs) << i;
  }
  EXPECT_EQ(wait, KVX_LoginBackoff::kLongestAddressWaitMs);
  int byName = 1;
  EXPECT_EQ(backoff.Begin("10.0.0.1", "newcomer", at + 1, &wait, nullptr, &byName), 0);
  EXPECT_EQ(byName, 0);
  // The name that logged in there goes on, also in parallel.
  uint32_t holds = 99;
  EXPECT_EQ(backoff.Begin("10.0.0.1", "vovad", at + 1, &wait, &holds), 1);
  EXPECT_EQ(holds, 0u);
  EXPECT_EQ(backoff.Begin("10.0.0.1", "vovad", at + 1, &wait), 1);
  // Its own typos hold it, briefly: a few tries a minute, however many.
  for (int i = 0; i < 3; ++i) backoff.Fail("10.0.0.1", "vovad", at + 2, &wait, nullptr, 0, &byName);
  EXPECT_EQ(wait, KVX_LoginBackoff::kLongestKnownPairWaitMs);
  EXPECT_EQ(byName, 1);
  EXPECT_EQ(backoff.Begin("10.0.0.1", "vovad", at + 3, &wait, nullptr, &byName), 0);
  EXPECT_EQ(byName, 1);
  for (int i = 0; i < 10; ++i) backoff.Fail("10.0.0.1", "vovad", at + 2, &wait);
  EXPECT_EQ(wait, KVX_LoginBackoff::kLongestKnownPairWaitMs);
  // Having failed there, it keeps its rank: its own short wait is what
  // holds it (a ban follows the failing pair).
  EXPECT_EQ(backoff.RankOf("10.0.0.1", "vovad", at + 3), KVX_LoginBackoff::kProven);
  const uint64_t back = at + 2 + KVX_LoginBackoff::kLongestKnownPairWaitMs;
  ASSERT_EQ(backoff.Begin("10.0.0.1", "vovad", back, &wait), 1);
  backoff.Succeed("10.0.0.1", "vovad", back);
  EXPECT_EQ(backoff.RankOf("10.0.0.1", "vovad", back), KVX_LoginBackoff::kProven);
  // Proven a week, then a stranger again.
  EXPECT_EQ(backoff.RankOf("10.0.0.1", "vovad", back + KVX_LoginBackoff::kKnownMs - 1), KVX_LoginBackoff::kProven);
  EXPECT_EQ(backoff.RankOf("10.0.0.1", "vovad", back + KVX_LoginBackoff::kKnownMs), KVX_LoginBackoff::kStranger);
}

// Where local users cannot be told apart they are one source: another
// user guessing every second for an hour under a name proven there gets
// the few checks a minute of a proven pair, as many as one source gets in
// any mode; the right password is taken once the told wait is over. A
// stranger name there waits as a stranger's does.
TEST(LoginBackoff, AGuesserSharingAProvenNamesSourceGetsAFewChecksAMinute) {
  const struct {
    const char* name;
    bool proven;
    uint32_t mostChecks;  // in the hour
  } cases[] = {
      {"proven there", true,
       KVX_LoginBackoff::kFreeFailures + 60 * 60 * 1000 / KVX_LoginBackoff::kLongestKnownPairWaitMs},
      {"never logged in there", false, 12},
  };
  const char* shared = "127.0.0.1 (local user unknown)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVX_LoginBackoff backoff;
    uint64_t wait = 0;
    if (c.proven) {
      ASSERT_EQ(backoff.Begin(shared, "vovad", kStart, &wait), 1);
      backoff.Succeed(shared, "vovad", kStart, KVX_LoginBackoff::kHoldsAll, 1);
    }
    uint64_t at = kStart + kSecond;
    uint32_t checks = 0;
    for (; at < kStart + 3600 * kSecond; at += kSecond) {
      uint32_t holds = 0;
      if (backoff.Begin(shared, "vovad", at, &wait, &holds) != 1) continue;
      ++checks;
      backoff.Fail(shared, "vovad", at, &wait, nullptr, holds);
    }
    EXPECT_LE(checks, c.mostChecks);
    EXPECT_GE(checks, 3u);
    // The owner's right password, once the wait it is told is over.
    int byName = 0;
    if (backoff.Begin(shared, "vovad", at, &wait, nullptr, &byName) == 0) {
      EXPECT_EQ(byName, 1);
      if (c.proven) {
        EXPECT_LE(wait, KVX_LoginBackoff::kLongestKnownPairWaitMs);
      }
      at += wait;
    }
    uint32_t holds = 0;
    ASSERT_EQ(backoff.Begin(shared, "vovad", at, &wait, &holds), 1);
    backoff.Succeed(shared, "vovad", at, holds, 1);
    EXPECT_EQ(backoff.RankOf(shared, "vovad", at), KVX_LoginBackoff::kPrivileged);
  }
}

// Who logged in before ranks first: the name at its address, then any name
// at an address with a login; IPv6 peers count by their /64.
TEST(LoginBackoff, LoginsRankByWhoLoggedInBeforeAndIpv6ByItsPrefix) {
  const struct {
    const char* address;
    const char* key;
  } keys[] = {
      {"10.1.2.3", "10.1.2.3"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"not an address", "not an address"},
      {"127.0.0.1 (local user nobody)", "127.0.0.1 (local user nobody)"},
      {"::ffff:127.0.0.1 (local user nobody)", "127.0.0.1 (local user nobody)"},
      {"127.0.0.9 (local user nobody)", "127.0.0.1 (local user nobody)"},
      {"::1 (local user nobody)", "127.0.0.1 (local user nobody)"},
      {"127.0.0.9", "127.0.0.9"},
      {"2001:db8:1:2::1 (local user 1234)", "2001:db8:1:2::/64 (local user 1234)"},
  };
  for (const auto& k : keys) EXPECT_EQ(KVX_LoginBackoff::AddressKey(k.address), k.key) << k.address;

  KVX_LoginBackoff backoff;
  backoff.Succeed("2001:db8:1:2::10", "ann", kStart);
  const struct {
    const char* address;
    const char* account;
    KVX_LoginBackoff::Rank rank;
  } ranks[] = {
      {"2001:db8:1:2::10", "ann", KVX_LoginBackoff::kProven},
      {"2001:db8:1:2:ffff::99", "ann", KVX_LoginBackoff::kProven},
      {"2001:db8:1:2::10", "bob", KVX_LoginBackoff::kKnown},
      {"2001:db8:1:3::10", "ann", KVX_LoginBackoff::kStranger},
      {"10.0.0.9", "ann", KVX_LoginBackoff::kStranger},
  };
  for (const auto& r : ranks) EXPECT_EQ(backoff.RankOf(r.address, r.account, kStart + 1), r.rank) << r.address;

  // Fresh addresses of one /64 are one address to the throttle.
  uint64_t wait = 0;
  for (uint32_t i = 0; i < KVX_LoginBackoff::kFreeAddressFailures + 1; ++i) {
    const std::string address = "2001:db8:9:9::" + std::to_string(i + 1);
    ASSERT_EQ(backoff.Begin(address, "guess" + std::to_string(i), kStart, &wait), 1) << i;
    backoff.Fail(address, "guess" + std::to_string(i), kStart, &wait);
  }
  EXPECT_EQ(wait, KVX_LoginBackoff::kFirstWaitMs);
  EXPECT_EQ(backoff.Begin("2001:db8:9:9:1234::1", "other", kStart + 1, &wait), 0);
  EXPECT_EQ(backoff.Begin("2001:db8:9:a::1", "other", kStart + 1, &wait), 1);
}

TEST(LoginBackoff, APairIsForgottenAnHourAfterItsLastWait) {
  KVX_LoginBackoff backoff;
  FailTimes(&backoff, "127.0.0.1", "vovad", 3, kStart);
  const uint64_t waitEnd = kStart + 30 * kSecond;
  uint64_t wait = 0;
  // Within the hour a failure counts on: the fourth waits a minute.
  {
    KVX_LoginBackoff copy;
    FailTimes(&copy, "127.0.0.1", "vovad", 3, kStart);
    ASSERT_EQ(copy.Begin("127.0.0.1", "vovad", waitEnd + KVX_LoginBackoff::kForgetMs - 1, &wait), 1);
    EXPECT_EQ(copy.Fail("127.0.0.1", "vovad", waitEnd + KVX_LoginBackoff::kForgetMs - 1, &wait), 4u);
  }
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", waitEnd + KVX_LoginBackoff::kForgetMs, &wait), 1);
  EXPECT_EQ(backoff.GetCount(), 0u);
  EXPECT_EQ(backoff.Fail("127.0.0.1", "vovad", waitEnd + KVX_LoginBackoff::kForgetMs, &wait), 1u);
  EXPECT_EQ(wait, 0u);
}

TEST(LoginBackoff, AFloodOfNewNamesDoesNotFreeAHeldPair) {
  KVX_LoginBackoff backoff(8);
  uint64_t wait = 0;
  for (int i = 0; i < 6; ++i) backoff.Fail("127.0.0.1", "vovad", kStart, &wait);
  ASSERT_EQ(wait, 240 * kSecond);
  for (int i = 0; i < 100; ++i) {
    const std::string name = "guess" + std::to_string(i);
    backoff.Fail("127.0.0.1", name, kStart + kSecond, &wait);
    ASSERT_LE(backoff.GetCount(), 8u);
  }
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart + 2 * kSecond, &wait), 0);
  // Pairs long done make room before any that still counts.
  FailTimes(&backoff, "127.0.0.2", "ann", 1, kStart + 2 * kSecond);
  const uint64_t hourLater = kStart + KVX_LoginBackoff::kForgetMs + 10 * kSecond;
  backoff.Fail("127.0.0.3", "bob", hourLater, &wait);
  EXPECT_EQ(backoff.GetCount(), 2u);
  EXPECT_EQ(backoff.Fail("127.0.0.1", "vovad", hourLater, &wait), 7u);
}

// One cheap account logging in from many addresses fills the remembered
// logins: the oldest of its own and others' make room, an administrator's
// only for another administrator's.
TEST(LoginBackoff, NoOtherAccountPushesAnAdministratorsLoginOut) {
  KVX_LoginBackoff backoff(8);
  backoff.Succeed("10.0.0.1", "vovad", kStart, KVX_LoginBackoff::kHoldsAll, 1);
  backoff.Succeed("10.0.0.2", "ann", kStart);
  for (int i = 0; i < 100; ++i)
    backoff.Succeed("10.9.0." + std::to_string(i), "zero", kStart + 1 + static_cast<uint64_t>(i));
  EXPECT_LE(backoff.GetRememberedCount(), 16u);
  const struct {
    const char* address;
    const char* account;
    KVX_LoginBackoff::Rank rank;
  } ranks[] = {
      {"10.0.0.1", "vovad", KVX_LoginBackoff::kPrivileged},
      {"10.0.0.1", "ann", KVX_LoginBackoff::kKnown},
      {"10.0.0.2", "ann", KVX_LoginBackoff::kStranger},
      {"10.9.0.99", "zero", KVX_LoginBackoff::kProven},
      {"10.9.0.1", "zero", KVX_LoginBackoff::kStranger},
  };
  const uint64_t now = kStart + 200;
  for (const auto& r : ranks) EXPECT_EQ(backoff.RankOf(r.address, r.account, now), r.rank) << r.address << r.account;
  // Administrators make room among themselves; the table stays bounded.
  for (int i = 0; i < 20; ++i)
    backoff.Succeed("10.8.0." + std::to_string(i), "root", now + static_cast<uint64_t>(i), KVX_LoginBackoff::kHoldsAll,
                    1);
  EXPECT_LE(backoff.GetRememberedCount(), 16u);
  EXPECT_EQ(backoff.RankOf("10.8.0.19", "root", now + 20), KVX_LoginBackoff::kPrivileged);
  EXPECT_EQ(backoff.RankOf("10.0.0.1", "vovad", now + 20), KVX_LoginBackoff::kStranger);
  // Full of administrators, another account's login is not remembered.
  backoff.Succeed("10.7.0.1", "zero", now + 30);
  EXPECT_EQ(backoff.RankOf("10.7.0.1", "zero", now + 31), KVX_LoginBackoff::kStranger);
}

// The remembered logins in their file: what a new process reads back, by
// wall-clock age, and what it leaves out.
TEST(LoginBackoff, EarlierLoginsOutliveTheProcess) {
  QvTempHome home;
  const std::string file = home.File("known-logins");
  constexpr uint64_t kWall = 1800000000000ull;  // ms since the epoch
  {
    KVX_LoginBackoff first;
    first.SetStoreFile(file);
    first.Succeed("10.0.0.1", "vovad", kStart, KVX_LoginBackoff::kHoldsAll, 1);
    first.Succeed("2001:db8:1:2::7", "ann with blanks\tand tabs", kStart);
    first.Succeed("10.0.0.3", "bob", kStart);
    first.Fail("10.0.0.3", "bob", kStart, nullptr);
    // Six days ago, and eight: the second is no longer an earlier login.
    first.Succeed("10.0.0.4", "old", kStart - 6 * 24 * 3600 * kSecond);
    first.Succeed("10.0.0.5", "older", kStart - 8 * 24 * 3600 * kSecond);
    ASSERT_EQ(first.Save(kStart, kWall), 1);
  }
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another process, another clock: a day later by the wall, its own
  // monotonic clock just started.
  KVX_LoginBackoff next;
  next.SetStoreFile(file);
  const uint64_t now = 10 * kSecond;
  ASSERT_EQ(next.Load(now, kWall + 24 * 3600 * kSecond), 1);
  const struct {
    const char* address;
    const char* account;
    KVX_LoginBackoff::Rank rank;
  } ranks[] = {
      {"10.0.0.1", "vovad", KVX_LoginBackoff::kPrivileged},
      {"2001:db8:1:2::99", "ann with blanks\tand tabs", KVX_LoginBackoff::kProven},
      // One failure since his login (a typo, or someone else's guess under
      // his name) leaves him his rank, also after a restart.
      {"10.0.0.3", "bob", KVX_LoginBackoff::kProven},
      {"10.0.0.3", "carol", KVX_LoginBackoff::kKnown},
      {"10.0.0.4", "old", KVX_LoginBackoff::kStranger},
      {"10.0.0.5", "older", KVX_LoginBackoff::kStranger},
  };
  for (const auto& r : ranks) EXPECT_EQ(next.RankOf(r.address, r.account, now), r.rank) << r.address;
  // The administrator at his address is held by no one else's failures.
  for (int i = 0; i < 20; ++i) next.Fail("10.0.0.1", "typo" + std::to_string(i), now, nullptr);
  uint64_t wait = 0;
  EXPECT_EQ(next.Begin("10.0.0.1", "vovad", now + 1, &wait), 1);
  // Forgotten a week after the login, whoever keeps the file.
  EXPECT_EQ(next.RankOf("10.0.0.1", "vovad", now + 6 * 24 * 3600 * kSecond - 1), KVX_LoginBackoff::kPrivileged);
  EXPECT_EQ(next.RankOf("10.0.0.1", "vovad", now + 6 * 24 * 3600 * kSecond), KVX_LoginBackoff::kStranger);

  // A damaged file is read for what it holds; one of another kind not at all.
  const struct {
    const char* text;
    int loaded;
    size_t remembered;
  } files[] = {
      {"QVLOGINS 1\nP 1800000000000 1 31302e302e302e31 766f766164\nP x y\nA 1800000000000 0 zz\n\nQ 1 1 1\n", 1, 1},
      {"something else\nP 1800000000000 1 31302e302e302e31 766f766164\n", 0, 0},
      {"", 0, 0},
  };
  for (const auto& f : files) {
    ASSERT_TRUE(QvWriteBytes(file, f.text));
    KVX_LoginBackoff reader;
    reader.SetStoreFile(file);
    EXPECT_EQ(reader.Load(now, kWall), f.loaded) << f.text;
    EXPECT_EQ(reader.GetRememberedCount(), f.remembered) << f.text;
  }
  // No file is a first start.
  KVX_LoginBackoff fresh;
  fresh.SetStoreFile(home.File("none"));
  uint32_t error = 0;
  EXPECT_EQ(fresh.Load(now, kWall, &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
}

// A file of remembered logins longer than a server writes (not its own) is
// read only as far as a server's would be: the rest is skipped and said, so
// a planted file cannot make the start slow. A server's own full file is
// read whole.
TEST(LoginBackoff, AFileLongerThanTheServerWritesIsReadOnlyToItsBound) {
  QvTempHome home;
  const std::string file = home.File("known-logins");
  constexpr uint64_t kWall = 1800000000000ull;
  constexpr size_t kMost = 2 * KVX_LoginBackoff::kCapacity;
  struct Said {
    std::vector<std::string> lines;
    static int Take(tagKVX_ERROR_DESCR* message, void* context) {
      if (message->level >= KVX_LEVEL_WARNING) static_cast<Said*>(context)->lines.push_back(message->text);
      return 1;
    }
  };
  {
    KVX_LoginBackoff full;
    full.SetStoreFile(file);
    for (size_t i = 0; i < KVX_LoginBackoff::kCapacity; ++i)
      full.Succeed("10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250), "user" + std::to_string(i),
                   kStart);
    ASSERT_EQ(full.Save(kStart, kWall), 1);
  }
  const std::string text = QvReadBytes(file);
  ASSERT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), kMost + 1);
  const struct {
    const char* label;
    size_t extra;
  } cases[] = {{"the server's own full file", 0}, {"100,000 lines more", 100000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string planted = text;
    auto hex = [](const std::string& bytes) {
      static const char kDigits[] = "0123456789abcdef";
      std::string out;
      for (unsigned char b : bytes) out.append({kDigits[b >> 4], kDigits[b & 15]});
      return out;
    };
    for (size_t i = 0; i < c.extra; ++i)
      planted += "A " + std::to_string(kWall) + " 0 " +
                 hex("10.7." + std::to_string(i / 250) + "." + std::to_string(i % 250)) + "\n";
    ASSERT_TRUE(QvWriteBytes(file, planted));
    Said said;
    KVX_SetErrorCallback(&Said::Take, &said);
    KVX_LoginBackoff reader;
    reader.SetStoreFile(file);
    const int loaded = reader.Load(10 * kSecond, kWall);
    KVX_SetErrorCallback(nullptr, nullptr);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(reader.GetRememberedCount(), kMost);
    if (c.extra == 0) {
      EXPECT_TRUE(said.lines.empty()) << said.lines.front();
    } else {
      ASSERT_EQ(said.lines.size(), 1u);
      EXPECT_EQ(said.lines[0], "The remembered logins file " + file + " holds more lines than the server writes: the "
                               "first " + std::to_string(kMost) + " were read, " + std::to_string(c.extra) +
                               " more skipped");
    }
  }
}

}  // namespace
