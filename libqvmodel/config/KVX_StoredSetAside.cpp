/*
 * Moves refused items of a stored profile between its lists and a holder tree, m_held, and copies
 * that tree to and from messages. A table describes each list: its node names, its judge, its
 * count bound and whether its items hold passwords. Separate judges the items, removes the refused
 * ones and may keep clones; PutBack clones them into a profile again. AddTo and ReadFrom carry the
 * holder in a copy of the configuration, while the command methods send only names, reasons and
 * ids. Each held node bears its list's name, which is how every later step finds the table entry
 * again.
 */
#include "libqvmodel/config/KVX_StoredSetAside.h"

#include <cstring>
#include <memory>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/base/KVX_ReadKeyedList.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/config/KVX_KvpUser.h"
#include "libqvmodel/config/KVX_NetDisk.h"
#include "libqvmodel/config/KVX_NetShareInfo.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

namespace {

// For a command a1, "What" is the command "a1" with its noun and quotes, ready for a message,
// while "Name" is the bare a1 that Held and HeldName return.
constexpr char kWhat[] = "What";
constexpr char kWhy[] = "Why";
constexpr char kName[] = "Name";
// Stands in a sent copy in place of the item itself and gives the reason; AddTo writes it and
// ReadFrom reads it.
constexpr char kNotCarried[] = "NotCarried";

// One list of a stored profile, its items and how each is judged.
struct ListKind {
  const char* list;       // the list's node under the profile's root
  const char* item;       // its items' node name; null: every node is an item
  const char* noun;       // "the command"
  const char* nameField;  // the item's name; null: the node's own name
  uint32_t part;          // KVX_CFG_PART_* that replaces the list
  uint64_t bound;         // most items; 0: none
  // "" when the item is within the door's bounds.
  std::string (*judge)(const KVX_ConfigObj* node);
  // 1: a single setting, the node named list under the root, not a list.
  int single;
  // The item's stored id, by which it is deleted; null: none.
  const char* idField;
  // 1: its items hold passwords, which no export carries.
  int secrets;
};

std::string NoJudge(const KVX_ConfigObj*) { return std::string(); }
std::string JudgeRuleList(const KVX_ConfigObj* node) { return KVX_JudgeRuleListObject(node); }
std::string JudgeCommand(const KVX_ConfigObj* node) { return KVX_JudgeCommandObject(node); }

// Separate goes through the lists in this order. A new entry also needs its branch in Reads, which
// otherwise answers 1 for it, so that only the judge and the bounds could refuse its items.
const ListKind kLists[] = {
    {KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, "the command", KVX_KEY_NAME, KVX_CFG_PART_COMMANDS, KVX_MAX_COMMANDS,
     &JudgeCommand, 0, KVX_KEY_ID, 0},
    {KVX_KEY_PERIODIC_JOBS, "PeriodicJob", "the periodic job", "JobName", KVX_CFG_PART_PERIODIC_JOBS, 0,
     &KVX_PeriodicJob::JudgeObject, 0, "JobId", 0},
    {KVX_KEY_SPACE_MONITORS, "SpaceMon", "the space monitor", "Path", KVX_CFG_PART_SPACE_MONITORS, 0,
     &KVX_SpaceMon::JudgeObject, 0, nullptr, 0},
    {KVX_KEY_CUSTOM_RULES, nullptr, "the rule list", nullptr, KVX_CFG_PART_CUSTOM_RULES, KVX_MAX_RULE_LISTS,
     &JudgeRuleList, 0, nullptr, 0},
    {KVX_KEY_USER_LIST, "User", "the account", "UserName", KVX_CFG_PART_USERS, KVX_KEYED_LIST_MAX_ITEMS, &NoJudge, 0,
     nullptr, 1},
    {KVX_KEY_NET_SHARES, "NetShare", "the network share", "ShareName", KVX_CFG_PART_NET_SHARES,
     KVX_KEYED_LIST_MAX_ITEMS, &NoJudge, 0, nullptr, 1},
    {KVX_KEY_NET_DISKS, "NetDisk", "the network disk", "ShareName", KVX_CFG_PART_NET_DISKS, KVX_KEYED_LIST_MAX_ITEMS,
     &NoJudge, 0, nullptr, 1},
    {KVX_KEY_RULES, nullptr, "the profile's own rule list", nullptr, KVX_CFG_PART_PLUGINS, 0, &JudgeRuleList, 1, nullptr, 0},
};

// Gives null for a name outside the table. Callers differ on that: Forget drops such a node, AddTo
// and ReadFrom pass over it, and PutBack treats it as an ordinary list.
const ListKind* KindOf(const char* list) {
  for (const ListKind& kind : kLists)
    if (strcmp(kind.list, list) == 0) return &kind;
  return nullptr;
}

// 1 when this build reads the item as its list would.
int Reads(const ListKind& kind, KVX_ConfigObj* node, KVP_ConfigUser* user,
          const KVX_StoredSetAside::CommandReader& readsCommand) {
  const std::string list = kind.list;
  // Without a reader a command counts as readable, so then only its judge and the bounds can
  // refuse it.
  if (list == KVX_KEY_COMMAND_LIST) return readsCommand ? readsCommand(node) : 1;
  // Here and below a temporary object does the reading: only its answer matters, and what it read
  // is thrown away.
  if (list == KVX_KEY_PERIODIC_JOBS) return KVX_PeriodicJob().Deserialize(node);
  if (list == KVX_KEY_SPACE_MONITORS) return KVX_SpaceMon().Deserialize(node, KVX_SPACE_MON_STORED);
  if (list == KVX_KEY_CUSTOM_RULES) return KVX_SearchRuleList(user).Deserialize(node);
  // An empty node is a list without rules, as the profile reads it.
  if (list == KVX_KEY_RULES) return node->GetFieldCount() == 0 || KVX_SearchRuleList(user).Deserialize(node);
  if (list == KVX_KEY_USER_LIST) return KVX_KvpUser().Deserialize(node);
  if (list == KVX_KEY_NET_SHARES) return KVX_NetShareInfo().Deserialize(node);
  if (list == KVX_KEY_NET_DISKS) return KVX_NetDisk().Deserialize(node);
  return 1;
}

// Returns an empty string when the name field is missing, is a node or has no value. The text is
// taken at its full length, not through a fixed buffer, because Separate must see when it is too
// long.
std::string NameOf(const ListKind& kind, const KVX_ConfigObj* node) {
  if (kind.nameField == nullptr) return node->GetName();
  KVX_Field* field = nullptr;
  if (!node->GetFieldByName(kind.nameField, &field) || field == nullptr || field->GetType() != KVX_FIELD_TYPE_LEAF ||
      field->GetValue() == nullptr)
    return std::string();
  return std::string(field->GetValue(), field->GetValueLength());
}

std::string Words(const char* what, const char* why) { return std::string(what) + ": " + why; }

constexpr char kHoldsPassword[] = "it holds a password";

// "the account \"u\": ... (not carried: it holds a password)": a held
// item a copy that leaves the server does not carry, and why.
std::string NotCarried(const KVX_ConfigObj* held, const char* reason = kHoldsPassword) {
  char what[KVX_NAME_SIZE * 2] = "";
  char why[KVX_NAME_SIZE * 2] = "";
  held->GetField(kWhat, what, sizeof(what));
  held->GetField(kWhy, why, sizeof(why));
  return Words(what, why) + " (not carried: " + reason + ")";
}

// Codec levels of field and what it holds (a leaf 1).
uint32_t Depth(const KVX_Field* field) {
  // A leaf counts 1, an empty node 1 and a node holding only leaves 2.
  if (field->GetType() != KVX_FIELD_TYPE_NODE) return 1;
  uint32_t deepest = 0;
  for (const KVX_Field* child = static_cast<const KVX_ConfigObj*>(field)->GetHead(); child != nullptr;
       child = child->GetNext()) {
    const uint32_t depth = Depth(child);
    if (depth > deepest) deepest = depth;
    // No sibling can change the outcome from here on: the result is already above
    // KVX_FIELD_MAX_DEPTH, which is all that AddTo asks.
    if (deepest >= KVX_FIELD_MAX_DEPTH) break;
  }
  return deepest + 1;
}

// Codec levels above a held node in the message that carries it (its data,
// the configuration, KVX_KEY_SET_ASIDE).
constexpr uint32_t kCarrierLevels = 3;

// 1 when a single setting's node holds what the load leaves in its place:
// a rule list without rules.
int HoldsNoRules(const KVX_ConfigObj* node) {
  // A node with no "Rules" in it counts as empty too, so PutBack may replace it.
  KVX_ConfigObj* rules = nullptr;
  return !node->GetConfigObj("Rules", &rules) || rules->GetHead() == nullptr;
}

}  // namespace

KVX_StoredSetAside::KVX_StoredSetAside() : m_held(KVX_KEY_SET_ASIDE) {}

// Works through the table, judging first and trying to read only what the judge passed. Refused
// items leave root whatever keep and parts say; those two decide only whether a clone is held. So
// with keep 0 the caller gets a cleaned root and the returned texts, and nothing is added to the
// holder. A null root gives an empty result.
std::vector<std::string> KVX_StoredSetAside::Separate(KVX_ConfigObj* root, KVP_ConfigUser* user,
                                                      const CommandReader& readsCommand, int keep, int tryReading,
                                                      uint32_t parts) {
  std::vector<std::string> taken;
  if (root == nullptr) return taken;
  auto take = [&](const ListKind& kind, const KVX_ConfigObj* node, const std::string& name, const std::string& why) {
    // The name is made visible for the message only; kName below gets it as stored.
    const std::string what =
        kind.single ? std::string(kind.noun) : std::string(kind.noun) + " \"" + KVX_VisibleText(name.c_str()) + "\"";
    taken.push_back(Words(what.c_str(), why.c_str()));
    // The text is already in the result at this point, so the caller learns of the item even when
    // it is not held.
    if (!keep || (kind.part & parts) == 0) return;
    // The holder node takes the list's name, by which KindOf, Held and PutBack find it. The item
    // goes in as a clone, since the caller of this lambda destroys the original afterwards.
    KVX_ConfigObj* held = m_held.AddConfigObj(kind.list);
    if (held == nullptr || !held->AddField(kWhat, what.c_str(), 0) || !held->AddField(kWhy, why.c_str(), 0) ||
        !held->AddField(kName, name.c_str(), 0) || !held->AddField(node->Clone(), 0))
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_StoredSetAside::Separate: cannot hold %s", what.c_str());
    if (keep == 1)
      KVX_REPORT(KVX_LEVEL_WARNING,
               "Set aside from the profile: %s (%s). It stays in the profile as it was stored, not in use; "
               "everything else of the profile is in use.",
               what.c_str(), why.c_str());
  };
  for (const ListKind& kind : kLists) {
    if (kind.single) {
      KVX_Field* field = nullptr;
      // A setting that is missing, or is a leaf where a node is expected, is left alone.
      if (!root->GetFieldByName(kind.list, &field) || field == nullptr || field->GetType() != KVX_FIELD_TYPE_NODE)
        continue;
      KVX_ConfigObj* node = static_cast<KVX_ConfigObj*>(field);
      std::string why = kind.judge(node);
      if (why.empty() && tryReading && !Reads(kind, node, user, readsCommand)) why = "this version cannot read it";
      if (why.empty()) continue;
      take(kind, node, std::string(), why);
      // This comes after take, which still clones the node. The field is destroyed only once root
      // has let go of it.
      if (root->RemoveField(kind.list)) field->Destroy();
      continue;
    }
    KVX_ConfigObj* list = nullptr;
    if (!root->GetConfigObj(kind.list, &list)) continue;
    // Positions of the items taken, from the last, so that each deletion
    // leaves the earlier positions as they were.
    std::vector<uint32_t> positions;
    uint64_t items = 0;
    // Counts every field, including leaves and nodes of other names, because DeleteFieldByIndex
    // below is given a place among all the fields of the list.
    uint32_t position = 0;
    for (KVX_Field* field = list->GetHead(); field != nullptr; field = field->GetNext(), ++position) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
      if (kind.item != nullptr && strcmp(field->GetName(), kind.item) != 0) continue;
      KVX_ConfigObj* node = static_cast<KVX_ConfigObj*>(field);
      const std::string name = NameOf(kind, node);
      std::string why;
      // The count goes up only for lists that have a bound. With a bound of 3 and four good items,
      // the fourth makes the count 4 and is taken; the count stays above the bound, so all later
      // items are taken as well.
      if (kind.bound != 0 && ++items > kind.bound)
        why = "past the " + std::to_string(kind.bound) + " its list holds";
      else if (kind.nameField != nullptr && name.size() >= KVX_NAME_SIZE)
        why = "its name is too long: at most " + std::to_string(KVX_NAME_SIZE - 1) + " bytes";
      else
        why = kind.judge(node);
      if (why.empty() && tryReading && !Reads(kind, node, user, readsCommand)) why = "this version cannot read it";
      if (why.empty()) continue;
      // An item refused for another reason does not use up a place. With a bound of 3 and the
      // items bad, good, good, good, the bad one brings the count to 1 and back to 0, and the
      // three good ones all stay.
      if (kind.bound != 0 && items <= kind.bound) --items;
      take(kind, node, name, why);
      positions.push_back(position);
    }
    // With positions 1 and 3, deleting 1 first would move the other item to 2 and the second
    // deletion would hit the wrong field; going backwards deletes 3, then 1.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) list->DeleteFieldByIndex(*it);
  }
  return taken;
}

// Works on clones and leaves the holder as it is, so a second call on the same root would append
// the list items again. A return of 0 can leave root with part of them added.
int KVX_StoredSetAside::PutBack(KVX_ConfigObj* root, std::vector<std::string>* notCarried) const {
  if (root == nullptr) return 0;
  for (KVX_Field* field = m_held.GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    const KVX_ConfigObj* held = static_cast<const KVX_ConfigObj*>(field);
    // Passwords are held back only when the caller passes notCarried. A save that passes null
    // writes these items back with the rest.
    if (notCarried != nullptr && KindOf(held->GetName()) != nullptr && KindOf(held->GetName())->secrets) {
      notCarried->push_back(NotCarried(held));
      continue;
    }
    // The item is the one node the holder keeps.
    const KVX_Field* item = held->GetHead();
    while (item != nullptr && item->GetType() != KVX_FIELD_TYPE_NODE) item = item->GetNext();
    // A holder without an item has nothing to restore and is passed over without failing the call.
    if (item == nullptr) continue;
    const ListKind* kind = KindOf(held->GetName());
    if (kind != nullptr && kind->single) {
      // A setting given anew since the start is the one in use: the held
      // one stands only where the setting is still what the load left.
      KVX_Field* now = nullptr;
      if (root->GetFieldByName(held->GetName(), &now) && now != nullptr) {
        // A rule list that has rules was given since the load and wins. An empty one, or a leaf of
        // that name, is removed first, so that root does not end up with two settings of one name.
        if (now->GetType() == KVX_FIELD_TYPE_NODE && !HoldsNoRules(static_cast<const KVX_ConfigObj*>(now))) continue;
        if (root->RemoveField(held->GetName())) now->Destroy();
      }
      if (!root->AddField(item->Clone(), 0)) return 0;
      continue;
    }
    KVX_ConfigObj* list = nullptr;
    // The list may be missing from root, and is then made here so that the item has a place to go.
    if (!root->GetConfigObj(held->GetName(), &list) && (list = root->AddConfigObj(held->GetName())) == nullptr)
      return 0;
    if (!list->AddField(item->Clone(), 0)) return 0;
  }
  return 1;
}

// Drops each held node whose list's part bit is set in parts. A node whose name is not in the
// table goes too, whatever parts holds.
void KVX_StoredSetAside::Forget(uint32_t parts) {
  uint32_t position = 0;
  std::vector<uint32_t> positions;
  for (KVX_Field* field = m_held.GetHead(); field != nullptr; field = field->GetNext(), ++position) {
    const ListKind* kind = KindOf(field->GetName());
    if (kind == nullptr || (kind->part & parts) != 0) positions.push_back(position);
  }
  // Last to first, as in Separate, so that the positions still to come stay right.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) m_held.DeleteFieldByIndex(*it);
}

// Builds each line from the stored "What" and "Why" in the form Separate returned, so the item is
// not judged again.
std::vector<std::string> KVX_StoredSetAside::Describe() const {
  std::vector<std::string> out;
  for (KVX_Field* field = m_held.GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    const KVX_ConfigObj* held = static_cast<const KVX_ConfigObj*>(field);
    char what[KVX_NAME_SIZE * 2] = "";
    char why[KVX_NAME_SIZE * 2] = "";
    held->GetField(kWhat, what, sizeof(what));
    held->GetField(kWhy, why, sizeof(why));
    out.push_back(Words(what, why));
  }
  return out;
}

// Keeps the order of the holder, which AddCommandsTo relies on to pair the commands with their
// ids.
std::vector<std::pair<std::string, std::string>> KVX_StoredSetAside::Held(const char* list) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (KVX_Field* field = m_held.GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), list) != 0) continue;
    const KVX_ConfigObj* held = static_cast<const KVX_ConfigObj*>(field);
    char name[KVX_NAME_SIZE * 2] = "";
    char why[KVX_NAME_SIZE * 2] = "";
    held->GetField(kName, name, sizeof(name));
    held->GetField(kWhy, why, sizeof(why));
    out.emplace_back(name, why);
  }
  return out;
}

int KVX_StoredSetAside::AddTo(KVX_ConfigObj* object, std::vector<std::string>* notCarried) const {
  if (object == nullptr) return 0;
  // An empty holder adds no node at all, and ReadFrom takes a missing node as success.
  if (IsEmpty()) return 1;
  KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_SET_ASIDE);
  if (node == nullptr) return 0;
  for (KVX_Field* field = m_held.GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    const ListKind* kind = KindOf(field->GetName());
    if (kind == nullptr) continue;
    const KVX_ConfigObj* held = static_cast<const KVX_ConfigObj*>(field);
    // Nested deeper than the message holds (a bound of depth set it
    // aside): named, as one that holds a password is, without the item.
    const int deep = Depth(field) + kCarrierLevels > KVX_FIELD_MAX_DEPTH;
    if (!kind->secrets && !deep) {
      if (!node->AddField(field->Clone(), 0)) return 0;
      continue;
    }
    char what[KVX_NAME_SIZE * 2] = "";
    char why[KVX_NAME_SIZE * 2] = "";
    held->GetField(kWhat, what, sizeof(what));
    held->GetField(kWhy, why, sizeof(why));
    // When both reasons apply, the depth is the one given.
    const char* reason = deep ? "it nests deeper than a copy sent carries" : kHoldsPassword;
    if (notCarried != nullptr) notCarried->push_back(NotCarried(held, reason));
    // This entry has the list's name but only leaves in it, so ReadFrom finds no item there and
    // reports the reason instead of holding it.
    KVX_ConfigObj* named = node->AddConfigObj(kind->list);
    if (named == nullptr || !named->AddField(kWhat, what, 0) || !named->AddField(kWhy, why, 0) ||
        !named->AddField(kNotCarried, reason, 0))
      return 0;
  }
  return 1;
}

// Adds to what is already held and clears nothing first. object itself is left unchanged, as only
// clones are kept.
int KVX_StoredSetAside::ReadFrom(KVX_ConfigObj* object, std::vector<std::string>* notCarried) {
  KVX_ConfigObj* node = nullptr;
  if (object == nullptr || !object->GetConfigObj(KVX_KEY_SET_ASIDE, &node)) return 1;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    const ListKind* kind = KindOf(field->GetName());
    if (field->GetType() != KVX_FIELD_TYPE_NODE || kind == nullptr) continue;
    // The item is the one node each holds, named as its list names items.
    KVX_ConfigObj* held = static_cast<KVX_ConfigObj*>(field);
    const KVX_Field* item = held->GetHead();
    while (item != nullptr && item->GetType() != KVX_FIELD_TYPE_NODE) item = item->GetNext();
    // An item of a list with passwords is refused here even if the sender did include it.
    if (kind->secrets || item == nullptr) {
      char reason[KVX_NAME_SIZE] = "";
      // An entry that gives no reason, or an empty one, is reported as holding a password.
      if (!held->GetField(kNotCarried, reason, sizeof(reason)) || reason[0] == 0)
        KVX_StrnCpy(reason, kHoldsPassword, sizeof(reason));
      if (notCarried != nullptr) notCarried->push_back(NotCarried(held, reason));
      continue;
    }
    // The item must bear the node name its list uses, or PutBack would add a node that Separate
    // passes over. Rule lists have no fixed item name, so any is accepted there.
    if (kind->item != nullptr && strcmp(item->GetName(), kind->item) != 0) continue;
    if (!m_held.AddField(field->Clone(), 0)) return 0;
  }
  return 1;
}

// The order matters: the items are cloned into the holder before their node is destroyed, and that
// node leaves root before the lists are filled. Afterwards the items are both in root and in the
// holder.
int KVX_StoredSetAside::Unfold(KVX_ConfigObj* root, std::vector<std::string>* notCarried) {
  if (root == nullptr || !ReadFrom(root, notCarried)) return 0;
  KVX_Field* node = nullptr;
  if (root->GetFieldByName(KVX_KEY_SET_ASIDE, &node) && root->RemoveField(KVX_KEY_SET_ASIDE)) node->Destroy();
  return PutBack(root);
}

// Clones each node, so other keeps its own. One that cannot be added is reported and the rest are
// still tried.
void KVX_StoredSetAside::Take(const KVX_StoredSetAside& other) {
  for (KVX_Field* field = other.m_held.GetHead(); field != nullptr; field = field->GetNext())
    if (!m_held.AddField(field->Clone(), 0)) KVX_REPORT(KVX_LEVEL_ERROR, "KVX_StoredSetAside::Take: out of memory");
}

// The held node of list whose item has the stored id, with its position.
KVX_ConfigObj* KVX_StoredSetAside::FindById(const char* list, uint32_t id, uint32_t* position) const {
  const ListKind* kind = KindOf(list);
  // Only commands and periodic jobs have an id field in the table; for any other list nothing is
  // found.
  if (kind == nullptr || kind->idField == nullptr) return nullptr;
  uint32_t at = 0;
  // The position counts the skipped fields too, since Drop passes it to DeleteFieldByIndex. The
  // first item with the id wins.
  for (KVX_Field* field = m_held.GetHead(); field != nullptr; field = field->GetNext(), ++at) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), list) != 0) continue;
    KVX_ConfigObj* item = nullptr;
    uint32_t stored = KVX_NO_ID;
    if (!static_cast<KVX_ConfigObj*>(field)->GetConfigObj(kind->item, &item) ||
        !item->GetField(kind->idField, &stored) || stored != id)
      continue;
    if (position != nullptr) *position = at;
    return static_cast<KVX_ConfigObj*>(field);
  }
  return nullptr;
}

// name may be null when the caller only wants to know whether the item is held.
int KVX_StoredSetAside::HeldName(const char* list, uint32_t id, std::string* name) const {
  const KVX_ConfigObj* held = FindById(list, id, nullptr);
  if (held == nullptr) return 0;
  char text[KVX_NAME_SIZE] = "";
  held->GetField(kName, text, sizeof(text));
  if (name != nullptr) *name = text;
  return 1;
}

int KVX_StoredSetAside::Drop(const char* list, uint32_t id) {
  uint32_t position = 0;
  // The position holds only until the holder changes, so it is used at once. A failed search stops
  // before the deletion.
  return FindById(list, id, &position) != nullptr && m_held.DeleteFieldByIndex(position) ? 1 : 0;
}

int KVX_StoredSetAside::AddCommandsTo(KVX_ConfigObj* object) const {
  if (!AddCommands(Commands(), object)) return 0;
  // Each with its stored id, by which it is deleted.
  KVX_ConfigObj* node = nullptr;
  // AddCommands has succeeded by now, so no node here means that no command is held.
  if (object == nullptr || !object->GetConfigObj(KVX_KEY_SET_ASIDE, &node)) return 1;
  // Walks two lists in step: AddCommands wrote one node per held command in holder order, so the
  // n-th command found below belongs to the n-th node. The filter in the loop must stay the same
  // as the one in Held, or ids would land on the wrong commands.
  KVX_Field* one = node->GetHead();
  for (KVX_Field* field = m_held.GetHead(); field != nullptr && one != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), KVX_KEY_COMMAND_LIST) != 0) continue;
    KVX_ConfigObj* item = nullptr;
    uint32_t id = KVX_NO_ID;
    // A command without a readable id is sent with KVX_NO_ID, which keeps the pairing intact;
    // ReadCommandIds leaves it out.
    if (static_cast<KVX_ConfigObj*>(field)->GetConfigObj(KVX_KEY_COMMAND_OBJ, &item)) item->GetField(KVX_KEY_ID, &id);
    if (!static_cast<KVX_ConfigObj*>(one)->AddField(KVX_KEY_ID, id, 0)) return 0;
    one = one->GetNext();
  }
  return 1;
}

// May return fewer entries than ReadCommands, because commands without an id are dropped, so the
// two results cannot be matched by index.
std::vector<std::pair<std::string, uint32_t>> KVX_StoredSetAside::ReadCommandIds(KVX_ConfigObj* object) {
  std::vector<std::pair<std::string, uint32_t>> out;
  KVX_ConfigObj* held = nullptr;
  if (object == nullptr || !object->GetConfigObj(KVX_KEY_SET_ASIDE, &held)) return out;
  for (KVX_Field* field = held->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    char name[KVX_NAME_SIZE] = "";
    uint32_t id = KVX_NO_ID;
    static_cast<KVX_ConfigObj*>(field)->GetField(kName, name, sizeof(name));
    if (static_cast<KVX_ConfigObj*>(field)->GetField(KVX_KEY_ID, &id) && id != KVX_NO_ID) out.emplace_back(name, id);
  }
  return out;
}

// A failure partway leaves the node in object with the commands written so far.
int KVX_StoredSetAside::AddCommands(const std::vector<std::pair<std::string, std::string>>& held,
                                    KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  if (held.empty()) return 1;
  KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_SET_ASIDE);
  if (node == nullptr) return 0;
  for (const auto& [name, why] : held) {
    KVX_ConfigObj* one = node->AddConfigObj(KVX_KEY_COMMAND_OBJ);
    if (one == nullptr || !one->AddField(kName, name.c_str(), 0) || !one->AddField(kWhy, why.c_str(), 0)) return 0;
  }
  return 1;
}

// Returns an entry for each node found, with or without an id.
std::vector<std::pair<std::string, std::string>> KVX_StoredSetAside::ReadCommands(KVX_ConfigObj* object) {
  std::vector<std::pair<std::string, std::string>> out;
  KVX_ConfigObj* held = nullptr;
  if (object == nullptr || !object->GetConfigObj(KVX_KEY_SET_ASIDE, &held)) return out;
  for (KVX_Field* field = held->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    char name[KVX_NAME_SIZE] = "";
    char why[KVX_NAME_SIZE * 2] = "";
    static_cast<KVX_ConfigObj*>(field)->GetField(kName, name, sizeof(name));
    static_cast<KVX_ConfigObj*>(field)->GetField(kWhy, why, sizeof(why));
    out.emplace_back(name, why);
  }
  return out;
}
