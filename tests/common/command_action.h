#pragma once
// A post-analysis action added to a command in a test's set-up.
#include <cstdint>

#include "libqvcore/model/commands/KVX_SizeAction.h"
#include "libqvcore/model/commands/KVX_SizeActionList.h"
#include "libqvcore/model/commands/KVX_SizeCommand.h"

// Adds to command an action of type (its value, when given) that every run
// with more than no files does, and has the command do its actions at once,
// unasked. False when the action cannot be added.
inline bool QvAddAction(KVX_SizeCommand* command, uint32_t type, const char* value = nullptr) {
  KVX_SizeAction* action = nullptr;
  if (command == nullptr || !command->GetActionList()->AddAction(&action)) return false;
  action->SetCondMode(0);
  action->SetCondType(0);  // more than no files
  action->SetCondValue(0);
  action->SetCondUnits(0);
  action->SetActionType(type);
  if (value != nullptr) action->SetActionValue(value);
  command->GetActionList()->SetActionsMode(1);
  return true;
}
