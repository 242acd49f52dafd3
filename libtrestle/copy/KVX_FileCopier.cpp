#include "libtrestle/copy/KVX_FileCopier.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <acl/libacl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"

namespace {

constexpr size_t kAlignment = 4096;
constexpr size_t kMinBuffer = 4096;
constexpr size_t kVerifyBlock = 1 << 16;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// ACLs travel through libacl (CopyAcl); these names are not copied raw.
int IsAclName(const char* name) {
  return strcmp(name, "system.posix_acl_access") == 0 || strcmp(name, "system.posix_acl_default") == 0;
}

// Extended attributes of one open file or folder to another, but for the
// ACLs. A file system without them is no failure; the first other failure
// goes to *error and the rest are still copied.
int CopyXattrs(int source, int dest, uint32_t* error) {
  ssize_t size = flistxattr(source, nullptr, 0);
  if (size <= 0) {
    if (size < 0 && errno != ENOTSUP) *error = static_cast<uint32_t>(errno);
    return size < 0 && errno != ENOTSUP ? 0 : 1;
  }
  std::vector<char> names(static_cast<size_t>(size));
  size = flistxattr(source, names.data(), names.size());
  if (size < 0) {
    *error = static_cast<uint32_t>(errno);
    return 0;
  }
  int ok = 1;
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    if (IsAclName(name)) continue;
    ssize_t length = fgetxattr(source, name, nullptr, 0);
    if (length < 0) continue;
    std::vector<char> value(static_cast<size_t>(length) + 1);
    length = fgetxattr(source, name, value.data(), value.size());
    if (length < 0) continue;
    if (fsetxattr(dest, name, value.data(), static_cast<size_t>(length), 0) != 0 && errno != ENOTSUP && ok) {
      *error = static_cast<uint32_t>(errno);
      ok = 0;
    }
  }
  return ok;
}

// The permissions of the entry of tag in acl (0 when it has none).
mode_t AclPerms(acl_t acl, acl_tag_t tag) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t found;
    acl_permset_t set;
    if (acl_get_tag_type(entry, &found) != 0 || found != tag || acl_get_permset(entry, &set) != 0) continue;
    return (acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0) |
           (acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0);
  }
  return 0;
}

// Narrows the entry of tag in acl to perms.
void NarrowAcl(acl_t acl, acl_tag_t tag, mode_t perms) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t found;
    acl_permset_t set;
    if (acl_get_tag_type(entry, &found) != 0 || found != tag || acl_get_permset(entry, &set) != 0) continue;
    if ((perms & 4) == 0) acl_delete_perm(set, ACL_READ);
    if ((perms & 2) == 0) acl_delete_perm(set, ACL_WRITE);
    if ((perms & 1) == 0) acl_delete_perm(set, ACL_EXECUTE);
    acl_set_permset(entry, set);
  }
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

class Acl {
 public:
  explicit Acl(acl_t acl) : m_acl(acl) {}
  ~Acl() {
    if (m_acl != nullptr) acl_free(m_acl);
  }
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  acl_t Get() const { return m_acl; }

 private:
  acl_t m_acl;
};

}  // namespace

KVX_FileCopier::KVX_FileCopier(const KVX_CopyCommand* command) : m_command(command) {
  size_t size = m_command->GetBufferSize();
  if (size < kMinBuffer) size = kMinBuffer;
  size = (size + kAlignment - 1) / kAlignment * kAlignment;
  m_blockSize = size;
  m_buffer.resize(size + kAlignment);
  const uintptr_t base = reinterpret_cast<uintptr_t>(m_buffer.data());
  m_aligned = m_buffer.data() + ((kAlignment - base % kAlignment) % kAlignment);
}

KVX_FileCopier::~KVX_FileCopier() = default;

int KVX_FileCopier::ShouldReplace(const struct stat& source, int destDir, const char* destName, int* exists,
                                  int* same) {
  struct stat st;
  *exists = 0;
  *same = 0;
  if (fstatat(destDir, destName, &st, AT_SYMLINK_NOFOLLOW) != 0) return 1;
  *exists = 1;
  if (S_ISDIR(st.st_mode)) return 0;
  // A file that is its own destination is there already; replacing it
  // would end a move with no file at all.
  if (st.st_dev == source.st_dev && st.st_ino == source.st_ino) {
    *same = 1;
    return 0;
  }
  return m_command->ReplacesExisting(source, st);
}

KVX_FileCopier::Result KVX_FileCopier::CopyOne(const char* source, const char* dest, uint64_t* bytes) {
  const Result result = CopyFile(source, dest, bytes);
  // The command's speed: a pause after every file, whatever became of it.
  CopyPause(m_command->GetFileDelay());
  return result;
}

void KVX_FileCopier::CopyPause(uint32_t ms) {
  if (ms == 0) return;
  // In short steps, so that a stop does not wait for the pause.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!CopyStopping()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
  }
}

int KVX_FileCopier::OpenDest(KVX_SafePath* to, const char* dest) {
  if (m_destRoot == nullptr || m_destRoot->GetFd() < 0) {
    CopyError(dest, "No destination folder is held", EBADF);
    return 0;
  }
  if (!to->OpenParentBeneath(*m_destRoot, dest)) {
    CopyError(dest, to->GetRefusal().c_str(), to->GetError());
    return 0;
  }
  return 1;
}

KVX_FileCopier::Result KVX_FileCopier::CopyFile(const char* source, const char* dest, uint64_t* bytes) {
  // The source is reached name by name from "/", each folder compared with
  // the listing, never through a link another user made; the destination
  // below the folder held since it was chosen, no link followed. Everything
  // below acts through the folders held.
  KVX_SafePath from(m_listing);
  if (!from.OpenParent(source)) {
    CopyError(source, from.GetRefusal().c_str(), from.GetError());
    return kFailed;
  }
  struct stat st;
  if (fstatat(from.GetFd(), from.GetName(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    CopyError(source, "Cannot read file", static_cast<uint32_t>(errno));
    return kFailed;
  }
  if (m_listing != nullptr) {
    const KVX_Listing::Verdict verdict = m_listing->Compare(source, st);
    if (verdict.code != 0) {
      CopyError(source, verdict.reason.c_str(), verdict.code);
      return kFailed;
    }
  }
  if (bytes != nullptr) *bytes = static_cast<uint64_t>(st.st_size);
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    CopyError(source, S_ISDIR(st.st_mode) ? "Listed as a file, now a directory" : "Special file skipped",
              S_ISDIR(st.st_mode) ? KVX_ERR_KIND_CHANGED : 0);
    return kFailed;
  }
  if (!MakeDestParent(dest)) return kFailed;
  KVX_SafePath to;
  if (!OpenDest(&to, dest)) return kFailed;
  int exists = 0;
  int same = 0;
  if (!ShouldReplace(st, to.GetFd(), to.GetName(), &exists, &same)) {
    struct stat there;
    if (exists && !same && fstatat(to.GetFd(), to.GetName(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(there.st_mode)) {
      CopyError(dest, "A directory of that name exists", EISDIR);
      return kFailed;
    }
    return kKept;
  }
  if (m_command->IsMove()) {
    if (renameat(from.GetFd(), from.GetName(), to.GetFd(), to.GetName()) == 0) {
      CopyProgress(static_cast<uint64_t>(st.st_size));
      return kCopied;
    }
    if (errno != EXDEV) {
      CopyError(source, "Cannot move file", static_cast<uint32_t>(errno));
      return kFailed;
    }
  }
  const int copied = S_ISLNK(st.st_mode) ? CopyLink(from, to, dest, st) : CopyRegular(from, source, to, dest, st);
  if (!copied) return kFailed;
  // The source of a move goes only once its copy is complete.
  if (m_command->IsMove() && unlinkat(from.GetFd(), from.GetName(), 0) != 0) {
    CopyError(source, "Cannot delete the moved file", static_cast<uint32_t>(errno));
    return kFailed;
  }
  return kCopied;
}

mode_t KVX_FileCopier::CopyMode(mode_t source) const {
  // Never more open than the source, and as open as it: a shared folder's
  // copy stays shared, whatever the process's umask. A move and the mode
  // box keep the mode whole, as mv does; a plain copy of a file leaves out
  // its set-id bits (a folder's set-group-id only says where new files'
  // group comes from).
  if ((m_command->GetCopyMetaData() & KVX_COPY_META_MODE) != 0 || m_command->IsMove()) return source & 07777;
  if (S_ISDIR(source)) return source & (07777 & ~static_cast<mode_t>(S_ISUID));
  return source & (0777 | S_ISVTX);
}

int KVX_FileCopier::KeepOwner(int fd, const char* path, const struct stat& st, mode_t* mode, int folder) {
  // Owner and group are kept wherever this process may (as a copy that
  // keeps attributes, and a move, do); the boxes only decide whether a
  // refusal is an error.
  const uint32_t meta = m_command->GetCopyMetaData();
  struct stat now;
  if (fstat(fd, &now) != 0) now = st;
  if (now.st_uid == st.st_uid && now.st_gid == st.st_gid) return 1;
  if (fchown(fd, st.st_uid, st.st_gid) == 0) return 1;
  const uint32_t code = static_cast<uint32_t>(errno);
  const int groupKept = fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0;
  // Bits the source gave its owner's or group's kin are not handed to
  // whoever owns the copy now.
  *mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (!groupKept) *mode &= ~static_cast<mode_t>(S_IRWXG) | static_cast<mode_t>((*mode & S_IRWXO) << 3);
  const int asked = (meta & KVX_COPY_META_OWNER) != 0 || ((meta & KVX_COPY_META_GROUP) != 0 && !groupKept);
  if (asked) {
    CopyError(path, folder ? "Cannot set directory owner" : "Cannot set file owner", code);
    return 0;
  }
  return 1;
}

int KVX_FileCopier::CopyDirMetadata(const char* source, const char* dest,
                                    const std::set<KVX_SafePath::DirId>& made) {
  KVX_SafePath from(m_listing);
  struct stat st;
  if (!from.OpenParent(source) || fstatat(from.GetFd(), from.GetName(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(st.st_mode) || (m_listing != nullptr && m_listing->Compare(source, st).code != 0))
    return 1;
  KVX_SafePath to;
  const int isRoot = m_destRoot != nullptr && m_destRoot->GetHeldPath() == dest;
  if (!isRoot && !OpenDest(&to, dest)) return 0;
  Fd out(isRoot ? openat(m_destRoot->GetFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                : to.OpenName(O_RDONLY | O_DIRECTORY));
  if (out.Get() < 0) {
    CopyError(dest, "Cannot open directory", static_cast<uint32_t>(errno));
    return 0;
  }
  struct stat held;
  if (fstat(out.Get(), &held) != 0) {
    CopyError(dest, "Cannot get directory status", static_cast<uint32_t>(errno));
    return 0;
  }
  const uint32_t meta = m_command->GetCopyMetaData();
  int ok = 1;
  // A folder that was there before the copy keeps its mode, owner and
  // attributes. Writing the content changed its times: they are put back
  // only on a folder of the process's own user (an earlier copy's).
  if (made.count({held.st_dev, held.st_ino}) == 0) {
    if ((meta & KVX_COPY_META_DIR_TIMES) == 0 || held.st_uid != geteuid()) return 1;
    return SetDirTimes(out.Get(), dest, st);
  }
  mode_t mode = CopyMode(st.st_mode);
  if (!KeepOwner(out.Get(), dest, st, &mode, 1)) ok = 0;
  if (fchmod(out.Get(), mode) != 0) {
    CopyError(dest, "Cannot set directory mode", static_cast<uint32_t>(errno));
    ok = 0;
  }
  Fd in(from.OpenName(O_RDONLY | O_DIRECTORY));
  if (in.Get() >= 0) {
    struct stat now;
    const int groupKept = fstat(out.Get(), &now) == 0 && now.st_gid == st.st_gid;
    if (!CopyAcl(in.Get(), out.Get(), dest, mode, 1, groupKept)) ok = 0;
    if (!CopyOtherXattrs(in.Get(), out.Get(), dest, 1)) ok = 0;
  }
  if ((meta & KVX_COPY_META_DIR_TIMES) != 0 && !SetDirTimes(out.Get(), dest, st)) ok = 0;
  return ok;
}

int KVX_FileCopier::SetDirTimes(int fd, const char* dest, const struct stat& st) {
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(fd, times) == 0) return 1;
  CopyError(dest, "Cannot set directory times", static_cast<uint32_t>(errno));
  return 0;
}

std::string KVX_FileCopier::TempName(const char* kind) const {
  static std::atomic<uint64_t> counter{0};
  uint64_t noise = 0;
  if (getrandom(&noise, sizeof(noise), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(noise)))
    noise = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  char name[96];
  snprintf(name, sizeof(name), ".qvcopy-%s%d-%" PRIu64 "-%016" PRIx64, kind, static_cast<int>(getpid()),
           counter.fetch_add(1), noise);
  return name;
}

int KVX_FileCopier::CopyLink(const KVX_SafePath& from, const KVX_SafePath& to, const char* dest,
                             const struct stat& st) {
  std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
  ssize_t length = readlinkat(from.GetFd(), from.GetName(), target.data(), target.size() - 1);
  if (length < 0) {
    CopyError(dest, "Cannot read link", static_cast<uint32_t>(errno));
    return 0;
  }
  target[static_cast<size_t>(length)] = 0;
  // A fresh link under a temporary name, then renamed over the old one.
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempName("link-");
    if (symlinkat(target.data(), to.GetFd(), temp.c_str()) == 0) break;
    if (errno != EEXIST) {
      CopyError(dest, "Cannot create link", static_cast<uint32_t>(errno));
      return 0;
    }
    temp.clear();
  }
  if (temp.empty()) {
    CopyError(dest, "Cannot create link", EEXIST);
    return 0;
  }
  // A link keeps its owner and group as a file does, wherever this process
  // may; the boxes only decide whether a refusal is an error.
  const uint32_t meta = m_command->GetCopyMetaData();
  if (fchownat(to.GetFd(), temp.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
    const uint32_t code = static_cast<uint32_t>(errno);
    const int groupKept = fchownat(to.GetFd(), temp.c_str(), static_cast<uid_t>(-1), st.st_gid, AT_SYMLINK_NOFOLLOW) == 0;
    if ((meta & KVX_COPY_META_OWNER) != 0 || ((meta & KVX_COPY_META_GROUP) != 0 && !groupKept)) {
      CopyError(dest, "Cannot set link owner", code);
      unlinkat(to.GetFd(), temp.c_str(), 0);
      return 0;
    }
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(to.GetFd(), temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if (renameat(to.GetFd(), temp.c_str(), to.GetFd(), to.GetName()) != 0) {
    CopyError(dest, "Cannot rename the copied link", static_cast<uint32_t>(errno));
    unlinkat(to.GetFd(), temp.c_str(), 0);
    return 0;
  }
  CopyProgress(static_cast<uint64_t>(st.st_size));
  return 1;
}

int KVX_FileCopier::CopyRegular(const KVX_SafePath& from, const char* source, const KVX_SafePath& to,
                                const char* dest, const struct stat& st) {
  Fd in(from.OpenName(O_RDONLY | O_NONBLOCK));
  struct stat opened;
  if (in.Get() < 0) {
    CopyError(source, "Cannot open file", static_cast<uint32_t>(errno));
    return 0;
  }
  // The file opened is the one checked above.
  if (fstat(in.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    CopyError(source, "Changed while it was opened", KVX_ERR_KIND_CHANGED);
    return 0;
  }
  const uint32_t meta = m_command->GetCopyMetaData();
  int direct = (meta & KVX_COPY_META_DIRECT) != 0;
  // Made new (never an existing name, never through a link) and readable
  // by this process alone until its mode is set at the end.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempName("");
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd = openat(to.GetFd(), temp.c_str(), flags | (direct ? O_DIRECT : 0), 0600);
    if (fd < 0 && direct && errno == EINVAL) {
      // The file system refuses direct writes: buffered it is.
      direct = 0;
      fd = openat(to.GetFd(), temp.c_str(), flags, 0600);
    }
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    CopyError(dest, "Cannot create file", static_cast<uint32_t>(errno));
    return 0;
  }
  Fd out(fd);
  auto fail = [&](const char* what, int code) {
    if (what != nullptr) CopyError(dest, what, static_cast<uint32_t>(code));
    unlinkat(to.GetFd(), temp.c_str(), 0);
    return 0;
  };
  if ((meta & KVX_COPY_META_COMPRESSED) != 0) {
    int flags = 0;
    if (ioctl(out.Get(), FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_COMPR_FL;
      ioctl(out.Get(), FS_IOC_SETFLAGS, &flags);  // where the file system offers it
    }
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (!CopyData(in.Get(), out.Get(), source, size, direct)) return fail(nullptr, 0);
  if (direct) {
    // Direct writes went in whole blocks: cut the tail, then go buffered.
    if (ftruncate(out.Get(), static_cast<off_t>(size)) != 0) return fail("Cannot write file", errno);
    int flags = fcntl(out.Get(), F_GETFL);
    if (flags >= 0) fcntl(out.Get(), F_SETFL, flags & ~O_DIRECT);
  }
  if ((meta & KVX_COPY_META_FSYNC) != 0 && fsync(out.Get()) != 0) return fail("Cannot flush file", errno);
  const uint32_t verify = m_command->GetVerifyMode() != 0 ? m_command->GetVerifyMode()
                          : (meta & KVX_COPY_META_VERIFY) != 0 ? KVX_VERIFY_BYTES
                                                                : 0;
  if (verify != 0 && !VerifyData(in.Get(), source, out.Get(), size)) return fail(nullptr, 0);
  if (!ApplyMetadata(out.Get(), in.Get(), source, st)) return fail(nullptr, 0);
  if (close(out.Release()) != 0) return fail("Cannot write file", errno);
  if (renameat(to.GetFd(), temp.c_str(), to.GetFd(), to.GetName()) != 0)
    return fail("Cannot rename the copied file", errno);
  return 1;
}

int KVX_FileCopier::CopyData(int in, int out, const char* source, uint64_t size, int direct) {
  const uint32_t method = m_command->GetCopyMode();
  const uint32_t retries = method == KVX_COPY_FT ? m_command->GetRetryCount() : 0;
  // Only the source's data is copied, so a sparse file keeps its holes.
  // Direct writes go in whole aligned blocks: they copy the file whole.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  if (direct || !DataRanges(in, size, &ranges)) ranges.assign(1, {0, size});
  for (const auto& range : ranges) {
    const int copied = !direct && (method == KVX_COPY_AUTO || method == KVX_COPY_OS)
                           ? CopyKernel(in, out, source, range.first, range.second, method)
                           : CopyBlocks(in, out, source, range.first, range.second, direct, retries);
    if (!copied) return 0;
  }
  // A hole at the end holds nothing to write: the size says where the file ends.
  const uint64_t written = ranges.empty() ? 0 : ranges.back().second;
  if (!direct && written < size && ftruncate(out, static_cast<off_t>(size)) != 0) {
    CopyError(source, "Cannot write file", static_cast<uint32_t>(errno));
    return 0;
  }
  return 1;
}

int KVX_FileCopier::DataRanges(int fd, uint64_t size, std::vector<std::pair<uint64_t, uint64_t>>* ranges) {
  ranges->clear();
  uint64_t at = 0;
  while (at < size) {
    const off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole from here on
      return 0;                   // the file system cannot tell: all of it
    }
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return 0;
    if (static_cast<uint64_t>(data) >= size) break;
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(hole), size);
    if (end <= static_cast<uint64_t>(data)) return 0;
    ranges->emplace_back(static_cast<uint64_t>(data), end);
    at = end;
  }
  return 1;
}

int KVX_FileCopier::CopyKernel(int in, int out, const char* source, uint64_t start, uint64_t end, uint32_t method) {
  loff_t from = static_cast<loff_t>(start);
  loff_t to = static_cast<loff_t>(start);
  while (static_cast<uint64_t>(from) < end) {
    if (CopyStopping()) return 0;
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(end - static_cast<uint64_t>(from), 64ull << 20));
    ssize_t copied = copy_file_range(in, &from, out, &to, chunk, 0);
    if (copied < 0) {
      const int code = errno;
      // The kernel cannot copy between these two: blocks instead.
      if (method == KVX_COPY_AUTO && static_cast<uint64_t>(from) == start &&
          (code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EBADF))
        return CopyBlocks(in, out, source, start, end, 0, 0);
      CopyError(source, "Cannot copy file", static_cast<uint32_t>(code));
      return 0;
    }
    if (copied == 0) break;  // the file became shorter
    CopyProgress(static_cast<uint64_t>(copied));
    CopyPause(m_command->GetBlockDelay());
  }
  return 1;
}

int KVX_FileCopier::CopyBlocks(int in, int out, const char* source, uint64_t start, uint64_t end, int direct,
                               uint32_t retries) {
  uint64_t offset = start;
  while (offset < end) {
    if (CopyStopping()) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(end - offset, m_blockSize));
    ssize_t got = -1;
    int code = 0;
    for (uint32_t attempt = 0; attempt <= retries; ++attempt) {
      got = pread(in, m_aligned, want, static_cast<off_t>(offset));
      if (got >= 0) break;
      code = errno;
      if (attempt < retries)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_command->GetRetryDelay()));
    }
    if (got < 0) {
      CopyError(source, "Cannot read file", static_cast<uint32_t>(code));
      return 0;
    }
    if (got == 0) break;
    size_t length = static_cast<size_t>(got);
    if (direct && length % kAlignment != 0) {
      // Direct writes take whole blocks; the tail is cut afterwards.
      const size_t whole = (length + kAlignment - 1) / kAlignment * kAlignment;
      memset(m_aligned + length, 0, whole - length);
      length = whole;
    }
    size_t written = 0;
    while (written < length) {
      ssize_t put = -1;
      for (uint32_t attempt = 0; attempt <= retries; ++attempt) {
        put = pwrite(out, m_aligned + written, length - written, static_cast<off_t>(offset + written));
        if (put >= 0) break;
        code = errno;
        if (code == EINVAL && direct) {
          int flags = fcntl(out, F_GETFL);
          if (flags >= 0 && fcntl(out, F_SETFL, flags & ~O_DIRECT) == 0) {
            direct = 0;
            continue;
          }
        }
        if (code == ENOSPC) break;  // no retry fills a full disk
        if (attempt < retries)
          std::this_thread::sleep_for(std::chrono::milliseconds(m_command->GetRetryDelay()));
      }
      if (put < 0) {
        CopyError(source, "Cannot write file", static_cast<uint32_t>(code));
        return 0;
      }
      written += static_cast<size_t>(put);
    }
    offset += static_cast<uint64_t>(got);
    CopyProgress(static_cast<uint64_t>(got));
    CopyPause(m_command->GetBlockDelay());
  }
  return 1;
}

int KVX_FileCopier::VerifyData(int in, const char* source, int out, uint64_t size) {
  const uint32_t mode = m_command->GetVerifyMode() == KVX_VERIFY_SHA256 ? KVX_VERIFY_SHA256 : KVX_VERIFY_BYTES;
  std::vector<unsigned char> a(kVerifyBlock);
  std::vector<unsigned char> b(kVerifyBlock);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hb(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (mode == KVX_VERIFY_SHA256 && (!ha || !hb || EVP_DigestInit_ex(ha.get(), EVP_sha256(), nullptr) != 1 ||
                                    EVP_DigestInit_ex(hb.get(), EVP_sha256(), nullptr) != 1)) {
    CopyError(source, "Cannot verify file", ENOMEM);
    return 0;
  }
  uint64_t offset = 0;
  int same = 1;
  while (same && offset <= size) {
    ssize_t na = pread(in, a.data(), a.size(), static_cast<off_t>(offset));
    ssize_t nb = pread(out, b.data(), b.size(), static_cast<off_t>(offset));
    if (na < 0 || nb < 0) {
      CopyError(source, "Cannot read file for verification", static_cast<uint32_t>(errno));
      return 0;
    }
    if (na != nb) same = 0;
    if (na <= 0) break;
    if (mode == KVX_VERIFY_SHA256) {
      EVP_DigestUpdate(ha.get(), a.data(), static_cast<size_t>(na));
      EVP_DigestUpdate(hb.get(), b.data(), static_cast<size_t>(nb));
    } else if (memcmp(a.data(), b.data(), static_cast<size_t>(na)) != 0) {
      same = 0;
    }
    offset += static_cast<uint64_t>(na);
  }
  if (same && mode == KVX_VERIFY_SHA256) {
    unsigned char da[EVP_MAX_MD_SIZE];
    unsigned char db[EVP_MAX_MD_SIZE];
    unsigned int la = 0;
    unsigned int lb = 0;
    EVP_DigestFinal_ex(ha.get(), da, &la);
    EVP_DigestFinal_ex(hb.get(), db, &lb);
    same = la == lb && memcmp(da, db, la) == 0;
  }
  if (!same) CopyError(source, "Verification failed: the copy differs", 0);
  return same;
}

int KVX_FileCopier::ApplyMetadata(int out, int in, const char* source, const struct stat& st) {
  mode_t mode = CopyMode(st.st_mode);
  if (!KeepOwner(out, source, st, &mode, 0)) return 0;
  // After the owner: a change of owner clears set-id bits.
  if (fchmod(out, mode) != 0) {
    CopyError(source, "Cannot set file mode", static_cast<uint32_t>(errno));
    return 0;
  }
  struct stat now;
  const int groupKept = fstat(out, &now) == 0 && now.st_gid == st.st_gid;
  if (!CopyAcl(in, out, source, mode, 0, groupKept) || !CopyOtherXattrs(in, out, source, 0)) return 0;
  // A copy keeps the file's times; existing-file modes compare them.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(out, times) != 0) {
    CopyError(source, "Cannot set file times", static_cast<uint32_t>(errno));
    return 0;
  }
  return 1;
}

int KVX_FileCopier::CopyOtherXattrs(int in, int out, const char* path, int folder) {
  // Kept wherever the target holds them, as a move keeps them; the box
  // only says whether one that cannot be kept is an error.
  uint32_t error = 0;
  if (CopyXattrs(in, out, &error) || (m_command->GetCopyMetaData() & KVX_COPY_META_XATTR) == 0) return 1;
  CopyError(path, folder ? "Cannot copy the directory's extended attributes" : "Cannot copy extended attributes",
            error);
  return 0;
}

int KVX_FileCopier::CopyAcl(int in, int out, const char* path, mode_t mode, int folder, int groupKept) {
  const int asked = (m_command->GetCopyMetaData() & KVX_COPY_META_XATTR) != 0;
  int ok = 1;
  Acl accessAcl(acl_get_fd(in));
  mode_t same = 0;
  // An ACL that says no more than the mode is the mode, set already; but
  // entries the copy took from its folder's default ACL give it away to
  // others than the source did: they go, as with cp -p and mv.
  if (accessAcl.Get() != nullptr && acl_equiv_mode(accessAcl.Get(), &same) == 0) {
    Acl inherited(acl_get_fd(out));
    if (inherited.Get() != nullptr && acl_equiv_mode(inherited.Get(), &same) == 1) {
      Acl plain(acl_from_mode(mode));
      if (plain.Get() == nullptr || acl_set_fd(out, plain.Get()) != 0) {
        CopyError(path, "Cannot take away the access control list the copy inherited", static_cast<uint32_t>(errno));
        return 0;
      }
    }
  } else if (accessAcl.Get() != nullptr) {
    // A copy whose group is not the source's gives that group no more
    // than others get, as its mode does.
    if (!groupKept) NarrowAcl(accessAcl.Get(), ACL_GROUP_OBJ, AclPerms(accessAcl.Get(), ACL_OTHER));
    if (acl_set_fd(out, accessAcl.Get()) != 0) {
      const uint32_t code = static_cast<uint32_t>(errno);
      // The target holds no ACL: the group gets what the ACL gave it (its
      // own entry within the mask), never the mask that the mode showed.
      const mode_t group = AclPerms(accessAcl.Get(), ACL_GROUP_OBJ) & AclPerms(accessAcl.Get(), ACL_MASK);
      const mode_t narrowed = (mode & ~static_cast<mode_t>(S_IRWXG)) | ((mode & S_IRWXG) & (group << 3));
      if (fchmod(out, narrowed) != 0) {
        CopyError(path, folder ? "Cannot set directory mode" : "Cannot set file mode", static_cast<uint32_t>(errno));
        return 0;
      }
      if (asked) {
        CopyError(path, "Cannot copy the access control list", code);
        ok = 0;
      }
    }
  }
  if (!folder) return ok;
  // A folder's default ACL is what files made in it later get.
  Acl defaults(acl_get_file(FdPath(in).c_str(), ACL_TYPE_DEFAULT));
  if (defaults.Get() == nullptr || acl_entries(defaults.Get()) <= 0) {
    // Nor does a folder keep a default ACL it took from where it was made.
    Acl inherited(acl_get_file(FdPath(out).c_str(), ACL_TYPE_DEFAULT));
    if (inherited.Get() != nullptr && acl_entries(inherited.Get()) > 0 &&
        acl_delete_def_file(FdPath(out).c_str()) != 0) {
      CopyError(path, "Cannot take away the default access control list the copy inherited",
                static_cast<uint32_t>(errno));
      return 0;
    }
    return ok;
  }
  if (acl_set_file(FdPath(out).c_str(), ACL_TYPE_DEFAULT, defaults.Get()) != 0 && asked) {
    CopyError(path, "Cannot copy the default access control list", static_cast<uint32_t>(errno));
    ok = 0;
  }
  return ok;
}
