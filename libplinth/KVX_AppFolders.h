#pragma once
// The one place that decides where a program keeps its configuration and
// data: a single root folder, chosen by the kind of program and the
// environment, and kept private (0700).
//
//   $QUORVELLA_HOME when set (tests, quick start), else by kind:
//   service          /var/lib/quorvella
//   console server,  $XDG_DATA_HOME/quorvella  (default ~/.local/share/quorvella)
//   command line tool
//   graphical client $XDG_CONFIG_HOME/quorvella (default ~/.config/quorvella)
#include <cstddef>
#include <cstdint>

constexpr uint32_t KVX_APP_KIND_DATA = 0;     // console server and command line tool (default)
constexpr uint32_t KVX_APP_KIND_SERVICE = 1;  // server run as a system service
constexpr uint32_t KVX_APP_KIND_CLIENT = 2;   // graphical client

// The kind of this process; set once by main before any configuration is
// initialised. Unknown kinds are refused (0).
int KVX_SetAppKind(uint32_t kind);
uint32_t KVX_GetAppKind();

// Resolves the root folder of kind into out without touching the disk.
// 1, or 0 with *error (ENOENT when no home folder is known, ENAMETOOLONG).
int KVX_ResolveAppRootDir(uint32_t kind, char* out, size_t size, uint32_t* error);

// Resolves this process's root folder and makes sure it exists; a folder it
// creates (and any missing parent) gets mode 0700. 1, or 0 with the errno code.
int KVX_GetAppRootDir(char* out, size_t size, uint32_t* error);

// "<root>/<name><extension>" under this process's root (created as above).
// name must be a plain file name: not empty, no "/", no leading "." (EINVAL).
int KVX_BuildAppFilePath(const char* name, const char* extension, char* out, size_t size,
                         uint32_t* error);

// 1 when name can name a file directly inside the root folder.
int KVX_IsPlainFileName(const char* name);
