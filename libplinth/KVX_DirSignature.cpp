/*
 * Walks two directory trees side by side and stops at the first mismatch. CompareDirectories
 * clears m_difference and starts CompareEntry at the roots; CompareEntry checks one pair by lstat
 * and hands directories to CompareTree, which calls CompareEntry again for each shared name. A
 * mismatch goes through Differ, which stores the text and returns 0, and that 0 passes up through
 * the recursion unchanged.
 */
#include "libplinth/KVX_DirSignature.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Sorted because readdir gives names in no fixed order and the caller compares two listings
// element by element. *ok tells an empty directory (1) from one that could not be opened (0).
std::vector<std::string> ListNames(const std::string& path, int* ok) {
  std::vector<std::string> names;
  *ok = 0;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  *ok = 1;
  return names;
}

// Returns 0 also when either file cannot be opened or read. O_NOFOLLOW makes open fail if the last
// part of the path has become a link since the lstat.
int SameBytes(const std::string& a, const std::string& b) {
  int fa = open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int fb = open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int same = fa >= 0 && fb >= 0;
  std::vector<char> ba(1 << 16);
  std::vector<char> bb(1 << 16);
  while (same) {
    ssize_t na = read(fa, ba.data(), ba.size());
    if (na < 0) {
      same = 0;
      break;
    }
    ssize_t got = 0;
    // A read may return fewer bytes than asked for, so b is read until it has matched a's block:
    // 100 bytes from a may take 60 and then 40 from b.
    while (got < na) {
      ssize_t nb = read(fb, bb.data() + got, static_cast<size_t>(na - got));
      if (nb <= 0) break;
      got += nb;
    }
    if (got != na || memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) same = 0;
    if (na == 0) {
      char extra;
      // At the end of a, b must be at its end too: a byte left over or a read error counts as a
      // difference.
      if (same && read(fb, &extra, 1) != 0) same = 0;
      break;
    }
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

}  // namespace

KVX_DirSignature::KVX_DirSignature(int compareAttributes, int compareTimes)
    : m_compareAttributes(compareAttributes), m_compareTimes(compareTimes) {}

KVX_DirSignature::~KVX_DirSignature() = default;

int KVX_DirSignature::CompareDirectories(const char* a, const char* b) {
  m_difference.clear();
  if (a == nullptr || b == nullptr) return Differ("", "no path");
  return CompareEntry(a, b, "", 1);
}

int KVX_DirSignature::Differ(const std::string& relative, const char* what) {
  m_difference = (relative.empty() ? std::string(".") : relative) + ": " + what;
  return 0;
}

int KVX_DirSignature::CompareEntry(const std::string& a, const std::string& b, const std::string& relative,
                                   int isRoot) {
  struct stat sa;
  struct stat sb;
  if (lstat(a.c_str(), &sa) != 0) return Differ(relative, "cannot read the first");
  if (lstat(b.c_str(), &sb) != 0) return Differ(relative, "missing in the second");
  if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return Differ(relative, "kind differs");
  // The roots' own modes and times belong to where they were made.
  if (!isRoot && m_compareAttributes && (sa.st_mode & 07777) != (sb.st_mode & 07777))
    return Differ(relative, "mode differs");
  if (!isRoot && m_compareTimes &&
      (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec || sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec))
    return Differ(relative, "modification time differs");
  if (S_ISDIR(sa.st_mode)) return CompareTree(a, b, relative);
  if (S_ISLNK(sa.st_mode)) {
    std::vector<char> ta(static_cast<size_t>(sa.st_size) + 1);
    std::vector<char> tb(static_cast<size_t>(sb.st_size) + 1);
    ssize_t na = readlink(a.c_str(), ta.data(), ta.size());
    ssize_t nb = readlink(b.c_str(), tb.data(), tb.size());
    if (na < 0 || nb < 0 || na != nb || memcmp(ta.data(), tb.data(), static_cast<size_t>(na)) != 0)
      return Differ(relative, "link target differs");
    return 1;
  }
  if (S_ISREG(sa.st_mode)) {
    if (sa.st_size != sb.st_size) return Differ(relative, "size differs");
    if (!SameBytes(a, b)) return Differ(relative, "content differs");
  }
  return 1;
}

int KVX_DirSignature::CompareTree(const std::string& a, const std::string& b, const std::string& relative) {
  int okA = 0;
  int okB = 0;
  std::vector<std::string> namesA = ListNames(a, &okA);
  std::vector<std::string> namesB = ListNames(b, &okB);
  if (!okA || !okB) return Differ(relative, "cannot list");
  // Equal sorted lists let one loop serve both sides. A missing or extra name is reported against
  // the directory itself, before any child is compared.
  if (namesA != namesB) return Differ(relative, "entries differ");
  for (const std::string& name : namesA) {
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (!CompareEntry(a + "/" + name, b + "/" + name, child, 0)) return 0;
  }
  return 1;
}
