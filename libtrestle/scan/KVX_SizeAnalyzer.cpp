/*
 * Tests each threshold action of a command against directories of a size report and records the
 * hits. AnalyzeSizeTree drops the old results, zeroes the hit counts of the whole tree, picks the
 * directories each action is about, and passes them through Measure and Holds. File counts and
 * data sizes come from the tree, free space from the live file system. The report's list owns the
 * results once they are added.
 */
#include "libtrestle/scan/KVX_SizeAnalyzer.h"

#include <sys/statvfs.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_Report.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

namespace {

constexpr double kMB = 1048576.0;

// Tries 256 bytes first. If that is too small, the length BuildFullName reports sizes the second
// try: 300 characters get a buffer of 301 with the terminator. Empty when both fail.
std::string FullName(const KVX_SizeTree* node) {
  uint32_t length = 0;
  std::string path(256, '\0');
  if (!node->BuildFullName(path.data(), static_cast<uint32_t>(path.size()), &length)) {
    path.assign(static_cast<size_t>(length) + 1, '\0');
    if (!node->BuildFullName(path.data(), static_cast<uint32_t>(path.size()), &length)) return std::string();
  }
  path.resize(length);
  return path;
}

// Equality drops the fraction, so a value of 5.7 equals a threshold of 5. An unknown type holds
// for nothing.
int Holds(uint32_t type, double value, uint32_t threshold) {
  switch (type) {
    case 0: return value > threshold;
    case 1: return value < threshold;
    case 2: return std::floor(value) == threshold;
    default: return 0;
  }
}

}  // namespace

int KVX_SizeAnalyzer::Measure(const KVX_SizeAction* action, const KVX_SizeTree* node, const char* path,
                              double* value) {
  const uint32_t units = action->GetCondUnits();
  if (units == 0) {
    *value = node->GetTotalFiles();
    return 1;
  }
  // Units 1 to 3 go up by 1024 each: 3221225472 bytes in units 2 are 3221225472 / 1024 / 1048576 =
  // 3.
  if (units <= 3) {
    *value = static_cast<double>(node->GetTotalSpace()) / std::pow(1024.0, units - 1) / kMB;
    return 1;
  }
  if (units > 7) return 0;
  struct statvfs fs;
  if (path == nullptr || statvfs(path, &fs) != 0) return 0;
  // f_bavail counts the blocks open to ordinary users, while the percentage below is taken of all
  // blocks; with reserved blocks even an empty file system stays below 100.
  const double freeBytes = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
  if (units == 7) {
    const double total = static_cast<double>(fs.f_blocks) * static_cast<double>(fs.f_frsize);
    *value = total > 0 ? freeBytes * 100.0 / total : 0;
    return 1;
  }
  *value = freeBytes / std::pow(1024.0, units - 4) / kMB;
  return 1;
}

int KVX_SizeAnalyzer::AnalyzeSizeTree(KVX_SizeCommand* command, KVX_SizeReport* report) {
  if (command == nullptr || report == nullptr) return 0;
  KVX_List<KVX_SizeActionResult*>* results = report->GetActionsResultList();
  // The list holds pointers, so the results are destroyed before it is cleared.
  for (auto* item = results->GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  results->Clear();
  KVX_SizeTree* root = report->GetSizeTree();
  // A new analysis counts its hits from nothing.
  std::vector<KVX_SizeTree*> nodes(1, root);
  // An explicit stack instead of recursion: the depth of the tree costs no call stack.
  while (!nodes.empty()) {
    KVX_SizeTree* node = nodes.back();
    nodes.pop_back();
    node->SetActionCount(0);
    for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next)
      if (item->subtree != nullptr) nodes.push_back(item->subtree);
  }
  for (auto* entry = command->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    const KVX_SizeAction* action = entry->GetPayload();
    std::vector<KVX_SizeTree*> dirs;
    const uint32_t mode = action->GetCondMode();
    if (mode == 0) {
      for (tagKVX_SIZE_LIST_ITEM* item = root->GetItemList()->first; item != nullptr; item = item->next)
        if (item->subtree != nullptr) dirs.push_back(item->subtree);
    } else if (mode == 1 || mode == 2) {
      KVX_SizeTree* where = nullptr;
      // A missing or unknown directory, or the root itself, skips this action with a warning; the
      // following actions are still checked.
      if (action->GetCondDir()[0] == 0 || !report->GetDirectory(action->GetCondDir(), &where) ||
          where == nullptr || where == root) {
        KVX_REPORT(KVX_LEVEL_WARNING, "KVX_SizeAnalyzer::AnalyzeSizeTree: directory not in the report - %s",
                   action->GetCondDir());
        continue;
      }
      if (mode == 2) {
        dirs.push_back(where);
      } else {
        for (tagKVX_SIZE_LIST_ITEM* item = where->GetItemList()->first; item != nullptr; item = item->next)
          if (item->subtree != nullptr) dirs.push_back(item->subtree);
      }
    }
    for (KVX_SizeTree* node : dirs) {
      const std::string path = FullName(node);
      double value = 0;
      if (!Measure(action, node, path.c_str(), &value)) continue;
      if (!Holds(action->GetCondType(), value, action->GetCondValue())) continue;
      auto* result = new (std::nothrow) KVX_SizeActionResult;
      if (result == nullptr) return 0;
      result->SetActionData(action);
      result->SetDirName(path.c_str());
      result->SetProcessStatus(1);
      uint32_t id = 0;
      // Until the list has taken the result it belongs to this function, which destroys it on
      // failure. Results added earlier stay in the report.
      if (!results->AddItemToTail(result, &id)) {
        result->Destroy();
        return 0;
      }
      // The list gives out the id, so it can be set only after the adding.
      result->SetResultId(id);
      node->AddActionCount();
    }
  }
  return 1;
}
