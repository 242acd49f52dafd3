/*
 * Holds one notification as plain values: a type, an on/off choice and two fixed-size text buffers
 * that the object carries itself, so a copy of it shares no text with the original. A new sound is
 * off and has no file until the setters change that.
 */
#pragma once
// One sound notification: the event it belongs to, whether it plays and the
// sound file.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_Sound : public KVX_Object {
 public:
  KVX_Sound(uint32_t type = 0, const char* description = nullptr);
  ~KVX_Sound() override;

  int IsValid() const { return m_valid; }
  uint32_t GetType() const { return m_type; }
  void SetType(uint32_t type) { m_type = type; }
  int IsEnabled() const { return m_enabled; }
  void SetEnabled(int enabled) { m_enabled = enabled; }
  const char* GetFileName() const { return m_fileName; }
  void SetFileName(const char* fileName);
  const char* GetDescription() const { return m_description; }
  void SetDescription(const char* description);

  int Serialize(KVX_ConfigObj* object) const;

 private:
  int m_valid = 0;
  uint32_t m_type;
  int m_enabled = 0;
  char m_fileName[KVX_PATH_SIZE] = {};
  char m_description[KVX_NAME_SIZE] = {};
};
