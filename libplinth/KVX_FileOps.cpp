/*
 * Deletes directory trees through open descriptors and converts file times to and from packed
 * local-time fields. Both deletion entry points clear the error and hand a descriptor to
 * EmptyDirectory, which recurses into each subfolder, removes it once empty and stops at the first
 * failure; what was deleted by then stays deleted. KVX_DeleteDirectoryEx alone goes on to remove
 * the top folder, by its path. The two time functions share one bit layout, so a value read by one
 * can be given to the other.
 */
#include "libplinth/KVX_FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Types.h"

namespace {

void SetError(uint32_t* error, int code) {
  if (error != nullptr) *error = static_cast<uint32_t>(code);
}

// Empties the directory open on fd (which this call closes), then nothing
// else: the caller removes the directory itself.
int EmptyDirectory(int fd, uint32_t* error) {
  // On success the stream owns fd and closedir closes it; on failure fd is still open and has to
  // be closed here.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    SetError(error, errno);
    close(fd);
    return 0;
  }
  int ok = 1;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno, zeroed before the call,
    // tells the two apart.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        SetError(error, errno);
        ok = 0;
      }
      break;
    }
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      SetError(error, errno);
      ok = 0;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the status was
      // taken. The recursive call closes child, so it must not be closed here again.
      int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !EmptyDirectory(child, error)) {
        if (child < 0) SetError(error, errno);
        ok = 0;
        break;
      }
      if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) {
        SetError(error, errno);
        ok = 0;
        break;
      }
    } else if (unlinkat(dirfd(dir), name, 0) != 0 && errno != ENOENT) {
      SetError(error, errno);
      ok = 0;
      break;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

int KVX_EmptyDirectoryFd(int fd, uint32_t* error) {
  SetError(error, 0);
  return EmptyDirectory(fd, error);
}

int KVX_DeleteDirectoryEx(const char* path, uint32_t /*flags*/, uint32_t* error) {
  SetError(error, 0);
  if (path == nullptr || path[0] == 0) {
    SetError(error, ENOENT);
    return 0;
  }
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno == ELOOP ? ENOTDIR : errno);
    return 0;
  }
  if (!EmptyDirectory(fd, error)) return 0;
  if (rmdir(path) != 0) {
    SetError(error, errno);
    return 0;
  }
  return 1;
}

int KVX_GetFileWriteTime(const char* path, uint32_t* date, uint32_t* time, uint32_t* error) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) {
    SetError(error, path == nullptr ? EINVAL : errno);
    return 0;
  }
  struct tm local;
  // A year before 1980 would make the year field negative. For 2024-03-15 13:45:30 the date is 44
  // << 9 | 3 << 5 | 15 = 22639 and the time 13 << 11 | 45 << 5 | 15 = 28079.
  if (localtime_r(&st.st_mtim.tv_sec, &local) == nullptr || local.tm_year < 80) {
    SetError(error, EOVERFLOW);
    return 0;
  }
  *date = static_cast<uint32_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  *time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  SetError(error, 0);
  return 1;
}

int KVX_SetFileWriteTime(const char* path, uint32_t date, uint32_t time, uint32_t* error) {
  struct tm local = {};
  local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((date >> 5) & 0xF) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  // Seconds are kept halved, so 31 is stored as 15 and comes back as 30.
  local.tm_sec = static_cast<int>((time & 0x1F) * 2);
  // A negative value lets mktime work out whether daylight saving applies at that time; zero would
  // claim that it does not.
  local.tm_isdst = -1;
  const time_t when = mktime(&local);
  if (path == nullptr || when == static_cast<time_t>(-1)) {
    SetError(error, EINVAL);
    return 0;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path, times, 0) != 0) {
    SetError(error, errno);
    return 0;
  }
  SetError(error, 0);
  return 1;
}

int KVX_ShowTempDir() {
  char path[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(path, sizeof(path), 1)) return 0;
  printf("Temporary Directory: %s\n", path);
  return 1;
}
