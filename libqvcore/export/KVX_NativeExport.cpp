/*
 * Saves an analysis report as a native report file, cut on request to a number of directory levels
 * and of files per directory. Without a cut the report saves itself directly. Otherwise it is
 * saved to a private temporary file and loaded into a second report, whose tree Prune shortens
 * before that copy is saved to the target. The caller's report thus keeps its entries, and only
 * its two export settings change for a moment during a direct save.
 */
#include "libqvcore/export/KVX_NativeExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

namespace {

// Drops every entry but the perDir largest files (ties: name bytes); the
// others keep their order.
void KeepLargestFiles(tagKVX_SIZE_LIST* list, uint32_t perDir) {
  // Entries with a subtree are directories; they are neither counted against the limit nor
  // removed.
  std::vector<tagKVX_SIZE_LIST_ITEM*> files;
  for (tagKVX_SIZE_LIST_ITEM* item = list->first; item != nullptr; item = item->next)
    if (item->subtree == nullptr) files.push_back(item);
  if (files.size() <= perDir) return;
  std::sort(files.begin(), files.end(), [](const tagKVX_SIZE_LIST_ITEM* a, const tagKVX_SIZE_LIST_ITEM* b) {
    if (a->size != b->size) return a->size > b->size;
    // Equal sizes are decided by name, so the choice does not depend on the order of the list.
    return strcmp(a->name, b->name) < 0;
  });
  files.resize(perDir);
  // Sorted again, now by address, because binary_search below looks up the pointers themselves.
  std::sort(files.begin(), files.end());
  tagKVX_SIZE_LIST_ITEM* first = nullptr;
  tagKVX_SIZE_LIST_ITEM* last = nullptr;
  uint32_t count = 0;
  for (tagKVX_SIZE_LIST_ITEM* item = list->first; item != nullptr;) {
    // Read before the link is cleared, or the walk would end at the first kept entry.
    tagKVX_SIZE_LIST_ITEM* next = item->next;
    if (item->subtree != nullptr || std::binary_search(files.begin(), files.end(), item)) {
      item->next = nullptr;
      if (last != nullptr) last->next = item;
      else first = item;
      last = item;
      ++count;
    }
    item = next;
  }
  list->first = first;
  list->last = last;
  list->count = count;
}

// Entries stay in the report's pool; an unlinked one is simply not written.
void Prune(KVX_SizeTree* root, uint32_t levels, uint32_t perDir) {
  // A list of pending nodes instead of recursion, so a deep tree does not use up the call stack.
  // The root is level 0 and the inputs are level 1.
  std::vector<std::pair<KVX_SizeTree*, uint32_t>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    tagKVX_SIZE_LIST* list = node->GetItemList();
    // With levels 1 the inputs keep their entries, while their subdirectories, at level 2, stay as
    // entries with an empty list. Nothing below them is visited.
    if (level > levels) {
      list->first = list->last = nullptr;
      list->count = 0;
      continue;
    }
    // The root's own list is not cut, so inputs that are single files all remain.
    if (level > 0) KeepLargestFiles(list, perDir);
    for (tagKVX_SIZE_LIST_ITEM* item = list->first; item != nullptr; item = item->next)
      if (item->subtree != nullptr) pending.push_back({item->subtree, level + 1});
  }
}

int Fail(uint32_t code, uint32_t* error) {
  if (error != nullptr) *error = code;
  return 0;
}

}  // namespace

int KVX_NativeExport(KVX_SizeReport* report, const char* file, uint32_t levels, uint32_t filesPerDir,
                     uint32_t* error) {
  if (error != nullptr) *error = 0;
  if (report == nullptr || file == nullptr || file[0] == 0) return Fail(EINVAL, error);
  if (levels == 0) levels = 1;
  const uint32_t keptLevels = report->GetExportLevels();
  const uint32_t keptPerLevel = report->GetExportPerLevel();
  if (levels >= KVX_EXPORT_ALL && filesPerDir >= KVX_EXPORT_ALL) {
    report->SetExportLevels(levels);
    report->SetExportPerLevel(filesPerDir);
    int saved = report->Save(file, nullptr, nullptr, error);
    // Put back whether or not the save succeeded, since the settings belong to the caller.
    report->SetExportLevels(keptLevels);
    report->SetExportPerLevel(keptPerLevel);
    return saved;
  }

  // The cut is made on a copy read back from a private file, so the report
  // keeps every entry for the saves that follow.
  char temp[KVX_PATH_SIZE];
  std::string copyFile;
  if (KVX_GetTempDir(temp, sizeof(temp))) {
    copyFile = std::string(temp) + "/native-export-XXXXXX";
    int fd = mkstemp(copyFile.data());
    // Only the reserved name is needed; Save and Load open the file by its path.
    if (fd >= 0) close(fd);
    else copyFile.clear();
  }
  if (copyFile.empty()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_NativeExport: cannot create a temporary file (ERR:%d)", errno);
    return Fail(errno != 0 ? static_cast<uint32_t>(errno) : EIO, error);
  }
  uint32_t code = 0;
  int saved = 0;
  {
    KVX_SizeReport copy(nullptr, nullptr, nullptr);
    if (report->Save(copyFile.c_str(), nullptr, nullptr, &code) && copy.Load(copyFile.c_str(), 1, nullptr, &code)) {
      Prune(copy.GetSizeTree(), levels, filesPerDir);
      // Comes after the cut and before the save, because Prune changes the lists without touching
      // any totals.
      copy.UpdateTotals();
      copy.SetExportLevels(levels);
      copy.SetExportPerLevel(filesPerDir);
      saved = copy.Save(file, nullptr, nullptr, &code);
    }
  }
  // Reached after success and failure alike, so the private copy does not stay behind.
  unlink(copyFile.c_str());
  // A failure without a code is given as EIO, so the caller does not see 0 as the error.
  if (!saved) return Fail(code != 0 ? code : EIO, error);
  return 1;
}
