#pragma once
// Network shares mounted on this machine with mount.cifs, and the book of
// the mounts this process made: only those are ever unmounted here.
//
// A share is named "//host/share" or "\\host\share"; the host may carry a
// port ("//host:1445/share"). Mounting needs root: otherwise it fails with
// error 1 (EPERM) and the reported text "Mounting network shares needs the
// server to run as root". Names that could change the mount's options or
// leave the mount folder (a "," in a name, "..", "/", a line break in the
// user name or password) fail with error 22 (EINVAL) before anything runs;
// a local name longer than a folder name's 255 bytes fails with error 36
// (ENAMETOOLONG) and the reported text "The local name is too long: at
// most 255 bytes.".
#include <cstddef>
#include <cstdint>

class KVX_ConfigObj;

// Mounts go under "<dataRoot>/mnt". Until it is set, the process's own data
// root (KVX_GetAppRootDir) is used.
void KVX_SetNetworkDriveRoot(const char* dataRoot);

// Mounts remoteName read-write on "<root>/mnt/<localName>" (one path
// component) or, without a local name, on "<root>/mnt/<host>/<share>",
// until it is disconnected or the process unmounts its mounts. A null or
// empty user name mounts as guest. 1, or 0 with *error (an errno value).
int KVX_ConnectNetworkDrive(const char* localName, const char* remoteName, const char* userName,
                            const char* password, uint32_t* error);
// resourceName: the local name, the mount folder or the remote name of a
// drive this process connected. force: unmount even when busy (MNT_FORCE).
// The emptied mount folder is removed. 0 with ENOENT for anything else.
int KVX_DisconnectNetworkDrive(const char* resourceName, int force, uint32_t* error);
// The folder a drive this process connected is mounted on (resourceName as
// for KVX_DisconnectNetworkDrive). 0 when there is none or it does not fit.
int KVX_GetNetworkDrivePath(const char* resourceName, char* path, size_t size);
// There are no drive letters here: letters stays empty. 1 (0 for null).
int KVX_GetAvailableDiskLetters(KVX_ConfigObj* letters);
// Unmounts every mount this process made (drives and scan mounts alike).
void KVX_DisconnectAllNetworkDrives(int force);

// 1 when name is a share name ("//host/share", "\\host\share", a trailing
// separator allowed), 0 otherwise.
int KVX_IsNetworkShareName(const char* name);
// The share name as "//host/share" (the port kept); 0 when name is not a
// valid share name or out is too small.
int KVX_NormalizeShareName(const char* name, char* out, size_t size);

// A share read by a scan: a mount this process already holds of it, else a
// mount of the machine with it as source, else a new read-only mount on
// "<root>/mnt/<host>/<share>". Writes the folder to read into path. Every
// share taken for owner is given back by KVX_ReleaseScanShares (owner); a
// new mount is unmounted when its last user gives it back.
int KVX_AcquireScanShare(const char* share, const char* userName, const char* password, const void* owner,
                         char* path, size_t size, uint32_t* error);
void KVX_ReleaseScanShares(const void* owner);
