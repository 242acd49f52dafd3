#include "libqvmodel/report/KVX_QvrTreeWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libqvmodel/report/KVX_QvrTree.h"
#include "libqvmodel/report/KVX_QvrWriter.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/report/KVX_Varint.h"

namespace {

typedef tagKVX_SIZE_LIST_ITEM Item;

uint64_t HashBytes(const char* bytes, size_t length) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (length * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  memcpy(&tail, bytes + i, length - i);
  h ^= tail;
  // Full avalanche: the table takes the low bits.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends a name's pattern (KVX_QvrTree.h) to *out; 1 when it holds numbers.
int MakePattern(const char* name, size_t length, std::string* out) {
  int numbers = 0;
  const bool split = length <= KVX_QVR2_SPLIT_MAX;
  for (size_t i = 0; i < length;) {
    char c = name[i];
    if (split && IsDigit(c)) {
      size_t run = 0;
      while (i < length && run < KVX_QVR2_MAX_DIGITS && IsDigit(name[i])) ++i, ++run;
      out->push_back(static_cast<char>(KVX_QVR2_NUMBER));
      numbers = 1;
      continue;
    }
    if (c == static_cast<char>(KVX_QVR2_NUMBER) || c == static_cast<char>(KVX_QVR2_ESCAPE))
      out->push_back(static_cast<char>(KVX_QVR2_ESCAPE));
    out->push_back(c);
    ++i;
  }
  return numbers;
}

// A name as it stands, its 0x01 and 0x02 bytes escaped.
void WriteWhole(KVX_QvrWriter* writer, const char* name, size_t length) {
  size_t from = 0;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] != static_cast<char>(KVX_QVR2_NUMBER) && name[i] != static_cast<char>(KVX_QVR2_ESCAPE)) continue;
    writer->Write(name + from, i - from);
    const char escape = static_cast<char>(KVX_QVR2_ESCAPE);
    writer->Write(&escape, 1);
    from = i;
  }
  writer->Write(name + from, length - from + 1);
}

// 1 when name's pattern is the given one, made as MakePattern makes it.
int HasPattern(const char* name, size_t length, const char* pattern, size_t patternLength) {
  const bool split = length <= KVX_QVR2_SPLIT_MAX;
  size_t at = 0;
  for (size_t i = 0; i < length;) {
    char c = name[i];
    if (split && IsDigit(c)) {
      size_t run = 0;
      while (i < length && run < KVX_QVR2_MAX_DIGITS && IsDigit(name[i])) ++i, ++run;
      if (at == patternLength || pattern[at++] != static_cast<char>(KVX_QVR2_NUMBER)) return 0;
      continue;
    }
    if (c == static_cast<char>(KVX_QVR2_NUMBER) || c == static_cast<char>(KVX_QVR2_ESCAPE))
      if (at == patternLength || pattern[at++] != static_cast<char>(KVX_QVR2_ESCAPE)) return 0;
    if (at == patternLength || pattern[at++] != c) return 0;
    ++i;
  }
  return at == patternLength ? 1 : 0;
}

// Distinct keys (names, or names' patterns), numbered in the order they
// came, each known by the first name that had it, with how many names have
// it. Open addressing on the ordinals, grown as keys come.
class KeyTable {
 public:
  KeyTable() : m_slots(1024, KVX_NO_ID) {}
  // Asks for the slot's line early; lookups of a whole directory overlap.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&m_slots[static_cast<size_t>(hash) & (m_slots.size() - 1)]); }
  // The ordinal of name's key, counting one more use; same(known) tells
  // whether the key of an earlier name is name's.
  template <typename Same>
  uint32_t Add(const char* name, uint64_t hash, Same same) {
    size_t mask = m_slots.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      const uint32_t ordinal = m_slots[i];
      if (ordinal == KVX_NO_ID) {
        m_slots[i] = static_cast<uint32_t>(m_keys.size());
        m_keys.push_back(Key{name, static_cast<uint32_t>(hash), 1});
        if (m_keys.size() * 2 > m_slots.size()) Grow();
        return static_cast<uint32_t>(m_keys.size() - 1);
      }
      Key& known = m_keys[ordinal];
      if (known.hash == static_cast<uint32_t>(hash) && (known.name == name || same(known.name))) {
        ++known.uses;
        return ordinal;
      }
    }
  }
  uint32_t Count() const { return static_cast<uint32_t>(m_keys.size()); }
  uint32_t Uses(uint32_t ordinal) const { return m_keys[ordinal].uses; }

 private:
  struct Key {
    const char* name;
    uint32_t hash;  // its low bits, which pick the slot
    uint32_t uses;
  };
  void Grow() {
    std::vector<uint32_t> larger(m_slots.size() * 2, KVX_NO_ID);
    size_t mask = larger.size() - 1;
    for (uint32_t ordinal : m_slots) {
      if (ordinal == KVX_NO_ID) continue;
      size_t i = static_cast<size_t>(m_keys[ordinal].hash) & mask;
      while (larger[i] != KVX_NO_ID) i = (i + 1) & mask;
      larger[i] = ordinal;
    }
    m_slots.swap(larger);
  }

  std::vector<uint32_t> m_slots;
  std::vector<Key> m_keys;
};

// Which names more than one entry has, roughly: two 2-bit counters per
// name in a table of 16 counters per name. A name whose counters are both
// past one counts as repeated; about 1.4 % of the others do too, which only
// keeps them whole.
class RepeatFilter {
 public:
  explicit RepeatFilter(uint64_t names) {
    uint64_t slots = 256;
    while (slots < names * 16 && slots < (uint64_t(1) << 32)) slots <<= 1;
    m_counts.assign(static_cast<size_t>(slots / 4), 0);
    m_mask = slots - 1;
  }
  void Add(uint64_t hash) {
    Bump(hash & m_mask);
    Bump((hash >> 32) & m_mask);
  }
  bool Repeated(uint64_t hash) const { return Count(hash & m_mask) > 1 && Count((hash >> 32) & m_mask) > 1; }
  void Prefetch(uint64_t hash) const {
    __builtin_prefetch(&m_counts[static_cast<size_t>((hash & m_mask) >> 2)]);
    __builtin_prefetch(&m_counts[static_cast<size_t>(((hash >> 32) & m_mask) >> 2)]);
  }

 private:
  void Bump(uint64_t slot) {
    uint8_t& counts = m_counts[static_cast<size_t>(slot >> 2)];
    const unsigned shift = static_cast<unsigned>(slot & 3) * 2;
    if (((counts >> shift) & 3) < 2) counts = static_cast<uint8_t>(counts + (1u << shift));
  }
  unsigned Count(uint64_t slot) const {
    return (m_counts[static_cast<size_t>(slot >> 2)] >> (static_cast<unsigned>(slot & 3) * 2)) & 3;
  }

  std::vector<uint8_t> m_counts;
  uint64_t m_mask = 0;
};

// Fractions of a second met so far and their ordinals.
class FractionTable {
 public:
  FractionTable() : m_slots(256, Slot{kEmpty, 0}) {}
  // The ordinal of value, or KVX_NO_ID for a value not in the table (which
  // joins it as the next one while there is room).
  uint32_t Find(uint32_t value) {
    size_t mask = m_slots.size() - 1;
    for (size_t i = (value * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
      Slot& slot = m_slots[i];
      if (slot.value == value) return slot.ordinal;
      if (slot.value == kEmpty) {
        if (m_count == KVX_QVR2_FRACTION_TABLE) return KVX_NO_ID;
        slot = Slot{value, m_count++};
        if (m_count * 2 > m_slots.size()) Grow();
        return KVX_NO_ID;
      }
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t value;
    uint32_t ordinal;
  };
  void Grow() {
    std::vector<Slot> larger(m_slots.size() * 2, Slot{kEmpty, 0});
    size_t mask = larger.size() - 1;
    for (const Slot& slot : m_slots) {
      if (slot.value == kEmpty) continue;
      size_t i = (slot.value * 0x9E3779B1u) & mask;
      while (larger[i].value != kEmpty) i = (i + 1) & mask;
      larger[i] = slot;
    }
    m_slots.swap(larger);
  }

  std::vector<Slot> m_slots;
  uint32_t m_count = 0;
};

// A column of one block, grown without zero-filling.
class Column {
 public:
  size_t Size() const { return m_size; }
  const uint8_t* Data() const { return m_data.get(); }
  void Clear() { m_size = 0; }
  void Byte(uint8_t value) {
    if (m_size == m_capacity) Grow(1);
    m_data[m_size++] = value;
  }
  void Varint(uint64_t value) {
    if (m_capacity - m_size < KVX_VARINT_MAX) Grow(KVX_VARINT_MAX);
    m_size = static_cast<size_t>(KVX_PutVarint(m_data.get() + m_size, value) - m_data.get());
  }

 private:
  void Grow(size_t n) {
    size_t capacity = std::max<size_t>(m_capacity * 2, std::max<size_t>(m_size + n, 4096));
    std::unique_ptr<uint8_t[]> larger(new uint8_t[capacity]);
    if (m_size > 0) memcpy(larger.get(), m_data.get(), m_size);
    m_data = std::move(larger);
    m_capacity = capacity;
  }

  std::unique_ptr<uint8_t[]> m_data;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

struct Pending {
  const KVX_SizeTree* node;
  uint32_t depth;
  uint64_t reference;  // the directory's own modification time
};

// Visits the directories depth first, each before its subdirectories and
// those in entry order: the order both sections and the reader share.
template <typename Visit>
int WalkDirs(const KVX_SizeTree* root, Visit visit) {
  std::vector<Pending> pending;
  pending.push_back(Pending{root, 0, 0});
  while (!pending.empty()) {
    Pending at = pending.back();
    pending.pop_back();
    if (at.depth > KVX_QVR_MAX_DEPTH) return 0;
    if (!visit(at.node, at.reference)) return 0;
    size_t first = pending.size();
    for (const Item* item = at.node->GetItemList()->first; item != nullptr; item = item->next)
      if (item->subtree != nullptr) pending.push_back(Pending{item->subtree, at.depth + 1, item->dates.modification});
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
  return 1;
}

// The columns of the tree section and the block being filled.
class BlockWriter {
 public:
  explicit BlockWriter(KVX_QvrWriter* writer) : m_writer(writer) {}
  Column& operator[](int column) { return m_columns[column]; }
  // Starts a new block when the current one is full.
  void Room() {
    if (m_entries >= KVX_QVR2_BLOCK_ENTRIES || Bytes() >= KVX_QVR2_BLOCK_BYTES) Flush();
  }
  void AddRecord() { ++m_records; }
  void AddEntry() { ++m_entries; }
  // The block so far, if it holds anything.
  void Flush() {
    if (m_records == 0 && m_entries == 0) return;
    uint8_t* p = m_writer->Reserve(KVX_VARINT_MAX * (2 + KVX_QVR2_COLUMNS));
    p = KVX_PutVarint(p, m_records);
    p = KVX_PutVarint(p, m_entries);
    for (const Column& column : m_columns) p = KVX_PutVarint(p, column.Size());
    m_writer->Advance(p);
    for (Column& column : m_columns) {
      if (column.Size() == 0) continue;
      m_writer->Write(column.Data(), column.Size());
      m_writer->EndBlock();
      column.Clear();
    }
    m_records = 0;
    m_entries = 0;
  }

 private:
  size_t Bytes() const {
    size_t total = 0;
    for (const Column& column : m_columns) total += column.Size();
    return total;
  }

  KVX_QvrWriter* m_writer;
  Column m_columns[KVX_QVR2_COLUMNS];
  uint64_t m_records = 0;
  uint64_t m_entries = 0;
};

// A time's fraction of a second: its ordinal in the table, or 0 and the
// value in the column of new fractions.
void PutFraction(BlockWriter& block, FractionTable& fractions, int column, uint64_t time) {
  const uint32_t fraction = static_cast<uint32_t>(time % KVX_QVR2_FRACTIONS);
  const uint32_t ordinal = fractions.Find(fraction);
  if (ordinal == KVX_NO_ID) {
    block[column].Byte(0);
    block[KVX_QVR2_COL_NEWFRAC].Varint(fraction);
  } else {
    block[column].Varint(uint64_t(ordinal) + 1);
  }
}

// The numbers of a name's pattern, in the number columns.
void PutNumbers(BlockWriter& block, const char* name, size_t length) {
  if (length > KVX_QVR2_SPLIT_MAX) return;
  for (size_t i = 0; i < length;) {
    if (!IsDigit(name[i])) {
      ++i;
      continue;
    }
    uint64_t value = 0;
    uint32_t run = 0;
    uint32_t zeros = 0;
    while (i < length && run < KVX_QVR2_MAX_DIGITS && IsDigit(name[i])) {
      if (value == 0 && name[i] == '0') ++zeros;
      value = value * 10 + static_cast<uint32_t>(name[i] - '0');
      ++i;
      ++run;
    }
    // A run of zeros shows its value's own digit.
    if (value == 0) --zeros;
    uint32_t width = 0;
    for (uint64_t rest = value; rest != 0; rest >>= 8) ++width;
    block[KVX_QVR2_COL_FORMS].Byte(static_cast<uint8_t>(9 * zeros + width));
    for (uint32_t b = 0; b < width; ++b) {
      const int column = b < 3 ? KVX_QVR2_COL_BYTE0 + static_cast<int>(b) : KVX_QVR2_COL_BYTES;
      block[column].Byte(static_cast<uint8_t>(value >> (8 * b)));
    }
  }
}

}  // namespace

int KVX_QvrTreeWriter::Write(KVX_QvrWriter* writer, const KVX_SizeTree* root,
                             const std::vector<uint32_t>& owners, const std::vector<uint32_t>& groups,
                             KVX_ProgressObj* progress, uint32_t first, uint32_t last, uint32_t* error) {
  auto fail = [&](uint32_t code) {
    if (error != nullptr) *error = writer->GetError() != 0 ? writer->GetError() : code;
    return 0;
  };
  // The root's totals (when current) size the progress.
  uint64_t entries = uint64_t(root->GetTotalFiles()) + root->GetTotalDirs();
  uint64_t done = 0;
  auto step = [&](uint32_t from, uint32_t to) {
    if (progress != nullptr && (++done & 0xFFFF) == 0 && entries > 0)
      progress->SetProgress(from + static_cast<uint32_t>((to - from) * (done > entries ? entries : done) / entries));
  };
  uint32_t middle = first + (last - first) / 2;

  // Patterns first, counting the names of each; names with numbers are
  // counted too, roughly. A name is written whole when its pattern is its
  // own (numbers would gain nothing) or when other entries share it (the
  // block then holds it once, as it holds a pattern once, and the reader
  // points every entry at that copy instead of building each). Each entry's
  // pattern is kept in walk order, so no later pass looks it up again.
  constexpr uint32_t kNumbered = 0x80000000u;  // in refs: the pattern holds numbers
  KeyTable patterns;
  RepeatFilter repeats(entries);
  std::vector<uint32_t> refs;  // pattern ordinals, later places in the block
  refs.reserve(static_cast<size_t>(entries));
  std::string pattern;
  int ok = WalkDirs(root, [&](const KVX_SizeTree* node, uint64_t) {
    // A few names at a time are hashed first and their slots fetched
    // together, so the lookups' cache misses overlap.
    constexpr size_t kBatch = 32;
    size_t offsets[kBatch + 1];
    uint64_t hashes[kBatch];
    uint64_t nameHashes[kBatch];
    int numbered[kBatch];
    const Item* item = node->GetItemList()->first;
    while (item != nullptr) {
      const Item* from = item;
      size_t n = 0;
      pattern.clear();
      for (; item != nullptr && n < kBatch; item = item->next, ++n) {
        offsets[n] = pattern.size();
        const size_t length = strlen(item->name);
        numbered[n] = MakePattern(item->name, length, &pattern);
        hashes[n] = HashBytes(pattern.data() + offsets[n], pattern.size() - offsets[n]);
        patterns.Prefetch(hashes[n]);
        if (numbered[n]) {
          nameHashes[n] = HashBytes(item->name, length);
          repeats.Prefetch(nameHashes[n]);
        }
      }
      offsets[n] = pattern.size();
      item = from;
      for (size_t k = 0; k < n; ++k, item = item->next) {
        const char* own = pattern.data() + offsets[k];
        const size_t ownLength = offsets[k + 1] - offsets[k];
        const uint32_t ordinal = patterns.Add(item->name, hashes[k], [&](const char* known) {
          return HasPattern(known, strlen(known), own, ownLength);
        });
        if (ordinal >= kNumbered) return 0;
        if (numbered[k]) repeats.Add(nameHashes[k]);
        refs.push_back(ordinal | (numbered[k] ? kNumbered : 0));
        step(first, middle);
      }
    }
    return 1;
  });
  if (!ok) return fail(KVX_ERR_BAD_CONTENT);

  // Name block: each pattern or whole name the first time the walk meets
  // it. The references become the place in the block, flagged.
  constexpr uint32_t kNew = 0x80000000u;    // first use: the reader takes the next one
  constexpr uint32_t kWhole = 0x40000000u;  // no numbers follow
  constexpr uint32_t kPlace = 0x3FFFFFFFu;
  std::vector<uint32_t> patternPlace(patterns.Count(), KVX_NO_ID);
  // Names that seem to repeat, found exactly here.
  KeyTable names;
  std::vector<uint32_t> namePlace;
  uint32_t placed = 0;
  uint64_t blockSize = 0;
  int tooLarge = 0;
  size_t next = 0;
  // Places the entry's name (hash: of the name, where it may repeat) and
  // turns its reference into the place.
  auto placeName = [&](const Item* item, size_t length, uint64_t hash, uint32_t* ref) {
    const uint32_t ordinal = *ref & ~kNumbered;
    uint32_t* where = &patternPlace[ordinal];
    uint32_t unique = KVX_NO_ID;
    int whole = !(*ref & kNumbered);
    if (!whole && patterns.Uses(ordinal) == 1) {
      whole = 1;
      where = &unique;
    } else if (!whole && repeats.Repeated(hash)) {
      whole = 1;
      const char* name = item->name;
      const uint32_t known =
          names.Add(name, hash, [&](const char* other) { return strncmp(other, name, length + 1) == 0; });
      if (known == namePlace.size()) namePlace.push_back(KVX_NO_ID);
      where = &namePlace[known];
    }
    const uint32_t kind = whole ? kWhole : 0;
    if (*where != KVX_NO_ID) {
      *ref = *where | kind;
      return 1;
    }
    if (placed > kPlace || blockSize + 2 * length + 1 > UINT32_MAX) {
      tooLarge = 1;
      return 0;
    }
    if (whole) {
      WriteWhole(writer, item->name, length);
      blockSize += 2 * length + 1;
    } else {
      pattern.clear();
      MakePattern(item->name, length, &pattern);
      writer->Write(pattern.c_str(), pattern.size() + 1);
      blockSize += pattern.size() + 1;
    }
    *where = placed;
    *ref = placed++ | kNew | kind;
    return 1;
  };
  if (!writer->BeginSection(KVX_QVR_SECTION_NAMES)) return fail(EIO);
  ok = WalkDirs(root, [&](const KVX_SizeTree* node, uint64_t) {
    // The counters of a few names at a time are fetched together.
    constexpr size_t kBatch = 32;
    size_t lengths[kBatch];
    uint64_t hashes[kBatch];
    const Item* item = node->GetItemList()->first;
    while (item != nullptr) {
      const Item* from = item;
      size_t n = 0;
      for (; item != nullptr && n < kBatch; item = item->next, ++n) {
        if (next + n >= refs.size()) return 0;
        lengths[n] = strlen(item->name);
        hashes[n] = 0;
        const uint32_t ref = refs[next + n];
        if (!(ref & kNumbered) || patterns.Uses(ref & ~kNumbered) == 1) continue;
        hashes[n] = HashBytes(item->name, lengths[n]);
        repeats.Prefetch(hashes[n]);
      }
      item = from;
      for (size_t k = 0; k < n; ++k, item = item->next)
        if (!placeName(item, lengths[k], hashes[k], &refs[next++])) return 0;
    }
    return 1;
  });
  if (!ok || next != refs.size()) return fail(tooLarge ? EFBIG : KVX_ERR_BAD_CONTENT);
  if (!writer->EndSection()) return fail(EIO);

  // Tree blocks.
  done = 0;
  next = 0;
  uint32_t treeId = 0;
  uint32_t attributes = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  FractionTable fractions;
  std::unique_ptr<BlockWriter> block(new BlockWriter(writer));
  BlockWriter& b = *block;
  if (!writer->BeginSection(KVX_QVR_SECTION_TREE, KVX_QVR_TREE_LEVEL)) return fail(EIO);
  ok = WalkDirs(root, [&](const KVX_SizeTree* node, uint64_t reference) {
    // The count goes first; the walk below checks it, so a list whose count
    // went stale fails the save rather than writing a file no reader takes.
    const uint32_t count = node->GetItemList()->count;
    uint32_t written = 0;
    b.Room();
    b[KVX_QVR2_COL_RECORDS].Varint(KVX_ZigZag(uint64_t(node->GetTreeId()) - treeId));
    b[KVX_QVR2_COL_RECORDS].Varint(count);
    b[KVX_QVR2_COL_RECORDS].Varint(node->GetActionCount());
    b.AddRecord();
    treeId = node->GetTreeId();
    const uint64_t referenceSeconds = reference / KVX_QVR2_FRACTIONS;
    for (const Item* item = node->GetItemList()->first; item != nullptr; item = item->next) {
      if (next == refs.size()) return 0;
      const uint32_t ref = refs[next++];
      if (item->owner != owner && item->owner != 0 &&
          !std::binary_search(owners.begin(), owners.end(), item->owner))
        return 0;
      if (item->group != group && item->group != 0 &&
          !std::binary_search(groups.begin(), groups.end(), item->group))
        return 0;
      b.Room();
      const tagKVX_FILE_DATE& dates = item->dates;
      uint8_t flags = item->subtree != nullptr ? KVX_QVR2_DIR : 0;
      if (item->attributes == attributes) flags |= KVX_QVR2_SAME_ATTRIBUTES;
      if (item->owner == owner) flags |= KVX_QVR2_SAME_OWNER;
      if (item->group == group) flags |= KVX_QVR2_SAME_GROUP;
      if (dates.modification == dates.creation) flags |= KVX_QVR2_SAME_MODIFICATION;
      if (dates.access == dates.modification) flags |= KVX_QVR2_SAME_ACCESS;
      b[KVX_QVR2_COL_FLAGS].Byte(flags);
      b[KVX_QVR2_COL_NAMES].Varint((ref & kNew) ? 0 : uint64_t(ref & kPlace) + 1);
      if (!(ref & kWhole)) PutNumbers(b, item->name, strlen(item->name));
      if (item->subtree == nullptr) b[KVX_QVR2_COL_SIZES].Varint(item->size);
      const uint64_t creation = dates.creation / KVX_QVR2_FRACTIONS;
      b[KVX_QVR2_COL_CSEC].Varint(KVX_ZigZag(creation - referenceSeconds));
      PutFraction(b, fractions, KVX_QVR2_COL_CFRAC, dates.creation);
      uint64_t seconds = creation;
      if (!(flags & KVX_QVR2_SAME_MODIFICATION)) {
        const uint64_t modification = dates.modification / KVX_QVR2_FRACTIONS;
        b[KVX_QVR2_COL_MSEC].Varint(KVX_ZigZag(modification - seconds));
        PutFraction(b, fractions, KVX_QVR2_COL_MFRAC, dates.modification);
        seconds = modification;
      }
      if (!(flags & KVX_QVR2_SAME_ACCESS)) {
        const uint64_t access = dates.access / KVX_QVR2_FRACTIONS;
        b[KVX_QVR2_COL_ASEC].Varint(KVX_ZigZag(access - seconds));
        PutFraction(b, fractions, KVX_QVR2_COL_AFRAC, dates.access);
      }
      if (!(flags & KVX_QVR2_SAME_ATTRIBUTES)) b[KVX_QVR2_COL_IDS].Varint(item->attributes);
      if (!(flags & KVX_QVR2_SAME_OWNER)) b[KVX_QVR2_COL_IDS].Varint(item->owner);
      if (!(flags & KVX_QVR2_SAME_GROUP)) b[KVX_QVR2_COL_IDS].Varint(item->group);
      b.AddEntry();
      attributes = item->attributes;
      owner = item->owner;
      group = item->group;
      ++written;
      step(middle, last);
    }
    return (writer->GetError() == 0 && written == count) ? 1 : 0;
  });
  if (!ok || next != refs.size()) return fail(KVX_ERR_BAD_CONTENT);
  b.Flush();
  if (!writer->EndSection()) return fail(EIO);
  if (progress != nullptr) progress->SetProgress(last);
  return 1;
}
