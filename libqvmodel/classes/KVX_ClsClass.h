#pragma once
// One class of a classification module: a name, and the rules a file must
// pass to belong to it.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

class KVX_ConfigObj;
class KVP_ConfigUser;

class KVX_ClsClass : public KVX_Object {
 public:
  explicit KVX_ClsClass(KVP_ConfigUser* user = nullptr);
  ~KVX_ClsClass() override;
  // A copy has its own name and rules.
  KVX_ClsClass(const KVX_ClsClass& other);
  KVX_ClsClass& operator=(const KVX_ClsClass& other);

  int IsValid() const { return m_valid; }
  // "" when the class has no name.
  const char* GetClassNameA() const { return m_className != nullptr ? m_className : ""; }
  // A heap copy of text; a null or empty text leaves no name. When the copy
  // cannot be made the class is left without a name (reported).
  void SetClassName(const char* text);
  uint32_t GetClassId() const { return m_classId; }
  void SetClassId(uint32_t id) { m_classId = id; }
  uint32_t GetClassType() const { return m_classType; }
  void SetClassType(uint32_t type) { m_classType = type; }
  KVX_SearchRuleList* GetRuleList() { return &m_rules; }
  int IsHashed() const { return m_hashed; }
  void SetHashed(int flag) { m_hashed = flag; }

  int Serialize(KVX_ConfigObj* object);
  int Deserialize(KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  char* m_className = nullptr;
  uint32_t m_classId = KVX_NO_ID;
  uint32_t m_classType = 0;
  KVX_SearchRuleList m_rules;
  int m_hashed = 0;
};
