#pragma once
// The one mapping of a file's status to the system's attribute bits and
// absolute dates; directory listings, files and the scanner all go through it.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#include "libplinth/KVX_Types.h"

// Attribute bits.
constexpr uint32_t KVX_ATTR_READONLY = 0x1;     // the owner may not write
constexpr uint32_t KVX_ATTR_HIDDEN = 0x2;       // name starts with "."
constexpr uint32_t KVX_ATTR_SYSTEM = 0x4;       // device, socket or fifo
constexpr uint32_t KVX_ATTR_DIRECTORY = 0x10;
constexpr uint32_t KVX_ATTR_ARCHIVE = 0x20;     // regular file
constexpr uint32_t KVX_ATTR_SPARSE = 0x200;     // fewer blocks than its size needs
constexpr uint32_t KVX_ATTR_SYMLINK = 0x400;
constexpr uint32_t KVX_ATTR_COMPRESSED = 0x800;
// A link of a file that another link of the same file, met first in path
// order, already counts: the entry keeps its size but adds nothing to the
// space totals.
constexpr uint32_t KVX_ATTR_SCAN_HARDLINK = 0x40000000;

// What KVX_StatxAt asks for: enough for attributes, dates, size, owner and links.
constexpr unsigned int KVX_STATX_MASK = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID |
                                        STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_SIZE |
                                        STATX_BLOCKS | STATX_BTIME;

// statx of path relative to dirfd (AT_FDCWD for the working folder; an empty
// path with AT_EMPTY_PATH in flags for dirfd itself). Symbolic links are not
// followed. 1, or 0 with the errno in *error.
int KVX_StatxAt(int dirfd, const char* path, int flags, struct statx* st, uint32_t* error);

// Attribute bits of a file with that status; name is its name or path (only
// the last component counts for the hidden bit).
uint32_t KVX_GetStatxAttributes(const struct statx* st, const char* name);

// Creation, modification and last access as absolute times. Creation is the
// birth time where the file system keeps one, else the older of the
// modification and change times.
void KVX_GetStatxDates(const struct statx* st, tagKVX_FILE_DATE* date);
