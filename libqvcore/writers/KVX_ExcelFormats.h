#pragma once
// The eleven cell formats of the change and consolidated workbooks, made
// once per workbook.
#include <xlsxwriter.h>

struct KVX_ExcelFormats {
  lxw_format* header = nullptr;
  lxw_format* title = nullptr;
  lxw_format* tableHeader = nullptr;
  lxw_format* rowText = nullptr;
  lxw_format* lastRowText = nullptr;
  lxw_format* rowNumber = nullptr;
  lxw_format* lastRowNumber = nullptr;
  lxw_format* rowDecimal = nullptr;
  lxw_format* lastRowDecimal = nullptr;
  lxw_format* rowDate = nullptr;
  lxw_format* lastRowDate = nullptr;

  // Adds the formats to workbook; 0 when one cannot be made.
  int Init(lxw_workbook* workbook);
  // Forgets the handles (the workbook owns them).
  void Reset() { *this = KVX_ExcelFormats(); }
};
