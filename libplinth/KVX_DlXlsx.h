#pragma once
// The XLSX stack (workbooks, formats, charts), opened at its first use: see
// libplinth/KVX_DlLibrary.h. Types come from the library's own header;
// calls go through the table.
#include <xlsxwriter.h>

#include <string>

#include "libplinth/KVX_DlLibrary.h"

#define KVX_DL_XLSX_FUNCTIONS(X) \
  X(chart_add_series)            \
  X(chart_series_set_categories) \
  X(chart_series_set_name)       \
  X(chart_series_set_values)     \
  X(chart_set_style)             \
  X(chart_title_set_name)        \
  X(format_set_align)            \
  X(format_set_bg_color)         \
  X(format_set_bold)             \
  X(format_set_border)           \
  X(format_set_bottom)           \
  X(format_set_font_color)       \
  X(format_set_font_size)        \
  X(format_set_left)             \
  X(format_set_num_format)       \
  X(format_set_right)            \
  X(format_set_underline)        \
  X(lxw_workbook_free)           \
  X(workbook_add_chart)          \
  X(workbook_add_format)         \
  X(workbook_add_worksheet)      \
  X(workbook_close)              \
  X(workbook_new)                \
  X(workbook_set_properties)     \
  X(worksheet_insert_chart_opt)  \
  X(worksheet_set_column)        \
  X(worksheet_write_blank)       \
  X(worksheet_write_datetime)    \
  X(worksheet_write_number)      \
  X(worksheet_write_string)

struct tagKVX_DL_XLSX {
  KVX_DL_XLSX_FUNCTIONS(KVX_DL_MEMBER)
};

// The table, the library opened at the first call; null when it cannot
// be (*error, may be null, says why: "XLSX library cannot be loaded: ...").
const tagKVX_DL_XLSX* KVX_LoadXlsx(std::string* error = nullptr);
// The table for code that already holds an object of the library, which
// only a successful KVX_LoadXlsx gives.
const tagKVX_DL_XLSX& KVX_Xlsx();
// workbook_new through the table: null when the library cannot be loaded
// (the loader reports why) or the workbook cannot be made.
lxw_workbook* KVX_XlsxNew(const char* path);

class KVX_AtomicFile;
// A workbook for file, which Open made: written in a private file of the
// temporary folder whose bytes the commit carries to the target, so the
// library never meets the target's disk and a failure there reads as every
// other format's. Null when it cannot be made (*error says why).
lxw_workbook* KVX_XlsxNewFor(KVX_AtomicFile* file, uint32_t* error);
// Closes the workbook and commits file. 1, or 0 with the error.
int KVX_XlsxCloseFor(lxw_workbook* workbook, KVX_AtomicFile* file, uint32_t* error);
