#pragma once
// A path reached one folder at a time from "/", each name looked up in the
// folder already held (openat, O_NOFOLLOW), so that a file operation acts
// on the file a listing named and not on what a link swapped in since
// points to. A link on the way is followed where root or this process's
// user made it (what it says is theirs, wherever it lies), or where a user
// made it in his own folder and it leads to a folder of his own. The
// kernel's own link guard does not cover a link that a user made in his own
// folder; this does. With a listing, each folder reached on the path's own
// names is compared with what the listing says of that name (a folder
// renamed onto a listed name needs no link). The last name of a path is
// never followed here: callers act on it through the held folder
// (openat, unlinkat, renameat with O_NOFOLLOW or AT_SYMLINK_NOFOLLOW).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_Listing.h"

// A folder on the way is a link that another user made, or was changed into
// one since the listing.
constexpr uint32_t KVX_ERR_UNSAFE_LINK = 100210;
// The entry is no longer of the kind (file or folder) that was listed.
constexpr uint32_t KVX_ERR_KIND_CHANGED = 100211;
// The destination folder a run writes to is not the one chosen for it.
constexpr uint32_t KVX_ERR_DEST_CHANGED = 100214;
// The destination folder held is another user's, reached through a folder
// that others may write (where names may have been exchanged under it).
constexpr uint32_t KVX_ERR_DEST_NOT_OWN = 100215;

class KVX_SafePath {
 public:
  KVX_SafePath() = default;
  // Folders on the way are compared with listing (borrowed; null: none).
  explicit KVX_SafePath(const KVX_Listing* listing) : m_listing(listing) {}
  ~KVX_SafePath();
  KVX_SafePath(const KVX_SafePath&) = delete;
  KVX_SafePath& operator=(const KVX_SafePath&) = delete;

  // Holds the folder that holds the last name of path (a relative path
  // starts at the working folder); GetName() is that name. 1, or 0 with
  // GetError.
  int OpenParent(const char* path);
  // Holds path itself as a folder (every name of it reached as above).
  int OpenDir(const char* path);
  // As OpenDir, making the missing folders on the way with mode (made
  // through the folder held, never through a link). GetMade lists them.
  int MakeDirs(const char* path, mode_t mode);

  // A folder by device and inode: what a copy made, the only folders it
  // may give metadata to.
  using DirId = std::pair<dev_t, ino_t>;
  // The folders the last MakeDirs made (not those it found), outermost first.
  const std::vector<DirId>& GetMade() const { return m_made; }

  // ---- Acting on a listed entry through what was compared

  // The last name's status (never followed) in the folder held, compared
  // with the listing under path (the path the folder was reached by): 1, or
  // 0 with GetError and GetRefusal.
  int StatListed(const char* path, struct stat* st);
  // The entry at path reached as OpenParent does, compared with the listing
  // (kind, owner, size), then opened through the folder held: the
  // descriptor of that very entry (its device, inode, kind and owner are
  // those compared), or -1 with GetError and GetRefusal. st receives its
  // status. The folder stays held for UnlinkName.
  int OpenListed(const char* path, int flags, struct stat* st);
  // As OpenListed, in the folder already held (OpenParent of path).
  int OpenHeldListed(const char* path, int flags, struct stat* st);
  // Removes the last name from the folder held when it is still the entry
  // st was taken of (device and inode); 0 with errno otherwise.
  int UnlinkName(const struct stat& st, int flags = 0) const;
  // Renames the last name to to's last name, both folders held.
  int RenameTo(const KVX_SafePath& to) const;

  // ---- Destinations: held once, written below through the descriptor

  // Holds path as a destination folder (reached as OpenDir does, compared
  // with the listing when there is one), keeping its owner, device and
  // inode and the path it was chosen by.
  int HoldDest(const char* path);
  const std::string& GetHeldPath() const { return m_heldPath; }
  // path made absolute (from the working folder) and normalised, as the
  // engines name their destinations.
  static std::string AbsoluteNormal(const std::string& path);
  // 1 when path (reached anew) is still the folder held: same device, inode
  // and owner. 0 with GetError KVX_ERR_DEST_CHANGED (or the walk's error)
  // and GetRefusal saying what differs.
  int IsStillHeldAt(const char* path);
  // Below the folder base holds (absolute path under base's held path):
  // each name opened with O_NOFOLLOW|O_DIRECTORY from base's descriptor, no
  // link followed at all and no "..", as openat2's RESOLVE_BENEATH and
  // RESOLVE_NO_SYMLINKS would. OpenParentBeneath holds the folder of the
  // last name; MakeDirsBeneath makes the missing folders with mode.
  int OpenParentBeneath(const KVX_SafePath& base, const char* path);
  // The destination a run writes to: chosen (held when the user chose it)
  // when it was chosen by path, after checking that path still names it;
  // else path held now. Null with *error and *reason when neither holds.
  // make: a path not there yet (and nothing chosen) is made first, its
  // folders reached and made as MakeDirs does.
  // owners: the owners of the files the run writes there, asked only when
  // needed. Where the folder held lies in a folder that a user other than
  // its owner may write (so names may be exchanged while it is reached), it
  // must be this user's or one of owners', else it is refused
  // (KVX_ERR_DEST_NOT_OWN).
  using Owners = std::function<std::vector<uid_t>()>;
  static std::shared_ptr<KVX_SafePath> HoldRunDest(const std::shared_ptr<KVX_SafePath>& chosen,
                                                   const std::string& path, const Owners& owners,
                                                   uint32_t* error, std::string* reason, int make = 0);
  // The judge HoldRunDest applies, on the folder held: 1, or 0 with
  // *reason ("The destination /g/drop is a folder of user alice, in a
  // folder that group team may write: ..."). *shared (when given) says
  // whether a folder on its way may be changed by others.
  int JudgeDestOwner(const Owners& owners, std::string* reason, int* shared = nullptr) const;
  // The owner of the folder held (-1 when nothing is held).
  uid_t GetHeldOwner() const;
  // The owners of paths (reached as OpenParent does, the last name not
  // followed), for HoldRunDest; a path that cannot be reached adds none.
  static std::vector<uid_t> OwnersOf(const std::vector<std::string>& paths);
  int OpenDirBeneath(const KVX_SafePath& base, const char* path);
  int MakeDirsBeneath(const KVX_SafePath& base, const char* path, mode_t mode);

  // The folder held (an O_PATH descriptor: good for the *at calls; use
  // OpenReadable to list it); -1 before a success.
  int GetFd() const { return m_fd; }
  const char* GetName() const { return m_name.c_str(); }
  // errno, or KVX_ERR_UNSAFE_LINK / KVX_ERR_KIND_CHANGED / KVX_ERR_NOT_LISTED.
  uint32_t GetError() const { return m_error; }
  // The folder on the way that failed (a path), for the log.
  const char* GetWhere() const { return m_where.c_str(); }
  // "Cannot reach <where>", or what the listing says otherwise of the folder
  // <where>: the first half of a log line whose code is GetError.
  std::string GetRefusal() const { return m_reason.empty() ? "Cannot reach " + m_where : m_reason; }
  // The folder held, opened for reading (a new descriptor the caller
  // closes), or -1 with errno.
  int OpenReadable() const;
  // Opens the last name in the folder held with flags (O_NOFOLLOW added),
  // or -1 with errno.
  int OpenName(int flags, mode_t mode = 0) const;
  void Close();

  // Opens path as a file through its folder reached as above (the file
  // itself never followed): a descriptor, or -1 with *error. A descriptor
  // of this process named "/proc/self/fd/N" is reopened as itself.
  static int OpenFile(const char* path, int flags, uint32_t* error);
  // The status of path (not followed) through its folder reached as above;
  // 1, or 0 with errno.
  static int StatPath(const char* path, struct stat* st);
  // 1 when path is reached as a folder as above.
  static int IsDirPath(const char* path);
  // The status of the folder path reached as above; 1, or 0 with errno.
  static int StatDir(const char* path, struct stat* st);
  // Where a descriptor of this process ("/proc/self/fd/N[/name]") leads,
  // or the path as it is.
  static std::string HeldTarget(const std::string& path);
  // The first folder below root (absolute, normalised) on the way to path
  // that lies on another device than rootDev: where a file system is
  // mounted inside root. Empty when path is on root's device or not below it.
  static std::string MountPointBelow(const std::string& root, dev_t rootDev, const std::string& path);
  // 1 when a link owned by owner may be followed by this process wherever
  // it lies.
  static int IsTrustedLink(uid_t owner);

 private:
  int Walk(const char* path, int parentOnly, int make, mode_t mode);
  int WalkBeneath(const KVX_SafePath& base, const char* path, int parentOnly, int make, mode_t mode);
  int Fail(uint32_t error, const std::string& where);
  // Closes what is held and forgets the last walk's name, error and folders made.
  void Restart();

  const KVX_Listing* m_listing = nullptr;
  int m_fd = -1;
  std::string m_name;
  std::string m_reason;
  std::string m_where;
  uint32_t m_error = 0;
  std::vector<DirId> m_made;
  // HoldDest: the path chosen and what stood there.
  std::string m_heldPath;
  struct stat m_heldStat = {};
};
