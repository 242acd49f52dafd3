#pragma once
// What a run of a file operation covered of its selection. A stopped run
// covers part of it: its report holds what it covered, this the whole.
#include <cstdint>

struct KVX_RunCoverage {
  int stopped = 0;
  uint32_t selectionFiles = 0;  // 0 when the selection was not counted whole
  uint64_t selectionSpace = 0;
};
