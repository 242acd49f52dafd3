#pragma once
// One zip archive being written (deflate, zip64 where needed). The archive
// is written through KVX_AtomicFile: under a temporary name beside its final
// path and renamed by Close (a link followed, a device written as it is);
// Abort (or destruction before Close) removes it.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_FileOpEngine;

class KVX_ZipFile : public KVX_Object {
 public:
  KVX_ZipFile(uint32_t level = 6, uint32_t bufferSize = 49152, uint64_t diskSize = 0);
  ~KVX_ZipFile() override;
  KVX_ZipFile(const KVX_ZipFile&) = delete;
  KVX_ZipFile& operator=(const KVX_ZipFile&) = delete;

  // Creates the temporary archive for path; 0 with errno.
  int Open(const char* path);
  // Adds the regular file open as fd (read from where it stands; the
  // caller keeps it, held from the walk that judged it) as entry
  // (relative, '/'-separated, no ".."); safe from several threads (entries
  // are written one at a time). 0 with errno; the archive stays usable
  // unless IsBroken.
  int AddFd(int fd, const char* entry, KVX_FileOpEngine* engine);
  // Finishes the archive and renames it to its path; 0 with errno (the
  // temporary file is removed).
  int Close();
  // Drops the unfinished archive.
  void Abort();
  int IsOpen() const { return m_zip != nullptr; }
  // 1 once a write into the archive itself failed: it cannot be closed whole.
  int IsBroken() const { return m_broken; }

  const char* GetZipFileName() const { return m_path.c_str(); }
  // The file the archive is written to until Close puts it in place.
  const char* GetTempFileName() const { return m_tempPath.c_str(); }
  uint32_t GetCompressionLevel() const { return m_level; }
  void SetCompressionLevel(uint32_t level) { m_level = level; }
  uint32_t GetTotalItemsInZipFile() const { return m_items; }
  KVX_Event* GetReady() { return m_readyEvent; }

  // 1 when entry is a safe archive name: relative, no "..", no empty part.
  static int IsSafeEntryName(const std::string& entry);

 private:
  uint64_t m_bytesIn = 0;
  uint64_t m_diskSize;
  std::string m_path;
  std::string m_tempPath;
  KVX_AtomicFile m_out;
  uint32_t m_level;
  uint32_t m_bufferSize;
  uint32_t m_items = 0;
  KVX_Event* m_readyEvent = nullptr;
  void* m_zip = nullptr;
  int m_broken = 0;
  std::vector<char> m_buffer;  // one entry is written at a time
  std::mutex m_lock;
};
