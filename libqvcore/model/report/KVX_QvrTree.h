#pragma once
// The size tree in a report file: two sections.
//
// String block: every distinct entry name once, each ended by a NUL, in the
// order the tree first uses them. Once loaded it is the block entry names
// point into.
//
// Tree: directory records depth first (a directory's record, then the
// records of its subdirectories in entry order, each in turn followed by its
// own), the root first. A record is varint tree id, varint entry count,
// varint action count, then its entries:
//   u8 flags: 0x01 directory, 0x02 name offset given (else the next new name
//             of the block), 0x04 attributes, 0x08 owner, 0x10 group as in the
//             entry before (in stream order); other bits must be 0
//   [varint name offset]  [varint size, files only]
//   zigzag varint: creation - previous entry's creation,
//                  modification - creation, last access - modification
//   [varint attributes] [varint owner] [varint group]
// Totals are not stored; a reader recomputes them.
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
