/*
 * Moves a keyboard shortcut to and from two config fields, and finds the keyword of its command by
 * using the id as an index into a fixed table.
 */
#include "libqvmodel/commands/KVX_KeyCommand.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

// Ids 14 and 23 have no keyword.
const char* const kNames[] = {"ABOUT",   "START",  "PAUSE",  "CONTINUE", "STOP",    "SAVE",
                              "LOAD",    "VIEW",   "CHARTS", "REPORTS",  "DATABASE", "NETWORK",
                              "EDIT",    "COPY",   "INV",    "RENAME",   "DELETE",  "OPTIONS",
                              "CONSOLE", "ERRORS", "LAYOUT", "HELP",     "EXIT"};

}  // namespace

KVX_KeyCommand::KVX_KeyCommand(uint32_t cmdId, const char* key) : m_cmdId(cmdId) {
  KVX_StrnCpy(m_key, key, sizeof(m_key));
  m_valid = 1;
}

KVX_KeyCommand::~KVX_KeyCommand() = default;

void KVX_KeyCommand::SetKey(const char* key) { KVX_StrnCpy(m_key, key, sizeof(m_key)); }

const char* KVX_KeyCommand::GetCmdName(uint32_t commandId) {
  // The bound is taken from the table itself: id 22 gives "EXIT", while 23 is one past the end and
  // falls through to "INV".
  if (commandId < sizeof(kNames) / sizeof(kNames[0])) return kNames[commandId];
  return "INV";
}

int KVX_KeyCommand::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(KVX_KEY_CMD_ID, m_cmdId, 0) && object->AddField(KVX_KEY_KEY, m_key, 0);
}

// Both members are cleared ahead of the null check, so a null object returns 0 and leaves id 0
// with an empty key, not the earlier shortcut.
int KVX_KeyCommand::Deserialize(const KVX_ConfigObj* object) {
  m_cmdId = 0;
  m_key[0] = 0;
  if (object == nullptr) return 0;
  object->GetField(KVX_KEY_CMD_ID, &m_cmdId);
  object->GetField(KVX_KEY_KEY, m_key, sizeof(m_key));
  return 1;
}
