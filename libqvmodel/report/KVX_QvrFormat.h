#pragma once
// The report file (".qvr"), little-endian:
//   0   "QVR\0"
//   4   u16 format version (2; 1 is still read), u16 flags (0)
//   8   u32 index record length N, u32 section count S
//   16  N bytes: the report's index record (a configuration-object record),
//       so an index can be rebuilt from the files alone
//   ..  S section entries of 32 bytes: u32 type, u32 0, u64 stored length,
//       u64 raw length, u32 CRC-32 of the stored bytes, u32 0
//   ..  u32 CRC-32 of every header byte before it
// then the sections' stored bytes back to back, each one zstd frame (content
// checksum). Readers check the header CRC and every section CRC before they
// decompress anything. The versions differ only in the size tree's two
// sections (KVX_QvrTree.h).
#include <cstddef>
#include <cstdint>

constexpr char KVX_QVR_MAGIC[4] = {'Q', 'V', 'R', '\0'};
constexpr uint16_t KVX_QVR_VERSION = 2;
constexpr uint16_t KVX_QVR_VERSION_MIN = 1;
constexpr size_t KVX_QVR_FIXED_SIZE = 16;
constexpr size_t KVX_QVR_ENTRY_SIZE = 32;
constexpr uint32_t KVX_QVR_MAX_INDEX = 1u << 20;
constexpr uint32_t KVX_QVR_MAX_SECTIONS = 16;
// Compression levels, as measured on real trees: text and records gain from
// a slower level; the tree's columns are mostly numbers that the entropy
// coder alone shrinks, where higher levels only cost time.
constexpr int KVX_QVR_LEVEL = 6;
constexpr int KVX_QVR_TREE_LEVEL = 1;
// The compressor looks back at most 512 KiB: what a reader must hold while
// it decompresses, for about 0.2 % in size.
constexpr int KVX_QVR_WINDOW_LOG = 19;

// Section types, in the order a report writes them.
constexpr uint32_t KVX_QVR_SECTION_FIELDS = 1;   // report fields (configuration object)
constexpr uint32_t KVX_QVR_SECTION_OWNERS = 2;   // owner list (configuration object)
constexpr uint32_t KVX_QVR_SECTION_GROUPS = 3;   // group list (configuration object)
constexpr uint32_t KVX_QVR_SECTION_ACTIONS = 4;  // action results (configuration object)
constexpr uint32_t KVX_QVR_SECTION_LOG = 5;      // the run's process log (configuration object)
constexpr uint32_t KVX_QVR_SECTION_NAMES = 6;    // string block: each name once, NUL-ended
constexpr uint32_t KVX_QVR_SECTION_TREE = 7;     // the size tree, see KVX_QvrTree.h

// Deepest directory nesting a report holds (the root is level 0).
constexpr uint32_t KVX_QVR_MAX_DEPTH = 4096;

// What a section may claim, checked when the file is opened and before
// anything is decompressed or allocated for it (docs/limits.md):
// - no more raw bytes than KVX_QVR_MAX_RATIO times its stored bytes, or
//   KVX_QVR_RATIO_FLOOR for the smallest sections. The scanner's reports
//   compress by 2 to 10; trees of empty files with equal times, the most a
//   real folder gives, by a few hundred. A frame of zeros compresses by
//   up to 32,768 and is what a file that claims gigabytes is made of.
constexpr uint64_t KVX_QVR_MAX_RATIO = 1024;
constexpr uint64_t KVX_QVR_RATIO_FLOOR = 1u << 20;
// - a record section (fields, owners, groups, actions, log) at most 256 MiB,
//   the name block at most 4 GiB - 1 (its offsets are 32-bit);
constexpr uint64_t KVX_QVR_MAX_RECORD_SECTION = 256ull * 1024 * 1024;
constexpr uint64_t KVX_QVR_MAX_NAME_BLOCK = 0xFFFFFFFFull;
// - counted against the report's own totals (its index record's files and
//   directories, E entries): at most E names of at most KVX_QVR_ENTRY_RAW_MAX
//   bytes each, a tree of at most E entries and E + 1 records, each record
//   or entry at most KVX_QVR_ENTRY_RAW_MAX raw bytes (a name of numbers
//   with its block's share).
constexpr uint64_t KVX_QVR_ENTRY_RAW_MAX = 64 * 1024;
// - a name of the name block at most a path's bytes, each of them escaped,
//   and its end: an input's name is its path, every other name shorter.
constexpr uint64_t KVX_QVR_NAME_RAW_MAX = 2 * 4096 + 1;

// What a report may decode to, whatever its totals say: its record
// sections, name block and tree as they stand in memory, counted as they
// are built and refused before the allocation that would pass the bound.
// The bound is what the file cannot raise itself: KVX_QVR_DECODE_RATIO
// times its stored bytes (at least KVX_QVR_DECODE_FLOOR), and never more
// than the absolute bound (KVX_QVR_DECODE_MIB, the product configuration's
// ReportMemoryMiB). The scanner's reports take about 10 times their bytes
// in memory; the most seen, 300,000 files that differ only by a number in
// a name of 240 bytes, 62 times.
constexpr uint64_t KVX_QVR_DECODE_RATIO = 512;
constexpr uint64_t KVX_QVR_DECODE_FLOOR = 16u << 20;
constexpr uint32_t KVX_QVR_DECODE_MIB = 4096;
// What one decoded field of a record section holds in memory, its name and
// value apart (they are counted with the section's raw bytes).
constexpr uint64_t KVX_QVR_FIELD_COST = 128;
// Record sections in decoded fields, from the report's own totals: the
// fields its run makes of E entries, its inputs and a run log of L error
// lines (the index record's error count), each with the room a run's end
// adds (its actions, and the lines of a save or an action that failed).
constexpr uint64_t KVX_QVR_FIELDS_MAX = 32 * 1024;       // the report's fields and inputs
constexpr uint64_t KVX_QVR_USER_FIELDS = 5;               // a node and four leaves an owner or group
constexpr uint64_t KVX_QVR_ACTION_FIELDS = 9;             // a node and eight leaves an action result
constexpr uint64_t KVX_QVR_LOG_FIELDS = 6;                // a node and at most five leaves a line
constexpr uint64_t KVX_QVR_EXTRA_LINES = 4096;            // lines and results a run's end may add

struct tagKVX_QVR_SECTION {
  uint32_t type;
  uint64_t offset;  // of the stored bytes in the file
  uint64_t storedLength;
  uint64_t rawLength;
  uint32_t crc;
};
