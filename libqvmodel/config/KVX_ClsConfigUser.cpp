/*
 * Ties the shared profile to the classification program. The constructor passes its class name to
 * the list base, which uses it in its error reports. Loading and saving stay in that base, which
 * comes back through this class's overrides to read, write and clear the commands.
 */
#include "libqvmodel/config/KVX_ClsConfigUser.h"


namespace {

// Indexed by command id, so id 4 gives "Stop Classification". The empty entries keep the later
// texts in place. ValidateShortcuts takes a non-empty text as proof that an id can be bound.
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

KVX_ClsConfigUser::KVX_ClsConfigUser(KVP_Config* config, KVX_ConfigObj* options)
    : KVX_ListConfigUser(config, options, "KVX_ClsConfigUser") {}

KVX_ClsConfigUser::~KVX_ClsConfigUser() = default;

int KVX_ClsConfigUser::GetCommandByKey(const char* key, KVP_Command** out) {
  // KVX_ClsCommand** does not convert to KVP_Command**, hence the local. On a miss *out stays
  // untouched.
  KVX_ClsCommand* command = nullptr;
  if (!m_commands.GetCommandByKey(key, &command)) return 0;
  if (out != nullptr) *out = command;
  return 1;
}

const char* KVX_ClsConfigUser::GetKeyDescription(uint32_t commandId) {
  if (commandId < sizeof(kKeyDescriptions) / sizeof(kKeyDescriptions[0])) return kKeyDescriptions[commandId];
  return "";
}
