/*
 * Keeps one input's reports and the owner lists read for them, and moves both to and from a tree
 * of config objects. Reports are either borrowed through AddReport or built and owned by
 * DeserializeReports, and m_ownsReports tells ClearReports which. The reports have to be in place
 * before LoadUsers runs, because it walks them to find their owner lists; GetNewestUserList then
 * matches lists to reports by report id. Owner lists belong to the input in either case and are
 * destroyed with it.
 */
#include "libqvcore/reports/KVX_SizeReportInput.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlUserList.h"

KVX_SizeReportInput::KVX_SizeReportInput(const char* inputSignature, const char* inputDescription,
                                         const char* reportTitle) {
  KVX_StrnCpy(m_inputSignature, inputSignature, sizeof(m_inputSignature));
  KVX_StrnCpy(m_inputDescription, inputDescription, sizeof(m_inputDescription));
  KVX_StrnCpy(m_reportTitle, reportTitle, sizeof(m_reportTitle));
}

KVX_SizeReportInput::~KVX_SizeReportInput() {
  ClearUsers();
  ClearReports();
}

void KVX_SizeReportInput::ClearReports() {
  // Borrowed records are left to their holder; just the links to them are dropped.
  if (m_ownsReports)
    for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_reports.Clear();
  // Back to borrowing, so that records handed to AddReport after a clear are not destroyed here.
  m_ownsReports = 0;
}

int KVX_SizeReportInput::ClearUsers() {
  for (auto* item = m_userLists.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_userLists.Clear();
  return 1;
}

// Stores the pointer without touching m_ownsReports, so a record added after Deserialize has read
// reports back is destroyed along with them. The report id becomes the item's key, which LoadUsers
// turns into a file or table name.
int KVX_SizeReportInput::AddReport(KVX_SizeReportInfo* record) {
  if (record == nullptr) return 0;
  return m_reports.AddItemToTail(record, record->GetReportId());
}

// Looks up the report of each owner list and keeps the list whose report was stored last. With
// reports 4, 7 and 9 stored in that order and lists for 4 and 7 only, the list of 7 is returned.
// It still belongs to m_userLists, so the pointer is good until the lists are next cleared, which
// LoadUsers and Deserialize also do.
KVX_UserList* KVX_SizeReportInput::GetNewestUserList() {
  const KVX_SizeReportInfo* newest = nullptr;
  KVX_UserList* found = nullptr;
  // On a tie the list met first stays, since a later one has to compare strictly greater.
  for (auto* item = m_userLists.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* report = nullptr;
    // A list whose report is not in m_reports has no place in the store order and is passed over.
    if (item->GetPayload() == nullptr || !m_reports.GetItem(item->GetPayload()->GetReportId(), &report) ||
        report == nullptr)
      continue;
    // The report stored last, as every "current" report is chosen.
    if (newest == nullptr || KVX_SizeReportIndex::CompareStoreOrder(report, newest) > 0) {
      newest = report;
      found = item->GetPayload();
    }
  }
  return found;
}

// The old lists go first, so a failure leaves the lists read before it and nothing older. A report
// without a valid list adds no entry, so m_userLists can be shorter than m_reports and the call
// still succeeds.
int KVX_SizeReportInput::LoadUsers(KVX_SizeReportManager* manager, KVX_SqlManager* sqlManager,
                                   uint32_t reportsMode) {
  ClearUsers();
  if (reportsMode == 0) {
    if (manager == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::LoadUsers: no report manager");
      return 0;
    }
    // One scratch report for the input; only header and owners are read.
    KVX_SizeReport scratch(manager->GetConfig(), manager->GetUserConfig(), manager->GetParams());
    for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
      // The same object serves report after report, so what the previous file left is emptied
      // before the next load.
      scratch.ClearAll();
      char path[KVX_PATH_SIZE];
      uint32_t error = 0;
      if (!manager->BuildReportFileName(item->GetId(), path, sizeof(path)) || !scratch.Load(path, 0, nullptr, &error)) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::LoadUsers: cannot load report file - %s", path);
        return 0;
      }
      if (!scratch.GetUserList()->IsValid()) continue;
      // Done ahead of Clone, so that what is set in the scratch list is carried into the copy.
      KVX_SizeReportManager::NameOwners(&scratch, scratch.GetUserList());
      // The scratch list is emptied on the next round, so the input keeps a copy of its own.
      KVX_UserList* users = scratch.GetUserList()->Clone();
      if (users == nullptr) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::LoadUsers: cannot copy user list object");
        return 0;
      }
      // GetNewestUserList finds the report through this id.
      users->SetReportId(item->GetId());
      if (!m_userLists.AddItemToTail(users, item->GetId())) {
        users->Destroy();
        return 0;
      }
    }
    return 1;
  }
  if (reportsMode == 1) {
    if (sqlManager == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::LoadUsers: no SQL database connection");
      return 0;
    }
    for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
      // Holds the list until m_userLists has accepted it, so each early return or skip before
      // release frees it.
      std::unique_ptr<KVX_UserList> users(new (std::nothrow) KVX_UserList());
      if (users == nullptr) {
        KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create user list object");
        return 0;
      }
      char table[64];
      if (!KVX_SqlManager::BuildUserTableName(item->GetId(), table, sizeof(table)) ||
          !KVX_DeserializeUserList(users.get(), sqlManager, table)) {
        KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load user list for SQL report - %" PRIu32, item->GetId());
        return 0;
      }
      if (!users->IsValid()) continue;
      KVX_SizeReportManager::NameOwners(item->GetPayload(), users.get());
      users->SetReportId(item->GetId());
      if (!m_userLists.AddItemToTail(users.get(), item->GetId())) return 0;
      users.release();
    }
    return 1;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::LoadUsers: invalid reports mode - %" PRIu32, reportsMode);
  return 0;
}

int KVX_SizeReportInput::Serialize(KVX_ConfigObj* o) {
  if (o == nullptr) return 0;
  if (!o->AddField("InputId", m_inputId, 0) || !o->AddField("InputSignature", m_inputSignature, 0) ||
      !o->AddField("InputDescription", m_inputDescription, 0) || !o->AddField("ReportTitle", m_reportTitle, 0))
    return 0;
  // A null node from AddConfigObj is caught and logged by the callee. When the reports fail, no
  // "Users" node is added.
  return SerializeReports(o->AddConfigObj("Reports")) && SerializeUsers(o->AddConfigObj("Users"));
}

int KVX_SizeReportInput::SerializeReports(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::SerializeReports: report list config object is invalid");
    return 0;
  }
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    char name[16];
    // A 32-bit id has at most 10 digits (4294967295), so with its terminator it fits the 16 bytes.
    snprintf(name, sizeof(name), "%" PRIu32, item->GetId());
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::SerializeReports: Cannot create report info config object");
      return 0;
    }
    if (!item->GetPayload()->Serialize(child)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::SerializeReports Cannot serialize report info object");
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportInput::SerializeUsers(KVX_ConfigObj* node) {
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::SerializeUsers: users config object is invalid");
    return 0;
  }
  for (auto* item = m_userLists.GetHead(); item != nullptr; item = item->GetNext()) {
    char name[16];
    // DeserializeUsers takes the report id back from this name, so it has to stay a plain decimal
    // number.
    snprintf(name, sizeof(name), "%" PRIu32, item->GetId());
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::SerializeUsers: Cannot create user list config object");
      return 0;
    }
    if (!item->GetPayload()->Serialize(child)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::SerializeUsers: Cannot serialize user list object");
      return 0;
    }
  }
  return 1;
}

// Empties the input before it looks at the argument, so a null object fails and leaves neither
// reports nor owner lists.
int KVX_SizeReportInput::Deserialize(KVX_ConfigObj* o) {
  ClearUsers();
  ClearReports();
  if (o == nullptr) return 0;
  o->GetField("InputId", &m_inputId);
  o->GetField("InputSignature", m_inputSignature, sizeof(m_inputSignature));
  o->GetField("InputDescription", m_inputDescription, sizeof(m_inputDescription));
  o->GetField("ReportTitle", m_reportTitle, sizeof(m_reportTitle));
  KVX_ConfigObj* node = nullptr;
  // A section that is absent is accepted and its list stays empty; one that is present must be
  // read back in full.
  if (o->GetConfigObj("Reports", &node) && !DeserializeReports(node)) return 0;
  if (o->GetConfigObj("Users", &node) && !DeserializeUsers(node)) return 0;
  return 1;
}

int KVX_SizeReportInput::DeserializeReports(KVX_ConfigObj* node) {
  if (node == nullptr) return 0;
  // Set before the first record is taken, so that after a failure halfway ClearReports still
  // destroys those already in the list.
  m_ownsReports = 1;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::unique_ptr<KVX_SizeReportInfo> record(new (std::nothrow) KVX_SizeReportInfo());
    if (record == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::DeserializeReports: cannot create report info object");
      return 0;
    }
    if (!record->Deserialize(static_cast<KVX_ConfigObj*>(field))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::DeserializeReports: Cannot deserialize report info object");
      return 0;
    }
    // The key comes from the record itself; the child's name is not looked at here, unlike in
    // DeserializeUsers.
    if (!m_reports.AddItemToTail(record.get(), record->GetReportId())) return 0;
    record.release();
  }
  return 1;
}

int KVX_SizeReportInput::DeserializeUsers(KVX_ConfigObj* node) {
  if (node == nullptr) return 0;
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    std::unique_ptr<KVX_UserList> users(new (std::nothrow) KVX_UserList());
    if (users == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::DeserializeUsers: cannot create user list object");
      return 0;
    }
    if (!users->Deserialize(static_cast<KVX_ConfigObj*>(field))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportInput::DeserializeUsers: Cannot deserialize user list object");
      return 0;
    }
    // The child's name is the report id.
    uint32_t id = KVX_NO_ID;
    const char* name = field->GetName();
    // The name "42" gives 42. When it does not begin with a digit, or the number is too large for
    // 32 bits, from_chars leaves id as it was, so the list is kept under KVX_NO_ID.
    std::from_chars(name, name + strlen(name), id);
    users->SetReportId(id);
    if (!m_userLists.AddItemToTail(users.get(), id)) return 0;
    users.release();
  }
  return 1;
}
