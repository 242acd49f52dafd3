#pragma once
// One threshold action that an analysis triggered, with the directory it
// triggered on. Process status 1 marks it selected for execution.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_SizeAction;

class KVX_SizeActionResult : public KVX_Object {
 public:
  KVX_SizeActionResult() = default;
  ~KVX_SizeActionResult() override = default;
  KVX_SizeActionResult(const KVX_SizeActionResult&) = default;
  KVX_SizeActionResult& operator=(const KVX_SizeActionResult&) = default;

  uint32_t GetResultId() const { return m_resultId; }
  void SetResultId(uint32_t id) { m_resultId = id; }
  uint32_t GetCondType() const { return m_condType; }
  void SetCondType(uint32_t type) { m_condType = type; }
  uint32_t GetCondValue() const { return m_condValue; }
  void SetCondValue(uint32_t value) { m_condValue = value; }
  uint32_t GetCondUnits() const { return m_condUnits; }
  void SetCondUnits(uint32_t units) { m_condUnits = units; }
  uint32_t GetProcessStatus() const { return m_processStatus; }
  void SetProcessStatus(uint32_t status) { m_processStatus = status; }
  const char* GetDirName() const { return m_dirName; }
  // Texts are cut at a UTF-8 boundary to fit their buffers.
  void SetDirName(const char* name);
  uint32_t GetActionType() const { return m_actionType; }
  void SetActionType(uint32_t type) { m_actionType = type; }
  const char* GetActionValue() const { return m_actionValue; }
  void SetActionValue(const char* value);

  // Whether the administrator set the action (KVX_SizeAction::GetSetBy):
  // taken from the command at the run, never read from a report.
  int IsSetByAdministrator() const { return m_setByAdministrator; }
  const char* GetSetBy() const { return m_setBy; }

  // Type, value, condition (type, value, units) and author of the action.
  void SetActionData(const KVX_SizeAction* action);
  // One line for lists: the action's sentence for its directory, cut to size - 1 bytes.
  int BuildDescription(char* buffer, uint32_t size) const;

 private:
  uint32_t m_resultId = 0;
  uint32_t m_condType = 0;
  uint32_t m_condValue = 0;
  uint32_t m_condUnits = 0;
  uint32_t m_processStatus = 0;
  char m_dirName[KVX_PATH_SIZE] = {};
  uint32_t m_actionType = 0;
  char m_actionValue[KVX_PATH_SIZE] = {};
  int m_setByAdministrator = 0;
  char m_setBy[KVX_NAME_SIZE] = {};
};
