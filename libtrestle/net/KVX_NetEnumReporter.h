#pragma once
// Server list and share list reports of a network enumeration as HTML,
// text, CSV, PDF or Excel workbook. Each file is written to a temporary
// beside the target and renamed over it when complete.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_NetEnumServer;

// Report formats.
constexpr uint32_t KVX_NETREPORT_HTML = 0;
constexpr uint32_t KVX_NETREPORT_TEXT = 1;
constexpr uint32_t KVX_NETREPORT_CSV = 2;
constexpr uint32_t KVX_NETREPORT_PDF = 6;
constexpr uint32_t KVX_NETREPORT_EXCEL = 9;

class KVX_NetEnumReporter {
 public:
  // Neither is owned; either may be null (the user's fonts come from user).
  KVX_NetEnumReporter(KVP_Config* config, KVP_ConfigUser* user) : m_config(config), m_user(user) {}
  KVX_NetEnumReporter(const KVX_NetEnumReporter&) = delete;
  KVX_NetEnumReporter& operator=(const KVX_NetEnumReporter&) = delete;

  // 1 when the file at path is written; 0 (with a log line) for an unknown
  // format or when it cannot be, the file at path left as it was.
  int SaveServerList(KVX_List<KVX_NetEnumServer*>* servers, unsigned long format, const char* path);
  int SaveShareList(KVX_List<KVX_NetEnumServer*>* servers, unsigned long format, const char* path);

  // Fill colour (RGB) and bold type of a row by its status.
  static uint32_t GetStatusColorExcel(unsigned long status) {
    switch (status) {
      case 0: return 0xE0F0FF;
      case 1: return 0xF0FFF0;
      case 4: return 0xFFFFD0;
      case 5: return 0xFFE0E0;
      default: return 0xFFFFFF;
    }
  }
  static int IsStatusFondBold(unsigned long status) { return status == 4 || status == 5 ? 1 : 0; }

  // A report as a table: the writers of every format share it.
  struct Column {
    const char* title;
    uint32_t width;  // points in the PDF document
    int numeric;     // right-aligned; CSV and workbook cells hold the number
  };
  struct Cell {
    std::string text;
    double number = 0;
  };
  struct Row {
    unsigned long status = 0;
    std::vector<Cell> cells;
  };
  struct Table {
    std::string title;
    std::vector<Column> columns;
    std::vector<Row> rows;
  };

 private:
  int Save(const Table& table, unsigned long format, const char* path);
  int SaveHtml(const Table& table, const char* path);
  int SaveText(const Table& table, const char* path);
  int SaveCsv(const Table& table, const char* path);
  int SavePdf(const Table& table, const char* path);
  int SaveExcel(const Table& table, const char* path);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
};
