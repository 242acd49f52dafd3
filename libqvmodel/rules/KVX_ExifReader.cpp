/*
 * Feeds a file block by block to libexif's loader and returns the value of one tag as text. The
 * path is opened in one of two ways, through KVX_OpenForOthers or after its type has been checked,
 * and both end in the same read loop. A result of 1 with an empty value means the file has nothing
 * to offer, while 0 means the read failed or was stopped. Without QV_HAVE_LIBEXIF two stubs take
 * the place of these functions, so callers link either way.
 */
#include "libqvmodel/rules/KVX_ExifReader.h"

#include <cerrno>

#include "libplinth/KVX_Types.h"

#ifdef QV_HAVE_LIBEXIF
#include <fcntl.h>
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_OthersRead.h"

int KVX_IsExifAvailable() { return 1; }

int KVX_ReadExifTag(const char* path, uint32_t tag, KVX_Event* stopEvent, std::string* value, uint32_t* error,
                    int asOthers) {
  value->clear();
  int fd = -1;
  if (asOthers) {
    // Only what any local user may read.
    if (!KVX_OpenForOthers(path, 0, &fd, error)) return 0;
    if (fd < 0) return 1;
  } else {
    // Devices are never opened: opening some of them has effects of its own.
    struct stat link {};
    if (lstat(path, &link) != 0) {
      *error = static_cast<uint32_t>(errno);
      return 0;
    }
    if (S_ISLNK(link.st_mode)) {
      *error = ELOOP;
      return 0;
    }
    if (!S_ISREG(link.st_mode)) return 1;
    // The path may change after lstat. O_NOFOLLOW makes the open fail if it has become a link, and
    // O_NONBLOCK keeps it from waiting on a FIFO, which the fstat below then turns away.
    fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      *error = static_cast<uint32_t>(errno);
      return 0;
    }
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 1;  // no image, no tag
  }
  std::unique_ptr<ExifLoader, void (*)(ExifLoader*)> loader(exif_loader_new(), exif_loader_unref);
  if (!loader) {
    close(fd);
    *error = ENOMEM;
    return 0;
  }
  static constexpr size_t kBlock = 64 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  for (;;) {
    if (stopEvent != nullptr && stopEvent->Wait(0) == KVX_WAIT_OK) {
      close(fd);
      *error = KVX_ERR_STOPPED;
      return 0;
    }
    ssize_t n = read(fd, buffer.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    // errno is stored before close, which may overwrite it.
    if (n < 0) {
      *error = static_cast<uint32_t>(errno);
      close(fd);
      return 0;
    }
    // The loader answers 0 once it holds the EXIF block or knows there is none.
    if (n == 0 || !exif_loader_write(loader.get(), buffer.get(), static_cast<unsigned int>(n))) break;
  }
  close(fd);
  // The data object is released by its own unref, separately from the loader. It is null when the
  // loader gathered no EXIF data, which counts as success with an empty value.
  std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_loader_get_data(loader.get()), exif_data_unref);
  if (!data) return 1;
  ExifEntry* entry = exif_data_get_entry(data.get(), static_cast<ExifTag>(tag));
  if (entry != nullptr) {
    // Bounds the value at 1023 bytes plus the terminating null.
    char text[1024] = "";
    if (exif_entry_get_value(entry, text, sizeof(text)) != nullptr) *value = text;
  }
  return 1;
}

#else

int KVX_IsExifAvailable() { return 0; }

int KVX_ReadExifTag(const char*, uint32_t, KVX_Event*, std::string* value, uint32_t* error, int) {
  value->clear();
  *error = ENOSYS;
  return 0;
}

#endif
