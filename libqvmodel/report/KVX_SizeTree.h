#pragma once
// One directory node of a report's size tree and its entries. Nodes, entries
// and names live in the report's page pool (or its name block once loaded);
// a node never frees them and has no copy.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_SizeTree;

// One entry of a directory: a file, or a subdirectory with its node.
struct tagKVX_SIZE_LIST_ITEM {
  tagKVX_SIZE_LIST_ITEM* next;  // null at the end
  KVX_SizeTree* subtree;        // null for a file
  const char* name;
  uint64_t size;  // a file's bytes; a subdirectory's total space
  tagKVX_FILE_DATE dates;
  uint32_t attributes;
  uint32_t owner;     // user id in the report's owner list, 0 for none
  uint32_t selected;  // set by the size filter
  uint32_t group;     // group id in the report's group list, 0 for none
};

struct tagKVX_SIZE_LIST {
  tagKVX_SIZE_LIST_ITEM* first;
  tagKVX_SIZE_LIST_ITEM* last;
  uint32_t count;
  uint32_t value;
};

// Sort modes of SortItems.
constexpr uint32_t KVX_SORT_SPACE_DESC = 0;
constexpr uint32_t KVX_SORT_FILES_DESC = 1;
constexpr uint32_t KVX_SORT_SPACE_ASC = 2;
constexpr uint32_t KVX_SORT_FILES_ASC = 3;

class KVX_SizeTree : public KVX_Object {
 public:
  KVX_SizeTree() = default;
  ~KVX_SizeTree() override = default;
  KVX_SizeTree(const KVX_SizeTree&) = delete;
  KVX_SizeTree& operator=(const KVX_SizeTree&) = delete;

  int IsValid() const { return 1; }
  tagKVX_SIZE_LIST* GetItemList() { return &m_items; }
  const tagKVX_SIZE_LIST* GetItemList() const { return &m_items; }
  // The first entry of exactly that name (bytes compared).
  int GetItem(const char* name, tagKVX_SIZE_LIST_ITEM** out) const;

  uint32_t GetActionCount() const { return m_actionCount; }
  void SetActionCount(uint32_t n) { m_actionCount = n; }
  // Adds 1 here and in every ancestor.
  void AddActionCount();
  uint32_t GetFileCount() const { return m_fileCount; }
  void SetFileCount(uint32_t n) { m_fileCount = n; }
  uint32_t GetTotalDirs() const { return m_totalDirs; }
  void SetTotalDirs(uint32_t n) { m_totalDirs = n; }
  void AddTotalDirs() { ++m_totalDirs; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t n) { m_totalFiles = n; }
  void AddTotalFiles() { ++m_totalFiles; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t n) { m_totalSpace = n; }
  void AddTotalSpace(uint64_t n) { m_totalSpace += n; }
  uint32_t GetFilterItems() const { return m_filterItems; }
  void SetFilterItems(uint32_t n) { m_filterItems = n; }
  void AddFilterItems(uint32_t n) { m_filterItems += n; }
  uint32_t GetFilterFiles() const { return m_filterFiles; }
  void SetFilterFiles(uint32_t n) { m_filterFiles = n; }
  void AddFilterFiles(uint32_t n) { m_filterFiles += n; }
  uint64_t GetFilterSpace() const { return m_filterSpace; }
  void SetFilterSpace(uint64_t n) { m_filterSpace = n; }
  void AddFilterSpace(uint64_t n) { m_filterSpace += n; }
  // The pointer is kept, not copied. "" for the root.
  const char* GetName() const { return m_name; }
  void SetName(const char* name) { m_name = name != nullptr ? name : ""; }
  uint32_t GetTreeId() const { return m_treeId; }
  void SetTreeId(uint32_t id) { m_treeId = id; }
  KVX_SizeTree* GetParentTree() const { return m_parent; }
  void SetParentTree(KVX_SizeTree* parent) { m_parent = parent; }
  int IsRootTree() const { return m_parent == nullptr ? 1 : 0; }
  uint32_t GetScanUpdateId() const { return m_scanUpdateId; }
  void SetScanUpdateId(uint32_t id) { m_scanUpdateId = id; }

  // Entries of the whole subtree.
  uint32_t CalcTotalItems() const;
  // Depth below the root (root 0, the inputs 1).
  uint32_t CalcLevel() const;

  // The full path: the inputs' names joined with one "/" to the names below;
  // the root gives "". *outLength gets the text length; when the buffer
  // cannot hold it and its terminator the result is 0 and nothing is cut.
  int BuildFullName(char* buffer, uint32_t length, uint32_t* outLength) const;
  // The same, cut at a UTF-8 boundary to fit; 0 only without a buffer.
  int BuildFullNameEx(char* buffer, uint32_t length, uint32_t* outLength) const;
  // A text id of this directory ("" for the root, else the tree ids from the
  // input down, joined by "."), valid for the report's life and across its
  // file. 0 when the buffer is short.
  int BuildFullId(char* buffer, uint32_t length, uint32_t* outLength) const;
  // 32 hex digits of SHA-256 over the full name (the root: every input's
  // name, each with its terminator, in order). length must be at least 33.
  int BuildSignature(char* buffer, uint32_t length) const;

  // Unlinks the first entry of that name and lowers this node's counts and
  // totals (at 0 they stay 0); the ancestors are the caller's.
  int DeleteItem(const char* name);
  // A full path from the root (the longest input that holds it wins); below
  // the root a path relative to this node. "" gives this node.
  int GetDirectory(const char* path, KVX_SizeTree** out);
  // The first directory of the subtree (this node included) with that tree id.
  int GetDirectoryById(uint32_t id, KVX_SizeTree** out);
  // A text id from BuildFullId, resolved from this node; the number is unused.
  int GetDirectoryById(const char* fullId, uint32_t reserved, KVX_SizeTree** out);

  // Orders this node's entries: 0 space descending, 1 files descending,
  // 2 space ascending, 3 files ascending. A directory counts its subtree's
  // totals (filter totals when filtered), a file its size and 1 (when
  // filtered, only if the filter selected it); ties by name bytes. 0 for
  // another mode. order (optional) gets the entries in their new order, read
  // in the same walk that finds a list in order already.
  int SortItems(uint32_t mode, int filtered, std::vector<tagKVX_SIZE_LIST_ITEM*>* order = nullptr);

  // Why a report may not hold an entry of this name, or null when it may.
  // Below the inputs a name is one item of its folder, so "", ".", ".." and
  // any "/" would make a path built from it reach another place; an input is
  // a full path, yet never "", "." or "..". Every reader and builder of a
  // tree asks this one judge.
  static const char* NameFault(const char* name, size_t length, int belowInputs) {
    if (length == 0) return "empty name";
    if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))
      return length == 1 ? "entry named \".\"" : "entry named \"..\"";
    if (belowInputs && memchr(name, '/', length) != nullptr) return "name with \"/\" below the inputs";
    return nullptr;
  }
  // "fault - path" naming the refused entry of parent (null for the root),
  // its bytes made visible, for a log or a refusal.
  static std::string DescribeFault(const char* fault, const KVX_SizeTree* parent, const char* name, size_t length);

  // Prints the subtree to stdout: levels deep, at most perLevel entries a node.
  int Show(uint32_t levels, uint32_t perLevel) const;

  // Empties the node back to a fresh root (nothing is freed).
  void Reset();

 private:
  void ShowNode(uint32_t indent, uint32_t levels, uint32_t perLevel) const;

  // Eight-byte members first: a tree holds a node per directory, so no
  // padding between them.
  tagKVX_SIZE_LIST m_items = {nullptr, nullptr, 0, 0};
  uint64_t m_totalSpace = 0;
  uint64_t m_filterSpace = 0;
  const char* m_name = "";
  KVX_SizeTree* m_parent = nullptr;
  uint32_t m_actionCount = 0;
  uint32_t m_fileCount = 0;
  uint32_t m_totalDirs = 0;
  uint32_t m_totalFiles = 0;
  uint32_t m_filterItems = 0;
  uint32_t m_filterFiles = 0;
  uint32_t m_treeId = 0;
  uint32_t m_scanUpdateId = 0;
};
