#pragma once
// Builds a report's size tree from the name and tree sections
// (KVX_QvrTree.h, both versions), trusting nothing: names inside the name
// block, non-empty and without "/" below the inputs, nesting at most 4096
// levels, owner and group ids known, every count within the bytes left.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KVX_ProgressObj;
class KVX_QvrReader;
class KVX_SizeReport;
class KVX_SizeTree;
struct tagKVX_SIZE_LIST_ITEM;

class KVX_QvrTreeReader {
 public:
  // The sections' CRCs must have been checked. owners and groups hold the
  // known ids in ascending order (0, no owner, is always known). Totals are
  // recomputed. 0 on refusal, with the reason in the reader's failure text;
  // the report's tree is then partly built and must be cleared.
  // With top, a version 2 tree is built only down to the level a listing of
  // its first level shows (past the directories that are alone in theirs
  // from the root): that level's directories get their tree ids, action and
  // file counts and their subtrees' totals but no entries, and below it only
  // the entries' flags, sizes and ids are read (and checked). A version 1
  // tree is built whole either way.
  static int Read(KVX_QvrReader* reader, uint32_t namesSection, uint32_t treeSection,
                  KVX_SizeReport* report, const std::vector<uint32_t>& owners,
                  const std::vector<uint32_t>& groups, KVX_ProgressObj* progress, uint32_t first,
                  uint32_t last, int top = 0);

  // The report's own ways to grow its tree, for the version readers. Each
  // charges what it takes to the reader's decode bound first: null, with
  // the reason as the reader's failure, past it.
  static tagKVX_SIZE_LIST_ITEM* NewItem(KVX_QvrReader* reader, KVX_SizeReport* report, KVX_SizeTree* parent,
                                        const char* name);
  static KVX_SizeTree* NewNode(KVX_QvrReader* reader, KVX_SizeReport* report, KVX_SizeTree* parent,
                               const char* name);
  static const char* CopyName(KVX_QvrReader* reader, KVX_SizeReport* report, const char* name, size_t length);
  // Pool memory, 8-byte aligned.
  static void* Alloc(KVX_QvrReader* reader, KVX_SizeReport* report, uint32_t length);
  // Hands the name block over and sets the next tree id; with totals, also
  // the totals (else the caller summed them).
  static void Finish(KVX_SizeReport* report, std::unique_ptr<char[]> block, uint32_t maxTreeId, int totals);
};
