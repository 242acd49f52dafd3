/*
 * Writes a size tree as two sections: a block of distinct, zero-terminated names, then one record
 * per directory with its entries. Both passes use the same walk, so most names need no offset in
 * the second section: a name met for the first time lies exactly where the previous new one ended.
 * The name table built in the first pass gives the offsets to the second, and the tree must not
 * change in between.
 */
#include "libtrestle/report/KVX_QvrTreeWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/KVX_ProgressObj.h"
#include "libqvcore/model/KVX_SizeTree.h"
#include "libtrestle/report/KVX_QvrFormat.h"
#include "libtrestle/report/KVX_QvrTree.h"
#include "libtrestle/report/KVX_QvrWriter.h"
#include "libtrestle/report/KVX_Varint.h"

namespace {

typedef tagKVX_SIZE_LIST_ITEM Item;

// Mixes eight bytes at a time, copied with memcpy because a name may start at any address. The
// result only picks a slot in the table in memory, so its dependence on byte order does not reach
// the output.
uint64_t HashName(const char* name, size_t length) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (length * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, name + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  // The last 0 to 7 bytes are padded with zeros: "abc" leaves three name bytes and five zero
  // bytes.
  uint64_t tail = 0;
  memcpy(&tail, name + i, length - i);
  h = (h ^ tail) * 0x94D049BB133111EBull;
  h ^= h >> 32;
  return h;
}

// Open-addressing table from name bytes to their offset in the block.
class NameTable {
 public:
  // At least twice as many slots as names, rounded up to a power of two so that a mask can replace
  // the division: 100 names give 256 slots. Find relies on the free slots, since only an empty
  // slot ends its search for a new name.
  explicit NameTable(uint64_t names) {
    size_t capacity = 16;
    while (capacity < names * 2) capacity <<= 1;
    m_slots.assign(capacity, Slot{nullptr, 0, 0});
    m_mask = capacity - 1;
  }
  // The slot of name; an empty slot (name null) when it is new.
  struct Slot {
    // Points into the tree's own entry and is not a copy.
    const char* name;
    uint32_t offset;
    uint32_t length;
  };
  Slot* Find(const char* name, size_t length) {
    size_t i = static_cast<size_t>(HashName(name, length)) & m_mask;
    for (;;) {
      Slot* slot = &m_slots[i];
      if (slot->name == nullptr) return slot;
      if (slot->length == length && (slot->name == name || memcmp(slot->name, name, length) == 0)) return slot;
      i = (i + 1) & m_mask;
    }
  }

 private:
  std::vector<Slot> m_slots;
  size_t m_mask;
};

// Visits the directories depth first, each before its subdirectories and
// those in entry order: the order both sections and the reader share.
template <typename Visit>
int WalkDirs(const KVX_SizeTree* root, Visit visit) {
  std::vector<std::pair<const KVX_SizeTree*, uint32_t>> pending;
  pending.emplace_back(root, 0);
  while (!pending.empty()) {
    const KVX_SizeTree* node = pending.back().first;
    uint32_t depth = pending.back().second;
    pending.pop_back();
    if (depth > KVX_QVR_MAX_DEPTH) return 0;
    if (!visit(node)) return 0;
    size_t at = pending.size();
    for (const Item* item = node->GetItemList()->first; item != nullptr; item = item->next)
      if (item->subtree != nullptr) pending.emplace_back(item->subtree, depth + 1);
    // The stack is popped from its end, so the children just pushed as A, B, C are turned into C,
    // B, A and A is visited next.
    for (size_t a = at, b = pending.size(); a + 1 < b; ++a, --b) std::swap(pending[a], pending[b - 1]);
  }
  return 1;
}

}  // namespace

// Writes both sections and returns 1, or 0 with a code in error; an error the writer itself holds
// takes precedence over the code given here. owners and groups must be sorted, because they are
// searched by halving. Progress runs from first to the middle during the names and on to last
// during the records.
int KVX_QvrTreeWriter::Write(KVX_QvrWriter* writer, const KVX_SizeTree* root,
                             const std::vector<uint32_t>& owners, const std::vector<uint32_t>& groups,
                             KVX_ProgressObj* progress, uint32_t first, uint32_t last, uint32_t* error) {
  auto fail = [&](uint32_t code) {
    if (error != nullptr) *error = writer->GetError() != 0 ? writer->GetError() : code;
    return 0;
  };
  uint64_t entries = root->CalcTotalItems();
  uint64_t done = 0;
  auto step = [&](uint32_t from, uint32_t to) {
    // Reported once per 65536 entries. With a range of 0 to 50 and 131072 entries, the first
    // report is 25.
    if (progress != nullptr && (++done & 0xFFFF) == 0 && entries > 0)
      progress->SetProgress(from + static_cast<uint32_t>((to - from) * (done > entries ? entries : done) / entries));
  };
  uint32_t middle = first + (last - first) / 2;

  // String block: each name the first time the walk meets it.
  NameTable names(entries);
  uint64_t blockSize = 0;
  int tooLarge = 0;
  if (!writer->BeginSection(KVX_QVR_SECTION_NAMES)) return fail(EIO);
  int ok = WalkDirs(root, [&](const KVX_SizeTree* node) {
    for (const Item* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      size_t length = strlen(item->name);
      NameTable::Slot* slot = names.Find(item->name, length);
      if (slot->name == nullptr) {
        // Offsets are stored in 32 bits, so the block including this name and its terminator has
        // to stay within that range.
        if (blockSize + length + 1 > UINT32_MAX) {
          tooLarge = 1;
          return 0;
        }
        *slot = {item->name, static_cast<uint32_t>(blockSize), static_cast<uint32_t>(length)};
        writer->Write(item->name, length + 1);
        blockSize += length + 1;
      }
      step(first, middle);
    }
    return 1;
  });
  if (!ok) return fail(tooLarge ? EFBIG : KVX_ERR_BAD_CONTENT);
  if (!writer->EndSection()) return fail(EIO);

  // Tree records.
  done = 0;
  uint64_t cursor = 0;  // the next new name in the block
  // Each entry is coded against the one before it, across directory borders too; a reader has to
  // start from the same zeros.
  uint64_t creation = 0;
  uint32_t attributes = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  if (!writer->BeginSection(KVX_QVR_SECTION_TREE)) return fail(EIO);
  ok = WalkDirs(root, [&](const KVX_SizeTree* node) {
    uint32_t count = 0;
    for (const Item* item = node->GetItemList()->first; item != nullptr; item = item->next) ++count;
    uint8_t* p = writer->Reserve(KVX_QVR_ENTRY_MAX);
    p = KVX_PutVarint(p, node->GetTreeId());
    p = KVX_PutVarint(p, count);
    p = KVX_PutVarint(p, node->GetActionCount());
    writer->Advance(p);
    for (const Item* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      size_t length = strlen(item->name);
      const NameTable::Slot* slot = names.Find(item->name, length);
      // An id equal to the previous entry's was checked there already, and 0 needs no record. Any
      // other id must be in the list, or the whole write fails.
      if (item->owner != owner && item->owner != 0 &&
          !std::binary_search(owners.begin(), owners.end(), item->owner))
        return 0;
      if (item->group != group && item->group != 0 &&
          !std::binary_search(groups.begin(), groups.end(), item->group))
        return 0;
      uint8_t flags = item->subtree != nullptr ? KVX_QVR_ENTRY_DIR : 0;
      // For the names "a", "bc", "a" the offsets are 0, 2 and 0 while the cursor goes 0, 2, 5. The
      // first two match it and are written without an offset; the third does not and carries its
      // offset.
      bool next = slot->offset == cursor;
      if (next) cursor += length + 1;
      else flags |= KVX_QVR_ENTRY_OFFSET;
      if (item->attributes == attributes) flags |= KVX_QVR_ENTRY_SAME_ATTRIBUTES;
      if (item->owner == owner) flags |= KVX_QVR_ENTRY_SAME_OWNER;
      if (item->group == group) flags |= KVX_QVR_ENTRY_SAME_GROUP;
      p = writer->Reserve(KVX_QVR_ENTRY_MAX);
      *p++ = flags;
      if (!next) p = KVX_PutVarint(p, slot->offset);
      // A directory's size is left out of its record; only files carry one.
      if (item->subtree == nullptr) p = KVX_PutVarint(p, item->size);
      // Creation is stored relative to the previous entry, the other two dates relative to a date
      // of the same entry, so dates close together take few bytes whichever comes first.
      p = KVX_PutVarint(p, KVX_ZigZag(item->dates.creation - creation));
      p = KVX_PutVarint(p, KVX_ZigZag(item->dates.modification - item->dates.creation));
      p = KVX_PutVarint(p, KVX_ZigZag(item->dates.access - item->dates.modification));
      if (!(flags & KVX_QVR_ENTRY_SAME_ATTRIBUTES)) p = KVX_PutVarint(p, item->attributes);
      if (!(flags & KVX_QVR_ENTRY_SAME_OWNER)) p = KVX_PutVarint(p, item->owner);
      if (!(flags & KVX_QVR_ENTRY_SAME_GROUP)) p = KVX_PutVarint(p, item->group);
      writer->Advance(p);
      creation = item->dates.creation;
      attributes = item->attributes;
      owner = item->owner;
      group = item->group;
      step(middle, last);
    }
    return writer->GetError() == 0 ? 1 : 0;
  });
  if (!ok) return fail(KVX_ERR_BAD_CONTENT);
  if (!writer->EndSection()) return fail(EIO);
  if (progress != nullptr) progress->SetProgress(last);
  return 1;
}
