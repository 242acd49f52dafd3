#include "libqvcore/reports/KVX_SizeReportView.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfLineChart.h"
#include "libplinth/pdf/KVX_PdfPieChart.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvcore/model/base/KVX_UserInfo.h"
#include "libqvcore/model/base/KVX_UserList.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/config/KVP_ConfigUser.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/cls/KVX_CatList.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

// Clears a list without giving its ids out again: a second analysis of a
// view continues the numbering of the first.
template <typename T>
void ClearKeepingIds(KVX_List<T>* list) {
  uint32_t next = list->GetNextItemId();
  list->Clear();
  list->SetNextItemId(next);
}

template <typename T>
void DestroyPayloads(KVX_List<T*>* list) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  ClearKeepingIds(list);
}

template <typename T>
void DeleteRecords(KVX_List<T*>* list) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  ClearKeepingIds(list);
}

const char* NameOrNull(const char* text) { return text[0] != 0 ? text : nullptr; }

void IdName(uint32_t id, char* name, size_t size) { snprintf(name, size, "%" PRIu32, id); }

}  // namespace

KVX_SizeReportView::KVX_SizeReportView(KVX_SizeReportManager* manager, uint32_t reportsMode)
    : m_manager(manager), m_reportsMode(reportsMode) {}

KVX_SizeReportView::~KVX_SizeReportView() { ClearAll(); }

int KVX_SizeReportView::ClearAll() {
  Guard guard(m_lock);
  ClearState();
  DestroyPayloads(&m_reports);
  return 1;
}

int KVX_SizeReportView::ClearHistoryCharts() {
  DestroyPayloads(&m_charts);
  return 1;
}

int KVX_SizeReportView::ClearState() {
  DestroyPayloads(&m_hosts);
  DestroyPayloads(&m_users);
  DeleteRecords(&m_inputs);
  DeleteRecords(&m_labels);
  ClearHistoryCharts();
  return 1;
}

uint32_t KVX_SizeReportView::GetSelectedInputCount() const {
  Guard guard(m_lock);
  uint32_t count = 0;
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->selected) ++count;
  return count;
}

uint32_t KVX_SizeReportView::GetSelectedLabelCount() const {
  Guard guard(m_lock);
  uint32_t count = 0;
  for (auto* item = m_labels.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->selected) ++count;
  return count;
}

int KVX_SizeReportView::AnalyzeReports(KVX_SqlManager* sqlManager, uint32_t analysis) {
  Guard guard(m_lock);
  switch (analysis) {
    case KVX_VIEW_ANALYSIS_HOSTS: return AnalyzeHosts();
    case KVX_VIEW_ANALYSIS_USERS: return AnalyzeUsers(sqlManager);
    case KVX_VIEW_ANALYSIS_HISTORY: return AnalyzeHistory(sqlManager);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AnalyzeReports: Invalid reports analysis type - %" PRIu32,
                 analysis);
      return 0;
  }
}

int KVX_SizeReportView::AnalyzeHosts() {
  ClearState();
  return BuildUniqueHostList();
}

int KVX_SizeReportView::AnalyzeUsers(KVX_SqlManager* sqlManager) {
  ClearState();
  if (!BuildUniqueHostList()) return 0;
  std::unique_ptr<KVX_SqlManager> own;
  if (m_reportsMode == 1 && sqlManager == nullptr) {
    // Callers without a connection of their own (the agent) get one here.
    KVX_SizeConfigUser* user = m_manager != nullptr ? m_manager->GetUserConfig() : nullptr;
    if (user == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AnalyzeUsers: no SQL database connection");
      return 0;
    }
    if (!user->GetEnableOdbc()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AnalyzeUsers: SQL Database is not configured");
      return 0;
    }
    own.reset(new (std::nothrow) KVX_SqlManager(m_manager->GetConfig(), user, m_manager->GetParams()));
    char errorText[KVX_ERROR_TEXT_SIZE] = {};
    if (own == nullptr || !own->Connect(user->GetOdbcDataSource(), user->GetOdbcUser(), user->GetOdbcPassword(),
                                        errorText, sizeof(errorText))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AnalyzeUsers: Unable to connect to the specified ODBC data source.");
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", errorText);
      return 0;
    }
    sqlManager = own.get();
  }
  return BuildUniqueUserList(sqlManager);
}

int KVX_SizeReportView::AnalyzeHistory(KVX_SqlManager* sqlManager) {
  ClearState();
  if (!BuildUniqueHostList()) return 0;
  return BuildHistoryCharts(sqlManager);
}

int KVX_SizeReportView::BuildUniqueHostList() {
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    const char* hostName = record->GetHostName();
    KVX_SizeReportHost* host = nullptr;
    if (hostName[0] == 0 || !m_hosts.GetItem(hostName, &host)) {
      std::unique_ptr<KVX_SizeReportHost> created(new (std::nothrow) KVX_SizeReportHost(hostName));
      if (created == nullptr) {
        KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create SQL report host object");
        return 0;
      }
      uint32_t id = KVX_NO_ID;
      if (!m_hosts.AddItemToTail(created.get(), NameOrNull(hostName), &id)) return 0;
      host = created.release();
      host->SetHostId(id);
    }
    if (!host->AnalyzeReport(record) || !AddInput(record) || !AddLabel(record)) return 0;
  }
  return 1;
}

int KVX_SizeReportView::AddInput(KVX_SizeReportInfo* record) {
  const char* signature = record->GetInputSignature();
  tagKVX_SIZE_INPUT_INFO* entry = nullptr;
  if (signature[0] != 0 && m_inputs.GetItem(signature, &entry)) {
    ++entry->reports;
    return 1;
  }
  std::unique_ptr<tagKVX_SIZE_INPUT_INFO> created(new (std::nothrow) tagKVX_SIZE_INPUT_INFO{});
  if (created == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AddInput: Cannot create input info structure");
    return 0;
  }
  created->reports = 1;
  created->selected = 1;
  KVX_StrnCpy(created->signature, signature, sizeof(created->signature));
  KVX_StrnCpy(created->description, record->GetInputDescription(), sizeof(created->description));
  uint32_t id = KVX_NO_ID;
  if (!m_inputs.AddItemToTail(created.get(), NameOrNull(signature), &id)) return 0;
  created.release()->id = id;
  return 1;
}

int KVX_SizeReportView::AddLabel(KVX_SizeReportInfo* record) {
  const char* label = record->GetLabel();
  tagKVX_SIZE_LABEL_INFO* entry = nullptr;
  if (label[0] != 0 && m_labels.GetItem(label, &entry)) {
    ++entry->reports;
    return 1;
  }
  std::unique_ptr<tagKVX_SIZE_LABEL_INFO> created(new (std::nothrow) tagKVX_SIZE_LABEL_INFO{});
  if (created == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AddLabel: Cannot create Label info structure");
    return 0;
  }
  created->reports = 1;
  created->selected = 1;
  KVX_StrnCpy(created->value, label, sizeof(created->value));
  uint32_t id = KVX_NO_ID;
  if (!m_labels.AddItemToTail(created.get(), NameOrNull(label), &id)) return 0;
  created.release()->id = id;
  return 1;
}

int KVX_SizeReportView::BuildUniqueUserList(KVX_SqlManager* sqlManager) {
  for (auto* hostItem = m_hosts.GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
    KVX_List<KVX_SizeReportInput*>* inputs = hostItem->GetPayload()->GetInputs();
    for (auto* inputItem = inputs->GetHead(); inputItem != nullptr; inputItem = inputItem->GetNext()) {
      KVX_SizeReportInput* input = inputItem->GetPayload();
      if (!input->LoadUsers(m_manager, sqlManager, m_reportsMode)) return 0;
      // Totals come from the first owner list of each input.
      KVX_UserList* users = nullptr;
      if (!input->GetUserLists()->GetHeadItem(&users) || users == nullptr) continue;
      for (auto* userItem = users->GetHead(); userItem != nullptr; userItem = userItem->GetNext()) {
        const KVX_UserInfo* info = userItem->GetPayload();
        if (info->GetTotalFiles() == 0) continue;
        const char* name = info->GetUserName();
        KVX_SizeReportUser* user = nullptr;
        if (name[0] == 0 || !m_users.GetItem(name, &user)) {
          std::unique_ptr<KVX_SizeReportUser> created(new (std::nothrow) KVX_SizeReportUser(name));
          if (created == nullptr) {
            KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create SQL report user object");
            return 0;
          }
          uint32_t id = KVX_NO_ID;
          if (!m_users.AddItemToTail(created.get(), NameOrNull(name), &id)) return 0;
          user = created.release();
          user->SetUserId(id);
        }
        user->AddTotals(info->GetTotalFiles(), info->GetTotalSpace());
      }
    }
  }
  return 1;
}

int KVX_SizeReportView::BuildHistoryCharts(KVX_SqlManager* sqlManager) {
  Guard guard(m_lock);
  ClearHistoryCharts();
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    int taken = 0;
    for (auto* chartItem = m_charts.GetHead(); chartItem != nullptr && !taken; chartItem = chartItem->GetNext())
      taken = chartItem->GetPayload()->ProcessReport(record);
    if (taken) continue;
    std::unique_ptr<KVX_SizeHistoryChart> chart(
        new (std::nothrow) KVX_SizeHistoryChart(record->GetCommandName(), record->GetHostName(),
                                                record->GetInputSignature(), record->GetInputDescription(),
                                                record->GetLabel()));
    if (chart == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildHistoryCharts: cannot create history chart object");
      return 0;
    }
    uint32_t id = KVX_NO_ID;
    if (!m_charts.AddItemToTail(chart.get(), &id)) return 0;
    KVX_SizeHistoryChart* created = chart.release();
    created->SetChartId(id);
    tagKVX_SIZE_INPUT_INFO* input = nullptr;
    if (record->GetInputSignature()[0] != 0 && m_inputs.GetItem(record->GetInputSignature(), &input))
      created->SetInputId(input->id);
    tagKVX_SIZE_LABEL_INFO* label = nullptr;
    if (record->GetLabel()[0] != 0 && m_labels.GetItem(record->GetLabel(), &label))
      created->SetReportLabelId(label->id);
    if (!created->ProcessReport(record)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildHistoryCharts: cannot process report");
      return 0;
    }
  }
  // A single report draws no history.
  for (auto* chartItem = m_charts.GetHead(); chartItem != nullptr;) {
    auto* next = chartItem->GetNext();
    KVX_SizeHistoryChart* chart = chartItem->GetPayload();
    if (chart->GetReports()->Count() < 2) {
      m_charts.DeleteListItem(chartItem);
      chart->Destroy();
    }
    chartItem = next;
  }
  for (auto* chartItem = m_charts.GetHead(); chartItem != nullptr; chartItem = chartItem->GetNext())
    chartItem->GetPayload()->Init(sqlManager);
  return 1;
}

int KVX_SizeReportView::SelectHistoryCharts() {
  Guard guard(m_lock);
  int count = 0;
  for (auto* item = m_charts.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeHistoryChart* chart = item->GetPayload();
    chart->SetSelected(0);
    KVX_SizeReportHost* host = nullptr;
    tagKVX_SIZE_LABEL_INFO* label = nullptr;
    tagKVX_SIZE_INPUT_INFO* input = nullptr;
    if (m_hosts.GetItem(chart->GetHostName(), &host) && host->IsSelected() &&
        m_labels.GetItem(chart->GetReportLabel(), &label) && label->selected &&
        m_inputs.GetItem(chart->GetInputSignature(), &input) && input->selected) {
      chart->SetSelected(1);
      ++count;
    }
  }
  return count;
}

// ---- "ViewObj"

int KVX_SizeReportView::Serialize(KVX_ConfigObj* parent) {
  if (parent == nullptr) return 0;
  Guard guard(m_lock);
  return parent->AddField("ViewId", m_viewId, 0) && parent->AddField("ReportsMode", m_reportsMode, 0) &&
         SerializeReports(parent->AddConfigObj("Reports")) && SerializeHosts(parent->AddConfigObj("Hosts")) &&
         SerializeUsers(parent->AddConfigObj("Users")) && SerializeInputs(parent->AddConfigObj("Inputs")) &&
         SerializeLabels(parent->AddConfigObj("Labels")) && SerializeCharts(parent->AddConfigObj("Charts"));
}

int KVX_SizeReportView::SerializeReports(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeReports: report list config object is invalid");
    return 0;
  }
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    char name[16];
    IdName(item->GetId(), name, sizeof(name));
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeReports: Cannot create report info config object");
      return 0;
    }
    if (!item->GetPayload()->Serialize(child)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeReports: Cannot serialize report info object");
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportView::SerializeHosts(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeHosts: host list config object is invalid");
    return 0;
  }
  for (auto* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext()) {
    char name[16];
    IdName(item->GetId(), name, sizeof(name));
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeHosts: Cannot create report host config object");
      return 0;
    }
    if (!item->GetPayload()->Serialize(child)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeHosts: Cannot serialize report host object");
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportView::SerializeUsers(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeUsers: User list config object is invalid");
    return 0;
  }
  for (auto* item = m_users.GetHead(); item != nullptr; item = item->GetNext()) {
    char name[16];
    IdName(item->GetId(), name, sizeof(name));
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeUsers: Cannot create report user config object");
      return 0;
    }
    if (!item->GetPayload()->Serialize(child)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeUsers: Cannot serialize report user object");
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportView::SerializeInputs(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeInputs: Input list config object is invalid");
    return 0;
  }
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_SIZE_INPUT_INFO* e = item->GetPayload();
    char name[16];
    IdName(item->GetId(), name, sizeof(name));
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeInputs: Cannot create input info config object");
      return 0;
    }
    if (!child->AddField("Id", e->id, 0) || !child->AddField("Reports", e->reports, 0) ||
        !child->AddField("Selected", e->selected, 0) || !child->AddField("Signature", e->signature, 0) ||
        !child->AddField("Description", e->description, 0))
      return 0;
  }
  return 1;
}

int KVX_SizeReportView::SerializeLabels(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeLabels: Label list config object is invalid");
    return 0;
  }
  for (auto* item = m_labels.GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_SIZE_LABEL_INFO* e = item->GetPayload();
    char name[16];
    IdName(item->GetId(), name, sizeof(name));
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeLabels: Cannot create label info config object");
      return 0;
    }
    if (!child->AddField("Id", e->id, 0) || !child->AddField("Reports", e->reports, 0) ||
        !child->AddField("Selected", e->selected, 0) || !child->AddField("Value", e->value, 0))
      return 0;
  }
  return 1;
}

int KVX_SizeReportView::SerializeCharts(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeCharts: config object is invalid");
    return 0;
  }
  for (auto* item = m_charts.GetHead(); item != nullptr; item = item->GetNext()) {
    char name[16];
    IdName(item->GetId(), name, sizeof(name));
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeCharts: Cannot create history chart config object");
      return 0;
    }
    if (!item->GetPayload()->Serialize(child)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SerializeCharts: Cannot serialize history chart object");
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportView::Deserialize(KVX_ConfigObj* parent) {
  Guard guard(m_lock);
  ClearAll();
  if (parent == nullptr) return 0;
  parent->GetField("ViewId", &m_viewId);
  parent->GetField("ReportsMode", &m_reportsMode);
  struct Part {
    const char* name;
    int (KVX_SizeReportView::*read)(KVX_ConfigObj*);
  } parts[] = {{"Reports", &KVX_SizeReportView::DeserializeReports},
               {"Hosts", &KVX_SizeReportView::DeserializeHosts},
               {"Users", &KVX_SizeReportView::DeserializeUsers},
               {"Inputs", &KVX_SizeReportView::DeserializeInputs},
               {"Labels", &KVX_SizeReportView::DeserializeLabels},
               {"Charts", &KVX_SizeReportView::DeserializeCharts}};
  for (const Part& part : parts) {
    KVX_ConfigObj* node = nullptr;
    if (parent->GetConfigObj(part.name, &node) && !(this->*part.read)(node)) return 0;
  }
  return 1;
}

int KVX_SizeReportView::DeserializeReports(KVX_ConfigObj* node) {
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::unique_ptr<KVX_SizeReportInfo> record(new (std::nothrow) KVX_SizeReportInfo());
    if (record == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeReports: cannot create report info object");
      return 0;
    }
    if (!record->Deserialize(static_cast<KVX_ConfigObj*>(field))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeReports: Cannot deserialize report info object");
      return 0;
    }
    if (!m_reports.AddItemToTail(record.get(), record->GetReportId())) return 0;
    record.release();
  }
  return 1;
}

int KVX_SizeReportView::DeserializeHosts(KVX_ConfigObj* node) {
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::unique_ptr<KVX_SizeReportHost> host(new (std::nothrow) KVX_SizeReportHost(""));
    if (host == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeHosts: cannot create report host object");
      return 0;
    }
    if (!host->Deserialize(static_cast<KVX_ConfigObj*>(field))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeHosts: Cannot deserialize report host object");
      return 0;
    }
    if (!m_hosts.AddItemToTail(host.get(), NameOrNull(host->GetHostName()), host->GetHostId())) return 0;
    host.release();
  }
  return 1;
}

int KVX_SizeReportView::DeserializeUsers(KVX_ConfigObj* node) {
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::unique_ptr<KVX_SizeReportUser> user(new (std::nothrow) KVX_SizeReportUser(""));
    if (user == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeUsers: cannot create report user object");
      return 0;
    }
    if (!user->Deserialize(static_cast<KVX_ConfigObj*>(field))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeUsers: Cannot deserialize report user object");
      return 0;
    }
    if (!m_users.AddItemToTail(user.get(), NameOrNull(user->GetUserName()), user->GetUserId())) return 0;
    user.release();
  }
  return 1;
}

int KVX_SizeReportView::DeserializeInputs(KVX_ConfigObj* node) {
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    auto* child = static_cast<KVX_ConfigObj*>(field);
    std::unique_ptr<tagKVX_SIZE_INPUT_INFO> e(new (std::nothrow) tagKVX_SIZE_INPUT_INFO{});
    if (e == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeInputs: Cannot alloc input info structure");
      return 0;
    }
    child->GetField("Id", &e->id);
    child->GetField("Reports", &e->reports);
    child->GetField("Selected", &e->selected);
    child->GetField("Signature", e->signature, sizeof(e->signature));
    child->GetField("Description", e->description, sizeof(e->description));
    if (!m_inputs.AddItemToTail(e.get(), NameOrNull(e->signature), e->id)) return 0;
    e.release();
  }
  return 1;
}

int KVX_SizeReportView::DeserializeLabels(KVX_ConfigObj* node) {
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    auto* child = static_cast<KVX_ConfigObj*>(field);
    std::unique_ptr<tagKVX_SIZE_LABEL_INFO> e(new (std::nothrow) tagKVX_SIZE_LABEL_INFO{});
    if (e == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeLabels: Cannot alloc label info structure");
      return 0;
    }
    child->GetField("Id", &e->id);
    child->GetField("Reports", &e->reports);
    child->GetField("Selected", &e->selected);
    child->GetField("Value", e->value, sizeof(e->value));
    if (!m_labels.AddItemToTail(e.get(), NameOrNull(e->value), e->id)) return 0;
    e.release();
  }
  return 1;
}

int KVX_SizeReportView::DeserializeCharts(KVX_ConfigObj* node) {
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::unique_ptr<KVX_SizeHistoryChart> chart(new (std::nothrow) KVX_SizeHistoryChart());
    if (chart == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeCharts: cannot create history chart object");
      return 0;
    }
    if (!chart->Deserialize(static_cast<KVX_ConfigObj*>(field), this)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::DeserializeCharts: Cannot deserialize history chart object");
      return 0;
    }
    if (!m_charts.AddItemToTail(chart.get(), chart->GetChartId())) return 0;
    chart.release();
  }
  return 1;
}

// ---- Categories, chart data and the view documents ----

int KVX_SizeReportView::IsInputCounted(const char* signature) {
  // An input without an entry counts; only an unselected entry leaves it out.
  for (auto* item = m_inputs.GetHead(); item != nullptr; item = item->GetNext())
    if (strcmp(item->GetPayload()->signature, signature) == 0) return item->GetPayload()->selected ? 1 : 0;
  return 1;
}

int KVX_SizeReportView::IsLabelCounted(const char* label) {
  for (auto* item = m_labels.GetHead(); item != nullptr; item = item->GetNext())
    if (strcmp(item->GetPayload()->value, label) == 0) return item->GetPayload()->selected ? 1 : 0;
  return 0;
}

int KVX_SizeReportView::BuildHostList(KVX_CatList* out) {
  Guard guard = GetGuard();
  for (auto* hostItem = m_hosts.GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
    KVX_SizeReportHost* host = hostItem->GetPayload();
    if (!host->IsSelected()) continue;
    uint64_t files = 0;
    uint64_t space = 0;
    for (auto* inputItem = host->GetInputs()->GetHead(); inputItem != nullptr; inputItem = inputItem->GetNext()) {
      KVX_SizeReportInput* input = inputItem->GetPayload();
      if (!IsInputCounted(input->GetInputSignature())) continue;
      KVX_SizeReportInfo* last = nullptr;
      if (!input->GetReports()->GetTailItem(&last) || last == nullptr || !IsLabelCounted(last->GetLabel()))
        continue;
      files += last->GetTotalFiles();
      space += last->GetTotalSpace();
    }
    if (files == 0 || space == 0) continue;
    const uint32_t count = files > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(files);
    if (!out->AddCategory(host->GetDisplayName(), count, space)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildHostList: Cannot add host category");
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportView::SumSelectedUsers() {
  for (auto* item = m_users.GetHead(); item != nullptr; item = item->GetNext()) {
    item->GetPayload()->SetSelectedFiles(0);
    item->GetPayload()->SetSelectedSpace(0);
  }
  for (auto* hostItem = m_hosts.GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
    KVX_SizeReportHost* host = hostItem->GetPayload();
    if (!host->IsSelected()) continue;
    for (auto* inputItem = host->GetInputs()->GetHead(); inputItem != nullptr; inputItem = inputItem->GetNext()) {
      KVX_SizeReportInput* input = inputItem->GetPayload();
      if (!IsInputCounted(input->GetInputSignature())) continue;
      KVX_UserList* owners = nullptr;
      if (!input->GetUserLists()->GetTailItem(&owners) || owners == nullptr) continue;
      KVX_SizeReportInfo* report = nullptr;
      for (auto* r = input->GetReports()->GetHead(); r != nullptr; r = r->GetNext())
        if (r->GetPayload()->GetReportId() == owners->GetReportId()) {
          report = r->GetPayload();
          break;
        }
      if (report == nullptr || !IsLabelCounted(report->GetLabel())) continue;
      for (auto* o = owners->GetHead(); o != nullptr; o = o->GetNext()) {
        KVX_UserInfo* owner = o->GetPayload();
        KVX_SizeReportUser* user = nullptr;
        if (owner->GetUserName()[0] == 0 || !m_users.GetItem(owner->GetUserName(), &user) || user == nullptr ||
            !user->IsSelected())
          continue;
        const uint64_t files = static_cast<uint64_t>(user->GetSelectedFiles()) + owner->GetTotalFiles();
        user->SetSelectedFiles(files > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(files));
        user->SetSelectedSpace(user->GetSelectedSpace() + owner->GetTotalSpace());
      }
    }
  }
  return 1;
}

int KVX_SizeReportView::BuildUserList(KVX_CatList* out) {
  Guard guard = GetGuard();
  SumSelectedUsers();
  for (auto* item = m_users.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportUser* user = item->GetPayload();
    if (!user->IsSelected() || user->GetSelectedFiles() == 0 || user->GetSelectedSpace() == 0) continue;
    if (!out->AddCategory(user->GetDisplayName(), user->GetSelectedFiles(), user->GetSelectedSpace())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildUserList: Cannot add user category");
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportView::ShowHosts() {
  KVX_CatList list;
  if (!BuildHostList(&list)) return 0;
  return list.Show();
}

int KVX_SizeReportView::ShowUsers() {
  KVX_CatList list;
  if (!BuildUserList(&list)) return 0;
  return list.Show();
}

int KVX_SizeReportView::IsHostsReportValid() {
  KVX_CatList list;
  return BuildHostList(&list) && list.Count() > 1 ? 1 : 0;
}

int KVX_SizeReportView::IsUsersReportValid() {
  KVX_CatList list;
  return BuildUserList(&list) && list.Count() > 1 ? 1 : 0;
}

int KVX_SizeReportView::BuildChartDataHosts(uint32_t valueMode, KVX_List<uint64_t>* out, uint64_t* outTotal) {
  if (out == nullptr) return 0;
  Guard guard = GetGuard();
  out->Clear();
  uint64_t total = 0;
  const int space = valueMode == 0 || valueMode == 1;
  for (auto* hostItem = m_hosts.GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
    KVX_SizeReportHost* host = hostItem->GetPayload();
    if (!host->IsSelected()) continue;
    uint64_t sum = 0;
    for (auto* inputItem = host->GetInputs()->GetHead(); inputItem != nullptr; inputItem = inputItem->GetNext()) {
      KVX_SizeReportInput* input = inputItem->GetPayload();
      if (!IsInputCounted(input->GetInputSignature())) continue;
      KVX_SizeReportInfo* last = nullptr;
      if (!input->GetReports()->GetTailItem(&last) || last == nullptr || !IsLabelCounted(last->GetLabel()))
        continue;
      sum += space ? last->GetTotalSpace() : last->GetTotalFiles();
    }
    if (!out->AddItemToTail(sum, host->GetDisplayName())) return 0;
    total += sum;
  }
  if (outTotal != nullptr) *outTotal = total;
  return 1;
}

int KVX_SizeReportView::BuildChartDataUsers(uint32_t valueMode, KVX_List<uint64_t>* out, uint64_t* outTotal) {
  if (out == nullptr) return 0;
  Guard guard = GetGuard();
  out->Clear();
  SumSelectedUsers();
  uint64_t total = 0;
  const int space = valueMode == 0 || valueMode == 1;
  for (auto* item = m_users.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportUser* user = item->GetPayload();
    if (!user->IsSelected()) continue;
    const uint64_t value = space ? user->GetSelectedSpace() : user->GetSelectedFiles();
    if (!out->AddItemToTail(value, user->GetDisplayName())) return 0;
    total += value;
  }
  if (outTotal != nullptr) *outTotal = total;
  return 1;
}

int KVX_SizeReportView::BuildChartData(uint32_t analysis, uint32_t valueMode, KVX_List<double>* out) {
  if (out == nullptr) return 0;
  out->Clear();
  KVX_List<uint64_t> values;
  uint64_t total = 0;
  if (analysis == 0) {
    if (!BuildChartDataHosts(valueMode, &values, &total)) return 0;
  } else if (analysis == 1) {
    if (!BuildChartDataUsers(valueMode, &values, &total)) return 0;
  } else {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildChartData: unsupported analysis type - %" PRIu32,
               analysis);
    return 0;
  }
  char label[KVX_NAME_SIZE];
  for (auto* item = values.GetHead(); item != nullptr; item = item->GetNext()) {
    const uint64_t value = item->GetPayload();
    const double percent =
        value != 0 && total != 0 ? static_cast<double>(value) / static_cast<double>(total) * 100.0 : 0.0;
    BuildChartLabel(item->GetName(), valueMode, value, percent, label, sizeof(label));
    if (!out->AddItemToTail(percent, label)) return 0;
  }
  return 1;
}

int KVX_SizeReportView::BuildChartLabel(const char* name, uint32_t valueMode, uint64_t value, double percent,
                                        char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  char shortName[KVX_NAME_SIZE];
  KVX_BuildShortName(name != nullptr ? name : "", 42, shortName, sizeof(shortName));
  char number[KVX_NAME_SIZE];
  switch (valueMode) {
    case 0:
      snprintf(buffer, size, "%s - %s", KVX_FormatSize(value, number, sizeof(number)), shortName);
      break;
    case 1:
      snprintf(buffer, size, "%s of Disk Space - %s", KVX_FormatPercent(percent, number, sizeof(number)),
               shortName);
      break;
    case 2:
      snprintf(buffer, size, "%s File%s - %s", KVX_FormatCount(value, "", number, sizeof(number)),
               value == 1 ? "" : "s", shortName);
      break;
    case 3:
      snprintf(buffer, size, "%s of Files - %s", KVX_FormatPercent(percent, number, sizeof(number)), shortName);
      break;
    default:
      snprintf(buffer, size, "%s", shortName);
      break;
  }
  return 1;
}

int KVX_SizeReportView::BuildChartDataHistory(uint32_t chartId, uint32_t files, KVX_List<double>* out,
                                              double* outMin, double* outMax, double* outAverage, char* title,
                                              uint32_t titleSize) {
  if (outMin != nullptr) *outMin = 0;
  if (outMax != nullptr) *outMax = 0;
  if (outAverage != nullptr) *outAverage = 0;
  if (title != nullptr && titleSize > 0) title[0] = 0;
  if (out == nullptr) return 0;
  out->Clear();
  Guard guard = GetGuard();
  KVX_SizeHistoryChart* chart = nullptr;
  if (chartId != KVX_NO_ID)
    for (auto* item = m_charts.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->GetChartId() == chartId && item->GetPayload()->IsSelected()) {
        chart = item->GetPayload();
        break;
      }
  if (chart == nullptr)
    for (auto* item = m_charts.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->IsSelected()) {
        chart = item->GetPayload();
        break;
      }
  if (chart == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildChartDataHistory: no selected chart found");
    return 0;
  }
  if (title != nullptr && titleSize > 0) {
    char host[KVX_NAME_SIZE];
    KVX_StrCopyToUpper(host, chart->GetHostName(), sizeof(host));
    char text[2 * KVX_NAME_SIZE + 64];
    snprintf(text, sizeof(text), files != 0 ? "Number of Files History - %s - %s" : "Disk Space Usage History - %s - %s",
             host, chart->GetReportLabel());
    KVX_BuildShortName(text, 80, title, titleSize);
  }
  double sum = 0;
  double minimum = std::numeric_limits<double>::max();
  double maximum = 0;
  uint32_t count = 0;
  char name[2 * KVX_DATE_SIZE + 2];
  for (auto* item = chart->GetReports()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* report = item->GetPayload();
    const double value = files != 0 ? static_cast<double>(report->GetTotalFiles())
                                    : static_cast<double>(report->GetTotalSpace()) / 1048576.0;
    snprintf(name, sizeof(name), "%s %s", report->GetDate(), report->GetTime());
    if (!out->AddItemToTail(value, name)) return 0;
    sum += value;
    if (value < minimum) minimum = value;
    if (value > maximum) maximum = value;
    ++count;
  }
  if (count > 0) {
    if (outAverage != nullptr) *outAverage = sum / count;
    if (outMin != nullptr) *outMin = minimum;
    if (outMax != nullptr) *outMax = maximum;
  }
  return 1;
}

int KVX_SizeReportView::AddHistoryLineChart(uint32_t chartId, uint32_t files, const char* suffix,
                                            KVX_PdfDocument* doc) {
  KVX_List<double> points;
  double minimum = 0;
  double maximum = 0;
  double average = 0;
  char title[KVX_NAME_SIZE];
  if (!BuildChartDataHistory(chartId, files, &points, &minimum, &maximum, &average, title, sizeof(title))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AddHistoryLineChart: Cannot build chart data.");
    return 1;
  }
  if (suffix == nullptr) suffix = "";
  KVX_PdfLineChart chart(doc, title, 90);
  chart.SetLegendWidth(140);
  chart.SetYLabelsSuffix(suffix);
  chart.SetMinValue(minimum - 10 < 0 ? 0 : minimum - 10);
  chart.SetMaxValue(maximum + 10);
  char text[KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "%.0f%s", minimum, suffix);
  chart.AddLegendField("Minimum:", text);
  snprintf(text, sizeof(text), "%.0f%s", maximum, suffix);
  chart.AddLegendField("Maximum:", text);
  snprintf(text, sizeof(text), "%.0f%s", average, suffix);
  chart.AddLegendField("Average:", text);
  // The point names are "<date> <time>".
  auto addEnds = [&chart](const char* pointName, const char* label) {
    uint32_t position = 0;
    char date[KVX_NAME_SIZE];
    char time[KVX_NAME_SIZE];
    if (KVX_GetToken1(pointName, &position, date, sizeof(date)) &&
        KVX_GetToken1(pointName, &position, time, sizeof(time))) {
      chart.AddLegendField(label, time);
      chart.AddLegendField("Date:", date);
    }
  };
  if (points.GetHead() != nullptr) {
    addEnds(points.GetHead()->GetName(), "From:");
    addEnds(points.GetTail()->GetName(), "To:");
  }
  for (auto* item = points.GetHead(); item != nullptr; item = item->GetNext())
    if (!chart.AddValue(item->GetPayload(), item->GetName())) return 0;
  return chart.Close() ? 1 : 0;
}

namespace {

void SetViewDocumentTexts(KVX_PdfDocument* doc, KVP_Config* config, const char* heading) {
  char date[KVX_NAME_SIZE];
  doc->SetHeaderLeft(heading);
  doc->SetHeaderRight(KVX_GetDateStringEx(date, sizeof(date), "-"));
  doc->SetFooterLeft(config != nullptr ? config->GetProductName() : "");
  doc->SetFooterRight(config != nullptr ? config->GetReportVendorInfo() : "");
}

}  // namespace

int KVX_SizeReportView::SaveCategoryReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path,
                                           int users) {
  const char* member = users ? "SaveUsersReport" : "SaveHostsReport";
  const char* kind = users ? "users" : "hosts";
  const char* heading = users ? "Users Analysis Report" : "Hosts Analysis Report";
  KVX_PdfDocument doc;
  KVX_CatList list;
  SetViewDocumentTexts(&doc, config, heading);
  if (!doc.Init(0, users ? "Number of Files Per User" : "Number of Files Per Host",
                config != nullptr ? config->GetProductName() : "",
                "Disk Space Analyzer, Disk Space Usage, Disk Space Usage Report",
                userConfig != nullptr ? userConfig->GetDefaultFont() : "",
                userConfig != nullptr ? userConfig->GetCaptionFont() : "")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot init PDF document.", member);
    return 0;
  }
  if ((users ? BuildUserList(&list) : BuildHostList(&list)) && list.Count() > 0) {
    KVX_PdfTable table(&doc, heading, 1);
    if (!table.OpenHeader(18)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot open %s table header.", member, kind);
      return 0;
    }
    table.AddColumn(0, users ? "User Name" : "Host Name");
    table.AddColumn(100, "File Count");
    table.AddColumn(100, "Disk Space");
    if (!table.CloseHeader()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot close %s table header.", member, kind);
      return 0;
    }
    char count[64];
    char size[64];
    for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) {
      const tagKVX_CAT_INFO* info = item->GetPayload();
      if (!table.OpenRow()) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot open %s table row.", member, kind);
        return 0;
      }
      table.AddDataText(info->name);
      table.AddDataText(KVX_FormatCount(info->files, "", count, sizeof(count)));
      table.AddDataText(KVX_FormatSize(info->space, size, sizeof(size)));
      if (!table.CloseRow()) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot close %s table row.", member, kind);
        return 0;
      }
    }
    if (!table.Close()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot close %s table.", member, kind);
      return 0;
    }
  }
  static const struct {
    uint32_t valueMode;
    uint32_t kind;
    const char* hostTitle;
    const char* userTitle;
  } kPies[] = {{0, 3, "Disk Space Usage Per Host", "Disk Space Usage Per User"},
               {2, 1, "Number of Files Per Host", "Number of Files Per User"}};
  for (const auto& pie : kPies) {
    KVX_List<uint64_t> values;
    uint64_t total = 0;
    if (users ? !BuildChartDataUsers(pie.valueMode, &values, &total)
              : !BuildChartDataHosts(pie.valueMode, &values, &total))
      return 0;
    KVX_PdfPieChart chart(&doc, users ? pie.userTitle : pie.hostTitle, pie.kind, 0, 0);
    for (auto* item = values.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() != 0 &&
          !chart.AddValue(item->GetName(), static_cast<double>(item->GetPayload()), 0))
        return 0;
    if (!chart.Close()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot close PDF chart", member);
      return 0;
    }
  }
  if (!doc.Save(path)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot save PDF document - %s", member,
               path != nullptr ? path : "");
    return 0;
  }
  return 1;
}

int KVX_SizeReportView::SaveHostsReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path) {
  return SaveCategoryReport(config, userConfig, path, 0);
}

int KVX_SizeReportView::SaveUsersReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path) {
  return SaveCategoryReport(config, userConfig, path, 1);
}

int KVX_SizeReportView::SaveHistoryReport(KVP_Config* config, KVP_ConfigUser* userConfig, uint32_t chartId,
                                          const char* path) {
  KVX_PdfDocument doc;
  SetViewDocumentTexts(&doc, config, "History Analysis Report");
  if (!doc.Init(1, "Number of Files History", config != nullptr ? config->GetProductName() : "",
                "Disk Space Analyzer, Disk Space Usage, Disk Space Usage Report",
                userConfig != nullptr ? userConfig->GetDefaultFont() : "",
                userConfig != nullptr ? userConfig->GetCaptionFont() : "")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SaveHistoryReport: Cannot init PDF document.");
    return 0;
  }
  if (!AddHistoryLineChart(chartId, 0, " MB", &doc) || !AddHistoryLineChart(chartId, 2, " Files", &doc))
    return 0;
  if (!doc.Save(path)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::SaveHistoryReport: Cannot save PDF document - %s",
               path != nullptr ? path : "");
    return 0;
  }
  return 1;
}
