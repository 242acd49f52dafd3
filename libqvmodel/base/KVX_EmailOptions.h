#pragma once
// Options of one kind of e-mail: subject, report format and flags, and which
// formats and flags the sender may choose from.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_EmailOptions : public KVX_Object {
 public:
  // 615 is the mask of the formats 0, 1, 2, 5, 6 and 9.
  KVX_EmailOptions(uint32_t format = 9, uint32_t supportedFormats = 615, uint32_t supportedFlags = 64);
  ~KVX_EmailOptions() override;

  int IsValid() const { return m_valid; }
  const char* GetSubject() const { return m_subject; }
  void SetSubject(const char* subject);
  uint32_t GetFormat() const { return m_format; }
  void SetFormat(uint32_t format) { m_format = format; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  uint32_t GetSupportedFlags() const { return m_supportedFlags; }
  void SetSupportedFlags(uint32_t flags) { m_supportedFlags = flags; }
  uint32_t GetSupportedFormats() const { return m_supportedFormats; }
  void SetSupportedFormats(uint32_t formats) { m_supportedFormats = formats; }

  // The bit (1 << format % 32) of the supported formats: nonzero when supported.
  uint32_t IsFormatSupported(uint32_t format) const { return m_supportedFormats & (1u << (format % 32)); }

  // Takes over other's settings; 0 for null.
  int SetContent(const KVX_EmailOptions* other);

  // Fields into object; reading sets the constructor's values first.
  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 0;
  char m_subject[KVX_NAME_SIZE] = {};
  uint32_t m_format;
  uint32_t m_flags = 0;
  uint32_t m_supportedFlags;
  uint32_t m_supportedFormats;
  // What Deserialize starts from.
  uint32_t m_defaultFormat;
  uint32_t m_defaultSupportedFormats;
  uint32_t m_defaultSupportedFlags;
};
