#pragma once
// This machine, its users and groups, and this process.
#include <cstddef>
#include <cstdint>

uint32_t KVX_GetProcId();

// This process's resident and peak resident memory in bytes (VmRSS and
// VmHWM of /proc/self/status). 1 when both were read; 0 leaves them 0.
int KVX_GetMemoryUsage(uint64_t* resident, uint64_t* peak);

// Processors this process may run on: those in its affinity mask (all online
// ones when the mask cannot be read); at least 1.
uint32_t KVX_GetCpuCount();

// The machine's host name. 1 or 0.
int KVX_GetHostName(char* buf, size_t size);

// Name of the user this process runs as. 1 or 0.
int KVX_GetUserName(char* buf, size_t size);

// Account and group names of an id; an id without an entry is written as its
// number. 1 when buf was filled, 0 for a null or empty buffer or when the
// account database cannot be read (then *error, when given, is 100187).
int KVX_GetUserNameById(uint32_t uid, char* buf, size_t size, uint32_t* error = nullptr);
int KVX_GetGroupNameById(uint32_t gid, char* buf, size_t size, uint32_t* error = nullptr);

// Full path of the running program. 1, or 0 with the errno in *error.
int KVX_GetExeFileName(char* buf, size_t size, uint32_t* error);

// Starts program without a shell and does not wait for it. Mode 0 passes
// parameters split at blanks (double quotes keep blanks inside one argument);
// any other mode opens program (a file or folder) with the desktop's handler.
// directory, when not null, is the working folder. 1, or 0 with the errno in *error.
int KVX_ShellExecuteEx(const char* program, const char* parameters, const char* directory,
                       uint32_t mode, uint32_t* error);
