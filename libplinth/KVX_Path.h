#pragma once
// Paths, folders and files by name. Paths use "/" only; a path that does not
// fit its buffer is refused (result 0), never cut, as a cut path names another file.
#include <cstddef>
#include <cstdint>

// This process's private temporary folder (mode 0700, made with mkdtemp under
// $TMPDIR or /tmp on first use, removed with its content when the process exits).
// A forked child gets a folder of its own. flags: any value, kept for callers.
int KVX_GetTempDir(char* buf, size_t size, uint32_t flags = 1);

// Copy of path without repeated "/" (a leading "//" stays), "." parts and a
// trailing "/". Resolves no link and no "..". flags: any value, kept for callers.
// 0 for a null or empty path.
int KVX_NormalizePath(const char* path, char* out, size_t size, uint32_t flags = 1);
// "dir/name" with one "/" between; an empty dir gives name.
int KVX_JoinPath(const char* dir, const char* name, char* out, size_t size);
// Parent folder of path ("/a/b" -> "/a", "/a" -> "/"); 0 when there is none.
int KVX_GetDirName(const char* path, char* out, size_t size);
// The part after the last "/" (points into path).
const char* KVX_GetFileName(const char* path);
// The text after the last "." of the file name (points into path), or null.
const char* KVX_GetExtension(const char* path);

int KVX_IsPathExists(const char* path);  // anything is there (links followed)
int KVX_IsFileExists(const char* path);  // something that is not a folder is there
int KVX_IsDiskRoot(const char* path);    // "/"
// 1 when name can be one file name here: not empty, not "." or "..", at most
// 255 bytes, no "/" and no control character.
int KVX_ValidateFileName(const char* name);

// Makes the folder and any missing parents; 1 also when it already exists.
int KVX_CreateDirectory(const char* path, uint32_t* error = nullptr);
// Delete one file (not a folder). flags: any value, kept for callers.
int KVX_DeleteFile(const char* path, uint32_t* error = nullptr);
int KVX_DeleteFileEx(const char* path, uint32_t flags, uint32_t* error);

// Owner name of path itself (a link is not followed); an owner without an
// account entry is written as its number. 0 with the errno in *error when
// path cannot be read, or 100187 when the account database cannot.
int KVX_GetFileUser(const char* path, char* name, size_t size, uint32_t* error);

// The user's home folder ($HOME, else the account's); 0 when it cannot tell.
int KVX_GetUserDir(char* buf, size_t size);
// Root of the system disk: "/".
int KVX_GetSystemDisk(char* buf, size_t size);
