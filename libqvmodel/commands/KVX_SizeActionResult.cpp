/*
 * Copies an action's type, value, condition and author into the result's own buffers, so the
 * result can be described later without the action.
 */
#include "libqvmodel/commands/KVX_SizeActionResult.h"

#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_SizeAction.h"

void KVX_SizeActionResult::SetDirName(const char* name) {
  KVX_StrnCpy(m_dirName, name, sizeof(m_dirName));
}

void KVX_SizeActionResult::SetActionValue(const char* value) {
  KVX_StrnCpy(m_actionValue, value, sizeof(m_actionValue));
}

// A null action leaves the result as it was. Directory, result id and process status are not part
// of this copy and are set separately.
void KVX_SizeActionResult::SetActionData(const KVX_SizeAction* action) {
  if (action == nullptr) return;
  m_actionType = action->GetActionType();
  SetActionValue(action->GetActionValue());
  m_condType = action->GetCondType();
  m_condValue = action->GetCondValue();
  m_condUnits = action->GetCondUnits();
  m_setByAdministrator = action->IsSetByAdministrator();
  KVX_StrnCpy(m_setBy, action->GetSetBy(), sizeof(m_setBy));
}

int KVX_SizeActionResult::BuildDescription(char* buffer, uint32_t size) const {
  // A temporary action is filled so that the sentence is worded in one place.
  KVX_SizeAction action;
  action.SetCondMode(2);  // one directory: the one the action triggered on
  action.SetCondDir(m_dirName);
  action.SetCondType(m_condType);
  action.SetCondValue(m_condValue);
  action.SetCondUnits(m_condUnits);
  action.SetActionType(m_actionType);
  action.SetActionValue(m_actionValue);
  return action.BuildDescription(buffer, size);
}
