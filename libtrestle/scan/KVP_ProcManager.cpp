/*
 * Holds the shared table of status items and the small helpers engines use to answer a reader.
 * Labels and icons come from one linear search by id with a fallback for unknown ids, and the copy
 * helpers cut their output to the caller's buffer.
 */
#include "libtrestle/scan/KVP_ProcManager.h"

#include <cstring>

#include "libplinth/KVX_Machine.h"

namespace {

struct ItemText {
  uint32_t id;
  const char* name;
  const char* icon;
};

constexpr ItemText kItems[] = {
    {KVX_STATUS_CURRENT_DIR, "Current Dir", "folder_16px.png"},
    {KVX_STATUS_TOTAL_DIRS, "Total Dirs", "folder_16px.png"},
    {KVX_STATUS_TOTAL_FILES, "Total Files", "file_attr_16px.png"},
    {KVX_STATUS_TOTAL_SPACE, "Total Space", "hard_disk_16px.png"},
    {KVX_STATUS_PROCESSED_DIRS, "Processed Dirs", "folder_16px.png"},
    {KVX_STATUS_PROCESSED_FILES, "Processed Files", "file_attr_16px.png"},
    {KVX_STATUS_PROCESSED_SPACE, "Processed Space", "hard_disk_16px.png"},
    {KVX_STATUS_PROCESS_TIME, "Process Time", "time_16px.png"},
    {KVX_STATUS_PERFORMANCE, "Performance", "performance_16px.png"},
    {KVX_STATUS_EXCLUDED_DIRS, "Excluded Dirs", "lock_center_16px.png"},
    {KVX_STATUS_EXCLUDED_FILES, "Excluded Files", "file_attr_16px.png"},
    {KVX_STATUS_EXCLUDED_SPACE, "Excluded Space", "hard_disk_16px.png"},
    {KVX_STATUS_COMPRESSED_SPACE, "Compressed Space", "hard_disk_16px.png"},
    {KVX_STATUS_SAVED_SPACE, "Saved Disk Space", "hard_disk_16px.png"},
    {KVX_STATUS_ERRORS, "Errors", "file_action_16px.png"},
    {KVX_STATUS_LIMIT_FILES, "Limit Files", "file_action_16px.png"},
    {KVX_STATUS_LIMIT_SPACE, "Limit Space", "file_action_16px.png"},
};

// Compares whole ids, so a combination of several status bits finds nothing.
const ItemText* Find(uint32_t id) {
  for (const ItemText& item : kItems)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace

const char* KVP_ProcManager::GetItemName(uint32_t id) {
  const ItemText* item = Find(id);
  return item != nullptr ? item->name : "NA";
}

const char* KVP_ProcManager::GetItemIcon(uint32_t id) {
  const ItemText* item = Find(id);
  return item != nullptr ? item->icon : "ask_16px.png";
}

// A null text is copied as an empty one. When the text is too long, the cut moves back to the
// start of the character it would split: "café" is five bytes in UTF-8, and a buffer of five has
// room for four, which would end inside the last character, so "caf" is written.
int KVP_ProcManager::CopyStatusText(char* buffer, uint32_t length, const char* text) {
  if (buffer == nullptr || length == 0) return 0;
  const char* source = text != nullptr ? text : "";
  size_t size = strlen(source);
  if (size >= length) {
    size = length - 1;
    // Back off continuation bytes so no character is cut in half.
    while (size > 0 && (static_cast<unsigned char>(source[size]) & 0xC0) == 0x80) --size;
  }
  // Allows text to lie inside buffer itself.
  memmove(buffer, source, size);
  buffer[size] = 0;
  return 1;
}

// Returns the full count even when fewer ids fit or ids is null, so a caller can ask for the size
// first.
uint32_t KVP_ProcManager::CopyStatusIds(uint32_t* ids, uint32_t capacity, const uint32_t* list, uint32_t count) {
  if (ids != nullptr && list != nullptr)
    for (uint32_t i = 0; i < count && i < capacity; ++i) ids[i] = list[i];
  return count;
}

uint32_t KVP_GetMaxProcThreads(uint32_t /*productType*/) {
  // 8 processors give 32 threads; 48 would give 192 and are held at 128.
  const uint32_t threads = KVX_GetCpuCount() * 4;
  return threads > 128 ? 128 : threads;
}
