/*
 * Rebuilds the size tree in two passes over the reader: the string block is decompressed whole
 * into memory, then the tree records are decoded against it. A stack of directories still awaiting
 * their record takes the place of recursion, so nesting costs heap, not call stack. Dates,
 * attributes, owner and group are coded relative to the previous entry in the stream, so they
 * carry over from one directory to the next and records can only be decoded in order. The report
 * takes over the string block, and its totals are recomputed, only after the last record.
 */
#include "libqvcore/model/report/KVX_QvrTreeReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "libplinth/KVX_ProgressObj.h"
#include "libqvcore/model/report/KVX_QvrFormat.h"
#include "libqvcore/model/report/KVX_QvrReader.h"
#include "libqvcore/model/report/KVX_QvrTree.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "libqvcore/model/report/KVX_Varint.h"

namespace {

// Known-id check with a one-entry cache: neighbouring entries mostly share owners.
class IdSet {
 public:
  // Keeps a reference, so the vector must outlive the set, and it must be in ascending order for
  // the binary search.
  explicit IdSet(const std::vector<uint32_t>& ids) : m_ids(ids) {}
  bool Has(uint32_t id) {
    // Zero passes without a lookup, which also makes 0 a harmless start value for the cache. An id
    // that fails is not cached.
    if (id == 0 || id == m_last) return true;
    if (!std::binary_search(m_ids.begin(), m_ids.end(), id)) return false;
    m_last = id;
    return true;
  }

 private:
  const std::vector<uint32_t>& m_ids;
  uint32_t m_last = 0;
};

}  // namespace

int KVX_QvrTreeReader::Read(KVX_QvrReader* reader, uint32_t namesSection, uint32_t treeSection,
                            KVX_SizeReport* report, const std::vector<uint32_t>& owners,
                            const std::vector<uint32_t>& groups, KVX_ProgressObj* progress,
                            uint32_t first, uint32_t last) {
  // String block, grown with what really decompresses rather than what the
  // table claims.
  const tagKVX_QVR_SECTION& names = reader->GetSection(namesSection);
  if (names.rawLength > UINT32_MAX) {
    reader->SetFailure("string block too long");
    return 0;
  }
  const uint64_t blockSize = names.rawLength;
  std::unique_ptr<char[]> block;
  if (!reader->OpenSection(namesSection)) return 0;
  if (blockSize > 0) {
    // The first buffer is 16 times the stored size, at least 1 MiB, but not above the claimed
    // length. With 100,000 bytes stored and 10,000,000 claimed, it starts at 1,600,000 and grows
    // to 3,200,000, 6,400,000 and then 10,000,000, each step only once the last buffer has been
    // filled.
    uint64_t capacity = std::min<uint64_t>(blockSize, std::max<uint64_t>(names.storedLength * 16, 1u << 20));
    block.reset(new (std::nothrow) char[capacity]);
    uint64_t have = 0;
    while (block && have < blockSize) {
      if (have == capacity) {
        uint64_t grown = std::min<uint64_t>(blockSize, capacity * 2);
        std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
        if (larger) memcpy(larger.get(), block.get(), have);
        block = std::move(larger);
        capacity = grown;
        if (!block) break;
      }
      size_t n = static_cast<size_t>(std::min<uint64_t>(capacity - have, 1u << 20));
      if (!reader->Read(block.get() + have, n)) return 0;
      have += n;
    }
    if (!block) {
      reader->SetFailure("out of memory");
      return 0;
    }
    // With a NUL as the last byte, strlen from any offset below blockSize stops inside the block;
    // the name handling below depends on this.
    if (block[blockSize - 1] != 0) {
      reader->SetFailure("string block not ended");
      return 0;
    }
  }
  if (!reader->CloseSection()) return 0;
  const char* base = block.get();

  if (!reader->OpenSection(treeSection)) return 0;
  IdSet knownOwners(owners);
  IdSet knownGroups(groups);
  uint64_t cursor = 0;
  // These start at 0 and are declared outside the loop, so the first entry is coded against zeros,
  // and a "same as before" flag simply leaves the value as it was.
  uint64_t creation = 0;
  uint32_t attributes = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t maxTreeId = 0;
  uint64_t done = 0;
  const uint64_t rawTotal = reader->GetRawLeft();
  std::vector<std::pair<KVX_SizeTree*, uint32_t>> pending;
  pending.emplace_back(report->GetSizeTree(), 0);
  auto cut = [&]() {
    reader->SetFailure("tree record cut short");
    return 0;
  };
  while (!pending.empty()) {
    KVX_SizeTree* node = pending.back().first;
    uint32_t depth = pending.back().second;
    pending.pop_back();
    if (!reader->Fill(KVX_QVR_ENTRY_MAX)) return 0;
    const uint8_t* p = reader->Data();
    const uint8_t* end = reader->DataEnd();
    uint32_t treeId = 0;
    uint32_t count = 0;
    uint32_t actions = 0;
    if (!KVX_GetVarint32(&p, end, &treeId) || !KVX_GetVarint32(&p, end, &count) ||
        !KVX_GetVarint32(&p, end, &actions))
      return cut();
    reader->SetData(p);
    // Bounds the loop by the data: with 10 bytes left, a count of 3 is refused, since three
    // entries need at least 12.
    if (count > reader->GetRawLeft() / KVX_QVR_ENTRY_MIN) {
      reader->SetFailure("entry count past the end");
      return 0;
    }
    node->SetTreeId(treeId);
    node->SetActionCount(actions);
    if (treeId > maxTreeId) maxTreeId = treeId;
    size_t at = pending.size();
    for (uint32_t i = 0; i < count; ++i) {
      if (!reader->Fill(KVX_QVR_ENTRY_MAX)) return 0;
      p = reader->Data();
      end = reader->DataEnd();
      if (p >= end) return cut();
      uint8_t flags = *p++;
      if (flags & ~KVX_QVR_ENTRY_KNOWN) {
        reader->SetFailure("unknown entry flags");
        return 0;
      }
      const char* name;
      // A given offset leaves the cursor alone. In a block holding "a.txt" and "b", the first new
      // name sits at 0 and moves the cursor to 6; a repeat with offset 0 keeps it there, and the
      // next new name is "b" at 6.
      if (flags & KVX_QVR_ENTRY_OFFSET) {
        uint64_t offset;
        if (!KVX_GetVarint(&p, end, &offset)) return cut();
        if (offset >= blockSize) {
          reader->SetFailure("name offset outside the string block");
          return 0;
        }
        name = base + offset;
      } else {
        if (cursor >= blockSize) {
          reader->SetFailure("name offset outside the string block");
          return 0;
        }
        name = base + cursor;
        cursor += strlen(name) + 1;
      }
      if (name[0] == 0) {
        reader->SetFailure("empty name");
        return 0;
      }
      // Depth 0 means the root's own entries, which may be whole paths such as "/home/data".
      if (depth > 0 && strchr(name, '/') != nullptr) {
        reader->SetFailure("name with \"/\" below the inputs");
        return 0;
      }
      bool dir = (flags & KVX_QVR_ENTRY_DIR) != 0;
      uint64_t size = 0;
      uint64_t c, m, a;
      if ((!dir && !KVX_GetVarint(&p, end, &size)) || !KVX_GetVarint(&p, end, &c) ||
          !KVX_GetVarint(&p, end, &m) || !KVX_GetVarint(&p, end, &a))
        return cut();
      if (!(flags & KVX_QVR_ENTRY_SAME_ATTRIBUTES) && !KVX_GetVarint32(&p, end, &attributes)) return cut();
      if (!(flags & KVX_QVR_ENTRY_SAME_OWNER) && !KVX_GetVarint32(&p, end, &owner)) return cut();
      if (!(flags & KVX_QVR_ENTRY_SAME_GROUP) && !KVX_GetVarint32(&p, end, &group)) return cut();
      reader->SetData(p);
      // Checked for carried-over ids too; the cache makes the repeat cheap.
      if (!knownOwners.Has(owner) || !knownGroups.Has(group)) {
        reader->SetFailure("unknown owner or group id");
        return 0;
      }
      if (dir && depth + 1 > KVX_QVR_MAX_DEPTH) {
        reader->SetFailure("directories nested deeper than %u levels", KVX_QVR_MAX_DEPTH);
        return 0;
      }
      tagKVX_SIZE_LIST_ITEM* item = report->NewItem(node, name);
      // The id 0 is provisional: the child gets its stored id when its own record is read.
      KVX_SizeTree* child = dir && item != nullptr ? report->NewNode(node, name, 0) : nullptr;
      if (item == nullptr || (dir && child == nullptr)) {
        reader->SetFailure("out of memory");
        return 0;
      }
      // Differences may be negative. After a creation of 1000, c = 9 decodes to -5 and gives 995;
      // m = 6 is +3, so modification is 998; a = 0 leaves access at 998 as well.
      creation += KVX_UnZigZag(c);
      item->subtree = child;
      item->size = size;
      item->dates.creation = creation;
      item->dates.modification = creation + KVX_UnZigZag(m);
      item->dates.access = item->dates.modification + KVX_UnZigZag(a);
      item->attributes = attributes;
      item->owner = owner;
      item->group = group;
      if (child != nullptr) pending.emplace_back(child, depth + 1);
      // Reports once in 65,536 entries, by bytes consumed: halfway through the section, a range of
      // 20 to 60 shows 40.
      if (progress != nullptr && (++done & 0xFFFF) == 0 && rawTotal > 0)
        progress->SetProgress(first + static_cast<uint32_t>((last - first) *
                                                            (rawTotal - reader->GetRawLeft()) / rawTotal));
    }
    // The stack is popped from the back, so subdirectories A, B, C are turned into C, B, A. A is
    // then read next, and its own subdirectories land above B, which gives the depth-first order
    // of the records.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
  }
  if (!reader->CloseSection()) return 0;
  // Moving the pointer leaves the bytes where they are, so names taken from the block stay valid.
  report->m_nameBlock = std::move(block);
  // One past the highest id read, held at the maximum rather than wrapping to 0.
  report->m_nextTreeId = maxTreeId == UINT32_MAX ? maxTreeId : maxTreeId + 1;
  report->UpdateTotals();
  if (progress != nullptr) progress->SetProgress(last);
  return 1;
}
