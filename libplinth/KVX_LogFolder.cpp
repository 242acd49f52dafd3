/*
 * Decides whether a folder may take logs, making it first when asked, and words each refusal. The
 * folder's kind, owner and mode are tested before the judgement of the whole way to it, so the
 * plainest cause is the one reported. A new folder passes through the same tests as an old one.
 */
#include "libplinth/KVX_LogFolder.h"

#include "libplinth/KVX_FolderLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Returns 0 so that a check can refuse and leave in one statement; both outputs may be null.
int Refuse(uint32_t* error, std::string* why, int code, const std::string& text) {
  if (error != nullptr) *error = static_cast<uint32_t>(code);
  if (why != nullptr) *why = text;
  return 0;
}

}  // namespace

int KVX_CheckLogFolder(const char* path, int create, uint32_t* error, std::string* why) {
  if (path == nullptr || path[0] == 0) return Refuse(error, why, EINVAL, "No log folder is set.");
  const std::string name(path);
  auto failed = [&](const char* what) {
    // errno is taken first, because building the text may change it.
    const int code = errno;
    return Refuse(error, why, code, std::string(what) + " log folder " + name + ": " + strerror(code) + ".");
  };
  // Judged as every folder the server writes in: the way as named, its
  // links and where they lead, before anything is made there.
  auto judged = [&](int whole) {
    std::string problem;
    if (whole ? KVX_CheckOwnFolder(path, &problem) : KVX_CheckFolderSetting(path, nullptr, &problem)) return 1;
    return Refuse(error, why, EPERM, "Log folder " + name + " is refused: " + problem + ".");
  };
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno != ENOENT || !create) return failed("Cannot use");
    // Judged before mkdir, so nothing is made on a refused way; a relative path meets just the
    // full check at the end.
    if (path[0] == '/' && !judged(0)) return 0;
    // EEXIST means that something else made the name since the first stat; the second stat then
    // examines it.
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return failed("Cannot create");
    if (stat(path, &st) != 0) return failed("Cannot use");
  }
  if (!S_ISDIR(st.st_mode)) return Refuse(error, why, ENOTDIR, "Log folder " + name + " is not a folder.");
  if (st.st_uid != geteuid()) {
    char text[128];
    snprintf(text, sizeof(text), "it is owned by user %" PRIu32 ", not by the service user %" PRIu32,
             static_cast<uint32_t>(st.st_uid), static_cast<uint32_t>(geteuid()));
    return Refuse(error, why, EPERM, "Log folder " + name + " is refused: " + text + ".");
  }
  // Only write bits count: 0750 passes, 0770 and 0702 do not.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[16];
    snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Refuse(error, why, EPERM,
                  "Log folder " + name + " is refused: it is writable by " + KVX_FolderWriters(st) + " (mode " + mode +
                      ").");
  }
  if (!judged(1)) return 0;
  if (error != nullptr) *error = 0;
  if (why != nullptr) why->clear();
  return 1;
}
