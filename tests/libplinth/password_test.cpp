/*
 * Checks password verifiers, texts made of a scheme, an iteration count, a salt and a hash joined
 * by "$". The hash is compared with a fixed value and with OpenSSL's own PBKDF2, so that making
 * and checking can't agree on a shared mistake. Other tests cover what is refused: empty or
 * overlong passwords and malformed texts. The last one measures the cost of a check through a
 * running work counter, which it reads as differences from a starting value.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "libplinth/KVX_Password.h"

namespace {

// Made outside this code base (Python's hashlib.pbkdf2_hmac) for "S3crét pass",
// salt 00 01 .. 0f, 1000 iterations.
const char kFixture[] =
    "pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
    "87026818cf447b5e0d5d8971753efa4ad23aaf060554273580d4d815d982f1be";

TEST(PasswordVerifier, FixtureFromAnotherImplementationChecks) {
  // The é is given as its two UTF-8 bytes, so the password is hashed as UTF-8. The next check
  // differs only in the case of the last letter.
  EXPECT_EQ(KVX_CheckPasswordVerifier("S3cr\xC3\xA9t pass", kFixture), 1);
  EXPECT_EQ(KVX_CheckPasswordVerifier("S3cr\xC3\xA9t pasS", kFixture), 0);
  EXPECT_EQ(KVX_CheckPasswordVerifier("", kFixture), 0);
}

// The hash of a verifier against OpenSSL's generic PBKDF2 over the same salt
// and count: short, block-long and longer-than-a-block passwords (the HMAC
// key is hashed then), one round and many.
TEST(PasswordVerifier, HashIsPbkdf2HmacSha256) {
  struct Case {
    std::string password;
    uint32_t iterations;
  };
  // SHA-256 works on blocks of 64 bytes, so the lengths 63, 64 and 65 lie around the point where
  // HMAC starts to hash its key.
  const Case cases[] = {
      {"p", 1},
      {"p", 2},
      {"S3cr\xC3\xA9t pass", 1000},
      {std::string(55, 'x'), 3},
      {std::string(63, 'y'), 17},
      {std::string(64, 'z'), 17},
      {std::string(65, 'z'), 17},
      {std::string(300, 'w'), 1000},
  };
  for (const Case& c : cases) {
    std::string verifier;
    ASSERT_EQ(KVX_MakePasswordVerifier(c.password.c_str(), c.iterations, &verifier), 1);
    // The fields are found from the end. With a count of 1000 the "$" before the salt is at 18 and
    // the one before the hash at 51, with 32 salt digits between them.
    const size_t hashAt = verifier.rfind('$');
    const size_t saltAt = verifier.rfind('$', hashAt - 1);
    // Without this check a missing "$" would make saltAt + 1 wrap to 0, and the scheme name would
    // be read as salt.
    ASSERT_NE(saltAt, std::string::npos) << verifier;
    unsigned char salt[16];
    // Two hex digits make one byte: "0a" becomes 10.
    for (size_t i = 0; i < sizeof salt; ++i)
      salt[i] = static_cast<unsigned char>(std::stoi(verifier.substr(saltAt + 1 + 2 * i, 2), nullptr, 16));
    unsigned char expected[32];
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()), salt, sizeof salt,
                                static_cast<int>(c.iterations), EVP_sha256(), sizeof expected, expected),
              1);
    std::string hex;
    for (unsigned char byte : expected) {
      static const char digits[] = "0123456789abcdef";
      // High half first, in lower case, the only case a verifier may use.
      hex.push_back(digits[byte >> 4]);
      hex.push_back(digits[byte & 15]);
    }
    EXPECT_EQ(verifier.substr(hashAt + 1), hex) << c.password.size() << " bytes, " << c.iterations << " rounds";
  }
}

TEST(PasswordVerifier, NewVerifierUsesTheDefaultCountAndARandomSalt) {
  std::string first, second;
  ASSERT_EQ(KVX_MakePasswordVerifier("p", &first), 1);
  ASSERT_EQ(KVX_MakePasswordVerifier("p", &second), 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(first.rfind("pbkdf2-sha256$600000$", 0), 0u) << first;
  // Password and count are the same, so only the salt can make the two differ.
  EXPECT_NE(first, second);
  EXPECT_EQ(KVX_CheckPasswordVerifier("p", first.c_str()), 1);
  EXPECT_EQ(KVX_CheckPasswordVerifier("P", first.c_str()), 0);
  // Strictly less, which leaves room for the terminator in a buffer of that size.
  EXPECT_LT(first.size(), KVX_PASSWORD_VERIFIER_SIZE);
}

TEST(PasswordVerifier, EmptyPasswordIsRefused) {
  std::string verifier = "unchanged";
  EXPECT_EQ(KVX_MakePasswordVerifier("", 1000, &verifier), 0);
  EXPECT_EQ(KVX_MakePasswordVerifier(nullptr, 1000, &verifier), 0);
  EXPECT_EQ(KVX_MakePasswordVerifier("x", 0, &verifier), 0);
  // A refused call leaves the output string as it was.
  EXPECT_EQ(verifier, "unchanged");
}

// One limit in characters, whatever their bytes: 4,095 letters of four
// bytes fit, one more of one byte does not, and no verifier is made of it.
TEST(PasswordVerifier, TheLimitCountsCharacters) {
  std::string four;
  for (size_t i = 0; i < KVX_PASSWORD_LENGTH; ++i) four += "\xF0\x9F\x94\x91";
  // 4,095 characters of four bytes are 16,380 bytes, and the terminator makes 16,381.
  ASSERT_EQ(four.size() + 1, KVX_PASSWORD_SIZE);
  const struct {
    const char* name;
    std::string password;
    int fits;
  } cases[] = {
      {"4,095 of one byte", std::string(KVX_PASSWORD_LENGTH, 'a'), 1},
      {"4,096 of one byte", std::string(KVX_PASSWORD_LENGTH + 1, 'a'), 0},
      {"4,095 of four bytes", four, 1},
      {"and one more", four + "a", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KVX_PasswordFits(c.password.c_str()), c.fits);
    std::string verifier;
    // Making a verifier must follow the same limit as KVX_PasswordFits, so no password is accepted
    // by one and refused by the other.
    EXPECT_EQ(KVX_MakePasswordVerifier(c.password.c_str(), 1000, &verifier), c.fits);
    if (c.fits) EXPECT_EQ(KVX_CheckPasswordVerifier(c.password.c_str(), verifier.c_str()), 1);
  }
  EXPECT_EQ(KVX_PasswordTooLongText("The password"), "The password is too long: at most 4,095 characters.");
}

TEST(PasswordVerifier, MalformedVerifiersNeverMatch) {
  std::string good;
  ASSERT_EQ(KVX_MakePasswordVerifier("secret", 1000, &good), 1);
  ASSERT_EQ(KVX_IsPasswordVerifier(good.c_str()), 1);
  // Salt and hash of the right length and alphabet, so that each row built from them is wrong in
  // one respect only.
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
    // The row "secret" equals the password given here and still doesn't match: a clear text in
    // place of a verifier is never compared as a password.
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
  // A dummy has the form of a real verifier; otherwise it would be turned down before any hashing.
  EXPECT_EQ(KVX_IsPasswordVerifier(dummy.c_str()), 1) << dummy;
  EXPECT_NE(dummy, other);
  const uint64_t before = KVX_GetPasswordCheckWork();
  EXPECT_EQ(KVX_CheckPasswordVerifier("wrong", real.c_str()), 0);
  const uint64_t realWork = KVX_GetPasswordCheckWork() - before;
  for (const char* password : {"secret", "wrong", ""}) EXPECT_EQ(KVX_CheckPasswordVerifier(password, dummy.c_str()), 0);
  EXPECT_EQ(realWork, KVX_PASSWORD_ITERATIONS);
  // One check against the real verifier and three against the dummy, at 600,000 rounds each, make
  // 2,400,000. The empty password costs as much as the others.
  EXPECT_EQ(KVX_GetPasswordCheckWork() - before, 4 * realWork);
  // A text that is no verifier is refused without the work: never a stand-in for a missing one.
  EXPECT_EQ(KVX_CheckPasswordVerifier("wrong", ""), 0);
  EXPECT_EQ(KVX_GetPasswordCheckWork() - before, 4 * realWork);
}

}  // namespace
