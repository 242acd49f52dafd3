/*
 * Turns a directory, an entry name and the entry's statx result into a filled file task. Arguments
 * and lengths are checked before the first write, so a refused entry leaves the task as it was.
 * Names come first, because the extension is taken from the stored file name; sizes, dates,
 * attributes and flags follow. Owner names come from a process-wide cache shared by the calling
 * threads.
 */
#include "libqvmodel/rules/KVX_FillFileTask.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/rules/KVX_FileTask.h"

namespace {

// Owner names by uid: a scan asks for the same few owners millions of times.
class OwnerCache {
 public:
  // The lock is released during the account lookup, so a slow lookup does not hold up other
  // threads. Two threads may then look up the same uid; emplace keeps the first name stored.
  void Get(uint32_t uid, char* buffer, size_t size) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto found = m_names.find(uid);
      if (found != m_names.end()) {
        CopyOut(found->second, buffer, size);
        return;
      }
    }
    char name[KVX_NAME_SIZE] = "";
    uint32_t error = 0;
    if (!KVX_GetUserNameById(uid, name, sizeof(name), &error)) {
      // The account database could not be read: the number, not cached.
      snprintf(name, sizeof(name), "%" PRIu32, uid);
      CopyOut(name, buffer, size);
      return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The limit bounds memory. Once it is reached, further owners are still answered but looked up
    // each time.
    if (m_names.size() < 65536) m_names.emplace(uid, name);
    CopyOut(name, buffer, size);
  }

 private:
  static void CopyOut(const std::string& name, char* buffer, size_t size) {
    KVX_StrnCpy(buffer, name.c_str(), size);
  }

  std::mutex m_mutex;
  std::unordered_map<uint32_t, std::string> m_names;
};

// A function-local static is built on first use, and C++ guarantees that this happens once even
// with several threads.
OwnerCache& Owners() {
  static OwnerCache cache;
  return cache;
}

}  // namespace

int KVX_FillFileTask(KVX_FileTask* task, const char* dir, const char* name, const struct statx* st,
                     uint32_t* error) {
  if (task == nullptr || dir == nullptr || name == nullptr || st == nullptr) {
    if (error != nullptr) *error = EINVAL;
    return 0;
  }
  const size_t dirLength = strlen(dir);
  const size_t nameLength = strlen(name);
  // Avoids a double slash: "/" and "etc" give "/etc", while "/home" and "a" give "/home/a".
  const int slash = dirLength == 0 || dir[dirLength - 1] != '/';
  const size_t fullLength = dirLength + (slash ? 1 : 0) + nameLength;
  // With >= there is room left for the null. As the directory is never longer than the full name,
  // this check covers dirName as well.
  if (fullLength >= KVX_PATH_SIZE || nameLength >= KVX_FILE_NAME_SIZE) {
    if (error != nullptr) *error = ENAMETOOLONG;
    return 0;
  }
  tagKVP_FILE_INFO* info = task->GetFileInfo();
  memcpy(info->fullName, dir, dirLength);
  size_t position = dirLength;
  if (slash) info->fullName[position++] = '/';
  memcpy(info->fullName + position, name, nameLength + 1);
  memcpy(info->fileName, name, nameLength + 1);
  memcpy(info->dirName, dir, dirLength + 1);
  // An extension too long for its buffer is left empty and does not make the fill fail, so the
  // result is not tested.
  task->ExtractFileExtension();

  task->SetSize(st->stx_size);
  // statx counts blocks in units of 512 bytes whatever the file system's block size, so 8 blocks
  // make 4096 bytes.
  task->SetSizeOnDisk(static_cast<uint64_t>(st->stx_blocks) * 512);
  task->SetHardLinks(st->stx_nlink);
  tagKVX_FILE_DATE date;
  KVX_GetStatxDates(st, &date);
  task->SetFileDate(&date);
  const uint32_t attributes = KVX_GetStatxAttributes(st, name);
  task->SetAttributes(attributes);
  task->SetLinkFile((attributes & KVX_ATTR_SYMLINK) ? 1 : 0);
  task->SetCompressedFile((attributes & KVX_ATTR_COMPRESSED) ? 1 : 0);

  char owner[KVX_NAME_SIZE] = "";
  // A file system need not supply the uid; without the mask bit the field means nothing and the
  // owner stays "".
  if (st->stx_mask & STATX_UID) Owners().Get(st->stx_uid, owner, sizeof(owner));
  task->SetUserName(owner);
  if (attributes & KVX_ATTR_DIRECTORY) task->SetDirUserName(owner);
  return 1;
}
