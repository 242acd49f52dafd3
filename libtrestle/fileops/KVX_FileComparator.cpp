/*
 * Compares two regular files byte by byte and records where they differ. CompareFiles stores the
 * names and starts the thread, whose ThreadFunc calls Compare and then sets the ready event; a
 * direct call to Compare does the same work without touching that event. The counters are atomic
 * and can be polled during a run, while the change list has no lock and is to be read only
 * afterwards.
 */
#include "libtrestle/fileops/KVX_FileComparator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "libplinth/KVX_SafePath.h"

namespace {

constexpr size_t kBlock = 1 << 16;

// Reads up to size bytes (fewer only at the end of the file).
ssize_t ReadFull(int fd, char* buffer, size_t size) {
  // A short read is not taken for the end of the file: the loop goes on until the block is full or
  // read gives 0. Compare relies on this to keep both buffers at the same file offset.
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// path's file, opened read-only through the folder the walk holds: a
// descriptor, or -1 with *error.
int OpenHeld(const char* path, uint32_t* error) {
  KVX_SafePath walk;
  if (!walk.OpenParent(path)) {
    *error = walk.GetError();
    return -1;
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; Compare turns such a file
  // away after its fstat.
  const int fd = walk.OpenName(O_RDONLY | O_NONBLOCK);
  if (fd < 0) *error = static_cast<uint32_t>(errno);
  return fd;
}

}  // namespace

KVX_FileComparator::KVX_FileComparator() : m_ready(1, 0) {}

KVX_FileComparator::~KVX_FileComparator() {
  Unlock("~KVX_FileComparator");
  Wait(KVX_INFINITE);
  ClearChanges();
}

void KVX_FileComparator::ClearChanges() {
  // The list holds bare pointers, so the ranges are deleted here before the items go.
  for (auto* item = m_changes.GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  m_changes.Clear();
}

int KVX_FileComparator::CompareFiles(const char* file1, const char* file2) {
  if (m_processStatus.load() == 11 || file1 == nullptr || file2 == nullptr) return 0;
  Wait(KVX_INFINITE);
  m_fileName1 = file1;
  m_fileName2 = file2;
  m_ready.Reset();
  m_processStatus = 11;
  uint32_t error = 0;
  if (!Lock(&error)) {
    m_statusCode = error;
    m_processStatus = 0;
    m_ready.Set();
    return 0;
  }
  return 1;
}

void KVX_FileComparator::ThreadFunc() {
  // Compare assigns both name members from its arguments, so it is given copies and not pointers
  // into the strings being assigned.
  const std::string first = m_fileName1;
  const std::string second = m_fileName2;
  Compare(first.c_str(), second.c_str());
  m_ready.Set();
}

int KVX_FileComparator::Compare(const char* file1, const char* file2) {
  m_fileName1 = file1 != nullptr ? file1 : "";
  m_fileName2 = file2 != nullptr ? file2 : "";
  ClearChanges();
  m_totalChanges = 0;
  m_similarity = 0;
  m_progress = 0;
  m_statusCode = 0;
  m_processStatus = 11;
  // Each file opened through the folder the walk holds (never through a
  // link another user made, its own name never followed); what is read is
  // the descriptor judged, and only a regular file is read.
  uint32_t openError = 0;
  const int fd1 = OpenHeld(m_fileName1.c_str(), &openError);
  // Not tried once the first open failed, so openError keeps the first file's error.
  const int fd2 = fd1 < 0 ? -1 : OpenHeld(m_fileName2.c_str(), &openError);
  struct stat st1 = {}, st2 = {};
  uint32_t code = openError;
  if (code == 0 && (fstat(fd1, &st1) != 0 || fstat(fd2, &st2) != 0)) code = static_cast<uint32_t>(errno);
  if (code == 0 && (!S_ISREG(st1.st_mode) || !S_ISREG(st2.st_mode))) code = EINVAL;
  if (code != 0) {
    m_statusCode = code;
    if (fd1 >= 0) close(fd1);
    if (fd2 >= 0) close(fd2);
    m_processStatus = 0;
    return 0;
  }
  const uint64_t larger = static_cast<uint64_t>(std::max(st1.st_size, st2.st_size));
  std::vector<char> a(kBlock), b(kBlock);
  uint64_t offset = 0, equal = 0, changes = 0;
  int inChange = 0;
  tagKVX_FILE_CHANGES* range = nullptr;
  int ok = 1;
  // Only lets go of the pointer; the range itself belongs to m_changes by now.
  auto close_range = [&] {
    inChange = 0;
    range = nullptr;
  };
  for (;;) {
    if (GetStopEvent() != nullptr && GetStopEvent()->Wait(0) == KVX_WAIT_OK) {
      ok = 0;
      m_statusCode = KVX_ERR_STOPPED;
      break;
    }
    const ssize_t got1 = ReadFull(fd1, a.data(), kBlock);
    const ssize_t got2 = ReadFull(fd2, b.data(), kBlock);
    if (got1 < 0 || got2 < 0) {
      ok = 0;
      m_statusCode = static_cast<uint32_t>(errno);
      break;
    }
    if (got1 == 0 && got2 == 0) break;
    const size_t common = static_cast<size_t>(std::min(got1, got2));
    const size_t longer = static_cast<size_t>(std::max(got1, got2));
    // "abcd" against "abXYZ": bytes 0 and 1 are equal, byte 2 opens a range at offset 2, and bytes
    // 3 and 4 extend it to length 3. Similarity is 2 * 100 / 5 = 40. inChange outlives the block,
    // so a difference running over a block border stays one range.
    for (size_t i = 0; i < longer; ++i) {
      const int same = i < common && a[i] == b[i];
      if (same) {
        ++equal;
        if (inChange) close_range();
        continue;
      }
      if (!inChange) {
        inChange = 1;
        ++changes;
        // Past the limit, or when memory runs out, range stays null: the change is counted but not
        // listed.
        if (m_changes.Count() < kMaxListedChanges) {
          range = new (std::nothrow) tagKVX_FILE_CHANGES;
          if (range != nullptr) {
            range->offset = offset + i;
            if (!m_changes.AddItemToTail(range)) {
              delete range;
              range = nullptr;
            }
          }
        }
      }
      if (range != nullptr) ++range->length;
    }
    offset += longer;
    m_totalChanges = changes;
    // Capped at 100 because a file may grow after its size was taken.
    m_progress = larger > 0 ? static_cast<uint32_t>(std::min<uint64_t>(100, offset * 100 / larger)) : 100;
    m_updateId.fetch_add(1);
  }
  close(fd1);
  close(fd2);
  m_totalChanges = changes;
  m_similarity = larger > 0 ? static_cast<double>(equal) * 100.0 / static_cast<double>(larger) : 100.0;
  m_progress = ok ? 100 : m_progress.load();
  m_updateId.fetch_add(1);
  m_processStatus = ok ? 1 : 0;
  return ok;
}
