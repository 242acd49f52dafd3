#pragma once
// Compression of files into zip archives (deflate, zip64). Entry names are
// relative to the parent of their input, with '/'; symbolic links are not
// stored. Each archive is written under a temporary name and renamed when
// it closed whole; a move removes a source only after the archive holding
// it closed, and a failed run removes its partial archive.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libtrestle/fileops/KVX_FileOpEngine.h"
#include "libtrestle/fileops/KVX_ZipCommand.h"

class KVX_ZipFile;
class KVX_ZipWorker;

struct tagKVX_ZIP_PROGRESS_INFO {
  const char* path;    // file being compressed
  uint64_t size;       // its bytes
  uint32_t files;      // processed so far
  uint64_t space;      // processed bytes so far
};
typedef int (*KVX_ZipProgressCallback)(tagKVX_ZIP_PROGRESS_INFO* info, void* data);

class KVX_ZipManager : public KVX_FileOpEngine {
 public:
  KVX_ZipManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_ZipManager() override;

  // Takes a copy of the command and the listing its selection came from
  // (see KVX_Listing). 0 while a run goes on, without inputs, with an
  // input the report does not list, without a destination, with a level
  // above 9 or with split volumes (not offered; logged).
  int Init(KVX_ZipCommand* command, KVX_Listing listing);

  int IsProgressReported() override { return m_command.GetShowProgress(); }
  // "Compressed: %s, Files: %lu, Perf: %.0f Files/Sec, %.2f MB/sec".
  int UpdateStatusString() override;
  KVP_Command* GetCommand() override { return &m_command; }
  // The selection's, counted from the start.
  uint32_t GetTotalFiles() override { return SelectionFiles(m_totalFiles.load()); }
  uint64_t GetTotalSpace() override { return SelectionSpace(m_totalSpace.load()); }
  uint32_t GetSupportedStatuses() override { return 0x20C6E; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;
  // "Compressed: %lu File%s, " and the processed space.
  virtual int BuildProgressString(char* buffer, uint32_t length);

  KVX_ZipCommand* GetZipCommand() { return &m_command; }
  void AddTotalSpace(uint64_t bytes);
  uint32_t GetProcessedFiles() const { return m_processedFiles.load(); }
  uint64_t GetProcessedSpace() const { return m_processedSpace.load(); }
  void AddProcessedSpace(uint64_t bytes);
  void SetProgressCallback(KVX_ZipProgressCallback callback, void* data) {
    m_callback = callback;
    m_callbackData = data;
  }
  KVX_ZipProgressCallback GetProgressCallback() const { return m_callback; }
  void* GetProgressUserData() const { return m_callbackData; }

  // The archive path of each input (after Init): the one archive, or one
  // per input.
  std::string GetArchivePath(uint32_t input) const;

 protected:
  int Run() override;
  void ResetCounters() override;
  KVX_FileOpCommand* GetOpCommand() override { return &m_command; }
  uint64_t GetRateBytes() override { return m_processedSpace.load(); }
  void AddBlockBytes(uint64_t bytes) override;
  uint32_t GetRateFiles() override { return m_processedFiles.load(); }

 private:
  struct Archive;
  // Compresses one file into its archive; 1 when stored.
  int AddFile(Archive* archive, const FileItem& item, std::vector<char>* buffer);

  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_processedFiles{0};
  std::atomic<uint64_t> m_processedSpace{0};
  std::atomic<uint64_t> m_readBytes{0};  // of the files stored and the one being stored
  KVX_ZipCommand m_command;
  std::vector<std::string> m_archivePaths;  // per input
  std::string m_destDir;                     // absolute, normalised
  KVX_ZipProgressCallback m_callback = nullptr;
  void* m_callbackData = nullptr;
};
