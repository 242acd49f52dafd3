/*
 * Turns one disk space monitor action into named fields of a configuration object and back. The
 * constructor and Deserialize both start from SetDefinitionDefaults, so an object with few fields
 * still gives a complete definition. Serialize and Deserialize use the same key constants, and
 * their runTime argument decides whether the trigger state travels with the definition. The text
 * setters copy into fixed arrays bounded by each array's own size.
 */
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"

namespace {

// These keys are the stored format: a changed string no longer finds the values that existing
// objects hold under the old one.
constexpr char kActionId[] = "ActionId";
constexpr char kTriggered[] = "Triggered";
constexpr char kTriggerTime[] = "TriggerTime";
constexpr char kTriggerCount[] = "TriggerCount";
constexpr char kCondType[] = "CondType";
constexpr char kCondValue[] = "CondValue";
constexpr char kCondUnits[] = "CondUnits";
constexpr char kRepStatus[] = "RepStatus";
constexpr char kRepStatusString[] = "RepStatusString";
constexpr char kSendEmail[] = "SendEmail";
constexpr char kEmailFormat[] = "EmailFormat";
constexpr char kEmailAddress[] = "EmailAddress";
constexpr char kExecuteCommand[] = "ExecuteCommand";
constexpr char kCommandType[] = "CommandType";
constexpr char kCommandName[] = "CommandName";
constexpr char kCommandId[] = "CommandId";
constexpr char kRepeatAction[] = "RepeatAction";
constexpr char kRepeatTimeValue[] = "RepeatTimeValue";
constexpr char kRepeatTimeUnits[] = "RepeatTimeUnits";

}  // namespace

// The definition members have no initializers in the class, so this call is what gives them their
// first values.
KVX_SpaceMonAction::KVX_SpaceMonAction() { SetDefinitionDefaults(); }

KVX_SpaceMonAction::~KVX_SpaceMonAction() = default;

// A warning when free space falls below 10 percent, once.
void KVX_SpaceMonAction::SetDefinitionDefaults() {
  // Leaves m_actionId and the trigger members alone: a Deserialize of the definition form relies
  // on that to keep them.
  m_condType = 1;
  m_condValue = 10;
  m_condUnits = 7;
  m_repStatus = 4;
  m_repStatusString[0] = 0;
  m_sendEmail = 0;
  m_emailFormat = 0;
  m_emailAddress[0] = 0;
  m_executeCommand = 0;
  m_commandType = 0;
  m_commandName[0] = 0;
  // An object with a command name but no id ends up with KVX_NO_ID, the mark for a name still to
  // be mapped.
  m_commandId = KVX_NO_ID;
  m_repeatAction = 0;
  m_repeatTimeValue = 1;
  m_repeatTimeUnits = 2;
}

void KVX_SpaceMonAction::SetRepStatusString(const char* text) {
  // sizeof gives the full size because the member is an array; with a pointer member it would give
  // the pointer's size.
  KVX_StrnCpy(m_repStatusString, text, sizeof(m_repStatusString));
}

void KVX_SpaceMonAction::SetEmailAddress(const char* text) {
  KVX_StrnCpy(m_emailAddress, text, sizeof(m_emailAddress));
}

void KVX_SpaceMonAction::SetCommandName(const char* text) {
  KVX_StrnCpy(m_commandName, text, sizeof(m_commandName));
}

int KVX_SpaceMonAction::Serialize(KVX_ConfigObj* object, int runTime) const {
  if (object == nullptr) return 0;
  // The chain stops at the first field that fails and takes nothing back, so after a 0 the object
  // may hold part of the action.
  int ok = object->AddField(kActionId, m_actionId, 0) && object->AddField(kCondType, m_condType, 0) &&
           object->AddField(kCondValue, m_condValue, 0) && object->AddField(kCondUnits, m_condUnits, 0) &&
           object->AddField(kRepStatus, m_repStatus, 0) &&
           object->AddField(kRepStatusString, m_repStatusString, 0) &&
           object->AddField(kSendEmail, m_sendEmail, 0) && object->AddField(kEmailFormat, m_emailFormat, 0) &&
           object->AddField(kEmailAddress, m_emailAddress, 0) &&
           object->AddField(kExecuteCommand, m_executeCommand, 0) &&
           object->AddField(kCommandType, m_commandType, 0) && object->AddField(kCommandName, m_commandName, 0) &&
           object->AddField(kCommandId, m_commandId, 0) && object->AddField(kRepeatAction, m_repeatAction, 0) &&
           object->AddField(kRepeatTimeValue, m_repeatTimeValue, 0) &&
           object->AddField(kRepeatTimeUnits, m_repeatTimeUnits, 0);
  if (!ok) return 0;
  if (runTime == KVX_SPACE_MON_DEFINITION) return 1;
  // An action that never fired is stored as before there was a trigger state.
  if (runTime == KVX_SPACE_MON_STORED && !m_triggered && m_triggerTime == 0 && m_triggerCount == 0) return 1;
  // One nonzero member is enough to get here in the stored form: triggered 0 with a count of 2 is
  // written, so the count survives.
  return object->AddField(kTriggered, m_triggered, 0) && object->AddField(kTriggerTime, m_triggerTime, 0) &&
         object->AddField(kTriggerCount, m_triggerCount, 0);
}

int KVX_SpaceMonAction::Deserialize(const KVX_ConfigObj* object, int runTime) {
  if (object == nullptr) return 0;
  SetDefinitionDefaults();
  // The defaults do not cover the id, so an object without one leaves the action the id it had.
  // Field results are not checked; only a null object returns 0.
  object->GetField(kActionId, &m_actionId);
  object->GetField(kCondType, &m_condType);
  object->GetField(kCondValue, &m_condValue);
  object->GetField(kCondUnits, &m_condUnits);
  object->GetField(kRepStatus, &m_repStatus);
  object->GetField(kRepStatusString, m_repStatusString, sizeof(m_repStatusString));
  object->GetField(kSendEmail, &m_sendEmail);
  object->GetField(kEmailFormat, &m_emailFormat);
  object->GetField(kEmailAddress, m_emailAddress, sizeof(m_emailAddress));
  object->GetField(kExecuteCommand, &m_executeCommand);
  object->GetField(kCommandType, &m_commandType);
  object->GetField(kCommandName, m_commandName, sizeof(m_commandName));
  object->GetField(kCommandId, &m_commandId);
  object->GetField(kRepeatAction, &m_repeatAction);
  object->GetField(kRepeatTimeValue, &m_repeatTimeValue);
  object->GetField(kRepeatTimeUnits, &m_repeatTimeUnits);
  if (runTime != KVX_SPACE_MON_DEFINITION) {
    // Cleared before reading, so missing fields mean never fired and no state of an earlier read
    // shows through.
    m_triggered = 0;
    m_triggerTime = 0;
    m_triggerCount = 0;
    object->GetField(kTriggered, &m_triggered);
    object->GetField(kTriggerTime, &m_triggerTime);
    object->GetField(kTriggerCount, &m_triggerCount);
  }
  return 1;
}
