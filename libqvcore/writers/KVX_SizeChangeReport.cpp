/*
 * Holds the outcome of comparing two analysis reports and passes it to a document writer.
 * UpdateResults copies the identity and totals of both reports and builds the summary fields from
 * them; AddChange then appends the differences one by one, and SaveReport picks the writer by
 * format number. UpdateResults leaves the change list alone, so a second comparison into the same
 * object adds to the earlier changes unless ClearAll runs first.
 */
#include "libqvcore/writers/KVX_SizeChangeReport.h"

#include <string>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/writers/KVX_SizeChangeReportCsv.h"
#include "libqvcore/writers/KVX_SizeChangeReportExcel.h"
#include "libqvcore/writers/KVX_SizeChangeReportHtml.h"
#include "libqvcore/writers/KVX_SizeChangeReportPdf.h"
#include "libqvcore/writers/KVX_SizeChangeReportText.h"
#include "libqvcore/writers/KVX_SizeChangeReportXml.h"

// The config, user and options objects stay the caller's: they are kept only to be handed to the
// writers, and the destructor does not free them.
KVX_SizeChangeReport::KVX_SizeChangeReport(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {
  KVX_StrnCpy(m_reportTitle, "Disk Space Analysis Change Report", sizeof(m_reportTitle));
  m_valid = 1;
}

KVX_SizeChangeReport::~KVX_SizeChangeReport() { ClearAll(); }

int KVX_SizeChangeReport::ClearAll() { return m_changes.ClearAll(); }

void KVX_SizeChangeReport::SetReportTitle(const char* title) {
  KVX_StrnCpy(m_reportTitle, title, sizeof(m_reportTitle));
}

// The summary shows this name only after UpdateResults() without arguments runs again; the form
// taking two reports overwrites it with the first report's command name.
void KVX_SizeChangeReport::SetCommandName(const char* name) {
  KVX_StrnCpy(m_commandName, name, sizeof(m_commandName));
}

namespace {

// What a report's results say of its totals that stopped at their top, or "".
std::string SaturatedNote(KVX_SizeReport* report) {
  char note[KVX_NAME_SIZE] = {};
  return report->GetResults()->GetField(KVX_SAT_FIELD, note, sizeof(note)) ? std::string(note) : std::string();
}

// How a report counted space, as the command's option names it.
const char* DscName(uint32_t mode) { return mode == 1 ? "Actual Size on Disk" : "Exact File Size"; }

}  // namespace

// Keeps no pointer to either report, only copies of their values. Times, totals, counting modes
// and saturation notes come from both, but command, host, user and input texts from the first
// alone. A null report returns 0 before anything is changed.
int KVX_SizeChangeReport::UpdateResults(KVX_SizeReport* first, KVX_SizeReport* second) {
  if (first == nullptr || second == nullptr) return 0;
  m_reportTime1 = first->GetAbsTime();
  m_reportTime2 = second->GetAbsTime();
  m_totalSpace1 = first->GetTotalSpace();
  m_totalSpace2 = second->GetTotalSpace();
  m_totalFiles1 = first->GetTotalFiles();
  m_totalFiles2 = second->GetTotalFiles();
  m_totalDirs1 = first->GetTotalDirs();
  m_totalDirs2 = second->GetTotalDirs();
  m_dscMode1 = first->GetDscMode();
  m_dscMode2 = second->GetDscMode();
  m_saturated1 = SaturatedNote(first);
  m_saturated2 = SaturatedNote(second);
  KVX_StrnCpy(m_commandName, first->GetCommandName(), sizeof(m_commandName));
  KVX_StrnCpy(m_hostName, first->GetHostName(), sizeof(m_hostName));
  KVX_StrnCpy(m_userName, first->GetUserName(), sizeof(m_userName));
  KVX_StrnCpy(m_inputDirs, first->GetInputDescription(), sizeof(m_inputDirs));
  return UpdateResults();
}

int KVX_SizeChangeReport::UpdateResults() {
  char buffer[KVX_NAME_SIZE];
  // Cleared first so that a repeated call rebuilds the fields instead of adding them twice.
  m_results.Clear();
  // First: every size below would differ by the way of counting alone.
  if (IsSpaceCountedApart()) {
    // With mode 1 in the first report and 0 in the second this reads "Actual Size on Disk in the
    // first report, Exact File Size in the second: sizes are not compared".
    const std::string apart = std::string(DscName(m_dscMode1)) + " in the first report, " + DscName(m_dscMode2) +
                              " in the second: sizes are not compared";
    m_results.AddField("Space Counted", apart.c_str(), 0);
  }
  m_results.AddField("First Report Date", KVX_FormatAbsTime(m_reportTime1, buffer, sizeof(buffer)), 0);
  m_results.AddField("Second Report Date", KVX_FormatAbsTime(m_reportTime2, buffer, sizeof(buffer)), 0);
  m_results.AddField("Command Name", m_commandName, 0);
  m_results.AddField("Host Name", m_hostName, 0);
  m_results.AddField("User Name", m_userName, 0);
  // Only the summary field gets the short form; GetInputDirs still returns the text as it was
  // copied.
  m_results.AddField("Input Dirs", KVX_BuildShortName(m_inputDirs, 28, buffer, sizeof(buffer)), 0);
  // A total held at its top differs from the other by at least what is said.
  if (!m_saturated1.empty()) m_results.AddField("First Report Saturated Totals", m_saturated1.c_str(), 0);
  if (!m_saturated2.empty()) m_results.AddField("Second Report Saturated Totals", m_saturated2.c_str(), 0);
  return 1;
}

// The type and both values go in before SetChangePercent, which is passed nothing but this report.
// Changes of the report totals come with a null name and so get no path. A result of 0 means the
// list gave no new change, and the tree walk then ends with an error.
int KVX_SizeChangeReport::AddChange(uint32_t type, const char* name, uint64_t value1, uint64_t value2) {
  KVX_SizeChange* change = nullptr;
  if (!m_changes.AddChange(&change)) return 0;
  change->SetChangeType(type);
  change->SetValue1(value1);
  change->SetValue2(value2);
  change->SetChangePercent(this);
  if (name != nullptr && name[0] != 0) change->SetName(name);
  return 1;
}

namespace {

// Each save builds its own writer, which lives only for this call; the fixed time has to be set
// before SaveReport, since the writer takes it as "now".
template <typename Writer>
int Save(KVX_SizeChangeReport* report, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
         const char* file) {
  Writer writer(config, user, options);
  writer.SetFixedTime(report->GetFixedTime());
  return writer.SaveReport(report, file);
}

}  // namespace

int KVX_SizeChangeReport::SaveReport(uint32_t format, const char* file) {
  switch (format) {
    case 0: return Save<KVX_SizeChangeReportHtml>(this, m_config, m_user, m_options, file);
    case 1: return Save<KVX_SizeChangeReportText>(this, m_config, m_user, m_options, file);
    case 2: return Save<KVX_SizeChangeReportCsv>(this, m_config, m_user, m_options, file);
    case 5: return Save<KVX_SizeChangeReportXml>(this, m_config, m_user, m_options, file);
    case 6: return Save<KVX_SizeChangeReportPdf>(this, m_config, m_user, m_options, file);
    case 9: return Save<KVX_SizeChangeReportExcel>(this, m_config, m_user, m_options, file);
    // The format numbers have gaps: 3, 4, 7 and 8 end here like any unknown value, with an error
    // reported and no writer created.
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeReport::SaveReport: unsupported report format - %" PRIu32, format);
      return 0;
  }
}

int KVX_SizeChangeReport::Show() {
  for (auto* item = m_changes.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Show();
  return 1;
}
