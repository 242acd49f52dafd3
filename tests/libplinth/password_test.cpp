#include <gtest/gtest.h>

#include <string>

#include "libplinth/KVX_Password.h"

namespace {

// Made outside this code base (Python's hashlib.pbkdf2_hmac) for "S3crét pass",
// salt 00 01 .. 0f, 1000 iterations.
const char kFixture[] =
    "pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
    "87026818cf447b5e0d5d8971753efa4ad23aaf060554273580d4d815d982f1be";

TEST(PasswordVerifier, FixtureFromAnotherImplementationChecks) {
  EXPECT_EQ(KVX_CheckPasswordVerifier("S3cr\xC3\xA9t pass", kFixture), 1);
  EXPECT_EQ(KVX_CheckPasswordVerifier("S3cr\xC3\xA9t pasS", kFixture), 0);
  EXPECT_EQ(KVX_CheckPasswordVerifier("", kFixture), 0);
}

TEST(PasswordVerifier, NewVerifierUsesTheDefaultCountAndARandomSalt) {
  std::string first, second;
  ASSERT_EQ(KVX_MakePasswordVerifier("p", &first), 1);
  ASSERT_EQ(KVX_MakePasswordVerifier("p", &second), 1);
  EXPECT_EQ(first.rfind("pbkdf2-sha256$600000$", 0), 0u) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(KVX_CheckPasswordVerifier("p", first.c_str()), 1);
  EXPECT_EQ(KVX_CheckPasswordVerifier("P", first.c_str()), 0);
  EXPECT_LT(first.size(), KVX_PASSWORD_VERIFIER_SIZE);
}

TEST(PasswordVerifier, EmptyPasswordIsRefused) {
  std::string verifier = "unchanged";
  EXPECT_EQ(KVX_MakePasswordVerifier("", 1000, &verifier), 0);
  EXPECT_EQ(KVX_MakePasswordVerifier(nullptr, 1000, &verifier), 0);
  EXPECT_EQ(KVX_MakePasswordVerifier("x", 0, &verifier), 0);
  EXPECT_EQ(verifier, "unchanged");
}

TEST(PasswordVerifier, MalformedVerifiersNeverMatch) {
  std::string good;
  ASSERT_EQ(KVX_MakePasswordVerifier("secret", 1000, &good), 1);
  ASSERT_EQ(KVX_IsPasswordVerifier(good.c_str()), 1);
  const std::string salt(32, 'a'), hash(64, 'b');
  const std::string cases[] = {
      "",
      "secret",                                              // a clear password
      "pbkdf2-sha256$$" + salt + "$" + hash,                 // no count
      "pbkdf2-sha256$0$" + salt + "$" + hash,                // zero count
      "pbkdf2-sha256$01000$" + salt + "$" + hash,            // leading zero
      "pbkdf2-sha256$4294967295$" + salt + "$" + hash,       // beyond what PBKDF2 takes
      "pbkdf2-sha256$1000$" + salt.substr(1) + "$" + hash,   // short salt
      "pbkdf2-sha256$1000$" + salt + "$" + hash + "0",       // long hash
      "pbkdf2-sha256$1000$" + salt + "$" + std::string(64, 'B'),  // upper-case hex
      "pbkdf2-sha512$1000$" + salt + "$" + hash,             // other scheme
      good.substr(0, good.size() - 1),                       // cut
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(KVX_IsPasswordVerifier(text.c_str()), 0) << text;
    EXPECT_EQ(KVX_CheckPasswordVerifier("secret", text.c_str()), 0) << text;
  }
  EXPECT_EQ(KVX_IsPasswordVerifier(nullptr), 0);
  EXPECT_EQ(KVX_CheckPasswordVerifier(nullptr, good.c_str()), 0);
}

TEST(PasswordVerifier, DummyVerifierCostsWhatARealOneCostsAndMatchesNothing) {
  std::string real, dummy, other;
  ASSERT_EQ(KVX_MakePasswordVerifier("secret", &real), 1);
  ASSERT_EQ(KVX_MakeDummyPasswordVerifier(&dummy), 1);
  ASSERT_EQ(KVX_MakeDummyPasswordVerifier(&other), 1);
  EXPECT_EQ(KVX_IsPasswordVerifier(dummy.c_str()), 1) << dummy;
  EXPECT_NE(dummy, other);
  const uint64_t before = KVX_GetPasswordCheckWork();
  EXPECT_EQ(KVX_CheckPasswordVerifier("wrong", real.c_str()), 0);
  const uint64_t realWork = KVX_GetPasswordCheckWork() - before;
  for (const char* password : {"secret", "wrong", ""}) EXPECT_EQ(KVX_CheckPasswordVerifier(password, dummy.c_str()), 0);
  EXPECT_EQ(realWork, KVX_PASSWORD_ITERATIONS);
  EXPECT_EQ(KVX_GetPasswordCheckWork() - before, 4 * realWork);
  // A text that is no verifier is refused without the work: never a stand-in for a missing one.
  EXPECT_EQ(KVX_CheckPasswordVerifier("wrong", ""), 0);
  EXPECT_EQ(KVX_GetPasswordCheckWork() - before, 4 * realWork);
}

}  // namespace
