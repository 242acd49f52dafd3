/*
 * Holds what the commands have in common: id, name, shortcut, search rules and excluded
 * directories, with copying and storing in a configuration object. Each command owns its rule
 * list, while the user pointer is shared and not freed here. A copy cannot return an error, so a
 * failed rule copy is shown by m_valid. Static helpers work on input lists, where an item's name
 * is the location and its payload the kind. Deserialize resets to the base defaults before it
 * reads anything.
 */
#include "libqvcore/model/commands/KVP_Command.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_Text.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"
#include "libqvcore/model/rules/KVX_SearchRuleList.h"

KVP_Command::KVP_Command(KVP_ConfigUser* user)
    : m_searchRules(std::make_unique<KVX_SearchRuleList>(user)), m_excludeDirs(KVX_KEY_EXCLUDE_DIRS), m_user(user) {
  m_valid = 1;
}

KVP_Command::~KVP_Command() = default;

// Gives the copy a rule list of its own, built for the source's user, and then fills it; sharing
// the list would let one command change the other's rules.
KVP_Command::KVP_Command(const KVP_Command& other)
    : KVX_Object(),
      m_valid(other.m_valid),
      m_id(other.m_id),
      m_deleteAfterFinish(other.m_deleteAfterFinish),
      m_searchRules(std::make_unique<KVX_SearchRuleList>(other.m_user)),
      m_excludeDirs(other.m_excludeDirs),
      m_user(other.m_user) {
  memcpy(m_name, other.m_name, sizeof(m_name));
  memcpy(m_shortcut, other.m_shortcut, sizeof(m_shortcut));
  if (!CopyRules(other)) m_valid = 0;
}

int KVP_Command::CopyRules(const KVP_Command& other) {
  // The copy reads the source only; the list's copy member is not const.
  return m_searchRules->SetContent(const_cast<KVX_SearchRuleList*>(other.m_searchRules.get()));
}

KVP_Command& KVP_Command::operator=(const KVP_Command& other) {
  if (this == &other) return *this;
  // Taken over before the rules are copied, so that a failed copy can still lower it to 0.
  m_valid = other.m_valid;
  m_id = other.m_id;
  memcpy(m_name, other.m_name, sizeof(m_name));
  memcpy(m_shortcut, other.m_shortcut, sizeof(m_shortcut));
  m_deleteAfterFinish = other.m_deleteAfterFinish;
  if (!CopyRules(other)) m_valid = 0;
  m_excludeDirs = other.m_excludeDirs;
  m_user = other.m_user;
  return *this;
}

void KVP_Command::SetName(const char* name) { KVX_StrnCpy(m_name, name, sizeof(m_name)); }

void KVP_Command::SetShortcut(const char* shortcut) { KVX_StrnCpy(m_shortcut, shortcut, sizeof(m_shortcut)); }

// Resets the content but keeps m_user and m_valid. Rules start out joined by OR, with no match
// required.
void KVP_Command::SetBaseDefaults() {
  m_id = KVX_NO_ID;
  m_name[0] = 0;
  m_shortcut[0] = 0;
  m_deleteAfterFinish = 0;
  m_searchRules->ClearAll();
  m_searchRules->SetRuleLogic(KVX_LOGIC_OR);
  m_searchRules->SetMatchRequired(0);
  m_excludeDirs.Clear();
}

int KVP_Command::AddExcludeDir(const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  // A path already in the list counts as success, so callers may add it again. The comparison is
  // exact: case and a trailing slash make a difference.
  for (KVX_Field* field = m_excludeDirs.GetHead(); field != nullptr; field = field->GetNext())
    if (strcmp(field->GetName(), path) == 0) return 1;
  // The path is the field's name and the value stays empty; Serialize and Deserialize use the same
  // layout.
  return m_excludeDirs.AddField(path, "", 0);
}

// Stores each input as a field named by its location with the kind as its value, so kind 2 at
// "/data" becomes "/data" = "2". A null location is stored as an empty name.
int KVP_Command::AddInputFields(KVX_ConfigObj* object, const KVX_InputList* inputs) {
  KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_INPUTS);
  if (node == nullptr) return 0;
  for (KVX_InputList::Item* item = inputs->GetHead(); item != nullptr; item = item->GetNext())
    if (!node->AddField(item->GetName() != nullptr ? item->GetName() : "", item->GetPayload(), 0)) return 0;
  return 1;
}

// Reads what AddInputFields wrote. kinds is the number of known kinds, or 0 for no upper limit.
// Having no inputs node is not an error.
int KVP_Command::GetInputFields(KVX_ConfigObj* object, KVX_InputList* inputs, uint32_t kinds) {
  KVX_ConfigObj* node = nullptr;
  if (!object->GetConfigObj(KVX_KEY_INPUTS, &node)) return 1;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
    const char* value = field->GetValue();
    const char* end = value + strlen(value);
    uint32_t kind = 0;
    std::from_chars_result result = std::from_chars(value, end, kind);
    // The whole value must be a number in range. With kinds at 3, the values "", "2x" and "3" are
    // each skipped without failing the load.
    if (value == end || result.ec != std::errc() || result.ptr != end || (kinds != 0 && kind >= kinds)) continue;
    const char* location = field->GetName();
    // Turns the empty name back into the null location it stood for.
    if (!inputs->AddItemToTail(kind, location[0] != 0 ? location : nullptr)) return 0;
  }
  return 1;
}

int KVP_Command::Serialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  if (!object->AddField(KVX_KEY_ID, m_id, 0) || !object->AddField(KVX_KEY_NAME, m_name, 0) ||
      !object->AddField(KVX_KEY_SHORTCUT, m_shortcut, 0) ||
      !object->AddField(KVX_KEY_DELETE_COMMAND_AFTER_FINISH, m_deleteAfterFinish, 0))
    return 0;
  KVX_ConfigObj* rules = object->AddConfigObj(KVX_KEY_SEARCH_RULES);
  KVX_ConfigObj* excludes = object->AddConfigObj(KVX_KEY_EXCLUDE_DIRS);
  // Both nodes are added even when there is nothing to put in them. A failure leaves the object
  // partly filled.
  if (rules == nullptr || excludes == nullptr || !m_searchRules->Serialize(rules)) return 0;
  for (KVX_Field* field = m_excludeDirs.GetHead(); field != nullptr; field = field->GetNext())
    if (!excludes->AddField(field->GetName(), "", 0)) return 0;
  return 1;
}

int KVP_Command::Deserialize(KVX_ConfigObj* object) {
  // Runs before the null test, so a failed load of a null object still leaves a command with
  // defaults.
  SetBaseDefaults();
  if (object == nullptr) return 0;
  object->GetField(KVX_KEY_ID, &m_id);
  object->GetField(KVX_KEY_NAME, m_name, sizeof(m_name));
  object->GetField(KVX_KEY_SHORTCUT, m_shortcut, sizeof(m_shortcut));
  object->GetField(KVX_KEY_DELETE_COMMAND_AFTER_FINISH, &m_deleteAfterFinish);
  KVX_ConfigObj* node = nullptr;
  // An empty node is a command without rules (profiles of earlier versions).
  if (object->GetConfigObj(KVX_KEY_SEARCH_RULES, &node) && node->GetFieldCount() > 0 &&
      !m_searchRules->Deserialize(node))
    return 0;
  if (object->GetConfigObj(KVX_KEY_EXCLUDE_DIRS, &node)) {
    // Going through AddExcludeDir drops empty and repeated paths; its result is ignored, so a path
    // that is refused does not fail the load.
    for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext())
      if (field->GetType() == KVX_FIELD_TYPE_LEAF) AddExcludeDir(field->GetName());
  }
  return 1;
}

const char* KVP_Command::GetPerfModeName(uint32_t mode) {
  static const char* const names[] = {"FULL", "MEDIUM", "LOW"};
  // The bound must follow the table when a name is added, here and in GetReportFormatName.
  return mode < 3 ? names[mode] : "INV";
}

const char* KVP_Command::GetReportFormatName(uint32_t format) {
  static const char* const names[] = {"HTML", "TEXT", "CSV", "QVR", "SQL", "XML", "PDF"};
  return format < 7 ? names[format] : "INV";
}

int KVP_Command::AddInputs(KVX_InputList* to, const KVX_InputList* from) {
  if (to == nullptr || from == nullptr) return 0;
  // Adding a list to itself has nothing new to bring.
  if (to == from) return 1;
  for (KVX_InputList::Item* item = from->GetHead(); item != nullptr; item = item->GetNext()) {
    // Checked against the growing target, so repeats within from are dropped too. If an add fails,
    // the inputs added before it stay.
    if (IsInputExists(to, item->GetPayload(), item->GetName())) continue;
    if (!to->AddItemToTail(item->GetPayload(), item->GetName())) return 0;
  }
  return 1;
}

int KVP_Command::CopyInputs(KVX_InputList* to, const KVX_InputList* from) {
  if (to == nullptr || from == nullptr) return 0;
  if (to == from) return 1;
  *to = *from;
  // The assignment returns no error, so the list's own state tells whether the copy worked.
  return to->IsValid();
}

int KVP_Command::IsInputExists(const KVX_InputList* inputs, uint32_t type, const char* location) {
  if (inputs == nullptr) return 0;
  for (KVX_InputList::Item* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload() != type) continue;
    const char* name = item->GetName();
    // Two null locations match, but a null one and an empty text do not.
    if (name == nullptr && location == nullptr) return 1;
    if (name != nullptr && location != nullptr && strcmp(name, location) == 0) return 1;
  }
  return 0;
}

// flags is the largest number of locations to name, 0 for all. With flags at 2, inputs a, b, c and
// d give "a; b and 2 more"; with flags at 4 all are named and nothing is appended.
int KVP_Command::BuildInputDescription(const KVX_InputList* inputs, uint32_t flags, char* buffer,
                                       uint32_t length) {
  if (inputs == nullptr || buffer == nullptr || length == 0) return 0;
  std::string text;
  uint32_t named = 0;
  for (KVX_InputList::Item* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    if (flags != 0 && named == flags) {
      char more[64];
      snprintf(more, sizeof(more), " and %" PRIu32 " more", inputs->Count() - named);
      text += more;
      break;
    }
    if (named > 0) text += "; ";
    text += item->GetName() != nullptr ? item->GetName() : "";
    ++named;
  }
  // The text is built whole and fitted to the buffer only here; the result does not tell whether
  // it was cut.
  KVX_StrnCpy(buffer, text.c_str(), length);
  return 1;
}
