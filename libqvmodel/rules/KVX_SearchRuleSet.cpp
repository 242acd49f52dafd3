/*
 * Keeps rule lists under their names and owns them through raw pointers in the list items, so the
 * lists are destroyed here explicitly. SetContent and Deserialize first build a whole second set
 * in a local object; TakeLists moves it over only once that has worked, so an error while building
 * leaves this set as it was. While a new list has no item yet, a unique_ptr holds it, and release
 * follows as soon as AddItemToTail has taken it.
 */
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"

KVX_SearchRuleSet::KVX_SearchRuleSet(KVP_ConfigUser* user) : m_user(user) {}

KVX_SearchRuleSet::~KVX_SearchRuleSet() { ClearAll(); }

int KVX_SearchRuleSet::IsRuleListExists(const char* name) const {
  return name != nullptr && GetListItem(name) != nullptr ? 1 : 0;
}

int KVX_SearchRuleSet::ClearAll() {
  // Until Clear has run, the items still point at destroyed lists, so nothing may read a payload
  // between these two steps.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
  return 1;
}

int KVX_SearchRuleSet::DeleteRuleList(const char* name) {
  Item* item = GetListItem(name);
  if (item == nullptr) return 0;
  // The payload is fetched first because the item cannot be read after DeleteListItem.
  KVX_SearchRuleList* list = item->GetPayload();
  DeleteListItem(item);
  list->Destroy();
  return 1;
}

int KVX_SearchRuleSet::AddRuleList(const char* name, KVX_SearchRuleFactory* factory, KVX_SearchRule* rule) {
  auto report = KVX_REPORT;
  if (name == nullptr || name[0] == 0) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRuleSet::AddRuleList: rule list name missing");
    return 0;
  }
  // With 256 lists present the next one is refused; Deserialize keeps the same limit.
  if (Count() >= KVX_MAX_RULE_LISTS) {
    report(KVX_LEVEL_WARNING, "KVX_SearchRuleSet::AddRuleList: too many rule lists: a rule set holds at most %u",
           KVX_MAX_RULE_LISTS);
    return 0;
  }
  std::unique_ptr<KVX_SearchRuleList> list(new (std::nothrow) KVX_SearchRuleList(m_user));
  if (!list) return 0;
  // The item holds the name whole; the list's own RuleName record holds it
  // too when it fits, and is left empty otherwise: never a cut copy.
  if (strlen(name) <= KVX_RULE_NAME_SIZE - 1) list->SetRuleName(name);
  int filled = 1;
  if (rule != nullptr && rule->GetRuleType() == KVX_RULE_LIST) {
    filled = list->SetContent(static_cast<KVX_SearchRuleList*>(rule));
  } else if (rule != nullptr) {
    KVX_SearchRule* copy = nullptr;
    tagKVX_RULE_VALUES values;
    char message[KVX_NAME_SIZE] = "";
    // The order matters: AddRule creates the rule in the list and sets copy, GetValues reads the
    // source in its text form, and SetValues writes that into copy. This way no rule type needs
    // copying code here. The rule's name is not among the values and is set separately.
    filled = list->AddRule(factory, rule->GetRuleType(), &copy, KVX_NO_ID, KVX_NO_ID) && rule->GetValues(&values) &&
             copy->SetValues(values, message, sizeof(message));
    if (filled) copy->SetRuleName(rule->GetRuleName());
  }
  if (!filled || !AddItemToTail(list.get(), name)) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRuleSet::AddRuleList: cannot add rule list - %s", name);
    return 0;
  }
  list.release();
  return 1;
}

// Replaces this set's lists with those of other. Each list pointer passes to a new item of this
// set, and the old item is destroyed after its name has been used. Afterwards other is empty, so
// its destructor finds no list to destroy.
void KVX_SearchRuleSet::TakeLists(KVX_SearchRuleSet& other) {
  ClearAll();
  for (Item* item = other.GetHead(); item != nullptr;) {
    // Read before the item is taken out and destroyed, as its link is gone afterwards.
    Item* next = item->GetNext();
    other.RemoveListItem(item);
    // The item keeps its name and payload; it only changes lists.
    KVX_SearchRuleList* list = item->GetPayload();
    if (!AddItemToTail(list, item->GetName())) list->Destroy();
    item->Destroy();
    item = next;
  }
}

int KVX_SearchRuleSet::SetContent(KVX_SearchRuleSet* other) {
  if (other == nullptr) return 0;
  if (other == this) return 1;
  // On an early return the destructor of this local set destroys the lists copied so far.
  KVX_SearchRuleSet copy(m_user);
  for (Item* item = other->GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_SearchRuleList> list(new (std::nothrow) KVX_SearchRuleList(m_user));
    if (!list || !list->SetContent(item->GetPayload())) return 0;
    list->SetRuleName(item->GetPayload()->GetRuleName());
    if (!copy.AddItemToTail(list.get(), item->GetName())) return 0;
    list.release();
  }
  TakeLists(copy);
  return 1;
}

int KVX_SearchRuleSet::Serialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const char* name = item->GetName();
    KVX_ConfigObj* child = object->AddConfigObj(name != nullptr ? name : "");
    // When this fails, children already added stay in object, so the caller must not use it as the
    // whole set.
    if (child == nullptr || !item->GetPayload()->Serialize(child)) return 0;
  }
  return 1;
}

int KVX_SearchRuleSet::Deserialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  KVX_SearchRuleSet read(m_user);
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    // Fields that are not nodes are skipped without an error and do not count towards the limit.
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    if (read.Count() >= KVX_MAX_RULE_LISTS) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRuleSet::Deserialize: too many rule lists: a rule set holds at most %u",
                 KVX_MAX_RULE_LISTS);
      return 0;
    }
    std::unique_ptr<KVX_SearchRuleList> list(new (std::nothrow) KVX_SearchRuleList(m_user));
    if (!list || !list->Deserialize(static_cast<KVX_ConfigObj*>(field)) ||
        !read.AddItemToTail(list.get(), field->GetName())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRuleSet::Deserialize: invalid rule list - %s", field->GetName());
      return 0;
    }
    list.release();
  }
  TakeLists(read);
  return 1;
}
