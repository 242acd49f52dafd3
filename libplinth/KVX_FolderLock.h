#pragma once
// One process at a time on a folder: an exclusive flock on the folder itself,
// held while the object lives (the kernel lets it go when the process ends,
// however it ends). A folder cannot be removed or replaced from under its
// holder the way a lock file could by a clean-up of "*.lock"; a copy of the
// folder is another folder. The holder writes its process id into the file
// "<folder>/<name>", so another process can say who holds the folder; that
// file carries no lock of its own.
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
  // of the folder holds it, else with the errno code. A refused lock writes
  // nothing.
  int Acquire(const char* folder, const char* name, uint32_t* holder, uint32_t* error);
  void Release();
  int IsHeld() const { return m_fd >= 0 ? 1 : 0; }
  // The folder as given to Acquire.
  const std::string& GetFolder() const { return m_folder; }
  // 1 when the lock is held on the folder that path names now (one folder
  // under two names included).
  int IsFolder(const char* path) const;
  // Whether another process holds the folder, without taking it for longer
  // than the test: 1 with *holder (0 when unknown) when one does, 0 when none
  // does or the folder cannot be opened.
  static int IsHeldByOther(const char* folder, const char* name, uint32_t* holder);

 private:
  int m_fd = -1;
  std::string m_folder;
};
