#pragma once
// A document written in place of another in one step: the bytes go to a
// temporary file in the target's folder, which Commit syncs and renames over
// the target. Until then the target is untouched; a failed write, a failed
// Commit or an object destroyed before Commit removes the temporary, so a
// file already at the path stays whole and no partial document is left.
//
// What the path names decides how it is written, for every writer alike:
//   nothing, a regular file  the file is made or replaced, as above
//   a symbolic link          followed: the file it leads to is made or
//                            replaced, the link stays
//   a device, FIFO, socket   written directly, as a shell redirection would
//   (or an open file named   ("/dev/stdout" is this process's output); there
//   under /proc)             is nothing to replace and nothing to take back
//   a folder                 refused with EISDIR
// With KVX_ATOMIC_NEW_NAME the path is a name the program made up: nothing
// there is ever replaced and Commit takes the first free name of path,
// "-2", "-3" ... before its extension, decided by the file system itself so
// that two processes never take the same one. GetPath then gives the name
// taken.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libplinth/KVX_Types.h"

// Open flags.
constexpr uint32_t KVX_ATOMIC_NEW_NAME = 0x1;
// The temporary is "<name>.tmp-XXXXXX" instead of ".<name>.XXXXXX" (a store
// that recognises its own leftovers by that name).
constexpr uint32_t KVX_ATOMIC_TMP_SUFFIX = 0x2;
// A new or replaced file is its owner's alone (0600) rather than of the usual
// mode of a new file: files that hold secrets or the paths a scan met.
constexpr uint32_t KVX_ATOMIC_PRIVATE = 0x4;

class KVX_AtomicFile {
 public:
  KVX_AtomicFile() = default;
  ~KVX_AtomicFile();
  KVX_AtomicFile(const KVX_AtomicFile&) = delete;
  KVX_AtomicFile& operator=(const KVX_AtomicFile&) = delete;

  // What Open would write for path, decided without writing: *target the
  // file (a link's end), *direct 1 when it is written in place. 0 with the
  // errno in *error (EISDIR for a folder).
  static int Resolve(const char* path, std::string* target, int* direct, uint32_t* error);

  // Makes the temporary beside path (or opens what path names, see above).
  // 1, or 0 with the errno in *error.
  int Open(const char* path, uint32_t* error, uint32_t flags = 0);
  int IsOpen() const { return m_fd >= 0; }
  // 1 when the target is written directly (a device, FIFO, ...).
  int IsDirect() const { return m_direct; }
  // A regular file another writer (one that takes a file name and may seek)
  // may write itself between Open and Commit: the temporary, or for a direct
  // target a private file whose bytes Commit passes on. "" when none could
  // be made.
  const char* GetTempPath();
  // The file written: what a link led to, or the free name Commit took.
  const char* GetPath() const { return m_path.c_str(); }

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

  // Writes out, syncs, gives the file the usual mode of a new file, renames
  // it over the target (or to a free name) and syncs the folder. On failure
  // the temporary is removed and the target is as it was.
  int Commit(uint32_t* error = nullptr);
  // Removes the temporary; nothing at the target changes.
  void Abort();

 private:
  int Flush();
  int Fail(int code);
  int CommitDirect();
  int Publish();

  int m_fd = -1;
  int m_direct = 0;
  uint32_t m_flags = 0;
  std::string m_path;
  std::string m_tempPath;
  std::string m_buffer;
  int m_error = 0;
};

// Renames from to to unless something is at to already (errno EEXIST), on
// file systems without RENAME_NOREPLACE too. 1 or 0 with errno set.
int KVX_RenameNoReplace(const char* from, const char* to);

// "<stem>-<n><ext>" of path: before the extension, or before the last two
// when the last is ".zip" ("a.txt.zip" -> "a-2.txt.zip"); n of 1 gives path.
std::string KVX_NumberedName(const std::string& path, uint32_t n);
