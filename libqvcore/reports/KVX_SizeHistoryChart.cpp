/*
 * Gathers the reports of one series and turns them into a title, a footer and a list of values for
 * a chart. ProcessReport picks the matching records, so it has to run before Init, which takes the
 * footer from the last of them. The records belong to the view, and the chart holds only pointers
 * under the report ids. For that reason Serialize writes just the ids, and Deserialize needs the
 * view to turn them back into records.
 */
#include "libqvcore/reports/KVX_SizeHistoryChart.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/reports/KVX_SizeReportView.h"

namespace {

// The chart's texts of a "ViewObj" kept in records are read into them;
// title and footer are read whole.
constexpr size_t kReadLimit = KVX_NAME_SIZE;

// The whole value of the first leaf of that name into out; out is left as
// it is when there is none.
void ReadWholeText(const KVX_ConfigObj* object, const char* name, std::string* out) {
  KVX_Field* field = nullptr;
  if (!object->GetFieldByName(name, &field) || field->GetType() != KVX_FIELD_TYPE_LEAF) return;
  out->assign(field->GetValue(), field->GetValueLength());
}

}  // namespace

KVX_SizeHistoryChart::KVX_SizeHistoryChart() = default;

// The chart, input and label ids keep KVX_NO_ID until their setters are called. The three texts
// that ProcessReport compares are fixed here.
KVX_SizeHistoryChart::KVX_SizeHistoryChart(const char* name, const char* hostName, const char* inputSignature,
                                           const char* inputDescription, const char* reportLabel) {
  KVX_StrnCpy(m_name, name, sizeof(m_name));
  KVX_StrnCpy(m_hostName, hostName, sizeof(m_hostName));
  KVX_StrnCpy(m_inputSignature, inputSignature, sizeof(m_inputSignature));
  KVX_StrnCpy(m_inputDescription, inputDescription, sizeof(m_inputDescription));
  KVX_StrnCpy(m_reportLabel, reportLabel, sizeof(m_reportLabel));
}

KVX_SizeHistoryChart::~KVX_SizeHistoryChart() = default;

void KVX_SizeHistoryChart::SetName(const char* name) { KVX_StrnCpy(m_name, name, sizeof(m_name)); }
void KVX_SizeHistoryChart::SetTitle(const char* title) { m_title = title != nullptr ? title : ""; }
void KVX_SizeHistoryChart::SetFooter(const char* footer) { m_footer = footer != nullptr ? footer : ""; }

// Returns 0 for a record of another series as well as for null, so 0 need not mean an error. The
// report id becomes the item id, which SerializeReports later writes out.
int KVX_SizeHistoryChart::ProcessReport(KVX_SizeReportInfo* record) {
  if (record == nullptr || strcmp(record->GetHostName(), m_hostName) != 0 ||
      strcmp(record->GetInputSignature(), m_inputSignature) != 0 || strcmp(record->GetLabel(), m_reportLabel) != 0)
    return 0;
  return m_reports.AddItemToTail(record, record->GetReportId());
}

// An empty name gives the bare title without a dangling dash; the name "Weekly" gives "Disk Space
// Usage History - Weekly".
int KVX_SizeHistoryChart::InitTitle() {
  if (m_name[0] == 0) {
    SetTitle("Disk Space Usage History");
  } else {
    m_title = std::string("Disk Space Usage History - ") + m_name;
  }
  return 1;
}

int KVX_SizeHistoryChart::Init(KVX_SqlManager* /*sqlManager*/) {
  // Stays null for a chart without reports; the footer then keeps its labels with nothing after
  // Host, Dirs and Label. Date and time do not come from the record.
  KVX_SizeReportInfo* last = nullptr;
  m_reports.GetTailItem(&last);
  InitTitle();
  char date[KVX_DATE_SIZE];
  char time[KVX_DATE_SIZE];
  KVX_GetDateString(date, sizeof(date));
  KVX_GetTimeString(time, sizeof(time));
  m_footer = std::string("Date: ") + date + " | Time: " + time + " | Host: " +
             (last != nullptr ? last->GetHostName() : "") + " | Dirs: " +
             (last != nullptr ? last->GetInputDescription() : "") + " | Label: " +
             (last != nullptr ? last->GetLabel() : "");
  return 1;
}

int KVX_SizeHistoryChart::ClearAll() {
  m_reports.Clear();
  return 1;
}

int KVX_SizeHistoryChart::BuildValueList(uint32_t files, KVX_List<uint64_t>* out) {
  if (out == nullptr) return 0;
  // Emptied first, so a list used again holds only this call's values. If an append fails, the
  // values added before it remain in out.
  out->Clear();
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* r = item->GetPayload();
    if (!out->AddItemToTail(files != 0 ? uint64_t(r->GetTotalFiles()) : r->GetTotalSpace())) return 0;
  }
  return 1;
}

int KVX_SizeHistoryChart::Serialize(KVX_ConfigObj* o) {
  if (o == nullptr) return 0;
  if (!o->AddField("ChartId", m_chartId, 0) || !o->AddField("Selected", m_selected, 0) ||
      !o->AddField("InputId", m_inputId, 0) || !o->AddField("ReportLabelId", m_reportLabelId, 0) ||
      !o->AddField("Name", m_name, 0) || !o->AddField("Title", m_title.c_str(), 0) ||
      !o->AddField("Footer", m_footer.c_str(), 0) ||
      !o->AddField("HostName", m_hostName, 0) || !o->AddField("InputSignature", m_inputSignature, 0) ||
      !o->AddField("InputDescription", m_inputDescription, 0) || !o->AddField("ReportLabel", m_reportLabel, 0))
    return 0;
  // A child node that could not be created arrives as null, and SerializeReports logs and refuses
  // it.
  return SerializeReports(o->AddConfigObj("Reports"));
}

int KVX_SizeHistoryChart::SerializeReports(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeHistoryChart::SerializeReports: invalid config object");
    return 0;
  }
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    // The longest id, 4294967295, takes 10 digits and the terminator, so 16 bytes are enough.
    char name[16];
    snprintf(name, sizeof(name), "%" PRIu32, item->GetId());
    if (!node->AddField(name, item->GetId(), 0)) return 0;
  }
  return 1;
}

// The old report pointers go first, even when the object is null. Numbers and texts missing from
// the object are not reset here, so a fresh chart gets its defaults and a used one may keep older
// values.
int KVX_SizeHistoryChart::Deserialize(KVX_ConfigObj* o, KVX_SizeReportView* owner) {
  m_reports.Clear();
  if (o == nullptr) return 0;
  o->GetField("ChartId", &m_chartId);
  o->GetField("Selected", &m_selected);
  o->GetField("InputId", &m_inputId);
  o->GetField("ReportLabelId", &m_reportLabelId);
  o->GetField("Name", m_name, kReadLimit);
  ReadWholeText(o, "Title", &m_title);
  ReadWholeText(o, "Footer", &m_footer);
  o->GetField("HostName", m_hostName, kReadLimit);
  o->GetField("InputSignature", m_inputSignature, kReadLimit);
  o->GetField("InputDescription", m_inputDescription, kReadLimit);
  o->GetField("ReportLabel", m_reportLabel, kReadLimit);
  KVX_ConfigObj* node = nullptr;
  if (o->GetConfigObj("Reports", &node)) return DeserializeReports(node, owner);
  // An object without a "Reports" node is valid and gives a chart with no reports.
  return 1;
}

int KVX_SizeHistoryChart::DeserializeReports(KVX_ConfigObj* node, KVX_SizeReportView* owner) {
  if (node == nullptr) return 0;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    // Preset because from_chars leaves the id as it is when the name does not start with a number
    // or is too large. The id is read from the field's name, not its value.
    uint32_t id = KVX_NO_ID;
    const char* name = field->GetName();
    std::from_chars(name, name + strlen(name), id);
    KVX_SizeReportInfo* record = nullptr;
    // The first id unknown to the owner ends the reading with 0; the records appended before it
    // stay in the chart.
    if (owner == nullptr || !owner->GetReport(id, &record)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeHistoryChart::DeserializeReports: invalid report id - %" PRIu32, id);
      return 0;
    }
    if (!m_reports.AddItemToTail(record, id)) return 0;
  }
  return 1;
}
