#pragma once
// Operations of a control connection: Stored reports, report files and report views.
// Called by KVX_QuorvellaAgent after the operation's guard passed.
#include <cstdint>
#include <string>

#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

class KVX_ConfigObj;
class KVX_QuorvellaAgent;
class KVX_SizeReportInfo;

class KVX_AgentReportOps {
 public:
  explicit KVX_AgentReportOps(KVX_QuorvellaAgent& agent) : m_agent(agent) {}

  // Serves op when it belongs to this group: sets *served to 1 and returns
  // the operation's result; otherwise sets *served to 0.
  int Serve(uint32_t op, tagKVX_OP_ARG* args, int* served);

 private:
  // The server's report store; null (logged for member) without a control object.
  KVX_SizeReportManager* GetStore(const char* member) const;
  // The account that adds, when it may not delete reports; "" otherwise.
  std::string AddedBy();

  int GetReportIndexObj(uint32_t reportsMode, uint32_t* reportsStatus, KVX_ConfigObj** index);
  int GetReportInfoObj(uint32_t reportId, KVX_ConfigObj** info);
  int GetReportObj(uint32_t reportsMode, uint32_t reportId, KVX_ConfigObj** report);
  int GetReportFileName(uint32_t reportId, char* path);
  int GetNextReportFileName(char* path);
  int IsReportExists(uint32_t reportsMode, const char* date, const char* time, const char* hostName,
                     const char* label, const char* inputSignature, uint32_t* reportId);
  int IsReportExistsAt(uint32_t reportsMode, const char* date, const char* time, const char* hostName,
                       const char* label, const char* inputSignature, const char* instant, uint32_t* reportId);
  int GetReportInfo(uint32_t reportsMode, uint32_t reportId, uint32_t* status, char* date, char* time,
                    uint32_t* totalFiles);
  // aheadSeconds: how far beyond a few minutes the stored report's time lies
  // ahead of this server's clock, 0 for none (logged when not 0).
  int AddReportObj(uint32_t reportsMode, KVX_ConfigObj* report, uint32_t* status, uint32_t* reportId,
                   uint32_t* aheadSeconds, uint32_t* keepLast, uint32_t* pastKeep);
  // keepLast and pastKeep as AddReportObj answers them.
  int ImportReport(uint32_t reportsMode, const char* fileName, uint32_t* status, uint32_t* reportId,
                   uint32_t* aheadSeconds, uint32_t* keepLast, uint32_t* pastKeep);
  // Logs a report made ahead of this server's clock; the seconds ahead or 0.
  static uint32_t SayIfAhead(const KVX_SizeReportInfo* made, uint32_t reportId);
  int DeleteReport(uint32_t reportsMode, uint32_t reportId);
  int AddReportView(uint32_t reportsMode, uint32_t filterActive, uint32_t filterMode, uint32_t filterOperator,
                    const char* filterValue, uint32_t* viewId);
  // This connection's view of id in *view; else 0, refused under member.
  int OwnView(const char* member, uint32_t viewId, KVX_SizeReportManager::ViewRef* view);
  int AnalyzeReports(uint32_t viewId, uint32_t analysisMode);
  int GetReportViewObj(uint32_t viewId, KVX_ConfigObj** view);
  int DeleteReportView(uint32_t viewId);

  KVX_QuorvellaAgent& m_agent;
};
