#pragma once
// Trees on disk for the scan engine's tests: a tree of odd cases, wide
// generated trees, an independent reference walk, and a temporary folder
// that can hold paths far beyond PATH_MAX and unreadable directories.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A folder under /tmp (mode 0755, so a dropped-privilege child can reach it)
// removed with everything in it, permissions and depth notwithstanding.
class QvScanTempDir {
 public:
  QvScanTempDir();
  ~QvScanTempDir();
  QvScanTempDir(const QvScanTempDir&) = delete;
  QvScanTempDir& operator=(const QvScanTempDir&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// What a walk counts: every directory (the root too), every other entry as
// a file; bytes and blocks count each (dev, ino) once.
struct QvScanTotals {
  uint64_t dirs = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t diskBytes = 0;
};

// The odd cases below root (which must exist): a sparse file, one file with
// three links in three directories, symbolic links (one to "..", one
// dangling), a FIFO, a socket, names holding 0xFF, a newline and 0x01, a
// chain of 30 directories with 200-byte names, a chain of `depth`
// directories ending in the file "leaf", and plain files. 1 on success.
int QvBuildOddTree(const std::string& root, uint32_t depth);
// Names used by the odd tree.
extern const char* const kQvOddNames[3];
// The relative path (from root) of the deep chain's directory holding "leaf".
std::string QvDeepPath(uint32_t depth);

// dirs directories (a few levels deep) holding filesPerDir files each, of
// seeded sizes. 1 on success.
int QvBuildWideTree(const std::string& root, uint32_t dirs, uint32_t filesPerDir, uint32_t seed);

// Reference totals by a plain single-threaded walk (openat, fstatat).
QvScanTotals QvWalkTotals(const std::string& root);

// Creates a file of size bytes (content not zero). 1 on success.
int QvWriteFile(const std::string& path, size_t size);

// Output of a shell command line (for find and du); "" on failure.
std::string QvRun(const std::string& command);

// Runs fn in a child process as uid and gid 65534 when this process is
// root (as it is otherwise); the child's result travels back as bytes.
// Returns false when the child could not run or died.
bool QvRunAsNobody(const std::string& (*fn)(void*), void* context, std::string* result);

// The tasks (threads) of this process.
uint32_t QvThreadCount();
