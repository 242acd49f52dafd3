#pragma once
// Compression preview: each file is deflated at the command's level into a
// sink that only counts (raw deflate size), on as many threads as the
// command's streams. Nothing is written. The report keeps the command's
// maximum number of files, largest saving first.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_List.h"
#include "libtrestle/fileops/KVX_FileOpEngine.h"
#include "libtrestle/fileops/KVX_PZipCommand.h"
#include "libtrestle/fileops/KVX_PZipReport.h"

class KVX_PZipWorker;

struct tagKVX_PZIP_PROGRESS_INFO {
  const char* path;     // file just measured
  uint64_t size;        // its bytes
  uint64_t compressed;  // its raw deflate size
};
typedef int (*KVX_PZipProgressCallback)(tagKVX_PZIP_PROGRESS_INFO* info, void* data);

class KVX_PZipManager : public KVX_FileOpEngine {
 public:
  KVX_PZipManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_PZipManager() override;

  // Takes a copy of the command and the listing its selection came from
  // (see KVX_Listing): files that are no longer the listed ones are not
  // read. 0 while a run goes on, without inputs or with an unlisted input.
  int Init(KVX_PZipCommand* command, KVX_Listing listing);

  int IsProgressReported() override { return m_command.GetShowProgress(); }
  // "Processed: %s, Files: %lu, Perf: %.0f Files/Sec, %.2f MB/sec".
  int UpdateStatusString() override;
  KVP_Command* GetCommand() override { return &m_command; }
  // The selection's, counted from the start.
  uint32_t GetTotalFiles() override { return SelectionFiles(m_totalFiles.load()); }
  uint64_t GetTotalSpace() override { return SelectionSpace(m_totalSpace.load()); }
  uint32_t GetSupportedStatuses() override { return 0x38C6E; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;
  // "Processed: %lu File%s, %s - Compressed: %s - Saved: %s".
  virtual int BuildProgressString(char* buffer, uint32_t length);

  KVX_PZipCommand* GetPZipCommand() { return &m_command; }
  KVX_PZipReport* GetReport() { return &m_report; }
  void AddTotalSpace(uint64_t bytes);
  uint32_t GetProcessFiles() const { return m_processFiles.load(); }
  uint64_t GetProcessSpace() const { return m_processSpace.load(); }
  uint64_t GetCompressSpace() const { return m_compressSpace.load(); }
  // Adds one file's bytes and its compressed bytes under the counter lock.
  void AddProcessSpace(uint64_t processed, uint64_t compressed);
  // Processed minus compressed space when that is positive, else 0.
  uint64_t GetSavedDiskSpace() const;
  void SetProgressCallback(KVX_PZipProgressCallback callback, void* data) {
    m_callback = callback;
    m_callbackData = data;
  }
  KVX_PZipProgressCallback GetProgressCallback() const { return m_callback; }
  void* GetProgressUserData() const { return m_callbackData; }

  // Raw deflate size of the bytes of the file open as fd (the caller keeps
  // it) at level (no header, no trailer); 0 with errno set when the file
  // cannot be read. Public for the tools that compare with it.
  static int MeasureFd(int fd, int level, uint32_t bufferSize, uint64_t* size, uint64_t* compressed,
                         KVX_FileOpEngine* engine);

  // ---- for the workers
  void RecordFile(const FileItem& item, uint64_t compressed);

 protected:
  int Run() override;
  void ResetCounters() override;
  KVX_FileOpCommand* GetOpCommand() override { return &m_command; }
  uint64_t GetRateBytes() override { return m_processSpace.load(); }
  uint32_t GetRateFiles() override { return m_processFiles.load(); }

 private:
  KVX_PZipReport m_report;
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_processFiles{0};
  std::atomic<uint64_t> m_processSpace{0};
  std::atomic<uint64_t> m_compressSpace{0};
  KVX_List<KVX_PZipWorker*> m_workers;
  KVX_PZipCommand m_command;
  std::mutex m_reportLock;
  KVX_PZipProgressCallback m_callback = nullptr;
  void* m_callbackData = nullptr;
};
