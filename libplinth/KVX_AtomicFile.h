#pragma once
// A document written in place of another in one step: the bytes go to a
// temporary file in the target's folder, which Commit syncs and renames over
// the target. Until then the target is untouched; a failed write, a failed
// Commit or an object destroyed before Commit removes the temporary, so a
// file already at the path stays whole and no partial document is left.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libplinth/KVX_Types.h"

class KVX_AtomicFile {
 public:
  KVX_AtomicFile() = default;
  ~KVX_AtomicFile();
  KVX_AtomicFile(const KVX_AtomicFile&) = delete;
  KVX_AtomicFile& operator=(const KVX_AtomicFile&) = delete;

  // Makes the temporary beside path. 1, or 0 with the errno in *error.
  int Open(const char* path, uint32_t* error);
  int IsOpen() const { return m_fd >= 0; }
  // Another writer (one that takes a file name) may write the temporary
  // itself between Open and Commit.
  const char* GetTempPath() const { return m_tempPath.c_str(); }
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
  // it over the target and syncs the folder. On failure the temporary is
  // removed and the target is as it was.
  int Commit(uint32_t* error = nullptr);
  // Removes the temporary; nothing at the target changes.
  void Abort();

 private:
  int Flush();
  int Fail(int code);

  int m_fd = -1;
  std::string m_path;
  std::string m_tempPath;
  std::string m_buffer;
  int m_error = 0;
};
