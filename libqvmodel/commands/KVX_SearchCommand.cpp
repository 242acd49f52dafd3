/*
 * Prepares a file search, tells whether it can start, and saves and loads its settings, inputs and
 * last-run data. Init and IsReadyForStart both work through the search rules of the base class and
 * answer 0 when there are none. Serialize writes the plain fields first, then a node of inputs,
 * then the e-mail options; Deserialize looks each of them up by name. A field added to one of the
 * two methods needs its counterpart, under the same name, in the other.
 */
#include "libqvmodel/commands/KVX_SearchCommand.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

KVX_SearchCommand::KVX_SearchCommand(KVP_ConfigUser* user) : KVP_Command(user) {}

// The list's own destructor calls ClearAll again, which then finds no items and has nothing to
// destroy.
KVX_SearchCommand::~KVX_SearchCommand() { m_actions.ClearAll(); }

// Replaces both delays whatever they were, so SetFileDelay and SetBlockDelay take effect only when
// called after it.
void KVX_SearchCommand::SetPerfMode(uint32_t mode) {
  m_perfMode = mode;
  m_fileDelay = mode == 1 ? 5 : mode == 2 ? 50 : 0;
  m_blockDelay = mode == 1 ? 1 : mode == 2 ? 20 : 0;
}

void KVX_SearchCommand::SetLastSearchDate(const char* text) {
  KVX_StrnCpy(m_lastSearchDate, text, sizeof(m_lastSearchDate));
}
void KVX_SearchCommand::SetLastSearchTime(const char* text) {
  KVX_StrnCpy(m_lastSearchTime, text, sizeof(m_lastSearchTime));
}
void KVX_SearchCommand::SetReportTitle(const char* text) { KVX_StrnCpy(m_reportTitle, text, sizeof(m_reportTitle)); }
void KVX_SearchCommand::SetHostName(const char* text) { KVX_StrnCpy(m_hostName, text, sizeof(m_hostName)); }
void KVX_SearchCommand::SetSaveReportFile(const char* text) {
  KVX_StrnCpy(m_saveReportFile, text, sizeof(m_saveReportFile));
}
void KVX_SearchCommand::SetSendReportAddress(const char* text) {
  KVX_StrnCpy(m_sendReportAddress, text, sizeof(m_sendReportAddress));
}

// A missing rule list gives 0 before its Init is reached; otherwise the outcome of that Init
// decides, reduced to 1 or 0.
int KVX_SearchCommand::Init(KVP_Config* config, KVP_ConfigUser* userConfig, KVX_ConfigObj* options) {
  KVX_SearchRuleList* rules = GetSearchRules();
  return rules != nullptr && rules->Init(config, userConfig, options) ? 1 : 0;
}

// Both counts must be above zero: two rules with no input still give 0. It does not check whether
// Init has run.
int KVX_SearchCommand::IsReadyForStart() {
  const KVX_SearchRuleList* rules = GetSearchRules();
  return rules != nullptr && rules->GetRuleCount() > 0 && m_inputs.Count() > 0 ? 1 : 0;
}

// Turns down a null or empty path with 0. Deserialize skips empty paths as well, so such an input
// would not survive being saved and loaded.
int KVX_SearchCommand::AddInput(uint32_t type, const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  return m_inputs.AddItemToTail(type, path);
}

// The base class writes its fields first. A failure at any step returns 0 at once, and what was
// added up to then is not taken out again, so the caller should discard object.
int KVX_SearchCommand::Serialize(KVX_ConfigObj* object) {
  if (object == nullptr || !KVP_Command::Serialize(object)) return 0;
  int ok = object->AddField("SearchMode", m_searchMode, 0) && object->AddField("SearchFlags", m_searchFlags, 0) &&
           object->AddField("MaxSearchResult", m_maxSearchResult, 0) &&
           object->AddField("MaxDisplayResult", m_maxDisplayResult, 0) &&
           object->AddField("DirScanThreads", m_dirScanThreads, 0) &&
           object->AddField("DirScanMode", m_dirScanMode, 0) && object->AddField("PerfMode", m_perfMode, 0) &&
           object->AddField("StreamCount", m_streamCount, 0) && object->AddField("ReportTitle", m_reportTitle, 0) &&
           object->AddField("HostName", m_hostName, 0) && object->AddField("SaveReport", m_saveReport, 0) &&
           object->AddField("SaveReportFormat", m_saveReportFormat, 0) &&
           object->AddField("SaveReportMode", m_saveReportMode, 0) &&
           object->AddField("SaveReportFile", m_saveReportFile, 0) && object->AddField("SendReport", m_sendReport, 0) &&
           object->AddField("SendReportFormat", m_sendReportFormat, 0) &&
           object->AddField("SendReportMode", m_sendReportMode, 0) &&
           object->AddField("SendReportAddress", m_sendReportAddress, 0) &&
           object->AddField("LastSearchDate", m_lastSearchDate, 0) &&
           object->AddField("LastSearchTime", m_lastSearchTime, 0) && AddTotalFields(object) &&
           object->AddField("LastTaskId", m_lastTaskId, 0) && object->AddField("LastReportId", m_lastReportId, 0);
  if (!ok) return 0;
  KVX_ConfigObj* inputs = object->AddConfigObj("Inputs");
  if (inputs == nullptr) return 0;
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* input = inputs->AddConfigObj("Input");
    // An item without a name is written with an empty path instead of passing null to AddField.
    // Deserialize drops such an entry.
    if (input == nullptr || !input->AddField("Type", item->GetPayload(), 0) ||
        !input->AddField("Path", item->GetName() != nullptr ? item->GetName() : "", 0))
      return 0;
  }
  KVX_ConfigObj* options = object->AddConfigObj("SendReportOptions");
  return options != nullptr && m_sendReportOptions.Serialize(options) ? 1 : 0;
}

// Returns 0 only for a null object or when the base class fails. The results of the single field
// reads are not checked, so one unreadable setting does not stop the load.
int KVX_SearchCommand::Deserialize(KVX_ConfigObj* object) {
  if (object == nullptr || !KVP_Command::Deserialize(object)) return 0;
  object->GetField("SearchMode", &m_searchMode);
  object->GetField("SearchFlags", &m_searchFlags);
  object->GetField("MaxSearchResult", &m_maxSearchResult);
  object->GetField("MaxDisplayResult", &m_maxDisplayResult);
  object->GetField("DirScanThreads", &m_dirScanThreads);
  object->GetField("DirScanMode", &m_dirScanMode);
  // Read into a local and passed to SetPerfMode so that the delays follow the mode: 2 gives 50 and
  // 20. A file delay of 7 set by hand under mode 2 therefore comes back as 50.
  uint32_t perfMode = 0;
  object->GetField("PerfMode", &perfMode);
  SetPerfMode(perfMode);
  object->GetField("StreamCount", &m_streamCount);
  object->GetField("ReportTitle", m_reportTitle, sizeof(m_reportTitle));
  object->GetField("HostName", m_hostName, sizeof(m_hostName));
  object->GetField("SaveReport", &m_saveReport);
  object->GetField("SaveReportFormat", &m_saveReportFormat);
  object->GetField("SaveReportMode", &m_saveReportMode);
  object->GetField("SaveReportFile", m_saveReportFile, sizeof(m_saveReportFile));
  object->GetField("SendReport", &m_sendReport);
  object->GetField("SendReportFormat", &m_sendReportFormat);
  object->GetField("SendReportMode", &m_sendReportMode);
  object->GetField("SendReportAddress", m_sendReportAddress, sizeof(m_sendReportAddress));
  object->GetField("LastSearchDate", m_lastSearchDate, sizeof(m_lastSearchDate));
  object->GetField("LastSearchTime", m_lastSearchTime, sizeof(m_lastSearchTime));
  GetTotalFields(object);
  object->GetField("LastTaskId", &m_lastTaskId);
  object->GetField("LastReportId", &m_lastReportId);
  // Emptied before the node is looked up, so loading twice does not double the inputs, and an
  // object without the node leaves none.
  m_inputs.Clear();
  KVX_ConfigObj* inputs = nullptr;
  if (object->GetConfigObj("Inputs", &inputs) && inputs != nullptr) {
    KVX_Field* field = nullptr;
    // Walks by index because the entries all share the name "Input" and a lookup by name could not
    // tell them apart.
    for (uint32_t i = 0; inputs->GetFieldByIndex(i, &field) && field != nullptr; ++i) {
      auto* input = dynamic_cast<KVX_ConfigObj*>(field);
      // The cast gives null for a plain field among the nodes; it is passed over and the walk goes
      // on.
      if (input == nullptr) continue;
      // Declared inside the loop so that each entry starts with type 0 and an empty path, and
      // nothing carries over from the one before.
      uint32_t type = 0;
      char path[KVX_PATH_SIZE] = {};
      input->GetField("Type", &type);
      input->GetField("Path", path, sizeof(path));
      if (path[0] != 0) m_inputs.AddItemToTail(type, path);
    }
  }
  KVX_ConfigObj* options = nullptr;
  if (object->GetConfigObj("SendReportOptions", &options) && options != nullptr)
    m_sendReportOptions.Deserialize(options);
  return 1;
}
