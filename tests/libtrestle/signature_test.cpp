// The login signature is the lower-case hex SHA-256 of exactly the given bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "libtrestle/KVX_CalcSigSHA256.h"

TEST(LoginSignature, HexDigestOfTheGivenLength) {
  char out[260];
  ASSERT_EQ(KVX_CalcSigSHA256("abc", 3, out, sizeof out), 1);
  EXPECT_STREQ(out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Only length bytes count, so a longer buffer does not change the signature.
  ASSERT_EQ(KVX_CalcSigSHA256("abcdef", 3, out, sizeof out), 1);
  EXPECT_STREQ(out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_EQ(KVX_CalcSigSHA256("", 0, out, sizeof out), 1);
  EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(LoginSignature, RefusesBuffersItCannotFill) {
  char out[65];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(KVX_CalcSigSHA256("abc", 3, out, 64), 0);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(KVX_CalcSigSHA256("abc", 3, nullptr, 65), 0);
  EXPECT_EQ(KVX_CalcSigSHA256(nullptr, 3, out, 65), 0);
  EXPECT_EQ(KVX_CalcSigSHA256("abc", 3, out, 65), 1);
}
