/*
 * Answers questions about the host and this process from the kernel and the account databases, and
 * starts other programs. The id-to-name calls share NameById, which looks an entry up through
 * LookupName and falls back to the number. KVX_ShellExecuteEx builds an argument list, and
 * SpawnDetached runs it in a grandchild and learns of a failed start through a pipe. No state is
 * kept between calls.
 */
#include "libplinth/KVX_Machine.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"

namespace {

void SetError(uint32_t* error, uint32_t code) {
  if (error) *error = code;
}

void WriteNumber(uint32_t id, char* buf, size_t size) {
  // A 32-bit id has at most 10 digits, so the conversion cannot run out of room and the terminator
  // fits.
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof(digits) - 1, id);
  *result.ptr = 0;
  KVX_StrnCpy(buf, digits, size);
}

// Not-found answers of the account lookups (glibc and NSS modules differ).
bool IsNotFound(int rc) { return rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM; }

// Runs lookup(buffer) with a growing scratch buffer; returns the name or an empty
// text when there is no entry. rc receives the final lookup status.
template <typename Lookup>
std::string LookupName(Lookup lookup, int& rc) {
  std::vector<char> scratch(1024);
  for (;;) {
    const char* name = nullptr;
    rc = lookup(scratch, name);
    // ERANGE means the entry did not fit. The buffer grows fourfold, 1024, 4096 and so on up to
    // 1048576 bytes; ERANGE at that size is returned as the final status.
    if (rc == ERANGE && scratch.size() < (1u << 20)) {
      scratch.resize(scratch.size() * 4);
      continue;
    }
    // name points into scratch, so it must be copied into the returned string before scratch is
    // destroyed.
    if (rc == 0 && name) return name;
    return std::string();
  }
}

int NameById(bool group, uint32_t id, char* buf, size_t size, uint32_t* error) {
  if (!buf || size == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  buf[0] = 0;
  int rc = 0;
  std::string name;
  if (group) {
    name = LookupName(
        [id](std::vector<char>& scratch, const char*& out) {
          struct group entry;
          struct group* found = nullptr;
          int r = getgrgid_r(static_cast<gid_t>(id), &entry, scratch.data(), scratch.size(), &found);
          if (r == 0 && found) out = found->gr_name;
          return r;
        },
        rc);
  } else {
    name = LookupName(
        [id](std::vector<char>& scratch, const char*& out) {
          struct passwd entry;
          struct passwd* found = nullptr;
          int r = getpwuid_r(static_cast<uid_t>(id), &entry, scratch.data(), scratch.size(), &found);
          if (r == 0 && found) out = found->pw_name;
          return r;
        },
        rc);
  }
  if (!name.empty()) {
    KVX_StrnCpy(buf, name.c_str(), size);
    return 1;
  }
  // An id without an entry, say 4321, goes on to be written as "4321". Any other status, a final
  // ERANGE included, is an error and leaves buf empty.
  if (!IsNotFound(rc)) {
    SetError(error, KVX_ERR_NO_ACCOUNT_DB);
    return 0;
  }
  WriteNumber(id, buf, size);
  return 1;
}

// Splits a command line at blanks; double quotes group, \" is a quote.
std::vector<std::string> SplitParameters(const char* parameters) {
  std::vector<std::string> args;
  if (!parameters) return args;
  std::string current;
  // hasArg tells an empty quoted argument from none at all: a "" b gives three arguments, the
  // middle one empty, while a run of blanks adds nothing.
  bool inQuotes = false, hasArg = false;
  for (const char* p = parameters; *p; ++p) {
    char c = *p;
    // Holds inside and outside quotes. A backslash before any other character is kept as it is.
    if (c == '\\' && p[1] == '"') {
      current.push_back('"');
      hasArg = true;
      ++p;
    } else if (c == '"') {
      inQuotes = !inQuotes;
      hasArg = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      if (hasArg) args.push_back(current);
      current.clear();
      hasArg = false;
    } else {
      current.push_back(c);
      hasArg = true;
    }
  }
  // An unclosed quote is no error: the rest of the line, blanks included, becomes the last
  // argument.
  if (hasArg) args.push_back(current);
  return args;
}

// Starts argv detached (double fork, so no zombie is left) and reports whether
// the exec itself succeeded through a close-on-exec pipe.
int SpawnDetached(const std::vector<std::string>& args, const char* directory, uint32_t* error) {
  // These pointers borrow the strings in args, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeFd[2];
  if (pipe2(pipeFd, O_CLOEXEC) != 0) {
    SetError(error, static_cast<uint32_t>(errno));
    return 0;
  }
  pid_t child = fork();
  if (child < 0) {
    int e = errno;
    close(pipeFd[0]);
    close(pipeFd[1]);
    SetError(error, static_cast<uint32_t>(e));
    return 0;
  }
  if (child == 0) {
    close(pipeFd[0]);
    setsid();
    // The first child exits at once, so the parent's waitpid returns quickly and the orphaned
    // grandchild is reaped by the system. A failed second fork is reported through the pipe, since
    // the exit status is 0 either way.
    pid_t grandChild = fork();
    if (grandChild != 0) {
      if (grandChild < 0) {
        int e = errno;
        (void)!write(pipeFd[1], &e, sizeof(e));
      }
      _exit(0);
    }
    // The program starts with default signal handling, not ours (ignored
    // SIGPIPE and SIGXFSZ, signals blocked for a signal-waiting thread).
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Changing folder before the exec means a relative program path with a slash in it is resolved
    // against directory, not the caller's folder.
    if (directory && *directory && chdir(directory) != 0) {
      int e = errno;
      (void)!write(pipeFd[1], &e, sizeof(e));
      _exit(127);
    }
    execvp(argv[0], argv.data());
    int e = errno;
    (void)!write(pipeFd[1], &e, sizeof(e));
    // _exit rather than exit: the copied process must not run the parent's exit handlers or flush
    // its stdio buffers a second time.
    _exit(127);
  }
  // The parent's own write end has to go before the read below, or that read would never see end
  // of file after a successful exec.
  close(pipeFd[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int childError = 0;
  ssize_t got;
  do {
    got = read(pipeFd[0], &childError, sizeof(childError));
  } while (got < 0 && errno == EINTR);
  close(pipeFd[0]);
  // A whole errno means a fork, chdir or exec failed. End of file (got 0) means the exec succeeded
  // and closed the last write end.
  if (got == static_cast<ssize_t>(sizeof(childError))) {
    SetError(error, static_cast<uint32_t>(childError));
    return 0;
  }
  return 1;
}

}  // namespace

uint32_t KVX_GetProcId() { return static_cast<uint32_t>(getpid()); }

int KVX_GetMemoryUsage(uint64_t* resident, uint64_t* peak) {
  if (resident != nullptr) *resident = 0;
  if (peak != nullptr) *peak = 0;
  FILE* file = fopen("/proc/self/status", "re");
  if (file == nullptr) return 0;
  uint64_t rss = 0;
  uint64_t hwm = 0;
  // Bit 1 stands for VmRSS and bit 2 for VmHWM, so 3 means both were read.
  int found = 0;
  char line[256];
  // Lines such as "VmRSS:\t  12345 kB".
  while (fgets(line, sizeof(line), file) != nullptr) {
    uint64_t* target = strncmp(line, "VmRSS:", 6) == 0 ? &rss : strncmp(line, "VmHWM:", 6) == 0 ? &hwm : nullptr;
    if (target == nullptr) continue;
    const char* at = line + 6;
    while (*at == ' ' || *at == '\t') ++at;
    const char* end = at + strlen(at);
    uint64_t kib = 0;
    const auto parsed = std::from_chars(at, end, kib);
    // A line of another form leaves its bit unset, so the call returns 0. With 12345 kB the value
    // stored is 12641280 bytes.
    if (parsed.ec != std::errc() || parsed.ptr == at || strncmp(parsed.ptr, " kB", 3) != 0) continue;
    *target = kib * 1024;
    found |= target == &rss ? 1 : 2;
  }
  fclose(file);
  if (found != 3) return 0;
  if (resident != nullptr) *resident = rss;
  if (peak != nullptr) *peak = hwm;
  return 1;
}

uint32_t KVX_GetCpuCount() {
  // The mask grows until it holds every processor the kernel knows.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<uint32_t>(count) : 1;
    }
    const int code = errno;
    CPU_FREE(set);
    // EINVAL says the mask was too small for the kernel, so the next round doubles it; any other
    // error goes to the online count below.
    if (code != EINVAL) break;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}

int KVX_GetHostName(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  char name[256];
  if (gethostname(name, sizeof(name)) != 0) {
    buf[0] = 0;
    return 0;
  }
  name[sizeof(name) - 1] = 0;
  KVX_StrnCpy(buf, name, size);
  return 1;
}

int KVX_GetUserName(char* buf, size_t size) {
  // The effective uid decides, so a set-uid process gets the name it acts under.
  return KVX_GetUserNameById(static_cast<uint32_t>(geteuid()), buf, size);
}

int KVX_GetUserNameById(uint32_t uid, char* buf, size_t size, uint32_t* error) {
  return NameById(false, uid, buf, size, error);
}

int KVX_GetGroupNameById(uint32_t gid, char* buf, size_t size, uint32_t* error) {
  return NameById(true, gid, buf, size, error);
}

int KVX_GetExeFileName(char* buf, size_t size, uint32_t* error) {
  if (!buf || size == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  buf[0] = 0;
  std::vector<char> path(4096);
  // readlink cuts silently and adds no terminator, so a completely filled buffer is treated as
  // cut. buf also needs one byte for the terminator: with size 10 a path of 9 bytes fits and one
  // of 10 is refused.
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) {
    SetError(error, static_cast<uint32_t>(errno));
    return 0;
  }
  // A cut path would name some other file.
  if (static_cast<size_t>(n) >= path.size() || static_cast<size_t>(n) >= size) {
    SetError(error, ENAMETOOLONG);
    return 0;
  }
  memcpy(buf, path.data(), static_cast<size_t>(n));
  buf[n] = 0;
  return 1;
}

int KVX_ShellExecuteEx(const char* program, const char* parameters, const char* directory,
                       uint32_t mode, uint32_t* error) {
  if (!program || !*program) {
    SetError(error, EINVAL);
    return 0;
  }
  std::vector<std::string> args;
  if (mode == 0) {
    args.push_back(program);
    for (std::string& a : SplitParameters(parameters)) args.push_back(std::move(a));
  } else {
    // parameters are ignored here, and success says only that xdg-open was started, not that it
    // opened program.
    args = {"xdg-open", program};
  }
  return SpawnDetached(args, directory, error);
}
