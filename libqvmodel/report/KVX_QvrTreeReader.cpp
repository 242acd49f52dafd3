/*
 * Rebuilds a report's directory tree from its name section and its tree section. Read loads and
 * checks the name block first, closes that section, then hands the block to ReadTree1 or ReadTree2
 * by the report's version. Both walk the records with an explicit stack in place of recursion,
 * check ids, depth and entry totals as they go, and take items, nodes and built names from the
 * report's pool through helpers that charge the decode bound first. Finish gives the name block to
 * the report at the very end, because entries point into it. A return of 0 leaves a partly built
 * tree whose names may be gone, so the report is usable only after 1.
 */
#include "libqvmodel/report/KVX_QvrTreeReader.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Saturate.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvmodel/report/KVX_QvrTree.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_Varint.h"

namespace {

// Known-id check with a one-entry cache: neighbouring entries mostly share owners.
class IdSet {
 public:
  // The list is kept by reference, so it must outlive the set, and it must be sorted ascending for
  // the binary search in Has.
  explicit IdSet(const std::vector<uint32_t>& ids) : m_ids(ids) {}
  bool Has(uint32_t id) {
    // Id 0 passes without being listed, which also makes 0 a harmless starting value for the
    // cache.
    if (id == 0 || id == m_last) return true;
    if (!std::binary_search(m_ids.begin(), m_ids.end(), id)) return false;
    // Cached only after a successful search, so an unknown id cannot pass on a second try.
    m_last = id;
    return true;
  }

 private:
  // Not owned: the vector belongs to the caller of KVX_QvrTreeReader::Read.
  const std::vector<uint32_t>& m_ids;
  uint32_t m_last = 0;
};

// Version 1: the string block is the names entries point into.
int ReadTree1(KVX_QvrReader* reader, uint32_t treeSection, KVX_SizeReport* report, std::unique_ptr<char[]> block,
              uint64_t blockSize, IdSet& knownOwners, IdSet& knownGroups, KVX_ProgressObj* progress, uint32_t first,
              uint32_t last) {
  // Stays valid when the block is moved into the report at the end, since moving a unique_ptr
  // hands over the array without relocating it.
  const char* base = block.get();
  if (!reader->OpenSection(treeSection)) return 0;
  // Offset of the next new name. It advances only for entries without an explicit offset, so
  // repeated names do not disturb the order of the new ones.
  uint64_t cursor = 0;
  // These running values live outside the record loop on purpose: dates and "as before" flags
  // refer to the previous entry in the stream, even when that entry belongs to another directory.
  uint64_t creation = 0;
  uint32_t attributes = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t maxTreeId = 0;
  uint64_t done = 0;
  uint64_t entries = 0;
  const uint64_t rawTotal = reader->GetRawLeft();
  // Directories whose records are still to come, with their depth; the last element owns the next
  // record in the stream. The root starts at depth 0.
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
    // The head must be consumed before the next check, because GetRawLeft counts bytes not yet
    // consumed.
    reader->SetData(p);
    // Rejects an impossible count before anything is built for it: with 400 raw bytes left and at
    // least 4 bytes an entry, no more than 100 entries can follow.
    if (count > reader->GetRawLeft() / KVX_QVR_ENTRY_MIN) {
      reader->SetFailure("entry count past the end");
      return 0;
    }
    // Summed over the records in 64 bits, so many records with modest counts are held to the same
    // bound as a single large one.
    entries += count;
    if (entries > reader->GetEntryBound()) {
      reader->SetFailure("tree holds more entries than the report's %" PRIu64, reader->GetEntryBound());
      return 0;
    }
    node->SetTreeId(treeId);
    node->SetActionCount(actions);
    if (treeId > maxTreeId) maxTreeId = treeId;
    // Marks where this record's subdirectories begin on the stack, for the reversal after the
    // loop.
    size_t at = pending.size();
    for (uint32_t i = 0; i < count; ++i) {
      // Fill may move or replace the buffered bytes, so both pointers are fetched again for each
      // entry.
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
      if (flags & KVX_QVR_ENTRY_OFFSET) {
        uint64_t offset;
        if (!KVX_GetVarint(&p, end, &offset)) return cut();
        if (offset >= blockSize) {
          reader->SetFailure("name offset outside the string block");
          return 0;
        }
        // The offset need not be the start of a listed name; strlen still stops inside the block,
        // because Read made sure its last byte is a NUL.
        name = base + offset;
      } else {
        if (cursor >= blockSize) {
          reader->SetFailure("name offset outside the string block");
          return 0;
        }
        name = base + cursor;
        cursor += strlen(name) + 1;
      }
      const size_t length = strlen(name);
      // The last argument is false for the root's own entries, which are judged by a different
      // rule from names inside a directory.
      if (const char* fault = KVX_SizeTree::NameFault(name, length, depth > 0)) {
        reader->SetFailure("%s", KVX_SizeTree::DescribeFault(fault, node, name, length).c_str());
        return 0;
      }
      // A directory stores no size. Its entry keeps 0 here until the totals are worked out in
      // Finish.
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
      // Checked for each entry, including one that inherits its ids, so the starting value 0 is
      // covered too.
      if (!knownOwners.Has(owner) || !knownGroups.Has(group)) {
        reader->SetFailure("unknown owner or group id");
        return 0;
      }
      // The limit applies to the child's depth. Refusing here keeps later walks of the tree within
      // KVX_QVR_MAX_DEPTH levels.
      if (dir && depth + 1 > KVX_QVR_MAX_DEPTH) {
        reader->SetFailure("directories nested deeper than %u levels", KVX_QVR_MAX_DEPTH);
        return 0;
      }
      // A null result stands for a refused charge as well as a failed allocation; either one ends
      // the load.
      tagKVX_SIZE_LIST_ITEM* item = KVX_QvrTreeReader::NewItem(reader, report, node, name);
      KVX_SizeTree* child = dir && item != nullptr ? KVX_QvrTreeReader::NewNode(reader, report, node, name) : nullptr;
      if (item == nullptr || (dir && child == nullptr)) {
        reader->SetFailure("out of memory");
        return 0;
      }
      // Zigzag codes 0, 1, 2, 3 mean 0, -1, 1, -2. With a previous creation of 1000, a code of 3
      // gives 998; unsigned addition handles the negative step by wrapping.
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
      // Reports once every 65536 entries, placing the consumed share of the section between first
      // and last: with 10 and 90, half the bytes give 50.
      if (progress != nullptr && (++done & 0xFFFF) == 0 && rawTotal > 0)
        progress->SetProgress(first + static_cast<uint32_t>((last - first) *
                                                            (rawTotal - reader->GetRawLeft()) / rawTotal));
    }
    // Children were pushed in entry order, but the stack is popped from the back. Reversing [A, B]
    // to [B, A] makes A's record next, and A's own children then land above B, which matches the
    // depth-first stream.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
  }
  // Refuses raw bytes left over after the last record, so a tree that ends early is not taken as
  // complete.
  if (!reader->CloseSection()) return 0;
  // Version 1 sums no totals while reading, hence the final 1, which has Finish compute them.
  KVX_QvrTreeReader::Finish(report, std::move(block), maxTreeId, 1);
  if (progress != nullptr) progress->SetProgress(last);
  return 1;
}

// Version 2: what a pattern of the name block holds.
constexpr uint8_t kNumbers = 0x01;  // numbers go in: kept coded, built per name
// Lets the tree reader test for a slash once per pattern instead of scanning the name of each
// entry that uses it.
constexpr uint8_t kSlash = 0x02;    // a "/" among its bytes

// Finds where each pattern starts and what it holds. One without numbers is
// the name itself: its escapes are undone in place (the result is never
// longer), so entries point straight at it.
int ParsePatterns(KVX_QvrReader* reader, char* block, uint64_t size, std::vector<uint32_t>* starts,
                  std::vector<uint8_t>* kinds) {
  // An empty block yields no patterns, so a tree with any entry is refused later by the index
  // check in ReadTree2. A null block is not touched.
  if (size == 0) return 1;
  // Sized exactly: they live as long as the load.
  size_t count = 0;
  // Each NUL ends one pattern, so their number is the exact size of both lists. A NUL straight
  // after an escape would break that, but the loop below refuses it.
  for (const char* p = block; (p = static_cast<const char*>(memchr(p, 0, block + size - p))) != nullptr; ++p)
    ++count;
  // Five bytes a pattern, charged before the two reservations that use them.
  if (!reader->Charge(count * (sizeof(uint32_t) + sizeof(uint8_t)))) return 0;
  starts->reserve(count);
  kinds->reserve(count);
  uint64_t in = 0;
  // The block ends with a NUL: no pattern reads past it.
  while (in < size) {
    const uint64_t start = in;
    uint8_t kind = 0;
    int escaped = 0;
    for (;;) {
      char c = block[in++];
      if (c == 0) break;
      if (c == static_cast<char>(KVX_QVR2_NUMBER)) {
        // Such a pattern keeps its escapes: undoing them now would make a literal 0x01 look like
        // the mark of a number.
        kind |= kNumbers;
      } else if (c == static_cast<char>(KVX_QVR2_ESCAPE)) {
        // Cannot run past the block: its last byte is a NUL, so an escape is not the last byte,
        // and an escaped NUL is refused before another byte is read.
        c = block[in++];
        if (c != static_cast<char>(KVX_QVR2_NUMBER) && c != static_cast<char>(KVX_QVR2_ESCAPE)) {
          reader->SetFailure("bad escape in the name block");
          return 0;
        }
        escaped = 1;
      } else if (c == '/') {
        kind |= kSlash;
      }
    }
    // For example the bytes a, 0x02, 0x01, b, NUL become a, 0x01, b, NUL. The bytes between the
    // new end and the old one stay unused, since the scan has already moved past them.
    if (escaped && !(kind & kNumbers)) {
      uint64_t out = start;
      for (uint64_t i = start; block[i] != 0; ++i) {
        if (block[i] == static_cast<char>(KVX_QVR2_ESCAPE)) ++i;
        block[out++] = block[i];
      }
      block[out] = 0;
    }
    starts->push_back(static_cast<uint32_t>(start));
    kinds->push_back(kind);
  }
  return 1;
}

// The current block of the tree section, with a read position in each column.
class Columns {
 public:
  // The reader must have the tree section open before the first Take call, and it is not owned.
  explicit Columns(KVX_QvrReader* reader) : m_reader(reader) {}

  // Takes the next record or entry, moving to the next block when the
  // current one is used up.
  int TakeRecord() {
    // Next succeeds also for a block that holds entries but no records, as when a long record
    // spills over. That is fine for TakeEntry, while a record due at that point is refused by the
    // second test.
    if (m_records == 0 && !Next()) return 0;
    if (m_records == 0) return Refuse("block without the record due");
    --m_records;
    return 1;
  }
  int TakeEntry() {
    if (m_entries == 0 && !Next()) return 0;
    if (m_entries == 0) return Refuse("block without the entry due");
    --m_entries;
    return 1;
  }
  // 1 when the block is used up to its last byte (of the columns read).
  int UsedUp() const {
    // Before the first block all counts are zero and all pointers null, so this holds and Next can
    // load it.
    if (m_records != 0 || m_entries != 0) return 0;
    for (int c = 0; c < KVX_QVR2_COLUMNS; ++c)
      if (m_at[c] != m_end[c] && !(m_skipped & (1u << c))) return 0;
    return 1;
  }
  // From here on only the records, flags, sizes and ids are read: what the
  // other columns hold is left unread (and unchecked).
  void SkipNamesAndTimes() {
    // Takes effect for the block already loaded as well, so columns read only partly up to now no
    // longer fail UsedUp. Ids stay in use because attributes decide whether a file's space counts.
    m_skipped = ~((1u << KVX_QVR2_COL_RECORDS) | (1u << KVX_QVR2_COL_FLAGS) | (1u << KVX_QVR2_COL_SIZES) |
                  (1u << KVX_QVR2_COL_IDS));
  }

  // Each read is bounded by its own column's end, so a damaged value cannot run on into the next
  // column.
  int Varint(int column, uint64_t* value) { return KVX_GetVarint(&m_at[column], m_end[column], value); }
  int Varint32(int column, uint32_t* value) { return KVX_GetVarint32(&m_at[column], m_end[column], value); }
  int Byte(int column, uint8_t* value) {
    if (m_at[column] == m_end[column]) return 0;
    *value = *m_at[column]++;
    return 1;
  }
  // Returns 0 so that callers can fail in one statement. The text goes through "%s" because it may
  // contain an entry's name with percent signs in it.
  int Refuse(const char* why) {
    m_reader->SetFailure("%s", why);
    return 0;
  }

 private:
  int Next() {
    // Loading overwrites the buffer, so anything still unread in the old block must be refused
    // first.
    if (!UsedUp()) return Refuse("block holds more than its records");
    // A header is at most 19 varints.
    if (!m_reader->Fill(KVX_VARINT_MAX * (2 + KVX_QVR2_COLUMNS))) return 0;
    const uint8_t* p = m_reader->Data();
    const uint8_t* end = m_reader->DataEnd();
    if (p == end) return Refuse("tree records missing");
    uint64_t length[KVX_QVR2_COLUMNS];
    uint64_t total = 0;
    if (!KVX_GetVarint(&p, end, &m_records) || !KVX_GetVarint(&p, end, &m_entries))
      return Refuse("block header cut short");
    for (int c = 0; c < KVX_QVR2_COLUMNS; ++c) {
      if (!KVX_GetVarint(&p, end, &length[c])) return Refuse("block header cut short");
      // Bounding each length before adding keeps the sum of the 17 columns small, far from 64-bit
      // overflow.
      if (length[c] > KVX_QVR2_BLOCK_MAX) return Refuse("block too long");
      total += length[c];
    }
    // Consumes the header so that GetRawLeft below measures what follows it. The test also refuses
    // a block with neither records nor entries, so each accepted block brings something to take.
    m_reader->SetData(p);
    // Every entry has its flags byte, every record at least three bytes.
    if (total > KVX_QVR2_BLOCK_MAX || total > m_reader->GetRawLeft() || m_entries != length[KVX_QVR2_COL_FLAGS] ||
        m_records > length[KVX_QVR2_COL_RECORDS] / 3 || (m_records == 0 && m_entries == 0))
      return Refuse("block header does not fit its block");
    // The buffer is reused and replaced only by a larger one, and just the growth is charged:
    // blocks of 1 MiB, 3 MiB and 2 MiB charge 1, 2 and 0 MiB.
    if (total > m_capacity) {
      if (!m_reader->Charge(total - m_capacity)) return 0;
      m_data.reset(new (std::nothrow) uint8_t[total]);
      m_capacity = m_data ? total : 0;
      if (!m_data) return Refuse("out of memory");
    }
    if (!m_reader->Read(m_data.get(), static_cast<size_t>(total))) return 0;
    // Columns lie back to back, so each one's end is the next one's start.
    const uint8_t* at = m_data.get();
    for (int c = 0; c < KVX_QVR2_COLUMNS; ++c) {
      m_at[c] = at;
      at += length[c];
      m_end[c] = at;
    }
    return 1;
  }

  KVX_QvrReader* m_reader;
  std::unique_ptr<uint8_t[]> m_data;
  uint64_t m_capacity = 0;
  // Read position and end of each column, both pointing into m_data; they are set anew for each
  // block.
  const uint8_t* m_at[KVX_QVR2_COLUMNS] = {};
  const uint8_t* m_end[KVX_QVR2_COLUMNS] = {};
  uint64_t m_records = 0;
  uint64_t m_entries = 0;
  // One bit for each column that UsedUp does not check.
  uint32_t m_skipped = 0;
};

// Decimal digits of value at out, most significant first; their count.
// Two digits a step: the division is what a name's numbers cost.
size_t PutDecimal(char* out, uint64_t value) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // Enough for the largest 64-bit value, which has 20 digits. They are filled from the end because
  // the lowest digits come out first.
  char digits[20];
  char* const end = digits + sizeof(digits);
  char* p = end;
  // The wide division is used only until the rest fits 32 bits, where dividing can be cheaper.
  while (value > UINT32_MAX) {
    const uint64_t rest = value / 100;
    p -= 2;
    memcpy(p, kPairs + 2 * (value - rest * 100), 2);
    value = rest;
  }
  uint32_t small = static_cast<uint32_t>(value);
  // 12345 leaves 45, then 23, and the 1 is written after the loop.
  while (small >= 100) {
    const uint32_t rest = small / 100;
    p -= 2;
    memcpy(p, kPairs + 2 * (small - rest * 100), 2);
    small = rest;
  }
  // One or two digits remain. Zero also gets here and is written as "0", which the number forms in
  // ReadTree2 rely on.
  if (small >= 10) {
    p -= 2;
    memcpy(p, kPairs + 2 * small, 2);
  } else {
    *--p = static_cast<char>('0' + small);
  }
  const size_t n = static_cast<size_t>(end - p);
  memcpy(out, p, n);
  return n;
}

// seconds * 10^7 + fraction, 0 when past 64 bits.
int Combine(uint64_t seconds, uint64_t fraction, uint64_t* time) {
  // Tested before multiplying, so the product cannot wrap. A negative step that took seconds below
  // zero has become a huge unsigned value and is normally caught here too.
  if (seconds > (UINT64_MAX - fraction) / KVX_QVR2_FRACTIONS) return 0;
  *time = seconds * KVX_QVR2_FRACTIONS + fraction;
  return 1;
}

// Builds the tree from the column blocks and sums the totals during the same pass. With top set, a
// chain of directories holding one entry each is built down to the first one with another count;
// that directory's entries are built too, but what lies below them is only counted. Returns 1, or
// 0 with the failure set in the reader.
int ReadTree2(KVX_QvrReader* reader, uint32_t treeSection, KVX_SizeReport* report, std::unique_ptr<char[]> block,
              uint64_t blockSize, IdSet& knownOwners, IdSet& knownGroups, KVX_ProgressObj* progress, uint32_t first,
              uint32_t last, int top) {
  // Offset and kind of each pattern, both indexed by pattern number.
  std::vector<uint32_t> starts;
  std::vector<uint8_t> kinds;
  if (!ParsePatterns(reader, block.get(), blockSize, &starts, &kinds)) return 0;
  const char* base = block.get();

  if (!reader->OpenSection(treeSection)) return 0;
  Columns columns(reader);
  std::vector<uint32_t> fractions;
  // Work space for one name built from a pattern, reused for each such name.
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[KVX_QVR2_NAME_MAX + 64]);
  if (!scratch) {
    reader->SetFailure("out of memory");
    return 0;
  }
  // Index of the pattern that the next reference of 0 takes; explicit references leave it alone.
  size_t nextPattern = 0;
  uint32_t treeId = 0;
  uint32_t attributes = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t maxTreeId = 0;
  uint64_t done = 0;
  uint64_t entries = 0;
  const uint64_t rawTotal = reader->GetRawLeft();
  // Below the listed level (top only), a record is counted into the
  // directory of that level that holds it instead of being built.
  enum Counted { kBuilt, kListed, kBelow };
  struct Pending {
    KVX_SizeTree* node;  // for kBelow, the directory of the listed level it counts into
    tagKVX_SIZE_LIST_ITEM* item;  // the directory's entry in its parent
    uint32_t depth;
    Counted counted;
  };
  // Stack of records still to come, the next one at the back, as in ReadTree1.
  std::vector<Pending> pending;
  // Totals are summed as the tree comes: a directory's own entries while
  // they are read, its subtree's when the stream has left it (the open
  // directories are the path from the root to the current one).
  std::vector<Pending> open;
  // Totals are accumulated by reading and setting again, so the root has to start from zero.
  KVX_SizeTree* root = report->GetSizeTree();
  root->SetFileCount(0);
  root->SetTotalDirs(0);
  root->SetTotalFiles(0);
  root->SetTotalSpace(0);
  // Folds the innermost open directory into its parent and writes its space into its entry. It
  // needs at least two open directories: the root has neither a parent nor an entry.
  auto close = [&]() {
    const Pending done = open.back();
    open.pop_back();
    KVX_SizeTree* parent = open.back().node;
    parent->SetTotalDirs(KVX_SatAdd(parent->GetTotalDirs(), done.node->GetTotalDirs()));
    parent->SetTotalFiles(KVX_SatAdd(parent->GetTotalFiles(), done.node->GetTotalFiles()));
    parent->SetTotalSpace(KVX_SatAdd(parent->GetTotalSpace(), done.node->GetTotalSpace()));
    // Final by now: the stream has left this directory, so all its subdirectories have been folded
    // in.
    done.item->size = done.node->GetTotalSpace();
  };
  pending.push_back(Pending{root, nullptr, 0, kBuilt});
  auto cut = [&]() { return columns.Refuse("tree column cut short"); };
  // A record's head: the tree id (from the previous record's), entry count
  // and action count.
  auto head = [&](uint32_t* count, uint32_t* actions) {
    // Ids may go down as well as up: after id 10, a code of 3 means -2 and gives 8.
    uint64_t delta;
    if (!columns.TakeRecord()) return 0;
    if (!columns.Varint(KVX_QVR2_COL_RECORDS, &delta) || !columns.Varint32(KVX_QVR2_COL_RECORDS, count) ||
        !columns.Varint32(KVX_QVR2_COL_RECORDS, actions))
      return cut();
    // The report's own totals bound the entries before any is built.
    entries += *count;
    if (entries > reader->GetEntryBound()) {
      reader->SetFailure("tree holds more entries than the report's %" PRIu64, reader->GetEntryBound());
      return 0;
    }
    // Worked out in 64 bits, so a step below zero shows up as a huge value and fails the same test
    // as one past 32 bits.
    const uint64_t id = treeId + KVX_UnZigZag(delta);
    if (id > UINT32_MAX) return columns.Refuse("tree id out of range");
    treeId = static_cast<uint32_t>(id);
    if (treeId > maxTreeId) maxTreeId = treeId;
    return 1;
  };
  // A record below the listed level: its entries' counts and space go to
  // the listed directory; names and times are neither read nor needed, as
  // every entry that is built came before it in the stream.
  auto countBelow = [&](const Pending& at) {
    // Takes a record of either counted kind. For one below the listed level, at.node is already
    // the listed directory, so deeper levels add straight to it without nodes of their own.
    uint32_t count;
    uint32_t actions;
    if (!head(&count, &actions)) return 0;
    // Only the listed directory's own record describes its node; records further down must not
    // overwrite its id and action count.
    if (at.counted == kListed) {
      at.node->SetTreeId(treeId);
      at.node->SetActionCount(actions);
    }
    uint32_t files = 0;
    uint32_t dirs = 0;
    uint64_t space = 0;
    const size_t firstChild = pending.size();
    for (uint32_t i = 0; i < count; ++i) {
      if (!columns.TakeEntry()) return 0;
      uint8_t flags;
      if (!columns.Byte(KVX_QVR2_COL_FLAGS, &flags)) return cut();
      if (flags & ~KVX_QVR2_KNOWN) return columns.Refuse("unknown entry flags");
      const bool dir = (flags & KVX_QVR2_DIR) != 0;
      uint64_t size = 0;
      if (!dir && !columns.Varint(KVX_QVR2_COL_SIZES, &size)) return cut();
      // Ids are still decoded and carried on, since a later entry may refer back to them by its
      // flags.
      if (!(flags & KVX_QVR2_SAME_ATTRIBUTES) && !columns.Varint32(KVX_QVR2_COL_IDS, &attributes)) return cut();
      if (!(flags & KVX_QVR2_SAME_OWNER) && !columns.Varint32(KVX_QVR2_COL_IDS, &owner)) return cut();
      if (!(flags & KVX_QVR2_SAME_GROUP) && !columns.Varint32(KVX_QVR2_COL_IDS, &group)) return cut();
      if (!knownOwners.Has(owner) || !knownGroups.Has(group)) return columns.Refuse("unknown owner or group id");
      if (dir) {
        if (at.depth + 1 > KVX_QVR_MAX_DEPTH) {
          reader->SetFailure("directories nested deeper than %u levels", KVX_QVR_MAX_DEPTH);
          return 0;
        }
        ++dirs;
        // Passes the listed directory on unchanged. The item is null because these directories
        // have no entry and are not put on the open list.
        pending.push_back(Pending{at.node, nullptr, at.depth + 1, kBelow});
      } else {
        ++files;
        // An entry marked as a hard link counts as a file but adds no space.
        if (!(attributes & KVX_ATTR_SCAN_HARDLINK)) KVX_SatAddTo(&space, size);
      }
    }
    // The file count covers the directory's own files, unlike the totals below, which include
    // everything under it.
    if (at.counted == kListed) at.node->SetFileCount(files);
    at.node->SetTotalDirs(KVX_SatAdd(at.node->GetTotalDirs(), dirs));
    at.node->SetTotalFiles(KVX_SatAdd(at.node->GetTotalFiles(), files));
    at.node->SetTotalSpace(KVX_SatAdd(at.node->GetTotalSpace(), space));
    // Visited in stream order, so each record is met at its own depth.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(firstChild), pending.end());
    return 1;
  };
  // A time's fraction: from the table, or the next new one, which joins it
  // while there is room.
  auto fraction = [&](int column, uint64_t* value) {
    // With an empty table, references 0, 0, 2 and new values 5, 7 give 5, 7, 7.
    uint64_t ref;
    if (!columns.Varint(column, &ref)) return cut();
    if (ref == 0) {
      if (!columns.Varint(KVX_QVR2_COL_NEWFRAC, value)) return cut();
      if (*value >= KVX_QVR2_FRACTIONS) return columns.Refuse("fraction of a second too large");
      // A new value is still returned when the table is full; it just cannot be referred to later.
      if (fractions.size() < KVX_QVR2_FRACTION_TABLE) fractions.push_back(static_cast<uint32_t>(*value));
      return 1;
    }
    if (ref > fractions.size()) return columns.Refuse("fraction outside its table");
    *value = fractions[ref - 1];
    return 1;
  };
  while (!pending.empty()) {
    // A copy, because pushing children onto pending may reallocate it.
    const Pending at = pending.back();
    pending.pop_back();
    if (at.counted == kBelow) {
      if (!countBelow(at)) return 0;
      continue;
    }
    while (!open.empty() && open.back().node != at.node->GetParentTree()) close();
    // Directories the stream has left were closed just above, so the back of the list is now this
    // one's parent, or the list is empty for the root.
    open.push_back(at);
    if (at.counted == kListed) {
      // Safe to skip from here on: a listed directory appears only after the record that holds all
      // listed ones was built in full, and no built record follows it. Repeating the call changes
      // nothing.
      columns.SkipNamesAndTimes();
      if (!countBelow(at)) return 0;
      continue;
    }
    tagKVX_SIZE_LIST* list = at.node->GetItemList();
    uint32_t files = 0;
    uint32_t dirs = 0;
    uint64_t space = 0;
    uint32_t count;
    uint32_t actions;
    if (!head(&count, &actions)) return 0;
    at.node->SetTreeId(treeId);
    at.node->SetActionCount(actions);
    // The level a listing shows: past the lone directories from the root.
    const Counted below = top && count != 1 ? kListed : kBuilt;
    // Times are coded against the parent directory's modification, in whole seconds. The root has
    // no entry, so its entries count from 0.
    const uint64_t referenceSeconds = at.item != nullptr ? at.item->dates.modification / KVX_QVR2_FRACTIONS : 0;
    size_t firstChild = pending.size();
    for (uint32_t i = 0; i < count; ++i) {
      if (!columns.TakeEntry()) return 0;
      uint8_t flags;
      uint64_t ref;
      if (!columns.Byte(KVX_QVR2_COL_FLAGS, &flags) || !columns.Varint(KVX_QVR2_COL_NAMES, &ref)) return cut();
      if (flags & ~KVX_QVR2_KNOWN) return columns.Refuse("unknown entry flags");
      // References 0, 0, 1, 0 select patterns 0, 1, 0 and 2.
      const uint64_t index = ref == 0 ? nextPattern++ : ref - 1;
      if (index >= starts.size()) return columns.Refuse("name outside the name block");
      const char* name = base + starts[index];
      if (kinds[index] & kNumbers) {
        // The pattern's bytes, each number put in where its mark is.
        char* out = scratch.get();
        // Each turn of the loop demands 38 spare bytes below KVX_QVR2_NAME_MAX, more than one turn
        // can write, so the scratch buffer is not overrun.
        size_t length = 0;
        for (const char* p = name; *p != 0; ++p) {
          // Room for a byte, or for a number's zeros and 20 digits.
          if (length + KVX_QVR2_MAX_DIGITS + 20 > KVX_QVR2_NAME_MAX) return columns.Refuse("name too long");
          if (*p == static_cast<char>(KVX_QVR2_ESCAPE)) {
            out[length++] = *++p;
            continue;
          }
          if (*p != static_cast<char>(KVX_QVR2_NUMBER)) {
            out[length++] = *p;
            continue;
          }
          uint8_t form;
          if (!columns.Byte(KVX_QVR2_COL_FORMS, &form)) return cut();
          if (form > KVX_QVR2_MAX_FORM) return columns.Refuse("unknown number form");
          // "007" has two leading zeros and a one-byte value, so its form is 19. "000" has form
          // 18: two zeros, no value bytes, and the last 0 comes from PutDecimal.
          const uint32_t zeros = form / 9;
          const uint32_t width = form % 9;
          uint64_t value = 0;
          for (uint32_t b = 0; b < width; ++b) {
            uint8_t byte;
            // The three lowest bytes have a column each and the rest share one. 300 takes 0x2C
            // from the first column and 0x01 from the second.
            if (!columns.Byte(b < 3 ? KVX_QVR2_COL_BYTE0 + static_cast<int>(b) : KVX_QVR2_COL_BYTES, &byte))
              return cut();
            value |= uint64_t(byte) << (8 * b);
          }
          memset(out + length, '0', zeros);
          length += zeros;
          length += PutDecimal(out + length, value);
        }
        // The scratch text has no ending NUL and is overwritten by the next name, so it is copied
        // into the report with its length given.
        name = KVX_QvrTreeReader::CopyName(reader, report, out, length);
        if (name == nullptr) return columns.Refuse("out of memory");
      }
      // Judged only where it may fail: a number gives digits, so only a plain
      // pattern can be "", "." or "..", and "/" was noted with the block.
      const bool plain = !(kinds[index] & kNumbers);
      if ((at.depth > 0 && (kinds[index] & kSlash)) || (plain && (name[0] == 0 || name[0] == '.'))) {
        const size_t length = strlen(name);
        if (const char* fault = KVX_SizeTree::NameFault(name, length, at.depth > 0))
          return columns.Refuse(KVX_SizeTree::DescribeFault(fault, at.node, name, length).c_str());
      }
      const bool dir = (flags & KVX_QVR2_DIR) != 0;
      uint64_t size = 0;
      if (!dir && !columns.Varint(KVX_QVR2_COL_SIZES, &size)) return cut();
      uint64_t seconds;
      uint64_t part;
      tagKVX_FILE_DATE dates;
      if (!columns.Varint(KVX_QVR2_COL_CSEC, &seconds) || !fraction(KVX_QVR2_COL_CFRAC, &part)) return cut();
      // The same variable carries on through all three times: from a reference of 100, steps of +5
      // and +2 give creation 105 and modification 107, and access then counts from 107. A time
      // marked equal leaves it as it is.
      seconds = referenceSeconds + KVX_UnZigZag(seconds);
      if (!Combine(seconds, part, &dates.creation)) return columns.Refuse("time out of range");
      dates.modification = dates.creation;
      if (!(flags & KVX_QVR2_SAME_MODIFICATION)) {
        uint64_t step;
        if (!columns.Varint(KVX_QVR2_COL_MSEC, &step) || !fraction(KVX_QVR2_COL_MFRAC, &part)) return cut();
        seconds += KVX_UnZigZag(step);
        if (!Combine(seconds, part, &dates.modification)) return columns.Refuse("time out of range");
      }
      dates.access = dates.modification;
      if (!(flags & KVX_QVR2_SAME_ACCESS)) {
        uint64_t step;
        if (!columns.Varint(KVX_QVR2_COL_ASEC, &step) || !fraction(KVX_QVR2_COL_AFRAC, &part)) return cut();
        seconds += KVX_UnZigZag(step);
        if (!Combine(seconds, part, &dates.access)) return columns.Refuse("time out of range");
      }
      if (!(flags & KVX_QVR2_SAME_ATTRIBUTES) && !columns.Varint32(KVX_QVR2_COL_IDS, &attributes)) return cut();
      if (!(flags & KVX_QVR2_SAME_OWNER) && !columns.Varint32(KVX_QVR2_COL_IDS, &owner)) return cut();
      if (!(flags & KVX_QVR2_SAME_GROUP) && !columns.Varint32(KVX_QVR2_COL_IDS, &group)) return cut();
      if (!knownOwners.Has(owner) || !knownGroups.Has(group)) return columns.Refuse("unknown owner or group id");
      if (dir && at.depth + 1 > KVX_QVR_MAX_DEPTH) {
        reader->SetFailure("directories nested deeper than %u levels", KVX_QVR_MAX_DEPTH);
        return 0;
      }
      // Filled here whole, so not cleared first.
      auto* item = static_cast<tagKVX_SIZE_LIST_ITEM*>(KVX_QvrTreeReader::Alloc(reader, report, sizeof(tagKVX_SIZE_LIST_ITEM)));
      KVX_SizeTree* child = dir && item != nullptr ? KVX_QvrTreeReader::NewNode(reader, report, at.node, name) : nullptr;
      if (item == nullptr || (dir && child == nullptr)) return columns.Refuse("out of memory");
      // A field added to the item type needs a line here, as nothing else gives it a value.
      item->next = nullptr;
      item->subtree = child;
      item->name = name;
      // For a directory this is 0 until close writes its total space.
      item->size = size;
      item->dates = dates;
      item->attributes = attributes;
      item->owner = owner;
      item->selected = 0;
      item->group = group;
      // Appended at the tail, so the list keeps the stream's order.
      if (list->last != nullptr) list->last->next = item;
      else list->first = item;
      list->last = item;
      ++list->count;
      if (dir) {
        ++dirs;
        // The item goes along because the child's record needs its modification time, and close
        // writes its size.
        pending.push_back(Pending{child, item, at.depth + 1, below});
      } else {
        ++files;
        if (!(attributes & KVX_ATTR_SCAN_HARDLINK)) KVX_SatAddTo(&space, size);
      }
      if (progress != nullptr && (++done & 0xFFFF) == 0 && rawTotal > 0)
        progress->SetProgress(first + static_cast<uint32_t>((last - first) *
                                                            (rawTotal - reader->GetRawLeft()) / rawTotal));
    }
    // Only direct entries are added here; subdirectories add theirs when they are closed.
    at.node->SetFileCount(files);
    at.node->SetTotalDirs(KVX_SatAdd(at.node->GetTotalDirs(), dirs));
    at.node->SetTotalFiles(KVX_SatAdd(at.node->GetTotalFiles(), files));
    at.node->SetTotalSpace(KVX_SatAdd(at.node->GetTotalSpace(), space));
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(firstChild), pending.end());
  }
  while (open.size() > 1) close();
  // Catches entries left in the last block, while CloseSection catches further bytes after it.
  if (!columns.UsedUp()) return columns.Refuse("block holds more than its records");
  if (!reader->CloseSection()) return 0;
  // The totals were summed on the way, so Finish is told not to compute them again.
  KVX_QvrTreeReader::Finish(report, std::move(block), maxTreeId, 0);
  if (progress != nullptr) progress->SetProgress(last);
  return 1;
}
}  // namespace

namespace {
// Pool bytes of an allocation of length.
constexpr uint64_t Rounded(uint64_t length) { return (length + 7) & ~uint64_t(7); }
}  // namespace

// Charges first, so the report's pool does not grow past the decode bound. Pool sizes are rounded
// up to 8 bytes: 13 are charged as 16.
tagKVX_SIZE_LIST_ITEM* KVX_QvrTreeReader::NewItem(KVX_QvrReader* reader, KVX_SizeReport* report,
                                                  KVX_SizeTree* parent, const char* name) {
  if (!reader->Charge(Rounded(sizeof(tagKVX_SIZE_LIST_ITEM)))) return nullptr;
  return report->NewItem(parent, name);
}

// For callers that fill in the memory themselves, as ReadTree2 does for its items.
void* KVX_QvrTreeReader::Alloc(KVX_QvrReader* reader, KVX_SizeReport* report, uint32_t length) {
  if (!reader->Charge(Rounded(length))) return nullptr;
  return report->AllocAligned(length);
}

// Only the node itself is charged; the name passed in is already paid for with the name block or
// by CopyName.
KVX_SizeTree* KVX_QvrTreeReader::NewNode(KVX_QvrReader* reader, KVX_SizeReport* report, KVX_SizeTree* parent,
                                         const char* name) {
  if (!reader->Charge(Rounded(sizeof(KVX_SizeTree)))) return nullptr;
  return report->NewNode(parent, name, 0);
}

// The extra byte is for the ending NUL. Unlike the other helpers, this one charges the length
// without rounding.
const char* KVX_QvrTreeReader::CopyName(KVX_QvrReader* reader, KVX_SizeReport* report, const char* name,
                                        size_t length) {
  if (!reader->Charge(length + 1)) return nullptr;
  return report->CopyName(name, length);
}

// Called as the last step of a successful read, after the section is closed. From here on the
// report owns the names its entries point to.
void KVX_QvrTreeReader::Finish(KVX_SizeReport* report, std::unique_ptr<char[]> block, uint32_t maxTreeId,
                               int totals) {
  report->m_nameBlock = std::move(block);
  // One past the highest id read, so 41 gives 42. The highest 32-bit value stays as it is instead
  // of wrapping to 0.
  report->m_nextTreeId = maxTreeId == UINT32_MAX ? maxTreeId : maxTreeId + 1;
  if (totals) report->UpdateTotals();
}

// Needs KVX_QvrReader::CheckClaims to have passed, since until then the entry bound is 0 and any
// non-empty name block is refused. The owner and group lists must be sorted and stay alive during
// the call. Progress runs from first to last.
int KVX_QvrTreeReader::Read(KVX_QvrReader* reader, uint32_t namesSection, uint32_t treeSection,
                            KVX_SizeReport* report, const std::vector<uint32_t>& owners,
                            const std::vector<uint32_t>& groups, KVX_ProgressObj* progress,
                            uint32_t first, uint32_t last, int top) {
  // Name block, grown with what really decompresses rather than what the
  // table claims, and never past what the reader judged the file may claim
  // (KVX_QvrReader::CheckClaims). Its names are counted as they come: no
  // more than the report's entries.
  const tagKVX_QVR_SECTION& names = reader->GetSection(namesSection);
  const uint64_t entryBound = reader->GetEntryBound();
  if (names.rawLength > entryBound * KVX_QVR_ENTRY_RAW_MAX) {
    reader->SetFailure("name block longer than the report's entries take");
    return 0;
  }
  const uint64_t blockSize = names.rawLength;
  std::unique_ptr<char[]> block;
  // The full length is charged at once, so the growth steps below charge nothing more.
  if (!reader->Charge(blockSize) || !reader->OpenSection(namesSection)) return 0;
  if (blockSize > 0) {
    // Starts at 16 times the stored length, but at least 1 MiB and at most the claimed size. A
    // section of 10 KiB claiming 5 MiB starts at 1 MiB and grows to 2, 4 and 5 MiB as data really
    // arrives.
    uint64_t capacity = std::min<uint64_t>(blockSize, std::max<uint64_t>(names.storedLength * 16, 1u << 20));
    block.reset(new (std::nothrow) char[capacity]);
    uint64_t have = 0;
    uint64_t counted = 0;
    while (block && have < blockSize) {
      if (have == capacity) {
        uint64_t grown = std::min<uint64_t>(blockSize, capacity * 2);
        std::unique_ptr<char[]> larger(new (std::nothrow) char[grown]);
        // If the larger buffer could not be had, the move below leaves block null, which ends the
        // loop and is reported after it.
        if (larger) memcpy(larger.get(), block.get(), have);
        block = std::move(larger);
        capacity = grown;
        if (!block) break;
      }
      // Reading at most 1 MiB at a time lets the name count stop a bad block early instead of
      // after the whole of it.
      size_t n = static_cast<size_t>(std::min<uint64_t>(capacity - have, 1u << 20));
      if (!reader->Read(block.get() + have, n)) return 0;
      for (const char* p = block.get() + have, *end = p + n;
           (p = static_cast<const char*>(memchr(p, 0, static_cast<size_t>(end - p)))) != nullptr; ++p)
        ++counted;
      if (counted > entryBound) {
        reader->SetFailure("name block holds more names than the report's %" PRIu64 " entries", entryBound);
        return 0;
      }
      have += n;
    }
    if (!block) {
      reader->SetFailure("out of memory");
      return 0;
    }
    // Both tree readers search for NULs without a length, so this last byte is what keeps them
    // inside the block.
    if (block[blockSize - 1] != 0) {
      reader->SetFailure("name block not ended");
      return 0;
    }
  }
  // Also needed for an empty block, as only one section can be open and the tree section comes
  // next.
  if (!reader->CloseSection()) return 0;
  // Separate sets, so that alternating between owner and group checks does not spoil either one's
  // cache.
  IdSet knownOwners(owners);
  IdSet knownGroups(groups);
  // Version 1 has no counting mode: top is dropped and the tree is built in full.
  if (reader->GetVersion() == 1)
    return ReadTree1(reader, treeSection, report, std::move(block), blockSize, knownOwners, knownGroups, progress,
                     first, last);
  return ReadTree2(reader, treeSection, report, std::move(block), blockSize, knownOwners, knownGroups, progress,
                   first, last, top);
}
