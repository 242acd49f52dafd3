/*
 * Holds the name, id, type, hashed flag and search rules of one class, and moves them to and from
 * a config object. The name is a heap block the object owns, and both copying and reading change
 * it through SetClassName. A copy records in m_valid whether its name and rules came across, so
 * IsValid has to be asked after copying.
 */
#include "libqvmodel/classes/KVX_ClsClass.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"

namespace {

constexpr char kClassName[] = "ClassName";
constexpr char kClassId[] = "ClassId";
constexpr char kClassType[] = "ClassType";
constexpr char kHashed[] = "Hashed";
constexpr char kRules[] = "Rules";

}  // namespace

KVX_ClsClass::KVX_ClsClass(KVP_ConfigUser* user) : m_rules(user) {}

KVX_ClsClass::~KVX_ClsClass() { free(m_className); }

// The name starts out null here, so the assignment has no old block to free.
KVX_ClsClass::KVX_ClsClass(const KVX_ClsClass& other) : KVX_Object(), m_rules(other.m_rules.GetUser()) {
  *this = other;
}

KVX_ClsClass& KVX_ClsClass::operator=(const KVX_ClsClass& other) {
  if (this == &other) return *this;
  SetClassName(other.m_className);
  m_classId = other.m_classId;
  m_classType = other.m_classType;
  m_hashed = other.m_hashed;
  int ok = m_rules.SetContent(const_cast<KVX_SearchRuleList*>(&other.m_rules));
  // A null name in other counts as copied; a name that is set there but null here means the
  // allocation failed.
  int named = other.m_className == nullptr || m_className != nullptr;
  // A copy of an invalid class stays invalid, even when this copy itself succeeds.
  m_valid = other.m_valid && ok && named ? 1 : 0;
  return *this;
}

void KVX_ClsClass::SetClassName(const char* text) {
  char* old = m_className;
  m_className = nullptr;
  if (text != nullptr && text[0] != 0) {
    size_t size = strlen(text) + 1;
    m_className = static_cast<char*>(malloc(size));
    if (m_className != nullptr) {
      memcpy(m_className, text, size);
    } else {
      KVX_GetReportFunction("KVX_ClsClass", __LINE__)(KVX_LEVEL_ERROR, "Cannot alloc %" PRId64 " bytes of memory",
                                                       static_cast<int64_t>(size));
    }
  }
  // Freed last: text may be the held name itself.
  free(old);
}

int KVX_ClsClass::Serialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  if (!object->AddField(kClassName, GetClassNameA(), 0) || !object->AddField(kClassId, m_classId, 0) ||
      !object->AddField(kClassType, m_classType, 0) || !object->AddField(kHashed, m_hashed, 0))
    return 0;
  KVX_ConfigObj* rules = object->AddConfigObj(kRules);
  return rules != nullptr && m_rules.Serialize(rules);
}

int KVX_ClsClass::Deserialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  KVX_Field* field = nullptr;
  // A missing name, or one that is not a leaf, clears the held name so that nothing from before
  // the read remains.
  if (object->GetFieldByName(kClassName, &field) && field->GetType() == KVX_FIELD_TYPE_LEAF)
    SetClassName(field->GetValue());
  else
    SetClassName(nullptr);
  // Defaults go in first because the GetField results are ignored. A class stored without an id
  // ends up with KVX_NO_ID, and KVX_ClsReadLists then leaves it out.
  m_classId = KVX_NO_ID;
  m_classType = 0;
  m_hashed = 0;
  object->GetField(kClassId, &m_classId);
  object->GetField(kClassType, &m_classType);
  object->GetField(kHashed, &m_hashed);
  KVX_ConfigObj* rules = nullptr;
  if (object->GetConfigObj(kRules, &rules)) return m_rules.Deserialize(rules);
  return m_rules.ClearAll();
}
