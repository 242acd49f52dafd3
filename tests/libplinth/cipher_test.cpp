// Authenticated encryption under a key text, and SHA-256 digests.
#include <gtest/gtest.h>

#include <string>

#include "libplinth/KVX_Cipher.h"

namespace {

// Checks that hex-encoded AES-GCM text decrypts only under the key text and associated data it was
// made with, and that SHA-256 digests match known values. Encrypt and Decrypt wrap the library
// calls for the tests and use kAad unless a test passes its own data. Encrypt expects success
// itself, while Decrypt hands back the result so that refusals can be checked.
const char kAad[] = "Profile";

std::string Encrypt(const char* key, const std::string& plain, const std::string& aad = kAad) {
  std::string hex;
  EXPECT_EQ(KVX_AesGcmEncryptHex(key, aad.data(), aad.size(), plain.data(), plain.size(), &hex), 1);
  return hex;
}

int Decrypt(const char* key, const std::string& hex, std::string* plain, const std::string& aad = kAad) {
  return KVX_AesGcmDecryptHex(key, aad.data(), aad.size(), hex.data(), hex.size(), plain);
}

}  // namespace

TEST(AesGcm, RoundTripsAnyBytesAsLowerCaseHex) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (const std::string& plain : {std::string(), std::string(1, '\0'), std::string(16, 'x'), all + all}) {
    std::string hex = Encrypt("secret", plain);
    // nonce, ciphertext and tag
    EXPECT_EQ(hex.size(), 2 * (12 + plain.size() + 16));
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The filled output shows that decrypting to an empty text really clears it.
    std::string back = "unchanged";
    ASSERT_EQ(Decrypt("secret", hex, &back), 1);
    EXPECT_EQ(back, plain);
  }
}

TEST(AesGcm, EncryptingTwiceGivesDifferentBytes) {
  std::string a = Encrypt("secret", "same text");
  std::string b = Encrypt("secret", "same text");
  EXPECT_NE(a.substr(0, 24), b.substr(0, 24));  // fresh nonce
  EXPECT_NE(a.substr(24), b.substr(24));
}

TEST(AesGcm, RefusesWrongKeyWrongAadAndDamagedText) {
  std::string hex = Encrypt("secret", "attack at dawn");
  std::string out = "unchanged";
  EXPECT_EQ(Decrypt("Secret", hex, &out), 0);
  EXPECT_EQ(Decrypt("secret", hex, &out, "Other"), 0);

  // Every hex digit, nonce and tag included, is covered by the tag check.
  for (size_t i = 0; i < hex.size(); ++i) {
    std::string changed = hex;
    // The new digit is still valid lower-case hex, so the refusal comes from the tag check and not
    // from parsing.
    changed[i] = changed[i] == '0' ? '1' : '0';
    EXPECT_EQ(Decrypt("secret", changed, &out), 0) << "digit " << i;
  }

  // The 14-byte text gives 2 * (12 + 14 + 16) = 84 digits. The short case keeps 54 of them, which
  // is 27 bytes, one less than nonce and tag need.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"odd length", hex.substr(0, hex.size() - 1)},
      {"last byte cut", hex.substr(0, hex.size() - 2)},
      {"shorter than nonce and tag", hex.substr(0, 2 * 27)},
      {"empty", ""},
      {"upper case digit", [&] { std::string s = hex; s[0] = 'A'; return s; }()},
      {"not hex", [&] { std::string s = hex; s[5] = 'g'; return s; }()},
      {"byte appended", hex + "00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decrypt("secret", c.text, &out), 0) << c.what;
  EXPECT_EQ(out, "unchanged");
}

TEST(AesGcm, RefusesNullOrEmptyKey) {
  std::string hex = "kept";
  EXPECT_EQ(KVX_AesGcmEncryptHex(nullptr, nullptr, 0, "x", 1, &hex), 0);
  EXPECT_EQ(KVX_AesGcmEncryptHex("", nullptr, 0, "x", 1, &hex), 0);
  EXPECT_EQ(hex, "kept");
  // Made with empty associated data, which a null pointer with length 0 must match. The last call
  // succeeds, so the two refusals before it come from the key.
  std::string good = Encrypt("k", "x", "");
  std::string out;
  EXPECT_EQ(KVX_AesGcmDecryptHex(nullptr, nullptr, 0, good.data(), good.size(), &out), 0);
  EXPECT_EQ(KVX_AesGcmDecryptHex("", nullptr, 0, good.data(), good.size(), &out), 0);
  EXPECT_EQ(KVX_AesGcmDecryptHex("k", nullptr, 0, good.data(), good.size(), &out), 1);
}

TEST(Sha256Hex, KnownDigestsAndBufferSize) {
  // Room for 64 hex digits and the terminator; one byte less is refused and the buffer stays as it
  // was.
  char out[65];
  ASSERT_EQ(KVX_Sha256Hex("abc", 3, out, sizeof(out)), 1);
  EXPECT_STREQ(out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_EQ(KVX_Sha256Hex(nullptr, 0, out, sizeof(out)), 1);
  EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  char small[64] = "kept";
  EXPECT_EQ(KVX_Sha256Hex("abc", 3, small, sizeof(small)), 0);
  EXPECT_STREQ(small, "kept");
}
