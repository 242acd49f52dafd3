// Failed logins per peer address and account, on a clock the test moves by
// hand: when a pair waits and for how long, that the wait holds that pair
// only, that an address guessing many names waits whatever the name, that
// tries in parallel do not pass it, and that the table forgets and stays
// bounded.
#include <gtest/gtest.h>

#include <string>

#include "libplinth/KVX_LoginBackoff.h"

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
  backoff.Succeed("127.0.0.2", "vovad");
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart + 2 * kSecond, &wait), 0);
  // Its own accepted login starts it afresh.
  backoff.Succeed("127.0.0.1", "vovad");
  EXPECT_EQ(backoff.GetCount(), 0u);
  FailTimes(&backoff, "127.0.0.1", "vovad", 2, kStart + 3 * kSecond);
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
  // The next try holds the address while it runs; its failure brings the wait.
  ASSERT_EQ(backoff.Begin("10.0.0.1", "next", kStart, &wait), 1);
  EXPECT_EQ(backoff.Begin("10.0.0.1", "other", kStart + 1, &wait), 0);
  backoff.Fail("10.0.0.1", "next", kStart + 10, &wait, &byAddress);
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
    if (t.may) backoff.Succeed(t.address, t.account);
  }
  // An accepted login does not buy the address more guesses: its next
  // failure waits twice as long.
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
  // try made at the same time waits.
  uint64_t wait = 0;
  ASSERT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart, &wait), 1);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", kStart + 1, &wait), 0);
  EXPECT_EQ(wait, 30 * kSecond - 1);
  backoff.Fail("127.0.0.1", "vovad", kStart + 10, &wait);
  EXPECT_EQ(wait, 30 * kSecond);
  const uint64_t later = kStart + 10 + 30 * kSecond;
  ASSERT_EQ(backoff.Begin("127.0.0.1", "vovad", later, &wait), 1);
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", later, &wait), 0);
  EXPECT_EQ(wait, 60 * kSecond);
  // Accepted: the held wait goes with the pair.
  backoff.Succeed("127.0.0.1", "vovad");
  EXPECT_EQ(backoff.Begin("127.0.0.1", "vovad", later, &wait), 1);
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

}  // namespace
