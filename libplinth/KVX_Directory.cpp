/*
 * Builds a listing of one directory level, either from the file system (Parse) or from a
 * configuration object (Deserialize), and can sort, search, total and serialize it. Both builders
 * begin with ClearAll and then initialise the pool, because items, names and owner texts are all
 * allocated from it. Each finished item is linked by Append into the directory list or the file
 * list, which Sort, Find and Serialize then walk. A failure in either builder after that start
 * clears the partial listing again.
 */
#include "libplinth/KVX_Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Text.h"

namespace {

// Pool buffers are packed with no gap; keeping every request a multiple of 8
// keeps the items that follow names aligned.
constexpr uint32_t RoundUp8(size_t n) { return static_cast<uint32_t>((n + 7) & ~size_t{7}); }

// Adds at the tail through list->last, so items keep the order of the calls. It overwrites
// item->next, which lets Sort pass in items that still carry old links.
void Append(tagKVX_DIR_LIST* list, tagKVX_DIR_ITEM* item) {
  item->next = nullptr;
  if (list->last)
    list->last->next = item;
  else
    list->first = item;
  list->last = item;
  ++list->count;
}

int CompareNames(const tagKVX_DIR_ITEM* a, const tagKVX_DIR_ITEM* b) {
  tagKVX_SORT_ENTRY first{const_cast<tagKVX_DIR_ITEM*>(a), a->name};
  tagKVX_SORT_ENTRY second{const_cast<tagKVX_DIR_ITEM*>(b), b->name};
  return kvx_compare_items(&first, &second);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

KVX_Directory::KVX_Directory() { KVX_StrnCpy(m_fileFilter, "*", sizeof(m_fileFilter)); }

KVX_Directory::~KVX_Directory() = default;

// Returns null when the pool gives no memory. The size includes the terminator and is rounded up:
// a 5-letter name needs 6 bytes and takes 8.
char* KVX_Directory::CopyText(const char* text) {
  size_t length = strlen(text);
  auto* copy = static_cast<char*>(m_pool.AllocBuffer(RoundUp8(length + 1)));
  if (copy) memcpy(copy, text, length + 1);
  return copy;
}

// The lists point into the pool, so they are reset together with it, and item pointers handed out
// earlier must not be used afterwards. The filter, the parse flags and the match callback survive.
int KVX_Directory::ClearAll() {
  m_dirList = tagKVX_DIR_LIST{};
  m_fileList = tagKVX_DIR_LIST{};
  m_pool.ClearAll();
  m_date = tagKVX_FILE_DATE{};
  m_attributes = 0;
  m_userName[0] = 0;
  m_fullPath[0] = 0;
  return 1;
}

// path must not be this object's own GetFullPath(), since ClearAll empties that buffer before path
// is tested. flags are only stored here; they do not change what is listed.
int KVX_Directory::Parse(const char* path, const char* filter, uint32_t flags, uint32_t /*level*/,
                         uint32_t /*updateAttributes*/, uint32_t* error) {
  auto fail = [this, error](int code) {
    ClearAll();
    if (error) *error = static_cast<uint32_t>(code);
    return 0;
  };
  ClearAll();
  if (!path || !*path) return fail(EINVAL);
  if (strlen(path) >= sizeof(m_fullPath)) return fail(ENAMETOOLONG);
  if (!filter || !*filter || strcmp(filter, "*.*") == 0) filter = "*";
  // A cut filter would list other files than asked for.
  if (strlen(filter) >= sizeof(m_fileFilter)) return fail(ENAMETOOLONG);
  KVX_StrnCpy(m_fullPath, path, sizeof(m_fullPath));
  KVX_StrnCpy(m_fileFilter, filter, sizeof(m_fileFilter));
  m_parseFlags = flags;
  if (!m_pool.Init()) return fail(ENOMEM);

  // O_DIRECTORY makes open fail for anything but a directory. If path itself is a link to a
  // directory, that link is followed, unlike links among the entries.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    // fdopendir takes over fd only when it succeeds, so fd is closed here by hand. errno is saved
    // first because close may change it.
    int code = errno;
    close(fd);
    return fail(code);
  }

  struct statx st;
  uint32_t code = 0;
  // Asks the open descriptor, not the path, so the values belong to the directory being listed
  // even if the path is renamed meanwhile.
  if (!KVX_StatxAt(fd, "", AT_EMPTY_PATH, &st, &code)) return fail(static_cast<int>(code));
  KVX_GetStatxDates(&st, &m_date);
  m_attributes = KVX_GetStatxAttributes(&st, path);
  KVX_GetUserNameById(st.stx_uid, m_userName, sizeof(m_userName));

  // Most entries share a handful of owners: resolve each uid once.
  std::unordered_map<uint32_t, char*> owners;
  while (true) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // reset each round because calls in the loop body may have set it.
    errno = 0;
    struct dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail(errno);
      break;
    }
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (!KVX_StatxAt(fd, name, 0, &st, nullptr)) continue;

    const uint32_t attributes = KVX_GetStatxAttributes(&st, name);
    const bool isDir = attributes & KVX_ATTR_DIRECTORY;
    // Subdirectories skip both tests. For other entries the callback is asked only after the name
    // has matched the filter.
    if (!isDir) {
      if (fnmatch(m_fileFilter, name, 0) != 0) continue;
      if (m_matchCallback && !m_matchCallback(m_fullPath, name, attributes, m_matchUserData)) continue;
    }

    // A new uid gets a null slot, filled below through this reference. Items of the same owner
    // then share one pool text, so changing it through one item changes it for the others.
    char*& owner = owners[st.stx_uid];
    if (!owner) {
      char text[KVX_NAME_SIZE];
      KVX_GetUserNameById(st.stx_uid, text, sizeof(text));
      owner = CopyText(text);
      if (!owner) return fail(ENOMEM);
    }
    auto* item = static_cast<tagKVX_DIR_ITEM*>(m_pool.AllocBuffer(RoundUp8(sizeof(tagKVX_DIR_ITEM))));
    if (!item) return fail(ENOMEM);
    item->name = CopyText(name);
    if (!item->name) return fail(ENOMEM);
    item->userName = owner;
    item->size = isDir ? 0 : st.stx_size;
    KVX_GetStatxDates(&st, &item->date);
    item->attributes = attributes;
    item->ownerId = st.stx_uid;
    Append(isDir ? &m_dirList : &m_fileList, item);
  }
  if (error) *error = 0;
  return 1;
}

namespace {

int SerializeDates(KVX_ConfigObj* object, const tagKVX_FILE_DATE& date) {
  return object->AddField("Created", date.creation, 0) && object->AddField("Modified", date.modification, 0) &&
         object->AddField("Accessed", date.access, 0);
}

// Results are ignored, so callers zero the dates beforehand.
void DeserializeDates(const KVX_ConfigObj* object, tagKVX_FILE_DATE* date) {
  object->GetField("Created", &date->creation);
  object->GetField("Modified", &date->modification);
  object->GetField("Accessed", &date->access);
}

// An empty list still gets its node. On failure the entries added so far stay in parent.
int SerializeList(KVX_ConfigObj* parent, const char* name, const tagKVX_DIR_LIST& list) {
  KVX_ConfigObj* node = parent->AddConfigObj(name);
  if (!node) return 0;
  for (const tagKVX_DIR_ITEM* item = list.first; item; item = item->next) {
    KVX_ConfigObj* entry = node->AddConfigObj("Item");
    if (!entry || !entry->AddField("Name", item->name, 0) ||
        !entry->AddField("UserName", item->userName ? item->userName : "", 0) ||
        !entry->AddField("Size", item->size, 0) || !SerializeDates(entry, item->date) ||
        !entry->AddField("Attributes", item->attributes, 0) || !entry->AddField("OwnerId", item->ownerId, 0))
      return 0;
  }
  return 1;
}

}  // namespace

int KVX_Directory::Serialize(KVX_ConfigObj* object) const {
  if (!object) return 0;
  return object->AddField("Path", m_fullPath, 0) && object->AddField("Filter", m_fileFilter, 0) &&
         object->AddField("Flags", m_parseFlags, 0) && object->AddField("Attributes", m_attributes, 0) &&
         object->AddField("UserName", m_userName, 0) && SerializeDates(object, m_date) &&
         SerializeList(object, "Dirs", m_dirList) && SerializeList(object, "Files", m_fileList);
}

// Only "Path" and each entry's "Name" are required; a missing "Dirs" or "Files" node leaves that
// list empty. The pool must be initialised before the first CopyText.
int KVX_Directory::Deserialize(const KVX_ConfigObj* object) {
  ClearAll();
  if (!object || !object->IsFieldExists("Path") || !m_pool.Init()) return 0;
  object->GetField("Path", m_fullPath, sizeof(m_fullPath));
  char filter[KVX_NAME_SIZE] = "*";
  object->GetField("Filter", filter, sizeof(filter));
  SetFileFilter(filter);
  object->GetField("Flags", &m_parseFlags);
  object->GetField("Attributes", &m_attributes);
  object->GetField("UserName", m_userName, sizeof(m_userName));
  DeserializeDates(object, &m_date);
  const struct {
    const char* name;
    tagKVX_DIR_LIST* list;
  } lists[] = {{"Dirs", &m_dirList}, {"Files", &m_fileList}};
  for (const auto& part : lists) {
    KVX_ConfigObj* node = nullptr;
    if (!object->GetField(part.name, &node)) continue;
    for (KVX_Field* field = node->GetHead(); field; field = field->GetNext()) {
      // The type check is what makes the cast below valid. The node's own name is not tested, so
      // each child node is read as an entry.
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      const auto* entry = static_cast<const KVX_ConfigObj*>(field);
      char name[KVX_PATH_SIZE];
      char owner[KVX_NAME_SIZE] = {};
      if (!entry->GetField("Name", name, sizeof(name)) || !name[0]) {
        ClearAll();
        return 0;
      }
      entry->GetField("UserName", owner, sizeof(owner));
      auto* item = static_cast<tagKVX_DIR_ITEM*>(m_pool.AllocBuffer(RoundUp8(sizeof(tagKVX_DIR_ITEM))));
      if (!item || !(item->name = CopyText(name)) || !(item->userName = CopyText(owner))) {
        ClearAll();
        return 0;
      }
      // Pool memory is not constructed as an object, so each optional value is set to zero before
      // its field is looked up.
      item->size = 0;
      entry->GetField("Size", &item->size);
      item->date = tagKVX_FILE_DATE{};
      DeserializeDates(entry, &item->date);
      item->attributes = 0;
      entry->GetField("Attributes", &item->attributes);
      item->ownerId = 0;
      entry->GetField("OwnerId", &item->ownerId);
      Append(part.list, item);
    }
  }
  return 1;
}

// Relinks the existing items, so pointers to them stay valid. The low bit of mode means
// descending, the rest picks the key. Mode 3 puts sizes b=10, a=10, c=20 in the order c, a, b:
// size descending, the tie by ascending name.
int KVX_Directory::Sort(tagKVX_DIR_LIST* list, uint32_t mode) {
  if (!list || mode > 5) return 0;
  std::vector<tagKVX_DIR_ITEM*> items;
  items.reserve(list->count);
  for (tagKVX_DIR_ITEM* item = list->first; item; item = item->next) items.push_back(item);

  const bool descending = mode & 1;
  auto less = [mode, descending](const tagKVX_DIR_ITEM* a, const tagKVX_DIR_ITEM* b) {
    uint64_t keyA = 0, keyB = 0;
    if (mode >= 4) {
      keyA = a->date.modification;
      keyB = b->date.modification;
    } else if (mode >= 2) {
      keyA = a->size;
      keyB = b->size;
    }
    if (keyA != keyB) return descending ? keyA > keyB : keyA < keyB;
    int byName = CompareNames(a, b);
    // Names decide the order in the name modes, and break ties ascending otherwise.
    return mode <= 1 && descending ? byName > 0 : byName < 0;
  };
  std::stable_sort(items.begin(), items.end(), less);

  // Append adds behind list->last, so the list has to be emptied before it is rebuilt.
  list->first = list->last = nullptr;
  list->count = 0;
  for (tagKVX_DIR_ITEM* item : items) Append(list, item);
  return 1;
}

uint64_t KVX_Directory::GetTotalSize() const {
  uint64_t total = 0;
  for (const tagKVX_DIR_ITEM* item = m_fileList.first; item; item = item->next) total += item->size;
  return total;
}

void KVX_Directory::SetDate(const tagKVX_FILE_DATE* date) {
  if (date) m_date = *date;
}

void KVX_Directory::SetUserName(const char* name) { KVX_StrnCpy(m_userName, name, sizeof(m_userName)); }

void KVX_Directory::SetFileFilter(const char* filter) { KVX_StrnCpy(m_fileFilter, filter, sizeof(m_fileFilter)); }

// Linear search by exact bytes, so case matters. A null name finds nothing.
tagKVX_DIR_ITEM* KVX_Directory::Find(const tagKVX_DIR_LIST* list, const char* name) {
  if (!name) return nullptr;
  for (tagKVX_DIR_ITEM* item = list->first; item; item = item->next)
    if (strcmp(item->name, name) == 0) return item;
  return nullptr;
}

// *out is written on a miss too, as null; out itself may be null.
int KVX_Directory::Get(const tagKVX_DIR_LIST* list, const char* name, tagKVX_DIR_ITEM** out) {
  tagKVX_DIR_ITEM* item = Find(list, name);
  if (out) *out = item;
  return item != nullptr;
}

// Because the text is cut, read several numbers from the right. "2024-05-07" at 8 gives 7 and
// leaves "2024-05-"; at 5 it then gives 5 and leaves "2024-". Without a digit at position the
// result is 0, but the text is still cut.
uint16_t KVX_Directory::GetDateTimeValue(char* text, uint32_t position) {
  if (!text || position > strlen(text)) return 0;
  uint32_t value = 0;
  for (const char* digit = text + position; *digit >= '0' && *digit <= '9'; ++digit)
    value = (value * 10 + static_cast<uint32_t>(*digit - '0')) & 0xFFFFu;  // the result has 16 bits
  text[position] = 0;
  return static_cast<uint16_t>(value);
}
