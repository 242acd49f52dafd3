#pragma once
// One process at a time on a data folder: an exclusive flock on the file
// "<folder>/<name>", held while the object lives (the kernel lets it go when
// the process ends, however it ends). The holder writes its process id into
// the file, so another process can say who holds the folder.
#include <cstdint>
#include <string>

class KVX_FolderLock {
 public:
  KVX_FolderLock() = default;
  ~KVX_FolderLock();
  KVX_FolderLock(const KVX_FolderLock&) = delete;
  KVX_FolderLock& operator=(const KVX_FolderLock&) = delete;

  // Takes the lock without waiting; the folder must exist. 1 when held (also
  // when this object held it already). 0 with *error EWOULDBLOCK and *holder
  // the process id the file names (0 when it names none) when another open
  // of the file holds it, else with the errno code. A refused lock writes
  // nothing.
  int Acquire(const char* folder, const char* name, uint32_t* holder, uint32_t* error);
  void Release();
  int IsHeld() const { return m_fd >= 0 ? 1 : 0; }
  const std::string& GetPath() const { return m_path; }

 private:
  int m_fd = -1;
  std::string m_path;
};
