/*
 * Keeps the settings of a disk analysis command and moves them between members, configuration
 * fields and an XML command file. Serialize pairs with Deserialize and ExportXml with ReadXml, so
 * a new setting needs its place in these as well as in the defaults and the assignment operator.
 * It also tracks who set the command, each input folder and each rule, which decides whether input
 * reads as others. An XML import fills a second command and takes it over only once the whole file
 * has been accepted.
 */
#include "libqvmodel/commands/KVX_SizeCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_XmlElement.h"
#include "libplinth/KVX_XmlExporter.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/rules/KVX_SearchRuleContent.h"
#include "libqvmodel/rules/KVX_SearchRuleExif.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

// Numbers with a fixed set of values; anything past the bound keeps the default.
constexpr uint32_t kScanModes = 2;
// The bounds are exclusive: sorting modes 0 to 3 pass. For 4, Deserialize keeps the default while
// ReadXml refuses the file.
constexpr uint32_t kSortingModes = 4;
constexpr uint32_t kDscModes = 2;
constexpr uint32_t kInputKinds = 2;

// Accepts plain decimal digits only and leaves *value alone on failure. "12" passes; "", "-1", "
// 5" and "4294967296" do not.
int ParseNumber(const char* text, uint32_t* value) {
  size_t length = strlen(text);
  if (length == 0) return 0;
  uint32_t parsed = 0;
  std::from_chars_result result = std::from_chars(text, text + length, parsed);
  // Both tests are needed: the error code catches missing digits and overflow, while the end
  // pointer catches "12x", which parses as 12 and stops at the x.
  if (result.ec != std::errc() || result.ptr != text + length) return 0;
  *value = parsed;
  return 1;
}

// The match is exact and case-sensitive, so "Yes" or "true" gives 0 and leaves *value unchanged.
int ParseFlag(const char* text, int* value) {
  if (strcmp(text, "yes") == 0 || strcmp(text, "1") == 0) {
    *value = 1;
    return 1;
  }
  if (strcmp(text, "no") == 0 || strcmp(text, "0") == 0) {
    *value = 0;
    return 1;
  }
  return 0;
}

// Only the text is escaped; the tag name goes in as given and must already be a valid element
// name.
std::string Element(const char* name, const char* text) {
  std::string escaped = KVX_XmlExporter::Escape(text);
  return std::string("<") + name + ">" + escaped + "</" + name + ">";
}

std::string Element(const char* name, uint32_t value) {
  // The largest value, 4294967295, has 10 digits, so it fits with its terminator.
  char number[16];
  snprintf(number, sizeof(number), "%" PRIu32, value);
  return Element(name, number);
}

std::string FlagElement(const char* name, int value) { return Element(name, value ? "yes" : "no"); }

// Element names of the command file.
struct NumberElement {
  const char* name;
  // A pointer to member lets one loop in ReadXml store any of these numbers through this->*member.
  uint32_t KVX_SizeCommand::*member;
  uint32_t limit;  // 0: any value
};

}  // namespace

KVX_SizeCommand::KVX_SizeCommand(KVP_ConfigUser* user) : KVX_ReportCommand(user) { SetDefaults(); }

KVX_SizeCommand::~KVX_SizeCommand() = default;

// SetDefaults also resets report settings that the base copy has just brought in, so the
// assignment must come last to restore them from other.
KVX_SizeCommand::KVX_SizeCommand(const KVX_SizeCommand& other) : KVX_ReportCommand(other) {
  SetDefaults();
  *this = other;
}

// Members are copied by hand, so a new one must be added to this list. The copy constructor,
// Clone, SetContent and the XML import all depend on it.
KVX_SizeCommand& KVX_SizeCommand::operator=(const KVX_SizeCommand& other) {
  if (this == &other) return *this;
  KVX_ReportCommand::operator=(other);
  m_maxScanThreads = other.m_maxScanThreads;
  m_filesPerDir = other.m_filesPerDir;
  m_actions = other.m_actions;
  memcpy(m_setBy, other.m_setBy, sizeof(m_setBy));
  m_setByAdministrator = other.m_setByAdministrator;
  m_madeByServer = other.m_madeByServer;
  m_addedUnset = other.m_addedUnset;
  m_olderStamp = other.m_olderStamp;
  m_olderStampTaken = other.m_olderStampTaken;
  m_readMark = other.m_readMark;
  m_inputSetters = other.m_inputSetters;
  return *this;
}

// A null name is stored as "", meaning that no account is known. Entries in m_inputSetters are not
// adjusted when the command's setter changes.
void KVX_SizeCommand::SetSetBy(const char* name, int administrator) {
  KVX_StrnCpy(m_setBy, name != nullptr ? name : "", sizeof(m_setBy));
  m_setByAdministrator = administrator ? 1 : 0;
}

// A folder's own entry wins over the command's setter. A null location is looked up as "", the
// same key SetInputSetter uses for it.
std::pair<std::string, int> KVX_SizeCommand::GetInputSetter(const char* location) const {
  auto own = m_inputSetters.find(location != nullptr ? location : "");
  if (own != m_inputSetters.end()) return own->second;
  return {m_setBy, m_setByAdministrator};
}

void KVX_SizeCommand::SetInputSetter(const char* location, const char* name, int administrator) {
  const std::string place = location != nullptr ? location : "";
  const std::string who = name != nullptr ? name : "";
  // The map holds only exceptions to the command's setter. If account "ops" set the command,
  // naming "ops" for a folder erases its entry, while another account stores one. Between two
  // administrator marks the names are not compared. The command's setter must already be in place
  // when this runs, or the comparison uses the wrong one.
  if ((administrator ? 1 : 0) == m_setByAdministrator && (administrator || who == m_setBy))
    m_inputSetters.erase(place);
  else
    m_inputSetters[place] = {who, administrator ? 1 : 0};
}

// Gives 1 unless the server made the command or the administrator set this folder.
int KVX_SizeCommand::InputReadsAsOthers(const char* location) const {
  return !m_madeByServer && !GetInputSetter(location).second;
}

int KVX_SizeCommand::ReadsAsOthers() const {
  if (m_madeByServer) return 0;
  // Without inputs there are no folder setters to ask, so the command's own setter decides.
  if (m_inputs.Count() == 0) return !m_setByAdministrator;
  // One folder that does not read as others is enough for 0; with two account folders and one of
  // the administrator's, the answer is 0.
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    if (!InputReadsAsOthers(item->GetName())) return 0;
  return 1;
}

// Used by the constructors, ClearAll and Deserialize, so whatever a stored command leaves out
// takes these values.
void KVX_SizeCommand::SetDefaults() {
  SetReportDefaults();
  // 0: as many scanners as the machine gives this process processors. Every
  // way a user sets the count stores 1 or more, so a count a user chose stays.
  m_maxScanThreads = 0;
  m_filesPerDir = 10;
  m_actions.ClearAll();
  // Reset separately because clearing the action list leaves its mode unchanged.
  m_actions.SetActionsMode(0);
  m_setBy[0] = 0;
  m_setByAdministrator = 0;
  m_madeByServer = 0;
  m_addedUnset = 0;
  m_olderStamp = 0;
  m_olderStampTaken = 0;
  // With no entries, each folder falls back to the command's setter.
  m_inputSetters.clear();
}

void KVX_SizeCommand::ClearAll() {
  // The id is put back after the resets, so the cleared command keeps its identity.
  uint32_t id = m_id;
  SetBaseDefaults();
  SetDefaults();
  m_id = id;
}

// Gives null instead of throwing when the object cannot be allocated. The caller owns the copy.
KVX_SizeCommand* KVX_SizeCommand::Clone() const { return new (std::nothrow) KVX_SizeCommand(*this); }

// Takes over another command's settings but keeps this command's id and user, which the assignment
// would otherwise be free to replace. A result of 0 after the assignment does not undo it: the
// content has already changed.
int KVX_SizeCommand::SetContent(const KVX_SizeCommand* other) {
  if (other == nullptr) return 0;
  if (other == this) return 1;
  uint32_t id = m_id;
  KVP_ConfigUser* user = m_user;
  *this = *other;
  m_id = id;
  m_user = user;
  return m_inputs.IsValid() && m_valid;
}

int KVX_SizeCommand::Serialize(KVX_ConfigObj* object) {
  if (!KVP_Command::Serialize(object)) return 0;
  // The marks at the end of the chain are written only when set, and a missing one reads as 0.
  // KVX_KEY_RULE_SETTERS works the other way round: when it is missing, Deserialize gives every
  // rule the command's setter, so a command with rules must write it to keep their own setters.
  int ok = object->AddField(KVX_KEY_MAX_SCAN_THREADS, m_maxScanThreads, 0) &&
           object->AddField(KVX_KEY_DIR_SCAN_MODE, m_dirScanMode, 0) &&
           object->AddField(KVX_KEY_SORTING_MODE, m_sortingMode, 0) &&
           object->AddField(KVX_KEY_DSC_MODE, m_dscMode, 0) && AddPaceFields(object) &&
           object->AddField(KVX_KEY_FILES_PER_DIR, m_filesPerDir, 0) &&
           object->AddField(KVX_KEY_REPORT_LEVELS, m_reportLevels, 0) &&
           object->AddField(KVX_KEY_REPORT_HISTORY, m_reportHistory, 0) &&
           object->AddField(KVX_KEY_REPORT_TITLE, m_reportTitle, 0) && AddDeliveryFields(object) &&
           object->AddField(KVX_KEY_HOST_NAME, m_hostName, 0) &&
           object->AddField(KVX_KEY_EXPORT_LEVELS, m_exportLevels, 0) &&
           object->AddField(KVX_KEY_EXPORT_PER_LEVEL, m_exportPerLevel, 0) &&
           object->AddField(KVX_KEY_LAST_TASK_ID, m_lastTaskId, 0) &&
           object->AddField(KVX_KEY_LAST_REPORT_ID, m_lastReportId, 0) &&
           object->AddField(KVX_KEY_LAST_START_DATE, m_lastStartDate, 0) &&
           object->AddField(KVX_KEY_LAST_START_TIME, m_lastStartTime, 0) &&
           object->AddField(KVX_KEY_TOTAL_FILES, m_totalFiles, 0) &&
           object->AddField(KVX_KEY_TOTAL_SPACE, m_totalSpace, 0) &&
           object->AddField(KVX_KEY_SHOW_USERS, m_showUsers, 0) && AddInputFields(object, &m_inputs) &&
           (m_setBy[0] == 0 || object->AddField(KVX_KEY_COMMAND_SET_BY, m_setBy, 0)) &&
           (!m_setByAdministrator || object->AddField(KVX_KEY_COMMAND_SET_BY_ADMIN, 1u, 0)) &&
           (!m_madeByServer || object->AddField(KVX_KEY_MADE_BY_SERVER, 1u, 0)) &&
           (!m_addedUnset || object->AddField(KVX_KEY_ADDED_UNSET, 1u, 0)) &&
           (!m_olderStampTaken || object->AddField(KVX_KEY_RULES_OF_OLDER_STAMP, 1u, 0)) &&
           // (A command without rules has none to give its setter to.)
           (!m_searchRules || m_searchRules->GetRuleCount() == 0 ||
            object->AddField(KVX_KEY_RULE_SETTERS, 1u, 0)) &&
           (m_readMark.empty() || object->AddField(KVX_KEY_BASED_ON_MARK, m_readMark.c_str(), 0));
  if (!ok) return 0;
  // Only folders of a setter of their own: a command whose folders are all
  // the command's setter's is written as before they had one.
  KVX_ConfigObj* setters = nullptr;
  // Two inputs may share a location, but the location is the field's name, so it is written just
  // once.
  std::set<std::string> written;
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    const char* location = item->GetName() != nullptr ? item->GetName() : "";
    auto own = m_inputSetters.find(location);
    if (own == m_inputSetters.end() || !written.insert(location).second) continue;
    // The node is created at the first folder with an entry of its own, so a command without such
    // folders gets no empty node.
    if (setters == nullptr && (setters = object->AddConfigObj(KVX_KEY_INPUT_SETTERS)) == nullptr) return 0;
    // Account "ops" is stored as "0:ops" and the administrator's mark as "1:" plus the name. The
    // reader skips exactly two characters, so a colon inside the name does no harm.
    const std::string value = (own->second.second ? "1:" : "0:") + own->second.first;
    if (!setters->AddField(location, value.c_str(), 0)) return 0;
  }
  // The action list node is added even when there are no actions, because it also carries the
  // actions mode and the next id.
  KVX_ConfigObj* actions = object->AddConfigObj(KVX_KEY_ACTION_LIST);
  return actions != nullptr && m_actions.Serialize(actions);
}

// Starts from the defaults, so a missing field keeps its default. The order matters further down:
// the command's setter is read before the rules and folders that fall back to it, and the inputs
// before their setters. A result of 0 can leave the command partly filled.
int KVX_SizeCommand::Deserialize(KVX_ConfigObj* object) {
  SetDefaults();
  if (!KVP_Command::Deserialize(object)) return 0;
  uint32_t value = 0;
  object->GetField(KVX_KEY_MAX_SCAN_THREADS, &m_maxScanThreads);
  if (object->GetField(KVX_KEY_DIR_SCAN_MODE, &value) && value < kScanModes) m_dirScanMode = value;
  if (object->GetField(KVX_KEY_SORTING_MODE, &value) && value < kSortingModes) m_sortingMode = value;
  if (object->GetField(KVX_KEY_DSC_MODE, &value) && value < kDscModes) m_dscMode = value;
  GetPaceFields(object);
  object->GetField(KVX_KEY_FILES_PER_DIR, &m_filesPerDir);
  object->GetField(KVX_KEY_REPORT_LEVELS, &m_reportLevels);
  object->GetField(KVX_KEY_REPORT_HISTORY, &m_reportHistory);
  object->GetField(KVX_KEY_REPORT_TITLE, m_reportTitle, sizeof(m_reportTitle));
  GetDeliveryFields(object);
  object->GetField(KVX_KEY_HOST_NAME, m_hostName, sizeof(m_hostName));
  object->GetField(KVX_KEY_EXPORT_LEVELS, &m_exportLevels);
  object->GetField(KVX_KEY_EXPORT_PER_LEVEL, &m_exportPerLevel);
  object->GetField(KVX_KEY_LAST_TASK_ID, &m_lastTaskId);
  object->GetField(KVX_KEY_LAST_REPORT_ID, &m_lastReportId);
  object->GetField(KVX_KEY_LAST_START_DATE, m_lastStartDate, sizeof(m_lastStartDate));
  object->GetField(KVX_KEY_LAST_START_TIME, m_lastStartTime, sizeof(m_lastStartTime));
  object->GetField(KVX_KEY_TOTAL_FILES, &m_totalFiles);
  object->GetField(KVX_KEY_TOTAL_SPACE, &m_totalSpace);
  int flag = 0;
  // Any number other than 0 or 1 keeps the default.
  if (object->GetField(KVX_KEY_SHOW_USERS, &flag) && (flag == 0 || flag == 1)) m_showUsers = flag;
  object->GetField(KVX_KEY_COMMAND_SET_BY, m_setBy, sizeof(m_setBy));
  uint32_t marked = 0;
  // Only the exact value 1 counts as the administrator's mark; any other stored number clears it.
  if (object->GetField(KVX_KEY_COMMAND_SET_BY_ADMIN, &marked)) m_setByAdministrator = marked == 1 ? 1 : 0;
  marked = 0;
  if (object->GetField(KVX_KEY_MADE_BY_SERVER, &marked)) m_madeByServer = marked == 1 ? 1 : 0;
  marked = 0;
  m_addedUnset = object->GetField(KVX_KEY_ADDED_UNSET, &marked) && marked == 1 ? 1 : 0;
  marked = 0;
  if (object->GetField(KVX_KEY_RULES_OF_OLDER_STAMP, &marked)) m_olderStampTaken = marked == 1 ? 1 : 0;
  char mark[KVX_NAME_SIZE] = "";
  object->GetField(KVX_KEY_DEFINITION_MARK, mark, sizeof(mark));
  // This mark comes in under KVX_KEY_DEFINITION_MARK, while Serialize sends it out under
  // KVX_KEY_BASED_ON_MARK. The two keys are not interchangeable.
  m_readMark = mark;
  // Written before rules kept their own setter: the command's was theirs.
  marked = 0;
  if (!object->GetField(KVX_KEY_RULE_SETTERS, &marked) && m_searchRules) {
    m_searchRules->VisitRules([this](KVX_SearchRule* rule) { rule->SetSetBy(m_setBy, m_setByAdministrator); });
    // Remembers that the rules' administrator marks were inherited from the command and not stored
    // with the rules; TakeOlderStampFromRules acts on this.
    m_olderStamp = m_setByAdministrator;
  }
  // An input of an unknown kind is left out rather than taken for a directory.
  if (!GetInputFields(object, &m_inputs, kInputKinds)) return 0;
  // Each folder's own setter, for the folders the command has (at most one
  // each); a value of another form gives it the command's.
  KVX_ConfigObj* setters = nullptr;
  // Walks the command's inputs instead of the stored fields, so an entry for a folder the command
  // does not have is ignored.
  if (object->GetConfigObj(KVX_KEY_INPUT_SETTERS, &setters))
    for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
      const char* location = item->GetName() != nullptr ? item->GetName() : "";
      // Leaves room for the two-character prefix in front of a full-length name.
      char value[KVX_NAME_SIZE + 4] = "";
      // A location already in the map is skipped, so a repeated input does not read its entry
      // again.
      if (m_inputSetters.count(location) != 0 || !setters->GetField(location, value, sizeof(value))) continue;
      // "0:ops" yields the name "ops" without the administrator's mark. Text without a known
      // prefix is passed over, and the folder then follows the command's setter.
      if (strncmp(value, "1:", 2) == 0 || strncmp(value, "0:", 2) == 0)
        SetInputSetter(location, value + 2, value[0] == '1');
    }
  KVX_ConfigObj* node = nullptr;
  // A missing action list is accepted and leaves the list empty, but one that cannot be read fails
  // the whole command.
  if (object->GetConfigObj(KVX_KEY_ACTION_LIST, &node) && !m_actions.Deserialize(node)) return 0;
  return 1;
}

// Removes the administrator's mark from rules that only inherited it from the command, and gives 1
// when at least one rule changed. It needs m_olderStamp from Deserialize and clears it, so a
// second call does nothing.
int KVX_SizeCommand::TakeOlderStampFromRules() {
  if (!m_olderStamp || !m_searchRules) return 0;
  int taken = 0;
  m_searchRules->VisitRules([&taken](KVX_SearchRule* rule) {
    if (!rule->IsSetByAdministrator()) return;
    // The rule ends up with no known setter at all: neither an account nor the administrator.
    rule->SetSetBy("", 0);
    taken = 1;
  });
  m_olderStamp = 0;
  // Kept apart from m_olderStamp because this one is stored, and UnknownSetterNote later words its
  // reason by it.
  if (taken) m_olderStampTaken = 1;
  return taken;
}

// Lists the rules that read file contents while the setter of the rule or of the command is
// unknown. The text is empty when there is no such rule or when the server made the command.
std::string KVX_SizeCommand::UnknownSetterNote() const {
  if (m_madeByServer || !m_searchRules) return std::string();
  // These two flags exclude each other, and both are 0 for an administrator's command. An empty
  // name without the mark means the setter is unknown.
  const int folders = m_setBy[0] == 0 && !m_setByAdministrator;
  const int foldersAccount = m_setBy[0] != 0 && !m_setByAdministrator;
  std::string places;
  uint32_t place = 0, count = 0;
  m_searchRules->VisitRules([&](KVX_SearchRule* rule) {
    // Counted before any test, so skipped rules count too and the number is the rule's position,
    // starting at 1.
    ++place;
    tagKVX_RULE_VALUES values;
    // A rule counts as reading files by its class or, for other classes, by the value code
    // "REGEX_FILE".
    const int readsFile = dynamic_cast<KVX_SearchRuleContent*>(rule) != nullptr ||
                          dynamic_cast<KVX_SearchRuleExif*>(rule) != nullptr ||
                          (rule->GetValues(&values) && values.code == "REGEX_FILE");
    // What an account is known to have set reads as others, as it should:
    // only what no one is known to have set is told.
    const int ruleUnknown = rule->GetSetBy()[0] == 0 && !rule->IsSetByAdministrator();
    const int ruleAccount = rule->GetSetBy()[0] != 0 && !rule->IsSetByAdministrator();
    // A known account on either side drops the rule. Otherwise one unknown side is enough: an
    // unknown rule in the administrator's command is listed, and so is the administrator's rule in
    // a command of unknown setter.
    if (!readsFile || ruleAccount || foldersAccount || (!ruleUnknown && !folders)) return;
    places += (count++ == 0 ? "" : ", ") + std::to_string(place);
  });
  if (count == 0) return std::string();
  // Rules 2 and 5 give "rules 2, 5 read", while rule 2 alone gives "rule 2 reads".
  return std::string(count == 1 ? "rule " : "rules ") + places + (count == 1 ? " reads" : " read") +
         " files' contents only where any local user without special rights may read them: " +
         (m_olderStampTaken ? "an older build stamped the whole command as the administrator's when he last renamed, "
                              "copied or changed it, an account's rules in it too, so who set each is not known"
                            : "the command was stored before the server recorded who set it") +
         "; the administrator's save of the command makes it his";
}

// Names the command after its first input with a location. For three inputs starting with "/data"
// the name is "/data and 2 more", cut to the buffer if needed.
int KVX_SizeCommand::GuessCommandName(char* buffer, uint32_t length) const {
  if (buffer == nullptr || length == 0) return 0;
  const char* first = nullptr;
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetName() != nullptr && item->GetName()[0] != 0) {
      first = item->GetName();
      break;
    }
  }
  if (first == nullptr) {
    // Without any named input a fixed title is used, so the caller still gets a name and a 1.
    KVX_StrnCpy(buffer, "Disk Space Analysis", length);
    return 1;
  }
  std::string name(first);
  if (m_inputs.Count() > 1) {
    char more[64];
    snprintf(more, sizeof(more), " and %" PRIu32 " more", m_inputs.Count() - 1);
    name += more;
  }
  KVX_StrnCpy(buffer, name.c_str(), length);
  return 1;
}

int KVX_SizeCommand::IncludesNetworkLocations() const {
  for (KVX_InputList::Item* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    const char* name = item->GetName();
    // Two leading slashes mark a network location: "//host/share" counts and "/data" does not. The
    // first character is tested first, so an empty name is not read past its end.
    if (name != nullptr && name[0] == '/' && name[1] == '/') return 1;
  }
  return 0;
}

// Records the start of a run. The last report id and the totals are left as they were.
int KVX_SizeCommand::UpdateTaskData(uint32_t taskId) {
  m_lastTaskId = taskId;
  KVX_GetDateString(m_lastStartDate, sizeof(m_lastStartDate));
  KVX_GetTimeString(m_lastStartTime, sizeof(m_lastStartTime));
  return 1;
}

// ---- XML command file

int KVX_SizeCommand::ExportXml(KVP_Config* /*config*/, const char* file, uint32_t* saveError) {
  // Cleared first so that the caller can tell failures apart: a document that cannot be built
  // returns 0 and leaves this at 0, while a failed save passes on the error of SaveFile.
  if (saveError != nullptr) *saveError = 0;
  KVX_XmlExporter xml;
  std::string line = "<analyze name='" + KVX_XmlExporter::Escape(m_name) + "'>";
  // The first argument of AddString follows the nesting, from 0 for the root to 3 for the parts of
  // an action. Once an add fails, ok stays 0 and nothing more is added.
  int ok = xml.AddString(0, line.c_str()) && xml.AddString(1, "<directories>");
  for (KVX_InputList::Item* item = m_inputs.GetHead(); ok && item != nullptr; item = item->GetNext()) {
    // An input without a location names nothing to analyse.
    if (item->GetName() == nullptr || item->GetName()[0] == 0) continue;
    // Any input kind other than KVX_INPUT_FILE is written as a directory.
    const char* tag = item->GetPayload() == KVX_INPUT_FILE ? "file" : "directory";
    ok = xml.AddString(2, Element(tag, item->GetName()).c_str());
  }
  ok = ok && xml.AddString(1, "</directories>");
  char scanners[96];
  // The scan mode travels as an attribute and the thread count as the element's value. A count of
  // 0 is written as it is, so the automatic choice survives an import.
  snprintf(scanners, sizeof(scanners), "<scanners mode='%" PRIu32 "'>%" PRIu32 "</scanners>", m_dirScanMode,
           m_maxScanThreads);
  ok = ok && xml.AddString(1, scanners);
  // Written only when on; a file without the element leaves the imported command at its default.
  if (m_showUsers) ok = ok && xml.AddString(1, "<show-users>yes</show-users>");
  ok = ok && xml.AddString(1, Element("shortcut", m_shortcut).c_str()) &&
       xml.AddString(1, FlagElement("delete-command-after-finish", m_deleteAfterFinish).c_str()) &&
       xml.AddString(1, "<exclude-directories>");
  // An excluded directory is stored as the name of a field, so GetName is the path.
  for (KVX_Field* field = m_excludeDirs.GetHead(); ok && field != nullptr; field = field->GetNext())
    ok = xml.AddString(2, Element("directory", field->GetName()).c_str());
  ok = ok && xml.AddString(1, "</exclude-directories>") &&
       xml.AddString(1, Element("sorting-mode", m_sortingMode).c_str()) &&
       xml.AddString(1, Element("dsc-mode", m_dscMode).c_str()) &&
       xml.AddString(1, Element("perf-mode", m_perfMode).c_str()) &&
       xml.AddString(1, Element("file-delay", m_fileDelay).c_str()) &&
       xml.AddString(1, Element("block-delay", m_blockDelay).c_str()) &&
       xml.AddString(1, Element("files-per-dir", m_filesPerDir).c_str()) &&
       xml.AddString(1, Element("report-levels", m_reportLevels).c_str()) &&
       xml.AddString(1, Element("report-history", m_reportHistory).c_str()) &&
       xml.AddString(1, Element("report-title", m_reportTitle).c_str()) &&
       xml.AddString(1, FlagElement("save-report", m_saveReport).c_str()) &&
       xml.AddString(1, Element("save-report-format", m_saveReportFormat).c_str()) &&
       xml.AddString(1, Element("save-report-mode", m_saveReportMode).c_str()) &&
       xml.AddString(1, Element("save-report-file", m_saveReportFile).c_str()) &&
       xml.AddString(1, FlagElement("send-report", m_sendReport).c_str()) &&
       xml.AddString(1, Element("send-report-format", m_sendReportFormat).c_str()) &&
       xml.AddString(1, Element("send-report-mode", m_sendReportMode).c_str()) &&
       xml.AddString(1, Element("send-report-address", m_sendReportAddress).c_str()) &&
       xml.AddString(1, "<send-report-options>") &&
       xml.AddString(2, Element("subject", m_sendReportOptions.GetSubject()).c_str()) &&
       xml.AddString(2, Element("format", m_sendReportOptions.GetFormat()).c_str()) &&
       xml.AddString(2, Element("flags", m_sendReportOptions.GetFlags()).c_str()) &&
       xml.AddString(2, Element("supported-formats", m_sendReportOptions.GetSupportedFormats()).c_str()) &&
       xml.AddString(2, Element("supported-flags", m_sendReportOptions.GetSupportedFlags()).c_str()) &&
       xml.AddString(1, "</send-report-options>") && xml.AddString(1, Element("host-name", m_hostName).c_str()) &&
       xml.AddString(1, Element("export-levels", m_exportLevels).c_str()) &&
       xml.AddString(1, Element("export-per-level", m_exportPerLevel).c_str());
  char actions[64];
  snprintf(actions, sizeof(actions), "<actions mode='%" PRIu32 "'>", m_actions.GetActionsMode());
  ok = ok && xml.AddString(1, actions);
  for (KVX_SizeActionList::Item* item = m_actions.GetHead(); ok && item != nullptr; item = item->GetNext()) {
    // Neither the action's id nor its setter goes into the file; an import gives each action a new
    // id through AddAction.
    const KVX_SizeAction* action = item->GetPayload();
    ok = xml.AddString(2, "<action>") && xml.AddString(3, Element("cond-mode", action->GetCondMode()).c_str()) &&
         xml.AddString(3, Element("cond-dir", action->GetCondDir()).c_str()) &&
         xml.AddString(3, Element("cond-type", action->GetCondType()).c_str()) &&
         xml.AddString(3, Element("cond-value", action->GetCondValue()).c_str()) &&
         xml.AddString(3, Element("cond-units", action->GetCondUnits()).c_str()) &&
         xml.AddString(3, Element("action-type", action->GetActionType()).c_str()) &&
         xml.AddString(3, Element("action-value", action->GetActionValue()).c_str()) &&
         xml.AddString(2, "</action>");
  }
  ok = ok && xml.AddString(1, "</actions>");
  // The rules element is left out when there are no rules, and ReadXml does not require it.
  if (m_searchRules->GetRuleCount() > 0) ok = ok && m_searchRules->ExportXml(1, &xml);
  ok = ok && xml.AddString(0, "</analyze>");
  if (!ok) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeCommand::ExportXml: cannot build command file - %s", file ? file : "");
    return 0;
  }
  uint32_t error = 0;
  // The document is complete in memory before this call, so a failed build does not touch the file
  // on disk.
  if (!xml.SaveFile(file, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeCommand::ExportXml: cannot save command file - %s (ERR:%" PRIu32 ")",
               file ? file : "", error);
    if (saveError != nullptr) *saveError = error;
    return 0;
  }
  return 1;
}

int KVX_SizeCommand::ImportXml(KVP_Config* /*config*/, const char* file, std::string* why) {
  // A negative descriptor makes ImportXmlFrom load the file by its path.
  return ImportXmlFrom(-1, file, why);
}

// Loads from an open descriptor when fd is 0 or more, and otherwise from the path. With a
// descriptor, file still serves the messages and the check of the file's kind. A failure puts its
// reason in *why or into the report log, and this command stays unchanged until the final
// SetContent.
int KVX_SizeCommand::ImportXmlFrom(int fd, const char* file, std::string* why) {
  if (why != nullptr) why->clear();
  KVX_XmlElement* root = nullptr;
  uint32_t error = 0;
  if (!(fd >= 0 ? KVX_XmlElement::LoadFd(fd, &root, &error) : KVX_XmlElement::LoadFile(file, &root, &error))) {
    // Something else at a command file's name (another user's FIFO in a
    // shared folder) is refused by name.
    if (why != nullptr && error == KVX_ERR_UNSAFE_LINK) {
      *why = "it is a link that another user made; it is not followed";
      return 0;
    }
    struct stat info;
    // Runs only after loading has failed, to find a better reason than the error code. If stat
    // fails too, for example because the file does not exist, the general message below is used.
    if (why != nullptr && file != nullptr && stat(file, &info) == 0 && !S_ISREG(info.st_mode)) {
      *why = std::string("it is ") +
             (S_ISFIFO(info.st_mode)   ? "a FIFO"
              : S_ISDIR(info.st_mode)  ? "a folder"
              : S_ISSOCK(info.st_mode) ? "a socket"
                                       : "a device") +
             ", not a regular file";
      return 0;
    }
    char reason[KVX_NAME_SIZE];
    // These two codes stand for the size and depth limits of command files, so they get their own
    // words; the usual system text for ELOOP speaks of symbolic links and would mislead.
    if (error == EFBIG)
      snprintf(reason, sizeof(reason), "it holds more than the %" PRIu64 " bytes a command file may hold",
               static_cast<uint64_t>(KVX_XML_MAX_FILE_SIZE));
    else if (error == ELOOP)
      snprintf(reason, sizeof(reason), "its elements are nested deeper than %" PRIu32 " levels", KVX_XML_MAX_DEPTH);
    else
      KVX_GetErrorDescr(error, reason, sizeof(reason));
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot read the command file %s: %s", file ? file : "", reason);
    return 0;
  }
  // Ties the element tree to the scope, so each return below frees it through Destroy.
  std::unique_ptr<KVX_XmlElement, void (*)(KVX_XmlElement*)> owner(root, [](KVX_XmlElement* e) { e->Destroy(); });
  // Reading into a new command does two things: settings missing from the file take their
  // defaults, and a file refused halfway does not leave this command half changed.
  KVX_SizeCommand imported(m_user);
  std::string reason;
  if (!imported.ReadXml(root, &reason)) {
    // A reason is handed to the caller only if ReadXml found words for it. A plain format error
    // has none and is logged instead.
    if (why != nullptr && !reason.empty()) {
      *why = reason;
      return 0;
    }
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeCommand::ImportXml: invalid command file - %s%s%s", file ? file : "",
               reason.empty() ? "" : ": ", reason.c_str());
    return 0;
  }
  // The file defines the command; what the last run left stays.
  imported.m_lastTaskId = m_lastTaskId;
  // Copied into the import because SetContent replaces these values along with the settings.
  imported.m_lastReportId = m_lastReportId;
  memcpy(imported.m_lastStartDate, m_lastStartDate, sizeof(m_lastStartDate));
  memcpy(imported.m_lastStartTime, m_lastStartTime, sizeof(m_lastStartTime));
  imported.m_totalFiles = m_totalFiles;
  imported.m_totalSpace = m_totalSpace;
  // This command's id and user survive, but the setter marks come out cleared, since the command
  // file carries none.
  return SetContent(&imported);
}

// Goes through the root's children once, in any order, and gives 0 at the first bad value, with
// the members read so far already set. It therefore needs a command that can be thrown away.
// Unknown elements are ignored at the top level and inside an action, but refuse the file inside
// the lists of directories, excluded directories and actions.
int KVX_SizeCommand::ReadXml(KVX_XmlElement* root, std::string* why) {
  static const NumberElement numbers[] = {
      {"sorting-mode", &KVX_SizeCommand::m_sortingMode, kSortingModes},
      {"dsc-mode", &KVX_SizeCommand::m_dscMode, kDscModes},
      {"files-per-dir", &KVX_SizeCommand::m_filesPerDir, 0},
      {"report-levels", &KVX_SizeCommand::m_reportLevels, 0},
      {"report-history", &KVX_SizeCommand::m_reportHistory, 0},
      {"save-report-format", &KVX_SizeCommand::m_saveReportFormat, 0},
      {"save-report-mode", &KVX_SizeCommand::m_saveReportMode, 0},
      {"send-report-format", &KVX_SizeCommand::m_sendReportFormat, 0},
      {"send-report-mode", &KVX_SizeCommand::m_sendReportMode, 0},
      {"export-levels", &KVX_SizeCommand::m_exportLevels, 0},
      {"export-per-level", &KVX_SizeCommand::m_exportPerLevel, 0},
  };
  // The limit is exclusive and 0 means none: with limit 4, "3" passes and "4" does not. An empty
  // element fails, and *out changes only on success.
  auto number = [](const KVX_XmlElement* element, uint32_t limit, uint32_t* out) {
    uint32_t value = 0;
    if (!ParseNumber(element->GetValue(), &value) || (limit != 0 && value >= limit)) return 0;
    *out = value;
    return 1;
  };
  // A text is taken whole or the file is refused with the reason: a cut
  // value would name another command, folder or address.
  auto fits = [why](const char* what, const char* value, size_t limit) {
    // The callers pass the buffer size minus one, leaving room for the terminator. The length is
    // counted in bytes, so accented letters in UTF-8 take more than one. A null text passes.
    if (value == nullptr || strlen(value) <= limit) return 1;
    if (why != nullptr) *why = KVX_TooLongText(what, limit, "bytes");
    return 0;
  };
  if (strcmp(root->GetName(), "analyze") != 0) return 0;
  char text[KVX_NAME_SIZE];
  KVX_Field* nameField = nullptr;
  // A root without a name attribute is accepted and keeps the default name.
  if (root->GetProperties()->GetFieldByName("name", &nameField) && nameField->GetValue() != nullptr) {
    if (!fits("The command name", nameField->GetValue(), KVX_NAME_SIZE - 1)) return 0;
    SetName(nameField->GetValue());
  }
  // The delays are held until the loop ends, so the result does not depend on whether perf-mode
  // stands before or after them in the file.
  uint32_t fileDelay = 0, blockDelay = 0;
  int hasFileDelay = 0, hasBlockDelay = 0;
  int hasRules = 0;
  for (KVX_XmlElement::Item* item = root->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_XmlElement* element = item->GetPayload();
    const char* name = element->GetName();
    const char* value = element->GetValue();
    int handled = 0;
    for (const NumberElement& entry : numbers) {
      if (strcmp(name, entry.name) != 0) continue;
      // The row's member pointer is applied to this command, so the parsed number lands directly
      // in the setting.
      if (!number(element, entry.limit, &(this->*entry.member))) return 0;
      handled = 1;
      break;
    }
    if (handled) continue;
    if (strcmp(name, "directories") == 0) {
      for (KVX_XmlElement::Item* sub = element->GetHead(); sub != nullptr; sub = sub->GetNext()) {
        const KVX_XmlElement* input = sub->GetPayload();
        uint32_t kind = KVX_INPUT_DIRECTORY;
        if (strcmp(input->GetName(), "file") == 0) kind = KVX_INPUT_FILE;
        else if (strcmp(input->GetName(), "directory") != 0) return 0;
        // An empty location refuses the file. ExportXml skips such inputs, so it does not write
        // one itself.
        if (input->GetValue()[0] == 0) return 0;
        if (!AddInput(kind, input->GetValue())) return 0;
      }
    } else if (strcmp(name, "scanners") == 0) {
      if (!number(element, 0, &m_maxScanThreads)) return 0;
      // The mode attribute may be missing, which keeps the default, but one that is present must
      // be a valid mode.
      if (element->GetProperty("mode", text, sizeof(text))) {
        uint32_t mode = 0;
        if (!ParseNumber(text, &mode) || mode >= kScanModes) return 0;
        m_dirScanMode = mode;
      }
    } else if (strcmp(name, "show-users") == 0) {
      if (!ParseFlag(value, &m_showUsers)) return 0;
    } else if (strcmp(name, "shortcut") == 0) {
      if (!fits("The shortcut", value, KVX_NAME_SIZE - 1)) return 0;
      SetShortcut(value);
    } else if (strcmp(name, "delete-command-after-finish") == 0) {
      if (!ParseFlag(value, &m_deleteAfterFinish)) return 0;
    } else if (strcmp(name, "exclude-directories") == 0) {
      for (KVX_XmlElement::Item* sub = element->GetHead(); sub != nullptr; sub = sub->GetNext()) {
        if (strcmp(sub->GetPayload()->GetName(), "directory") != 0) return 0;
        if (!AddExcludeDir(sub->GetPayload()->GetValue())) return 0;
      }
    } else if (strcmp(name, "perf-mode") == 0) {
      uint32_t mode = 0;
      if (!number(element, 0, &mode)) return 0;
      // Any number is passed on, because SetPerfMode takes the mode itself and there is no bound
      // for it in this reader.
      SetPerfMode(mode);
    } else if (strcmp(name, "file-delay") == 0) {
      if (!number(element, 0, &fileDelay)) return 0;
      hasFileDelay = 1;
    } else if (strcmp(name, "block-delay") == 0) {
      if (!number(element, 0, &blockDelay)) return 0;
      hasBlockDelay = 1;
    } else if (strcmp(name, "report-title") == 0) {
      if (!fits("The report title", value, KVX_NAME_SIZE - 1)) return 0;
      SetReportTitle(value);
    } else if (strcmp(name, "save-report") == 0) {
      if (!ParseFlag(value, &m_saveReport)) return 0;
    } else if (strcmp(name, "save-report-file") == 0) {
      if (!fits("The report file path", value, KVX_PATH_SIZE - 1)) return 0;
      SetSaveReportFile(value);
    } else if (strcmp(name, "send-report") == 0) {
      if (!ParseFlag(value, &m_sendReport)) return 0;
    } else if (strcmp(name, "send-report-address") == 0) {
      if (!fits("The e-mail address", value, KVX_NAME_SIZE - 1)) return 0;
      SetSendReportAddress(value);
    } else if (strcmp(name, "host-name") == 0) {
      if (!fits("The host name", value, KVX_NAME_SIZE - 1)) return 0;
      SetHostName(value);
    } else if (strcmp(name, "send-report-options") == 0) {
      for (KVX_XmlElement::Item* sub = element->GetHead(); sub != nullptr; sub = sub->GetNext()) {
        const KVX_XmlElement* option = sub->GetPayload();
        const char* optionName = option->GetName();
        uint32_t n = 0;
        // The subject is the one option holding text, so it is handled before the number test that
        // would refuse it.
        if (strcmp(optionName, "subject") == 0) {
          if (!fits("The subject", option->GetValue(), KVX_NAME_SIZE - 1)) return 0;
          m_sendReportOptions.SetSubject(option->GetValue());
          continue;
        }
        // Applies to unknown options as well: one with a number is ignored, and one with other
        // text refuses the file.
        if (!number(option, 0, &n)) return 0;
        if (strcmp(optionName, "format") == 0) m_sendReportOptions.SetFormat(n);
        else if (strcmp(optionName, "flags") == 0) m_sendReportOptions.SetFlags(n);
        else if (strcmp(optionName, "supported-formats") == 0) m_sendReportOptions.SetSupportedFormats(n);
        else if (strcmp(optionName, "supported-flags") == 0) m_sendReportOptions.SetSupportedFlags(n);
      }
    } else if (strcmp(name, "rules") == 0) {
      // One rule list chooses the command's files.
      if (hasRules) return 0;
      KVX_SearchRuleFactory factory(m_user, 1);
      // The rule list fills *why itself, so a faulty rule can be reported in its own words.
      if (!m_searchRules->ImportXml(element, &factory, why)) return 0;
      hasRules = 1;
    } else if (strcmp(name, "actions") == 0) {
      if (element->GetProperty("mode", text, sizeof(text))) {
        uint32_t mode = 0;
        // The accepted modes are 0 and 1, the same range the list's Deserialize keeps.
        if (!ParseNumber(text, &mode) || mode > 1) return 0;
        m_actions.SetActionsMode(mode);
      }
      for (KVX_XmlElement::Item* sub = element->GetHead(); sub != nullptr; sub = sub->GetNext()) {
        if (strcmp(sub->GetPayload()->GetName(), "action") != 0) return 0;
        KVX_SizeAction* action = nullptr;
        // The action enters the list before its parts are read, so the list's limit on actions
        // also holds for files. Parts the file leaves out keep the values of a new action, whose
        // type 11 does nothing.
        if (!m_actions.AddAction(&action)) return 0;
        for (KVX_XmlElement::Item* part = sub->GetPayload()->GetHead(); part != nullptr; part = part->GetNext()) {
          const KVX_XmlElement* field = part->GetPayload();
          const char* fieldName = field->GetName();
          uint32_t n = 0;
          if (strcmp(fieldName, "cond-dir") == 0) {
            if (!fits("The directory to evaluate", field->GetValue(), KVX_PATH_SIZE - 1)) return 0;
            action->SetCondDir(field->GetValue());
          } else if (strcmp(fieldName, "action-value") == 0) {
            if (!fits("The action value", field->GetValue(), KVX_PATH_SIZE - 1)) return 0;
            action->SetActionValue(field->GetValue());
          } else if (strcmp(fieldName, "cond-mode") == 0) {
            // The bounds 3, 3, 8 and 19 in this block match the tables of KVX_SizeAction and must
            // grow with them. Deserialize drops a value out of range, while a command file
            // containing one is refused.
            if (!number(field, 3, &n)) return 0;
            action->SetCondMode(n);
          } else if (strcmp(fieldName, "cond-type") == 0) {
            if (!number(field, 3, &n)) return 0;
            action->SetCondType(n);
          } else if (strcmp(fieldName, "cond-value") == 0) {
            if (!number(field, 0, &n)) return 0;
            action->SetCondValue(n);
          } else if (strcmp(fieldName, "cond-units") == 0) {
            if (!number(field, 8, &n)) return 0;
            action->SetCondUnits(n);
          } else if (strcmp(fieldName, "action-type") == 0) {
            if (!number(field, 19, &n)) return 0;
            action->SetActionType(n);
          }
        }
      }
    }
    // Elements of later versions are passed over.
  }
  // Applied last, so a delay written in the file wins over anything SetPerfMode has set.
  if (hasFileDelay) m_fileDelay = fileDelay;
  if (hasBlockDelay) m_blockDelay = blockDelay;
  return 1;
}
