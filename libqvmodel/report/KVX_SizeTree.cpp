/*
 * Keeps a directory's entries in a singly linked list and works on the tree that these lists and
 * the parent pointers form. Searches go down from an entry to its subtree; paths, ids and levels
 * are gathered by climbing m_parent to the root, whose own name takes no part. A full path is
 * measured and its names checked before a byte is written, and signatures and fault texts build on
 * that step. Sorting and deleting relink entries in place, so pointers to entries stay good while
 * the list order changes.
 */
#include "libqvmodel/report/KVX_SizeTree.h"

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_FileInfo.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Text.h"

namespace {

typedef tagKVX_SIZE_LIST_ITEM Item;

// Subtraction that stops at 0: Lower32(5, 2) is 3 and Lower32(2, 5) is 0, where plain unsigned
// arithmetic would wrap to a huge count.
uint32_t Lower32(uint32_t value, uint32_t by) { return value > by ? value - by : 0; }
uint64_t Lower64(uint64_t value, uint64_t by) { return value > by ? value - by : 0; }

// Whether a child's full name needs a "/" between its parent's and its own.
bool NeedsSeparator(const KVX_SizeTree* parent) {
  // An entry directly below the root is an input and already carries its whole path, so nothing
  // goes in front of it.
  if (parent == nullptr || parent->IsRootTree()) return false;
  const char* name = parent->GetName();
  size_t length = strlen(name);
  // An input named "/" brings its own separator: its child "etc" becomes "/etc", not "//etc".
  return length == 0 || name[length - 1] != '/';
}

// The pairwise order that SortItems uses to test whether a list is sorted already. It has to agree
// with the comparison in SortList, or a list fresh from the sort could fail the test and be sorted
// again on each call.
struct SortKey {
  uint32_t mode;
  int filtered;

  uint64_t Space(const Item* item) const {
    if (item->subtree != nullptr)
      return filtered ? item->subtree->GetFilterSpace() : item->subtree->GetTotalSpace();
    return (!filtered || item->selected) ? item->size : 0;
  }
  uint64_t Files(const Item* item) const {
    if (item->subtree != nullptr)
      return filtered ? item->subtree->GetFilterFiles() : item->subtree->GetTotalFiles();
    return (!filtered || item->selected) ? 1 : 0;
  }
  // True when a goes before b.
  bool Before(const Item* a, const Item* b) const {
    bool bySpace = mode == KVX_SORT_SPACE_DESC || mode == KVX_SORT_SPACE_ASC;
    uint64_t va = bySpace ? Space(a) : Files(a);
    uint64_t vb = bySpace ? Space(b) : Files(b);
    if (va != vb) return (mode == KVX_SORT_SPACE_DESC || mode == KVX_SORT_FILES_DESC) ? va > vb : va < vb;
    // Equal names count as being in order; with a strict test, a list holding two entries of equal
    // value and name would never pass as sorted. For the same reason this cannot serve as the
    // comparison of std::sort, which needs a strict one.
    return strcmp(a->name, b->name) <= 0;
  }
};

// A directory's entry as the sort sees it: its value, the first eight bytes
// of its name in an order that agrees with strcmp, and where it stood. The
// sort reads these rather than the entries themselves, which lie scattered
// over the tree's pages; names are compared only when their first eight
// bytes agree.
struct SortEntry {
  uint64_t value;
  uint64_t prefix;
  Item* item;
  uint32_t position;
};

// Packs the bytes with the first one highest, so comparing two numbers compares the names from the
// left. "ab" gives 0x6162000000000000, which sorts before "abc" because the missing bytes are
// zeros. The cast to unsigned char matters: strcmp compares unsigned bytes, and a sign-extended
// byte above 0x7F would spill over the ones before it.
uint64_t NamePrefix(const char* name) {
  uint64_t prefix = 0;
  int i = 0;
  for (; i < 8 && name[i] != 0; ++i) prefix = (prefix << 8) | static_cast<unsigned char>(name[i]);
  return prefix << (8 * (8 - i));
}

// In the order Before gives, equal entries keeping their places.
void SortList(tagKVX_SIZE_LIST* list, const SortKey& key, std::vector<Item*>* order) {
  const bool bySpace = key.mode == KVX_SORT_SPACE_DESC || key.mode == KVX_SORT_SPACE_ASC;
  const bool descending = key.mode == KVX_SORT_SPACE_DESC || key.mode == KVX_SORT_FILES_DESC;
  std::vector<SortEntry> entries;
  entries.reserve(list->count);
  uint32_t position = 0;
  for (Item* item = list->first; item != nullptr; item = item->next)
    entries.push_back({bySpace ? key.Space(item) : key.Files(item), NamePrefix(item->name), item, position++});
  // std::sort may swap equal elements, so the old position decides last and makes the result the
  // same as a stable sort.
  std::sort(entries.begin(), entries.end(), [descending](const SortEntry& a, const SortEntry& b) {
    if (a.value != b.value) return descending ? a.value > b.value : a.value < b.value;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int names = strcmp(a.item->name, b.item->name);
    return names != 0 ? names < 0 : a.position < b.position;
  });
  // Linked in sorted order: each entry is a stray cache line, asked for a
  // few steps ahead.
  constexpr size_t kAhead = 16;
  // Relinking can overwrite next freely because the entries were all collected above. For an empty
  // list the loop does nothing and last is set to null.
  Item* last = nullptr;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + kAhead < entries.size()) __builtin_prefetch(entries[i + kAhead].item, 1);
    const SortEntry& entry = entries[i];
    if (last != nullptr)
      last->next = entry.item;
    else
      list->first = entry.item;
    last = entry.item;
    if (order != nullptr) order->push_back(entry.item);
  }
  // The new last entry still points to its old successor, which would turn the list into a loop.
  if (last != nullptr) last->next = nullptr;
  list->last = last;
}

// The child directory of node named by [name, name + length).
KVX_SizeTree* ChildDir(const KVX_SizeTree* node, const char* name, size_t length) {
  // strncmp alone would let "src" match "src2"; the check for a terminator at length demands the
  // whole name. Files of that name are passed over.
  for (const Item* item = node->GetItemList()->first; item != nullptr; item = item->next)
    if (item->subtree != nullptr && strncmp(item->name, name, length) == 0 && item->name[length] == 0)
      return item->subtree;
  return nullptr;
}

// Walks path ("a/b/c", empty components skipped) down from node.
KVX_SizeTree* Walk(KVX_SizeTree* node, const char* path) {
  // A component that is not found makes node null and ends the walk, so a path is resolved
  // completely or not at all. "." and ".." get no special meaning and are looked up like other
  // names.
  while (node != nullptr && *path != 0) {
    if (*path == '/') {
      ++path;
      continue;
    }
    const char* end = strchr(path, '/');
    size_t length = end != nullptr ? static_cast<size_t>(end - path) : strlen(path);
    node = ChildDir(node, path, length);
    path += length;
  }
  return node;
}

}  // namespace

int KVX_SizeTree::GetItem(const char* name, tagKVX_SIZE_LIST_ITEM** out) const {
  if (out != nullptr) *out = nullptr;
  if (name == nullptr) return 0;
  for (Item* item = m_items.first; item != nullptr; item = item->next) {
    if (strcmp(item->name, name) == 0) {
      if (out != nullptr) *out = item;
      return 1;
    }
  }
  return 0;
}

void KVX_SizeTree::AddActionCount() {
  for (KVX_SizeTree* node = this; node != nullptr; node = node->m_parent) ++node->m_actionCount;
}

// Counts subdirectories as entries too: a node with 3 entries, one of them a directory holding 2
// files, gives 5. It recurses once per level of the tree.
uint32_t KVX_SizeTree::CalcTotalItems() const {
  uint32_t total = m_items.count;
  for (const Item* item = m_items.first; item != nullptr; item = item->next)
    if (item->subtree != nullptr) total += item->subtree->CalcTotalItems();
  return total;
}

uint32_t KVX_SizeTree::CalcLevel() const {
  uint32_t level = 0;
  for (const KVX_SizeTree* node = m_parent; node != nullptr; node = node->m_parent) ++level;
  return level;
}

// Climbs the parents twice, first to check the names and add up the length, then to write. For the
// input "/home" with "a" and "b" below it the first pass adds 2 + 2 + 5 = 9, the length of
// "/home/a/b". *outLength is set even when the result is 0, so a call with a null buffer serves to
// ask for the size.
int KVX_SizeTree::BuildFullName(char* buffer, uint32_t length, uint32_t* outLength) const {
  uint64_t total = 0;
  // A name that is no single item of its folder gives no path at all: what
  // is built here is acted on as text, where "." and ".." reach elsewhere.
  int sound = 1;
  for (const KVX_SizeTree* node = this; node != nullptr && !node->IsRootTree(); node = node->m_parent) {
    const size_t n = strlen(node->m_name);
    // Only names below the inputs are refused for holding a "/", hence the question whether the
    // parent is the root.
    if (NameFault(node->m_name, n, !node->m_parent->IsRootTree()) != nullptr) sound = 0;
    total += n + (NeedsSeparator(node->m_parent) ? 1 : 0);
  }
  if (outLength != nullptr) *outLength = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  if (!sound) {
    if (buffer != nullptr && length > 0) buffer[0] = 0;
    return 0;
  }
  // A total equal to length is refused as well, since the terminator needs one more byte.
  if (buffer == nullptr || total >= length) {
    if (buffer != nullptr && length > 0) buffer[0] = 0;
    return 0;
  }
  // Written from the end backwards, so no ancestor list is needed.
  size_t position = static_cast<size_t>(total);
  buffer[position] = 0;
  for (const KVX_SizeTree* node = this; node != nullptr && !node->IsRootTree(); node = node->m_parent) {
    size_t n = strlen(node->m_name);
    position -= n;
    memcpy(buffer + position, node->m_name, n);
    // Has to make the same choice as the measuring pass; then position ends at exactly 0.
    if (NeedsSeparator(node->m_parent)) buffer[--position] = '/';
  }
  return 1;
}

std::string KVX_SizeTree::DescribeFault(const char* fault, const KVX_SizeTree* parent, const char* name,
                                        size_t length) {
  std::string path;
  if (parent != nullptr && !parent->IsRootTree()) {
    uint32_t needed = 0;
    parent->BuildFullName(nullptr, 0, &needed);
    path.assign(needed, '\0');
    // The string has needed characters and its own terminator behind them, so needed + 1 bytes may
    // be written. If the parent's own path is refused, the text goes on with just "/" and the
    // name.
    if (!parent->BuildFullName(&path[0], needed + 1, nullptr)) path.clear();
    if (path.empty() || path.back() != '/') path += '/';
  }
  path.append(name, length);
  return std::string(fault) + " - \"" + KVX_VisibleText(path.data(), path.size()) + "\"";
}

int KVX_SizeTree::BuildFullNameEx(char* buffer, uint32_t length, uint32_t* outLength) const {
  if (buffer == nullptr || length == 0) return 0;
  uint32_t needed = 0;
  // The first try writes straight into the caller's buffer, and only a failure pays for a
  // temporary string. That try has already set needed, which sizes the string. When a name in the
  // path is refused, the second call fails too and the result is "" with length 0.
  if (BuildFullName(buffer, length, &needed)) {
    if (outLength != nullptr) *outLength = needed;
    return 1;
  }
  std::string full(needed, '\0');
  BuildFullName(&full[0], needed + 1, nullptr);
  KVX_StrnCpy(buffer, full.c_str(), length);
  if (outLength != nullptr) *outLength = static_cast<uint32_t>(strlen(buffer));
  return 1;
}

int KVX_SizeTree::BuildFullId(char* buffer, uint32_t length, uint32_t* outLength) const {
  std::string text;
  // Climbing meets the deepest id first, so each number is put in front of the text so far: 9,
  // then "4.9", then "1.4.9".
  for (const KVX_SizeTree* node = this; node != nullptr && !node->IsRootTree(); node = node->m_parent) {
    char number[16];
    snprintf(number, sizeof(number), "%" PRIu32, node->m_treeId);
    text.insert(0, text.empty() ? std::string(number) : std::string(number) + ".");
  }
  if (outLength != nullptr) *outLength = static_cast<uint32_t>(text.size());
  if (buffer == nullptr || text.size() >= length) {
    if (buffer != nullptr && length > 0) buffer[0] = 0;
    return 0;
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

int KVX_SizeTree::BuildSignature(char* buffer, uint32_t length) const {
  if (buffer == nullptr || length < 33) return 0;
  std::string data;
  if (IsRootTree()) {
    // The terminators keep inputs "ab" and "c" apart from "a" and "bc". The list order counts too,
    // so sorting the root's entries can change its signature.
    for (const Item* item = m_items.first; item != nullptr; item = item->next)
      data.append(item->name, strlen(item->name) + 1);
  } else {
    uint32_t needed = 0;
    BuildFullName(nullptr, 0, &needed);
    data.assign(needed, '\0');
    BuildFullName(&data[0], needed + 1, nullptr);
  }
  char digest[65];
  if (!KVX_Sha256Hex(data.data(), data.size(), digest, sizeof(digest))) return 0;
  // Only the first 32 of the 64 hex digits are kept.
  memcpy(buffer, digest, 32);
  buffer[32] = 0;
  return 1;
}

int KVX_SizeTree::DeleteItem(const char* name) {
  if (name == nullptr) return 0;
  Item* previous = nullptr;
  Item* item = m_items.first;
  while (item != nullptr && strcmp(item->name, name) != 0) {
    previous = item;
    item = item->next;
  }
  if (item == nullptr) return 0;
  if (previous != nullptr) previous->next = item->next;
  else m_items.first = item->next;
  // When the last entry goes, its predecessor takes over, or null if the list is now empty; a
  // stale last would point outside the list.
  if (m_items.last == item) m_items.last = previous;
  item->next = nullptr;
  m_items.count = Lower32(m_items.count, 1);
  if (item->subtree != nullptr) {
    const KVX_SizeTree* sub = item->subtree;
    // A directory takes away its subtree's directories and itself: with 10 here and 3 below the
    // entry, 6 remain.
    m_totalDirs = Lower32(m_totalDirs, sub->m_totalDirs);
    m_totalDirs = Lower32(m_totalDirs, 1);
    m_totalFiles = Lower32(m_totalFiles, sub->m_totalFiles);
    m_totalSpace = Lower64(m_totalSpace, sub->m_totalSpace);
  } else {
    m_fileCount = Lower32(m_fileCount, 1);
    m_totalFiles = Lower32(m_totalFiles, 1);
    // A file flagged as a hard link leaves the space total as it is, while the file counts still
    // fall.
    if (!(item->attributes & KVX_ATTR_SCAN_HARDLINK)) m_totalSpace = Lower64(m_totalSpace, item->size);
  }
  return 1;
}

int KVX_SizeTree::GetDirectory(const char* path, KVX_SizeTree** out) {
  if (out != nullptr) *out = nullptr;
  if (path == nullptr) return 0;
  KVX_SizeTree* found = nullptr;
  // Input names may contain "/" and cannot be split into components, so from the root the input is
  // matched as a prefix first and only the rest is walked.
  if (!IsRootTree() || *path == 0) {
    found = Walk(this, path);
  } else {
    size_t best = 0;
    for (Item* item = m_items.first; item != nullptr; item = item->next) {
      if (item->subtree == nullptr) continue;
      size_t n = strlen(item->name);
      if (n == 0 || n < best || strncmp(path, item->name, n) != 0) continue;
      // The prefix has to end at a component boundary: input "/home" holds "/home/a" but not
      // "/home2". An input ending in "/" has its boundary built in.
      if (path[n] != 0 && path[n] != '/' && item->name[n - 1] != '/') continue;
      KVX_SizeTree* node = Walk(item->subtree, path + n);
      // best rises only when the walk succeeds, so a longer input lacking the directory does not
      // hide a shorter one that has it. Of two inputs with the same name the first to succeed
      // stays.
      if (node != nullptr && (found == nullptr || n > best)) {
        found = node;
        best = n;
      }
    }
  }
  if (out != nullptr) *out = found;
  return found != nullptr ? 1 : 0;
}

int KVX_SizeTree::GetDirectoryById(uint32_t id, KVX_SizeTree** out) {
  if (out != nullptr) *out = nullptr;
  // An explicit stack replaces recursion, so a deep tree does not use up the call stack.
  std::vector<KVX_SizeTree*> pending(1, this);
  while (!pending.empty()) {
    KVX_SizeTree* node = pending.back();
    pending.pop_back();
    if (node->m_treeId == id) {
      if (out != nullptr) *out = node;
      return 1;
    }
    // Children go on in reverse so the walk meets them in entry order.
    size_t at = pending.size();
    for (Item* item = node->m_items.first; item != nullptr; item = item->next)
      if (item->subtree != nullptr) pending.push_back(item->subtree);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
  }
  return 0;
}

int KVX_SizeTree::GetDirectoryById(const char* fullId, uint32_t /*reserved*/, KVX_SizeTree** out) {
  if (out != nullptr) *out = nullptr;
  if (fullId == nullptr) return 0;
  KVX_SizeTree* node = this;
  const char* p = fullId;
  while (*p != 0) {
    uint64_t id = 0;
    const char* start = p;
    while (*p >= '0' && *p <= '9' && id <= UINT32_MAX) id = id * 10 + static_cast<uint64_t>(*p++ - '0');
    // Refuses an empty component, a number above 32 bits and other characters. The digit loop
    // stops once id passes UINT32_MAX, so the 64-bit value cannot overflow however many digits
    // follow.
    if (p == start || id > UINT32_MAX || (*p != 0 && *p != '.')) return 0;
    if (*p == '.') {
      ++p;
      // A trailing dot, as in "1.4.", is refused; the empty text skips the loop and gives this
      // node.
      if (*p == 0) return 0;
    }
    KVX_SizeTree* next = nullptr;
    for (Item* item = node->m_items.first; item != nullptr && next == nullptr; item = item->next)
      if (item->subtree != nullptr && item->subtree->m_treeId == id) next = item->subtree;
    if (next == nullptr) return 0;
    node = next;
  }
  if (out != nullptr) *out = node;
  return 1;
}

int KVX_SizeTree::SortItems(uint32_t mode, int filtered, std::vector<Item*>* order) {
  if (mode > KVX_SORT_FILES_ASC) return 0;
  SortKey key{mode, filtered};
  if (order != nullptr) {
    order->clear();
    order->reserve(m_items.count);
  }
  // A list shown again is in order already: one pass tells.
  bool sorted = true;
  // Each entry is pushed before it is compared, so a list that passes has filled order completely.
  // One that fails leaves only its first entries there, and they are cleared before the sort.
  for (Item* item = m_items.first; item != nullptr && sorted; item = item->next) {
    if (order != nullptr) order->push_back(item);
    if (item->next != nullptr) sorted = key.Before(item, item->next);
  }
  if (sorted) return 1;
  if (order != nullptr) order->clear();
  SortList(&m_items, key, order);
  return 1;
}

void KVX_SizeTree::ShowNode(uint32_t indent, uint32_t levels, uint32_t perLevel) const {
  uint32_t shown = 0;
  for (const Item* item = m_items.first; item != nullptr && shown < perLevel; item = item->next, ++shown) {
    char size[64];
    if (item->subtree != nullptr) {
      char files[64];
      KVX_FormatCount(item->subtree->m_totalFiles, " Files", files, sizeof(files));
      KVX_FormatSize(item->subtree->m_totalSpace, size, sizeof(size));
      printf("%*s%s/ - %s, %s\n", static_cast<int>(indent * 2), "", KVX_VisibleText(item->name).c_str(), files, size);
      // Show passes 1 and levels + 1, so with levels 2 entries are printed at indents 1 and 2 and
      // the descent stops there.
      if (indent + 1 < levels) item->subtree->ShowNode(indent + 1, levels, perLevel);
    } else {
      KVX_FormatSize(item->size, size, sizeof(size));
      printf("%*s%s - %s\n", static_cast<int>(indent * 2), "", KVX_VisibleText(item->name).c_str(), size);
    }
  }
  // With 10 entries and perLevel 4 this prints "... 6 more".
  if (shown < m_items.count)
    printf("%*s... %" PRIu32 " more\n", static_cast<int>(indent * 2), "", m_items.count - shown);
}

int KVX_SizeTree::Show(uint32_t levels, uint32_t perLevel) const {
  char path[KVX_PATH_SIZE];
  char files[64];
  char size[64];
  BuildFullNameEx(path, sizeof(path), nullptr);
  KVX_FormatCount(m_totalFiles, " Files", files, sizeof(files));
  KVX_FormatSize(m_totalSpace, size, sizeof(size));
  printf("%s - %s, %s\n", IsRootTree() ? "/" : KVX_VisibleText(path).c_str(), files, size);
  if (levels > 0) ShowNode(1, levels + 1, perLevel);
  return 1;
}

// With m_parent null the node counts as a root again. An entry of the former parent that points
// here is not changed.
void KVX_SizeTree::Reset() {
  m_items = {nullptr, nullptr, 0, 0};
  m_actionCount = m_fileCount = m_totalDirs = m_totalFiles = 0;
  m_totalSpace = 0;
  m_filterItems = m_filterFiles = 0;
  m_filterSpace = 0;
  m_name = "";
  m_treeId = 0;
  m_parent = nullptr;
  m_scanUpdateId = 0;
}
