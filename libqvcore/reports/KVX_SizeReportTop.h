#pragma once
// The top of a report file's size tree, for a listing of its first level:
// the levels from the root down to the first one that holds more than one
// entry, or a file, are built as a full load builds them; each directory of
// that last level carries its subtree's totals (files, directories, space)
// but no entries of its own. One pass over the tree section that builds
// nothing below that level and reads only the names it builds: a fraction
// of a full load's time and memory. Files of the column layout (version 2)
// go through the full load's reader in its mode that builds only that top
// (KVX_SizeReport::Load, flag 2): the report's header, owners, groups and
// results as a full load gives them, the tree's section decompressed whole
// but, below the level, only its entries' flags, sizes and ids read.
#include <cstdint>

class KVX_SizeReport;

// Fills the tree of report (emptied first) from file as above. The sections'
// CRCs and the tree's structure are checked as a full load checks them; owner
// and group ids are not, nor the names below the built levels, which are not
// even read. 0 with *error on failure: the errno when the file cannot be
// read, 100144 when its content is refused, ENOTSUP for a format version
// whose tree this reader does not know; the report is then empty and a full
// load (KVX_SizeReport::Load) is the way to read the file.
int KVX_LoadReportTop(const char* file, KVX_SizeReport* report, uint32_t* error);
