#pragma once
// The copy (or move) of one file as the options of a copy command say:
// which existing file is replaced, the copy method with its buffer and
// retries, direct I/O, the flush, the verification, and the file's mode,
// owner, group, extended attributes and times. Every engine that copies
// files does it through this class, so one option means one thing in every
// window. The engine supplies what differs between them: where failures go,
// how the bytes count, when to stop and how destination folders are made.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_SafePath.h"

class KVX_CopyCommand;

// Copy methods.
constexpr uint32_t KVX_COPY_AUTO = 0;  // the kernel's copy, else blocks
constexpr uint32_t KVX_COPY_OS = 1;    // copy_file_range
constexpr uint32_t KVX_COPY_BF = 2;    // read and write in buffer-size blocks
constexpr uint32_t KVX_COPY_FT = 3;    // blocks, each failure retried
// Metadata flags beyond those of the command.
constexpr uint32_t KVX_COPY_META_MODE = 0x1;
constexpr uint32_t KVX_COPY_META_OWNER = 0x2;
constexpr uint32_t KVX_COPY_META_GROUP = 0x8;
constexpr uint32_t KVX_COPY_META_XATTR = 0x20;
constexpr uint32_t KVX_COPY_META_DIR_TIMES = 0x100;
constexpr uint32_t KVX_COPY_META_FSYNC = 0x40000;
constexpr uint32_t KVX_COPY_META_DIRECT = 0x80000;
// Verify modes.
constexpr uint32_t KVX_VERIFY_BYTES = 1;
constexpr uint32_t KVX_VERIFY_SHA256 = 2;

class KVX_FileCopier {
 public:
  // What became of one file.
  enum Result { kFailed = 0, kCopied = 1, kKept = 2 };

  // command is borrowed and read for every file.
  explicit KVX_FileCopier(const KVX_CopyCommand* command);
  virtual ~KVX_FileCopier();
  KVX_FileCopier(const KVX_FileCopier&) = delete;
  KVX_FileCopier& operator=(const KVX_FileCopier&) = delete;

  // source (a link is copied as a link) to dest, or moved when the command
  // says so (the source goes only once its copy is whole). kKept when the
  // overwrite mode keeps an existing destination, or the destination is the
  // source itself; failures are reported through CopyError first. bytes
  // (optional) receives the size of the file.
  Result CopyOne(const char* source, const char* dest, uint64_t* bytes = nullptr);
  // What the listing (a report) says of the sources: a source, or a folder
  // on the way to it, of another owner, kind or size is refused. Borrowed;
  // null: none.
  void SetListing(const KVX_Listing* listing) { m_listing = listing; }
  // The destination folder the run holds (KVX_SafePath::HoldDest; borrowed):
  // every destination path lies below it and is reached from its descriptor
  // with no link followed. Nothing is written without one.
  void SetDestRoot(const KVX_SafePath* root) { m_destRoot = root; }
  const KVX_SafePath* GetDestRoot() const { return m_destRoot; }
  const KVX_Listing* GetListing() const { return m_listing; }
  // Gives the directory dest the mode, owner, group, extended attributes and
  // times of the directory source that the command asks for, when dest is
  // one of made (a folder this copy made); one it found gets back only its
  // times, and only when it is the process's own. 0 after a reported failure.
  int CopyDirMetadata(const char* source, const char* dest, const std::set<KVX_SafePath::DirId>& made);

 protected:
  virtual void CopyError(const char* path, const char* what, uint32_t code) = 0;
  // Bytes of the current file read or written.
  virtual void CopyProgress(uint64_t bytes) = 0;
  virtual int CopyStopping() = 0;
  // Pauses the copy for ms, as the command's speed asks after every file and
  // every block; the default waits in short steps and ends at a stop.
  virtual void CopyPause(uint32_t ms);
  // Makes the directory that holds dest when it is missing; reports its own
  // failure and returns 0.
  virtual int MakeDestParent(const char* dest) = 0;

 private:
  int ShouldReplace(const struct stat& source, int destDir, const char* destName, int* exists, int* same);
  Result CopyFile(const char* source, const char* dest, uint64_t* bytes);
  int CopyLink(const KVX_SafePath& from, const KVX_SafePath& to, const char* dest, const struct stat& st);
  int CopyRegular(const KVX_SafePath& from, const char* source, const KVX_SafePath& to, const char* dest,
                  const struct stat& st);
  // The mode a copy of a file or folder of mode source gets: never more
  // open than the source.
  mode_t CopyMode(mode_t source) const;
  // The source's ACL (and a folder's default ACL) onto out, whose mode is
  // set; where the target cannot hold it, the group keeps no more than the
  // ACL gave it. groupKept: out has the source's group. 0 after a failure
  // the extended attributes box asked to hear of.
  int CopyAcl(int in, int out, const char* path, mode_t mode, int folder, int groupKept);
  // The source's other extended attributes, where the target holds them.
  int CopyOtherXattrs(int in, int out, const char* path, int folder);
  // Gives fd the owner and group of st where this process may; what it
  // cannot keep narrows *mode. 0 after a reported failure the boxes asked
  // to hear of.
  int KeepOwner(int fd, const char* path, const struct stat& st, mode_t* mode, int folder);
  // Gives the folder fd the access and modification times of st.
  int SetDirTimes(int fd, const char* dest, const struct stat& st);
  // A fresh name for a temporary entry in a destination folder.
  std::string TempName(const char* kind) const;
  // Writes the source's bytes into the open temporary file.
  int CopyData(int in, int out, const char* source, uint64_t size, int direct);
  // The parts of fd below size that hold data, in order; 0 when the file
  // system cannot tell (then the whole file counts as data).
  static int DataRanges(int fd, uint64_t size, std::vector<std::pair<uint64_t, uint64_t>>* ranges);
  // Bytes [start, end) at the same place of out: by the kernel's copy, or in blocks.
  int CopyKernel(int in, int out, const char* source, uint64_t start, uint64_t end, uint32_t method);
  int CopyBlocks(int in, int out, const char* source, uint64_t start, uint64_t end, int direct, uint32_t retries);
  int VerifyData(int in, const char* source, int out, uint64_t size);
  int ApplyMetadata(int out, int in, const char* source, const struct stat& st);

  const KVX_CopyCommand* m_command;
  const KVX_Listing* m_listing = nullptr;
  const KVX_SafePath* m_destRoot = nullptr;
  // Holds the folder of dest's last name below the destination root; 0
  // after a reported failure.
  int OpenDest(KVX_SafePath* to, const char* dest);
  std::vector<char> m_buffer;  // aligned for O_DIRECT
  char* m_aligned = nullptr;
  size_t m_blockSize = 0;
};
