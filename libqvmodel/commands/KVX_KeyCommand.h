#pragma once
// One keyboard shortcut: the command it starts and its key sequence as text.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_KeyCommand : public KVX_Object {
 public:
  explicit KVX_KeyCommand(uint32_t cmdId = 0, const char* key = nullptr);
  ~KVX_KeyCommand() override;

  int IsValid() const { return m_valid; }
  uint32_t GetCmdId() const { return m_cmdId; }
  void SetCmdId(uint32_t id) { m_cmdId = id; }
  const char* GetKey() const { return m_key; }
  void SetKey(const char* key);

  // The command's keyword ("START", "EXIT", ...); "INV" for ids without one.
  static const char* GetCmdName(uint32_t commandId);
  const char* GetName() const { return GetCmdName(m_cmdId); }
  // Highest command id that has a keyword or a description.
  static constexpr uint32_t kLastCommandId = 23;

  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 0;
  uint32_t m_cmdId;
  char m_key[KVX_NAME_SIZE] = {};
};
