#pragma once
// Names used in rule descriptions and in the factory's type records.
#include <cstdint>

// "File Size", "Creation Time", ...; "" for a type no rule has.
const char* KVX_GetRuleTypeName(uint32_t ruleType);
// Size units 0 to 4: "B", "KB", "MB", "GB", "TB"; age units 0 to 3: "Days",
// "Weeks", "Months", "Years"; "" for other units.
const char* KVX_GetSizeUnitName(uint32_t unit);
const char* KVX_GetTimeUnitName(uint32_t unit);
// Days of an age unit (1, 7, 30, 365), 0 for other units.
uint32_t KVX_GetTimeUnitDays(uint32_t unit);
// Logic of a rule list: "OR", "AND", "XOR", "NOR", "NOT"; other values "OR".
const char* KVX_GetRuleLogicName(uint32_t logic);
// The logic of a name; 0 when there is none.
int KVX_GetRuleLogicByName(const char* name, uint32_t* logic);
