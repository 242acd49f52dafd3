// How a name is shown and compared follows Unicode's classes, not a list:
// every code point of the general categories Cc, Cf, Zl and Zp is shown as
// an escape (checked against this machine's Unicode data, code point by code
// point), and account names that read alike have one skeleton.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Unicode.h"

namespace {

std::string Utf8(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return out;
}

// What python3's unicodedata says: its version on the first line, then
// each code point of the categories Cc, Cf, Zl and Zp, in hex.
bool ReadUnicodeData(std::string* version, std::set<uint32_t>* hidden) {
  FILE* pipe = popen(
      "python3 -c \"import unicodedata as u\nprint(u.unidata_version)\n"
      "for c in range(0x110000):\n"
      "  if u.category(chr(c)) in ('Cc','Cf','Zl','Zp'): print('%X' % c)\"",
      "r");
  if (pipe == nullptr) return false;
  char line[64];
  bool first = true;
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (first) {
      *version = text;
      first = false;
    } else {
      hidden->insert(static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 16)));
    }
  }
  return pclose(pipe) == 0 && !first;
}

TEST(UnicodeNames, EveryFormatControlAndSeparatorIsShownAsAnEscape) {
  std::string version;
  std::set<uint32_t> hidden;
  ASSERT_TRUE(ReadUnicodeData(&version, &hidden)) << "python3 with unicodedata is needed";
  ASSERT_EQ(version, KVX_UnicodeTablesVersion()) << "run tools/gen-unicode-tables";
  // The committed table is what the generator makes of this data.
  EXPECT_EQ(system("python3 " QV_SOURCE_DIR "/tools/gen-unicode-tables --check"), 0);
  size_t marked = 0;
  for (uint32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const bool expected = hidden.count(code) != 0;
    if (expected != (KVX_IsHiddenChar(code) != 0)) {
      ADD_FAILURE() << "U+" << std::hex << code << (expected ? " is not" : " is wrongly") << " in the table";
      if (++marked > 20) return;
      continue;
    }
    // A name with it in the middle: shown escaped exactly when it is one,
    // and never with the raw character left in.
    if (code == '\\') continue;
    const std::string raw = "a" + Utf8(code) + "b";
    const std::string shown = KVX_VisibleText(raw.c_str(), raw.size());
    if (expected != (shown != raw) || (expected && shown.find(Utf8(code)) != std::string::npos && code >= 0x20)) {
      ADD_FAILURE() << "U+" << std::hex << code << " shows as " << shown;
      if (++marked > 20) return;
    }
  }
}

TEST(UnicodeNames, NamesThatReadAlikeShowApart) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      // The Arabic letter mark reorders digits around it.
      {"Inv\xD8\x9C" "2024-03.pdf", "Inv\\u061C2024-03.pdf"},
      // A line separator and NEL would start a second line.
      {"run\xE2\x80\xA8" "Completed", "run\\u2028Completed"},
      {"run\xC2\x85" "x", "run\\u0085x"},
      // A tag character past the first plane.
      {"flag\xF3\xA0\x80\x81", "flag\\U000E0001"},
      // The backslash is doubled: the name below is not the one above.
      {"Inv\\u061C2024-03.pdf", "Inv\\\\u061C2024-03.pdf"},
      {"zero\xE2\x80\x8Bwidth", "zero\\u200Bwidth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(KVX_VisibleText(c.name), c.shown);
  }
}

TEST(UnicodeNames, SkeletonFoldsCaseBlanksAndFormatCharacters) {
  const struct {
    const char* name;
    const char* skeleton;
  } cases[] = {
      {"vovad", "vovad"},
      {"VoVad", "vovad"},
      {"vovad ", "vovad"},
      {" vovad", "vovad"},
      {"vov\xE2\x80\x8B" "ad", "vovad"},        // zero-width space
      {"vovad\xC2\xA0", "vovad"},               // no-break space
      {"\xE2\x80\xAE" "vovad", "vovad"},        // right-to-left override
      {"\xEF\xBD\x96ovad", "vovad"},            // fullwidth v
      {"jos\xC3\xA9", "jose\xCC\x81"},          // precomposed
      {"jose\xCC\x81", "jose\xCC\x81"},         // combining mark
      {"Stra\xC3\x9F" "e", "strasse"},          // sharp s folds to ss
      {"two  \xE3\x80\x80words", "two words"},  // a run of blanks of any width
      {"\xE2\x80\x8B", ""},
      {"bad\xFF", "bad\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KVX_VisibleText(c.name));
    EXPECT_EQ(KVX_NameSkeleton(c.name), c.skeleton);
  }
  EXPECT_NE(KVX_NameSkeleton("vovad"), KVX_NameSkeleton("vovod"));
  EXPECT_EQ(KVX_NameSkeleton(nullptr), "");
}

// Unicode's confusable skeleton over the folded form: names of letters
// from other scripts that read alike are one, distinct names stay two.
TEST(UnicodeNames, ConfusableSkeletonsMakeLookAlikesOne) {
  const struct {
    const char* a;
    const char* b;
    bool alike;
  } cases[] = {
      {"vovad", "v\xD0\xBEv\xD0\xB0" "d", true},  // Cyrillic o and a
      {"vovad", "v\xCE\xBFvad", true},             // Greek omicron
      {"VOVAD", "V\xD0\x9EVAD", true},             // Cyrillic capital O
      {"alice", "al\xC4\xB1" "ce", true},           // dotless i
      {"paypal", "\xF0\x9D\x90\xA9" "aypal", true},  // mathematical bold p
      {"vovad", "vov\xCD\x8F" "ad", true},         // combining grapheme joiner
      {"vovad", "vov\xEF\xB8\x8F" "ad", true},     // variation selector
      {"modern", "rnodern", true},
      {"anna", "anne", false},
      {"vovad", "vovod", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(KVX_ConfusableSkeleton(c.a) == KVX_ConfusableSkeleton(c.b), c.alike)
        << KVX_VisibleText(KVX_ConfusableSkeleton(c.a).c_str()) << " / "
        << KVX_VisibleText(KVX_ConfusableSkeleton(c.b).c_str());
  }
  for (uint32_t code : {0x034Fu, 0x180Bu, 0xFE0Fu, 0x3164u, 0x115Fu, 0xE0100u}) EXPECT_TRUE(KVX_IsIgnorableChar(code));
  for (uint32_t code : {0xE000u, 0xF8FFu, 0xF0000u, 0x10FFFDu}) EXPECT_TRUE(KVX_IsPrivateUseChar(code));
  for (uint32_t code : {0x61u, 0x43Eu, 0x2800u}) EXPECT_FALSE(KVX_IsIgnorableChar(code) || KVX_IsPrivateUseChar(code));
}

// A name that mixes scripts is told; one writing system is not, whatever
// scripts it is made of.
TEST(UnicodeNames, MixedScriptsAreNamed) {
  const struct {
    const char* name;
    const char* scripts;
  } cases[] = {
      {"vovad", ""},
      {"bob1", ""},
      {"jos\xC3\xA9", ""},
      {"jose\xCC\x81", ""},                                          // a combining mark counts for none
      {"\xD0\xBC\xD0\xB8\xD1\x80", ""},                              // Cyrillic alone
      {"v\xD0\xBEv\xD0\xB0" "d", "Latin, Cyrillic"},
      {"v\xCE\xBFvad", "Latin, Greek"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xA8\xE3\x82\xAB", ""},        // Han, Hiragana, Katakana
      {"\xED\x95\x9C\xE5\x9C\x8B", ""},                              // Hangul and Han
      {"\xE6\x9D\xB1\xED\x95\x9C\xE3\x81\xA8", "Han, Hangul, Hiragana"},
  };
  for (const auto& c : cases) EXPECT_EQ(KVX_MixedScripts(c.name), c.scripts) << KVX_VisibleText(c.name);
}

}  // namespace
