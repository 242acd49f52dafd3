#pragma once
// What the saves of KVX_AtomicFile leave and refuse, as their callers name
// it: the mark of their temporaries, the removal of those a save cut short
// left, the reason a temporary failed, the text of a refused name.
#include <cstdint>
#include <string>
#include <vector>

// A save's temporary was moved or replaced by someone else (a folder others
// may rename in) between its making and its rename: nothing was published.
constexpr uint32_t KVX_ERR_TEMP_SWAPPED = 100198;

// 1 when name is a temporary a save of base made under its mark:
// ".<base>.tmp-XXXXXX" or "<base>.tmp-XXXXXX" (X a letter or digit); base
// nullptr for a save of any name.
int KVX_IsSaveTempName(const char* name, const char* base = nullptr);

// Removes the temporaries that saves cut short left in folder: only regular
// files of this process's user whose names isLeftover takes, and says in one
// line of the log what went. For a process that is the folder's only writer
// (it holds the folder's lock). The paths removed.
std::vector<std::string> KVX_RemoveSaveLeftovers(const char* folder, int (*isLeftover)(const char* name));

// What a save found and kept at path (another user's file, a link, a FIFO
// or a device it may not write): "<path> is there already (a file of bob),
// which is kept as it is". "" when nothing is there.
std::string KVX_DescribeRefusal(const char* path);
// Why a save of path failed with error, in words for a person: what is
// kept there when the save refused it, else the error's description.
std::string KVX_DescribeSaveFailure(const char* path, uint32_t error);
