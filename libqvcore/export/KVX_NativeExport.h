#pragma once
// Export of an analysis report as a native report file.
#include <cstdint>

class KVX_SizeReport;

// Levels and files per directory that mean "everything".
constexpr uint32_t KVX_EXPORT_ALL = 1000000;

// Writes report to file, replacing it atomically. Below levels directory
// levels (the inputs are level 1; 0 counts as 1) directories are kept
// empty, and each directory keeps its filesPerDir largest files; the
// report itself stays whole. The copy records both numbers. Without a cut
// the report is saved as it is. 1, or 0 with *error (reported at level 5).
int KVX_NativeExport(KVX_SizeReport* report, const char* file, uint32_t levels, uint32_t filesPerDir,
                     uint32_t* error);
