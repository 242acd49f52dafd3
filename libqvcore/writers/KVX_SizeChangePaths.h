#pragma once
// The directories named by the changes of one list, each held once as a
// node under its parent: a comparison records tens of thousands of changes
// per directory tree, and their paths share all but the last name. Shared by
// the list and its changes through a count, so a change taken out of the list
// keeps its directory after the list is gone.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class KVX_SizeChangePaths {
 public:
  // One name of a directory path below its parent's; the text follows it.
  struct Dir {
    const Dir* parent;
    Dir* next;  // in the same bucket
    uint32_t hash;
    uint32_t length;
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
  };

  // Starts with one reference, the creator's.
  KVX_SizeChangePaths() = default;
  KVX_SizeChangePaths(const KVX_SizeChangePaths&) = delete;
  KVX_SizeChangePaths& operator=(const KVX_SizeChangePaths&) = delete;

  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  // Frees the store with the last reference.
  void Release();

  // The node of a directory path (its names split at each "/", kept exactly,
  // empty ones included); null when out of memory.
  const Dir* Intern(const char* text, size_t length);

  // The path of a node: its length, and writing it so that it ends at end.
  static size_t Length(const Dir* dir);
  static void Write(const Dir* dir, char* end);

 private:
  ~KVX_SizeChangePaths();
  const Dir* Child(const Dir* parent, const char* text, uint32_t length);
  int Grow();

  std::atomic<uint32_t> m_refs{1};
  std::mutex m_lock;
  std::vector<Dir*> m_buckets;
  size_t m_count = 0;
  // Consecutive changes mostly lie in one directory or just below it.
  const Dir* m_last = nullptr;
  std::vector<char> m_lastText;
};
