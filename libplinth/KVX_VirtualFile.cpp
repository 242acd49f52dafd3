/*
 * Puts one buffer between the caller and a POSIX descriptor, used for read-ahead or for pending
 * writes but not for both at once; m_state says which. A method that changes direction, seeks or
 * resizes first settles the buffer: pending bytes are written out, or unread bytes are given back
 * by seeking backwards. Open has to succeed before reads and writes are accepted, and Close or the
 * destructor writes out what is still pending. A buffered write can fail long after Write returned
 * 1, so its error is kept until a later Open succeeds.
 */
#include "libplinth/KVX_VirtualFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Report.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// Room before the read-ahead for the few bytes of a character that a cut line
// gives back.
constexpr size_t kHeadroom = 4;
constexpr uint32_t kKnownModeBits = KVX_FILE_READ | KVX_FILE_AT_END | KVX_FILE_WRITE | KVX_FILE_APPEND |
                                    KVX_FILE_CREATE | KVX_FILE_TRUNCATE | KVX_FILE_SEQUENTIAL;

// Returns 0 so that a caller can store the code and fail in one statement; error may be null.
int Fail(uint32_t* error, int code) {
  if (error) *error = static_cast<uint32_t>(code);
  return 0;
}

int Succeed(uint32_t* error) {
  if (error) *error = 0;
  return 1;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the longest prefix of text[0, length) that ends on a character boundary.
size_t Utf8Prefix(const char* text, size_t length) {
  // Steps back over trailing continuation bytes to the last lead byte and compares the length it
  // announces with the bytes present. For 61 E2 82, back is 1, the lead E2 needs 3 bytes and 2 are
  // there, so the result is 1 and the unfinished character is left out whole.
  size_t cut = length;
  size_t back = 0;
  while (cut > 0 && back < 4 && IsContinuationByte(text[cut - 1])) {
    --cut;
    ++back;
  }
  if (cut == 0) return length;  // no lead byte in reach: not UTF-8, keep the bytes
  unsigned char lead = static_cast<unsigned char>(text[cut - 1]);
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (need == 1) return length;
  return back + 1 >= need ? length : cut - 1;
}

}  // namespace

KVX_VirtualFile::KVX_VirtualFile() = default;

KVX_VirtualFile::~KVX_VirtualFile() {
  if (m_fd < 0) return;
  uint32_t error = 0;
  // In a destructor this call reaches this class's own Close, not an override. Close leaves m_path
  // set, which the report below needs.
  if (!Close(&error))
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_VirtualFile::~KVX_VirtualFile: cannot write file %s (error %" PRIu32 ")",
               m_path.c_str(), error);
}

int KVX_VirtualFile::Open(const char* path, uint32_t mode, uint32_t* error) {
  // This comes before the checks, so a refused Open also leaves the earlier file closed.
  if (m_fd >= 0) Close(nullptr);
  if (!path || !*path) return Fail(error, EINVAL);
  if (mode & ~kKnownModeBits) return Fail(error, EINVAL);
  if ((mode & KVX_FILE_AT_END) && !(mode & KVX_FILE_CREATE)) return Fail(error, EINVAL);
  const bool read = mode & KVX_FILE_READ;
  const bool write = mode & (KVX_FILE_WRITE | KVX_FILE_APPEND | KVX_FILE_AT_END);
  if (!read && !write) return Fail(error, EINVAL);
  if ((mode & KVX_FILE_TRUNCATE) && !write) return Fail(error, EINVAL);

  // Beside O_CLOEXEC, mode 1556 (SEQUENTIAL, TRUNCATE, CREATE, WRITE) becomes O_WRONLY, O_CREAT
  // and O_TRUNC. Mode 20 (CREATE, WRITE) becomes O_WRONLY, O_CREAT and O_EXCL, so an existing file
  // gives EEXIST.
  int flags = O_CLOEXEC;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (mode & KVX_FILE_APPEND) flags |= O_APPEND;
  if (mode & KVX_FILE_CREATE) {
    flags |= O_CREAT;
    if (!(mode & (KVX_FILE_TRUNCATE | KVX_FILE_APPEND | KVX_FILE_AT_END))) flags |= O_EXCL;
  }
  if (mode & KVX_FILE_TRUNCATE) flags |= O_TRUNC;
  int fd;
  do {
    fd = open(path, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(error, errno);
  if ((mode & KVX_FILE_AT_END) && lseek(fd, 0, SEEK_END) < 0) {
    // close may change errno, so the code of the failed lseek is saved first.
    const int code = errno;
    close(fd);
    return Fail(error, code);
  }
  if (mode & KVX_FILE_SEQUENTIAL) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  m_fd = fd;
  // At the end means written: the write paths test the write bit alone.
  m_mode = (mode & KVX_FILE_AT_END) ? mode | KVX_FILE_WRITE : mode;
  m_path = path;
  m_state = BufferState::kNone;
  m_begin = m_end = 0;
  m_writeError = 0;
  return Succeed(error);
}

int KVX_VirtualFile::Close(uint32_t* error) {
  if (m_fd < 0) return Fail(error, EBADF);
  uint32_t flushError = 0;
  // The flush needs the descriptor and so runs before close. close still runs after a failed
  // flush, and then the flush's error is the one handed back.
  int ok = FlushWrites(&flushError);
  if (close(m_fd) != 0 && ok) {
    // The descriptor is gone whatever close answers; EIO means data was lost.
    ok = 0;
    flushError = static_cast<uint32_t>(errno);
  }
  m_fd = -1;
  m_state = BufferState::kNone;
  m_begin = m_end = 0;
  m_buffer.reset();
  if (!ok) return Fail(error, static_cast<int>(flushError));
  return Succeed(error);
}

int KVX_VirtualFile::EnsureBuffer(uint32_t* error) {
  if (m_buffer) return 1;
  m_buffer.reset(new (std::nothrow) char[kHeadroom + kBufferSize]);
  return m_buffer ? 1 : Fail(error, ENOMEM);
}

// write may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left.
int KVX_VirtualFile::WriteAll(const char* data, size_t length, uint32_t* error) {
  while (length > 0) {
    ssize_t n = write(m_fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(error, errno);
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 1;
}

// Also called while reading or idle, where it leaves the read-ahead alone and just answers with
// the stored write error.
int KVX_VirtualFile::FlushWrites(uint32_t* error) {
  if (m_state == BufferState::kWriting) {
    size_t pending = m_end;
    // The buffer counts as empty before the write is tried, so bytes of a failed flush are not
    // written a second time by later calls. The first error stays in m_writeError.
    m_state = BufferState::kNone;
    m_end = 0;
    uint32_t code = 0;
    if (!WriteAll(m_buffer.get() + kHeadroom, pending, &code) && !m_writeError) m_writeError = code;
  }
  if (m_writeError) return Fail(error, static_cast<int>(m_writeError));
  return 1;
}

int KVX_VirtualFile::DropReadAhead(uint32_t* error) {
  if (m_state != BufferState::kReading) return 1;
  // The descriptor stands at the end of the read-ahead. With 100 bytes read ahead and 30 used, it
  // moves back by 70.
  off_t unread = static_cast<off_t>(m_end - m_begin);
  m_state = BufferState::kNone;
  m_begin = m_end = 0;
  // Put the descriptor back on the logical position.
  if (unread > 0 && lseek(m_fd, -unread, SEEK_CUR) < 0) return Fail(error, errno);
  return 1;
}

int KVX_VirtualFile::SettleBuffer(uint32_t* error) {
  return m_state == BufferState::kReading ? DropReadAhead(error) : FlushWrites(error);
}

// Needs a buffer from EnsureBuffer and no unread or pending bytes, since it overwrites them. At
// the end of the file it succeeds with m_begin equal to m_end, which its callers test.
int KVX_VirtualFile::FillReadBuffer(uint32_t* error) {
  ssize_t n;
  do {
    n = read(m_fd, m_buffer.get() + kHeadroom, kBufferSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(error, errno);
  m_state = BufferState::kReading;
  m_begin = kHeadroom;
  m_end = kHeadroom + static_cast<size_t>(n);
  return 1;
}

int KVX_VirtualFile::Read(void* buffer, uint32_t length, uint32_t* done, uint32_t* error) {
  if (done) *done = 0;
  if (m_fd < 0 || !(m_mode & KVX_FILE_READ)) return Fail(error, EBADF);
  if (!buffer && length) return Fail(error, EINVAL);
  if (m_state == BufferState::kWriting && !FlushWrites(error)) return 0;
  if (!EnsureBuffer(error)) return 0;

  char* out = static_cast<char*>(buffer);
  uint32_t copied = 0;
  // Each round serves buffered bytes if there are some, else reads a large remainder directly,
  // else refills the buffer. With 100 bytes buffered and 70000 asked, it copies 100 and the
  // remaining 69900 go around the buffer.
  while (copied < length) {
    if (m_state == BufferState::kReading && m_begin < m_end) {
      size_t n = m_end - m_begin;
      if (n > length - copied) n = length - copied;
      memcpy(out + copied, m_buffer.get() + m_begin, n);
      m_begin += n;
      copied += static_cast<uint32_t>(n);
      continue;
    }
    if (length - copied >= kBufferSize) {
      // Large reads go straight to the caller.
      ssize_t n;
      do {
        n = read(m_fd, out + copied, length - copied);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        if (done) *done = copied;
        return Fail(error, errno);
      }
      if (n == 0) break;
      copied += static_cast<uint32_t>(n);
      continue;
    }
    if (!FillReadBuffer(error)) {
      if (done) *done = copied;
      return 0;
    }
    if (m_begin == m_end) break;  // end of file
  }
  if (done) *done = copied;
  return Succeed(error);
}

int KVX_VirtualFile::Write(const void* buffer, uint32_t length, uint32_t* done, uint32_t* error) {
  if (done) *done = 0;
  if (m_fd < 0 || !(m_mode & (KVX_FILE_WRITE | KVX_FILE_APPEND))) return Fail(error, EBADF);
  if (!buffer && length) return Fail(error, EINVAL);
  if (m_writeError) return Fail(error, static_cast<int>(m_writeError));
  // Without this the data would land after the read-ahead instead of at the logical position.
  if (m_state == BufferState::kReading && !DropReadAhead(error)) return 0;
  if (!EnsureBuffer(error)) return 0;

  const char* data = static_cast<const char*>(buffer);
  // 60000 pending bytes and 6000 new ones make 66000, above 65536, so the old ones go out first.
  // This also puts pending bytes ahead of a large write that bypasses the buffer.
  if (m_state == BufferState::kWriting && m_end + length > kBufferSize && !FlushWrites(error)) return 0;
  if (length >= kBufferSize) {
    if (!WriteAll(data, length, error)) return 0;
  } else if (length > 0) {
    // While writing, m_end counts from kHeadroom; while reading it is an index into the whole
    // buffer. Ten pending bytes give m_end 10, ten bytes read ahead give m_end 14.
    memcpy(m_buffer.get() + kHeadroom + m_end, data, length);
    m_end += length;
    m_state = BufferState::kWriting;
  }
  if (done) *done = length;
  return Succeed(error);
}

int KVX_VirtualFile::ReadString(char* buffer, uint32_t size, uint32_t* error) {
  if (m_fd < 0 || !(m_mode & KVX_FILE_READ)) return Fail(error, EBADF);
  if (!buffer || size < 2) return Fail(error, EINVAL);
  buffer[0] = 0;
  if (m_state == BufferState::kWriting && !FlushWrites(error)) return 0;
  if (!EnsureBuffer(error)) return 0;

  size_t length = 0;
  // Tells the end of the file from a last line without a line end: that line is returned with 1,
  // and the next call gives 0.
  bool any = false;
  while (true) {
    if (m_state != BufferState::kReading || m_begin == m_end) {
      if (!FillReadBuffer(error)) return 0;
      if (m_begin == m_end) break;  // end of file
    }
    any = true;
    const char* start = m_buffer.get() + m_begin;
    size_t available = m_end - m_begin;
    const char* newline = static_cast<const char*>(memchr(start, '\n', available));
    size_t take = newline ? static_cast<size_t>(newline - start) : available;
    size_t room = size - 1 - length;
    if (take > room) {
      // The line does not fit: hand out a piece ending on a character boundary.
      memcpy(buffer + length, start, room);
      m_begin += room;
      length += room;
      size_t keep = Utf8Prefix(buffer, length);
      if (keep == 0) keep = length;  // not even one character fits: pass the bytes on
      size_t giveBack = length - keep;
      // At most three bytes are given back (an unfinished four-byte character), so m_begin stays
      // within the headroom.
      m_begin -= giveBack;
      if (m_begin < kHeadroom) {
        // The given-back bytes came from the previous read-ahead.
        memcpy(m_buffer.get() + m_begin, buffer + keep, kHeadroom - m_begin);
      }
      // Bytes still inside the current read-ahead are where they were.
      length = keep;
      buffer[length] = 0;
      return Succeed(error);
    }
    memcpy(buffer + length, start, take);
    length += take;
    m_begin += take;
    if (newline) {
      ++m_begin;
      // The CR is looked for in the caller's buffer because it may have come with an earlier
      // read-ahead than the LF.
      if (length > 0 && buffer[length - 1] == '\r') --length;
      buffer[length] = 0;
      return Succeed(error);
    }
  }
  buffer[length] = 0;
  if (!any) return Fail(error, 0);
  return Succeed(error);
}

int KVX_VirtualFile::WriteString(const char* text, uint32_t* error) {
  size_t length = text ? strlen(text) : 0;
  if (length > UINT32_MAX - 2) return Fail(error, EINVAL);
  uint32_t done = 0;
  if (length && !Write(text, static_cast<uint32_t>(length), &done, error)) return 0;
  return Write("\r\n", 2, &done, error);
}

int KVX_VirtualFile::WriteStringV(const char* format, va_list args) {
  if (!format) return 0;
  // Measuring uses up a va_list, so the first pass works on a copy. The count leaves out the
  // terminator, hence the extra byte.
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return 0;
  std::vector<char> text(static_cast<size_t>(n) + 1);
  vsnprintf(text.data(), text.size(), format, args);
  return WriteString(text.data());
}

int KVX_VirtualFile::WriteStringEx(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int ok = WriteStringV(format, args);
  va_end(args);
  return ok;
}

int KVX_VirtualFile::AddHeaderUtf8(uint32_t* error) {
  static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  uint32_t done = 0;
  return Write(kBom, 3, &done, error);
}

int KVX_VirtualFile::Seek(uint32_t high, uint32_t low, uint32_t* error) {
  if (m_fd < 0) return Fail(error, EBADF);
  uint64_t position = (static_cast<uint64_t>(high) << 32) | low;
  if (position > static_cast<uint64_t>(INT64_MAX)) return Fail(error, EINVAL);
  if (!SettleBuffer(error)) return 0;
  if (lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(error, errno);
  return Succeed(error);
}

int KVX_VirtualFile::GetCurrentPos(uint64_t* position) {
  if (m_fd < 0 || !position) return 0;
  // Appended data lands at the end, wherever the descriptor stood.
  if ((m_mode & KVX_FILE_APPEND) && !FlushWrites(nullptr)) return 0;
  // The descriptor is ahead of the caller while reading and behind while writing. After 65536
  // bytes read ahead from the start and 100 used, m_end - m_begin is 65436 and the position is
  // 100.
  off_t at = lseek(m_fd, 0, SEEK_CUR);
  if (at < 0) return 0;
  uint64_t logical = static_cast<uint64_t>(at);
  if (m_state == BufferState::kWriting) logical += m_end;
  if (m_state == BufferState::kReading) logical -= m_end - m_begin;
  *position = logical;
  return 1;
}

int KVX_VirtualFile::GetCurrentPos(uint32_t* high, uint32_t* low) {
  uint64_t position = 0;
  if (!GetCurrentPos(&position)) return 0;
  if (high) *high = static_cast<uint32_t>(position >> 32);
  if (low) *low = static_cast<uint32_t>(position);
  return 1;
}

int KVX_VirtualFile::GetFileSize(uint64_t* size, uint32_t* error) {
  if (m_fd < 0) return Fail(error, EBADF);
  if (!size) return Fail(error, EINVAL);
  // Pending bytes are not in the file yet, so they are written out for fstat to count them. A
  // read-ahead stays usable.
  if (!FlushWrites(error)) return 0;
  struct stat st;
  if (fstat(m_fd, &st) != 0) return Fail(error, errno);
  *size = static_cast<uint64_t>(st.st_size);
  return Succeed(error);
}

int KVX_VirtualFile::SetFileSize(uint64_t size, uint32_t* error) {
  if (m_fd < 0 || !(m_mode & (KVX_FILE_WRITE | KVX_FILE_APPEND))) return Fail(error, EBADF);
  if (size > static_cast<uint64_t>(INT64_MAX)) return Fail(error, EINVAL);
  // Pending bytes written after the cut would make the file longer again, and a read-ahead could
  // still hold bytes that were cut away.
  if (!SettleBuffer(error)) return 0;
  if (ftruncate(m_fd, static_cast<off_t>(size)) != 0) return Fail(error, errno);
  return Succeed(error);
}

int KVX_VirtualFile::GetProperties(uint32_t* attributes, uint32_t* hardLinks, uint64_t* size) {
  if (m_fd < 0 || !FlushWrites(nullptr)) return 0;
  struct statx st;
  if (!KVX_StatxAt(m_fd, "", AT_EMPTY_PATH, &st, nullptr)) return 0;
  if (attributes) *attributes = KVX_GetStatxAttributes(&st, m_path.c_str());
  if (hardLinks) *hardLinks = st.stx_nlink;
  if (size) *size = st.stx_size;
  return 1;
}

uint32_t KVX_VirtualFile::GetHardLinks() {
  uint32_t links = 0;
  return GetProperties(nullptr, &links, nullptr) ? links : 0;
}

int KVX_VirtualFile::Flush() {
  // FlushWrites hands the bytes to the kernel; fsync then waits for the disk.
  if (m_fd < 0 || !FlushWrites(nullptr)) return 0;
  if (!(m_mode & (KVX_FILE_WRITE | KVX_FILE_APPEND))) return 1;
  return fsync(m_fd) == 0 ? 1 : 0;
}

// Failures count as the end, so a loop that runs until IsEof stops. The size is asked afresh, so a
// file that grows can leave the end again.
int KVX_VirtualFile::IsEof() {
  if (m_fd < 0) return 1;
  uint64_t position = 0, size = 0;
  if (!GetCurrentPos(&position)) return 1;
  if (m_state == BufferState::kWriting) return 1;  // writing: the position is the end
  struct stat st;
  if (fstat(m_fd, &st) != 0) return 1;
  size = static_cast<uint64_t>(st.st_size);
  return position >= size ? 1 : 0;
}

KVX_VirtualFile* KVX_CreateFile() { return new (std::nothrow) KVX_VirtualFile(); }
