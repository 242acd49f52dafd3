/*
 * Adds every format to the workbook first and then styles them in groups, so that a row format and
 * its last-row twin differ in the bottom border alone.
 */
#include "libqvcore/writers/KVX_ExcelFormats.h"

#include <initializer_list>

#include "libplinth/KVX_DlXlsx.h"

int KVX_ExcelFormats::Init(lxw_workbook* workbook) {
  // Addresses of the struct's own members, so the loop below fills them in place.
  lxw_format** all[] = {&header,        &title,      &tableHeader,    &rowText, &lastRowText, &rowNumber,
                        &lastRowNumber, &rowDecimal, &lastRowDecimal, &rowDate, &lastRowDate};
  // Stops at the first format that cannot be made: handles made before it stay set but unstyled,
  // so they are not for use after a 0.
  for (lxw_format** format : all)
    if ((*format = KVX_Xlsx().workbook_add_format(workbook)) == nullptr) return 0;
  KVX_Xlsx().format_set_font_color(header, 0x404040);
  KVX_Xlsx().format_set_bold(title);
  KVX_Xlsx().format_set_font_color(title, 0x204060);
  KVX_Xlsx().format_set_font_size(title, 12);
  KVX_Xlsx().format_set_underline(title, LXW_UNDERLINE_SINGLE);
  KVX_Xlsx().format_set_bold(tableHeader);
  KVX_Xlsx().format_set_bg_color(tableHeader, 0xE0E0E0);
  KVX_Xlsx().format_set_border(tableHeader, LXW_BORDER_THIN);
  for (lxw_format* row : {rowText, lastRowText, rowNumber, lastRowNumber, rowDecimal, lastRowDecimal, rowDate,
                          lastRowDate}) {
    KVX_Xlsx().format_set_align(row, LXW_ALIGN_LEFT);
    KVX_Xlsx().format_set_left(row, LXW_BORDER_THIN);
    KVX_Xlsx().format_set_right(row, LXW_BORDER_THIN);
  }
  // Plain rows have no bottom border; the last one closes the table.
  for (lxw_format* last : {lastRowText, lastRowNumber, lastRowDecimal, lastRowDate})
    KVX_Xlsx().format_set_bottom(last, LXW_BORDER_THIN);
  // Changes only how a number is shown: 1234567 appears as 1,234,567.
  KVX_Xlsx().format_set_num_format(rowNumber, "#,##0");
  KVX_Xlsx().format_set_num_format(lastRowNumber, "#,##0");
  KVX_Xlsx().format_set_num_format(rowDecimal, "0.00");
  KVX_Xlsx().format_set_num_format(lastRowDecimal, "0.00");
  KVX_Xlsx().format_set_num_format(rowDate, "dd/mm/yyyy hh:mm AM/PM");
  KVX_Xlsx().format_set_num_format(lastRowDate, "dd/mm/yyyy hh:mm AM/PM");
  return 1;
}
