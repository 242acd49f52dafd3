#pragma once
// Ready-made rule sets: the analysis presets (0 to 21) and the filter modes
// that report views and charts offer, each of which stands for one preset.
#include <cstdint>

class KVX_SearchRuleList;
class KVX_SearchRuleFactory;

constexpr uint32_t KVX_PRESET_COUNT = 22;
constexpr uint32_t KVX_PRESET_USER = 18;
// The built-in classification module the category presets name.
#define KVX_DEFAULT_CLS_PLUGIN "Default File Classification Plugin"

// The preset of a filter mode: 1 to 5 give presets 0, 3, 4, 1, 2; 7 to 15
// give 5 to 13; 16 to 18 give 19 to 21; 19 gives 14; 20 to 22 give 15 to 17.
// 0 for every other mode.
int KVP_GetFilterPreset(uint32_t mode, uint32_t* preset);
// Description and icon of a filter mode's preset; "All Types of Files" and
// the product icon for other modes.
const char* KVP_GetFilterDescription(uint32_t mode);
const char* KVP_GetFilterIconName(uint32_t mode);
const char* KVX_GetPresetDescription(uint32_t preset);
const char* KVX_GetPresetIconName(uint32_t preset);

// Adds a preset's rules to list and sets its logic (AND for the presets
// that combine an age with a size, else OR). Preset 18 needs userName. 0
// (reported) when a rule cannot be added or for an unknown preset.
int KVX_AddPresetRules(KVX_SearchRuleList* list, KVX_SearchRuleFactory* factory, uint32_t preset,
                       const char* userName);
