#pragma once
// One action of a file search, fired when enough files matched.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_SearchAction : public KVX_Object {
 public:
  KVX_SearchAction();
  ~KVX_SearchAction() override;

  uint32_t GetActionId() const { return m_actionId; }
  void SetActionId(uint32_t id) { m_actionId = id; }
  uint32_t GetActionOperator() const { return m_actionOperator; }
  void SetActionOperator(uint32_t op) { m_actionOperator = op; }
  // The match count the action's firing is measured against.
  uint32_t GetActionTrigger() const { return m_actionTrigger; }
  void SetActionTrigger(uint32_t trigger) { m_actionTrigger = trigger; }
  uint32_t GetTriggerMode() const { return m_triggerMode; }
  void SetTriggerMode(uint32_t mode) { m_triggerMode = mode; }
  uint32_t GetActionType() const { return m_actionType; }
  void SetActionType(uint32_t type) { m_actionType = type; }
  // "EMAIL-HTML" ... "EMAIL-JSON" for 0 to 14, "INV" for other types.
  const char* GetActionTypeName() const;
  // The address, file or command line the action uses.
  const char* GetActionValue() const { return m_actionValue; }
  void SetActionValue(const char* value);
  int GetEnable() const { return m_enable; }
  void SetEnable(int enable) { m_enable = enable; }

 private:
  int m_valid = 1;
  uint32_t m_actionId = 0;
  uint32_t m_actionOperator = 0;
  uint32_t m_actionTrigger = 0;
  uint32_t m_triggerMode = 0;
  uint32_t m_actionType = 0;
  char m_actionValue[KVX_PATH_SIZE];
  int m_enable = 1;
};
