#include "libplinth/KVX_SafePath.h"

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Types.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// As many links on one path as the kernel follows.
constexpr int kMaxLinks = 40;

void SplitInto(const std::string& text, std::deque<std::string>* parts, int front) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (front)
    parts->insert(parts->begin(), names.begin(), names.end());
  else
    parts->insert(parts->end(), names.begin(), names.end());
}

}  // namespace

KVX_SafePath::~KVX_SafePath() { Close(); }

void KVX_SafePath::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

int KVX_SafePath::IsTrustedLink(uid_t owner) {
  // What the link says was written by root or by this user: the walk reads
  // it through the link's own descriptor, so the folder it lies in changes
  // nothing of where it leads.
  return owner == 0 || owner == geteuid();
}

int KVX_SafePath::Fail(uint32_t error, const std::string& where) {
  Close();
  m_error = error;
  m_where = where;
  return 0;
}

void KVX_SafePath::Restart() {
  Close();
  m_name.clear();
  m_error = 0;
  m_where.clear();
  m_reason.clear();
  m_made.clear();
}

int KVX_SafePath::OpenParent(const char* path) { return Walk(path, 1, 0, 0); }

int KVX_SafePath::OpenDir(const char* path) { return Walk(path, 0, 0, 0); }

int KVX_SafePath::MakeDirs(const char* path, mode_t mode) { return Walk(path, 0, 1, mode); }

int KVX_SafePath::Walk(const char* path, int parentOnly, int make, mode_t mode) {
  Restart();
  if (path == nullptr || path[0] == 0) return Fail(EINVAL, "");
  std::deque<std::string> parts;
  SplitInto(path, &parts, 0);
  if (parentOnly) {
    if (parts.empty() || parts.back() == "." || parts.back() == "..") return Fail(EINVAL, path);
    m_name = parts.back();
    parts.pop_back();
  }
  // A relative path starts at the working folder, as the kernel's does.
  const int relative = path[0] != '/';
  // The path's own names stay at the back of parts while a link's are
  // walked in front of them: once only they are left (mine of them), the
  // folder held is the one the path names up to there. A listing names
  // absolute paths without "." or "..".
  size_t mine = parts.size();
  size_t compared = 0;
  std::string named;
  int listed = m_listing != nullptr && !m_listing->IsEmpty() && !relative;
  for (const std::string& part : parts)
    if (part == "." || part == "..") listed = 0;
  const std::vector<std::string> own(parts.begin(), parts.end());
  int fd = open(relative ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(static_cast<uint32_t>(errno), relative ? "." : "/");
  std::string where = relative ? "." : "";
  int links = 0;
  // Links of a user that wait for the folder they lead to: it must be his
  // once the names of the link are walked (parts back to that many).
  struct Pending {
    size_t rest;
    uid_t owner;
    std::string link;
  };
  std::vector<Pending> owners;
  auto ledToOwn = [&]() {
    while (!owners.empty() && parts.size() <= owners.back().rest) {
      struct stat reached;
      if (fstat(fd, &reached) != 0 || reached.st_uid != owners.back().owner) return 0;
      owners.pop_back();
    }
    return 1;
  };
  auto Refuse = [&]() {
    const std::string link = owners.back().link;
    close(fd);
    return Fail(KVX_ERR_UNSAFE_LINK, link);
  };
  // The folder held against what the listing says of the name it stands
  // for; "" when they agree.
  auto asListed = [&]() -> std::string {
    if (!listed || parts.size() != mine || own.size() - mine <= compared) return "";
    while (compared < own.size() - mine) named += "/" + own[compared++];
    struct stat held;
    if (fstat(fd, &held) != 0) return "";
    const KVX_Listing::Verdict verdict = m_listing->Compare(named, held);
    return verdict.code == 0 ? "" : named + ": " + verdict.reason;
  };
  auto RefuseUnlisted = [&](const std::string& reason) {
    close(fd);
    Fail(KVX_ERR_NOT_LISTED, named);
    m_reason = reason;
    return 0;
  };
  while (!parts.empty()) {
    const std::string name = parts.front();
    parts.pop_front();
    if (parts.size() < mine) mine = parts.size();
    if (name == ".") {
      if (!ledToOwn()) return Refuse();
      continue;
    }
    const std::string here = (where.empty() ? "" : where) + "/" + name;
    int next = openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    int made = 0;
    if (next < 0 && errno == ENOENT && make && name != "..") {
      made = mkdirat(fd, name.c_str(), mode) == 0;
      if (!made && errno != EEXIST) {
        const uint32_t code = static_cast<uint32_t>(errno);
        close(fd);
        return Fail(code, here);
      }
      next = openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const uint32_t code = static_cast<uint32_t>(errno);
      close(fd);
      return Fail(code, here);
    }
    struct stat st;
    if (fstat(next, &st) != 0) {
      const uint32_t code = static_cast<uint32_t>(errno);
      close(next);
      close(fd);
      return Fail(code, here);
    }
    if (S_ISDIR(st.st_mode)) {
      if (made) m_made.emplace_back(st.st_dev, st.st_ino);
      close(fd);
      fd = next;
      // ".." of a folder reached through a link goes up from where the link
      // led, as the kernel's own walk does.
      if (name == "..") {
        const size_t cut = where.rfind('/');
        where = cut == std::string::npos ? std::string() : where.substr(0, cut);
      } else {
        where = here;
      }
      if (!ledToOwn()) return Refuse();
      const std::string differs = asListed();
      if (!differs.empty()) return RefuseUnlisted(differs);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      close(next);
      close(fd);
      return Fail(ENOTDIR, here);
    }
    struct stat folder;
    const int known = fstat(fd, &folder) == 0;
    const int trusted = IsTrustedLink(st.st_uid);
    // A user's link in his own folder (one the kernel follows for anyone)
    // is followed only to a folder of his own: it then leads nowhere he
    // could not reach himself.
    const int own = known && !trusted && st.st_uid == folder.st_uid;
    if ((!trusted && !own) || ++links > kMaxLinks) {
      close(next);
      close(fd);
      return Fail(trusted ? ELOOP : KVX_ERR_UNSAFE_LINK, here);
    }
    // The link read is the one checked: through its own descriptor.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t length = readlinkat(next, "", target.data(), target.size() - 1);
    close(next);
    if (length <= 0) {
      close(fd);
      return Fail(length < 0 ? static_cast<uint32_t>(errno) : ENOENT, here);
    }
    const std::string text(target.data(), static_cast<size_t>(length));
    const size_t after = parts.size();
    SplitInto(text, &parts, 1);
    if (own) owners.push_back({after, st.st_uid, here});
    if (text[0] == '/') {
      close(fd);
      fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return Fail(static_cast<uint32_t>(errno), "/");
      where.clear();
    }
    // A link with no names of its own ("/") leads where fd is now.
    if (!ledToOwn()) return Refuse();
    const std::string differs = asListed();
    if (!differs.empty()) return RefuseUnlisted(differs);
  }
  if (!ledToOwn()) return Refuse();
  m_fd = fd;
  return 1;
}

int KVX_SafePath::OpenReadable() const {
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  return openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int KVX_SafePath::OpenName(int flags, mode_t mode) const {
  if (m_fd < 0 || m_name.empty()) {
    errno = EBADF;
    return -1;
  }
  return openat(m_fd, m_name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int KVX_SafePath::OpenFile(const char* path, int flags, uint32_t* error) {
  // A descriptor this process holds (what an atomic file lends its
  // writers) is its own file: that one link is followed.
  if (path != nullptr && strncmp(path, "/proc/self/fd/", 14) == 0) {
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0 && error != nullptr) *error = static_cast<uint32_t>(errno);
    return fd;
  }
  KVX_SafePath folder;
  if (!folder.OpenParent(path)) {
    if (error != nullptr) *error = folder.GetError();
    // Our own codes travel in errno too: the engines log errno through
    // KVX_GetErrorDescr, which knows them.
    errno = static_cast<int>(folder.GetError());
    return -1;
  }
  const int fd = folder.OpenName(flags);
  if (fd < 0 && error != nullptr) *error = static_cast<uint32_t>(errno);
  return fd;
}

std::string KVX_SafePath::MountPointBelow(const std::string& root, dev_t rootDev, const std::string& path) {
  const int below = root == "/" ? path.size() > 1
                                : path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                      path[root.size()] == '/';
  if (!below) return std::string();
  size_t from = root == "/" ? 1 : root.size() + 1;
  while (from <= path.size()) {
    size_t cut = path.find('/', from);
    if (cut == std::string::npos) cut = path.size();
    const std::string step = path.substr(0, cut);
    struct stat st;
    if (lstat(step.c_str(), &st) != 0) return std::string();
    if (st.st_dev != rootDev) return step;
    from = cut + 1;
  }
  return std::string();
}

int KVX_SafePath::StatPath(const char* path, struct stat* st) {
  KVX_SafePath folder;
  if (!folder.OpenParent(path)) {
    errno = static_cast<int>(folder.GetError());
    return 0;
  }
  return fstatat(folder.GetFd(), folder.GetName(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

int KVX_SafePath::IsDirPath(const char* path) {
  KVX_SafePath folder;
  return folder.OpenDir(path);
}

int KVX_SafePath::StatDir(const char* path, struct stat* st) {
  KVX_SafePath folder;
  if (!folder.OpenDir(path)) {
    errno = static_cast<int>(folder.GetError());
    return 0;
  }
  return fstat(folder.GetFd(), st) == 0;
}

std::string KVX_SafePath::HeldTarget(const std::string& path) {
  if (path.compare(0, 14, "/proc/self/fd/") != 0) return path;
  char named[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), named, sizeof(named) - 1);
  return length > 0 ? std::string(named, static_cast<size_t>(length)) : path;
}

int KVX_SafePath::StatListed(const char* path, struct stat* st) {
  m_reason.clear();
  if (m_fd < 0 || m_name.empty()) return Fail(EBADF, path != nullptr ? path : "");
  if (fstatat(m_fd, m_name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
    m_error = static_cast<uint32_t>(errno);
    m_where = path;
    m_reason = "Cannot get file status";
    return 0;
  }
  if (m_listing != nullptr) {
    const KVX_Listing::Verdict verdict = m_listing->Compare(path, *st);
    if (verdict.code != 0) {
      m_error = verdict.code;
      m_where = path;
      m_reason = verdict.reason;
      return 0;
    }
  }
  return 1;
}

int KVX_SafePath::OpenListed(const char* path, int flags, struct stat* st) {
  if (!OpenParent(path)) return -1;
  return OpenHeldListed(path, flags, st);
}

int KVX_SafePath::OpenHeldListed(const char* path, int flags, struct stat* st) {
  struct stat listed;
  if (!StatListed(path, &listed)) return -1;
  if (S_ISLNK(listed.st_mode)) {
    m_error = ELOOP;
    m_where = path;
    m_reason = "Symbolic link not followed";
    return -1;
  }
  // O_NONBLOCK: a FIFO swapped in never holds the run.
  const int fd = openat(m_fd, m_name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    m_error = static_cast<uint32_t>(errno);
    m_where = path;
    m_reason = "Cannot open file";
    return -1;
  }
  // What was opened is what was compared: the same entry, kind and owner.
  struct stat opened;
  if (fstat(fd, &opened) != 0 || opened.st_dev != listed.st_dev || opened.st_ino != listed.st_ino ||
      (opened.st_mode & S_IFMT) != (listed.st_mode & S_IFMT) || opened.st_uid != listed.st_uid) {
    close(fd);
    m_error = KVX_ERR_KIND_CHANGED;
    m_where = path;
    m_reason = "Changed while it was opened";
    return -1;
  }
  if (st != nullptr) *st = opened;
  return fd;
}

int KVX_SafePath::UnlinkName(const struct stat& st, int flags) const {
  if (m_fd < 0 || m_name.empty()) {
    errno = EBADF;
    return 0;
  }
  struct stat now;
  if (fstatat(m_fd, m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    errno = static_cast<int>(KVX_ERR_KIND_CHANGED);
    return 0;
  }
  return unlinkat(m_fd, m_name.c_str(), flags) == 0;
}

int KVX_SafePath::RenameTo(const KVX_SafePath& to) const {
  if (m_fd < 0 || m_name.empty() || to.m_fd < 0 || to.m_name.empty()) {
    errno = EBADF;
    return 0;
  }
  return renameat(m_fd, m_name.c_str(), to.m_fd, to.m_name.c_str()) == 0;
}

std::string KVX_SafePath::AbsoluteNormal(const std::string& path) {
  std::string location = path;
  if (!location.empty() && location[0] != '/') {
    char cwd[KVX_PATH_SIZE];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) location = std::string(cwd) + "/" + location;
  }
  std::vector<char> normal(location.size() + 2);
  if (KVX_NormalizePath(location.c_str(), normal.data(), normal.size())) location = normal.data();
  while (location.size() > 1 && location.back() == '/') location.pop_back();
  return location;
}

int KVX_SafePath::HoldDest(const char* path) {
  m_heldPath.clear();
  const std::string wanted = AbsoluteNormal(path != nullptr ? path : "");
  if (!OpenDir(wanted.c_str())) return 0;
  if (fstat(m_fd, &m_heldStat) != 0) return Fail(static_cast<uint32_t>(errno), wanted);
  m_heldPath = wanted;
  return 1;
}

int KVX_SafePath::IsStillHeldAt(const char* path) {
  KVX_SafePath now(m_listing);
  if (!now.OpenDir(path)) {
    m_error = now.m_error;
    m_where = now.m_where;
    m_reason = now.GetRefusal();
    return 0;
  }
  struct stat st;
  if (fstat(now.GetFd(), &st) != 0 || st.st_dev != m_heldStat.st_dev || st.st_ino != m_heldStat.st_ino ||
      st.st_uid != m_heldStat.st_uid) {
    m_error = KVX_ERR_DEST_CHANGED;
    m_where = path;
    m_reason = "Not the destination folder chosen (renamed or replaced since it was chosen)";
    return 0;
  }
  return 1;
}

int KVX_SafePath::OpenParentBeneath(const KVX_SafePath& base, const char* path) {
  return WalkBeneath(base, path, 1, 0, 0);
}

int KVX_SafePath::OpenDirBeneath(const KVX_SafePath& base, const char* path) {
  return WalkBeneath(base, path, 0, 0, 0);
}

int KVX_SafePath::MakeDirsBeneath(const KVX_SafePath& base, const char* path, mode_t mode) {
  return WalkBeneath(base, path, 0, 1, mode);
}

int KVX_SafePath::WalkBeneath(const KVX_SafePath& base, const char* path, int parentOnly, int make, mode_t mode) {
  Restart();
  const std::string location = path != nullptr ? path : "";
  const std::string& root = base.m_heldPath;
  if (base.m_fd < 0 || root.empty()) return Fail(EBADF, location);
  std::string rest;
  if (location == root) {
    rest.clear();
  } else if (root == "/" && location.size() > 1 && location[0] == '/') {
    rest = location.substr(1);
  } else if (location.size() > root.size() && location.compare(0, root.size(), root) == 0 &&
             location[root.size()] == '/') {
    rest = location.substr(root.size() + 1);
  } else {
    m_reason = "Outside the destination folder " + root;
    return Fail(EXDEV, location);
  }
  std::deque<std::string> parts;
  SplitInto(rest, &parts, 0);
  for (const std::string& part : parts)
    if (part == "." || part == "..") {
      m_reason = "No \".\" or \"..\" below the destination folder";
      return Fail(EINVAL, location);
    }
  if (parentOnly) {
    if (parts.empty()) return Fail(EINVAL, location);
    m_name = parts.back();
    parts.pop_back();
  }
  int fd = openat(base.m_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(static_cast<uint32_t>(errno), root);
  std::string where = root == "/" ? "" : root;
  for (const std::string& name : parts) {
    where += "/" + name;
    int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int made = 0;
    if (next < 0 && errno == ENOENT && make) {
      made = mkdirat(fd, name.c_str(), mode) == 0;
      if (!made && errno != EEXIST) {
        const uint32_t code = static_cast<uint32_t>(errno);
        close(fd);
        return Fail(code, where);
      }
      next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      // A link (or anything but a folder) below a destination is never
      // walked through.
      const uint32_t code = errno == ENOTDIR || errno == ELOOP ? KVX_ERR_UNSAFE_LINK : static_cast<uint32_t>(errno);
      struct stat st;
      if (code == KVX_ERR_UNSAFE_LINK && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISLNK(st.st_mode)) {
        close(fd);
        return Fail(ENOTDIR, where);
      }
      close(fd);
      return Fail(code, where);
    }
    if (made) {
      struct stat st;
      if (fstat(next, &st) == 0) m_made.emplace_back(st.st_dev, st.st_ino);
    }
    close(fd);
    fd = next;
  }
  m_fd = fd;
  return 1;
}

std::shared_ptr<KVX_SafePath> KVX_SafePath::HoldRunDest(const std::shared_ptr<KVX_SafePath>& chosen,
                                                        const std::string& path, const Owners& owners,
                                                        uint32_t* error, std::string* reason, int make) {
  const std::string wanted = AbsoluteNormal(path);
  std::shared_ptr<KVX_SafePath> held;
  if (chosen && chosen->GetFd() >= 0 && chosen->GetHeldPath() == wanted) {
    // Written through what was chosen, and only while the name still
    // leads there: a folder renamed onto the name since is not it.
    if (!chosen->IsStillHeldAt(wanted.c_str())) {
      *error = chosen->GetError();
      *reason = chosen->GetRefusal();
      return nullptr;
    }
    held = chosen;
  } else {
    held = std::make_shared<KVX_SafePath>();
    if (!held->HoldDest(wanted.c_str()) && make && held->GetError() == ENOENT) {
      KVX_SafePath made;
      if (made.MakeDirs(wanted.c_str(), 0777)) held->HoldDest(wanted.c_str());
    }
    if (held->GetFd() < 0) {
      *error = held->GetError();
      *reason = held->GetRefusal();
      return nullptr;
    }
  }
  // Held while another user exchanged names on its way, it may be a third
  // user's folder: only one of this user's or of the files' owner is taken.
  if (!held->JudgeDestOwner(owners, reason)) {
    *error = KVX_ERR_DEST_NOT_OWN;
    return nullptr;
  }
  return held;
}

uid_t KVX_SafePath::GetHeldOwner() const {
  struct stat st;
  return m_fd >= 0 && fstat(m_fd, &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

int KVX_SafePath::JudgeDestOwner(const Owners& owners, std::string* reason, int* shared) const {
  if (shared != nullptr) *shared = 0;
  struct stat held;
  if (m_fd < 0 || fstat(m_fd, &held) != 0) {
    if (reason != nullptr) *reason = "Cannot reach the destination " + m_heldPath;
    return 0;
  }
  // Up from the folder held, as it lies now: the first folder others may
  // write without the sticky bit (which keeps them from moving what is
  // not theirs) is where its name could be exchanged.
  constexpr int kMaxLevels = PATH_MAX / 2;
  struct stat at = held, writable = {};
  int open = 0, found = 0;
  int fd = dup(m_fd);
  for (int level = 0; fd >= 0 && level < kMaxLevels; ++level) {
    const int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = up;
    struct stat parent;
    if (fd < 0 || fstat(fd, &parent) != 0) break;
    if (parent.st_dev == at.st_dev && parent.st_ino == at.st_ino) {
      open = 1;  // "/" reached
      break;
    }
    if ((parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (parent.st_mode & S_ISVTX) == 0) {
      writable = parent;
      found = open = 1;
      break;
    }
    at = parent;
  }
  if (fd >= 0) close(fd);
  if (!open) {
    if (reason != nullptr) *reason = "Cannot reach the folders above the destination " + m_heldPath;
    return 0;
  }
  if (shared != nullptr) *shared = found;
  if (!found || held.st_uid == geteuid()) return 1;
  if (owners)
    for (uid_t owner : owners())
      if (owner == held.st_uid) return 1;
  if (reason != nullptr)
    *reason = "Refused: the destination " + m_heldPath + " is a folder of user " + KVX_UserNameOf(held.st_uid) +
              ", in a folder that " + KVX_FolderWriters(writable) +
              " may write; there only a folder of your own or of the files' owner is written into";
  return 0;
}

std::vector<uid_t> KVX_SafePath::OwnersOf(const std::vector<std::string>& paths) {
  std::vector<uid_t> owners;
  for (const std::string& path : paths) {
    KVX_SafePath parent;
    struct stat st;
    if (!parent.OpenParent(path.c_str()) || fstatat(parent.GetFd(), parent.GetName(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (std::find(owners.begin(), owners.end(), st.st_uid) == owners.end()) owners.push_back(st.st_uid);
  }
  return owners;
}
