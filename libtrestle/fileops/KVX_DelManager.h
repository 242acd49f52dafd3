#pragma once
// Delete of files and directory trees. Each tree is removed bottom-up with
// descriptors (openat without following links, unlinkat), so a symbolic
// link is removed as a link and nothing outside the selected tree is
// touched; "/" and mount points are refused. Wipe overwrites a regular
// file's bytes (zeros or random) and syncs them before the unlink.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libplinth/KVX_SafePath.h"
#include "libtrestle/fileops/KVX_FileOpEngine.h"

class KVX_DelWorker;

// Wipe modes.
constexpr uint32_t KVX_WIPE_ZEROS = 0;
constexpr uint32_t KVX_WIPE_RANDOM = 1;

class KVX_DelManager : public KVX_FileOpEngine {
 public:
  KVX_DelManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_DelManager() override;

  // Takes a copy of the command and the listing its selection came from
  // (see KVX_Listing). 0 while a delete runs, without inputs or with an
  // input the report does not list.
  int Init(KVX_DelCommand* command, KVX_ConfigObj* options, KVX_Listing listing);

  // The selection's totals, when the caller knows them (a results window
  // does): then the run's totals are these from the start, its progress is
  // the share deleted, and a stopped run can say how much of them went.
  // Set before the start; 0 files: not known.
  void SetSelection(uint32_t files, uint64_t space) {
    m_selectionFiles = files;
    m_selectionSpace = space;
  }
  uint32_t GetSelectionFiles() const { return m_selectionFiles; }
  uint64_t GetSelectionSpace() const { return m_selectionSpace; }
  // Keeps the path of every file and directory the run deletes, in order,
  // for a window that takes them out of its view. Set before the start.
  void SetKeepDeleted(int keep) { m_keepDeleted = keep; }
  // The kept paths; read once the run has ended.
  const std::vector<std::string>& GetDeletedPaths() const { return m_deletedPaths; }

  int IsProgressReported() override { return m_selectionFiles != 0 ? 1 : 0; }
  uint32_t GetProgress() override;
  // "Total: %s, Files: %ld, Perf: %.2f MB/sec"; with a known selection
  // "Deleted: %ld of %ld Files, %s of %s, Perf: %.2f MB/sec".
  int UpdateStatusString() override;
  KVP_Command* GetCommand() override { return &m_command; }
  // The selection's totals when known, else what was deleted so far.
  uint32_t GetTotalFiles() override { return m_selectionFiles != 0 ? m_selectionFiles : m_totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_selectionFiles != 0 ? m_selectionSpace : m_totalSpace.load(); }
  // What was deleted so far.
  uint32_t GetDeletedFiles() const { return m_totalFiles.load(); }
  uint64_t GetDeletedSpace() const { return m_totalSpace.load(); }
  uint32_t GetSupportedStatuses() override { return 0x20C0E; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;
  // "Deleted: %ld File%s, " and the total space.
  virtual int BuildProgressString(char* buffer, uint32_t length);

  KVX_DelCommand* GetDelCommand() { return &m_command; }
  void AddErrorFiles() { m_errorFiles.fetch_add(1); }
  void AddTotalFiles() { m_totalFiles.fetch_add(1); }
  void AddTotalSpace(uint64_t bytes) { m_totalSpace.fetch_add(bytes); }
  void AddCompletedTasks() { m_completedTasks.fetch_add(1); }
  uint32_t GetCompletedTasks() const { return m_completedTasks.load(); }
  void AddCounters(uint32_t tasks, uint32_t files, uint64_t space);
  uint32_t GetScanMode() const { return m_scanMode; }
  void SetScanMode(uint32_t mode) { m_scanMode = mode; }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }
  void SetStatusString(const char* text) { SetStatusText(text); }

  // The folder that held the last input a thread deleted, kept for the
  // next input in it: a selection's files mostly share their folder, and
  // the folder held is the one reached and checked for the first of them.
  struct ParentCache {
    std::string path;
    KVX_SafePath walk;
    explicit ParentCache(const KVX_Listing* listing) : walk(listing) {}
  };
  // Removes one input (a file, a link or a tree), counting and logging as
  // it goes; run by the workers.
  void DeleteInput(uint32_t index, ParentCache* cache);

 protected:
  int Run() override;
  void ResetCounters() override;
  KVX_FileOpCommand* GetOpCommand() override { return &m_command; }
  uint64_t GetRateBytes() override { return m_totalSpace.load(); }
  uint32_t GetRateFiles() override { return m_totalFiles.load(); }

 private:
  // Empties the directory open as fd (path names it in the log) and
  // returns 1 when everything in it went.
  int DeleteTree(int fd, const std::string& path, uint64_t device, uint32_t index);
  int DeleteFileAt(int dirFd, const char* name, const std::string& path, const struct statx& st, uint32_t index);
  // Overwrites the file name in dirFd when it is still the entry listed.
  int WipeFileAt(int dirFd, const char* name, const std::string& path, const struct statx* listed);
  // Opens the folder name in dirFd when it is still the entry compared
  // (device, inode, owner); -1 with errno otherwise.
  int OpenSameDir(int dirFd, const char* name, const struct statx& compared);
  void KeepDeleted(const std::string& path);
  // The folder that held an input the run took away: with "remove the
  // directories left empty", one it left empty goes at the end of the run.
  void KeepEmptied(const std::string& folder);
  void RemoveEmptied();

  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_completedTasks{0};
  uint32_t m_scanMode = 0;
  std::atomic<uint32_t> m_nextInput{0};
  uint32_t m_selectionFiles = 0;
  uint64_t m_selectionSpace = 0;
  int m_keepDeleted = 0;
  std::mutex m_deletedLock;
  std::vector<std::string> m_deletedPaths;
  std::set<std::string> m_emptied;  // under m_deletedLock
  KVX_List<KVX_DelWorker*> m_workers;
  KVX_DelCommand m_command;

  friend class KVX_DelWorker;
};
