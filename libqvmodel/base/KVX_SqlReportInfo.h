#pragma once
// One report row of the reports database: identity, type, date and time,
// texts and totals. Rows come from the database, so every text is copied
// bounded (cut at a UTF-8 boundary), never trusted to fit.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"

// Report types of the database.
constexpr uint32_t KVX_SQL_REPORT_DUPLICATES = 201;
constexpr uint32_t KVX_SQL_REPORT_DISK_SPACE = 202;
constexpr uint32_t KVX_SQL_REPORT_CLASSIFICATION = 203;
constexpr uint32_t KVX_SQL_REPORT_CHANGE_MONITOR = 204;
constexpr uint32_t KVX_SQL_REPORT_FILE_SEARCH = 208;

class KVX_SqlReportInfo : public KVX_Object {
 public:
  KVX_SqlReportInfo();
  ~KVX_SqlReportInfo() override = default;
  KVX_SqlReportInfo(const KVX_SqlReportInfo&) = delete;
  KVX_SqlReportInfo& operator=(const KVX_SqlReportInfo&) = delete;

  int IsValid() const { return m_valid; }

  uint32_t GetReportId() const { return m_reportId; }
  void SetReportId(uint32_t id) { m_reportId = id; }
  uint32_t GetReportType() const { return m_reportType; }
  void SetReportType(uint32_t type) { m_reportType = type; }
  uint32_t GetReportStatus() const { return m_reportStatus; }
  void SetReportStatus(uint32_t status) { m_reportStatus = status; }
  const tagKVX_DATE* GetDate() const { return &m_date; }
  void SetDate(const tagKVX_DATE* date);
  const tagKVX_TIME* GetTime() const { return &m_time; }
  void SetTime(const tagKVX_TIME* time);
  // The report's exact time (absolute time), 0 for a row stored without it.
  uint64_t GetInstant() const { return m_instant; }
  void SetInstant(uint64_t instant) { m_instant = instant; }
  // The exact time, or for a row without it its date and time read as local
  // time of this process (as KVX_SizeReportInfo::GetReportInstant).
  uint64_t GetReportInstant() const;
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* text);
  const char* GetUserName() const { return m_userName; }
  void SetUserName(const char* text);
  const char* GetReportTitle() const { return m_reportTitle; }
  void SetReportTitle(const char* text);
  const char* GetLabel() const { return m_label; }
  void SetLabel(const char* text);
  const char* GetInputSignature() const { return m_inputSignature; }
  void SetInputSignature(const char* text);
  const char* GetInputDescription() const { return m_inputDescription; }
  void SetInputDescription(const char* text);
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }

  // The name of this row's report type ("Invalid Report Type" for others).
  const char* GetTypeDescription() const { return GetTypeDescription(m_reportType); }
  static const char* GetTypeDescription(uint32_t type);

 private:
  int m_valid = 1;
  uint32_t m_reportId = KVX_NO_ID;
  uint32_t m_reportType = 0;
  uint32_t m_reportStatus = 0;
  tagKVX_DATE m_date = {};
  tagKVX_TIME m_time = {};
  uint64_t m_instant = 0;
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_userName[KVX_NAME_SIZE] = {};
  char m_reportTitle[KVX_NAME_SIZE] = {};
  char m_label[KVX_NAME_SIZE] = {};
  char m_inputSignature[KVX_NAME_SIZE] = {};
  char m_inputDescription[KVX_NAME_SIZE] = {};
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
};
