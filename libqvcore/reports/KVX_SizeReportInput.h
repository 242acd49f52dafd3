#pragma once
// One scanned input (directory set, known by its input signature) of one
// host in a report view: its reports in view order and, after a users
// analysis, the owner lists of those reports.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"

class KVX_ConfigObj;
class KVX_SizeReportManager;
class KVX_SqlManager;

class KVX_SizeReportInput : public KVX_Object {
 public:
  KVX_SizeReportInput(const char* inputSignature, const char* inputDescription, const char* reportTitle);
  ~KVX_SizeReportInput() override;
  KVX_SizeReportInput(const KVX_SizeReportInput&) = delete;
  KVX_SizeReportInput& operator=(const KVX_SizeReportInput&) = delete;

  int IsValid() const { return m_valid; }
  uint32_t GetInputId() const { return m_inputId; }
  void SetInputId(uint32_t id) { m_inputId = id; }
  const char* GetInputSignature() const { return m_inputSignature; }
  const char* GetInputDescription() const { return m_inputDescription; }
  const char* GetReportTitle() const { return m_reportTitle; }
  // Built by an analysis, these are the view's records (not owned); read
  // back from a "ViewObj" they are the input's own.
  KVX_List<KVX_SizeReportInfo*>* GetReports() { return &m_reports; }
  KVX_List<KVX_UserList*>* GetUserLists() { return &m_userLists; }

  int AddReport(KVX_SizeReportInfo* record);
  // The owner list of the input's report stored last that has one (the
  // store order); null when none has.
  KVX_UserList* GetNewestUserList();
  // The owner lists of the input's reports: mode 0 from the report files
  // (located through manager), mode 1 from the reports database (sqlManager).
  int LoadUsers(KVX_SizeReportManager* manager, KVX_SqlManager* sqlManager, uint32_t reportsMode);
  int ClearUsers();

  int Serialize(KVX_ConfigObj* object);
  int Deserialize(KVX_ConfigObj* object);
  int SerializeReports(KVX_ConfigObj* node);
  int SerializeUsers(KVX_ConfigObj* node);
  int DeserializeReports(KVX_ConfigObj* node);
  int DeserializeUsers(KVX_ConfigObj* node);

 private:
  void ClearReports();

  int m_valid = 1;
  uint32_t m_inputId = KVX_NO_ID;
  char m_inputSignature[KVX_NAME_SIZE] = {};
  char m_inputDescription[KVX_NAME_SIZE] = {};
  char m_reportTitle[KVX_NAME_SIZE] = {};
  KVX_List<KVX_SizeReportInfo*> m_reports;
  KVX_List<KVX_UserList*> m_userLists;
  int m_ownsReports = 0;
};
