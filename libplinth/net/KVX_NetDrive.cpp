/*
 * Runs mount.cifs as a child process to mount SMB shares under one "mnt" folder, and keeps a book
 * entry for each success. A request is checked and parsed first, then looked up in the book under
 * g_lock; when nothing fits, MountLocked prepares the folders, RunMount starts the program, and
 * the entry is added last. An entry can serve a connected drive and scans at once: the drive flag
 * and the owner list together decide when it may be unmounted. The *Locked helpers rely on their
 * caller to hold g_lock, which is not recursive, so they must not call the public functions that
 * take it.
 */
#include "libplinth/net/KVX_NetDrive.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Volumes.h"

namespace {

constexpr char kNeedsRoot[] = "Mounting network shares needs the server to run as root";

// A parsed share name. ParseShare fills it only after every part has passed its check, so Unc and
// Full can join the parts without checking again.
struct ShareName {
  std::string host;  // without the port
  std::string port;  // digits, or empty
  std::string share;
  // "//host/share" as mount.cifs takes it (no port).
  std::string Unc() const { return "//" + host + "/" + share; }
  // The name as callers give it, the port kept.
  std::string Full() const { return "//" + host + (port.empty() ? "" : ":" + port) + "/" + share; }
};

// A mount this process made.
struct Mount {
  // The key mounts are compared by: because ParseShare unifies slashes and port digits, equal
  // spellings give equal strings.
  std::string share;       // ShareName::Full
  std::string mountPoint;  // absolute
  std::string localName;   // empty: "<host>/<share>" under mnt
  std::string hostDir;     // the "<host>" folder made for it, removed when empty
  // Independent of owners: a mount may be a drive, be read by scans, or both. It is unmounted by a
  // disconnect or a release only when neither use is left.
  int drive = 0;           // connected as a drive (until disconnected)
  int readOnly = 0;
  std::vector<const void*> owners;  // scans reading it, one entry per acquire
};

std::mutex g_lock;  // the book and the root; held across a mount so two cannot race for one folder
// Pointers and indexes into this vector hold only under g_lock and until the next push_back or
// erase, which may move the entries.
std::vector<Mount> g_mounts;
std::string g_root;

void SetError(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
}

// Null counts as having no break, so an omitted user name or password passes. A break matters
// because the credentials file holds one "key=value" per line: text after it would be read as a
// further key.
bool HasLineBreak(const char* text) { return text != nullptr && strpbrk(text, "\r\n") != nullptr; }

// The host becomes part of a folder name and of the argument to mount.cifs, so only letters,
// digits and ".", "-", "_" pass; IPv6 literals with their colons do not.
bool ValidHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

// One folder name that cannot carry a mount option or leave its parent.
bool ValidComponent(const std::string& name) {
  // The comma is refused because it separates mount options, the backslash because it is a path
  // separator in share names.
  return KVX_ValidateFileName(name.c_str()) && name.find(',') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// Splits a share name into its parts, and leaves *out untouched on failure. "\\nas:0445\data\"
// becomes "//nas:0445/data", then host "nas", port "445", share "data".
bool ParseShare(const char* text, ShareName* out) {
  if (text == nullptr) return false;
  std::string name(text);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Five characters is the shortest possible name, "//a/b". The test of name[2] refuses an empty
  // host such as "///data".
  if (name.size() < 5 || name.compare(0, 2, "//") != 0 || name[2] == '/') return false;
  while (name.size() > 2 && name.back() == '/') name.pop_back();
  // The search starts behind the leading "//". "//nas/" has already lost its last slash here, so
  // it finds none and is refused for having no share.
  const size_t slash = name.find('/', 2);
  if (slash == std::string::npos) return false;
  std::string host = name.substr(2, slash - 2);
  std::string share = name.substr(slash + 1);
  std::string port;
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
    // At most five digits keeps strtol far from overflow; the range check after it then refuses
    // values such as 0 or 70000.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
    const long number = strtol(port.c_str(), nullptr, 10);
    if (number < 1 || number > 65535) return false;
    // Written back from the number so that leading zeros vanish: ":0445" and ":445" must name the
    // same mount in the book.
    port = std::to_string(number);
  }
  // A deeper path such as "//nas/data/sub" is refused: only the share itself can be mounted here.
  if (!ValidHost(host) || share.find('/') != std::string::npos || !ValidComponent(share)) return false;
  out->host = host;
  out->port = port;
  out->share = share;
  return true;
}

// Gives the "mnt" folder and creates it if needed. mkdir makes one level only, so the root above
// it has to exist. Caller holds g_lock, since g_root is read.
bool ResolveRoot(std::string* mnt, uint32_t* error) {
  std::string root = g_root;
  if (root.empty()) {
    char buffer[KVX_PATH_SIZE];
    if (!KVX_GetAppRootDir(buffer, sizeof(buffer), error)) return false;
    root = buffer;
  }
  *mnt = root + "/mnt";
  if (mkdir(mnt->c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(error, static_cast<uint32_t>(errno));
    return false;
  }
  struct stat st;
  // lstat does not follow links, so a symbolic link named "mnt" is refused instead of leading the
  // mounts elsewhere.
  if (lstat(mnt->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetError(error, ENOTDIR);
    return false;
  }
  return true;
}

// A folder to mount on: made here, or an empty folder that is nothing's
// mount point yet. *made tells whether it was made here.
bool PrepareFolder(const std::string& path, bool* made, uint32_t* error) {
  *made = false;
  if (mkdir(path.c_str(), 0700) == 0) {
    *made = true;
    return true;
  }
  // An existing entry is no failure yet; the checks below decide whether it can be used. That is
  // how a second share of one host gets the same host folder.
  if (errno != EEXIST) {
    SetError(error, static_cast<uint32_t>(errno));
    return false;
  }
  struct stat st;
  struct stat parent;
  const std::string up = path.substr(0, path.rfind('/'));
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || lstat(up.c_str(), &parent) != 0) {
    SetError(error, ENOTDIR);
    return false;
  }
  // A folder on another device than its parent already has a file system mounted on it; mounting
  // again would hide that one.
  if (st.st_dev != parent.st_dev) {
    SetError(error, EBUSY);
    return false;
  }
  return true;
}

// The credentials file of one mount: 0600 in the private temporary folder,
// gone when this goes.
class Credentials {
 public:
  ~Credentials() {
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  // Writes the login for mount.cifs to read, which keeps the password out of the argument list
  // that other processes can see. userName must not be null; a null password is written as an
  // empty one.
  bool Write(const char* userName, const char* password, uint32_t* error) {
    char dir[KVX_PATH_SIZE];
    if (!KVX_GetTempDir(dir, sizeof(dir))) {
      SetError(error, ENOENT);
      return false;
    }
    std::string path = std::string(dir) + "/cifs-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
      SetError(error, static_cast<uint32_t>(errno));
      return false;
    }
    // Stored before anything is written, so the destructor removes the file even when a later step
    // fails.
    m_path = path;
    std::string user = userName;
    std::string text;
    // "DOMAIN\user" names the domain apart.
    const size_t cut = user.find('\\');
    // "CORP\ann" gives the lines "domain=CORP" and "username=ann"; without a backslash no domain
    // line is written.
    if (cut != std::string::npos) {
      text += "domain=" + user.substr(0, cut) + "\n";
      user = user.substr(cut + 1);
    }
    text += "username=" + user + "\npassword=" + std::string(password != nullptr ? password : "") + "\n";
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from what is done; an interrupted
    // call is simply repeated.
    while (ok && done < text.size()) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    // Kept now because the cleanup calls below may change errno.
    const int code = errno;
    // explicit_bzero is used since a plain memset of a buffer about to be freed may be optimized
    // away.
    explicit_bzero(text.data(), text.size());
    close(fd);
    if (!ok) SetError(error, static_cast<uint32_t>(code != 0 ? code : EIO));
    return ok;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Looks in two fixed places instead of PATH, so the environment of this process cannot choose
// which program is run. The result points to static text.
const char* MountProgram() {
  static const char* const kPlaces[] = {"/usr/sbin/mount.cifs", "/sbin/mount.cifs"};
  for (const char* place : kPlaces)
    if (access(place, X_OK) == 0) return place;
  return nullptr;
}

// Runs mount.cifs (no shell: an argument vector). 1, or 0 with *error from
// its "mount error(N)" line, else EIO.
int RunMount(const ShareName& share, const std::string& mountPoint, const char* userName, const char* password,
             int readOnly, uint32_t* error) {
  const char* program = MountProgram();
  if (program == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ConnectNetworkDrive: mount.cifs is not installed - %s", share.Full().c_str());
    SetError(error, ENOENT);
    return 0;
  }
  // Lives until this function returns, which is after waitpid, so the file is still there while
  // mount.cifs reads it.
  Credentials credentials;
  std::string options = readOnly ? "ro" : "rw";
  // Set-user-ID bits and device files found on the share have no effect on this machine.
  options += ",nosuid,nodev";
  // Passed as an option because the "//host/share" argument has no place for it.
  if (!share.port.empty()) options += ",port=" + share.port;
  if (userName != nullptr && userName[0] != 0) {
    if (!credentials.Write(userName, password, error)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ConnectNetworkDrive: cannot write the credentials file - %s",
                 share.Full().c_str());
      return 0;
    }
    // A "," in the temporary folder's name would end the option early.
    if (credentials.Path().find(',') != std::string::npos) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ConnectNetworkDrive: the temporary folder's name holds a comma - %s",
                 share.Full().c_str());
      SetError(error, EINVAL);
      return 0;
    }
    options += ",credentials=" + credentials.Path();
  } else {
    // Without a user name the password is ignored and no credentials file is made.
    options += ",guest";
  }
  std::string unc = share.Unc();
  std::string point = mountPoint;
  std::string name = "mount.cifs";
  std::string dashO = "-o";
  char* argv[] = {name.data(), unc.data(), point.data(), dashO.data(), options.data(), nullptr};
  std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  // Keeps the program's messages untranslated, since the error number is searched for in their
  // text below.
  std::string locale = "LC_ALL=C";
  char* envp[] = {path.data(), locale.data(), nullptr};

  int pipeFds[2];
  // Close-on-exec keeps both pipe ends from staying open in the child; its copies on descriptors 1
  // and 2 do not carry the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    SetError(error, static_cast<uint32_t>(errno));
    return 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A child inherits the blocked and ignored signals of the thread that starts it. An empty mask
  // and default actions let mount.cifs be interrupted or ended as usual.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Must be closed before reading: as long as this process holds a write end, read would not
  // report the end of the output.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ConnectNetworkDrive: cannot run mount.cifs - %s", share.Full().c_str());
    SetError(error, static_cast<uint32_t>(spawned));
    return 0;
  }
  std::string output;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on past the limit and drops the rest, because a child facing a full pipe would
    // block and never exit.
    if (output.size() < 4096) output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;

  uint32_t code = EIO;
  const size_t at = output.find("mount error(");
  if (at != std::string::npos) {
    // 12 is the length of "mount error(", so "mount error(13)" gives 13, which is EACCES. Numbers
    // outside 1 to 4095 leave EIO in place.
    const long number = strtol(output.c_str() + at + 12, nullptr, 10);
    if (number > 0 && number < 4096) code = static_cast<uint32_t>(number);
  } else if (output.find("not supported by the system") != std::string::npos) {
    code = ENODEV;  // the kernel has no cifs
  }
  std::string line = output.substr(0, output.find('\n'));
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ConnectNetworkDrive: cannot mount %s (%s)", share.Full().c_str(),
             line.empty() ? "mount.cifs failed" : line.c_str());
  SetError(error, code);
  return 0;
}

// Mounts share on its folder under mnt (localName, else "<host>/<share>")
// and books it. Caller holds g_lock and has checked the names.
int MountLocked(const ShareName& share, const std::string& localName, const char* userName, const char* password,
                int readOnly, Mount** booked, uint32_t* error) {
  if (geteuid() != 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", kNeedsRoot);
    SetError(error, EPERM);
    return 0;
  }
  std::string mnt;
  if (!ResolveRoot(&mnt, error)) return 0;
  // Stays a local until the mount has succeeded, so a failure on the way leaves no entry in the
  // book.
  Mount mount;
  mount.share = share.Full();
  mount.localName = localName;
  mount.readOnly = readOnly;
  bool hostMade = false;
  if (localName.empty()) {
    // Hosts differing only in the port are different servers.
    mount.hostDir = mnt + "/" + share.host + (share.port.empty() ? "" : "_" + share.port);
    if (!PrepareFolder(mount.hostDir, &hostMade, error)) return 0;
    mount.mountPoint = mount.hostDir + "/" + share.share;
  } else {
    mount.mountPoint = mnt + "/" + localName;
  }
  // Different names can lead to one folder: host "nas" with port 445 and host "nas_445" both use
  // "nas_445", so the same share name on both clashes here.
  for (Mount& other : g_mounts) {
    if (other.mountPoint == mount.mountPoint) {
      SetError(error, EBUSY);
      return 0;
    }
  }
  bool made = false;
  if (!PrepareFolder(mount.mountPoint, &made, error)) {
    if (hostMade) rmdir(mount.hostDir.c_str());
    return 0;
  }
  if (!RunMount(share, mount.mountPoint, userName, password, readOnly, error)) {
    // Only folders made by this call are removed, the inner one first because rmdir needs an empty
    // folder.
    if (made) rmdir(mount.mountPoint.c_str());
    if (hostMade) rmdir(mount.hostDir.c_str());
    return 0;
  }
  // The new entry has neither the drive flag nor an owner; the caller must set one before it gives
  // up g_lock. *booked is valid until the book changes.
  g_mounts.push_back(std::move(mount));
  *booked = &g_mounts.back();
  return 1;
}

// Unmounts one booked mount and removes its emptied folders. Caller holds g_lock.
int UnmountLocked(size_t index, int force, uint32_t* error) {
  Mount& mount = g_mounts[index];
  // EINVAL (not a mount point) and ENOENT (folder gone) mean it was already unmounted from
  // outside, so the entry is dropped as after a success. Other errors keep it booked for a later
  // try.
  if (umount2(mount.mountPoint.c_str(), force ? MNT_FORCE : 0) != 0 && errno != EINVAL && errno != ENOENT) {
    const uint32_t code = static_cast<uint32_t>(errno);
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_DisconnectNetworkDrive: cannot unmount %s (%s)", mount.mountPoint.c_str(),
               KVX_GetErrorDescr(code, reason, sizeof(reason)));
    SetError(error, code);
    return 0;
  }
  rmdir(mount.mountPoint.c_str());
  // Fails harmlessly while another share of the same host still has its folder in there; the last
  // one to go removes it.
  if (!mount.hostDir.empty()) rmdir(mount.hostDir.c_str());
  g_mounts.erase(g_mounts.begin() + static_cast<std::ptrdiff_t>(index));
  return 1;
}

}  // namespace

// Affects later mounts only: booked ones keep the absolute folder they were given.
void KVX_SetNetworkDriveRoot(const char* dataRoot) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_root = dataRoot != nullptr ? dataRoot : "";
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}

// Looks at the first three characters only, a quick test of form: "//host" passes here, although
// ParseShare refuses it. The order of the tests stops at the terminator of a short string.
int KVX_IsNetworkShareName(const char* name) {
  if (name == nullptr) return 0;
  return (name[0] == '/' || name[0] == '\\') && (name[1] == '/' || name[1] == '\\') && name[2] != 0 &&
                 name[2] != '/' && name[2] != '\\'
             ? 1
             : 0;
}

int KVX_NormalizeShareName(const char* name, char* out, size_t size) {
  ShareName share;
  if (out == nullptr || size == 0 || !ParseShare(name, &share)) return 0;
  const std::string full = share.Full();
  // The terminator needs a byte too: "//nas/data" has 10 characters and needs size 11.
  if (full.size() >= size) return 0;
  memcpy(out, full.c_str(), full.size() + 1);
  return 1;
}

int KVX_ConnectNetworkDrive(const char* localName, const char* remoteName, const char* userName,
                            const char* password, uint32_t* error) {
  ShareName share;
  const std::string local = localName != nullptr ? localName : "";
  if (local.size() > KVX_NAME_MAX_BYTES) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ConnectNetworkDrive: %s - %s",
               KVX_TooLongText("The local name", KVX_NAME_MAX_BYTES, "bytes").c_str(),
               remoteName != nullptr ? remoteName : "");
    SetError(error, ENAMETOOLONG);
    return 0;
  }
  const bool badUser = userName != nullptr && (HasLineBreak(userName) || strchr(userName, ',') != nullptr);
  if (!ParseShare(remoteName, &share) || (!local.empty() && !ValidComponent(local)) || badUser ||
      HasLineBreak(password)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ConnectNetworkDrive: invalid share, local name or login - %s",
               remoteName != nullptr ? remoteName : "");
    SetError(error, EINVAL);
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  for (Mount& mount : g_mounts) {
    // A drive with a local name takes up that name, one without takes up its share. One share can
    // thus be connected under several local names.
    const bool samePlace = local.empty() ? mount.localName.empty() && mount.share == share.Full()
                                         : mount.localName == local;
    if (!samePlace) continue;
    // Connecting the drive it already is changes nothing.
    if (mount.share == share.Full() && mount.drive) {
      SetError(error, 0);
      return 1;
    }
    // The name belongs to another share, or the entry is not a drive: a scan mounted it, or still
    // reads it after a disconnect.
    SetError(error, EBUSY);
    return 0;
  }
  Mount* mount = nullptr;
  if (!MountLocked(share, local, userName, password, 0, &mount, error)) return 0;
  mount->drive = 1;
  SetError(error, 0);
  return 1;
}

namespace {

// The booked drive resourceName names: its local name, its folder or its
// share. Caller holds g_lock.
Mount* FindDriveLocked(const char* resourceName, size_t* index) {
  if (resourceName == nullptr || resourceName[0] == 0) return nullptr;
  std::string resource = resourceName;
  char shareName[KVX_PATH_SIZE];
  const std::string share = KVX_NormalizeShareName(resourceName, shareName, sizeof(shareName)) ? shareName : "";
  while (resource.size() > 1 && resource.back() == '/') resource.pop_back();
  for (size_t i = 0; i < g_mounts.size(); ++i) {
    Mount& mount = g_mounts[i];
    // Scan mounts are not found, nor is a drive that was disconnected but is still being read.
    if (!mount.drive) continue;
    if ((!mount.localName.empty() && mount.localName == resource) || mount.mountPoint == resource ||
        (!share.empty() && mount.share == share)) {
      if (index != nullptr) *index = i;
      return &mount;
    }
  }
  return nullptr;
}

}  // namespace

int KVX_DisconnectNetworkDrive(const char* resourceName, int force, uint32_t* error) {
  if (resourceName == nullptr || resourceName[0] == 0) {
    SetError(error, EINVAL);
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  size_t index = 0;
  Mount* mount = FindDriveLocked(resourceName, &index);
  if (mount == nullptr) {
    SetError(error, ENOENT);
    return 0;
  }
  mount->drive = 0;
  // A scan still reading it unmounts it when it ends.
  if (!mount->owners.empty()) {
    SetError(error, 0);
    return 1;
  }
  if (!UnmountLocked(index, force, error)) {
    // The unmount failed and the entry is still at index, so it becomes a drive again and the
    // caller can retry, perhaps with force.
    g_mounts[index].drive = 1;
    return 0;
  }
  SetError(error, 0);
  return 1;
}

int KVX_GetNetworkDrivePath(const char* resourceName, char* path, size_t size) {
  std::lock_guard<std::mutex> guard(g_lock);
  const Mount* mount = FindDriveLocked(resourceName, nullptr);
  if (mount == nullptr || path == nullptr || mount->mountPoint.size() >= size) return 0;
  memcpy(path, mount->mountPoint.c_str(), mount->mountPoint.size() + 1);
  return 1;
}

int KVX_GetAvailableDiskLetters(KVX_ConfigObj* letters) { return letters != nullptr ? 1 : 0; }

void KVX_DisconnectAllNetworkDrives(int force) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Backwards, because erasing an entry moves only those behind it, which have been handled.
  // Mounts still read by scans are included.
  for (size_t i = g_mounts.size(); i > 0; --i) {
    uint32_t error = 0;
    if (!UnmountLocked(i - 1, force, &error) && force) {
      // Lazily, so the folder is free once the last reader lets go.
      if (umount2(g_mounts[i - 1].mountPoint.c_str(), MNT_DETACH) == 0) g_mounts.erase(g_mounts.begin() + (i - 1));
    }
  }
}

int KVX_AcquireScanShare(const char* share, const char* userName, const char* password, const void* owner,
                         char* path, size_t size, uint32_t* error) {
  ShareName name;
  if (!ParseShare(share, &name) || path == nullptr || size == 0 ||
      (userName != nullptr && (HasLineBreak(userName) || strchr(userName, ',') != nullptr)) ||
      HasLineBreak(password)) {
    SetError(error, EINVAL);
    return 0;
  }
  // Copies the folder to the caller's buffer and sets *error either way; a folder that does not
  // fit leaves path untouched.
  auto put = [&](const std::string& folder) {
    if (folder.size() >= size) {
      SetError(error, ENAMETOOLONG);
      return 0;
    }
    memcpy(path, folder.c_str(), folder.size() + 1);
    SetError(error, 0);
    return 1;
  };
  std::lock_guard<std::mutex> guard(g_lock);
  for (Mount& mount : g_mounts) {
    if (mount.share != name.Full()) continue;
    // The owner is added only once the path fits, so a failed call leaves nothing to release.
    if (!put(mount.mountPoint)) return 0;
    mount.owners.push_back(owner);
    return 1;
  }
  // Mounted by someone else: read it there. mountinfo shows no port, so a
  // share of a server on another port is never taken for it.
  if (name.port.empty()) {
    std::vector<tagKVX_DISK_VOLUME> volumes;
    uint32_t code = 0;
    // If the volumes cannot be read, the code goes on to a mount of its own. A foreign mount found
    // here gets no book entry, so KVX_ReleaseScanShares will not unmount it.
    if (KVX_ReadDiskVolumes(&volumes, &code)) {
      for (const tagKVX_DISK_VOLUME& volume : volumes) {
        ShareName source;
        if (volume.type == KVX_VOLUME_NETWORK && ParseShare(volume.remoteName, &source) && source.port.empty() &&
            source.host == name.host && source.share == name.share)
          return put(volume.path);
      }
    }
  }
  Mount* mount = nullptr;
  if (!MountLocked(name, "", userName, password, 1, &mount, error)) return 0;
  if (!put(mount->mountPoint)) {
    // The new entry was just appended, so it is the last. The null error pointer keeps the
    // ENAMETOOLONG that put has set.
    UnmountLocked(g_mounts.size() - 1, 0, nullptr);
    return 0;
  }
  mount->owners.push_back(owner);
  return 1;
}

void KVX_ReleaseScanShares(const void* owner) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (size_t i = g_mounts.size(); i > 0; --i) {
    Mount& mount = g_mounts[i - 1];
    auto& owners = mount.owners;
    const size_t before = owners.size();
    owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
    // The size comparison limits this to mounts the owner really gave back. An owner that acquired
    // a share twice loses both entries at once, while another owner's entry or the drive flag
    // keeps it mounted.
    if (before != owners.size() && owners.empty() && !mount.drive) UnmountLocked(i - 1, 0, nullptr);
  }
}
