#pragma once
// Turns one category of a classification into the search rule that matches
// exactly the files of that category. The results window calls it for every
// selected category row to build its file filter; the batch export calls it
// to get one named rule list per category.
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class KVX_SearchRuleFactory;
class KVX_SearchRuleList;
class KVX_SearchRuleSet;

// Appends the rule of category `name` of classifier mode `mode` to `list`
// and sets the list's logic to OR. With `set`, also adds to it a rule list
// named `name` holding a copy of that rule. `customSet` holds the user's
// custom rule lists (mode 113; may be null).
//
// Modes: 100 extension, 101 file type, 102 size, 103 owner, 104 to 106 ages,
// 107 to 109 months, 113 custom rules, 115 attributes, 117 to 119 years,
// 121 to 123 hours of the creation, modification and last access times.
//
// Returns 1 when the category is done, also when it needs no rule: an
// attribute name that is no attribute, a custom name that is no list, and
// "Unknown Files" while there are no custom lists add nothing. "Unknown Files"
// with custom lists matches the files no custom list matches and goes to
// the list only, never to `set`. Returns 0 for a mode without rules or a
// name the mode cannot read; then `list` and `set` are as they were.
QVG_EXPORT int KVX_ClsBuildFilterRule(uint32_t mode, const char* name, KVX_SearchRuleList* list,
                                      KVX_SearchRuleSet* set, KVX_SearchRuleFactory* factory,
                                      KVX_SearchRuleSet* customSet);
