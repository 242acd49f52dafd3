/*
 * Implements the state that commands share (id, name, shortcut, search rules, excluded folders)
 * and static operations on input lists. Serialize writes the base fields into a config object;
 * Deserialize first resets them and then reads the object over the defaults. No input list is kept
 * here: a command that has one passes it to AddInputFields and GetInputFields to store it, and to
 * TidyInputs to drop places that overlap. Success is 1 and failure 0, but a rule copy that fails
 * during construction or assignment shows only through IsValid.
 */
#include "libqvmodel/commands/KVP_Command.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

KVP_Command::KVP_Command(KVP_ConfigUser* user)
    : m_searchRules(std::make_unique<KVX_SearchRuleList>(user)), m_excludeDirs(KVX_KEY_EXCLUDE_DIRS), m_user(user) {
  // The member starts at 0, so a command counts as valid only once its constructor body has run.
  m_valid = 1;
}

// Defaulted here and not in the header, because unique_ptr needs the complete KVX_SearchRuleList
// to delete it and the header only declares that class.
KVP_Command::~KVP_Command() = default;

// Builds a new rule list for the source's user and fills it in the body, so the two commands never
// share a list.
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
  // A constructor has no result to return, so a failed rule copy is recorded by making the command
  // invalid.
  if (!CopyRules(other)) m_valid = 0;
}

// Fills the list this command already owns, so m_searchRules must exist before the call.
int KVP_Command::CopyRules(const KVP_Command& other) {
  // The copy reads the source only; the list's copy member is not const.
  return m_searchRules->SetContent(const_cast<KVX_SearchRuleList*>(other.m_searchRules.get()));
}

KVP_Command& KVP_Command::operator=(const KVP_Command& other) {
  if (this == &other) return *this;
  // Taken before the rules are copied, since a failed copy below has to overwrite it with 0.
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

// Leaves m_valid and m_user alone: a reset changes what the command holds, not whose it is or
// whether it was built.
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
  // Paths are compared byte for byte, so "/a" and "/a/" are two entries. The search comes before
  // the bound check, so a path already listed succeeds even when the list is full.
  for (KVX_Field* field = m_excludeDirs.GetHead(); field != nullptr; field = field->GetNext())
    if (strcmp(field->GetName(), path) == 0) return 1;
  if (m_excludeDirs.GetFieldCount() >= KVX_MAX_EXCLUDE_DIRS) {
    KVX_REPORT(KVX_LEVEL_WARNING, "%s",
               KVX_CountRefusal("excluded folders", m_excludeDirs.GetFieldCount() + 1u, KVX_MAX_EXCLUDE_DIRS).c_str());
    return 0;
  }
  return m_excludeDirs.AddField(path, "", 0);
}

int KVP_Command::AddInputFields(KVX_ConfigObj* object, const KVX_InputList* inputs) {
  KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_INPUTS);
  if (node == nullptr) return 0;
  // An input without a name is stored under an empty one; GetInputFields turns that back into
  // null, so the difference survives storing.
  for (KVX_InputList::Item* item = inputs->GetHead(); item != nullptr; item = item->GetNext())
    if (!node->AddField(item->GetName() != nullptr ? item->GetName() : "", item->GetPayload(), 0)) return 0;
  return 1;
}

int KVP_Command::GetInputFields(KVX_ConfigObj* object, KVX_InputList* inputs, uint32_t kinds) {
  KVX_ConfigObj* node = nullptr;
  // An object without the node is a command without inputs, which is a success and leaves the list
  // as it was.
  if (!object->GetConfigObj(KVX_KEY_INPUTS, &node)) return 1;
  // Counted before anything is appended, so a refusal leaves the caller's list untouched. Leaves
  // that the second loop passes over count too.
  uint64_t count = 0;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_LEAF) ++count;
  if (count > KVX_MAX_INPUTS) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", KVX_CountRefusal("inputs", count, KVX_MAX_INPUTS).c_str());
    return 0;
  }
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
    const char* value = field->GetValue();
    const char* end = value + strlen(value);
    uint32_t kind = 0;
    std::from_chars_result result = std::from_chars(value, end, kind);
    // The whole text must be one number that fits 32 bits. With kinds 2, "0" and "1" are taken,
    // while "2", "1x", "-1" and an empty value are passed over.
    if (value == end || result.ec != std::errc() || result.ptr != end || (kinds != 0 && kind >= kinds)) continue;
    const char* location = field->GetName();
    if (!inputs->AddItemToTail(kind, location[0] != 0 ? location : nullptr)) return 0;
  }
  return 1;
}

// Stops at the first failure and does not remove what was already added, so the object is of use
// only when 1 is returned.
int KVP_Command::Serialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  if (!object->AddField(KVX_KEY_ID, m_id, 0) || !object->AddField(KVX_KEY_NAME, m_name, 0) ||
      !object->AddField(KVX_KEY_SHORTCUT, m_shortcut, 0) ||
      !object->AddField(KVX_KEY_DELETE_COMMAND_AFTER_FINISH, m_deleteAfterFinish, 0))
    return 0;
  KVX_ConfigObj* rules = object->AddConfigObj(KVX_KEY_SEARCH_RULES);
  KVX_ConfigObj* excludes = object->AddConfigObj(KVX_KEY_EXCLUDE_DIRS);
  if (rules == nullptr || excludes == nullptr || !m_searchRules->Serialize(rules)) return 0;
  for (KVX_Field* field = m_excludeDirs.GetHead(); field != nullptr; field = field->GetNext())
    if (!excludes->AddField(field->GetName(), "", 0)) return 0;
  return 1;
}

// The reset comes before the null check, so a null object returns 0 but still leaves a command
// with default fields. A later failure keeps what was read up to then.
int KVP_Command::Deserialize(KVX_ConfigObj* object) {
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
    // A set finds the repeats: thousands of folders read in linear time.
    std::set<std::string> listed;
    for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_LEAF || field->GetName()[0] == 0) continue;
      // Repeats are skipped before the bound is tested, so only distinct folders count towards it.
      if (!listed.insert(field->GetName()).second) continue;
      // Reading stops at the first folder too many, so the number reported is the bound plus one
      // and not the total stored.
      if (listed.size() > KVX_MAX_EXCLUDE_DIRS) {
        KVX_REPORT(KVX_LEVEL_ERROR, "%s", KVX_CountRefusal("excluded folders", listed.size(), KVX_MAX_EXCLUDE_DIRS).c_str());
        return 0;
      }
      if (!m_excludeDirs.AddField(field->GetName(), "", 0)) return 0;
    }
  }
  return 1;
}

const char* KVP_Command::GetPerfModeName(uint32_t mode) {
  static const char* const names[] = {"FULL", "MEDIUM", "LOW"};
  // The literal has to follow the length of the table: mode 2 gives "LOW", mode 3 gives "INV".
  return mode < 3 ? names[mode] : "INV";
}

const char* KVP_Command::GetReportFormatName(uint32_t format) {
  static const char* const names[] = {"HTML", "TEXT", "CSV", "QVR", "SQL", "XML", "PDF"};
  return format < 7 ? names[format] : "INV";
}

int KVP_Command::AddInputs(KVX_InputList* to, const KVX_InputList* from) {
  if (to == nullptr || from == nullptr) return 0;
  if (to == from) return 1;
  for (KVX_InputList::Item* item = from->GetHead(); item != nullptr; item = item->GetNext()) {
    // Looks in the growing target list, so an input repeated within from is also added just once.
    // Each input costs a walk of the whole target.
    if (IsInputExists(to, item->GetPayload(), item->GetName())) continue;
    if (!to->AddItemToTail(item->GetPayload(), item->GetName())) return 0;
  }
  return 1;
}

int KVP_Command::CopyInputs(KVX_InputList* to, const KVX_InputList* from) {
  if (to == nullptr || from == nullptr) return 0;
  if (to == from) return 1;
  *to = *from;
  // Assignment returns no error, so the list's own validity tells whether the copy was made.
  return to->IsValid();
}

// Kind and location must both match: the same path as a directory and as a file is two inputs. A
// null location matches only an unnamed input, not one with an empty name.
int KVP_Command::IsInputExists(const KVX_InputList* inputs, uint32_t type, const char* location) {
  if (inputs == nullptr) return 0;
  for (KVX_InputList::Item* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload() != type) continue;
    const char* name = item->GetName();
    if (name == nullptr && location == nullptr) return 1;
    if (name != nullptr && location != nullptr && strcmp(name, location) == 0) return 1;
  }
  return 0;
}

int KVP_Command::BuildInputDescription(const KVX_InputList* inputs, uint32_t flags, char* buffer,
                                       uint32_t length) {
  if (inputs == nullptr || buffer == nullptr || length == 0) return 0;
  std::string text;
  uint32_t named = 0;
  for (KVX_InputList::Item* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    // Tested at the start of the next item, so the tail appears only when something is left over.
    // With flags 2, five inputs a to e give "a; b and 3 more", and two inputs give "a; b".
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
  KVX_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

namespace {

// The place an input names, for comparing inputs: a share by its normal
// name, a local path absolute, normalised and, where it exists, with its
// links resolved. Never ends in '/' (but for the root).
std::string CanonicalInput(const char* location) {
  std::string path = location != nullptr ? location : "";
  if (path.empty()) return path;
  char share[KVX_PATH_SIZE];
  // A share name that cannot be normalised falls through and is treated as a path.
  if (KVX_IsNetworkShareName(location) && KVX_NormalizeShareName(location, share, sizeof(share))) {
    std::string name = share;
    while (name.size() > 2 && name.back() == '/') name.pop_back();
    return name;
  }
  char resolved[PATH_MAX];
  // Succeeds only for a path that exists; otherwise the place is worked out from the text alone
  // and links stay unresolved.
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  if (path[0] != '/') {
    char cwd[KVX_PATH_SIZE];
    // If the working directory cannot be read, the path stays relative and is compared as such.
    if (getcwd(cwd, sizeof(cwd)) != nullptr) path = std::string(cwd) + "/" + path;
  }
  std::vector<char> normal(path.size() + 2);
  if (KVX_NormalizePath(path.c_str(), normal.data(), normal.size())) path = normal.data();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// Works in two passes: the first computes the place of each input, the second decides which to
// keep. Dropping an input inside another that is itself dropped loses nothing, because the
// outermost one stays.
int KVP_Command::TidyInputs(KVX_InputList* inputs) {
  if (inputs == nullptr) return 0;
  const uint32_t count = inputs->Count();
  if (count > KVX_MAX_INPUTS) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Too many inputs (%" PRIu32 "): one analysis takes at most %" PRIu32 ".", count,
               KVX_MAX_INPUTS);
    return 0;
  }
  std::vector<std::string> places;
  // Filled completely before any input is judged, so an inner folder is caught even when the
  // enclosing one comes later in the list.
  std::set<std::string> all;
  for (auto* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    places.push_back(CanonicalInput(item->GetName()));
    if (!places.back().empty()) all.insert(places.back());
  }
  // Collected apart from inputs, so a failure halfway leaves the caller's list as it was.
  KVX_InputList kept;
  std::set<std::string> seen;
  size_t index = 0;
  int dropped = 0;
  for (auto* item = inputs->GetHead(); item != nullptr; item = item->GetNext(), ++index) {
    const std::string& place = places[index];
    const char* name = item->GetName() != nullptr ? item->GetName() : "";
    // An input without a place cannot be compared, so it is kept even when repeated.
    if (!place.empty()) {
      // The first input naming a place wins; the kind plays no part in the comparison.
      if (!seen.insert(place).second) {
        KVX_REPORT(KVX_LEVEL_WARNING, "%s - input given more than once; it is analysed once.", name);
        dropped = 1;
        continue;
      }
      // The nearest enclosing input, if any.
      std::string outer;
      // Cuts at slashes from the right, so only whole path components count: "/a/b/c" tries "/a/b"
      // and then "/a", and "/a/bc" is never inside "/a/b". The walk ends before the slash at
      // position 0, which leaves the root to the test below.
      for (size_t slash = place.rfind('/'); slash != std::string::npos && slash > 0 && outer.empty();
           slash = place.rfind('/', slash - 1)) {
        const std::string parent = place.substr(0, slash);
        // The size test stops the "/" cut from a share such as "//srv/data" from passing as its
        // parent.
        if (parent.size() >= 2 && all.count(parent) != 0) outer = parent;
      }
      // The root encloses every other local path but no share, which begins with two slashes.
      if (outer.empty() && place.size() > 1 && place[0] == '/' && place[1] != '/' && all.count("/") != 0) outer = "/";
      if (!outer.empty()) {
        KVX_REPORT(KVX_LEVEL_WARNING, "%s - input lies inside another input (%s); it is analysed once, with it.", name,
                   outer.c_str());
        dropped = 1;
        continue;
      }
    }
    if (!kept.AddItemToTail(item->GetPayload(), item->GetName())) return 0;
  }
  // The list is rewritten only when something was dropped.
  return dropped ? CopyInputs(inputs, &kept) : 1;
}
