#pragma once
// The category list of one classification as a document: HTML (0), text
// (1), CSV (2), XML (5), PDF (6), Excel (9) or JSON (14). One row per
// category, largest first: name, files, disk space and its share of the
// classified space. The file appears whole or not at all.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_NameHashTable.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_Event;
struct tagKVX_CLS_CATEGORY;

class KVX_CatExporter {
 public:
  // totalFiles and totalSpace are those of the classification (the base of
  // the percentages). options and stopEvent may be null.
  KVX_CatExporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options, KVX_Event* stopEvent,
                  uint32_t totalFiles, uint64_t totalSpace);

  // 1 for the formats above.
  static int IsExportFormat(uint32_t format);
  // Heading of the name column ("Category" unless set, e.g. "File Extension").
  const char* GetClsModeDescr() const { return m_clsModeDescr.c_str(); }
  void SetClsModeDescr(const char* text) { m_clsModeDescr = text != nullptr ? text : ""; }

  // 0 (logged) for another format, no categories or a file that cannot be written.
  int ExportCategories(KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* categories, const char* title, uint32_t format,
                       const char* fileName);

 private:
  struct Row {
    std::string name;
    uint32_t files;
    uint64_t space;
    double percent;
  };
  int SaveHtml(const char* title, const char* fileName);
  int SaveText(const char* title, const char* fileName);
  int SaveCsv(const char* fileName);
  int SaveXml(const char* title, const char* fileName);
  int SavePdf(const char* title, const char* fileName);
  int SaveExcel(const char* title, const char* fileName);
  int SaveJson(const char* title, const char* fileName);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_Event* m_stopEvent;
  uint32_t m_totalFiles;
  uint64_t m_totalSpace;
  std::string m_clsModeDescr = "Category";
  std::vector<Row> m_rows;
};
