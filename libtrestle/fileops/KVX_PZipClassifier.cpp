/*
 * Groups the files of a compression preview by reusing the size classifier. ClassifyReport stores
 * the report and mode and starts the run; Classify then builds a temporary file tree and remembers
 * which preview file each tree entry came from. SortTree passes each entry with its category
 * record to a callback, which adds the file's figures to the matching category here. The report is
 * read throughout the run, so it must outlive it.
 */
#include "libtrestle/fileops/KVX_PZipClassifier.h"

#include <unordered_map>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libtrestle/cls/KVX_ClsFileTree.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestle/fileops/KVX_PZipReport.h"

KVX_PZipClassifier::KVX_PZipClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params)
    : KVX_ClsThread("KVX_PZipClassifier"),
      m_config(config),
      m_user(user),
      m_params(params),
      m_module(user),
      m_command(user) {}

// Stops the run while the members that Classify uses still exist.
KVX_PZipClassifier::~KVX_PZipClassifier() { StopProcess(); }

void KVX_PZipClassifier::ClearResults() {
  // The table holds plain pointers to categories owned by m_cats, so it is emptied before they are
  // freed.
  m_hash = KVX_NameHashTable<tagKVX_PZIP_CATEGORY*>();
  m_cats.clear();
  m_totalFiles = 0;
  m_totalSpace = 0;
}

int KVX_PZipClassifier::ClassifyReport(KVX_PZipReport* report, uint32_t mode) {
  if (report == nullptr || IsRunning()) return 0;
  // The old results may be cleared only once the thread is idle.
  WaitIdle();
  ClearResults();
  m_report = report;
  m_mode = mode;
  return StartRun();
}

int KVX_PZipClassifier::Classify() {
  KVX_ClsFileTree tree(m_config, m_user, m_params);
  tree.GetReport()->SetHostName(m_report->GetHostName());
  std::unordered_map<const tagKVX_SIZE_LIST_ITEM*, const tagKVX_PZIP_FILE*> files;
  const uint32_t count = m_report->GetFileCount();
  std::string owner, group;
  KVX_ClsFileStat held;
  for (auto* item = m_report->GetFiles()->GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_PZIP_FILE* file = item->GetPayload();
    if (file == nullptr) continue;
    // Dates, owner and group are reset for each file, so a failed read cannot pass on the previous
    // file's values.
    tagKVX_FILE_DATE dates = {0, 0, 0};
    owner.clear();
    group.clear();
    held.Read(file->path.c_str(), 1, &dates, &owner, &group);
    tagKVX_SIZE_LIST_ITEM* entry = tree.AddFile(file->path.c_str(), file->size, &dates, 0x20, owner.c_str(),
                                                group.c_str());
    if (entry == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PZipClassifier: Cannot add file - %s", file->path.c_str());
      continue;
    }
    files.emplace(entry, file);
    // Files the tree refused are skipped above and appear in neither total.
    m_totalFiles++;
    m_totalSpace += file->size;
    // A 0 here ends the run as failed, before any category is made.
    if (!CountItem(count)) return 0;
  }

  // Each category of the size classifier has one here, found by its record.
  std::unordered_map<const tagKVX_CLS_CATEGORY*, tagKVX_PZIP_CATEGORY*> byRecord;
  KVX_SizeClassifier classifier(m_config, m_user, m_params, nullptr);
  classifier.SetFetchUserNames(1);
  return SortTree(&tree, &classifier, m_mode, [&](const tagKVX_SIZE_LIST_ITEM* entry, tagKVX_CLS_CATEGORY* record) {
    auto found = files.find(entry);
    if (found == files.end()) return 0;
    // The lookup inserts a null pointer for a record not seen before; through the reference, the
    // new category is stored in the map itself.
    tagKVX_PZIP_CATEGORY*& category = byRecord[record];
    if (category == nullptr) {
      // Each category is allocated separately, so pointers in byRecord and m_hash stay valid when
      // the vector grows.
      m_cats.emplace_back(new tagKVX_PZIP_CATEGORY);
      category = m_cats.back().get();
      category->name = record->name;
      if (!m_hash.Add(category->name.c_str(), category)) return 0;
    }
    // Two files of 100 and 50 bytes that compress to 40 and 30 give files 2, space 150 and
    // compressed 70.
    ++category->files;
    category->space += found->second->size;
    category->compressed += found->second->compressed;
    category->saved += found->second->GetSaved();
    return 1;
  });
}
