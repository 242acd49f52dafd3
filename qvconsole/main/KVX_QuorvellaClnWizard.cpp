// The analysis wizard of the window: one command per preset, run over the
// server's local disks with the preset's rules.
#include <QAction>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/rules/KVX_SearchRuleCategory.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleNameLength.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleUser.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

namespace {

// The highest preset WizardSetupCommand knows. A preset added to the table or the branches below
// needs this raised too, or the setup returns before it sets a title or a rule.
constexpr unsigned long kLastPreset = 21;
// Start value of the report id in WizardActionTriggered; while it stays, no report is opened,
// whatever the status.
constexpr uint32_t kNoReport = 0xFFFFFFFFu;

// Rule types, operators and units the presets use.
enum : uint32_t { kSize = 7, kAccessed = 8, kCreated = 9, kModified = 10, kCategory = 14, kOwner = 21,
                  kNameLength = 26 };
// Operators and units go unconverted into the rules' setters, so the numbers must match those the
// rule classes use. Days and years serve the time rules, megabytes the size rule.
enum : uint32_t { kEquals = 0, kGreater = 2, kLessOrEqual = 3 };
enum : uint32_t { kDays = 0, kYears = 3, kMegabytes = 2 };

const char* const kClassPlugin = "Default File Classification Plugin";

// One time condition. The table in PresetTimeRule fills it by position, so the order of the fields
// matters.
struct TimeRule {
  uint32_t type;
  uint32_t op;
  uint32_t value;
  uint32_t unit;
};

const char* TimeRuleFailure(uint32_t type) {
  switch (type) {
    case kCreated: return "KVX_QuorvellaCln::WizardSetupCommand: cannot add creation time rule";
    case kModified: return "KVX_QuorvellaCln::WizardSetupCommand: cannot add modification time rule";
    default: return "KVX_QuorvellaCln::WizardSetupCommand: cannot add last access time rule";
  }
}

// The list makes the rule through the factory and hands it back as the base type. The cast below
// is unchecked, so time.type must be kAccessed, kCreated or kModified. A failure is reported here
// and returned as 0, which makes WizardSetupCommand fail too.
int AddTimeRule(KVX_SearchRuleList* rules, KVX_SearchRuleFactory* factory, const TimeRule& time) {
  KVX_SearchRule* rule = nullptr;
  if (!rules->AddRule(factory, time.type, &rule, 0xFFFFFFFFu, 0xFFFFFFFFu) || rule == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", TimeRuleFailure(time.type));
    return 0;
  }
  auto* rule2 = static_cast<KVX_SearchRuleTime*>(rule);
  rule2->SetOperator(time.op);
  rule2->SetValue(time.value);
  rule2->SetUnit(time.unit);
  return 1;
}

// Files of at least 10 megabytes: the second rule of the "large files" presets.
int AddSizeRule(KVX_SearchRuleList* rules, KVX_SearchRuleFactory* factory) {
  KVX_SearchRule* rule = nullptr;
  if (!rules->AddRule(factory, kSize, &rule, 0xFFFFFFFFu, 0xFFFFFFFFu) || rule == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::WizardSetupCommand: cannot add the size rule");
    return 0;
  }
  auto* size = static_cast<KVX_SearchRuleSize*>(rule);
  size->SetOperator(kGreater);
  size->SetUnit(kMegabytes);
  size->SetValue(10);
  return 1;
}

int AddCategoryRule(KVX_SearchRuleList* rules, KVX_SearchRuleFactory* factory, const char* category) {
  KVX_SearchRule* rule = nullptr;
  if (!rules->AddRule(factory, kCategory, &rule, 0xFFFFFFFFu, 0xFFFFFFFFu) || rule == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::WizardSetupCommand: cannot add category rule");
    return 0;
  }
  auto* cls = static_cast<KVX_SearchRuleCategory*>(rule);
  cls->SetPluginName(kClassPlugin);
  cls->SetClassName(category);
  cls->SetClassName2(category);
  return 1;
}

// The category each of the presets 1 to 4 looks for.
const char* PresetCategory(unsigned long preset) {
  // The default serves preset 4; the caller passes only 1 to 4.
  switch (preset) {
    case 1: return "Images, Pictures and Graphic Files";
    case 2: return "Music and Audio Files";
    case 3: return "Documents, Books and Help Files";
    default: return "Archive, Backup and Disk Image Files";
  }
}

// The time rule of the presets 5 to 13, 15 to 17 and 19 to 21.
int PresetTimeRule(unsigned long preset, TimeRule* rule) {
  // Each row carries its own preset number, so the gaps at 14 and 18 need no filler. Preset 9, for
  // example, gives modified, less or equal, 30, days: files modified within the last 30 days.
  // Equal to 0 days, in presets 19 to 21, stands for today.
  static const struct {
    unsigned long preset;
    TimeRule rule;
  } table[] = {
      {5, {kCreated, kLessOrEqual, 7, kDays}},     {6, {kCreated, kLessOrEqual, 30, kDays}},
      {7, {kCreated, kLessOrEqual, 365, kDays}},   {8, {kModified, kLessOrEqual, 7, kDays}},
      {9, {kModified, kLessOrEqual, 30, kDays}},   {10, {kModified, kLessOrEqual, 365, kDays}},
      {11, {kAccessed, kGreater, 1, kYears}},      {12, {kAccessed, kGreater, 3, kYears}},
      {13, {kAccessed, kGreater, 5, kYears}},      {15, {kCreated, kGreater, 3, kYears}},
      {16, {kModified, kGreater, 3, kYears}},      {17, {kAccessed, kGreater, 3, kYears}},
      {19, {kCreated, kEquals, 0, kDays}},         {20, {kModified, kEquals, 0, kDays}},
      {21, {kAccessed, kEquals, 0, kDays}},
  };
  for (const auto& row : table) {
    if (row.preset != preset) continue;
    *rule = row.rule;
    return 1;
  }
  // A preset without a row is not an error: the caller adds no time rule, and the output is left
  // as it was.
  return 0;
}

// The report title where it is not the preset's description.
const char* PresetTitle(unsigned long preset) {
  switch (preset) {
    case 11: return "Files Last Accessed More Than 1 Year Ago";
    case 12: return "Files Last Accessed More Than 3 Years Ago";
    case 13: return "Files Last Accessed More Than 5 Years Ago";
    case 21: return "Files Last Accessed Today";
    default: return KVX_QuorvellaCln::GetWizardFilesDescription(preset);
  }
}

}  // namespace

// Turns a preset into the report title and search rules of the command. The rules are cleared
// first, so a command fetched from the server loses those of an earlier run. Presets 1 to 4, 14
// and 18 return from their own branches; the rest go through the time table. Returns 0 when a rule
// cannot be added or the user name entry yields nothing; the caller then drops its copy without
// sending it to the server.
int KVX_QuorvellaCln::WizardSetupCommand(unsigned long preset, KVX_SizeCommand* command) {
  KVX_SearchRuleFactory factory(&m_clientUser, 1);
  KVX_SearchRuleList* rules = command->GetSearchRules();
  rules->ClearAll();
  // A reused command may combine its rules with another logic; the presets
  // of two rules want files that meet both.
  rules->SetRuleLogic(KVX_LOGIC_AND);
  // Above the last preset the command keeps its title, is left without rules and still counts as
  // set up.
  if (preset > kLastPreset) return 1;
  command->SetReportTitle(PresetTitle(preset));

  if (preset >= 1 && preset <= 4) return AddCategoryRule(rules, &factory, PresetCategory(preset));
  if (preset == 14) {
    KVX_SearchRule* rule = nullptr;
    if (!rules->AddRule(&factory, kNameLength, &rule, 0xFFFFFFFFu, 0xFFFFFFFFu) || rule == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::WizardSetupCommand: cannot add file name length rule");
      return 0;
    }
    auto* length = static_cast<KVX_SearchRuleNameLength*>(rule);
    length->SetOperator(kGreater);
    length->SetValue(260);
    return 1;
  }
  if (preset == 18) {
    char user[130] = {};
    if (!GetEntryText(this, "Enter User Name", "User Name:", "", user, sizeof(user))) return 0;
    char title[260];
    snprintf(title, sizeof(title), "Files Owned By - %s", user);
    // Replaces the title set from the preset, now that the name is known. The prefix takes 17
    // characters and the name at most 129, so 260 bytes hold both.
    command->SetReportTitle(title);
    KVX_SearchRule* rule = nullptr;
    if (!rules->AddRule(&factory, kOwner, &rule, 0xFFFFFFFFu, 0xFFFFFFFFu) || rule == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::WizardSetupCommand: cannot add user name rule");
      return 0;
    }
    auto* owner = static_cast<KVX_SearchRuleUser*>(rule);
    owner->SetOperator(kEquals);
    owner->SetUserName(user);
    return 1;
  }
  TimeRule time = {};
  if (PresetTimeRule(preset, &time)) {
    if (!AddTimeRule(rules, &factory, time)) return 0;
    // These presets pair the time rule with the size rule. Preset 15 thus finds files created more
    // than 3 years ago that also meet the 10 megabyte limit, because the rule logic is AND.
    if (preset >= 15 && preset <= 17) return AddSizeRule(rules, &factory);
  }
  return 1;
}

// Finds or creates the preset's command on the server, rewrites a local copy with the current
// disks and the preset's rules, sends it back, starts it and opens its report. Each step needs the
// one before, so a failure ends the run; a command already added by then is not removed.
void KVX_QuorvellaCln::WizardActionTriggered(QAction* action) {
  if (!CheckConnected() || action == nullptr) return;
  const unsigned long preset = action->data().toULongLong();
  char name[260];
  // The command is looked up by this name, so running a preset twice reuses one command instead of
  // adding a second.
  snprintf(name, sizeof(name), "Analyze %s", GetWizardFilesDescription(preset));

  uint32_t status = 0, id = 0;
  if (!m_interface->IsCommandExists(name, &status, &id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get disk space analysis wizard command status - %s", name);
    return;
  }
  // Here status tells whether the name exists, 1 meaning that it does; otherwise AddCommand
  // supplies the id. GetCommandStatus below reuses the variable for the state of the command.
  if (status != 1 && !m_interface->AddCommand(name, &id)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot add disk space analysis wizard command - %s%s", name,
               m_interface->GetRefusalSuffix().c_str());
    return;
  }
  uint32_t taskId = 0;
  if (!m_interface->GetCommandStatus(id, &status, &taskId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get disk space analysis wizard command status - %s", name);
    return;
  }
  if (status == 11 || status == 12 || status == 14) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "The disk space analysis wizard command is already active.");
    return;
  }
  KVX_SizeCommand command(&m_serverUser);
  if (!m_interface->GetCommand(id, &command)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get disk space analysis wizard command - %s", name);
    return;
  }
  KVX_InputList* inputs = command.GetInputs();
  // Inputs of an earlier run go first, so disks that are gone since then are not analyzed again.
  inputs->Clear();
  KVX_DiskVolumeList volumes;
  if (!m_interface->GetDiskVolumeList(&volumes)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::WizardActionTriggered: cannot get disk volume list");
    return;
  }
  for (auto* item = volumes.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_DiskVolume* volume = item->GetPayload();
    if (volume == nullptr || volume->GetType() != 1) continue;
    // Two volumes with the same path would otherwise put one directory in twice.
    if (!KVP_Command::IsInputExists(inputs, KVX_INPUT_DIRECTORY, volume->GetPath()))
      inputs->AddItemToTail(KVX_INPUT_DIRECTORY, volume->GetPath());
  }
  if (!WizardSetupCommand(preset, &command)) return;
  // The user name entry runs an event loop: the server may have gone.
  if (LinkForChange(this, "The analysis was not started", "Start it again once the server is back.") == nullptr)
    return;
  if (!m_interface->SetCommand(id, &command)) {
    // A copy read before another change of the command is refused with the reason.
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot set disk space analysis wizard command - %s%s", name,
               m_interface->GetRefusalSuffix().c_str());
    return;
  }
  UpdateCommandList();
  if (!m_interface->StartCommand(id, 1, &taskId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start disk space analysis wizard command - %s%s", name,
               m_interface->GetRefusalSuffix().c_str());
    return;
  }
  ShowCommandProgress(id, name);
  // The link may have dropped while the progress was shown, and the status below has to come from
  // the server.
  if (!IsLinkUp()) return;
  uint32_t reportId = kNoReport, files = 0, errors = 0;
  if (!m_interface->GetCommandStatusEx(id, &status, &taskId, &reportId, &files, &errors)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command status for - %s", name);
    return;
  }
  if ((status == 1 || status == 17 || status == 22) && reportId != kNoReport) ViewReport(reportId);
}
