#include "libqvcore/writers/KVX_SizeChangeManager.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/writers/KVX_SizeChange.h"
#include "libqvcore/writers/KVX_SizeChangeList.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace {

// Directories up to this many entries are searched in place; larger ones get
// a hash of their names, so a huge directory pairs in linear time.
constexpr uint32_t kLinearLimit = 16;

// The entries of one directory by name; the first entry of a name wins.
class NameIndex {
 public:
  void Build(const tagKVX_SIZE_LIST* list) {
    m_list = list;
    if (list->count <= kLinearLimit) return;
    m_map.reserve(list->count);
    for (tagKVX_SIZE_LIST_ITEM* item = list->first; item != nullptr; item = item->next)
      m_map.emplace(std::string_view(item->name), item);
  }
  tagKVX_SIZE_LIST_ITEM* Find(const char* name) const {
    if (m_list == nullptr) return nullptr;
    if (m_list->count > kLinearLimit) {
      auto found = m_map.find(std::string_view(name));
      return found != m_map.end() ? found->second : nullptr;
    }
    for (tagKVX_SIZE_LIST_ITEM* item = m_list->first; item != nullptr; item = item->next)
      if (item->name[0] == name[0] && strcmp(item->name, name) == 0) return item;
    return nullptr;
  }

 private:
  const tagKVX_SIZE_LIST* m_list = nullptr;
  std::unordered_map<std::string_view, tagKVX_SIZE_LIST_ITEM*> m_map;
};

// One directory pair of the walk.
struct Frame {
  KVX_SizeTree* first;
  KVX_SizeTree* second;
  tagKVX_SIZE_LIST_ITEM* next;  // the entry to look at next
  int phase;                    // 1: entries of the first, 2: new entries of the second
  size_t firstPath;             // length of the pair's paths in the path texts
  size_t secondPath;
  NameIndex firstNames;
  NameIndex secondNames;
  // The pair's change of space, when one was recorded, and the bytes of its
  // files that a hard link elsewhere carries in the second report only.
  KVX_SizeChange* spaceChange = nullptr;
  uint64_t movedWithLinks = 0;
};

// The path of an entry: its directory's path, "/" unless that path already
// ends with one, and its name; an entry of the root is its name alone.
const std::string& Join(std::string* path, size_t length, const char* name) {
  path->resize(length);
  if (!path->empty() && path->back() != '/') path->push_back('/');
  path->append(name);
  return *path;
}

std::string FullName(KVX_SizeTree* tree) {
  uint32_t length = 0;
  tree->BuildFullName(nullptr, 0, &length);
  std::string path(length + 1, '\0');
  if (!tree->BuildFullName(path.data(), length + 1, &length)) return std::string();
  path.resize(length);
  return path;
}

}  // namespace

KVX_SizeChangeManager::KVX_SizeChangeManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                                             KVX_ProgressObj* progress)
    : m_config(config), m_user(user), m_options(options), m_progressObj(progress) {}

KVX_SizeChangeManager::~KVX_SizeChangeManager() { StopAll(); }

void KVX_SizeChangeManager::SetStatusString(const char* text) {
  KVX_StrnCpy(m_statusString, text, sizeof(m_statusString));
}

int KVX_SizeChangeManager::Compare(KVX_SizeReport* first, KVX_SizeReport* second, KVX_SizeChangeReport* changes) {
  if (m_status.load() == KVX_ThreadObj::kStatusRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeManager::Compare: already running");
    return 0;
  }
  // A finished run's thread may still be on its way out.
  KVX_ThreadObj::Wait(KVX_INFINITE);
  m_first = first;
  m_second = second;
  m_changes = changes;
  m_progress.store(0);
  m_currentDir = 0;
  m_canceled.store(0);
  m_status.store(KVX_ThreadObj::kStatusRunning);
  SetStatusString("Operation In Progress, Please Wait ...");
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeManager::Compare: cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_status.store(0);
    SetStatusString("Error");
    return 0;
  }
  return 1;
}

void KVX_SizeChangeManager::ThreadFunc() {
  uint32_t error = 0;
  if (DoCompare(m_first, m_second, m_changes, GetStopEvent(), &error)) {
    m_progress.store(100);
    m_status.store(1);
  } else {
    m_progress.store(0);
    m_status.store(0);
  }
}

int KVX_SizeChangeManager::StopAll() {
  if (m_status.load() == KVX_ThreadObj::kStatusRunning) m_canceled.store(1);
  Unlock("KVX_SizeChangeManager::StopAll");
  // The worker reads the reports and this object: nothing goes before it ends.
  KVX_ThreadObj::Wait(KVX_INFINITE);
  return 1;
}

int KVX_SizeChangeManager::DoCompare(KVX_SizeReport* first, KVX_SizeReport* second, KVX_SizeChangeReport* changes,
                                     KVX_Event* stop, uint32_t* error) {
  if (first == nullptr || second == nullptr || changes == nullptr) return 0;
  changes->UpdateResults(first, second);
  // Reports that counted space differently differ in every size: the
  // results say so first, and only what both count alike is compared.
  const uint32_t flags = changes->GetChangeFlags();
  if (changes->IsSpaceCountedApart())
    changes->SetChangeFlags(flags & ~(KVX_CHANGE_FLAG_SPACE | KVX_CHANGE_FLAG_FILE_SIZE));
  if (changes->IsOptionSet(KVX_CHANGE_FLAG_SPACE) && first->GetTotalSpace() != second->GetTotalSpace())
    changes->AddChange(KVX_CHANGE_TOTAL_SPACE, nullptr, first->GetTotalSpace(), second->GetTotalSpace());
  if (changes->IsOptionSet(KVX_CHANGE_FLAG_FILES) && first->GetTotalFiles() != second->GetTotalFiles())
    changes->AddChange(KVX_CHANGE_TOTAL_FILES, nullptr, first->GetTotalFiles(), second->GetTotalFiles());
  uint32_t code = 0;
  const int done = DoCompare(first->GetSizeTree(), second->GetSizeTree(), changes, stop, &code);
  changes->SetChangeFlags(flags);
  if (done || code == KVX_ERR_STOPPED) return 1;
  if (error != nullptr) *error = code;
  return 0;
}

int KVX_SizeChangeManager::DoCompare(KVX_SizeTree* first, KVX_SizeTree* second, KVX_SizeChangeReport* changes,
                                     KVX_Event* stop, uint32_t* error) {
  if (first == nullptr || second == nullptr || changes == nullptr) return 0;
  const uint32_t flags = changes->GetChangeFlags();
  const uint32_t maxChanges = changes->GetMaxChanges();
  const int lookForNew = (flags & (KVX_CHANGE_FLAG_NEW_DIRS | KVX_CHANGE_FLAG_NEW_FILES)) != 0;
  auto fail = [error](uint32_t code) {
    if (error != nullptr) *error = code;
    return 0;
  };
  // 1 while the walk goes on; 0 with the error set, or at the limit (done).
  int limitReached = 0;
  auto record = [&](uint32_t type, const std::string& path, uint64_t value1, uint64_t value2) {
    if (!changes->AddChange(type, path.c_str(), value1, value2)) return fail(KVX_ERR_NO_FILE_OBJECT);
    if (changes->GetChangeCount() >= maxChanges) {
      limitReached = 1;
      return 0;
    }
    return 1;
  };
  // The paths of the pair being compared: the walk keeps them as text of any
  // length on the heap, so a deep tree needs no stack per level.
  std::string firstPath = FullName(first);
  std::string secondPath = FullName(second);
  std::vector<Frame> stack;
  auto enter = [&](KVX_SizeTree* a, KVX_SizeTree* b) {
    if (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK) return fail(KVX_ERR_STOPPED);
    stack.push_back(Frame{a, b, a->GetItemList()->first, 1, firstPath.size(), secondPath.size(), {}, {}});
    if (a->GetItemList()->count != 0) stack.back().secondNames.Build(b->GetItemList());
    return 1;
  };
  if (!enter(first, second)) return 0;

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.phase == 1) {
      tagKVX_SIZE_LIST_ITEM* item = frame.next;
      if (item == nullptr) {
        frame.phase = 2;
        frame.next = lookForNew ? frame.second->GetItemList()->first : nullptr;
        if (frame.next != nullptr) frame.firstNames.Build(frame.first->GetItemList());
        continue;
      }
      frame.next = item->next;
      tagKVX_SIZE_LIST_ITEM* match = frame.secondNames.Find(item->name);
      if (item->subtree != nullptr) {
        KVX_SizeTree* a = item->subtree;
        if (match != nullptr && match->subtree != nullptr) {
          KVX_SizeTree* b = match->subtree;
          const std::string& path = Join(&firstPath, frame.firstPath, item->name);
          KVX_SizeChange* spaceChange = nullptr;
          if ((flags & KVX_CHANGE_FLAG_SPACE) && a->GetTotalSpace() != b->GetTotalSpace()) {
            if (!record(KVX_CHANGE_DIR_SPACE, path, a->GetTotalSpace(), b->GetTotalSpace())) return limitReached;
            spaceChange = changes->GetChangeList()->GetTail()->GetPayload();
          }
          if ((flags & KVX_CHANGE_FLAG_FILES) && a->GetTotalFiles() != b->GetTotalFiles() &&
              !record(KVX_CHANGE_DIR_FILES, path, a->GetTotalFiles(), b->GetTotalFiles()))
            return limitReached;
          Join(&secondPath, frame.secondPath, match->name);
          if (!enter(a, b)) return 0;  // frame is no longer valid here
          stack.back().spaceChange = spaceChange;
        } else if (flags & KVX_CHANGE_FLAG_DELETED_DIRS) {
          if (!record(KVX_CHANGE_DELETED_DIR, Join(&firstPath, frame.firstPath, item->name), a->GetTotalSpace(),
                      a->GetTotalFiles()))
            return limitReached;
        }
      } else if (match != nullptr && match->subtree == nullptr) {
        if (!(item->attributes & KVX_ATTR_SCAN_HARDLINK) && (match->attributes & KVX_ATTR_SCAN_HARDLINK))
          KVX_SatAddTo(&frame.movedWithLinks, match->size);
        if ((flags & KVX_CHANGE_FLAG_FILE_SIZE) && item->size != match->size &&
            !record(KVX_CHANGE_FILE_SIZE, Join(&firstPath, frame.firstPath, item->name), item->size, match->size))
          return limitReached;
      } else if (flags & KVX_CHANGE_FLAG_DELETED_FILES) {
        if (!record(KVX_CHANGE_DELETED_FILE, Join(&firstPath, frame.firstPath, item->name), item->size, 1))
          return limitReached;
      }
      continue;
    }

    tagKVX_SIZE_LIST_ITEM* item = frame.next;
    if (item == nullptr) {
      // The pair is done.
      ++m_currentDir;
      uint32_t dirs = changes->GetTotalDirs1();
      uint32_t progress = 0;
      if (dirs != 0) {
        double share = static_cast<double>(m_currentDir) / static_cast<double>(dirs) * 100.0;
        progress = share >= 100.0 ? 100 : static_cast<uint32_t>(share);
      }
      m_progress.store(progress);
      if (m_progressObj != nullptr && m_progressObj != this) m_progressObj->SetProgress(progress);
      // A space that went down by no more than the bytes its files' links
      // elsewhere now carry moved with them; the parent holds those bytes too.
      KVX_SizeChange* spaceChange = frame.spaceChange;
      if (spaceChange != nullptr && spaceChange->GetValue2() < spaceChange->GetValue1() &&
          spaceChange->GetValue1() - spaceChange->GetValue2() <= frame.movedWithLinks)
        spaceChange->SetMovedWithLink(1);
      if (stack.size() > 1) KVX_SatAddTo(&stack[stack.size() - 2].movedWithLinks, frame.movedWithLinks);
      stack.pop_back();
      continue;
    }
    frame.next = item->next;
    if (frame.firstNames.Find(item->name) != nullptr) continue;
    if (item->subtree != nullptr) {
      if ((flags & KVX_CHANGE_FLAG_NEW_DIRS) &&
          !record(KVX_CHANGE_NEW_DIR, Join(&secondPath, frame.secondPath, item->name),
                  item->subtree->GetTotalSpace(), item->subtree->GetTotalFiles()))
        return limitReached;
    } else if ((flags & KVX_CHANGE_FLAG_NEW_FILES) &&
               !record(KVX_CHANGE_NEW_FILE, Join(&secondPath, frame.secondPath, item->name), item->size, 1)) {
      return limitReached;
    }
  }
  return 1;
}
