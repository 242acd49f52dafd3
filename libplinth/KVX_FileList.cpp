/*
 * Takes a snapshot of a folder's files and then works from that snapshot. Update fills it, Sort
 * orders it, RemoveFilesFromHead takes the entries to keep off the front, and DeleteFiles unlinks
 * what is left. The order of calls matters, since without Sort the head is whatever readdir
 * returned first. To keep the newest 3 files, sort by time descending and drop 3 from the head
 * before deleting.
 */
#include "libplinth/KVX_FileList.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

int KVX_FileList::Update(const char* directory, const char* pattern) {
  // Cleared first, so a failed Update leaves an empty list and a DeleteFiles after it removes
  // nothing.
  m_entries.clear();
  if (directory == nullptr || pattern == nullptr) return 0;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory));
  if (!dir) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileList::Update: cannot read directory %s (%s)", directory, strerror(errno));
    return 0;
  }
  const int dirFd = dirfd(dir.get());
  std::string base(directory);
  if (base.empty() || base.back() != '/') base += '/';
  while (struct dirent* entry = readdir(dir.get())) {
    // FNM_PERIOD keeps a leading wildcard from matching a dot, so "*" passes over ".log".
    if (fnmatch(pattern, entry->d_name, FNM_PERIOD) != 0) continue;
    struct stat st;
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    Entry item;
    item.name = entry->d_name;
    item.path = base + entry->d_name;
    item.size = static_cast<uint64_t>(st.st_size);
    item.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    m_entries.push_back(std::move(item));
  }
  return 1;
}

int KVX_FileList::Sort(uint32_t field, uint32_t mode) {
  if (field < KVX_FILE_LIST_BY_NAME || field > KVX_FILE_LIST_BY_TIME) return 0;
  if (mode != KVX_FILE_LIST_ASCENDING && mode != KVX_FILE_LIST_DESCENDING) return 0;
  auto less = [field](const Entry& a, const Entry& b) {
    if (field == KVX_FILE_LIST_BY_SIZE && a.size != b.size) return a.size < b.size;
    if (field == KVX_FILE_LIST_BY_TIME && a.modified != b.modified) return a.modified < b.modified;
    return a.name < b.name;
  };
  // Descending swaps the arguments instead of negating less, because a negated comparison would be
  // true for equal entries, which std::sort does not allow.
  if (mode == KVX_FILE_LIST_ASCENDING)
    std::sort(m_entries.begin(), m_entries.end(), less);
  else
    std::sort(m_entries.begin(), m_entries.end(), [&less](const Entry& a, const Entry& b) { return less(b, a); });
  m_sortField = field;
  m_sortMode = mode;
  return 1;
}

int KVX_FileList::RemoveFilesFromHead(uint32_t count) {
  // Asking for 10 of 3 entries drops 3, which keeps the erase inside the vector.
  const size_t n = std::min<size_t>(count, m_entries.size());
  m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(n));
  return 1;
}

int KVX_FileList::DeleteFiles() {
  int ok = 1;
  for (const Entry& entry : m_entries) {
    if (unlink(entry.path.c_str()) != 0 && errno != ENOENT) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_FileList::DeleteFiles: cannot delete %s (%s)", entry.path.c_str(),
                 strerror(errno));
      ok = 0;
    }
  }
  // Entries that could not be deleted go too, so trying them again takes a new Update.
  m_entries.clear();
  return ok;
}
