/*
 * Saves and loads a body behind a fixed header that lets damage be noticed. Writing builds the
 * header in memory, computes the CRC over it and the body, and passes both to an atomic file that
 * replaces the target only on commit. Reading by path opens the file and hands the descriptor to
 * the descriptor reader, which checks size, header and CRC in that order before it gives out a
 * result. A damaged file can then be renamed out of the way.
 */
#include "libplinth/KVX_QvxFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

namespace {

void PutU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutU64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t GetU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Starts at the highest byte and shifts it up: 04 03 02 01 gives 0x01, 0x0102, 0x010203, then
// 0x01020304.
uint32_t GetU32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t GetU64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Returns 0 so that a caller can store the code and fail in one statement; error may be null.
int SetError(uint32_t* error, uint32_t code) {
  if (error) *error = code;
  return 0;
}

// Closes on scope exit unless released.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Reads exactly length bytes; 0 with errno set on error, 0 with errno 0 at
// an early end of file.
int ReadAll(int fd, unsigned char* data, uint64_t length) {
  while (length > 0) {
    // A read may return less than asked for; the loop goes on from where it stopped.
    size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<size_t>(length);
    ssize_t n = read(fd, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) {
      // Clears any stale errno, so that KVX_QvxReadFd can tell a file that ended early (bad
      // content) from a failed read.
      errno = 0;
      return 0;
    }
    data += n;
    length -= static_cast<uint64_t>(n);
  }
  return 1;
}

}  // namespace

int KVX_QvxParseHeader(const void* data, size_t size, tagKVX_QVX_HEADER* header) {
  if (!data || !header || size < KVX_QVX_HEADER_SIZE) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Fields are decoded at fixed offsets rather than by copying the whole struct, whose padding and
  // byte order need not match the file.
  memcpy(header->magic, p, 4);
  header->version = GetU16(p + 4);
  header->reserved = GetU16(p + 6);
  header->fileType = GetU32(p + 8);
  header->format = GetU32(p + 12);
  header->bodyLength = GetU64(p + 16);
  header->crc = GetU32(p + 24);
  return 1;
}

uint32_t KVX_QvxComputeCrc(const void* header, const void* body, uint64_t bodyLength) {
  uLong crc = crc32_z(0, nullptr, 0);
  // Stops at byte 24, just before the CRC field, so the result is the same before that field is
  // filled and after it is read back.
  crc = crc32_z(crc, static_cast<const Bytef*>(header), 24);
  // An empty body may come as a null pointer, and zlib answers a null buffer with its initial
  // value, which would discard the header's CRC.
  if (bodyLength > 0) crc = crc32_z(crc, static_cast<const Bytef*>(body), static_cast<size_t>(bodyLength));
  return static_cast<uint32_t>(crc);
}

int KVX_QvxWriteFile(const char* path, uint32_t fileType, uint32_t format, const void* body,
                     uint64_t bodyLength, uint32_t* error, uint32_t atomicFlags) {
  // A null body is accepted only with length 0, which writes a file of the header alone.
  if (!path || !*path || (!body && bodyLength > 0)) return SetError(error, EINVAL);
  if (bodyLength > KVX_QVX_MAX_BODY) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QvxWriteFile: body of %" PRIu64 " bytes is too large for %s",
               bodyLength, path);
    return SetError(error, EFBIG);
  }

  unsigned char header[KVX_QVX_HEADER_SIZE];
  memcpy(header, "QVXF", 4);
  PutU16(header + 4, KVX_QVX_VERSION);
  PutU16(header + 6, 0);
  PutU32(header + 8, fileType);
  PutU32(header + 12, format);
  PutU64(header + 16, bodyLength);
  // Must come last: the CRC covers the 24 bytes filled in above.
  PutU32(header + 24, KVX_QvxComputeCrc(header, body, bodyLength));

  // The store's own files are never written through a link or into
  // anything but a regular file; a name someone gave follows the kernel.
  KVX_AtomicFile file;
  uint32_t code = 0;
  // The chain stops at the first step that fails, with its code in code, so Commit runs only after
  // the header and the whole body were written.
  if (!file.Open(path, &code, atomicFlags) || !file.Write(header, sizeof(header), &code) ||
      (bodyLength > 0 && !file.Write(body, bodyLength, &code)) || !file.Commit(&code)) {
    char reason[KVX_NAME_SIZE];
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save %s: %s", path, KVX_GetErrorDescr(code, reason, sizeof(reason)));
    return SetError(error, code);
  }
  return 1;
}

int KVX_QvxReadFile(const char* path, std::string* body, uint32_t* fileType, uint32_t* format,
                    uint32_t* error) {
  if (!path || !*path) return SetError(error, EINVAL);
  uint32_t opened = 0;
  Fd fd(KVX_OpenToRead(path, KVX_ATOMIC_STORE, &opened));
  if (fd.fd < 0) return SetError(error, opened);
  return KVX_QvxReadFd(fd.fd, body, fileType, format, error);
}

int KVX_QvxReadFd(int descriptor, std::string* body, uint32_t* fileType, uint32_t* format, uint32_t* error) {
  struct stat st;
  if (descriptor < 0) return SetError(error, EBADF);
  // The caller may have left the position anywhere, for instance at the end after writing; a
  // descriptor that cannot seek fails here.
  if (lseek(descriptor, 0, SEEK_SET) != 0) return SetError(error, static_cast<uint32_t>(errno));
  if (fstat(descriptor, &st) != 0) return SetError(error, static_cast<uint32_t>(errno));
  if (S_ISDIR(st.st_mode)) return SetError(error, EISDIR);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // The minimum is tested first so that the unsigned subtraction cannot wrap. The largest file
  // accepted is 268435456 + 28 = 268435484 bytes.
  if (!S_ISREG(st.st_mode) || size < KVX_QVX_HEADER_SIZE || size - KVX_QVX_HEADER_SIZE > KVX_QVX_MAX_BODY)
    return SetError(error, KVX_ERR_BAD_CONTENT);

  unsigned char header[KVX_QVX_HEADER_SIZE];
  if (!ReadAll(descriptor, header, sizeof(header)))
    return SetError(error, errno ? static_cast<uint32_t>(errno) : KVX_ERR_BAD_CONTENT);
  tagKVX_QVX_HEADER h;
  KVX_QvxParseHeader(header, sizeof(header), &h);
  // KVX_QvxParseHeader judges nothing, so the fields are checked here. The stated length must
  // match the real size (a 128-byte file must say 100), which also bounds the allocation below by
  // the limit already tested.
  if (memcmp(h.magic, "QVXF", 4) != 0 || h.version != KVX_QVX_VERSION || h.reserved != 0 ||
      h.bodyLength != size - KVX_QVX_HEADER_SIZE)
    return SetError(error, KVX_ERR_BAD_CONTENT);

  std::string data;
  data.resize(static_cast<size_t>(h.bodyLength));
  if (!ReadAll(descriptor, reinterpret_cast<unsigned char*>(data.data()), h.bodyLength))
    return SetError(error, errno ? static_cast<uint32_t>(errno) : KVX_ERR_BAD_CONTENT);
  // Bytes past the stated length mean the file changed under us or was appended to.
  unsigned char extra;
  ssize_t more;
  do {
    more = read(descriptor, &extra, 1);
  } while (more < 0 && errno == EINTR);
  if (more < 0) return SetError(error, static_cast<uint32_t>(errno));
  if (more > 0) return SetError(error, KVX_ERR_BAD_CONTENT);
  // Hashes the header bytes as read, not the decoded fields, so it covers exactly what is on disk.
  if (KVX_QvxComputeCrc(header, data.data(), h.bodyLength) != h.crc) return SetError(error, KVX_ERR_BAD_CONTENT);

  // The outputs are touched only from here on, after the last check that can fail.
  if (body) *body = std::move(data);
  if (fileType) *fileType = h.fileType;
  if (format) *format = h.format;
  return 1;
}

int KVX_KeepFileAside(const char* path, char* out, size_t size) {
  if (!path || !*path) return 0;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
  std::string base = std::string(path) + ".corrupt-" + stamp;

  // The stamp has a resolution of one second, so files kept within the same second need a number:
  // the first try has none, the second ends in "-2", the last in "-1000".
  for (int n = 1; n <= 1000; ++n) {
    std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    // Tested before the rename, so the file never moves to a name the caller cannot be told. The
    // terminator needs room too: a name of 40 characters needs a size of at least 41.
    if (out && name.size() >= size) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_KeepFileAside: the new name of %s does not fit", path);
      return 0;
    }
    if (KVX_RenameNoReplace(path, name.c_str())) {
      if (out) memcpy(out, name.c_str(), name.size() + 1);
      KVX_REPORT(KVX_LEVEL_WARNING, "KVX_KeepFileAside: damaged file %s kept as %s", path, name.c_str());
      return 1;
    }
    // Only a taken name is worth another try; other errors end the search at once. This reads the
    // errno left by the rename, so no call may come between them.
    if (errno != EEXIST) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_KeepFileAside: cannot rename %s: %s", path, strerror(errno));
      return 0;
    }
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_KeepFileAside: no free name to keep %s aside", path);
  return 0;
}
