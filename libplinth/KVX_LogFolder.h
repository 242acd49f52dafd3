#pragma once
// Folders the logs of a service go to. Task and error logs hold the paths a
// scan met, so their folder must be the service user's alone: a folder that
// others may write to (or that another user owns) could have the logs read,
// replaced or redirected.
#include <cstdint>
#include <string>

// Makes sure path can take logs. A missing folder is made with mode 0700
// when create is set and its parent exists (no deeper tree is made). An
// existing folder must be owned by this process's user and writable by
// nobody else (no group or other write bit), and the way to it is judged as
// the store judges its folders (KVX_CheckOwnFolder): no folder on it, nor a
// link, that another user may change. 1, or 0 with *error (the
// errno code; EPERM for a refused owner or mode) and *why, a sentence that
// names the folder and the cause, for the administrator.
int KVX_CheckLogFolder(const char* path, int create, uint32_t* error, std::string* why);
