#pragma once
// Searches the files a loaded report records (never the disk): every file
// below the given directories is tested against a search command's rules
// and each match goes to a search report, on a worker thread that callers
// poll through the progress interface.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/reports/KVX_SizeTreeWalker.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SearchCommand;
class KVX_SearchReport;
class KVX_SizeReport;
class KVX_SizeTree;
class KVX_UserList;
struct tagKVX_SIZE_LIST_ITEM;

class KVX_SizeFinder : public KVX_ProgressObj, public KVX_SizeTreeWalker {
 public:
  KVX_SizeFinder(KVP_Config* config, KVP_ConfigUser* userConfig, KVX_ConfigObj* options);
  ~KVX_SizeFinder() override;

  // The four objects stay the caller's, unchanged, until the status leaves 11.
  int StartSearch(KVX_SizeReport* report, KVX_List<KVX_SizeTree*>* roots, KVX_SearchCommand* command,
                  KVX_SearchReport* searchReport);
  int StopAll();
  int ClearAll();
  int Init() { return ClearAll(); }

  uint32_t GetProgress() override { return m_progress.load(); }
  void SetProgress(uint32_t progress) override { m_progress.store(progress); }
  uint32_t GetProcessStatus() override { return m_processStatus.load(); }
  // A copy owned by the calling thread, valid until its next call here.
  const char* GetStatusString() override;
  void Destroy() override { delete this; }
  uint32_t GetTotalFiles() override { return m_totalFiles; }
  uint64_t GetTotalSpace() override { return m_totalSpace; }
  uint32_t GetStatusCode() const { return m_statusCode.load(); }
  // Read after the status has left 11.
  uint64_t GetProcessTime() const { return m_processTime; }
  double GetFilesPerSec() const { return m_filesPerSec; }

 protected:
  void ThreadFunc() override;
  int DoSearch(uint32_t* error);
  int SearchSizeTree(KVX_SizeTree* tree, uint32_t* error);
  int SearchFile(KVX_SizeTree* tree, tagKVX_SIZE_LIST_ITEM* item, uint32_t* error);

 private:
  void SetText(const char* text);

  KVP_Config* m_config;
  KVP_ConfigUser* m_userConfig;
  KVX_ConfigObj* m_options;
  mutable std::mutex m_textLock;
  char m_statusText[KVX_NAME_SIZE] = {};
  std::atomic<uint32_t> m_statusCode{0};
  KVX_SizeReport* m_report = nullptr;
  KVX_List<KVX_SizeTree*>* m_roots = nullptr;
  KVX_UserList* m_owners = nullptr;
  KVX_SearchCommand* m_command = nullptr;
  KVX_SearchReport* m_searchReport = nullptr;
  std::atomic<uint32_t> m_progress{0};
  uint32_t m_filesSearched = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint64_t m_processTime = 0;
  double m_filesPerSec = 0;
};
