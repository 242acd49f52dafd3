#pragma once
// What a disk space monitor does when its condition holds: report a status,
// send an e-mail, start an analysis command; once or again after a while.
// The trigger state belongs to the running engine; the stored form keeps
// it, so an alert sent before a restart is not sent again for the same
// condition.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

// What the Serialize and Deserialize members of the monitors carry: the
// definition only (what clients edit), the definition with the run-time
// state (what status readers get), or the stored form (the definition with
// the actions' trigger state; a missing trigger state means no alert sent).
// Any other value is the run-time form.
constexpr int KVX_SPACE_MON_DEFINITION = 0;
constexpr int KVX_SPACE_MON_RUN_TIME = 1;
constexpr int KVX_SPACE_MON_STORED = 2;

// Command types of a monitor action: a command of the list, or the one the
// server makes for the monitor's path.
constexpr uint32_t KVX_SPACE_CMD_NAMED = 0;
constexpr uint32_t KVX_SPACE_CMD_DEFAULT = 1;

class KVX_SpaceMonAction : public KVX_Object {
 public:
  KVX_SpaceMonAction();
  ~KVX_SpaceMonAction() override;

  int IsValid() const { return m_valid; }
  uint32_t GetActionId() const { return m_actionId; }
  void SetActionId(uint32_t id) { m_actionId = id; }
  int IsTriggered() const { return m_triggered; }
  void SetTriggered(int flag) { m_triggered = flag; }
  uint64_t GetTriggerTime() const { return m_triggerTime; }
  void SetTriggerTime(uint64_t time) { m_triggerTime = time; }
  // When it fired on the monotonic clock (100 ns units): a repeat waits
  // elapsed time from it. Known only to the process that saw it fire (0
  // flag: not known; never stored).
  int IsTriggerSteadyKnown() const { return m_triggerSteadyKnown; }
  int64_t GetTriggerSteady() const { return m_triggerSteady; }
  void SetTriggerSteady(int64_t steady) {
    m_triggerSteady = steady;
    m_triggerSteadyKnown = 1;
  }
  uint32_t GetTriggerCount() const { return m_triggerCount; }
  void SetTriggerCount(uint32_t count) { m_triggerCount = count; }
  void AddTrigger() { ++m_triggerCount; }
  uint32_t GetCondType() const { return m_condType; }
  void SetCondType(uint32_t type) { m_condType = type; }
  uint32_t GetCondValue() const { return m_condValue; }
  void SetCondValue(uint32_t value) { m_condValue = value; }
  uint32_t GetCondUnits() const { return m_condUnits; }
  void SetCondUnits(uint32_t units) { m_condUnits = units; }
  uint32_t GetRepStatus() const { return m_repStatus; }
  void SetRepStatus(uint32_t status) { m_repStatus = status; }
  const char* GetRepStatusString() const { return m_repStatusString; }
  void SetRepStatusString(const char* text);
  int GetSendEmail() const { return m_sendEmail != 0 ? 1 : 0; }
  void SetSendEmail(uint32_t flag) { m_sendEmail = flag; }
  uint32_t GetEmailFormat() const { return m_emailFormat; }
  void SetEmailFormat(uint32_t format) { m_emailFormat = format; }
  const char* GetEmailAddress() const { return m_emailAddress; }
  void SetEmailAddress(const char* text);
  int GetExecuteCommand() const { return m_executeCommand != 0 ? 1 : 0; }
  void SetExecuteCommand(uint32_t flag) { m_executeCommand = flag; }
  uint32_t GetCommandType() const { return m_commandType; }
  void SetCommandType(uint32_t type) { m_commandType = type; }
  // The command it starts goes by its id; the name is what it is shown as
  // (the server writes the command's name of the moment into it). An id of
  // KVX_NO_ID names none yet: the server maps the name to an id once, when
  // the action is set or read from an older profile.
  const char* GetCommandName() const { return m_commandName; }
  void SetCommandName(const char* text);
  uint32_t GetCommandId() const { return m_commandId; }
  void SetCommandId(uint32_t id) { m_commandId = id; }
  int GetRepeatAction() const { return m_repeatAction != 0 ? 1 : 0; }
  void SetRepeatAction(uint32_t flag) { m_repeatAction = flag; }
  uint32_t GetRepeatTimeValue() const { return m_repeatTimeValue; }
  void SetRepeatTimeValue(uint32_t value) { m_repeatTimeValue = value; }
  uint32_t GetRepeatTimeUnits() const { return m_repeatTimeUnits; }
  void SetRepeatTimeUnits(uint32_t units) { m_repeatTimeUnits = units; }

  // The definition; the run-time form adds the trigger state, the stored
  // form adds it once the action has fired.
  int Serialize(KVX_ConfigObj* object, int runTime) const;
  // The definition from its defaults up; the trigger state is read (missing:
  // never fired) in the run-time and stored forms, otherwise it stays as it is.
  int Deserialize(const KVX_ConfigObj* object, int runTime);

 private:
  void SetDefinitionDefaults();

  int m_valid = 1;
  uint32_t m_actionId = KVX_NO_ID;
  int m_triggered = 0;
  uint64_t m_triggerTime = 0;
  int m_triggerSteadyKnown = 0;
  int64_t m_triggerSteady = 0;
  uint32_t m_triggerCount = 0;
  uint32_t m_condType;
  uint32_t m_condValue;
  uint32_t m_condUnits;
  uint32_t m_repStatus;
  char m_repStatusString[KVX_NAME_SIZE];
  uint32_t m_sendEmail;
  uint32_t m_emailFormat;
  char m_emailAddress[KVX_NAME_SIZE];
  uint32_t m_executeCommand;
  uint32_t m_commandType;
  char m_commandName[KVX_NAME_SIZE];
  uint32_t m_commandId;
  uint32_t m_repeatAction;
  uint32_t m_repeatTimeValue;
  uint32_t m_repeatTimeUnits;
};
