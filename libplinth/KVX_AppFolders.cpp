/*
 * Chooses one root folder from the program kind and the environment, and builds file paths below
 * it. ResolveRoot makes the choice without creating anything; the functions that work for the
 * current process then run MakeFolders before CopyOut hands the text to the caller. Failures
 * return 0 with an errno code if the caller passed a place for it, and the output buffer is
 * written only on success.
 */
#include "libplinth/KVX_AppFolders.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<uint32_t> g_kind{KVX_APP_KIND_DATA};

constexpr const char* kFolderName = "quorvella";

int Fail(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
  return 0;
}

// XDG variables count only when they hold an absolute path.
const char* AbsoluteEnv(const char* name) {
  const char* value = getenv(name);
  return (value != nullptr && value[0] == '/') ? value : nullptr;
}

int HomeDir(std::string* home) {
  const char* env = AbsoluteEnv("HOME");
  if (env != nullptr) {
    *home = env;
    return 1;
  }
  long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fallback size.
  std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  // A user without an entry yields return value 0 and a null result, so both are tested. The
  // entry's strings lie in buffer and must be copied before it goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr || result->pw_dir[0] != '/')
    return 0;
  *home = result->pw_dir;
  return 1;
}

int ResolveRoot(uint32_t kind, std::string* root, uint32_t* error) {
  // Used as it stands, without the folder name added; only trailing slashes are dropped, so
  // "/tmp/q//" becomes "/tmp/q" and "/" stays.
  const char* home = getenv("QUORVELLA_HOME");
  if (home != nullptr && home[0] != 0) {
    *root = home;
  } else if (kind == KVX_APP_KIND_SERVICE) {
    *root = "/var/lib/quorvella";
  } else {
    const char* base = AbsoluteEnv(kind == KVX_APP_KIND_CLIENT ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    if (base != nullptr) {
      *root = base;
    } else {
      std::string user;
      if (!HomeDir(&user)) return Fail(error, ENOENT);
      *root = user + (kind == KVX_APP_KIND_CLIENT ? "/.config" : "/.local/share");
    }
    *root += '/';
    *root += kFolderName;
  }
  while (root->size() > 1 && root->back() == '/') root->pop_back();
  return 1;
}

int CopyOut(const std::string& text, char* out, size_t size, uint32_t* error) {
  // size includes the terminating zero: 10 characters need a size of 11.
  if (out == nullptr || text.size() >= size) return Fail(error, ENAMETOOLONG);
  memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// Creates path and its missing parents with mode 0700.
int MakeFolders(const std::string& path, uint32_t* error) {
  struct stat info;
  // A folder that already exists keeps its mode.
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 1 : Fail(error, ENOTDIR);
  // Searching from 1 skips the leading slash: "/a/b" makes "/a", then the whole path once no slash
  // is left.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    // EEXIST is passed over, since parents usually exist and another process may create the same
    // folder meanwhile. It is also reported for a plain file, which the closing stat tells apart.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, errno);
    if (slash == std::string::npos) break;
  }
  if (stat(path.c_str(), &info) != 0) return Fail(error, errno);
  return S_ISDIR(info.st_mode) ? 1 : Fail(error, ENOTDIR);
}

}  // namespace

int KVX_SetAppKind(uint32_t kind) {
  // Relies on the client kind having the highest number.
  if (kind > KVX_APP_KIND_CLIENT) return 0;
  g_kind.store(kind);
  return 1;
}

uint32_t KVX_GetAppKind() { return g_kind.load(); }

int KVX_ResolveAppRootDir(uint32_t kind, char* out, size_t size, uint32_t* error) {
  std::string root;
  if (!ResolveRoot(kind, &root, error)) return 0;
  return CopyOut(root, out, size, error);
}

int KVX_GetAppRootDir(char* out, size_t size, uint32_t* error) {
  std::string root;
  if (!ResolveRoot(g_kind.load(), &root, error)) return 0;
  if (!MakeFolders(root, error)) return 0;
  // The folder is made before the length check, so it exists even when the buffer proves too
  // small.
  return CopyOut(root, out, size, error);
}

int KVX_IsPlainFileName(const char* name) {
  // Refusing a leading dot also rules out "." and "..".
  return (name != nullptr && name[0] != 0 && name[0] != '.' && strchr(name, '/') == nullptr) ? 1 : 0;
}

int KVX_BuildAppFilePath(const char* name, const char* extension, char* out, size_t size,
                         uint32_t* error) {
  // Checked first, so a refused name creates no folder.
  if (!KVX_IsPlainFileName(name)) return Fail(error, EINVAL);
  std::string root;
  if (!ResolveRoot(g_kind.load(), &root, error)) return 0;
  if (!MakeFolders(root, error)) return 0;
  std::string path = root + "/" + name + (extension != nullptr ? extension : "");
  return CopyOut(path, out, size, error);
}
