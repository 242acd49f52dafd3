// SHA-256 and HMAC-SHA256 against the published test vectors (FIPS 180-2,
// RFC 4231), short keys, a block-sized one and one longer than a block.
#include <gtest/gtest.h>

#include <string>

#include "libplinth/KVX_Sha256.h"

namespace {

// Writes each byte as two lower-case digits, high half first, so 0xba gives "ba". It reads exactly
// KVX_SHA256_SIZE bytes, so the buffer must hold a full digest.
std::string Hex(const unsigned char* bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < KVX_SHA256_SIZE; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

TEST(Sha256, PublishedVectors) {
  unsigned char out[KVX_SHA256_SIZE];
  // The buffer starts uninitialised, so a failed call must end the test before Hex reads it.
  ASSERT_EQ(KVX_Sha256("abc", 3, out), 1);
  EXPECT_EQ(Hex(out), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_EQ(KVX_Sha256("", 0, out), 1);
  EXPECT_EQ(Hex(out), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Key lengths are 20, 4, 20 and 131 bytes. SHA-256 works on 64-byte blocks, so HMAC pads the
  // first three with zeros, while the last is hashed to 32 bytes before use.
  const struct {
    std::string key;
    std::string data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(KVX_HmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out), 1);
    EXPECT_EQ(Hex(out), c.mac) << c.data;
  }
}

}  // namespace
