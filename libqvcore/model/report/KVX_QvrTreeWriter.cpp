#include "libqvcore/model/report/KVX_QvrTreeWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/model/report/KVX_QvrFormat.h"
#include "libqvcore/model/report/KVX_QvrTree.h"
#include "libqvcore/model/report/KVX_QvrWriter.h"
#include "libqvcore/model/report/KVX_SizeTree.h"
#include "libqvcore/model/report/KVX_Varint.h"

namespace {

typedef tagKVX_SIZE_LIST_ITEM Item;

uint64_t HashName(const char* name, size_t length) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (length * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, name + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  memcpy(&tail, name + i, length - i);
  h ^= tail;
  // Full avalanche: the table takes the low bits.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// Open-addressing table from name bytes to their offset in the block; it
// grows as names come, so no extra walk of the tree is needed to size it.
class NameTable {
 public:
  struct Slot {
    const char* name;
    uint32_t offset;
    uint32_t length;
  };
  explicit NameTable(uint64_t expected) {
    size_t capacity = 1024;
    while (capacity < expected * 2) capacity <<= 1;
    m_slots.assign(capacity, Slot{nullptr, 0, 0});
  }
  // The slot of name; an empty slot (name null) when it is new.
  Slot* Find(const char* name, size_t length, uint64_t hash) { return Probe(m_slots, name, length, hash); }
  // Asks for the slot's line early; lookups of a whole directory overlap.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&m_slots[static_cast<size_t>(hash) & (m_slots.size() - 1)]); }
  // Fills a slot that Find returned empty.
  void Add(Slot* slot, const char* name, size_t length, uint32_t offset) {
    *slot = Slot{name, offset, static_cast<uint32_t>(length)};
    if (++m_used * 2 > m_slots.size()) Grow();
  }

 private:
  static Slot* Probe(std::vector<Slot>& slots, const char* name, size_t length, uint64_t hash) {
    size_t mask = slots.size() - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    for (;;) {
      Slot* slot = &slots[i];
      if (slot->name == nullptr) return slot;
      if (slot->length == length && (slot->name == name || memcmp(slot->name, name, length) == 0)) return slot;
      i = (i + 1) & mask;
    }
  }
  void Grow() {
    std::vector<Slot> larger(m_slots.size() * 2, Slot{nullptr, 0, 0});
    for (const Slot& slot : m_slots)
      if (slot.name != nullptr) *Probe(larger, slot.name, slot.length, HashName(slot.name, slot.length)) = slot;
    m_slots.swap(larger);
  }

  std::vector<Slot> m_slots;
  size_t m_used = 0;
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
    for (size_t a = at, b = pending.size(); a + 1 < b; ++a, --b) std::swap(pending[a], pending[b - 1]);
  }
  return 1;
}

}  // namespace

int KVX_QvrTreeWriter::Write(KVX_QvrWriter* writer, const KVX_SizeTree* root,
                             const std::vector<uint32_t>& owners, const std::vector<uint32_t>& groups,
                             KVX_ProgressObj* progress, uint32_t first, uint32_t last, uint32_t* error) {
  auto fail = [&](uint32_t code) {
    if (error != nullptr) *error = writer->GetError() != 0 ? writer->GetError() : code;
    return 0;
  };
  // The root's totals (when current) size the name table and the progress.
  uint64_t entries = uint64_t(root->GetTotalFiles()) + root->GetTotalDirs();
  uint64_t done = 0;
  auto step = [&](uint32_t from, uint32_t to) {
    if (progress != nullptr && (++done & 0xFFFF) == 0 && entries > 0)
      progress->SetProgress(from + static_cast<uint32_t>((to - from) * (done > entries ? entries : done) / entries));
  };
  uint32_t middle = first + (last - first) / 2;

  // String block: each name the first time the walk meets it. Each entry's
  // reference (4294967295 for a new name, else its offset) is kept in walk
  // order, so the tree pass neither hashes nor reads a name again.
  NameTable names(entries);
  std::vector<uint32_t> refs;
  refs.reserve(static_cast<size_t>(entries));
  uint64_t blockSize = 0;
  int tooLarge = 0;
  if (!writer->BeginSection(KVX_QVR_SECTION_NAMES)) return fail(EIO);
  struct Pending {
    const char* name;
    size_t length;
    uint64_t hash;
  };
  std::vector<Pending> batch;
  int ok = WalkDirs(root, [&](const KVX_SizeTree* node) {
    // A directory's names are hashed first and their slots fetched together.
    batch.clear();
    for (const Item* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      size_t length = strlen(item->name);
      uint64_t hash = HashName(item->name, length);
      names.Prefetch(hash);
      batch.push_back(Pending{item->name, length, hash});
    }
    for (const Pending& entry : batch) {
      NameTable::Slot* slot = names.Find(entry.name, entry.length, entry.hash);
      if (slot->name == nullptr) {
        if (blockSize + entry.length + 1 > UINT32_MAX) {
          tooLarge = 1;
          return 0;
        }
        names.Add(slot, entry.name, entry.length, static_cast<uint32_t>(blockSize));
        writer->Write(entry.name, entry.length + 1);
        blockSize += entry.length + 1;
        refs.push_back(KVX_NO_ID);
      } else {
        refs.push_back(slot->offset);
      }
      step(first, middle);
    }
    return 1;
  });
  if (!ok) return fail(tooLarge ? EFBIG : KVX_ERR_BAD_CONTENT);
  if (!writer->EndSection()) return fail(EIO);

  // Tree records.
  done = 0;
  size_t next = 0;
  uint64_t creation = 0;
  uint32_t attributes = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  if (!writer->BeginSection(KVX_QVR_SECTION_TREE)) return fail(EIO);
  ok = WalkDirs(root, [&](const KVX_SizeTree* node) {
    // The count goes first; the walk below checks it, so a list whose count
    // went stale fails the save rather than writing a file no reader takes.
    const uint32_t count = node->GetItemList()->count;
    uint32_t written = 0;
    uint8_t* p = writer->Reserve(KVX_QVR_ENTRY_MAX);
    p = KVX_PutVarint(p, node->GetTreeId());
    p = KVX_PutVarint(p, count);
    p = KVX_PutVarint(p, node->GetActionCount());
    writer->Advance(p);
    for (const Item* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      if (next == refs.size()) return 0;
      const uint32_t ref = refs[next++];
      if (item->owner != owner && item->owner != 0 &&
          !std::binary_search(owners.begin(), owners.end(), item->owner))
        return 0;
      if (item->group != group && item->group != 0 &&
          !std::binary_search(groups.begin(), groups.end(), item->group))
        return 0;
      uint8_t flags = item->subtree != nullptr ? KVX_QVR_ENTRY_DIR : 0;
      if (ref != KVX_NO_ID) flags |= KVX_QVR_ENTRY_OFFSET;
      if (item->attributes == attributes) flags |= KVX_QVR_ENTRY_SAME_ATTRIBUTES;
      if (item->owner == owner) flags |= KVX_QVR_ENTRY_SAME_OWNER;
      if (item->group == group) flags |= KVX_QVR_ENTRY_SAME_GROUP;
      p = writer->Reserve(KVX_QVR_ENTRY_MAX);
      *p++ = flags;
      if (ref != KVX_NO_ID) p = KVX_PutVarint(p, ref);
      if (item->subtree == nullptr) p = KVX_PutVarint(p, item->size);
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
      ++written;
      step(middle, last);
    }
    return (writer->GetError() == 0 && written == count) ? 1 : 0;
  });
  if (!ok || next != refs.size()) return fail(KVX_ERR_BAD_CONTENT);
  if (!writer->EndSection()) return fail(EIO);
  if (progress != nullptr) progress->SetProgress(last);
  return 1;
}
