/*
 * Parses the display text of a category back into the operator and values of a search rule. RuleOf
 * maps the mode to the kind of text, the rule type to create and the number of leading words to
 * pass over, and Fill hands the new rule to the parser of that kind. A rule is added to the
 * caller's list before it is filled, so a later failure has to delete it again by its id. Custom
 * categories take another path: they copy stored rule lists instead of parsing text. The parsers
 * move a position through the name, token by token.
 */
#include "libqvgui/results/KVX_ClsFilterRule.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/rules/KVX_RuleFileExt.h"
#include "libqvmodel/rules/KVX_SearchRuleAttr.h"
#include "libqvmodel/rules/KVX_SearchRuleCategory.h"
#include "libqvmodel/rules/KVX_SearchRuleDate.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleHour.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleUser.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

constexpr size_t kTokenSize = 260;

// Compared with the whole category name in BuildCustom, after the lookup among the custom lists.
const char* const kUnknownFiles = "Unknown Files";
const char* const kClsPlugin = "Default File Classification Plugin";
// The index plus one is the month number. FillMonth compares these with case, so "jan" is not
// found.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One named size range. The bounds are whole bytes and neighbouring ranges meet without overlap:
// one ends at 1023 and the next begins at 1024. hasValue2 says whether FillSize sets the second
// value or leaves it as the new rule has it.
struct SizeRange {
  const char* name;
  uint32_t op;
  uint64_t value;
  uint64_t value2;
  int hasValue2;
};

// The size categories as the classifier names them.
const SizeRange kSizes[] = {
    {"Zero-Length Files", KVX_OP_EQ, 0, 0, 0},
    {"Tiny Files (1 Byte ... 1 KB)", KVX_OP_IN, 1, 1023, 1},
    {"Small Files (1 KB ... 100 KB)", KVX_OP_IN, 1024, 102399, 1},
    {"Medium-Sized Files (100 KB ... 10 MB)", KVX_OP_IN, 102400, 10485759, 1},
    {"Large Files (10 MB ... 100 MB)", KVX_OP_IN, 10485760, 104857599, 1},
    {"Very Large Files (100 MB ... 1 GB)", KVX_OP_IN, 104857600, 1073741823, 1},
    {"Huge Files (More Than 1 GB)", KVX_OP_GE, 1073741824, 0, 1},
};

// What a mode's category names are read as.
enum class Kind { kNone, kExt, kType, kSize, kUser, kAge, kMonth, kYear, kHour, kAttr, kCustom };

// How the names of one mode are read and which rule type they become.
struct ModeRule {
  Kind kind;
  uint32_t ruleType;
  uint32_t skipWords;  // words before the part that is read ("Last Modified", "Created at")
};

// The creation modes skip one word less than the other two, and the hour modes one more than the
// ages, months and years. A mode not listed gives kNone, which the entry point refuses before it
// touches the list.
ModeRule RuleOf(uint32_t mode) {
  switch (mode) {
    case 100: return {Kind::kExt, KVX_RULE_EXTENSION, 0};
    case 101: return {Kind::kType, KVX_RULE_CATEGORY, 0};
    case 102: return {Kind::kSize, KVX_RULE_SIZE, 0};
    case 103: return {Kind::kUser, KVX_RULE_USER, 0};
    case 104: return {Kind::kAge, KVX_RULE_CREATION_AGE, 1};
    case 105: return {Kind::kAge, KVX_RULE_MODIFICATION_AGE, 2};
    case 106: return {Kind::kAge, KVX_RULE_ACCESS_AGE, 2};
    case 107: return {Kind::kMonth, KVX_RULE_CREATION_DATE, 1};
    case 108: return {Kind::kMonth, KVX_RULE_MODIFICATION_DATE, 2};
    case 109: return {Kind::kMonth, KVX_RULE_ACCESS_DATE, 2};
    case 113: return {Kind::kCustom, KVX_RULE_LIST, 0};
    case 115: return {Kind::kAttr, KVX_RULE_ATTRIBUTES, 0};
    case 117: return {Kind::kYear, KVX_RULE_CREATION_DATE, 1};
    case 118: return {Kind::kYear, KVX_RULE_MODIFICATION_DATE, 2};
    case 119: return {Kind::kYear, KVX_RULE_ACCESS_DATE, 2};
    case 121: return {Kind::kHour, KVX_RULE_CREATION_HOUR, 2};
    case 122: return {Kind::kHour, KVX_RULE_MODIFICATION_HOUR, 3};
    case 123: return {Kind::kHour, KVX_RULE_ACCESS_HOUR, 3};
    default: return {Kind::kNone, 0, 0};
  }
}

// Decimal digits only, within 32 bits.
int ParseNumber(const char* token, uint32_t* out) {
  // Without this an empty token would pass as the number 0.
  if (token[0] == 0) return 0;
  uint64_t value = 0;
  for (const char* p = token; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the token is:
    // 4294967295 passes, 4294967296 returns 0. *out is written only on success.
    if (value > UINT32_MAX) return 0;
  }
  *out = static_cast<uint32_t>(value);
  return 1;
}

// Moves pos past count words. A count of 0 succeeds without reading anything; a name with too few
// words fails.
int SkipWords(const char* name, uint32_t* pos, uint32_t count) {
  char token[kTokenSize];
  for (uint32_t i = 0; i < count; ++i)
    if (!KVX_GetToken1(name, pos, token, sizeof(token))) return 0;
  return 1;
}

// Used before a token is cut at '-' or ':', because neither the month comparison nor ParseNumber
// accepts a blank inside the token.
void SkipBlanks(const char* name, uint32_t* pos) {
  while (name[*pos] == ' ' || name[*pos] == '\t') ++*pos;
}

// A unit word as days.
int ReadUnit(const char* name, uint32_t* pos, uint32_t* days) {
  char token[kTokenSize];
  if (!KVX_GetToken1(name, pos, token, sizeof(token))) return 0;
  // Only these plural words are known. A month counts as 30 days and a year as 365, so the ages
  // are day counts and not calendar spans.
  if (strcmp(token, "Days") == 0) *days = 1;
  else if (strcmp(token, "Weeks") == 0) *days = 7;
  else if (strcmp(token, "Months") == 0) *days = 30;
  else if (strcmp(token, "Years") == 0) *days = 365;
  else return 0;
  return 1;
}

// Multiplies in 64 bits and fails when the result does not fit in 32, rather than wrapping to a
// small age. 2 years give 2 * 365 = 730 days.
int Scale(uint32_t count, uint32_t unit, uint32_t* days) {
  const uint64_t value = static_cast<uint64_t>(count) * unit;
  if (value > UINT32_MAX) return 0;
  *days = static_cast<uint32_t>(value);
  return 1;
}

// "Today", "Yesterday", "2 - 7 Days Ago", "More Than 2 Years Ago", "in the Future".
int FillAge(const char* name, uint32_t skip, KVX_SearchRuleTime* rule) {
  // All parsing is done before the rule is touched; the setters at the end run only for a name
  // read in full. With skip 2, "Last Modified 2 - 7 Weeks Ago" becomes KVX_OP_IN with 14 and 49.
  uint32_t pos = 0;
  char token[kTokenSize];
  if (!SkipWords(name, &pos, skip) || !KVX_GetToken1(name, &pos, token, sizeof(token))) return 0;
  uint32_t op = KVX_OP_EQ, value = 0, value2 = 0;
  if (strcmp(token, "Today") == 0) {
    value = 0;
  } else if (strcmp(token, "Yesterday") == 0) {
    value = 1;
  } else if (strcmp(token, "More") == 0) {
    if (!KVX_GetToken1(name, &pos, token, sizeof(token)) || strcmp(token, "Than") != 0) return 0;
    // "More Than 2 Years Ago" becomes KVX_OP_GT with 730. The closing "Ago" is not read.
    uint32_t count = 0, unit = 0;
    if (!KVX_GetToken1(name, &pos, token, sizeof(token)) || !ParseNumber(token, &count) ||
        !ReadUnit(name, &pos, &unit) || !Scale(count, unit, &value))
      return 0;
    op = KVX_OP_GT;
  } else if (token[0] >= '0' && token[0] <= '9') {
    // Both ends share the one unit that follows the second number, so they are scaled only after
    // it has been read.
    uint32_t from = 0;
    if (!ParseNumber(token, &from)) return 0;
    if (!KVX_GetToken1(name, &pos, token, sizeof(token)) || strcmp(token, "-") != 0) return 0;
    uint32_t to = 0;
    if (!KVX_GetToken1(name, &pos, token, sizeof(token)) || !ParseNumber(token, &to)) return 0;
    uint32_t unit = 0;
    if (!ReadUnit(name, &pos, &unit) || !Scale(from, unit, &value) || !Scale(to, unit, &value2)) return 0;
    op = KVX_OP_IN;
  } else if (strcmp(token, "in") == 0 && strstr(name + pos, "the Future") != nullptr) {
    op = KVX_OP_FUTURE;
  } else {
    return 0;
  }
  rule->SetOperator(op);
  rule->SetValue(value);
  rule->SetValue2(value2);
  // The values are in days by now, whatever unit the name used.
  rule->SetUnit(0);
  return 1;
}

// "Jan-2024": the whole month.
int FillMonth(const char* name, uint32_t skip, KVX_SearchRuleDate* rule) {
  // With skip 2, "Last Modified Jan-2024" gives month 1 and year 2024, and the rule gets the date
  // "2024/01/00". The day 00 makes the date stand for the whole month.
  uint32_t pos = 0;
  char token[kTokenSize];
  if (!SkipWords(name, &pos, skip)) return 0;
  SkipBlanks(name, &pos);
  uint32_t month = 0;
  if (KVX_GetToken2(name, &pos, token, sizeof(token), '-')) {
    for (uint32_t i = 0; i < 12; ++i)
      if (strcmp(token, kMonths[i]) == 0) month = i + 1;
  }
  // 0 means that no month name matched, or that no token could be read at all.
  if (month == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsGui::ClsBuildFilterDate: internal error");
    return 0;
  }
  uint32_t year = 0;
  if (!KVX_GetToken2(name, &pos, token, sizeof(token), '-') || !ParseNumber(token, &year)) return 0;
  char date[KVX_DATE_SIZE];
  snprintf(date, sizeof(date), "%.4" PRIu32 "/%.2" PRIu32 "/%.2" PRIu32, year, month, 0u);
  // ParseDate serves as a check here: first and last are dropped and the rule is given the text.
  int64_t first = 0, last = 0;
  if (!KVX_SearchRuleDate::ParseDate(date, &first, &last)) return 0;
  rule->SetOperator(KVX_OP_EQ);
  rule->SetDate(date);
  return 1;
}

// "2024": the whole year.
int FillYear(const char* name, uint32_t skip, KVX_SearchRuleDate* rule) {
  uint32_t pos = 0;
  char token[kTokenSize];
  uint32_t year = 0;
  if (!SkipWords(name, &pos, skip) || !KVX_GetToken1(name, &pos, token, sizeof(token)) ||
      !ParseNumber(token, &year))
    return 0;
  // Month and day are both written as 00, so "2024" becomes "2024/00/00".
  char date[KVX_DATE_SIZE];
  snprintf(date, sizeof(date), "%.4" PRIu32 "/%.2" PRIu32 "/%.2" PRIu32, year, 0u, 0u);
  int64_t first = 0, last = 0;
  if (!KVX_SearchRuleDate::ParseDate(date, &first, &last)) return 0;
  rule->SetOperator(KVX_OP_EQ);
  rule->SetDate(date);
  return 1;
}

// "07:00 - 07:59": the whole hour.
int FillHour(const char* name, uint32_t skip, KVX_SearchRuleHour* rule) {
  uint32_t pos = 0;
  char token[kTokenSize];
  if (!SkipWords(name, &pos, skip)) return 0;
  SkipBlanks(name, &pos);
  // Only the hour before the first ':' is read and the rest of the range is taken for granted.
  // "Created at 07:00 - 07:59" with skip 2 gives hour 7, hence 07:00:00 to 07:59:59.
  uint32_t hour = 0;
  if (!KVX_GetToken2(name, &pos, token, sizeof(token), ':') || !ParseNumber(token, &hour) || hour > 23) return 0;
  char from[KVX_DATE_SIZE], to[KVX_DATE_SIZE];
  snprintf(from, sizeof(from), "%.2" PRIu32 ":00:00", hour);
  snprintf(to, sizeof(to), "%.2" PRIu32 ":59:59", hour);
  rule->SetOperator(KVX_OP_IN);
  rule->SetTimeFrom(from);
  rule->SetTimeTo(to);
  return 1;
}

// The whole name must equal a table entry, including the range in brackets.
int FillSize(const char* name, KVX_SearchRuleSize* rule) {
  for (const SizeRange& size : kSizes) {
    if (strcmp(name, size.name) != 0) continue;
    rule->SetOperator(size.op);
    rule->SetValue(size.value);
    if (size.hasValue2) rule->SetValue2(size.value2);
    return 1;
  }
  // A rule left as made would match files of other sizes.
  return 0;
}

// Only the first word of the name counts; KVX_ExtOfCategoryName turns it into what the rule
// stores.
int FillExt(const char* name, KVX_SearchRuleExt* rule) {
  uint32_t pos = 0;
  char token[kTokenSize];
  if (!KVX_GetToken1(name, &pos, token, sizeof(token))) return 0;
  return rule->SetExtData(KVX_ExtOfCategoryName(token));
}

int FillUser(const char* name, KVX_SearchRuleUser* rule) {
  rule->SetUserName(name);
  // Without its copy of the name the rule would look for an empty owner.
  return name[0] == 0 || rule->GetUserName()[0] != 0;
}

// The name goes in unparsed and unchecked, so this step has no failure of its own.
int FillType(const char* name, KVX_SearchRuleCategory* rule) {
  rule->SetPluginName(kClsPlugin);
  rule->SetClassName(name);
  rule->SetClassName2(name);
  return 1;
}

// T follows from the fill function passed in. If the factory made a rule of another class the cast
// gives null, fill is not called, and the 0 returned makes the entry point delete the rule.
template <typename T>
int FillAs(KVX_SearchRule* rule, int (*fill)(const char*, T*), const char* name) {
  T* typed = dynamic_cast<T*>(rule);
  return typed != nullptr && fill(name, typed);
}

// The same for the parsers that pass over leading words.
template <typename T>
int FillAs(KVX_SearchRule* rule, int (*fill)(const char*, uint32_t, T*), const char* name, uint32_t skip) {
  T* typed = dynamic_cast<T*>(rule);
  return typed != nullptr && fill(name, skip, typed);
}

// Returns 0 for a name that cannot be read and leaves the removal of the rule to the caller.
// kCustom and kNone do not arrive here, as the entry point handles them first.
int Fill(const ModeRule& mode, const char* name, KVX_SearchRule* rule) {
  switch (mode.kind) {
    case Kind::kExt: return FillAs(rule, FillExt, name);
    case Kind::kType: return FillAs(rule, FillType, name);
    case Kind::kSize: return FillAs(rule, FillSize, name);
    case Kind::kUser: return FillAs(rule, FillUser, name);
    case Kind::kAge: return FillAs(rule, FillAge, name, mode.skipWords);
    case Kind::kMonth: return FillAs(rule, FillMonth, name, mode.skipWords);
    case Kind::kYear: return FillAs(rule, FillYear, name, mode.skipWords);
    case Kind::kHour: return FillAs(rule, FillHour, name, mode.skipWords);
    case Kind::kAttr: {
      auto* attr = dynamic_cast<KVX_SearchRuleAttr*>(rule);
      if (attr == nullptr) return 0;
      // The entry point has already ruled out names that map to KVX_NO_ID.
      attr->SetAttributes(KVP_GetFileAttrubute(name));
      return 1;
    }
    default: return 0;
  }
}

// A new rule list in list; removed again when the build fails.
KVX_SearchRuleList* AddList(KVX_SearchRuleList* list, KVX_SearchRuleFactory* factory) {
  KVX_SearchRule* rule = nullptr;
  if (!list->AddRule(factory, KVX_RULE_LIST, &rule, KVX_NO_ID, KVX_NO_ID)) return nullptr;
  auto* added = dynamic_cast<KVX_SearchRuleList*>(rule);
  if (added == nullptr) list->DeleteRule(rule->GetRuleId());
  return added;
}

// A custom list with the wanted name is looked up first, so one that is itself called "Unknown
// Files" wins over the special meaning below.
int BuildCustom(const char* name, KVX_SearchRuleList* list, KVX_SearchRuleSet* set,
                KVX_SearchRuleFactory* factory, KVX_SearchRuleSet* customSet) {
  KVX_SearchRuleList* found = nullptr;
  if (customSet != nullptr && customSet->GetItem(name, &found) && found != nullptr) {
    KVX_SearchRuleList* rule = AddList(list, factory);
    if (rule == nullptr) return 0;
    int built = rule->SetContent(found);
    // The set is filled last; if that fails, the copy already put in list is taken out again.
    if (built && set != nullptr) built = set->AddRuleList(name, factory, found);
    if (!built) list->DeleteRule(rule->GetRuleId());
    return built;
  }
  // Success without a rule: the name is no custom list, or there are no lists to exclude.
  if (strcmp(name, kUnknownFiles) != 0 || customSet == nullptr || customSet->Count() == 0) return 1;

  // The files that no custom list matches.
  KVX_SearchRuleList* none = AddList(list, factory);
  if (none == nullptr) return 0;
  // With custom lists A and B this builds one list holding copies of both under NOR, which matches
  // a file only when neither A nor B does.
  none->SetRuleLogic(KVX_LOGIC_NOR);
  for (auto* item = customSet->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRuleList* copy = AddList(none, factory);
    if (copy == nullptr || item->GetPayload() == nullptr || !copy->SetContent(item->GetPayload())) {
      // One failed copy drops the whole list, since NOR over fewer lists would also match files
      // that the absent one covers.
      list->DeleteRule(none->GetRuleId());
      return 0;
    }
  }
  return 1;
}

}  // namespace

// The rule is added, filled, and only then copied to set, so the copy carries the parsed values.
int KVX_ClsBuildFilterRule(uint32_t mode, const char* name, KVX_SearchRuleList* list, KVX_SearchRuleSet* set,
                           KVX_SearchRuleFactory* factory, KVX_SearchRuleSet* customSet) {
  const ModeRule rule = RuleOf(mode);
  if (rule.kind == Kind::kNone || name == nullptr || list == nullptr || factory == nullptr) return 0;

  int built = 0;
  if (rule.kind == Kind::kCustom) {
    built = BuildCustom(name, list, set, factory, customSet);
  } else if (rule.kind == Kind::kAttr && KVP_GetFileAttrubute(name) == KVX_NO_ID) {
    built = 1;  // no attribute of that name: nothing to match
  } else {
    KVX_SearchRule* added = nullptr;
    if (!list->AddRule(factory, rule.ruleType, &added, KVX_NO_ID, KVX_NO_ID)) return 0;
    built = Fill(rule, name, added);
    if (built && set != nullptr) built = set->AddRuleList(name, factory, added);
    if (!built) list->DeleteRule(added->GetRuleId());
  }
  // Set on success only, also when no rule was added. Calls for several categories on one list
  // thus build a filter that matches files of any of them.
  if (built) list->SetRuleLogic(KVX_LOGIC_OR);
  return built;
}
