#pragma once
// A document written in place of another in one step: the bytes go to a
// temporary file in the target's folder, which Commit syncs and renames over
// the target. Until then the target is untouched; a failed write, a failed
// Commit or an object destroyed before Commit removes the temporary, so a
// file already at the path stays whole and no partial document is left.
//
// The temporary is written only through the descriptor made with it and only
// that file is published: where the file system allows it, it has no name
// until Commit links it from the descriptor (a killed save leaves nothing);
// where another user may rename in the folder, it is renamed over the target
// from a private folder reached by descriptor. A temporary someone moved or
// replaced fails the save with KVX_ERR_TEMP_SWAPPED (KVX_SaveNames.h): what
// is at its name is never written, chmod'ed, chown'ed nor published.
//
// A name someone gave (a save option, a post-analysis action, a dialog) is
// looked at in its folder, reached by a held walk (a link on the way is
// taken only where its maker may lead this user, see KVX_SafePath) and held
// from then on; its last name is never followed. What it then holds decides:
//   nothing                  a new file of this user's own is made there
//   a regular file           replaced by a new file, only when it is this
//                            user's own and he may write it; another user's
//                            file is his and kept (KVX_ERR_NOT_OWNER)
//   a link                   never followed nor replaced (KVX_ERR_NOT_REGULAR)
//   a device, FIFO, socket   written directly when it is this user's own or
//                            root's (another's: KVX_ERR_NOT_OWNER); there is
//                            nothing to replace and nothing to take back.
//                            "/dev/stdout", "/dev/stderr", "/dev/fd/N" and
//                            "/proc/self/fd/N" are this process's own
//                            descriptors, written as they are.
//   a folder                 refused with EISDIR
// A name that held nothing when opened is published without replacing what
// someone put there since (it fails with EEXIST).
// A process that must never wait (every server, see SetMayWait) opens a
// FIFO or device without waiting: a FIFO nobody reads is refused with
// KVX_ERR_NO_READER, and a reader that stops taking bytes is given up on.
// A process that may wait waits for a FIFO's reader for a bounded time and
// for its bytes, and gives up at a stop (AbandonSaves, StopWaiting, the
// thread's stop).
//
// With KVX_ATOMIC_STORE the path is one of the store's own names (report
// files, the index, the configuration files, keys, certificates): no link is
// followed there and only a regular file of this process's user is ever
// replaced; a link or any other kind of file at the name is refused with
// KVX_ERR_NOT_REGULAR, another user's file with KVX_ERR_NOT_OWNER. The file
// written is this process's user's, 0600, and its temporary is
// ".<name>.tmp-XXXXXX".
// With KVX_ATOMIC_MADE_UP the path is a name the program made up (an id, a
// time) in a folder someone gave, replaced when it is there: as a store
// name, no link is followed and only a regular file of this process's user
// is replaced (KVX_ERR_NOT_OWNER for another's); it keeps its mode.
// With KVX_ATOMIC_NEW_NAME the path is a name the program made up: nothing
// there is ever replaced and Commit takes the first free name of path,
// "-2", "-3" ... before its extension, decided by the file system itself so
// that two processes never take the same one. GetPath then gives the name
// taken.
//
// Modes: a new file is its owner's alone (0600), whatever its kind: reports
// and exports hold every path a scan met, configuration files, keys and logs
// hold settings and secrets. A replaced file of a given or made-up name (this
// user's own) keeps its mode, and its group where this process may set it.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "libplinth/KVX_Types.h"

// Open flags.
constexpr uint32_t KVX_ATOMIC_NEW_NAME = 0x1;
// The temporary is "<name>.tmp-XXXXXX" instead of ".<name>.tmp-XXXXXX" (a
// store that recognises its own leftovers by that name).
constexpr uint32_t KVX_ATOMIC_TMP_SUFFIX = 0x2;
// Every new file is private now (see above); kept for the callers that said so.
constexpr uint32_t KVX_ATOMIC_PRIVATE = 0x4;
// One of the store's own names: never followed, only a regular file replaced.
constexpr uint32_t KVX_ATOMIC_STORE = 0x8;
// A made-up name in a given folder: as a store name, and only this user's
// own file replaced.
constexpr uint32_t KVX_ATOMIC_MADE_UP = 0x10;

// The mode of every new file.
constexpr mode_t KVX_NEW_FILE_MODE = 0600;

class KVX_AtomicFile {
 public:
  KVX_AtomicFile() = default;
  ~KVX_AtomicFile();
  KVX_AtomicFile(const KVX_AtomicFile&) = delete;
  KVX_AtomicFile& operator=(const KVX_AtomicFile&) = delete;

  // Whether this process may wait on a FIFO or device target as a shell
  // redirection does (the command-line tool at its prompt). Off by default:
  // a server never waits on a reader.
  static void SetMayWait(int mayWait);
  static int GetMayWait();
  // Every direct write waiting on a reader gives up (KVX_ERR_STOPPED), now
  // and later: a process that is shutting down.
  static void StopWaiting();
  // Every save in progress or to come fails with KVX_ERR_STOPPED at its next
  // write or at its Commit, its temporary removed: the tool stopped by the
  // user, which then ends.
  static void AbandonSaves();
  static int IsAbandoned();
  // The stop of the work this thread does (a command's actions): a direct
  // write of a file opened on this thread gives up once it is raised, as at
  // StopWaiting. A KVX_ThreadObj's thread carries the stop of the thread
  // that started it. nullptr for none; the flag must outlive the work.
  static void SetThreadStop(const std::atomic<int>* stop);
  static const std::atomic<int>* GetThreadStop();

  // What Open would write for path, judged as Open judges it without
  // writing or opening what is there: *target the path, *direct 1 when it is
  // written in place. 0 with the error in *error (EISDIR for a folder).
  // flags as Open's.
  static int Resolve(const char* path, std::string* target, int* direct, uint32_t* error, uint32_t flags = 0);

  // Makes the temporary beside path (or opens what path names, see above).
  // 1, or 0 with the errno or own code in *error.
  int Open(const char* path, uint32_t* error, uint32_t flags = 0);
  int IsOpen() const { return m_fd >= 0; }
  // 1 when the target is written directly (a device, FIFO, ...).
  int IsDirect() const { return m_direct; }
  // A regular file another writer (one that takes a file name and may seek)
  // may write itself between Open and Commit: "/proc/self/fd/N" of the held
  // temporary, which reaches that file whatever its name holds, or for a
  // direct target a private file whose bytes Commit passes on. "" when none
  // could be made.
  const char* GetTempPath();
  // A private file in the temporary folder for a writer that takes a file
  // name and speaks of it in its own messages (a library): Commit copies its
  // bytes to the target, so a failure on the target's disk is this class's
  // own, told alike for every format. "" when none could be made.
  const char* GetStagePath();
  // The path as Open was given it: the name failures speak of.
  const char* GetAskedPath() const { return m_asked.c_str(); }
  // The file written: the path given, or the free name Commit took.
  const char* GetPath() const { return m_path.c_str(); }
  // The status of the file held between Open and Commit, the one Commit
  // publishes (its device and inode name it by descriptor); 0 when none is
  // held or it is written directly.
  int StatHeld(struct stat* out) const;

  // Buffered writes. The first failure is kept: every later write and the
  // Commit fail with it.
  int Write(const void* data, size_t length, uint32_t* error = nullptr);
  // The text and CR LF.
  int WriteLine(const char* text, size_t length, uint32_t* error = nullptr);
  int WriteLine(const std::string& text, uint32_t* error = nullptr) {
    return WriteLine(text.data(), text.size(), error);
  }
  // Bytes from a descriptor at its current offset to its end.
  int CopyFrom(int fd, uint32_t* error = nullptr);

  // Writes out, syncs, gives the file its mode (and a replaced file's
  // owner), renames it over the target (or to a free name) and syncs the
  // folder. On failure the temporary is removed and the target is as it was.
  int Commit(uint32_t* error = nullptr);
  // Removes the temporary; nothing at the target changes.
  void Abort();

 private:
  int Flush();
  int Fail(int code);
  int SendAll(const char* data, size_t length);
  int CommitDirect();
  int Publish();
  int OpenGiven(const std::string& path);
  int OpenStore(const std::string& path);
  int OpenDirect(int pathFd, mode_t kind);
  int Stopped() const;
  int OpenFolder(const std::string& folder);
  int Stage(const std::string& folder, const std::string& name);

  int m_fd = -1;
  int m_dirFd = -1;
  int m_direct = 0;
  int m_replacing = 0;  // this user's own regular file is at the name: its mode and group are kept
  mode_t m_keepMode = 0;
  uid_t m_keepUid = 0;
  gid_t m_keepGid = 0;
  dev_t m_targetDev = 0;
  ino_t m_targetIno = 0;
  uint32_t m_flags = 0;
  const std::atomic<int>* m_stop = nullptr;  // the opening thread's stop
  std::string m_path;
  std::string m_asked;
  std::string m_name;
  std::string m_tempName;
  std::string m_tempPath;
  std::string m_stagePath;  // a direct target's staging file
  std::string m_buffer;
  int m_error = 0;
};

// Opens a file for reading: only a regular file, never waiting on a FIFO
// or device; with KVX_ATOMIC_STORE (one of the store's own names) no link
// is followed at its last name and only this process's user's file is read
// (KVX_ERR_NOT_OWNER otherwise). The descriptor, or -1 with the errno or
// KVX_ERR_NOT_REGULAR in *error.
int KVX_OpenToRead(const char* path, uint32_t flags, uint32_t* error);

// What is at path, and whose, as a refusal names it: "a link of nobody",
// "a FIFO of root", "a file of user 1234"; "" when nothing is there. The
// last name is looked at itself, never followed.
std::string KVX_DescribeName(const char* path);
// The same of a status already taken (fstatat through a folder held).
std::string KVX_DescribeStat(const struct stat& info);
// 1 when the folder is one every user may write and only owners may rename
// in (sticky), as /tmp.
int KVX_IsSharedFolder(const char* folder);

// Renames from to to unless something is at to already (errno EEXIST), on
// file systems without RENAME_NOREPLACE too. 1 or 0 with errno set.
int KVX_RenameNoReplace(const char* from, const char* to);
int KVX_RenameNoReplaceAt(int dirFd, const char* from, const char* to);

// "<stem>-<n><ext>" of path: before the extension, or before the last two
// when the last is ".zip" ("a.txt.zip" -> "a-2.txt.zip"); n of 1 gives path.
std::string KVX_NumberedName(const std::string& path, uint32_t n);
