/*
 * Gives the copy and delete commands their common starting state and tallies their inputs by kind
 * in one walk of the list.
 */
#include "libqvmodel/commands/KVX_FileOpCommand.h"

KVX_FileOpCommand::KVX_FileOpCommand(KVP_ConfigUser* user) : KVP_Command(user) { SetFileOpDefaults(); }

void KVX_FileOpCommand::SetFileOpDefaults() {
  m_maxScanThreads = 4;
  m_streamCount = 1;
  SetPerfMode(0);
  m_inputs.Clear();
}

// Either pointer may be null when only the other count is wanted. Payloads 0, 0 and 1 give 2
// directories and 1 other.
int KVX_FileOpCommand::GetInputCounts(uint32_t* directories, uint32_t* others) const {
  uint32_t dirs = 0, rest = 0;
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    ++(item->GetPayload() == KVX_INPUT_DIRECTORY ? dirs : rest);
  if (directories != nullptr) *directories = dirs;
  if (others != nullptr) *others = rest;
  return 1;
}
