#pragma once
// Running the engine in the tests and looking into its tree.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/base/KVX_ProcessOp.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libtrestle/scan/KVX_SizeManager.h"

inline void QvSetScan(KVX_SizeCommand* command, uint32_t threads, uint32_t mode, uint32_t dsc) {
  command->SetMaxScanThreads(threads);
  command->SetDirScanMode(mode);
  command->SetDscMode(dsc);
}

// Init, start and wait; the final status.
inline uint32_t QvScan(KVX_SizeManager* engine, KVX_SizeCommand* command) {
  if (!engine->Init(command) || !engine->StartProcess()) return 0xFFFFFFFFu;
  engine->Wait(KVX_INFINITE);
  return engine->GetProcessStatus();
}

// Every directory of the tree by full path (the root as "") with its tree id.
inline std::map<std::string, uint32_t> QvTreeIds(KVX_SizeTree* root) {
  std::map<std::string, uint32_t> ids;
  std::vector<std::pair<KVX_SizeTree*, std::string>> stack{{root, ""}};
  while (!stack.empty()) {
    auto [node, path] = stack.back();
    stack.pop_back();
    ids[path] = node->GetTreeId();
    for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next)
      if (item->subtree != nullptr)
        stack.emplace_back(item->subtree, path.empty() ? std::string(item->name) : path + "/" + item->name);
  }
  return ids;
}

// Every entry depth first in list order, one line each: path, kind, size,
// attributes, owner, group, creation and modification dates (access dates
// change as a scan reads directories).
inline std::string QvTreeDump(KVX_SizeTree* root) {
  std::string out;
  std::vector<std::pair<KVX_SizeTree*, std::string>> stack{{root, ""}};
  while (!stack.empty()) {
    auto [node, path] = stack.back();
    stack.pop_back();
    std::vector<std::pair<KVX_SizeTree*, std::string>> children;
    for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      std::string full = path.empty() ? std::string(item->name) : path + "/" + item->name;
      out += full + (item->subtree != nullptr ? "/ " : " ") + std::to_string(item->size) + " " +
             std::to_string(item->attributes) + " " + std::to_string(item->owner) + " " +
             std::to_string(item->group) + " " + std::to_string(item->dates.creation) + " " +
             std::to_string(item->dates.modification) + "\n";
      if (item->subtree != nullptr) children.emplace_back(item->subtree, full);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

// "" when every node's counts and totals equal the sums of its entries and
// no entry is left marked; else the first node that disagrees.
inline std::string QvCheckTotals(KVX_SizeTree* root) {
  std::vector<KVX_SizeTree*> stack{root};
  while (!stack.empty()) {
    KVX_SizeTree* node = stack.back();
    stack.pop_back();
    uint32_t dirs = 0, files = 0, count = 0;
    uint64_t space = 0;
    for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      ++count;
      if (item->selected != 0) return std::string("marked entry ") + item->name;
      if (item->subtree != nullptr) {
        dirs += 1 + item->subtree->GetTotalDirs();
        files += item->subtree->GetTotalFiles();
        space += item->subtree->GetTotalSpace();
        if (item->size != item->subtree->GetTotalSpace()) return std::string("directory size ") + item->name;
        stack.push_back(item->subtree);
      } else {
        ++files;
        if (!(item->attributes & KVX_ATTR_SCAN_HARDLINK)) space += item->size;
      }
    }
    if (count != node->GetItemList()->count || dirs != node->GetTotalDirs() || files != node->GetTotalFiles() ||
        space != node->GetTotalSpace())
      return std::string("totals of ") + node->GetName();
  }
  return "";
}

// Process log entries as "name: description".
inline std::vector<std::string> QvLogLines(KVX_ProcessLog* log) {
  std::vector<std::string> lines;
  for (auto* item = log->GetOperationList()->GetHead(); item != nullptr; item = item->GetNext())
    lines.push_back(std::string(item->GetPayload()->GetName()) + ": " + item->GetPayload()->GetDescription());
  return lines;
}
