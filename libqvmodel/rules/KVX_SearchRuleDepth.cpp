/*
 * Counts the path components of a task's directory that lie below the scan root; runs of slashes
 * count as one separator.
 */
#include "libqvmodel/rules/KVX_SearchRuleDepth.h"

#include <cstring>

#include "libplinth/KVX_FileInfo.h"
#include "libqvmodel/rules/KVX_FileTask.h"

KVX_SearchRuleDepth::KVX_SearchRuleDepth() : KVX_SearchRuleCount(KVX_RULE_DIR_DEPTH, KVX_OP_LE) {}

KVX_SearchRuleDepth::~KVX_SearchRuleDepth() = default;

uint32_t KVX_SearchRuleDepth::Measure(const KVX_FileTask* task) {
  const int isDir = task->GetTaskType() == KVX_TASK_DIR || (task->GetAttributes() & KVX_ATTR_DIRECTORY);
  const char* path = isDir ? task->GetFullName() : task->GetDirName();
  const char* root = task->GetScanRoot();
  size_t rootLength = strlen(root);
  while (rootLength > 1 && root[rootLength - 1] == '/') --rootLength;
  // Below the root only when the root is a whole-component prefix of the path;
  // otherwise the depth counts from "/".
  const char* rest = path;
  // Root "/data" is no prefix of "/database/x", where 'b' follows, so both components count. The
  // last test serves the root "/", whose slash is not trimmed.
  if (rootLength > 0 && strncmp(path, root, rootLength) == 0 &&
      (path[rootLength] == 0 || path[rootLength] == '/' || root[rootLength - 1] == '/'))
    rest = path + rootLength;
  uint32_t depth = 0;
  for (const char* p = rest; *p != 0;) {
    while (*p == '/') ++p;
    if (*p == 0) break;
    ++depth;
    while (*p != 0 && *p != '/') ++p;
  }
  return depth;
}
