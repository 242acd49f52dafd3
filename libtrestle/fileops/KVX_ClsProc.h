#pragma once
// A file action over a selection of a classification report: copy (process
// mode 2), move (3) or delete (6) of the files of the selected groups,
// classes or files. Paths are "<directory>/<name>" from the report's path
// dictionary. For copy and move the embedded copy command decides: its move
// flag makes it a move (else a copy, whichever of modes 2 and 3 was asked),
// and with KVX_COPY_META_INPUT_DIR each file keeps its directory below its
// input root under the destination (the path from the input directory that
// holds it), without it the files go straight into the destination (a
// second file of one name is left where it is). Each file is copied by the
// copy engine's own rules (KVX_FileCopier): overwrite mode, method,
// verification, flush, direct I/O and metadata as the command says; the
// folders made below the destination get their sources' metadata at the
// end. A file the overwrite mode keeps is logged as skipped, not as an
// error. A move deletes a source only once its copy is whole. The engine
// records the file items it
// moved or deleted; the caller takes them out of the report afterwards
// (KVX_ClsReport::RemoveFile with GetRemovedFiles).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libtrestle/cls/KVX_ClsSelect.h"
#include "libtrestle/copy/KVX_FileCopier.h"
#include "libtrestle/fileops/KVX_FileOpEngine.h"

class KVP_PathHash;

constexpr uint32_t KVX_CLS_PROC_COPY = 2;
constexpr uint32_t KVX_CLS_PROC_MOVE = 3;
constexpr uint32_t KVX_CLS_PROC_DELETE = 6;

// Raising privileges is not done on this system; 1.
int KVX_ElevatePermissions(uint32_t flags, uint32_t* error);

class KVX_ClsProc : public KVX_FileOpEngine {
 public:
  // One file the run removed from its place (moved or deleted).
  struct RemovedFile {
    KVX_ClsResultsClass* cls;
    tagKVP_FILE_EX* item;
  };

  KVX_ClsProc(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_ClsProc() override;

  // command (kept as a pointer: the caller's, alive for the run), the
  // report's path dictionary and the selection; the file list is taken at
  // once, so the selection may go after Init. 0 for another process mode,
  // an empty selection or (copy, move) no destination.
  // listing: what the report says of the selected files and the folders on
  // the way (see KVX_Listing); a report's listing must name every file.
  int Init(KVX_ClsCommand* command, KVP_PathHash* paths, tagKVX_CLS_SELECT* selection, KVX_Listing listing);

  int IsProgressReported() override { return 1; }
  // "Total Files: %ld, Processed: %ld, Perf: %.2f Files/sec".
  int UpdateStatusString() override;
  KVP_Command* GetCommand() override { return m_command; }
  uint32_t GetTotalFiles() override { return m_totalFiles; }
  uint64_t GetTotalSpace() override { return m_totalSpace.load(); }
  uint32_t GetSupportedStatuses() override { return 0x20C0C; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override;
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override;

  KVX_ClsCommand* GetClsCommand() { return m_command; }
  // Plain writes, as the delete engine has them.
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status); }
  void SetStatusString(const char* text) { SetStatusText(text); }
  // Files the overwrite mode kept at their destination.
  uint32_t GetSkippedFiles() const { return m_skippedFiles.load(); }
  uint32_t GetDoneFiles() const { return m_doneFiles.load(); }
  uint32_t GetAbortStatusCode() const { return m_abortStatusCode; }
  void SetAbortStatusCode(uint32_t code) { m_abortStatusCode = code; }
  // One more done or failed file, under the counter lock.
  void AddDoneFile() {
    m_counterLock.Wait(KVX_INFINITE);
    m_doneFiles.fetch_add(1);
    m_counterLock.Release();
  }
  void AddErrorFile() { AddErrorFiles(); }
  void AddTotalSpace(uint64_t bytes) {
    m_counterLock.Wait(KVX_INFINITE);
    m_totalSpace.fetch_add(bytes);
    m_counterLock.Release();
  }
  // What the run moved or deleted; read once the run has ended.
  const std::vector<RemovedFile>& GetRemovedFiles() const { return m_removed; }

 protected:
  int Run() override;
  void ResetCounters() override;
  KVX_FileOpCommand* GetOpCommand() override;
  uint64_t GetRateBytes() override { return m_totalSpace.load(); }
  uint32_t GetRateFiles() override { return m_doneFiles.load(); }
  uint32_t GetNamedStatuses() override { return 0x20C0E; }

 private:
  struct Job {
    KVX_ClsResultsClass* cls;
    tagKVP_FILE_EX* item;
    std::string path;
    uint64_t size;
  };
  int AddClassFiles(KVX_ClsResultsClass* cls);
  int AddGroupFiles(KVX_ClsResultsGroup* group, uint32_t depth);
  int AddJob(KVX_ClsResultsClass* cls, tagKVP_FILE_EX* item);
  // The destination of a source below the destination directory: its name,
  // or with the folders kept the path below the input root that holds it (or
  // below "/" when none does).
  std::string DestinationOf(const std::string& source) const;
  class Copier;
  // The copier's result for job.path going to <destination>/<target>.
  KVX_FileCopier::Result CopyOne(Copier* copier, const Job& job, const std::string& target);
  // Makes the folders of target below the destination, links not
  // followed, and notes each with its source folder; 0 after a logged error.
  int MakeFolders(const std::string& source, const std::string& target);
  int DeleteOne(const Job& job);

  KVX_ClsCommand* m_command = nullptr;
  KVP_PathHash* m_paths = nullptr;
  uint32_t m_mode = 0;
  int m_keepFolders = 0;
  std::string m_destination;
  std::shared_ptr<KVX_SafePath> m_destRoot;  // held for the run
  std::vector<std::string> m_roots;
  std::vector<Job> m_jobs;
  std::vector<RemovedFile> m_removed;
  // Destinations written by this run: a second file that maps to one is skipped.
  std::set<std::string> m_targets;
  // Folders below the destination that received files, with their sources.
  std::map<std::string, std::string> m_folders;
  // The folders of m_folders that this run made: only they get metadata.
  std::set<KVX_SafePath::DirId> m_madeDirs;
  uint32_t m_totalFiles = 0;
  uint32_t m_abortStatusCode = 0;
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_doneFiles{0};
  std::atomic<uint32_t> m_skippedFiles{0};
};
