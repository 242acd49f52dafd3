#pragma once
// Describes a file of a report's size tree as a file task, the way every
// pass over a loaded report hands its files to search rules: the tree's
// values stand in for the file, which is never touched.
#include <cstdint>

class KVX_FileTask;
struct tagKVX_SIZE_LIST_ITEM;

// Resets the task to a scan task of the item: full name dir + "/" + name (the
// name alone below the root, whose dir is ""), name, extension, dates, size
// (also as size on disk), attributes, dir name and scan root dir, status 1,
// direct scan. owner is the owner's name; null gives "Unknown", as for a file
// whose owner is not recorded. Long texts are cut to the task's buffers.
void KVX_FillSizeItemTask(KVX_FileTask* task, const char* dir, const tagKVX_SIZE_LIST_ITEM* item,
                          const char* owner);
