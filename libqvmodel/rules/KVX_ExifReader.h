#pragma once
// Reads one EXIF tag of an image file as text (libexif). Built only when the
// build defines QV_HAVE_LIBEXIF; otherwise every read fails with ENOSYS.
#include <cstdint>
#include <string>

class KVX_Event;

// 1 when EXIF support is built in.
int KVX_IsExifAvailable();

// 1 with the tag's value text in *value ("" when the file has no such tag or
// no EXIF data at all); 0 with *error: the errno of an unreadable file,
// 100120 when stopped, ENOSYS without EXIF support. Symbolic links are not
// followed; the stop event is tested before each 64 KiB block. asOthers:
// only a file any local user may read is read (KVX_OpenForOthers).
int KVX_ReadExifTag(const char* path, uint32_t tag, KVX_Event* stopEvent, std::string* value, uint32_t* error,
                    int asOthers = 0);
