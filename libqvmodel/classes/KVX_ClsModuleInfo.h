/*
 * Describes one plug-in module with plain values and fixed text arrays, so the implicit copy
 * duplicates every field. Deserialize and KVX_ClsModuleList both depend on that copy.
 * KVX_ClsModule builds on this class, overriding Validate and running the Serialize and
 * Deserialize here before handling its own lists.
 */
#pragma once
// Description of one classification plug-in module.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_ClsModuleInfo : public KVX_Object {
 public:
  KVX_ClsModuleInfo();
  ~KVX_ClsModuleInfo() override;

  // 1 when the module can be used: it has a name and a plain file name in
  // the plug-ins folder.
  virtual int Validate();

  // Set by the constructor and carried along by copying; it says nothing about the content, which
  // Validate checks.
  int IsValid() const { return m_valid; }
  uint32_t GetMatchCount() const { return m_matchCount; }
  void SetMatchCount(uint32_t count) { m_matchCount = count; }
  // Points into the object, so the text changes with the next set or read and must not be used
  // after the module is gone.
  const char* GetModuleName() const { return m_moduleName; }
  void SetModuleName(const char* text);
  const char* GetModuleVersion() const { return m_moduleVersion; }
  void SetModuleVersion(const char* text);
  const char* GetModuleDate() const { return m_moduleDate; }
  void SetModuleDate(const char* text);
  const char* GetModuleTime() const { return m_moduleTime; }
  void SetModuleTime(const char* text);
  const char* GetModuleStatus() const { return m_moduleStatus; }
  void SetModuleStatus(const char* text);
  const char* GetModuleAuthor() const { return m_moduleAuthor; }
  void SetModuleAuthor(const char* text);
  const char* GetIconName() const { return m_iconName; }
  void SetIconName(const char* text);
  const char* GetFileName() const { return m_fileName; }
  void SetFileName(const char* text);
  int IsProtected() const { return m_protected; }
  void SetProtected(int flag) { m_protected = flag; }
  uint32_t GetMode() const { return m_mode; }
  void SetMode(uint32_t mode) { m_mode = mode; }
  uint32_t GetModuleId() const { return m_moduleId; }
  void SetModuleId(uint32_t id) { m_moduleId = id; }

  // "MANUAL", "AUTO-EXTENSION", ... by mode; "MANUAL" for unknown modes.
  static const char* GetModeName(uint32_t mode);
  const char* GetModeName() const { return GetModeName(m_mode); }
  // 1 when the module's own mode needs a master group.
  int IsMasterGroupRequired() const;

  // Neither of these is virtual: called through a KVX_ClsModuleInfo pointer they handle the
  // description alone, even for a KVX_ClsModule.
  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 0;
  uint32_t m_matchCount = 0;
  // The text arrays start zero-filled, so a field that was not set reads as "".
  char m_moduleName[KVX_NAME_SIZE] = {};
  char m_moduleVersion[KVX_NAME_SIZE] = {};
  char m_moduleDate[KVX_NAME_SIZE] = {};
  char m_moduleTime[KVX_NAME_SIZE] = {};
  char m_moduleStatus[KVX_NAME_SIZE] = {};
  char m_moduleAuthor[KVX_NAME_SIZE] = {};
  char m_iconName[KVX_NAME_SIZE] = {};
  char m_fileName[KVX_NAME_SIZE] = {};
  int m_protected = 0;
  // Index into the mode table; the default 0 is "MANUAL".
  uint32_t m_mode = 0;
  uint32_t m_moduleId = KVX_NO_ID;
};
