#pragma once
// Sorts the files of a compression preview into categories by a
// classification mode, on a thread of its own while a view polls it. Each
// category adds up its files' sizes, compressed sizes and savings. Names
// are those the size report's classifier gives; dates, owner and group are
// read from the files on disk.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_NameHashTable.h"
#include "libqvmodel/classes/KVX_ClsModule.h"
#include "libqvmodel/classes/KVX_ClsResultsModule.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libtrestle/cls/KVX_ClsModeNames.h"
#include "libtrestle/cls/KVX_ClsThread.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_PZipReport;

struct tagKVX_PZIP_CATEGORY {
  std::string name;
  uint32_t files = 0;
  uint64_t space = 0;       // bytes read
  uint64_t compressed = 0;  // bytes once compressed
  uint64_t saved = 0;       // the files' savings
};

class KVX_PZipClassifier : public KVX_ClsThread {
 public:
  KVX_PZipClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params);
  // Stops a running classification.
  ~KVX_PZipClassifier() override;

  // Starts sorting the report's files by mode, replacing the categories
  // held; the report stays the caller's and unchanged until the status is
  // no longer 11; a mode the size report's classifier does not know fails
  // the run. 0 while a classification runs.
  int ClassifyReport(KVX_PZipReport* report, uint32_t mode);

  uint32_t GetClsMode() const { return m_mode; }
  const char* GetClsModeDescription() const { return KVX_GetPZipClsModeName(m_mode); }
  // Read once the status is no longer 11, as the categories.
  uint32_t GetTotalCategories() const { return static_cast<uint32_t>(m_cats.size()); }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  KVX_ClsModule* GetModule() { return &m_module; }
  KVX_ClsCommand* GetClsCommand() { return &m_command; }
  KVX_ClsResultsModule* GetResultsModule() { return &m_results; }
  KVX_NameHashTable<tagKVX_PZIP_CATEGORY*>* GetCatHash() { return &m_hash; }
  // The categories in the order they were made.
  const std::vector<std::unique_ptr<tagKVX_PZIP_CATEGORY>>& GetCategories() const { return m_cats; }

 private:
  int Classify() override;
  void ClearResults() override;

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  uint32_t m_mode = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  KVX_ClsModule m_module;
  KVX_ClsCommand m_command;
  KVX_ClsResultsModule m_results;
  KVX_NameHashTable<tagKVX_PZIP_CATEGORY*> m_hash;
  std::vector<std::unique_ptr<tagKVX_PZIP_CATEGORY>> m_cats;
  KVX_PZipReport* m_report = nullptr;
};
