#pragma once
// File signatures (MD5, SHA-1, SHA-256, SHA-512, CRC-32) of the inputs'
// files on the command's process threads; each signature goes into the
// embedded report.
#include <atomic>
#include <cstdint>

#include "libtrestle/fileops/KVX_FileOpEngine.h"
#include "libtrestle/fileops/KVX_FileProcessor.h"
#include "libtrestle/fileops/KVX_HashCommand.h"
#include "libtrestle/fileops/KVX_HashReport.h"

class KVX_HashManager : public KVX_FileOpEngine {
 public:
  KVX_HashManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_HashManager() override;

  // Takes a copy of the command and the listing its selection came from
  // (see KVX_Listing; the user naming paths of his own when none). 0 while a
  // run goes on, without inputs, with an input the report does not list or
  // with an unknown signature type.
  int Init(KVX_HashCommand* command, KVX_Listing listing = KVX_Listing::UserNamedPaths());

  int IsProgressReported() override { return 0; }
  // "Total: %s, Files: %ld".
  int UpdateStatusString() override;
  KVP_Command* GetCommand() override { return &m_command; }
  // The report's results object.
  KVX_ConfigObj* GetResults() override { return m_report.GetResults(); }
  uint32_t GetTotalFiles() override { return m_processFiles.load(); }
  uint64_t GetTotalSpace() override { return m_processSpace.load(); }
  uint32_t GetSupportedStatuses() override { return 0x20C0E; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;

  KVX_HashCommand* GetHashCommand() { return &m_command; }
  KVX_HashReport* GetHashReport() { return &m_report; }
  KVX_FileProcessor* GetFileProcessor() { return &m_processor; }
  int GetCanceled() const { return IsCanceled(); }
  uint32_t GetProcessFiles() const { return m_processFiles.load(); }
  uint64_t GetProcessSpace() const { return m_processSpace.load(); }
  uint32_t GetSignatureType() const { return m_command.GetSignatureType(); }
  uint32_t GetSignatureCount() const { return m_report.GetSignatureCount(); }

  // Digest of the file open as fd (read from where it stands; the caller
  // keeps it); 0 with errno set when it cannot be read. length gets the
  // digest's bytes. engine (may be null) gives delays and the stop.
  static int HashFd(int fd, uint32_t type, unsigned char* digest, uint32_t* length, uint64_t* size,
                      KVX_FileOpEngine* engine);

  // ---- for the workers
  void RecordFile(const FileItem& item, const unsigned char* digest, uint32_t length);

 protected:
  int Run() override;
  void ResetCounters() override;
  KVX_FileOpCommand* GetOpCommand() override { return &m_command; }
  uint64_t GetRateBytes() override { return m_processSpace.load(); }
  uint32_t GetRateFiles() override { return m_processFiles.load(); }

 private:
  std::atomic<uint32_t> m_processFiles{0};
  std::atomic<uint64_t> m_processSpace{0};
  KVX_FileProcessor m_processor;
  KVX_HashCommand m_command;
  KVX_HashReport m_report;
};
