/*
 * Checks the text helpers and the version parser, largely by running tables of inputs against
 * exact results. The cases centre on the edges: cuts that must not split a UTF-8 character,
 * buffers that include their terminator, null and empty input, and positions past the end of the
 * text. Sizes are in bytes, while character counts and the short name's maximum are in characters.
 * The tokenizers carry their state in the caller's position variable, so a loop starts it at 0 and
 * passes it back unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Version.h"

namespace {

// "€" is three bytes, "𝄞" four.
const char* const kEuro = "\xE2\x82\xAC";
const char* const kClef = "\xF0\x9D\x84\x9E";

// The size counts the terminator. With size 4 there is room for three bytes, so the four-byte clef
// is dropped whole and the result is empty; with size 5 it fits and the "x" after it goes.
TEST(StrnCpy, CutsAtCharacterBoundariesWithinTheBuffer) {
  std::string ab_euro = std::string("ab") + kEuro;
  std::string clef_x = std::string(kClef) + "x";
  struct Case {
    std::string src;
    size_t size;
    std::string expected;
  } cases[] = {
      {"abc", 10, "abc"},
      {"abcdef", 4, "abc"},
      {"abc", 4, "abc"},           // exactly fits
      {"", 4, ""},
      {"abc", 1, ""},
      {ab_euro, 6, ab_euro},       // fits with its terminator
      {ab_euro, 5, "ab"},          // one byte short: the whole character goes
      {ab_euro, 4, "ab"},
      {ab_euro, 3, "ab"},
      {clef_x, 5, kClef},
      {clef_x, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src + " / " + std::to_string(c.size));
    // Exactly sized heap buffer: any overrun is caught by the address sanitizer.
    std::vector<char> dst(c.size, 'X');
    EXPECT_EQ(KVX_StrnCpy(dst.data(), c.src.c_str(), c.size), dst.data());
    EXPECT_EQ(std::string(dst.data()), c.expected);
  }
}

TEST(StrnCpy, NullSourceAndEmptyBuffer) {
  char buf[4] = "xyz";
  EXPECT_STREQ(KVX_StrnCpy(buf, nullptr, sizeof(buf)), "");
  // A marker, as the call above left a terminator here: with size 0 nothing may be written, not
  // even the terminator.
  buf[0] = 'q';
  KVX_StrnCpy(buf, "abc", 0);
  EXPECT_EQ(buf[0], 'q');
  EXPECT_EQ(KVX_StrnCpy(nullptr, "abc", 5), nullptr);
}

TEST(TextLimits, CharactersAreCountedAndCountsGrouped) {
  EXPECT_EQ(KVX_CharCount(""), 0u);
  EXPECT_EQ(KVX_CharCount(nullptr), 0u);
  // Ten bytes in four characters, of one, two, three and four bytes.
  EXPECT_EQ(KVX_CharCount("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91"), 4u);
  // Bytes counted as given: a letter cut after its first byte counts once.
  EXPECT_EQ(KVX_CharCount("\xE2\x82\xAC\xE2", 4), 2u);
  const struct {
    size_t count;
    const char* grouped;
  } counts[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {32767, "32,767"}, {1234567, "1,234,567"}};
  for (const auto& c : counts) EXPECT_EQ(KVX_GroupedCount(c.count), c.grouped) << c.count;
  EXPECT_EQ(KVX_TooLongText("The SMTP user name", 259, "bytes"), "The SMTP user name is too long: at most 259 bytes.");
}

// The hash's values are kept on disk (the report index's journal frames
// carry them): the published FNV-1a values, bytes above 0x7F and zero
// bytes included, and the string form equal to the byte form.
TEST(Fnv1a, KeepsThePublishedValues) {
  // Holds each byte value once, starting with zero, so a hash that stopped at a terminator would
  // see nothing of it. Values from 0x80 up show whether bytes are taken as unsigned: a signed char
  // would be sign-extended and change the upper bits.
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  const struct {
    std::string bytes;
    uint32_t hash;
  } cases[] = {{"", 0x811c9dc5u},
               {"a", 0xe40c292cu},
               {"foobar", 0xbf9cf968u},
               {std::string("\xff\x00\x80", 3), 0xa36cd47eu},
               {every, 0x90a458c5u}};
  for (const auto& c : cases) {
    // The size labels a failure because the bytes themselves may not be printable.
    EXPECT_EQ(KVX_Fnv1a(c.bytes), c.hash) << c.bytes.size();
    EXPECT_EQ(KVX_Fnv1a(c.bytes.data(), c.bytes.size()), c.hash) << c.bytes.size();
  }
}

TEST(CaseHelpers, OnlyAsciiLettersChange) {
  // The result is 1 for equal and 0 for different, not an ordering as strcmp gives; a null on one
  // side counts as different.
  struct Case {
    const char* a;
    const char* b;
    int equal;
  } cases[] = {
      {"Share", "sHARE", 1}, {"", "", 1},         {"abc", "abd", 0},
      {"abc", "ab", 0},      {"ab", "abc", 0},    {"\xC3\xA9", "\xC3\x89", 0},  // é vs É
      {nullptr, "a", 0},     {"a", nullptr, 0},
  };
  for (const Case& c : cases) {
    // Nulls are replaced for the trace, as a std::string cannot be built from a null pointer.
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " ~ " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(KVX_StrCompareNoCase(c.a, c.b), c.equal);
  }

  char text[] = "caf\xC3\xA9 Zip-9";
  // Works in place and returns its argument, so the lower-case call below starts from the
  // upper-case text. The two bytes of the accented letter pass through both unchanged.
  EXPECT_STREQ(KVX_StrToUpper(text), "CAF\xC3\xA9 ZIP-9");
  EXPECT_STREQ(KVX_StrToLower(text), "caf\xC3\xA9 zip-9");
  char buf[6];
  // Six bytes hold five letters and the terminator, so "report.zip" is cut to "REPOR".
  EXPECT_STREQ(KVX_StrCopyToUpper(buf, "report.zip", sizeof(buf)), "REPOR");
  EXPECT_STREQ(KVX_StrCopyToLower(buf, "HOST", sizeof(buf)), "host");
}

// Runs of separators, and those at either end, yield no empty tokens: ";;a b;;c;" gives "a b" and
// "c", and the comma and blank in "host1, host2" count as one gap.
TEST(TextTokens, SplitFromAPositionVariable) {
  struct Case {
    int kind;  // 1 blanks, 2 one separator, 3 a delimiter set
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {1, "  jpg\tPNG  gif ", {"jpg", "PNG", "gif"}},
      {1, "", {}},
      {1, "   ", {}},
      {2, ";;a b;;c;", {"a b", "c"}},
      {3, "host1, host2;host3", {"host1", "host2", "host3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t pos = 0;
    char token[260];
    std::vector<std::string> got;
    for (;;) {
      int ok = c.kind == 1   ? KVX_GetToken1(c.text, &pos, token, sizeof(token))
               : c.kind == 2 ? KVX_GetToken2(c.text, &pos, token, sizeof(token), ';')
                             : KVX_GetToken3(c.text, &pos, token, sizeof(token), ", ;");
      if (!ok) break;
      got.push_back(token);
      // Ends the test if a tokenizer stops advancing its position, which would otherwise loop
      // without end.
      ASSERT_LE(got.size(), 10u);
    }
    EXPECT_EQ(got, c.tokens);
    // The call that finds no further token also empties the buffer, so the last token does not
    // linger in it.
    EXPECT_STREQ(token, "");
  }
}

TEST(TextTokens, PositionStopsAtTheSeparatorAndLongTokensAreCut) {
  uint32_t pos = 0;
  char token[4];
  ASSERT_EQ(KVX_GetToken2("abcdef=1", &pos, token, sizeof(token), '='), 1);
  EXPECT_STREQ(token, "abc");
  // The position moves past the whole of "abcdef" and rests on the '=' at index 6, although the
  // buffer took just three letters. The next call therefore returns "1" and not the cut-off "def".
  EXPECT_EQ(pos, 6u);
  ASSERT_EQ(KVX_GetToken2("abcdef=1", &pos, token, sizeof(token), '='), 1);
  EXPECT_STREQ(token, "1");
  pos = 100;  // beyond the text
  EXPECT_EQ(KVX_GetToken1("abc", &pos, token, sizeof(token)), 0);
}

// The three dots count towards the maximum, and the rest is split with the odd character going to
// the start: 9 leaves 6, so 3 and 3; 8 leaves 5, so 3 and 2; 4 leaves 1, so the end gets none. At
// 3 there is no room for a letter beside the dots, and the text is simply cut.
TEST(ShortName, KeepsStartAndEndAroundDots) {
  std::string e9;
  for (int i = 0; i < 9; ++i) e9 += "\xC3\xA9";  // nine two-byte characters
  struct Case {
    std::string text;
    uint32_t maximum;
    size_t size;
    std::string expected;
  } cases[] = {
      {"abcdefghij", 10, 260, "abcdefghij"},
      {"abcdefghij", 9, 260, "abc...hij"},
      {"abcdefghij", 8, 260, "abc...ij"},
      {"abcdefghij", 4, 260, "a..."},
      {"abcdefghij", 3, 260, "abc"},
      {"abcdefghij", 0, 260, ""},
      {e9, 5, 260, "\xC3\xA9...\xC3\xA9"},
      {e9, 9, 260, e9},
      {"abcdefghij", 9, 5, "abc."},  // the buffer bounds the result too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.maximum));
    std::vector<char> out(c.size);
    EXPECT_EQ(std::string(KVX_BuildShortName(c.text.c_str(), c.maximum, out.data(), c.size)),
              c.expected);
  }
}

TEST(CompareItems, UnnamedFirstThenCaseInsensitiveThenBytewise) {
  const char* names[] = {"beta", nullptr, "alpha", "Alpha", "B", "a", "\xC3\xA9t\xC3\xA9", "zeta", nullptr};
  std::vector<tagKVX_SORT_ENTRY> entries;
  for (const char* n : names) entries.push_back({nullptr, n});
  // qsort does not promise to keep equal entries in order, so the bytewise tie-break is what fixes
  // "Alpha" before "alpha". The accented name sorts after "zeta" because its first byte, 0xC3, is
  // compared as unsigned and lies above 'z'.
  qsort(entries.data(), entries.size(), sizeof(tagKVX_SORT_ENTRY), kvx_compare_items);
  std::vector<std::string> got;
  for (const tagKVX_SORT_ENTRY& e : entries) got.push_back(e.name ? e.name : "(none)");
  std::vector<std::string> expected = {"(none)", "(none)", "a", "Alpha", "alpha",
                                       "B",      "beta",   "zeta", "\xC3\xA9t\xC3\xA9"};
  EXPECT_EQ(got, expected);
}

// The value is first * 1000000 + second * 1000 + third, with absent parts taken as 0: "18.4.12"
// gives 18000000 + 4000 + 12. A part above 999 would spill into the one before it, so it is
// refused; 0 is the answer for refused text.
TEST(AbsVersion, OrdersVersionTextsAndRefusesMalformedOnes) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"18.4.12", 18004012},
      {"0.0.1", 1},
      {"999.999.999", 999999999},
      {"18.4", 18004000},
      {"7", 7000000},
      {"018.04.012", 18004012},  // leading zeros are still numbers
      {"1000.0.0", 0},           // a part above 999
      {"1.1000.0", 0},
      {"1.2.3.4", 0},            // more than three parts
      {"1.x.3", 0},
      {"1..3", 0},
      {"1.2.", 0},
      {".1.2", 0},
      {"-1.2.3", 0},
      {" 1.2.3", 0},
      {"1.2.3 ", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KVX_GetAbsVersion(c.text), c.value) << (c.text ? c.text : "(null)");
  }
  // Compared as text, "18.10.0" would come first, as '1' sorts before '4'; as numbers it is
  // 18004012 against 18010000.
  EXPECT_LT(KVX_GetAbsVersion("18.4.12"), KVX_GetAbsVersion("18.10.0"));
}

}  // namespace
