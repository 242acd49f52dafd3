/*
 * Checks that an error code becomes the program's own text, the system's text or an "Unknown
 * error" line with the number, always within the caller's buffer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "libplinth/KVX_Error.h"

namespace {

TEST(ErrorDescr, OwnCodesSystemCodesAndUnknownOnes) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {100120, "Operation stopped"},
      {100137, "Cannot create file object"},
      {100144, "Invalid or damaged file"},
      {100145, "Report already exists"},
      {100187, "User account database is not available"},
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {100999, "Unknown error 100999"},
      {4000, "Unknown error 4000"},
      {4294967295u, "Unknown error 4294967295"},
  };
  char buf[260];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(KVX_GetErrorDescr(c.code, buf, sizeof(buf)), c.text);
  }
}

TEST(ErrorDescr, CutToTheBuffer) {
  std::vector<char> small(8);
  // Eight bytes hold seven characters and the closing zero.
  EXPECT_STREQ(KVX_GetErrorDescr(ENOENT, small.data(), small.size()), "No such");
  EXPECT_STREQ(KVX_GetErrorDescr(100999, small.data(), small.size()), "Unknown");
  // With no buffer at all the result is still a readable empty string, not null.
  EXPECT_STREQ(KVX_GetErrorDescr(ENOENT, nullptr, 0), "");
}

}  // namespace
