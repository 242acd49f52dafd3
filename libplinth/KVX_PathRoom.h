#pragma once
// Whether a folder leaves room for the names a program makes in it, by the
// system's limits rather than by a buffer of its own.
#include <cstddef>
#include <string>

// The system's limits of a path: a name of at most 255 bytes, a path of at
// most 4,095 (what the kernel takes in one call).
constexpr size_t KVX_NAME_MAX_BYTES = 255;
constexpr size_t KVX_PATH_MAX_BYTES = 4095;

// 1 when the program can make names of up to longestName bytes (a relative
// path) inside folder: every name of folder within 255 bytes and
// "<folder>/<name>" within 4,095. Else 0 with why in words, naming the
// limit ("... (File name too long)"); nothing is touched on disk.
int KVX_CheckFolderRoom(const char* folder, size_t longestName, std::string* why);
