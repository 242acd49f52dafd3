#pragma once
// Builds a report's size tree from the string block and tree sections
// (KVX_QvrTree.h), trusting nothing: name offsets inside the block, names
// non-empty and without "/" below the inputs, nesting at most 4096 levels,
// owner and group ids known, every count within the bytes left.
#include <cstdint>
#include <vector>

class KVX_ProgressObj;
class KVX_QvrReader;
class KVX_SizeReport;

class KVX_QvrTreeReader {
 public:
  // The sections' CRCs must have been checked. owners and groups hold the
  // known ids in ascending order (0, no owner, is always known). Totals are
  // recomputed. 0 on refusal, with the reason in the reader's failure text;
  // the report's tree is then partly built and must be cleared.
  static int Read(KVX_QvrReader* reader, uint32_t namesSection, uint32_t treeSection,
                  KVX_SizeReport* report, const std::vector<uint32_t>& owners,
                  const std::vector<uint32_t>& groups, KVX_ProgressObj* progress, uint32_t first,
                  uint32_t last);
};
