#pragma once
// The platform file: a buffered POSIX file. Results are 1 or 0; error codes
// are errno values.
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

// Open mode bits; the writers use 1556 (create and truncate for writing).
// CREATE alone makes a new file and fails when one exists (20: a log that
// must not overwrite another); with TRUNCATE, APPEND or AT_END it opens an
// existing file too. AT_END only qualifies CREATE: it gives write access
// positioned at the end (18: a log continued where it stopped). A file Open
// creates is the owner's alone (0600): what is made here are logs and
// working files, which hold the paths a scan met; documents for others are
// written through KVX_AtomicFile.
constexpr uint32_t KVX_FILE_READ = 0x1;
constexpr uint32_t KVX_FILE_AT_END = 0x2;
constexpr uint32_t KVX_FILE_WRITE = 0x4;
constexpr uint32_t KVX_FILE_APPEND = 0x8;
constexpr uint32_t KVX_FILE_CREATE = 0x10;
constexpr uint32_t KVX_FILE_TRUNCATE = 0x200;
constexpr uint32_t KVX_FILE_SEQUENTIAL = 0x400;

class KVX_VirtualFile : public KVX_Object {
 public:
  KVX_VirtualFile();
  // Closes the file; a failure to write out buffered data is reported at level 5.
  ~KVX_VirtualFile() override;
  KVX_VirtualFile(const KVX_VirtualFile&) = delete;
  KVX_VirtualFile& operator=(const KVX_VirtualFile&) = delete;

  // Mode bits other than the KVX_FILE_* ones, or no read, write or append
  // bit, are refused with EINVAL. An open file is closed first.
  virtual int Open(const char* path, uint32_t mode, uint32_t* error);
  // Writes out the buffer and closes; 0 when buffered data or the close failed.
  virtual int Close(uint32_t* error = nullptr);
  // *done is below length only at the end of the file.
  virtual int Read(void* buffer, uint32_t length, uint32_t* done, uint32_t* error);
  virtual int Write(const void* buffer, uint32_t length, uint32_t* done, uint32_t* error);
  // One line without its end (LF or CR LF). A line longer than size-1 bytes
  // comes in pieces, each cut at a UTF-8 character boundary. 0 with *error 0
  // at the end of the file.
  virtual int ReadString(char* buffer, uint32_t size, uint32_t* error);
  // The text and "\r\n".
  virtual int WriteString(const char* text, uint32_t* error = nullptr);
  // Seeks to the absolute position high:low.
  virtual int Seek(uint32_t high, uint32_t low, uint32_t* error);
  virtual int GetCurrentPos(uint64_t* position);
  virtual int GetCurrentPos(uint32_t* high, uint32_t* low);
  virtual int GetFileSize(uint64_t* size, uint32_t* error);
  // Cuts or extends the file; the position stays.
  virtual int SetFileSize(uint64_t size, uint32_t* error);
  virtual int GetProperties(uint32_t* attributes, uint32_t* hardLinks, uint64_t* size);
  virtual uint32_t GetHardLinks();
  // Writes out the buffer and syncs the file to its disk.
  virtual int Flush();
  // 1 when the position is at (or past) the end of the file, or nothing is open.
  virtual int IsEof();
  // printf-style text, then "\r\n".
  virtual int WriteStringEx(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The UTF-8 byte order mark EF BB BF.
  virtual int AddHeaderUtf8(uint32_t* error);

  // WriteStringEx with its arguments as a va_list.
  int WriteStringV(const char* format, va_list args);

  int IsOpen() const { return m_fd >= 0; }

 private:
  enum class BufferState { kNone, kReading, kWriting };

  int EnsureBuffer(uint32_t* error);
  int FlushWrites(uint32_t* error);
  int DropReadAhead(uint32_t* error);
  int FillReadBuffer(uint32_t* error);
  int SettleBuffer(uint32_t* error);
  int WriteAll(const char* data, size_t length, uint32_t* error);

  int m_fd = -1;
  uint32_t m_mode = 0;
  std::string m_path;
  std::unique_ptr<char[]> m_buffer;
  BufferState m_state = BufferState::kNone;
  size_t m_begin = 0;  // reading: next unread byte
  size_t m_end = 0;    // reading: end of read-ahead; writing: end of pending bytes
  uint32_t m_writeError = 0;  // a lost buffered write fails every later flush and the close
};

// A new platform file, or null when none can be made. Free it with Destroy.
KVX_VirtualFile* KVX_CreateFile();
