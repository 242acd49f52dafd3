/*
 * Stores directory paths as a tree of names, so paths with the same leading directories share
 * nodes. Intern has Child find or add one node per name in a hash table that Grow enlarges, and
 * Length and Write rebuild the text through the parent links. Nodes never move, so a pointer from
 * Intern holds as long as the store does.
 */
#include "libqvcore/writers/KVX_SizeChangePaths.h"

#include <cstring>
#include <new>

namespace {

// The parent's address seeds the hash, so one name under two parents usually lands apart. The high
// half is folded in because the bucket index uses the low bits.
uint32_t HashOf(const KVX_SizeChangePaths::Dir* parent, const char* text, uint32_t length) {
  uint64_t hash = 14695981039346656037ull ^ reinterpret_cast<uintptr_t>(parent);
  for (uint32_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

KVX_SizeChangePaths::~KVX_SizeChangePaths() {
  for (Dir* dir : m_buckets) {
    while (dir != nullptr) {
      Dir* next = dir->next;
      ::operator delete(dir);
      dir = next;
    }
  }
}

void KVX_SizeChangePaths::Release() {
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int KVX_SizeChangePaths::Grow() {
  std::vector<Dir*> buckets;
  // The size stays a power of two so that hash & (size - 1) picks the bucket: 256 at first, 512
  // when node 257 is added.
  size_t size = m_buckets.empty() ? 256 : m_buckets.size() * 2;
  try {
    buckets.assign(size, nullptr);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (Dir* dir : m_buckets) {
    while (dir != nullptr) {
      Dir* next = dir->next;
      Dir*& head = buckets[dir->hash & (size - 1)];
      dir->next = head;
      head = dir;
      dir = next;
    }
  }
  m_buckets.swap(buckets);
  return 1;
}

const KVX_SizeChangePaths::Dir* KVX_SizeChangePaths::Child(const Dir* parent, const char* text, uint32_t length) {
  uint32_t hash = HashOf(parent, text, length);
  if (!m_buckets.empty()) {
    for (Dir* dir = m_buckets[hash & (m_buckets.size() - 1)]; dir != nullptr; dir = dir->next)
      if (dir->hash == hash && dir->parent == parent && dir->length == length &&
          memcmp(dir->Text(), text, length) == 0)
        return dir;
  }
  // A failed Grow ends the insert only when there is no table yet; otherwise the old table is
  // still whole and its chains just get longer.
  if (m_count >= m_buckets.size() && !Grow() && m_buckets.empty()) return nullptr;
  void* memory = ::operator new(sizeof(Dir) + length, std::nothrow);
  if (memory == nullptr) return nullptr;
  Dir* dir = new (memory) Dir{parent, nullptr, hash, length};
  memcpy(reinterpret_cast<char*>(dir + 1), text, length);
  Dir*& head = m_buckets[hash & (m_buckets.size() - 1)];
  dir->next = head;
  head = dir;
  ++m_count;
  return dir;
}

const KVX_SizeChangePaths::Dir* KVX_SizeChangePaths::Intern(const char* text, size_t length) {
  if (text == nullptr || length > UINT32_MAX) return nullptr;
  std::lock_guard<std::mutex> hold(m_lock);
  const Dir* dir = nullptr;
  size_t start = 0;
  const size_t last = m_lastText.size();
  // A matching prefix must also end at a name: after "a/b", "a/b/c" looks up only "c" from offset
  // 4, while "a/bc" walks from the top.
  if (m_last != nullptr && length >= last && (last == 0 || memcmp(m_lastText.data(), text, last) == 0)) {
    if (length == last) return m_last;
    // A directory below the last one: only its own names are looked up.
    if (text[last] == '/') {
      dir = m_last;
      start = last + 1;
    }
  }
  for (;;) {
    const char* slash = static_cast<const char*>(memchr(text + start, '/', length - start));
    size_t end = slash != nullptr ? static_cast<size_t>(slash - text) : length;
    dir = Child(dir, text + start, static_cast<uint32_t>(end - start));
    if (dir == nullptr) return nullptr;
    if (end == length) break;
    start = end + 1;
  }
  try {
    m_lastText.assign(text, text + length);
    m_last = dir;
  } catch (const std::bad_alloc&) {
    m_last = nullptr;
    m_lastText.clear();
  }
  return dir;
}

size_t KVX_SizeChangePaths::Length(const Dir* dir) {
  if (dir == nullptr) return 0;
  size_t length = dir->length;
  for (dir = dir->parent; dir != nullptr; dir = dir->parent) length += dir->length + 1;
  return length;
}

// Fills backwards, as nodes link only to parents. The caller provides Length(dir) bytes before
// end, 3 for "a/b"; no terminating zero is written.
void KVX_SizeChangePaths::Write(const Dir* dir, char* end) {
  for (; dir != nullptr; dir = dir->parent) {
    end -= dir->length;
    memcpy(end, dir->Text(), dir->length);
    if (dir->parent != nullptr) *--end = '/';
  }
}
