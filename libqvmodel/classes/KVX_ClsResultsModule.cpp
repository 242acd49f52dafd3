/*
 * Owns the classes and top groups of one module's results and keeps totals for the module as a
 * whole. AddClass and AddGroup extend the two lists; copying, storing and loading them is left to
 * the shared list helpers. Assignment and Deserialize empty both lists through DestroyAll before
 * refilling them. RemoveFile lowers only the module's own totals, so the class that holds the file
 * needs its own call.
 */
#include "libqvmodel/classes/KVX_ClsResultsModule.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/classes/KVX_ClsModuleLists.h"

namespace {

constexpr char kTotalFiles[] = "TotalFiles";
constexpr char kTotalSpace[] = "TotalSpace";
constexpr char kFilterFiles[] = "FilterFiles";
constexpr char kFilterSpace[] = "FilterSpace";
constexpr char kMaxFileNameLength[] = "MaxFileNameLength";
constexpr char kModuleName[] = "ModuleName";

// Keeps a size larger than the total from wrapping it: Less(10, 30) is 0, Less(30, 10) is 20.
uint64_t Less(uint64_t value, uint64_t amount) { return value > amount ? value - amount : 0; }

}  // namespace

KVX_ClsResultsModule::KVX_ClsResultsModule() = default;

KVX_ClsResultsModule::~KVX_ClsResultsModule() { DestroyAll(); }

KVX_ClsResultsModule::KVX_ClsResultsModule(const KVX_ClsResultsModule& other) : KVX_Object() {
  m_valid = CopyFrom(other);
}

KVX_ClsResultsModule& KVX_ClsResultsModule::operator=(const KVX_ClsResultsModule& other) {
  if (this != &other) {
    DestroyAll();
    m_valid = CopyFrom(other);
  }
  return *this;
}

// The lists hold plain pointers, so each payload is destroyed before its list is cleared. Groups
// go first because they list classes that are owned here.
void KVX_ClsResultsModule::DestroyAll() {
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_groups.Clear();
  for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_classes.Clear();
}

int KVX_ClsResultsModule::CopyFrom(const KVX_ClsResultsModule& other) {
  m_totalFiles = other.m_totalFiles;
  m_totalSpace = other.m_totalSpace;
  m_filterFiles = other.m_filterFiles;
  m_filterSpace = other.m_filterSpace;
  m_maxFileNameLength = other.m_maxFileNameLength;
  memcpy(m_moduleName, other.m_moduleName, sizeof(m_moduleName));
  if (!KVX_ClsCopyLists(other.m_classes, other.m_groups, &m_classes, &m_groups, [](KVX_ClsResultsClass*) { return 1; }))
    return 0;
  return other.m_valid;
}

void KVX_ClsResultsModule::SetModuleName(const char* name) {
  KVX_StrnCpy(m_moduleName, name, sizeof(m_moduleName));
}

int KVX_ClsResultsModule::GetGroup(const char* name, KVX_ClsResultsGroup** out) const {
  if (name == nullptr) return 0;
  return m_groups.GetItem(name, out);
}

int KVX_ClsResultsModule::GetClass(const char* name, KVX_ClsResultsClass** out) const {
  if (name == nullptr) return 0;
  return m_classes.GetItem(name, out);
}

int KVX_ClsResultsModule::AddClass(const char* name, KVX_ClsResultsClass** out) {
  // A null out makes GetClass a plain test for the name. KVX_NO_ID stands for having no id, so no
  // class may get it, and adding stops when it would come next.
  if (name == nullptr || name[0] == 0 || GetClass(name, nullptr) || m_classes.GetNextItemId() == KVX_NO_ID)
    return 0;
  // Until release the pointer owns the class, so each early return deletes it.
  std::unique_ptr<KVX_ClsResultsClass> cls(new (std::nothrow) KVX_ClsResultsClass());
  if (!cls || !cls->SetClassName(name)) return 0;
  uint32_t id = KVX_NO_ID;
  if (!m_classes.AddItemToTail(cls.get(), cls->GetClassNameA(), &id)) return 0;
  // The class repeats the id of its list item, so GetClassId gives the value that GetClass looks
  // up.
  cls->SetClassId(id);
  if (out != nullptr) *out = cls.get();
  cls.release();
  return 1;
}

int KVX_ClsResultsModule::AddGroup(const char* name, KVX_ClsResultsGroup* parent, KVX_ClsResultsGroup** out) {
  return KVX_ClsAddGroup(&m_groups, name, parent, out);
}

int KVX_ClsResultsModule::ClearAll() {
  DestroyAll();
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_filterFiles = 0;
  m_filterSpace = 0;
  m_maxFileNameLength = 0;
  return 1;
}

// Call this before the class's RemoveFile with the same record: a class with a pool has the pool
// free the record, and its size is still read here.
int KVX_ClsResultsModule::RemoveFile(int filter, const tagKVP_FILE_EX* record) {
  if (m_totalFiles == 0 || record == nullptr) return 0;
  --m_totalFiles;
  m_totalSpace = Less(m_totalSpace, record->size);
  if (filter && m_filterFiles != 0) {
    --m_filterFiles;
    m_filterSpace = Less(m_filterSpace, record->size);
  }
  return 1;
}

int KVX_ClsResultsModule::SortGroupList(uint32_t mode, int filtered) {
  return KVX_ClsResultsGroup::SortGroups(&m_groups, mode, filtered);
}

int KVX_ClsResultsModule::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  int ok = object->AddField(kTotalFiles, m_totalFiles, 0) && object->AddField(kTotalSpace, m_totalSpace, 0) &&
           object->AddField(kFilterFiles, m_filterFiles, 0) && object->AddField(kFilterSpace, m_filterSpace, 0) &&
           object->AddField(kMaxFileNameLength, m_maxFileNameLength, 0) &&
           object->AddField(kModuleName, m_moduleName, 0);
  return ok && KVX_ClsWriteLists(object, m_classes, m_groups) ? 1 : 0;
}

int KVX_ClsResultsModule::Deserialize(const KVX_ConfigObj* object) {
  // Done before the null check, so a null object leaves the module empty, though with its old
  // name.
  ClearAll();
  if (object == nullptr) return 0;
  object->GetField(kTotalFiles, &m_totalFiles);
  object->GetField(kTotalSpace, &m_totalSpace);
  object->GetField(kFilterFiles, &m_filterFiles);
  object->GetField(kFilterSpace, &m_filterSpace);
  object->GetField(kMaxFileNameLength, &m_maxFileNameLength);
  object->GetField(kModuleName, m_moduleName, sizeof(m_moduleName));
  // The callbacks make a class, tell whether a name is taken in this module, and accept the class
  // read; a failed allocation reaches the helper as null.
  return KVX_ClsReadLists(
      object, &m_classes, &m_groups, [] { return new (std::nothrow) KVX_ClsResultsClass(); },
      [this](const char* name) { return GetClass(name, nullptr); }, [](KVX_ClsResultsClass*) { return 1; });
}
