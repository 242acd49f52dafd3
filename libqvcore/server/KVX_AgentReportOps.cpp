#include "libqvcore/server/KVX_AgentReportOps.h"

#include <unistd.h>

#include <cinttypes>
#include <memory>
#include <new>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_ReportClock.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libtrestle/KVP_UserPermission.h"

int KVX_AgentReportOps::Serve(uint32_t op, tagKVX_OP_ARG* args, int* served) {
  *served = 1;
  switch (op) {
    case KVX_OPID_GetReportIndexObj: return GetReportIndexObj(args[0].u32, args[1].outU32, args[2].outObj);
    case KVX_OPID_GetReportInfoObj: return GetReportInfoObj(args[0].u32, args[1].outObj);
    case KVX_OPID_GetReportObj: return GetReportObj(args[0].u32, args[1].u32, args[2].outObj);
    case KVX_OPID_GetReportFileName: return GetReportFileName(args[0].u32, args[1].outText);
    case KVX_OPID_GetNextReportFileName: return GetNextReportFileName(args[0].outText);
    case KVX_OPID_IsReportExists:
      return IsReportExists(args[0].u32, args[1].text, args[2].text, args[3].text, args[4].text, args[5].text,
                            args[6].outU32);
    case KVX_OPID_IsReportExistsAt:
      return IsReportExistsAt(args[0].u32, args[1].text, args[2].text, args[3].text, args[4].text, args[5].text,
                              args[6].text, args[7].outU32);
    case KVX_OPID_GetReportInfo:
      return GetReportInfo(args[0].u32, args[1].u32, args[2].outU32, args[3].outText, args[4].outText,
                           args[5].outU32);
    case KVX_OPID_AddReportObj:
      return AddReportObj(args[0].u32, args[1].obj, args[2].outU32, args[3].outU32, args[4].outU32, args[5].outU32,
                          args[6].outU32);
    case KVX_OPID_ImportReport:
      return ImportReport(args[0].u32, args[1].text, args[2].outU32, args[3].outU32, args[4].outU32, args[5].outU32,
                          args[6].outU32);
    case KVX_OPID_DeleteReport: return DeleteReport(args[0].u32, args[1].u32);
    case KVX_OPID_AddReportView:
      return AddReportView(args[0].u32, args[1].u32, args[2].u32, args[3].u32, args[4].text, args[5].outU32);
    case KVX_OPID_AnalyzeReports: return AnalyzeReports(args[0].u32, args[1].u32);
    case KVX_OPID_GetReportViewObj: return GetReportViewObj(args[0].u32, args[1].outObj);
    case KVX_OPID_DeleteReportView: return DeleteReportView(args[0].u32);
    default:
      *served = 0;
      return 0;
  }
}

namespace {
// The store's cause of a refused upload or import goes to the peer too.
void SayStoreError(uint32_t error) {
  if (error == 0) return;
  char text[KVX_ERROR_TEXT_SIZE];
  KVX_SetRefusalReason(KVX_GetErrorDescr(error, text, sizeof(text)));
}
}  // namespace

std::string KVX_AgentReportOps::AddedBy() {
  // An account that may not delete reports makes the store delete only what
  // it added: its adds are trimmed among themselves.
  if (m_agent.HoldsPermission(KVP_PERMISSION_DELETE_REPORTS)) return std::string();
  const char* name = m_agent.GetUserName();
  return name != nullptr && name[0] != 0 ? name : "?";
}

KVX_SizeReportManager* KVX_AgentReportOps::GetStore(const char* member) const {
  KVX_QuorvellaCtrl* ctrl = m_agent.GetCtrl();
  if (ctrl == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::%s: the server has no report store", member);
    return nullptr;
  }
  return ctrl->GetReportManager();
}

int KVX_AgentReportOps::GetReportIndexObj(uint32_t reportsMode, uint32_t* reportsStatus, KVX_ConfigObj** index) {
  KVX_SizeReportManager* store = GetStore("GetReportIndexObj");
  if (store == nullptr) return 0;
  std::unique_ptr<KVX_ConfigObj> object(new (std::nothrow) KVX_ConfigObj("ReportIndex"));
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportIndexObj: cannot create report index config object");
    return 0;
  }
  // Read before the records: a change in between makes the client ask again
  // rather than keep an index older than the status it holds.
  *reportsStatus = store->GetReportIndex()->GetReportsStatus();
  if (!store->GetReportIndex()->Serialize(reportsMode, object.get())) {
    // The reports database unread is the setting's, not a fault of the
    // server: said with its reason, to the peer too.
    const std::string why = reportsMode != 0 ? store->GetReportIndex()->GetSqlFailure() : std::string();
    if (why.empty()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportIndexObj: cannot serialize report index");
    } else {
      KVX_REPORT(KVX_LEVEL_WARNING, "The database reports cannot be listed: %s", why.c_str());
      KVX_SetRefusalReason(why.c_str());
    }
    return 0;
  }
  // The old reports as the store judges them: the tool and the client act
  // on this list, never on a rule of their own.
  if (reportsMode == 0 && !store->GetReportIndex()->AddOldReportIds(object.get())) return 0;
  *index = object.release();
  return 1;
}

int KVX_AgentReportOps::GetReportInfoObj(uint32_t reportId, KVX_ConfigObj** info) {
  KVX_SizeReportManager* store = GetStore("GetReportInfoObj");
  if (store == nullptr) return 0;
  KVX_SizeReportManager::Guard guard = store->GetGuard();
  KVX_SizeReportInfo* record = nullptr;
  if (!store->GetReportInfo(0, reportId, &record) || record == nullptr) {
    // An id the peer sent that names no report: its mistake, not the server's.
    m_agent.RefusePeerValue("GetReportInfoObj", "no report of this id - " + std::to_string(reportId));
    return 0;
  }
  std::unique_ptr<KVX_ConfigObj> object(new (std::nothrow) KVX_ConfigObj("ReportInfo"));
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportInfoObj: cannot create report info config object");
    return 0;
  }
  if (!record->Serialize(object.get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportInfoObj: cannot serialize report info - %" PRIu32,
               reportId);
    return 0;
  }
  *info = object.release();
  return 1;
}

int KVX_AgentReportOps::GetReportObj(uint32_t reportsMode, uint32_t reportId, KVX_ConfigObj** report) {
  KVX_SizeReportManager* store = GetStore("GetReportObj");
  if (store == nullptr) return 0;
  // Pinned, and read and serialised without the store lock: other reports,
  // logins and the task manager's stores go on meanwhile.
  KVX_SizeReportManager::ReportRef loaded;
  std::string why;
  // Asked before the load: a damaged file the load sets aside leaves the
  // index, and is still the server's own failure, not the peer's.
  const int listed = store->GetReportIndex()->GetReportInfo(reportsMode, reportId, nullptr);
  if (!store->GetReport(reportsMode, reportId, &loaded, &why) || loaded == nullptr) {
    if (!listed) {
      m_agent.RefusePeerValue("GetReportObj", "report " + std::to_string(reportId) + ": " +
                                                  (why.empty() ? std::string("the server lists no report of that id")
                                                               : why));
      return 0;
    }
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportObj: cannot load report - %" PRIu32 ":%" PRIu32,
               reportsMode, reportId);
    if (!why.empty()) KVX_SetRefusalReason(why.c_str());
    return 0;
  }
  std::unique_ptr<KVX_ConfigObj> object(new (std::nothrow) KVX_ConfigObj("Report"));
  int result = 1;
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportObj: cannot create report config object");
    result = 0;
  } else {
    std::lock_guard<std::mutex> use(loaded->use);
    if (!loaded->report->Save(object.get(), nullptr)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportObj: cannot serialize report - %" PRIu32 ":%" PRIu32,
                 reportsMode, reportId);
      result = 0;
    }
  }
  store->UnloadReport(reportsMode, reportId);
  if (result) *report = object.release();
  return result;
}

int KVX_AgentReportOps::GetReportFileName(uint32_t reportId, char* path) {
  KVX_SizeReportManager* store = GetStore("GetReportFileName");
  if (store == nullptr) return 0;
  if (!store->IsReportExists(0, reportId)) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::GetReportFileName: invalid local report ID - %" PRIu32,
               reportId);
    return 0;
  }
  // The protocol server grants this connection the download of the answer:
  // only the store's own file.
  if (!store->BuildReportFileName(reportId, path, KVX_PATH_SIZE)) return 0;
  if (KVX_SizeReportManager::IsOwnStoreFile("GetReportFileName", path)) return 1;
  path[0] = 0;
  return 0;
}

int KVX_AgentReportOps::GetNextReportFileName(char* path) {
  KVX_SizeReportManager* store = GetStore("GetNextReportFileName");
  if (store == nullptr) return 0;
  // A fresh name in this connection's own staging folder; the protocol
  // server grants the connection the upload to it.
  if (!store->GetUploadFileName(m_agent.GetConnectionId(), path, KVX_PATH_SIZE)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetNextReportFileName: cannot build report file name");
    return 0;
  }
  // The store reserves the name with an empty file, but an upload only
  // makes new files: the name is freed for it. The folder is private to the
  // server and the connection, whose operations never overlap.
  unlink(path);
  return 1;
}

int KVX_AgentReportOps::IsReportExists(uint32_t reportsMode, const char* date, const char* time,
                                       const char* hostName, const char* label, const char* inputSignature,
                                       uint32_t* reportId) {
  *reportId = KVX_NO_ID;
  KVX_SizeReportManager* store = GetStore("IsReportExists");
  if (store == nullptr) return 1;
  uint32_t found = KVX_NO_ID;
  if (store->GetReportIndex()->IsReportExists(reportsMode, date, time, hostName, label, inputSignature, 0, &found))
    *reportId = found;
  return 1;
}

int KVX_AgentReportOps::IsReportExistsAt(uint32_t reportsMode, const char* date, const char* time,
                                         const char* hostName, const char* label, const char* inputSignature,
                                         const char* instant, uint32_t* reportId) {
  *reportId = KVX_NO_ID;
  // Digits alone; anything else is a question without the exact time.
  uint64_t exact = 0;
  for (const char* p = instant; p != nullptr && *p != 0; ++p) {
    if (*p < '0' || *p > '9' || exact > (UINT64_MAX - 9) / 10) {
      exact = 0;
      break;
    }
    exact = exact * 10 + static_cast<uint64_t>(*p - '0');
  }
  KVX_SizeReportManager* store = GetStore("IsReportExistsAt");
  if (store == nullptr) return 1;
  uint32_t found = KVX_NO_ID;
  if (store->GetReportIndex()->IsReportExists(reportsMode, date, time, hostName, label, inputSignature, exact, &found))
    *reportId = found;
  return 1;
}

int KVX_AgentReportOps::GetReportInfo(uint32_t reportsMode, uint32_t reportId, uint32_t* status, char* date,
                                      char* time, uint32_t* totalFiles) {
  *status = 0;
  date[0] = 0;
  time[0] = 0;
  *totalFiles = 0;
  KVX_SizeReportManager* store = GetStore("GetReportInfo");
  if (store == nullptr) return 1;
  KVX_SizeReportManager::Guard guard = store->GetGuard();
  KVX_SizeReportInfo* record = nullptr;
  if (!store->GetReportInfo(reportsMode, reportId, &record) || record == nullptr) return 1;
  *status = 1;
  KVX_StrnCpy(date, record->GetDate(), KVX_NAME_SIZE);
  KVX_StrnCpy(time, record->GetTime(), KVX_NAME_SIZE);
  *totalFiles = record->GetTotalFiles();
  return 1;
}

uint32_t KVX_AgentReportOps::SayIfAhead(const KVX_SizeReportInfo* made, uint32_t reportId) {
  const uint32_t ahead = KVX_ReportSecondsAhead(made->GetAbsTime(), KVX_GetAbsTime());
  if (ahead != 0)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "Imported report %" PRIu32 " of host %s (%s %s) was made %s ahead of this server's clock",
               reportId, made->GetHostName(), made->GetDate(), made->GetTime(), KVX_AheadText(ahead).c_str());
  return ahead;
}

int KVX_AgentReportOps::AddReportObj(uint32_t reportsMode, KVX_ConfigObj* report, uint32_t* status,
                                     uint32_t* reportId, uint32_t* aheadSeconds, uint32_t* keepLast,
                                     uint32_t* pastKeep) {
  *status = 0;
  *reportId = KVX_NO_ID;
  *aheadSeconds = 0;
  *keepLast = 0;
  *pastKeep = 0;
  KVX_SizeReportManager* store = GetStore("AddReportObj");
  if (store == nullptr) return 0;
  // The image it carries takes its share of what imports at once may hold.
  uint64_t imageSize = 0;
  if (report != nullptr) report->GetField("ReportSize", &imageSize);
  // A larger one is refused unread by the load.
  if (imageSize > KVX_REPORT_MESSAGE_MAX) imageSize = 0;
  KVX_SizeReportManager::ImportShare share(imageSize);
  if (!share.Taken()) {
    m_agent.RefusePeerValue("AddReportObj", KVX_SizeReportManager::ImportShare::Refusal("AddReportObj", "a report"));
    return 0;
  }
  KVX_SizeReport received(m_agent.GetConfig(), m_agent.GetUserConfig(), m_agent.GetCtrl()->GetParams());
  if (report == nullptr || !received.Load(report, nullptr)) {
    if (!received.GetLoadFailure().empty()) {
      m_agent.RefusePeerValue("AddReportObj", "not a sound report: " + received.GetLoadFailure());
      return 0;
    }
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::AddReportObj: cannot deserialize report object");
    return 0;
  }
  // The store checks for the same report in the store asked for.
  uint32_t id = KVX_NO_ID;
  uint32_t error = 0;
  std::string why;
  if (!store->AddReportEx(reportsMode, &received, &id, &error, &why, AddedBy().c_str(), m_agent.GetConnectionId())) {
    if (!why.empty()) {
      m_agent.RefusePeerValue("AddReportObj", why);
      return 0;
    }
    if (error == KVX_ERR_REPORT_EXISTS) {
      *status = KVX_ERR_REPORT_EXISTS;
      *reportId = id;
      return 1;
    }
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::AddReportObj: cannot add report");
    SayStoreError(error);
    return 0;
  }
  *status = 1;
  *reportId = id;
  *aheadSeconds = SayIfAhead(&received, id);
  // What the next run deletes of what the importer's reports count with,
  // for the importer to say once.
  if (reportsMode == 0) *pastKeep = store->CountPastKeep(id, keepLast);
  return 1;
}

int KVX_AgentReportOps::ImportReport(uint32_t reportsMode, const char* fileName, uint32_t* status,
                                     uint32_t* reportId, uint32_t* aheadSeconds, uint32_t* keepLast,
                                     uint32_t* pastKeep) {
  *status = 0;
  *reportId = KVX_NO_ID;
  *aheadSeconds = 0;
  *keepLast = 0;
  *pastKeep = 0;
  KVX_SizeReportManager* store = GetStore("ImportReport");
  if (store == nullptr) return 0;
  // The store takes only a name it gave this connection for an upload.
  uint32_t error = 0;
  uint32_t id = KVX_NO_ID;
  std::string why;
  if (!store->ImportReport(reportsMode, m_agent.GetConnectionId(), fileName, &error, &id, &why,
                           AddedBy().c_str())) {
    if (!why.empty()) {
      m_agent.RefusePeerValue("ImportReport", why);
      return 0;
    }
    // Answered as AddReportObj answers it: nothing added, the stored report named.
    if (error == KVX_ERR_REPORT_EXISTS) {
      *status = KVX_ERR_REPORT_EXISTS;
      *reportId = id;
      return 1;
    }
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::ImportReport: cannot import report - %s (ERR:%" PRIu32 ")",
               fileName, error);
    SayStoreError(error);
    return 0;
  }
  *status = 1;
  *reportId = id;
  // As AddReportObj answers it: for the importer to say once.
  if (reportsMode == 0) *pastKeep = store->CountPastKeep(id, keepLast);
  KVX_SizeReportManager::Guard guard = store->GetGuard();
  KVX_SizeReportInfo* record = nullptr;
  if (store->GetReportInfo(reportsMode, id, &record) && record != nullptr) *aheadSeconds = SayIfAhead(record, id);
  return 1;
}

int KVX_AgentReportOps::DeleteReport(uint32_t reportsMode, uint32_t reportId) {
  KVX_SizeReportManager* store = GetStore("DeleteReport");
  // A delete the store cannot make lasting (its index unsaved, the cause
  // logged) is refused: the report stays listed.
  std::string why;
  if (store != nullptr && reportsMode == 0 && !store->DeleteReport(reportsMode, reportId, 1, &why)) {
    if (!why.empty()) KVX_SetRefusalReason(why.c_str());
    return 0;
  }
  if (store != nullptr && reportsMode != 0) store->DeleteReport(reportsMode, reportId, 1);
  return 1;
}

int KVX_AgentReportOps::AddReportView(uint32_t reportsMode, uint32_t filterActive, uint32_t filterMode,
                                      uint32_t filterOperator, const char* filterValue, uint32_t* viewId) {
  *viewId = KVX_NO_ID;
  KVX_SizeReportManager* store = GetStore("AddReportView");
  if (store == nullptr) return 0;
  // Not under the store's guard: a view of the reports database reads it.
  KVX_SizeReportView* view = nullptr;
  std::string why;
  if (!store->AddReportView(reportsMode, filterActive != 0 ? 1 : 0, filterMode, filterOperator, filterValue, &view,
                            m_agent.GetConnectionId(), m_agent.GetUserName(), &why) ||
      view == nullptr) {
    if (!why.empty()) {
      m_agent.RefusePeerValue("AddReportView", why);
      return 0;
    }
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::AddReportView: cannot add report view");
    return 0;
  }
  *viewId = view->GetViewId();
  return 1;
}

int KVX_AgentReportOps::OwnView(const char* member, uint32_t viewId, KVX_SizeReportManager::ViewRef* view) {
  KVX_SizeReportManager* store = GetStore(member);
  if (store == nullptr) return 0;
  // Only this connection's views: another's id reads as one never made.
  if (!store->GetReportView(viewId, view, m_agent.GetConnectionId()) || *view == nullptr) {
    m_agent.RefusePeerValue(member, "no report view " + std::to_string(viewId) + " of this connection");
    return 0;
  }
  return 1;
}

int KVX_AgentReportOps::AnalyzeReports(uint32_t viewId, uint32_t analysisMode) {
  // Our own reference: the store goes on meanwhile.
  KVX_SizeReportManager::ViewRef view;
  if (!OwnView("AnalyzeReports", viewId, &view)) return 0;
  if (!view->AnalyzeReports(nullptr, analysisMode)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::AnalyzeReports: cannot analyze report view - %" PRIu32, viewId);
    return 0;
  }
  return 1;
}

int KVX_AgentReportOps::GetReportViewObj(uint32_t viewId, KVX_ConfigObj** view) {
  KVX_SizeReportManager::ViewRef found;
  if (!OwnView("GetReportViewObj", viewId, &found)) return 0;
  std::unique_ptr<KVX_ConfigObj> object(new (std::nothrow) KVX_ConfigObj("View"));
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportViewObj: cannot create report view config object");
    return 0;
  }
  if (!found->Serialize(object.get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetReportViewObj: cannot serialize report view - %" PRIu32,
               viewId);
    return 0;
  }
  *view = object.release();
  return 1;
}

int KVX_AgentReportOps::DeleteReportView(uint32_t viewId) {
  KVX_SizeReportManager::ViewRef found;
  if (!OwnView("DeleteReportView", viewId, &found)) return 0;
  return GetStore("DeleteReportView")->DeleteReportView(viewId, m_agent.GetConnectionId());
}
