#include "libqvmodel/config/KVX_SettingRules.h"

#include <cstdio>

#include "libplinth/KVX_Unicode.h"

std::string KVX_JudgeNewAccountName(const char* name, const std::vector<std::string>& others) {
  const std::string text = name != nullptr ? name : "";
  // Names go into the sentence as they are: each door shows it through its
  // own escaping, once.
  const std::string shown = "\"" + text + "\"";
  // A blank at either end is not seen where the name is shown.
  uint32_t first = 0;
  uint32_t last = 0;
  KVX_Utf8At(text.c_str(), text.size(), &first);
  for (size_t at = text.size(); at > 0; --at) {
    if ((static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) continue;
    if (KVX_Utf8At(text.c_str() + at - 1, text.size() - at + 1, &last) == 0) last = 0;
    break;
  }
  // The Braille blank is drawn as a blank, though of no blank's class.
  auto unseen = [](uint32_t code) {
    return KVX_IsBlankChar(code) || KVX_IsHiddenChar(code) || KVX_IsIgnorableChar(code) || code == 0x2800;
  };
  if (!text.empty() && (unseen(first) || unseen(last)))
    return "The user name " + shown + " begins or ends with a blank or an invisible character.";
  // The explicit directional formatting characters reorder the name
  // around them wherever it is shown raw.
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = KVX_Utf8At(text.c_str() + at, text.size() - at, &code);
    if ((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069))
      return "The user name " + shown + " holds a bidirectional control.";
    at += length == 0 ? 1 : length;
  }
  const std::string skeleton = KVX_NameSkeleton(text.c_str());
  if (skeleton.empty()) return "The user name " + shown + " reads as no name.";
  for (const std::string& other : others) {
    if (other.empty() || KVX_NameSkeleton(other.c_str()) != skeleton) continue;
    return "The user name " + shown + " reads as the account \"" + other +
           "\": names that differ only in case, blanks or format characters are one name.";
  }
  // Two plain ASCII names are told apart by their letters and digits
  // ("bob1" and "bobl" are two names); a name with any other character is
  // compared by what it looks like.
  auto ascii = [](const std::string& name) {
    for (unsigned char c : name)
      if (c >= 0x80) return false;
    return true;
  };
  const std::string looks = KVX_ConfusableSkeleton(text.c_str());
  for (const std::string& other : others) {
    if (other.empty() || (ascii(text) && ascii(other)) || KVX_ConfusableSkeleton(other.c_str()) != looks) continue;
    return "The user name " + shown + " looks like the account \"" + other +
           "\": names that read alike in any script are one name.";
  }
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = KVX_Utf8At(text.c_str() + at, text.size() - at, &code);
    if (length != 0 && (KVX_IsIgnorableChar(code) || KVX_IsPrivateUseChar(code) || code == 0x2800)) {
      char number[16];
      snprintf(number, sizeof number, "U+%04X", code);
      return "The user name " + shown + " holds a character that is shown as nothing or as a font's own sign (" +
             number + ").";
    }
    at += length == 0 ? 1 : length;
  }
  return std::string();
}

std::string KVX_LooksLike(const char* name, const std::vector<std::string>& others) {
  const std::string text = name != nullptr ? name : "";
  auto ascii = [](const std::string& one) {
    for (unsigned char c : one)
      if (c >= 0x80) return false;
    return true;
  };
  std::string looks;
  for (const std::string& other : others) {
    if (other.empty() || other == text || (ascii(text) && ascii(other))) continue;
    if (looks.empty()) looks = KVX_ConfusableSkeleton(text.c_str());
    if (KVX_ConfusableSkeleton(other.c_str()) == looks) return other;
  }
  return std::string();
}

std::string KVX_SamePortsText(uint16_t port) {
  return "The Server Control Port and the Web Access Port are both " + std::to_string(port) +
         ": each needs a port of its own.";
}
