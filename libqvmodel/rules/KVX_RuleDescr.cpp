/*
 * Maps the numeric codes of rule types, units and list logic to names, and an age unit to days.
 * The lookups keep no state and return pointers to constant text, so a caller must not free them.
 * The logic names are read in both directions from one table, which keeps number and name in step.
 */
#include "libqvmodel/rules/KVX_RuleDescr.h"

#include <cstring>

// Numbers without a case, such as 19 and 20, give an empty string and not null, so the result can
// be printed untested.
const char* KVX_GetRuleTypeName(uint32_t ruleType) {
  switch (ruleType) {
    case 0: return "Nested Rules";
    case 1: return "File Name";
    case 2: return "File Path";
    case 3: return "Full File Name";
    case 4: return "Directory Name";
    case 5: return "File Name Without Extension";
    case 6: return "File Extension";
    case 7: return "File Size";
    case 8: return "Last Access Time";
    case 9: return "Creation Time";
    case 10: return "Modification Time";
    case 11: return "File Attributes";
    case 12: return "Binary Pattern";
    case 13: return "Text String";
    case 14: return "File Category";
    case 15: return "Last Access Date";
    case 16: return "Creation Date";
    case 17: return "Modification Date";
    case 18: return "EXIF Tag";
    case 21: return "User Name";
    case 24: return "Directory Depth";
    case 26: return "File Name Length";
    case 28: return "Last Access Hour";
    case 29: return "Creation Hour";
    case 30: return "Modification Hour";
    default: return "";
  }
}

const char* KVX_GetSizeUnitName(uint32_t unit) {
  static const char* const kNames[] = {"B", "KB", "MB", "GB", "TB"};
  return unit < 5 ? kNames[unit] : "";
}

const char* KVX_GetTimeUnitName(uint32_t unit) {
  static const char* const kNames[] = {"Days", "Weeks", "Months", "Years"};
  return unit < 4 ? kNames[unit] : "";
}

// Months and years have fixed lengths: 12 months make 360 days, one year 365.
uint32_t KVX_GetTimeUnitDays(uint32_t unit) {
  static const uint32_t kDays[] = {1, 7, 30, 365};
  return unit < 4 ? kDays[unit] : 0;
}

namespace {
const char* const kLogic[] = {"OR", "AND", "XOR", "NOR", "NOT"};
}

const char* KVX_GetRuleLogicName(uint32_t logic) { return logic < 5 ? kLogic[logic] : "OR"; }

// Case matters: "XOR" gives 2, while "xor" returns 0 and leaves *logic as it was.
int KVX_GetRuleLogicByName(const char* name, uint32_t* logic) {
  if (name == nullptr) return 0;
  for (uint32_t i = 0; i < 5; ++i) {
    if (strcmp(kLogic[i], name) == 0) {
      *logic = i;
      return 1;
    }
  }
  return 0;
}
