/*
 * Builds, copies, checks and stores a module whose classes are held twice: m_classes keeps their
 * order and ids, m_classHash finds them by name. The two must change together, so a class that
 * cannot enter the hash is taken out of the list again. Assignment and reading empty the module
 * first, then run the shared list templates, which call back to fill the hash.
 */
#include "libqvmodel/classes/KVX_ClsModule.h"

#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/classes/KVX_ClsModuleLists.h"

KVX_ClsModule::KVX_ClsModule(KVP_ConfigUser* user) : m_user(user), m_ruleFactory(user, 1) {}

KVX_ClsModule::~KVX_ClsModule() { DestroyAll(); }

KVX_ClsModule::KVX_ClsModule(const KVX_ClsModule& other)
    : KVX_ClsModuleInfo(other), m_user(other.m_user), m_ruleFactory(other.m_user, 1) {
  m_complete = CopyFrom(other);
}

// The module keeps its own m_user and rule factory; the description, classes and groups are taken
// from other.
KVX_ClsModule& KVX_ClsModule::operator=(const KVX_ClsModule& other) {
  if (this == &other) return *this;
  KVX_ClsModuleInfo::operator=(other);
  DestroyAll();
  m_complete = CopyFrom(other);
  return *this;
}

void KVX_ClsModule::DestroyAll() {
  // Groups point at the classes without owning them, so they go first and none is left listing a
  // destroyed class.
  for (auto* item = m_groups.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_groups.Clear();
  for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_classes.Clear();
  // The hash holds the same class pointers, so it is replaced by an empty one along with the list.
  m_classHash = KVX_NameHashTable<KVX_ClsClass*>();
}

int KVX_ClsModule::CopyFrom(const KVX_ClsModule& other) {
  return KVX_ClsCopyLists(other.m_classes, other.m_groups, &m_classes, &m_groups,
                          [this](KVX_ClsClass* cls) { return m_classHash.Add(cls->GetClassNameA(), cls); });
}

// Replaces the base check instead of extending it: no file name is asked for here. Each rule list
// is really initialised, up to the first class that fails.
int KVX_ClsModule::Validate() {
  if (GetModuleName()[0] == 0) return 0;
  for (auto* item = m_classes.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ClsClass* cls = item->GetPayload();
    if (cls->GetClassNameA()[0] == 0 || !cls->GetRuleList()->Init(nullptr, m_user, nullptr)) return 0;
  }
  return 1;
}

int KVX_ClsModule::GetGroup(const char* name, KVX_ClsClassGroup** out) const {
  if (name == nullptr) return 0;
  return m_groups.GetItem(name, out);
}

int KVX_ClsModule::GetClass(const char* name, KVX_ClsClass** out) const {
  if (name == nullptr) return 0;
  return m_classHash.Find(name, out);
}

int KVX_ClsModule::AddClass(const char* name, KVX_ClsClass** out) {
  // A next id equal to KVX_NO_ID means there is no usable id left to give.
  if (name == nullptr || name[0] == 0 || IsClassExists(name) || m_classes.GetNextItemId() == KVX_NO_ID) return 0;
  std::unique_ptr<KVX_ClsClass> cls(new (std::nothrow) KVX_ClsClass(m_user));
  if (!cls) return 0;
  cls->SetClassName(name);
  if (cls->GetClassNameA()[0] == 0) return 0;
  uint32_t id = KVX_NO_ID;
  KVX_List<KVX_ClsClass*>::Item* item = nullptr;
  if (!m_classes.AddItemToTail(cls.get(), cls->GetClassNameA(), &id)) return 0;
  item = m_classes.GetTail();
  // On failure the item just added is the tail, so exactly that one is removed; cls still owns the
  // class and frees it on return.
  if (!m_classHash.Add(cls->GetClassNameA(), cls.get())) {
    m_classes.DeleteListItem(item);
    return 0;
  }
  // The class must carry the same id as its list item, because groups store the class's id and
  // look it up in the list when read back.
  cls->SetClassId(id);
  if (out != nullptr) *out = cls.get();
  cls.release();
  return 1;
}

// With ids 0 and 4 at the top and 7 nested inside 4, the result is 8.
uint32_t KVX_ClsModule::NextGroupId() const {
  return KVX_ClsNextGroupId(&m_groups);
}

int KVX_ClsModule::AddGroup(const char* name, KVX_ClsClassGroup* parent, KVX_ClsClassGroup** out) {
  return KVX_ClsAddGroup(&m_groups, name, parent, out);
}

int KVX_ClsModule::ClearAll() {
  DestroyAll();
  return 1;
}

int KVX_ClsModule::Serialize(KVX_ConfigObj* object) {
  return KVX_ClsModuleInfo::Serialize(object) && KVX_ClsWriteLists(object, m_classes, m_groups) ? 1 : 0;
}

int KVX_ClsModule::Deserialize(KVX_ConfigObj* object) {
  DestroyAll();
  // Also turns away a null object before KVX_ClsReadLists uses it; the module is already empty by
  // then.
  if (!KVX_ClsModuleInfo::Deserialize(object)) return 0;
  return KVX_ClsReadLists(
      object, &m_classes, &m_groups, [this] { return new (std::nothrow) KVX_ClsClass(m_user); },
      [this](const char* name) { return IsClassExists(name); },
      [this](KVX_ClsClass* cls) { return m_classHash.Add(cls->GetClassNameA(), cls); });
}
