/*
 * Maps filter modes to presets and turns a preset into search rules. A mode is only a second
 * numbering: it is translated to a preset number, which then selects the description, the icon and
 * the rules. The preset number is also the index into the table of texts, so that table and the
 * switch in KVX_AddPresetRules must stay in the same order. Rules are created by the caller's
 * factory, added to the caller's list and then given their operator and values.
 */
#include "libqvmodel/rules/KVX_FilterModes.h"

#include "libplinth/KVX_Report.h"
#include "libqvmodel/rules/KVX_SearchRuleCategory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleNameLength.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleUser.h"

namespace {

struct Preset {
  const char* description;
  const char* icon;
};

// The row number is the preset number. A row inserted in the middle would shift the texts away
// from the rules built for them, and from the modes that map to them.
const Preset kPresets[KVX_PRESET_COUNT] = {
    {"All Files on the Computer", ":/images/quorvl_16px.png"},
    {"Images, Graphics and Picture Files", ":/images/image_16px.png"},
    {"Music, Sound and Audio Files", ":/images/sound_16px.png"},
    {"Documents, Presentations and Help Files", ":/images/file_pdf_16px.png"},
    {"Archives, Backup and Disk Image Files", ":/images/gzip_file_16px.png"},
    {"Files Created During This Week", ":/images/date_16px.png"},
    {"Files Created During This Month", ":/images/date_16px.png"},
    {"Files Created During This Year", ":/images/date_16px.png"},
    {"Files Modified During This Week", ":/images/time_16px.png"},
    {"Files Modified During This Month", ":/images/time_16px.png"},
    {"Files Modified During This Year", ":/images/time_16px.png"},
    {"Files Accessed More Than 1 Year Ago", ":/images/year_16px.png"},
    {"Files Accessed More Than 3 Years Ago", ":/images/year_16px.png"},
    {"Files Accessed More Than 5 Years Ago", ":/images/year_16px.png"},
    {"Files With Long File Names", ":/images/top_files_16px.png"},
    {"Large Files Created Long Time Ago", ":/images/select_16px.png"},
    {"Large Files Modified Long Time Ago", ":/images/select_16px.png"},
    {"Large Files Accessed Long Time Ago", ":/images/select_16px.png"},
    {"Files Created By a Specific User", ":/images/user_16px.png"},
    {"Files Created Today", ":/images/date_16px.png"},
    {"Files Modified Today", ":/images/time_16px.png"},
    {"Files Accessed Today", ":/images/year_16px.png"},
};

// Indexed by preset - 1, so preset 4 takes the fourth entry. These are class names handed to the
// category rule, and their wording differs from the preset descriptions above.
const char* const kCategories[] = {
    "Images, Pictures and Graphic Files",
    "Music and Audio Files",
    "Documents, Books and Help Files",
    "Archive, Backup and Disk Image Files",
};

// Adds one age rule and fills it in. The cast holds only if the factory builds a
// KVX_SearchRuleTime for the type, so pass just the creation, modification and access age types.
int AddTime(KVX_SearchRuleList* list, KVX_SearchRuleFactory* factory, uint32_t type, uint32_t op, uint32_t value,
            uint32_t unit) {
  KVX_SearchRule* rule = nullptr;
  if (!list->AddRule(factory, type, &rule, KVX_NO_ID, KVX_NO_ID)) return 0;
  auto* time = static_cast<KVX_SearchRuleTime*>(rule);
  time->SetOperator(op);
  time->SetValue(value);
  time->SetValue2(0);
  time->SetUnit(unit);
  return 1;
}

}  // namespace

// Each range is shifted by its own offset: mode 10 gives preset 8, mode 17 gives 20 and mode 21
// gives 16. Modes 0, 6 and those above 22 return 0 without writing *preset, which the description
// and icon functions depend on.
int KVP_GetFilterPreset(uint32_t mode, uint32_t* preset) {
  static const uint32_t kFirst[] = {0, 3, 4, 1, 2};
  uint32_t value;
  if (mode >= 1 && mode <= 5) value = kFirst[mode - 1];
  else if (mode >= 7 && mode <= 15) value = mode - 2;
  else if (mode >= 16 && mode <= 18) value = mode + 3;
  else if (mode == 19) value = 14;
  else if (mode >= 20 && mode <= 22) value = mode - 5;
  else return 0;
  // A null pointer is allowed, for a caller that only wants to know whether the mode exists.
  if (preset != nullptr) *preset = value;
  return 1;
}

const char* KVX_GetPresetDescription(uint32_t preset) {
  return preset < KVX_PRESET_COUNT ? kPresets[preset].description : "All Types of Files";
}

const char* KVX_GetPresetIconName(uint32_t preset) {
  return preset < KVX_PRESET_COUNT ? kPresets[preset].icon : ":/images/quorvl_16px.png";
}

// The preset starts one past the last valid number. An unknown mode such as 6 leaves it there, and
// the lookup then falls back to its general text, so the return value need not be tested.
const char* KVP_GetFilterDescription(uint32_t mode) {
  uint32_t preset = KVX_PRESET_COUNT;
  KVP_GetFilterPreset(mode, &preset);
  return KVX_GetPresetDescription(preset);
}

const char* KVP_GetFilterIconName(uint32_t mode) {
  uint32_t preset = KVX_PRESET_COUNT;
  KVP_GetFilterPreset(mode, &preset);
  return KVX_GetPresetIconName(preset);
}

// Sets the list's logic, then adds zero, one or two rules according to the preset. It does not
// empty the list first, so a caller wanting only the preset's rules should pass a fresh list.
int KVX_AddPresetRules(KVX_SearchRuleList* list, KVX_SearchRuleFactory* factory, uint32_t preset,
                       const char* userName) {
  if (list == nullptr || factory == nullptr || preset >= KVX_PRESET_COUNT) return 0;
  // Presets 15 to 17 hold an age and a size rule that must both match. The others add at most one
  // rule.
  list->SetRuleLogic(preset >= 15 && preset <= 17 ? KVX_LOGIC_AND : KVX_LOGIC_OR);
  KVX_SearchRule* rule = nullptr;
  int added = 1;
  switch (preset) {
    // Covers all files, so no rule is added; added is still 1 and the call succeeds.
    case 0: break;
    case 1: case 2: case 3: case 4:
      added = list->AddRule(factory, KVX_RULE_CATEGORY, &rule, KVX_NO_ID, KVX_NO_ID);
      if (added) {
        auto* category = static_cast<KVX_SearchRuleCategory*>(rule);
        category->SetOperator(KVX_OP_EQ);
        category->SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
        category->SetClassName(kCategories[preset - 1]);
        // Both class names get the same value, so the rule holds a single class whichever of them
        // is read.
        category->SetClassName2(kCategories[preset - 1]);
      }
      break;
    case 5: case 6: case 7:
      // The periods are ages and not calendar limits: "This Week" means an age of at most 7, "This
      // Month" at most 30 and "This Year" at most 365.
      added = AddTime(list, factory, KVX_RULE_CREATION_AGE, KVX_OP_LE, preset == 5 ? 7 : preset == 6 ? 30 : 365, 0);
      break;
    case 8: case 9: case 10:
      added = AddTime(list, factory, KVX_RULE_MODIFICATION_AGE, KVX_OP_LE, preset == 8 ? 7 : preset == 9 ? 30 : 365, 0);
      break;
    case 11: case 12: case 13:
      // Strictly greater: preset 12, "More Than 3 Years Ago", passes the value 3 with unit 3,
      // whereas the presets above count in unit 0.
      added = AddTime(list, factory, KVX_RULE_ACCESS_AGE, KVX_OP_GT, preset == 11 ? 1 : preset == 12 ? 3 : 5, 3);
      break;
    case 14:
      added = list->AddRule(factory, KVX_RULE_NAME_LENGTH, &rule, KVX_NO_ID, KVX_NO_ID);
      if (added) {
        auto* length = static_cast<KVX_SearchRuleNameLength*>(rule);
        length->SetOperator(KVX_OP_GT);
        // A length of exactly 260 does not match; 261 is the first that does.
        length->SetValue(260);
      }
      break;
    case 15: case 16: case 17: {
      const uint32_t type = preset == 15 ? KVX_RULE_CREATION_AGE : preset == 16 ? KVX_RULE_MODIFICATION_AGE
                                                                                : KVX_RULE_ACCESS_AGE;
      // The && skips the size rule when the age rule could not be added, so rule is set by the
      // second AddRule before it is cast below.
      added = AddTime(list, factory, type, KVX_OP_GT, 3, 3) &&
              list->AddRule(factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, KVX_NO_ID);
      if (added) {
        auto* size = static_cast<KVX_SearchRuleSize*>(rule);
        size->SetOperator(KVX_OP_GT);
        size->SetUnit(2);
        size->SetValue(10);
      }
      break;
    }
    case 18:
      // Without a name the rule would have nothing to compare with, so no rule is added.
      if (userName == nullptr || userName[0] == 0) return 0;
      added = list->AddRule(factory, KVX_RULE_USER, &rule, KVX_NO_ID, KVX_NO_ID);
      if (added) {
        auto* user = static_cast<KVX_SearchRuleUser*>(rule);
        user->SetOperator(KVX_OP_EQ);
        user->SetUserName(userName);
      }
      break;
    // The range check at the top leaves only presets 19 to 21 for this branch, the "Today" ones,
    // matched as an age equal to 0. A preset added later needs its own case, or it would be
    // treated here as an access age.
    default: {
      const uint32_t type = preset == 19 ? KVX_RULE_CREATION_AGE : preset == 20 ? KVX_RULE_MODIFICATION_AGE
                                                                                : KVX_RULE_ACCESS_AGE;
      added = AddTime(list, factory, type, KVX_OP_EQ, 0, 0);
      break;
    }
  }
  if (!added) KVX_REPORT(KVX_LEVEL_ERROR, "KVX_AddPresetRules: cannot add the rules of preset %" PRIu32, preset);
  return added;
}
