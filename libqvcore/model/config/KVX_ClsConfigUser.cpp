/*
 * Supplies the classification program's answers to calls on the base profile. Saving is refused,
 * while default setup and shortcut validation report success without doing anything; the key
 * descriptions and the reports folder are the only data handled here.
 */
#include "libqvcore/model/config/KVX_ClsConfigUser.h"

#include <cerrno>

#include "libplinth/KVX_Text.h"

namespace {

// Indexed by command id, so order matters: a new text goes at the end, and an id without a text
// keeps its empty entry as a placeholder.
const char* const kKeyDescriptions[] = {
    "",
    "Start Classification",
    "Pause Classification",
    "Continue Classification",
    "Stop Classification",
    "Save File Classification Report",
    "Load File Classification Report",
    "",
    "View File Classification Charts",
    "",
    "Open Database Reports Dialog",
    "Open Network Classification Dialog",
    "Edit Classification Command",
    "Copy Classification Command",
    "",
    "Rename Classification Command",
    "Delete Classification Command",
    "Open Options Dialog",
    "Open Debug Messages Dialog",
    "Open Classification Errors Dialog",
    "Switch GUI Layout",
    "Open Online Help",
    "Exit Quorvella",
    "Schedule Periodic Classification Jobs",
};

}  // namespace

KVX_ClsConfigUser::KVX_ClsConfigUser(KVP_Config* config, KVX_ConfigObj* options) : KVP_ConfigUser(config, options) {}

KVX_ClsConfigUser::~KVX_ClsConfigUser() = default;

int KVX_ClsConfigUser::SaveConfig(uint32_t* error) {
  if (error != nullptr) *error = ENOSYS;
  return 0;
}

int KVX_ClsConfigUser::InitDefConfig(KVP_Config* /*config*/) { return 1; }

int KVX_ClsConfigUser::ValidateShortcuts(uint32_t /*productType*/, int /*removeInvalid*/) { return 1; }

const char* KVX_ClsConfigUser::GetKeyDescription(uint32_t commandId) {
  // The bound follows the table's size: with 24 entries, 23 is the last id looked up and 24 gives
  // the empty string.
  if (commandId < sizeof(kKeyDescriptions) / sizeof(kKeyDescriptions[0])) return kKeyDescriptions[commandId];
  return "";
}

void KVX_ClsConfigUser::SetReportsDirectory(const char* path) {
  KVX_StrnCpy(m_reportsDirectory, path, sizeof(m_reportsDirectory));
}
