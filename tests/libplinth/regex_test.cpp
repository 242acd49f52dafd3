/*
 * Compiles patterns with KVX_Regex::Compile, runs Match on the result and compares the returned
 * code: match, no match or limit. A refused pattern comes back as a null pointer, so the tests
 * that go on to match assert the object first.
 */
#include <gtest/gtest.h>

#include <string>

#include "libplinth/KVX_Regex.h"

TEST(Regex, MatchesAsWrittenAndCaseless) {
  struct Case {
    const char* pattern;
    int caseless;
    std::string text;
    int expected;
  } cases[] = {
      {"^rep.*\\.txt$", 0, "report.txt", KVX_REGEX_MATCH},
      {"^rep.*\\.txt$", 0, "Report.txt", KVX_REGEX_NOMATCH},
      {"^rep.*\\.txt$", 1, "REPORT.TXT", KVX_REGEX_MATCH},
      {"^.$", 0, "\xc3\xa9", KVX_REGEX_MATCH},                 // one UTF-8 character
      {"abc", 0, std::string("x\xff\xfe" "abc", 6), KVX_REGEX_MATCH},  // invalid bytes around a match
      {"^a.c$", 0, std::string("a\xff" "c", 3), KVX_REGEX_NOMATCH},    // an invalid byte is no character
      {"line\\nnext", 0, "line\nnext", KVX_REGEX_MATCH},
  };
  for (const Case& c : cases) {
    char error[128] = "";
    auto regex = KVX_Regex::Compile(c.pattern, c.caseless, error, sizeof(error));
    // Stops the test here, since the next line would dereference a null object.
    ASSERT_NE(regex, nullptr) << c.pattern << ": " << error;
    EXPECT_EQ(regex->Match(c.text.data(), c.text.size()), c.expected) << c.pattern << " / " << c.text;
  }
}

TEST(Regex, CatastrophicBacktrackingHitsTheLimit) {
  auto regex = KVX_Regex::Compile("(a+)+$", 0, nullptr, 0);
  ASSERT_NE(regex, nullptr);
  // The final b keeps $ from matching, and a run of 40 letters can be split among the nested
  // groups in 2^39 ways, too many for backtracking to try.
  std::string text(40, 'a');
  text += 'b';
  EXPECT_EQ(regex->Match(text.data(), text.size()), KVX_REGEX_LIMIT);
  // The same object still answers ordinary texts afterwards.
  EXPECT_EQ(regex->Match("aaa", 3), KVX_REGEX_MATCH);
}

TEST(Regex, RefusesBadAndOversizedPatterns) {
  char error[128] = "";
  EXPECT_EQ(KVX_Regex::Compile("(unclosed", 0, error, sizeof(error)), nullptr);
  EXPECT_NE(std::string(error).find("offset"), std::string::npos);
  EXPECT_EQ(KVX_Regex::Compile(nullptr, 0, error, sizeof(error)), nullptr);
  // The maximum length itself is still accepted; one character more is refused.
  std::string longest(KVX_REGEX_MAX_PATTERN, 'a');
  EXPECT_NE(KVX_Regex::Compile(longest.c_str(), 0, nullptr, 0), nullptr);
  std::string tooLong(KVX_REGEX_MAX_PATTERN + 1, 'a');
  EXPECT_EQ(KVX_Regex::Compile(tooLong.c_str(), 0, error, sizeof(error)), nullptr);
}
