#pragma once
// Reading a file as any local user without privileges could: the server
// runs as root, but what an account sets reads no byte that such a user
// could not read. The path is looked up one name at a time through
// descriptors, as the kernel would for that user: every folder on the way,
// and every folder a link on the way leads to, must let others search it,
// and the file must let others read it. Nothing inside a folder others may
// not search is looked at, so whether a name exists there is never told.
#include <cstdint>

// Opens the absolute path for reading. 1: *fd is the file, a regular file
// others may read (the caller closes it), or -1 when the path names
// something else others may reach (a folder, device, FIFO or socket: never
// opened). 0: *error says why: EACCES where others may not search a folder
// or read the file, ELOOP for a link at the end when followLast is 0 (or
// too many links), EINVAL for a relative path, or what a lookup met
// (ENOENT in a folder others may search).
int KVX_OpenForOthers(const char* path, int followLast, int* fd, uint32_t* error);
