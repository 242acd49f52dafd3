#pragma once
// A computation of file signatures over the inputs' files.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_FileOpCommand.h"

// Signature types.
constexpr uint32_t KVX_SIG_MD5 = 0;
constexpr uint32_t KVX_SIG_SHA1 = 1;
constexpr uint32_t KVX_SIG_SHA256 = 2;
constexpr uint32_t KVX_SIG_SHA512 = 3;
constexpr uint32_t KVX_SIG_CRC32 = 4;

class KVX_HashCommand : public KVX_FileOpCommand {
 public:
  explicit KVX_HashCommand(KVP_ConfigUser* user);
  ~KVX_HashCommand() override;
  KVX_HashCommand(const KVX_HashCommand& other);
  KVX_HashCommand& operator=(const KVX_HashCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;

  // Stores the mode only: the delays stay as they were set.
  void SetPerfMode(uint32_t mode) override { m_perfMode = mode; }
  uint32_t GetPerfMode() const override { return m_perfMode; }

  uint32_t GetSignatureType() const { return m_signatureType; }
  void SetSignatureType(uint32_t type) { m_signatureType = type; }
  // Threads that hash (the streams of the file-operation commands).
  uint32_t GetProcessThreads() const { return m_streamCount; }
  void SetProcessThreads(uint32_t count) { m_streamCount = count; }
  uint32_t GetDirScanThreads() const { return m_maxScanThreads; }
  void SetDirScanThreads(uint32_t count) { m_maxScanThreads = count; }
  uint32_t GetDirScanMode() const { return m_dirScanMode; }
  void SetDirScanMode(uint32_t mode) { m_dirScanMode = mode; }
  int GetSaveReport() const { return m_saveReport; }
  void SetSaveReport(int flag) { m_saveReport = flag; }
  uint32_t GetReportType() const { return m_reportType; }
  void SetReportType(uint32_t type) { m_reportType = type; }
  const char* GetReportFile() const { return m_reportFile; }
  void SetReportFile(const char* path);
  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* title);

  // "MD5", "SHA-1", "SHA-256", "SHA-512", "CRC-32"; "INV" for others.
  static const char* GetSignatureName(uint32_t type);

 private:
  void SetDefaults();

  uint32_t m_signatureType;
  uint32_t m_perfMode;
  uint32_t m_dirScanMode;
  int m_saveReport;
  uint32_t m_reportType;
  char m_reportFile[KVX_PATH_SIZE];
  char m_reportTitle[KVX_PATH_SIZE];
};
