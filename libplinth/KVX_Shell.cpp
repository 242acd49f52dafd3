/*
 * Decides whether a path or link may be handed to xdg-open, and starts programs without waiting
 * for them. KVX_ShellExecute first lets KVX_ShellOpenArgv judge the target and build the argument
 * vector, then passes that vector to KVX_SpawnDetached. Links are judged by their text alone,
 * while paths are made absolute and examined on disk. Failures return 0 through Refuse, which
 * stores an errno value if the caller wants one.
 */
#include "libplinth/KVX_Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <thread>

extern char** environ;

namespace {

int Refuse(int* error, int code) {
  if (error != nullptr) *error = code;
  return 0;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// A scheme is letters, digits, '+', '-', '.' before the first ':', starting
// with a letter; anything else is a path.
bool HasScheme(const char* text) {
  // "notes:1.txt" counts as having a scheme, so KVX_ShellOpenArgv refuses it as an unknown link.
  // "./notes:1.txt" starts with a dot and is therefore taken as a path.
  if (!((*text >= 'a' && *text <= 'z') || (*text >= 'A' && *text <= 'Z'))) return false;
  for (const char* p = text; *p != 0; ++p) {
    if (*p == ':') return true;
    const bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                    *p == '+' || *p == '-' || *p == '.';
    if (!ok) return false;
  }
  return false;
}

bool HasControlCharacters(const char* text) {
  // Bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass for
  // control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

// smb://host[:port]/share with an optional path below the share; no user
// part.
bool IsShareLink(const char* link) {
  const char* rest = link + 6;  // after "smb://"
  const char* slash = strchr(rest, '/');
  if (slash == nullptr || slash == rest) return false;
  const char* colon = nullptr;
  for (const char* p = rest; p < slash; ++p) {
    if (*p == '@') return false;
    if (*p == ':' && colon == nullptr) colon = p;
  }
  if (colon != nullptr) {
    const long digits = slash - colon - 1;
    if (colon == rest || digits < 1 || digits > 5) return false;
    for (const char* p = colon + 1; p < slash; ++p)
      if (*p < '0' || *p > '9') return false;
  }
  return slash[1] != 0 && slash[1] != '/';
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = strlen(suffix);
  // The size test comes first because the subtraction would otherwise point before the start of a
  // shorter text.
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// A file the system could run: execute bits, or an ELF or script header.
bool IsProgram(const std::string& path, const struct stat& info) {
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since the caller's
  // stat.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char head[4] = {};
  const ssize_t n = read(fd, head, sizeof(head));
  close(fd);
  // Two bytes are enough to recognise a script, so even a file shorter than the 4-byte ELF mark is
  // checked.
  if (n >= 2 && head[0] == '#' && head[1] == '!') return true;
  return n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

}  // namespace

int KVX_ShellOpenArgv(const char* path, const char* dir, std::vector<std::string>* argv, int* error) {
  if (path == nullptr || *path == 0 || argv == nullptr) return Refuse(error, EINVAL);
  if (HasControlCharacters(path)) return Refuse(error, EINVAL);
  argv->clear();
  // Links are settled here and never reach the file checks: http and https pass by prefix, smb
  // must also have the form IsShareLink takes, and other schemes get EPERM.
  if (HasScheme(path)) {
    const bool web = StartsWithNoCase(path, "http://") || StartsWithNoCase(path, "https://");
    const bool share = StartsWithNoCase(path, "smb://") && IsShareLink(path);
    if (!web && !share) return Refuse(error, EPERM);
    argv->push_back("xdg-open");
    argv->push_back(path);
    return 1;
  }
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    // An absolute dir is used as it is, and a relative one is placed below the working folder:
    // with cwd "/home", dir "docs" and path "a.txt" the result is "/home/docs/a.txt". The result
    // starts with '/', so xdg-open cannot mistake a name such as "-x" for an option.
    if (dir != nullptr && *dir == '/') {
      full = dir;
    } else {
      char cwd[4096];
      if (getcwd(cwd, sizeof(cwd)) == nullptr) return Refuse(error, errno);
      full = cwd;
      if (dir != nullptr && *dir != 0) full += std::string("/") + dir;
    }
    if (full.empty() || full.back() != '/') full += '/';
    full += path;
  }
  struct stat info;
  // stat follows symbolic links, so the type and mode tested below are those of the link's target.
  if (stat(full.c_str(), &info) != 0) return Refuse(error, errno);
  // Folders skip the program test because their execute bits mean permission to enter, not to run.
  if (!S_ISDIR(info.st_mode)) {
    if (!S_ISREG(info.st_mode)) return Refuse(error, EPERM);
    if (EndsWithNoCase(full, ".desktop") || IsProgram(full, info)) return Refuse(error, EPERM);
  }
  argv->push_back("xdg-open");
  argv->push_back(full);
  return 1;
}

int KVX_SpawnDetached(const char* program, const std::vector<std::string>& argv, int* error,
                      const char* dir) {
  if (program == nullptr || *program == 0 || argv.empty()) return Refuse(error, EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in argv, which outlive the spawn call. The cast only meets
  // the signature of posix_spawnp.
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (dir != nullptr && *dir != 0) posix_spawn_file_actions_addchdir_np(&actions, dir);
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A spawned child inherits the caller's signal mask. An empty one keeps signals blocked in this
  // thread from staying blocked in the program.
  posix_spawnattr_setsigmask(&attributes, &none);
  // A session-less group of its own: the GUI's Ctrl+C does not reach it.
  posix_spawnattr_setpgroup(&attributes, 0);
  // The group and the mask set above take effect only when their flags are named here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself rather than setting errno, so its result goes to
  // Refuse directly.
  const int spawned = posix_spawnp(&pid, program, &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return Refuse(error, spawned);
  // Without a waitpid the finished child would remain a zombie. The pid is captured by value
  // because this function returns while the thread still waits.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  if (error != nullptr) *error = 0;
  return 1;
}

int KVX_ShellExecute(const char* path, const char* dir, int* error) {
  std::vector<std::string> argv;
  if (!KVX_ShellOpenArgv(path, dir, &argv, error)) return 0;
  return KVX_SpawnDetached(argv[0].c_str(), argv, error, nullptr);
}
