/*
 * Decodes UTF-8 and looks code points up in tables to classify them, measure their display width,
 * fold names to a comparable form and find mixed scripts. Every walk over a text goes through
 * KVX_Utf8At; where that answers 0, the caller handles a single byte by itself and moves on, so
 * malformed text neither stops a walk nor loops forever. KVX_ConfusableSkeleton builds on
 * KVX_NameSkeleton, running it before and after its own mapping. The lookups are binary searches,
 * so the included tables must stay sorted by code.
 */
#include "libplinth/KVX_Unicode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

#include "libplinth/KVX_UnicodeTables.inc"

// Needs ranges in ascending order that do not overlap, since the search looks only at where each
// one ends.
template <size_t N>
int InRanges(const tagKVX_CODE_RANGE (&table)[N], uint32_t code) {
  const tagKVX_CODE_RANGE* end = table + N;
  // The first range that does not end before code.
  const tagKVX_CODE_RANGE* at =
      std::lower_bound(table, end, code, [](const tagKVX_CODE_RANGE& range, uint32_t c) { return range.last < c; });
  // The range found ends at or after code but may start after it. With ranges 10-20 and 30-40,
  // code 25 finds 30-40 and fails on its start; code 50 finds the end of the table.
  return at != end && at->first <= code ? 1 : 0;
}

// Does not check code: surrogates or values above 0x10FFFF would be encoded as they are, so
// callers must pass valid code points. 0xE9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29
// give C3 A9.
void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

int KVX_IsHiddenChar(uint32_t code) { return InRanges(kHiddenRanges, code); }

int KVX_IsBlankChar(uint32_t code) { return InRanges(kSpaceRanges, code); }

int KVX_IsIgnorableChar(uint32_t code) { return InRanges(kIgnorableRanges, code); }

int KVX_IsPrivateUseChar(uint32_t code) { return InRanges(kPrivateRanges, code); }

int KVX_CharColumns(uint32_t code) {
  // Tested first, so a code listed in both tables takes no column.
  if (InRanges(kZeroWidthRanges, code)) return 0;
  return InRanges(kWideRanges, code) ? 2 : 1;
}

size_t KVX_TextColumns(const char* text, size_t length) {
  size_t columns = 0;
  for (size_t at = 0; at < length;) {
    uint32_t code = 0;
    const size_t step = KVX_Utf8At(text + at, length - at, &code);
    // A malformed byte counts as one column and one step; a step of 0 would never end the loop.
    columns += step != 0 ? static_cast<size_t>(KVX_CharColumns(code)) : 1;
    at += step != 0 ? step : 1;
  }
  return columns;
}

std::string KVX_PadColumns(const std::string& text, size_t columns) {
  const size_t taken = KVX_TextColumns(text.data(), text.size());
  // A text already wide enough comes back uncut, and the test keeps the unsigned difference from
  // wrapping. Two wide characters padded to 6 columns get two spaces.
  return taken >= columns ? text : text + std::string(columns - taken, ' ');
}

const char* KVX_UnicodeTablesVersion() { return kUnicodeVersion; }

// Returns the bytes taken by the character at text, or 0 when there is none or it is malformed;
// *code is set only on success.
size_t KVX_Utf8At(const char* text, size_t room, uint32_t* code) {
  if (text == nullptr || room == 0) return 0;
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = c[0];
  size_t length = 0;
  uint32_t value = 0;
  // The smallest value that needs this many bytes. A lower result is an overlong form: C0 AF
  // decodes to 0x2F, below 0x80, and is refused.
  uint32_t least = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before any byte past room is read.
  if (length > room) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((c[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (c[i] & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

std::string KVX_NameSkeleton(const char* name) {
  std::string out;
  if (name == nullptr) return out;
  const size_t size = strlen(name);
  // Remembers a blank not yet written. The space goes out only when something follows it, so
  // trailing blanks vanish too.
  int blank = 0;
  auto put = [&](uint32_t code) {
    // Tested before blanks, and without touching the flag, so a hidden character neither shows nor
    // splits a run of blanks.
    if (KVX_IsHiddenChar(code)) return;
    if (KVX_IsBlankChar(code)) {
      blank = 1;
      return;
    }
    // A run of blanks is one, and none leads.
    if (blank && !out.empty()) out.push_back(' ');
    blank = 0;
    AppendUtf8(&out, code);
  };
  for (size_t at = 0; at < size;) {
    uint32_t code = 0;
    const size_t length = KVX_Utf8At(name + at, size - at, &code);
    // A malformed byte is kept as it is, so names that differ only in such bytes stay different.
    // It ends a run of blanks like a visible character.
    if (length == 0) {
      if (blank && !out.empty()) out.push_back(' ');
      blank = 0;
      out.push_back(name[at++]);
      continue;
    }
    at += length;
    const tagKVX_CODE_FOLD* end = kFoldIndex + sizeof kFoldIndex / sizeof kFoldIndex[0];
    const tagKVX_CODE_FOLD* fold =
        std::lower_bound(kFoldIndex, end, code, [](const tagKVX_CODE_FOLD& f, uint32_t c) { return f.code < c; });
    if (fold != end && fold->code == code) {
      // One code may fold to several, stored as a slice of the pool. Each goes through put, so
      // blanks and hidden characters produced by folding are treated like those in the name.
      for (uint8_t i = 0; i < fold->length; ++i) put(kFoldPool[fold->offset + i]);
    } else {
      put(code);
    }
  }
  return out;
}

std::string KVX_ConfusableSkeleton(const char* name) {
  // Folded first, so that the lookup below sees variants already brought to one form.
  const std::string folded = KVX_NameSkeleton(name);
  std::string mapped;
  const tagKVX_CODE_FOLD* end = kConfusableIndex + sizeof kConfusableIndex / sizeof kConfusableIndex[0];
  for (size_t at = 0; at < folded.size();) {
    uint32_t code = 0;
    const size_t length = KVX_Utf8At(folded.c_str() + at, folded.size() - at, &code);
    if (length == 0) {
      mapped.push_back(folded[at++]);
      continue;
    }
    at += length;
    // Dropped before the lookup, so an ignorable character cannot keep two otherwise equal names
    // apart.
    if (KVX_IsIgnorableChar(code)) continue;
    const tagKVX_CODE_FOLD* prototype = std::lower_bound(
        kConfusableIndex, end, code, [](const tagKVX_CODE_FOLD& f, uint32_t c) { return f.code < c; });
    if (prototype != end && prototype->code == code) {
      for (uint8_t i = 0; i < prototype->length; ++i) AppendUtf8(&mapped, kConfusablePool[prototype->offset + i]);
    } else {
      AppendUtf8(&mapped, code);
    }
  }
  // A prototype may be a capital or a compatibility form ("0" reads as "O").
  return KVX_NameSkeleton(mapped.c_str());
}

std::string KVX_MixedScripts(const char* name) {
  if (name == nullptr) return std::string();
  const tagKVX_CODE_SCRIPT* end = kScriptRanges + sizeof kScriptRanges / sizeof kScriptRanges[0];
  std::vector<std::string> found;
  const size_t size = strlen(name);
  for (size_t at = 0; at < size;) {
    uint32_t code = 0;
    const size_t length = KVX_Utf8At(name + at, size - at, &code);
    if (length == 0) {
      ++at;
      continue;
    }
    at += length;
    const tagKVX_CODE_SCRIPT* range = std::lower_bound(
        kScriptRanges, end, code, [](const tagKVX_CODE_SCRIPT& r, uint32_t c) { return r.last < c; });
    // A code in a gap between ranges has no script and is passed over.
    if (range == end || range->first > code) continue;
    const std::string script = kScriptNames[range->script];
    // Characters shared between scripts, such as digits and punctuation, say nothing about mixing.
    if (script == "Common" || script == "Inherited" || script == "Unknown") continue;
    // Each script is kept once, in order of first appearance, which is also the order of the
    // result.
    if (std::find(found.begin(), found.end(), script) == found.end()) found.push_back(script);
  }
  if (found.size() < 2) return std::string();
  // The writing systems that mix Han with scripts of their own.
  static const std::vector<std::vector<std::string>> kOneWriting = {
      {"Han", "Hiragana", "Katakana"}, {"Han", "Hangul"}, {"Han", "Bopomofo"}};
  for (const auto& writing : kOneWriting) {
    // Every script found must belong to the same group. Han with Katakana passes, as does Hiragana
    // with Katakana; adding Latin to either, or pairing Hangul with Hiragana, is reported.
    if (std::all_of(found.begin(), found.end(), [&](const std::string& script) {
          return std::find(writing.begin(), writing.end(), script) != writing.end();
        }))
      return std::string();
  }
  std::string out;
  for (const std::string& script : found) out += (out.empty() ? "" : ", ") + script;
  return out;
}

std::string KVX_MixedScriptsMark(const char* name) {
  // Empty when nothing is mixed, so the mark can be appended to a name without a test.
  const std::string scripts = KVX_MixedScripts(name);
  return scripts.empty() ? std::string() : "[mixed scripts: " + scripts + "]";
}
