#pragma once
// A classification module: its description, the classes (each with the rules
// that decide membership) and the groups that arrange them. The module owns
// its classes and top groups; groups list the module's classes.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/classes/KVX_ClsClass.h"
#include "libqvmodel/classes/KVX_ClsClassGroup.h"
#include "libqvmodel/classes/KVX_ClsModuleInfo.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"

class KVX_ConfigObj;
class KVP_ConfigUser;

class KVX_ClsModule : public KVX_ClsModuleInfo {
 public:
  explicit KVX_ClsModule(KVP_ConfigUser* user = nullptr);
  ~KVX_ClsModule() override;
  // A copy owns copies of the classes and groups; its groups list its own classes.
  KVX_ClsModule(const KVX_ClsModule& other);
  KVX_ClsModule& operator=(const KVX_ClsModule& other);

  // 1 when the module has a name and every class has a name and a rule list
  // that initialises.
  int Validate() override;
  // 0 after a copy that could not be completed.
  int IsValid() const { return KVX_ClsModuleInfo::IsValid() && m_complete ? 1 : 0; }

  KVX_SearchRuleFactory* GetRuleFactory() { return &m_ruleFactory; }
  KVX_List<KVX_ClsClassGroup*>* GetGroupList() { return &m_groups; }
  int GetGroup(const char* name, KVX_ClsClassGroup** out) const;
  int GetGroup(uint32_t id, KVX_ClsClassGroup** out) const { return m_groups.GetItem(id, out); }
  int IsGroupExists(const char* name) const { return GetGroup(name, nullptr); }
  KVX_List<KVX_ClsClass*>* GetClassList() { return &m_classes; }
  int GetClass(const char* name, KVX_ClsClass** out) const;
  int GetClass(uint32_t id, KVX_ClsClass** out) const { return m_classes.GetItem(id, out); }
  int IsClassExists(const char* name) const { return GetClass(name, nullptr); }

  // A new class under the next class id; 0 for an empty or taken name.
  int AddClass(const char* name, KVX_ClsClass** out);
  // A new group under the next group id, inside parent (null: at the top).
  int AddGroup(const char* name, KVX_ClsClassGroup* parent, KVX_ClsClassGroup** out);
  int ClearAll();

  // The description, then "Classes" and "Groups".
  int Serialize(KVX_ConfigObj* object);
  // Replaces description, classes and groups; classes without a name or
  // with a taken name or id are left out.
  int Deserialize(KVX_ConfigObj* object);

 private:
  void DestroyAll();
  int CopyFrom(const KVX_ClsModule& other);
  // Highest group id + 1 over the whole tree.
  uint32_t NextGroupId() const;

  KVP_ConfigUser* m_user;
  KVX_SearchRuleFactory m_ruleFactory;
  KVX_List<KVX_ClsClassGroup*> m_groups;
  KVX_List<KVX_ClsClass*> m_classes;
  KVX_NameHashTable<KVX_ClsClass*> m_classHash;
  int m_complete = 1;
};
