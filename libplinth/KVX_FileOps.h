#pragma once
// Whole-tree deletion, modification times in the DOS date and time form the
// tools use, and the temporary folder as the command line shows it.
#include <cstdint>

// Deletes the directory and everything below it. A symbolic link is never
// followed: path itself must be a real directory (ENOTDIR otherwise) and
// links inside are removed as links. flags: kept for callers. 1, or 0 with
// the errno of the first failure in *error.
int KVX_DeleteDirectoryEx(const char* path, uint32_t flags, uint32_t* error);
// Empties the folder open on fd (which it closes) through descriptors alone,
// never following a link; the caller removes the folder itself.
int KVX_EmptyDirectoryFd(int fd, uint32_t* error);

// Modification time of path in local time: date = (year - 1980) << 9 |
// month << 5 | day, time = hour << 11 | minute << 5 | second / 2.
int KVX_GetFileWriteTime(const char* path, uint32_t* date, uint32_t* time, uint32_t* error);
// Sets the modification time (access time kept) from the same form.
int KVX_SetFileWriteTime(const char* path, uint32_t date, uint32_t time, uint32_t* error);

// Prints "Temporary Directory: <path>\n"; 0 when there is none.
int KVX_ShowTempDir();
