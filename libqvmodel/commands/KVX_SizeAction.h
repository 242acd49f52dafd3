#pragma once
// One threshold action of an analysis command: when the condition holds for
// the analysed data, the action runs.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_SizeAction : public KVX_Object {
 public:
  KVX_SizeAction();
  ~KVX_SizeAction() override;

  int IsValid() const { return m_valid; }
  uint32_t GetActionId() const { return m_actionId; }
  void SetActionId(uint32_t id) { m_actionId = id; }
  // 0 each input directory, 1 each directory under the condition directory, 2 one directory.
  uint32_t GetCondMode() const { return m_condMode; }
  void SetCondMode(uint32_t mode) { m_condMode = mode; }
  const char* GetCondDir() const { return m_condDir; }
  void SetCondDir(const char* path);
  // 0 greater than, 1 less than, 2 equal.
  uint32_t GetCondType() const { return m_condType; }
  void SetCondType(uint32_t type) { m_condType = type; }
  uint32_t GetCondValue() const { return m_condValue; }
  void SetCondValue(uint32_t value) { m_condValue = value; }
  // 0 files, 1-3 MB/GB/TB of data, 4-6 MB/GB/TB of free space, 7 percent of free space.
  uint32_t GetCondUnits() const { return m_condUnits; }
  void SetCondUnits(uint32_t units) { m_condUnits = units; }
  uint32_t GetActionType() const { return m_actionType; }
  void SetActionType(uint32_t type) { m_actionType = type; }
  const char* GetActionValue() const { return m_actionValue; }
  void SetActionValue(const char* value);

  // Who set the action's program or file: the account's name ("" for an
  // action stored before the server recorded it) and whether it was the
  // administrator. Only the server sets them, from the session that set the
  // action; a peer's values are never taken.
  const char* GetSetBy() const { return m_setBy; }
  int IsSetByAdministrator() const { return m_setByAdministrator; }
  void SetSetBy(const char* name, int administrator);
  // 1 for the types that run a program (5, 6).
  static int IsProgramType(uint32_t type) { return type == 5 || type == 6 ? 1 : 0; }
  // The file or folder a report file action writes ("" for an action that
  // writes none); the report of the store's own format always goes to a
  // folder (the path then ends in '/').
  std::string GetWrittenTarget() const;
  // 1 when only the administrator may set the action: it runs a program or
  // writes a report file (no report file may go into the server's own
  // folders, so every one is written elsewhere on the host). Else 0; *why
  // says what the action does (for the refusal).
  int NeedsAdministrator(std::string* why) const;
  // 1 for an action only the administrator may set that was stored before
  // the server recorded who set it: it is not run until he confirms it.
  int IsSetBeforeAuthors() const { return NeedsAdministrator(nullptr) && m_setBy[0] == 0 && !m_setByAdministrator; }
  // How such an action (or "Always Save" file) is shown on a command's pages.
  static constexpr const char* kSetBeforeAuthorsText = "set before authors were recorded: not run";
  // What writing the report file target does, for a refusal.
  static std::string WritesText(const std::string& target);
  // 1 when the program or file differs from other's: a change sets it anew.
  int SetsOtherThan(const KVX_SizeAction& other) const;

  // Name tables; "INV" for values outside them.
  static const char* GetCondModeName(uint32_t mode);
  static const char* GetCondTypeName(uint32_t type);
  static const char* GetUnitsName(uint32_t units);
  static const char* GetActionTypeName(uint32_t type);
  const char* GetCondModeName() const { return GetCondModeName(m_condMode); }
  const char* GetCondTypeName() const { return GetCondTypeName(m_condType); }
  const char* GetUnitsName() const { return GetUnitsName(m_condUnits); }
  const char* GetActionTypeName() const { return GetActionTypeName(m_actionType); }

  // A readable sentence for the action, cut to length - 1 bytes.
  int BuildDescription(char* buffer, uint32_t length) const;

  int Serialize(KVX_ConfigObj* object) const;
  // Starts from an empty action; ids out of the tables keep the empty action's.
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 0;
  uint32_t m_actionId = KVX_NO_ID;
  uint32_t m_condMode = 0;
  char m_condDir[KVX_PATH_SIZE] = {};
  uint32_t m_condType = 0;
  uint32_t m_condValue = 0;
  uint32_t m_condUnits = 0;
  uint32_t m_actionType = 11;
  char m_actionValue[KVX_PATH_SIZE] = {};
  char m_setBy[KVX_NAME_SIZE] = {};
  int m_setByAdministrator = 0;
};
