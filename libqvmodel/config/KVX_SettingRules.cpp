/*
 * Decides whether an account's name can be told from the others and words the refusal. Names are
 * reduced to a skeleton and a confusable skeleton, and two names clash when one of these is equal,
 * though plain ASCII pairs are not compared by looks. The judge returns the first refusal it
 * meets. The mark for names already in use is cut out of that same sentence, so the wording of the
 * judge, of KVX_ReadsAlike and of the trimming in KVX_AccountNameMark has to change together.
 */
#include "libqvmodel/config/KVX_SettingRules.h"

#include <cstdio>

#include "libplinth/KVX_Unicode.h"
#include "libqvmodel/config/KVX_KvpUser.h"
#include "libqvmodel/config/KVX_KvpUserList.h"

std::string KVX_JudgeNewAccountName(const char* name, const std::vector<std::string>& others) {
  const std::string text = name != nullptr ? name : "";
  // Names go into the sentence as they are: each door shows it through its
  // own escaping, once.
  const std::string shown = "\"" + text + "\"";
  // A blank at either end is not seen where the name is shown.
  // A byte that is no UTF-8 is shown as its escape, never as a blank.
  constexpr uint32_t kNoUtf8 = 'x';
  uint32_t first = 0;
  uint32_t last = 0;
  if (!text.empty() && KVX_Utf8At(text.c_str(), text.size(), &first) == 0) first = kNoUtf8;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last character.
  // For a text ending in C3 A9, A9 is passed over and the two bytes are decoded from C3.
  for (size_t at = text.size(); at > 0; --at) {
    if ((static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) continue;
    if (KVX_Utf8At(text.c_str() + at - 1, text.size() - at + 1, &last) == 0) last = kNoUtf8;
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
    // A byte that does not decode counts as one, so the loop moves on and comes to its end.
    at += length == 0 ? 1 : length;
  }
  const KVX_NameKeys keys = KVX_KeysOfName(text.c_str());
  // An empty text is passed over by the checks above and is left for this one.
  if (keys.skeleton.empty()) return "The user name " + shown + " reads as no name.";
  std::vector<KVX_NameKeys> held;
  held.reserve(others.size());
  for (const std::string& other : others) held.push_back(KVX_KeysOfName(other.c_str()));
  const std::string alike = KVX_ReadsAlike(keys, held, "account");
  if (!alike.empty()) return "The user name " + shown + " " + alike + ".";
  // Runs after the comparison, so "bo" and "b" with a zero-width space between them is refused as
  // reading like a held "bob"; this loop catches the same name when it resembles no other.
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = KVX_Utf8At(text.c_str() + at, text.size() - at, &code);
    // Bytes that do not decode are passed over, as they give no code to judge.
    if (length != 0 && (KVX_IsIgnorableChar(code) || KVX_IsPrivateUseChar(code) || code == 0x2800)) {
      char number[16];
      // At least four hex digits, more when needed: 0x34F becomes U+034F and 0x10FFFF becomes
      // U+10FFFF, which fits the buffer.
      snprintf(number, sizeof number, "U+%04X", code);
      return "The user name " + shown + " holds a character that is shown as nothing or as a font's own sign (" +
             number + ").";
    }
    at += length == 0 ? 1 : length;
  }
  return std::string();
}

KVX_NameKeys KVX_KeysOfName(const char* name) {
  KVX_NameKeys keys;
  keys.name = name != nullptr ? name : "";
  keys.skeleton = KVX_NameSkeleton(keys.name.c_str());
  for (unsigned char c : keys.name)
    if (c >= 0x80) keys.ascii = false;
  // Two plain ASCII names are told apart by their letters and digits: a
  // name with any other character is compared by what it looks like.
  keys.looks = KVX_ConfusableSkeleton(keys.name.c_str());
  return keys;
}

std::string KVX_ReadsAlike(const KVX_NameKeys& name, const std::vector<KVX_NameKeys>& others, const char* kind,
                           size_t skip) {
  // An empty skeleton would equal that of any other name without one, so nothing is compared; the
  // judge refuses such a name before it asks.
  if (name.skeleton.empty()) return std::string();
  // The whole list is searched by skeleton before looks are compared, so a name differing only in
  // case is reported even when a mere look-alike stands earlier in the list. The default skip is
  // the largest size_t, which matches no index.
  for (size_t i = 0; i < others.size(); ++i) {
    if (i == skip || others[i].name.empty() || others[i].skeleton != name.skeleton) continue;
    return std::string("reads as the ") + kind + " \"" + others[i].name +
           "\": names that differ only in case, blanks or format characters are one name";
  }
  for (size_t i = 0; i < others.size(); ++i) {
    if (i == skip || others[i].name.empty() || (name.ascii && others[i].ascii) || others[i].looks != name.looks)
      continue;
    return std::string("looks like the ") + kind + " \"" + others[i].name +
           "\": names that read alike in any script are one name";
  }
  return std::string();
}

std::string KVX_AccountNameMark(const char* name, const std::vector<std::string>& accounts) {
  const std::string text = name != nullptr ? name : "";
  std::vector<std::string> others;
  bool skipped = false;
  for (const std::string& account : accounts) {
    // Only the first equal entry is taken as the name's own place. With accounts "ann" and "ann",
    // the second stays among the others, and the name is marked as reading like it.
    if (!skipped && account == text) {
      skipped = true;
      continue;
    }
    others.push_back(account);
  }
  std::string why = KVX_JudgeNewAccountName(text.c_str(), others);
  if (why.empty()) return KVX_MixedScriptsMark(text.c_str());
  // The judge's sentence without the name it begins with, nor the rule it
  // ends with.
  const std::string opening = "The user name \"" + text + "\" ";
  // For "Bob" beside "bob", cutting the opening leaves the text from "reads as the account" on.
  // The cut below then drops the rule after the closing quote, and the result is [reads as the
  // account "bob"]. A refusal without a rule loses only its full stop.
  if (why.compare(0, opening.size(), opening) == 0) why.erase(0, opening.size());
  // Searched from the end, because an account's name may itself contain this text.
  const size_t rule = why.rfind("\": names ");
  if (rule != std::string::npos) why.erase(rule + 1);
  if (!why.empty() && why.back() == '.') why.pop_back();
  return "[" + why + "]";
}

std::vector<std::string> KVX_AccountNames(const char* administrator, const KVX_KvpUserList& users) {
  std::vector<std::string> names;
  // An administrator without a name gets no entry.
  if (administrator != nullptr && administrator[0] != 0) names.emplace_back(administrator);
  for (auto* item = users.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) names.emplace_back(item->GetPayload()->GetUserNameA());
  return names;
}

std::string KVX_MarkedAccountName(const char* name, const std::vector<std::string>& accounts) {
  const std::string mark = KVX_AccountNameMark(name, accounts);
  const std::string text = name != nullptr ? name : "";
  return mark.empty() ? text : text + " " + mark;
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
    // The identical text is no hit, so the list may contain the name itself.
    if (other.empty() || other == text || (ascii(text) && ascii(other))) continue;
    // Worked out when the first candidate gets this far and then kept, so comparing ASCII names
    // with each other needs no skeleton at all.
    if (looks.empty()) looks = KVX_ConfusableSkeleton(text.c_str());
    if (KVX_ConfusableSkeleton(other.c_str()) == looks) return other;
  }
  return std::string();
}

std::string KVX_SamePortsText(uint16_t port) {
  return "The Server Control Port and the Web Access Port are both " + std::to_string(port) +
         ": each needs a port of its own.";
}
