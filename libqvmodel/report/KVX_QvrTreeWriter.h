#pragma once
// Writes a size tree as the string block and tree sections (KVX_QvrTree.h).
#include <cstdint>
#include <vector>

class KVX_ProgressObj;
class KVX_QvrWriter;
class KVX_SizeTree;

class KVX_QvrTreeWriter {
 public:
  // Both sections, in that order, into writer. owners and groups hold the
  // known ids in ascending order; an entry with another id (0 aside) is
  // refused, since no reader would take it. Progress (when given) goes from
  // first to last percent. 0 with *error: the writer's errno, EFBIG for a
  // block past 4 GiB, 100144 for an unknown id or a tree deeper than the
  // format allows.
  static int Write(KVX_QvrWriter* writer, const KVX_SizeTree* root, const std::vector<uint32_t>& owners,
                   const std::vector<uint32_t>& groups, KVX_ProgressObj* progress, uint32_t first,
                   uint32_t last, uint32_t* error);
};
