#pragma once
// Fills a file task from a directory entry's status, the one way the
// scanner and the file engines describe a file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

class KVX_FileTask;

// Full name dir + "/" + name (bytes as read), names, extension, size, size
// on disk, links, dates, attribute bits, link and compressed flags and the
// owner's name (an unknown uid as its number; for a directory also the
// directory user name). A symbolic link is described, never followed. A full
// name over 4095 bytes is refused with ENAMETOOLONG, never cut; the task is
// then unchanged. 1, or 0 with *error.
int KVX_FillFileTask(KVX_FileTask* task, const char* dir, const char* name, const struct statx* st,
                     uint32_t* error = nullptr);
