#pragma once
// The change report as an XLSX workbook of one worksheet "Change Report":
// the summary, then the changes as rows of description, amount and percent.
#include <xlsxwriter.h>

#include <cstdint>

#include "libqvcore/writers/KVX_ExcelFormats.h"
#include "libqvcore/writers/KVX_SizeChangeWriter.h"

class KVX_SizeChangeReportExcel : public KVX_SizeChangeWriter {
 public:
  KVX_SizeChangeReportExcel(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  // A workbook never closed is freed unwritten.
  ~KVX_SizeChangeReportExcel() override;

  // The workbook is written beside file and renamed over it when closed.
  int SaveReport(KVX_SizeChangeReport* report, const char* file) override;

 protected:
  int DoSaveReport(KVX_SizeChangeReport* report) override;
  int InitFormats(lxw_workbook* workbook) { return m_formats.Init(workbook); }
  int AddWorksheet(const char* title);
  int AddSummary(const char* title, KVX_ConfigObj* results);
  int AddChangeList(KVX_SizeChangeReport* report);
  void WriteText(uint32_t row, uint32_t column, const std::string& text, lxw_format* format);
  void Discard();

  lxw_workbook* m_workbook = nullptr;
  lxw_worksheet* m_worksheet = nullptr;
  uint32_t m_row = 0;
  KVX_ExcelFormats m_formats;
};
