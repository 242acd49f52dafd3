#pragma once
// The size tree in a report file: two sections, the name section and the
// tree section. Both versions list the directories depth first (a
// directory's record, then the records of its subdirectories in entry
// order, each in turn followed by its own), the root first. Totals are not
// stored; a reader recomputes them.
//
// Version 1
// String block: every distinct entry name once, each ended by a NUL, in the
// order the tree first uses them. Once loaded it is the block entry names
// point into.
// Tree: a record is varint tree id, varint entry count, varint action count,
// then its entries:
//   u8 flags: 0x01 directory, 0x02 name offset given (else the next new name
//             of the block), 0x04 attributes, 0x08 owner, 0x10 group as in the
//             entry before (in stream order); other bits must be 0
//   [varint name offset]  [varint size, files only]
//   zigzag varint: creation - previous entry's creation,
//                  modification - creation, last access - modification
//   [varint attributes] [varint owner] [varint group]
//
// Version 2
// Name block: patterns, each ended by a NUL, in the order the tree first
// uses them. A pattern is a name whose runs of decimal digits are cut into
// numbers of at most 18 digits, each number replaced by the byte 0x01; a
// 0x01 or 0x02 byte of the name itself is written after a 0x02. A name may
// also stand whole (its digits as they are): the writer does so for names
// longer than 4096 bytes, for a pattern no other name has and for a name
// other entries share, so a reader points those entries at one copy and
// builds only the names whose numbers differ.
// Tree: blocks back to back until the section ends. A block is varint
// record count, varint entry count, one varint byte length for each of the
// 17 columns below, then the columns in that order. Records and entries
// follow one another as in version 1; a reader takes a record's entries
// from the columns wherever the record itself is, and moves to the next
// block when the current one is used up (never before: every column ends
// exactly). Keeping each kind of value apart lets the compressor give each
// its own statistics; the writer ends a compressed block after each column.
//    0 records: zigzag varint tree id - previous record's tree id, varint
//      entry count, varint action count
//    1 flags, a byte an entry: 0x01 directory, 0x02 attributes, 0x04 owner,
//      0x08 group as in the entry before (in stream order), 0x10
//      modification equals creation, 0x20 last access equals modification;
//      other bits must be 0
//    2 names: varint, 0 for the name block's next pattern not used before,
//      n for its n-th pattern (from 1)
//    3 number forms: a byte for each number of the entry's pattern:
//      9 * leading zeros + the value's length in bytes (0 to 8)
//    4, 5, 6 the numbers' first, second and third bytes (least significant
//      first), for numbers that long
//    7 the numbers' further bytes
//    8 sizes: varint, files only
//    9 creation seconds: zigzag varint, whole seconds of creation - whole
//      seconds of the parent directory's modification (of 0 for the inputs)
//   10 modification seconds: zigzag varint from creation's, unless equal
//   11 last access seconds: zigzag varint from modification's, unless equal
//   12, 13, 14 creation, modification and last access fractions (of a
//      second, in the 100 ns units of the times) as a varint: 0 for the next
//      value of column 15, which joins the fraction table while it holds
//      fewer than 65536 values, or n for the table's n-th value (from 1);
//      modification and last access only where their seconds are given
//   15 new fractions: varint, below 10,000,000
//   16 ids: varint attributes, owner, group, each only where it differs from
//      the entry before
// Subsecond parts repeat across a tree far more than whole times do (a
// clock's tick, or none at all), which the fraction table turns into small
// numbers.
#include <cstdint>

constexpr uint8_t KVX_QVR_ENTRY_DIR = 0x01;
constexpr uint8_t KVX_QVR_ENTRY_OFFSET = 0x02;
constexpr uint8_t KVX_QVR_ENTRY_SAME_ATTRIBUTES = 0x04;
constexpr uint8_t KVX_QVR_ENTRY_SAME_OWNER = 0x08;
constexpr uint8_t KVX_QVR_ENTRY_SAME_GROUP = 0x10;
constexpr uint8_t KVX_QVR_ENTRY_KNOWN = 0x1F;
// Fewest bytes an entry takes (flags and three one-byte dates).
constexpr uint32_t KVX_QVR_ENTRY_MIN = 4;
// Most bytes an entry or a record head takes.
constexpr uint32_t KVX_QVR_ENTRY_MAX = 64;

// Version 2.
constexpr uint8_t KVX_QVR2_DIR = 0x01;
constexpr uint8_t KVX_QVR2_SAME_ATTRIBUTES = 0x02;
constexpr uint8_t KVX_QVR2_SAME_OWNER = 0x04;
constexpr uint8_t KVX_QVR2_SAME_GROUP = 0x08;
constexpr uint8_t KVX_QVR2_SAME_MODIFICATION = 0x10;
constexpr uint8_t KVX_QVR2_SAME_ACCESS = 0x20;
constexpr uint8_t KVX_QVR2_KNOWN = 0x3F;

enum {
  KVX_QVR2_COL_RECORDS,
  KVX_QVR2_COL_FLAGS,
  KVX_QVR2_COL_NAMES,
  KVX_QVR2_COL_FORMS,
  KVX_QVR2_COL_BYTE0,
  KVX_QVR2_COL_BYTE1,
  KVX_QVR2_COL_BYTE2,
  KVX_QVR2_COL_BYTES,
  KVX_QVR2_COL_SIZES,
  KVX_QVR2_COL_CSEC,
  KVX_QVR2_COL_MSEC,
  KVX_QVR2_COL_ASEC,
  KVX_QVR2_COL_CFRAC,
  KVX_QVR2_COL_MFRAC,
  KVX_QVR2_COL_AFRAC,
  KVX_QVR2_COL_NEWFRAC,
  KVX_QVR2_COL_IDS,
  KVX_QVR2_COLUMNS
};

constexpr uint8_t KVX_QVR2_NUMBER = 0x01;
constexpr uint8_t KVX_QVR2_ESCAPE = 0x02;
constexpr uint32_t KVX_QVR2_MAX_DIGITS = 18;
constexpr uint32_t KVX_QVR2_MAX_FORM = 9 * (KVX_QVR2_MAX_DIGITS - 1) + 8;
// Names longer than this are written whole.
constexpr uint32_t KVX_QVR2_SPLIT_MAX = 4096;
// Longest name a pattern and its numbers may make.
constexpr uint32_t KVX_QVR2_NAME_MAX = 32767;
constexpr uint64_t KVX_QVR2_FRACTIONS = 10000000;
constexpr uint32_t KVX_QVR2_FRACTION_TABLE = 65536;
// A writer starts a new block past either bound; a reader refuses a block
// whose columns pass the last.
constexpr uint32_t KVX_QVR2_BLOCK_ENTRIES = 16384;
constexpr uint32_t KVX_QVR2_BLOCK_BYTES = 1u << 20;
constexpr uint32_t KVX_QVR2_BLOCK_MAX = 4u << 20;
