#pragma once
// Opening documents, folders and links with the desktop's program, and
// starting programs detached. Nothing here goes through a shell: each start is
// posix_spawn of an argument vector, and nobody waits for the child (a thread
// of its own reaps it).
#include <string>
#include <vector>

// Opens a document, folder or link with xdg-open. Relative paths are taken
// from dir (else the working folder). Refused (0, *error EPERM): programs (a
// file with an execute bit, an ELF or "#!" header), ".desktop" files, links
// other than http, https and smb://host[:port]/share. A path that does not exist
// gives 0 and ENOENT. Returns non-zero when xdg-open was started. error may be
// null.
int KVX_ShellExecute(const char* path, const char* dir, int* error);

// The checks of KVX_ShellExecute without the start: fills argv with the
// command that would run ("xdg-open", absolute path or link) and returns 1, or
// returns 0 with *error set.
int KVX_ShellOpenArgv(const char* path, const char* dir, std::vector<std::string>* argv, int* error);

// Starts program (searched in PATH when it has no '/') with argv (argv[0]
// included), in dir when dir is not null or empty. Standard input is
// /dev/null. Returns non-zero when started; *error (may be null) gets the
// failure's errno.
int KVX_SpawnDetached(const char* program, const std::vector<std::string>& argv, int* error,
                      const char* dir = nullptr);
