/*
 * Collects the matches of a file search with running totals, and the description of the finished
 * run. AddResult takes one match at a time, adding a node to the results and counting the file for
 * its owner; UpdateResults then copies the command's settings, this host's name, the time and the
 * overall figures into the report. ClearResults empties the matches and their totals but leaves
 * the description alone.
 */
#include "libqvmodel/report/KVX_SearchReport.h"

#include <cerrno>
#include <new>

#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRule.h"

// The pool may be null when memory is short; it is therefore checked before each use here.
KVX_SearchReport::KVX_SearchReport() : m_results("Results"), m_filePool(new (std::nothrow) KVX_SearchFilePool()) {}

KVX_SearchReport::~KVX_SearchReport() { m_owners.ClearAll(); }

void KVX_SearchReport::SetVersion(const char* text) { KVX_StrnCpy(m_version, text, sizeof(m_version)); }
void KVX_SearchReport::SetComment(const char* text) { KVX_StrnCpy(m_comment, text, sizeof(m_comment)); }

int KVX_SearchReport::ClearResults() {
  m_results = KVX_ConfigObj("Results");
  m_owners.ClearAll();
  if (m_filePool != nullptr) m_filePool->SetResultCount(0);
  SetResultCount(0);
  SetResultFiles(0);
  SetResultSpace(0);
  return 1;
}

int KVX_SearchReport::AddResult(KVX_SearchCommand* command, KVX_FileTask* task, const char* owner,
                                tagKVX_SEARCH_RESULT* result, uint32_t* error) {
  if (error != nullptr) *error = 0;
  if (task == nullptr) {
    if (error != nullptr) *error = EINVAL;
    return 0;
  }
  const uint32_t limit = command != nullptr ? command->GetMaxSearchResult() : 0;
  // A limit of 0 means none. With 100, the 100th match is taken and the 101st refused before
  // anything is added.
  if (limit != 0 && GetResultCount() >= limit) {
    if (error != nullptr) *error = KVX_ERROR_SEARCH_LIMIT;
    return 0;
  }
  KVX_ConfigObj* node = m_results.AddConfigObj("Result");
  const tagKVX_FILE_DATE* dates = task->GetFileDate();
  if (node == nullptr || !node->AddField("FullName", task->GetFullName(), 0) ||
      !node->AddField("Size", task->GetSize(), 0) || !node->AddField("Created", dates->creation, 0) ||
      !node->AddField("Modified", dates->modification, 0) || !node->AddField("Accessed", dates->access, 0) ||
      !node->AddField("Attributes", task->GetAttributes(), 0) ||
      !node->AddField("UserName", owner != nullptr ? owner : "", 0) ||
      !node->AddField("Rule", result != nullptr ? result->ruleDescriptor : "", 0) ||
      !node->AddField("Data", result != nullptr ? result->matchData : "", 0)) {
    if (error != nullptr) *error = ENOMEM;
    return 0;
  }
  // A match without an owner name still counts in the totals, but for no user.
  if (owner != nullptr && owner[0] != 0) {
    KVX_UserInfo* user = nullptr;
    if (m_owners.AddUser(owner, &user) && user != nullptr) KVX_SatAddFile(user, task->GetSize());
  }
  if (m_filePool != nullptr) m_filePool->AddResult();
  // The totals move only after the node has all its fields, so a match that failed is not counted.
  SetResultCount(GetResultCount() + 1);
  SetResultFiles(GetResultFiles() + 1);
  SetResultSpace(KVX_SatAdd(GetResultSpace(), task->GetSize()));
  return 1;
}

int KVX_SearchReport::UpdateResults(KVX_SearchCommand* command, uint32_t flags, uint32_t files, uint64_t space,
                                    uint64_t processTime, double filesPerSec) {
  (void)flags;
  if (command == nullptr) return 0;
  SetCommandName(command->GetName());
  // A command without a title of its own is shown under its name.
  SetReportTitle(command->GetReportTitle()[0] != 0 ? command->GetReportTitle() : command->GetName());
  SetSearchFlags(command->GetSearchFlags());
  SetMaxDisplayResult(command->GetMaxDisplayResult());
  SetShowUsers(command->GetShowUserNames());
  char text[KVX_NAME_SIZE];
  // If the host name cannot be read, the report keeps the one it had.
  if (KVX_GetHostName(text, sizeof(text))) SetHostName(text);
  SetDate(KVX_GetDateString(text, sizeof(text)));
  SetTime(KVX_GetTimeString(text, sizeof(text)));
  SetAbsTime(KVX_GetAbsTime());
  SetTotalFiles(files);
  SetTotalSpace(space);
  SetProcessTime(processTime);
  SetFilesPerSec(filesPerSec);
  SetProcessStatus(1);
  SetStatusString("Search Completed");
  return 1;
}
