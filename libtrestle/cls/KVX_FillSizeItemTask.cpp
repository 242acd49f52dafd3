/*
 * Fills a reusable file task from a size tree entry, so that search rules can judge the entry
 * without opening the file.
 */
#include "libtrestle/cls/KVX_FillSizeItemTask.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_FileTask.h"

void KVX_FillSizeItemTask(KVX_FileTask* task, const char* dir, const tagKVX_SIZE_LIST_ITEM* item,
                          const char* owner) {
  task->Reset(KVX_TASK_SCAN);
  const size_t dirLength = strlen(dir);
  // A dir of "/data/" gets no second slash, "/data" gets one, and an empty dir leaves the bare
  // name.
  const char* separator = (dirLength > 0 && dir[dirLength - 1] != '/') ? "/" : "";
  // Room for both whole; the task cuts the result at a character boundary.
  char full[2 * KVX_PATH_SIZE + 2];
  snprintf(full, sizeof(full), "%s%s%s", dir, separator, item->name);
  task->SetFullName(full);
  task->SetFileName(item->name);
  // Takes no argument, so it has to follow the calls that give the task its names.
  task->ExtractFileExtension();
  task->SetFileDate(&item->dates);
  task->SetSize(item->size);
  task->SetSizeOnDisk(item->size);
  task->SetAttributes(item->attributes);
  task->SetDirName(dir);
  task->SetScanRoot(dir);
  task->SetScanMode(1);
  task->SetStatus(1);
  task->SetDirectScan(1);
  task->SetUserName(owner != nullptr ? owner : "Unknown");
}
