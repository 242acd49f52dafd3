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
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_Listing.h"

// A folder on the way is a link that another user made, or was changed into
// one since the listing.
constexpr uint32_t KVX_ERR_UNSAFE_LINK = 100210;
// The entry is no longer of the kind (file or folder) that was listed.
constexpr uint32_t KVX_ERR_KIND_CHANGED = 100211;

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
  // itself never followed): a descriptor, or -1 with *error.
  static int OpenFile(const char* path, int flags, uint32_t* error);
  // The first folder below root (absolute, normalised) on the way to path
  // that lies on another device than rootDev: where a file system is
  // mounted inside root. Empty when path is on root's device or not below it.
  static std::string MountPointBelow(const std::string& root, dev_t rootDev, const std::string& path);
  // 1 when a link owned by owner may be followed by this process wherever
  // it lies.
  static int IsTrustedLink(uid_t owner);

 private:
  int Walk(const char* path, int parentOnly, int make, mode_t mode);
  int Fail(uint32_t error, const std::string& where);

  const KVX_Listing* m_listing = nullptr;
  int m_fd = -1;
  std::string m_name;
  std::string m_reason;
  std::string m_where;
  uint32_t m_error = 0;
  std::vector<DirId> m_made;
};
