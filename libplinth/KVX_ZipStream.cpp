/*
 * Has the zip library write through stdio callbacks on an open descriptor. KVX_ZipOpenOnSave gets
 * that descriptor from the save's temporary path and passes its address where a file name would
 * go; OpenHeld turns it into the stream the other callbacks work on. The archive must be closed
 * before the save is committed, since its directory and buffered bytes are written out only then.
 */
#include "libplinth/KVX_ZipStream.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libplinth/KVX_AtomicFile.h"

namespace {

// The archive library's file calls on a stream over a descriptor the caller
// holds: "opening" takes a copy of that descriptor.
voidpf ZCALLBACK OpenHeld(voidpf, const void* descriptor, int) {
  // Closing the stream closes this copy alone, so the save's descriptor stays open.
  const int fd = fcntl(*static_cast<const int*>(descriptor), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "r+b");
  if (stream == nullptr) close(fd);
  return stream;
}

uLong ZCALLBACK ReadHeld(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(fread(buffer, 1, size, static_cast<FILE*>(stream)));
}

uLong ZCALLBACK WriteHeld(voidpf, voidpf stream, const void* buffer, uLong size) {
  return static_cast<uLong>(fwrite(buffer, 1, size, static_cast<FILE*>(stream)));
}

ZPOS64_T ZCALLBACK TellHeld(voidpf, voidpf stream) {
  const off_t at = ftello(static_cast<FILE*>(stream));
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZCALLBACK SeekHeld(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                     : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                        : SEEK_SET;
  return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

// fclose flushes the buffer, so a write error such as a full disk may first show in this result.
int ZCALLBACK CloseHeld(voidpf, voidpf stream) { return fclose(static_cast<FILE*>(stream)); }

int ZCALLBACK ErrorHeld(voidpf, voidpf stream) { return ferror(static_cast<FILE*>(stream)); }

}  // namespace

zipFile KVX_ZipOpenOnSave(KVX_AtomicFile* file) {
  if (file == nullptr || !file->IsOpen()) {
    errno = EBADF;
    return nullptr;
  }
  // "/proc/self/fd/N" of the held temporary, or a direct target's private
  // staging file, which is opened here as the file this save made.
  const std::string held = file->GetTempPath();
  int fd = -1;
  int own = 0;
  // The prefix is 14 characters long, so "/proc/self/fd/7" gives 7. That descriptor is borrowed:
  // own stays 0 and it is not closed here.
  if (held.compare(0, 14, "/proc/self/fd/") == 0) {
    fd = atoi(held.c_str() + 14);
  } else if (!held.empty()) {
    fd = open(held.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    own = fd >= 0;
  }
  if (fd < 0) {
    if (errno == 0) errno = EBADF;
    return nullptr;
  }
  zlib_filefunc64_def calls;
  memset(&calls, 0, sizeof(calls));
  calls.zopen64_file = OpenHeld;
  calls.zread_file = ReadHeld;
  calls.zwrite_file = WriteHeld;
  calls.ztell64_file = TellHeld;
  calls.zseek64_file = SeekHeld;
  calls.zclose_file = CloseHeld;
  calls.zerror_file = ErrorHeld;
  // Cleared so that a code found after the call comes from it, and saved before close can change
  // it; a failure that sets none is given as EIO.
  errno = 0;
  zipFile zip = zipOpen2_64(&fd, APPEND_STATUS_CREATE, nullptr, &calls);
  const int code = errno;
  // OpenHeld has made its copy by now, so the archive no longer needs this descriptor.
  if (own) close(fd);
  if (zip == nullptr) errno = code != 0 ? code : EIO;
  return zip;
}
