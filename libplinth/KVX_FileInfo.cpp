/*
 * Turns one statx result into attribute bits and dates. KVX_StatxAt fills the structure, and the
 * two conversions read it without touching the file again, so bits and dates come from the same
 * status. The conversions do not test the status pointer, and they need a structure that was
 * filled successfully.
 */
#include "libplinth/KVX_FileInfo.h"

#include <cerrno>
#include <cstring>

#include "libplinth/KVX_Time.h"

int KVX_StatxAt(int dirfd, const char* path, int flags, struct statx* st, uint32_t* error) {
  if (!path || !st) {
    if (error) *error = EINVAL;
    return 0;
  }
  if (statx(dirfd, path, flags | AT_SYMLINK_NOFOLLOW, KVX_STATX_MASK, st) != 0) {
    if (error) *error = static_cast<uint32_t>(errno);
    return 0;
  }
  return 1;
}

uint32_t KVX_GetStatxAttributes(const struct statx* st, const char* name) {
  uint32_t attributes = 0;
  const mode_t mode = st->stx_mode;
  if (S_ISDIR(mode))
    attributes |= KVX_ATTR_DIRECTORY;
  else if (S_ISREG(mode))
    attributes |= KVX_ATTR_ARCHIVE;
  else if (S_ISLNK(mode))
    attributes |= KVX_ATTR_SYMLINK;
  else
    attributes |= KVX_ATTR_SYSTEM;
  // The permission bits of a symbolic link mean nothing on Linux, so a link is never marked
  // read-only.
  if (!S_ISLNK(mode) && !(mode & S_IWUSR)) attributes |= KVX_ATTR_READONLY;

  if (name) {
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    if (base[0] == '.' && strcmp(base, ".") != 0 && strcmp(base, "..") != 0) attributes |= KVX_ATTR_HIDDEN;
  }
  // Blocks are counted in units of 512 bytes: a file of 1048576 bytes with 8 blocks occupies 4096
  // and is marked sparse.
  if (S_ISREG(mode) && (st->stx_mask & STATX_BLOCKS) && st->stx_blocks * 512 < st->stx_size)
    attributes |= KVX_ATTR_SPARSE;
  // The bit counts only where the mask says the file system supports it.
  if ((st->stx_attributes_mask & STATX_ATTR_COMPRESSED) && (st->stx_attributes & STATX_ATTR_COMPRESSED))
    attributes |= KVX_ATTR_COMPRESSED;
  return attributes;
}

namespace {

uint64_t AbsTime(const struct statx_timestamp& ts) { return KVX_UnixToAbsTime(ts.tv_sec, ts.tv_nsec); }

}  // namespace

void KVX_GetStatxDates(const struct statx* st, tagKVX_FILE_DATE* date) {
  date->modification = AbsTime(st->stx_mtime);
  date->access = AbsTime(st->stx_atime);
  if (st->stx_mask & STATX_BTIME) {
    date->creation = AbsTime(st->stx_btime);
  } else {
    uint64_t change = AbsTime(st->stx_ctime);
    date->creation = change < date->modification ? change : date->modification;
  }
}
