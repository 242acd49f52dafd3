/*
 * Builds an XLSX workbook through libxlsxwriter, with one summary worksheet and one worksheet per
 * report. Init opens the output file, creates the workbook and its shared cell formats, and adds
 * the summary sheet; AddReportIndex and AddReport then fill sheets, and Close writes the file out.
 * The table methods stack their tables downwards through a row counter passed by pointer: a table
 * starts at the row it is given and most of them move it to where the next one may begin. Rows and
 * columns count from 0, and tables start at column 1, leaving column 0 as a narrow margin.
 */
#include "libqvcore/writers/KVX_SizeReportSummaryExcel.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/writers/KVX_SizeStats.h"

namespace {

// Excel allows 31 characters in a sheet name. Stopping at 26 leaves five for the suffix that makes
// a name unique, enough for "_1" up to "_9999".
constexpr uint32_t kMaxNameChars = 26;

// The ranges are spelled out for ASCII, so the result does not depend on the locale. Characters
// that Excel forbids in sheet names, such as "/", "?", "*" and "[", fail the test, as does every
// byte of a multi-byte UTF-8 character.
int IsKept(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
         c == '-';
}

}  // namespace

KVX_SizeReportSummaryExcel::KVX_SizeReportSummaryExcel(KVP_Config* config, KVX_SizeConfigUser* user,
                                                       KVX_ConfigObj* options, KVX_Event* stopEvent)
    : KVX_SizeReportSummary("KVX_SizeReportSummaryExcel", config, user, options, stopEvent) {}

KVX_SizeReportSummaryExcel::~KVX_SizeReportSummaryExcel() {
  // Init and Close set the pointer to null when they give the workbook up, so a workbook found
  // here still belongs to this object. The body runs before the members are destroyed, so the
  // workbook goes while m_file still exists.
  if (m_workbook != nullptr) KVX_Xlsx().lxw_workbook_free(m_workbook);
  m_workbook = nullptr;
}

void KVX_SizeReportSummaryExcel::WriteText(lxw_worksheet* sheet, uint32_t row, uint32_t column,
                                           const std::string& text, lxw_format* format) {
  // The converted text is a temporary that lives until the call returns, which is long enough
  // because the library keeps its own copy of a cell string.
  KVX_Xlsx().worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), KVX_FormatCellText(text.c_str()).c_str(),
                                    format);
}

// Scans the names handed out so far, ignoring case because Excel takes "Data" and "DATA" for the
// same sheet name.
int KVX_SizeReportSummaryExcel::IsNameTaken(const char* name) const {
  for (KVX_Field* field = m_worksheetNames.GetHead(); field != nullptr; field = field->GetNext())
    if (KVX_StrCompareNoCase(field->GetName(), name)) return 1;
  return 0;
}

int KVX_SizeReportSummaryExcel::BuildWorksheetName(const char* commandName, char* out, uint32_t size) {
  std::string name;
  uint32_t characters = 0;
  // The limit counts characters rather than bytes: a multi-byte character advances the counter
  // once and adds one "_". "Größe" therefore becomes "Gr__e". As the result is pure ASCII, its
  // length in bytes is at most 26 too.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(commandName != nullptr ? commandName : "");
       *p != 0 && characters < kMaxNameChars; ++characters) {
    uint32_t c = *p;
    name += IsKept(c) ? static_cast<char>(c) : '_';
    // One "_" for the whole of a multi-byte character.
    ++p;
    // A byte from 0xC0 up starts a multi-byte UTF-8 sequence, and the bytes after it have the form
    // 10xxxxxx. The terminating zero does not match that form, so a sequence cut short at the end
    // of the text still stops there.
    if (c >= 0xC0)
      while ((*p & 0xC0) == 0x80) ++p;
  }
  if (name.empty()) name = "Report";
  std::string candidate = name;
  // The number is added to the base name, not to the last candidate, so a third "Backup" becomes
  // "Backup_2" and not "Backup_1_2".
  for (uint32_t n = 1; IsNameTaken(candidate.c_str()); ++n) candidate = name + "_" + std::to_string(n);
  // The name is reserved here, before any sheet exists, so that the next call cannot return it
  // again. The caller's buffer is optional and gets a copy.
  if (!m_worksheetNames.AddField(candidate.c_str(), "", 0)) return 0;
  if (out != nullptr && size > 0) KVX_StrnCpy(out, candidate.c_str(), size);
  return 1;
}

// Creates the formats that all sheets share. They belong to the workbook and are freed with it, so
// on failure the caller has only the workbook to free. A cell carries one complete format, which
// is why each body style has a second "Last" variant: it adds the bottom border that closes a
// table.
int KVX_SizeReportSummaryExcel::InitFormats(lxw_workbook* workbook) {
  m_title = KVX_Xlsx().workbook_add_format(workbook);
  m_caption = KVX_Xlsx().workbook_add_format(workbook);
  m_header = KVX_Xlsx().workbook_add_format(workbook);
  m_text = KVX_Xlsx().workbook_add_format(workbook);
  m_textLast = KVX_Xlsx().workbook_add_format(workbook);
  m_count = KVX_Xlsx().workbook_add_format(workbook);
  m_countLast = KVX_Xlsx().workbook_add_format(workbook);
  m_decimal = KVX_Xlsx().workbook_add_format(workbook);
  m_decimalLast = KVX_Xlsx().workbook_add_format(workbook);
  // All nine pointers are checked together before the first one is used by a setter.
  for (lxw_format* format : {m_title, m_caption, m_header, m_text, m_textLast, m_count, m_countLast, m_decimal,
                             m_decimalLast})
    if (format == nullptr) return 0;
  KVX_Xlsx().format_set_font_color(m_title, 0x404040);
  KVX_Xlsx().format_set_bold(m_caption);
  KVX_Xlsx().format_set_font_color(m_caption, 0x204060);
  KVX_Xlsx().format_set_font_size(m_caption, 12);
  KVX_Xlsx().format_set_underline(m_caption, LXW_UNDERLINE_SINGLE);
  KVX_Xlsx().format_set_bold(m_header);
  KVX_Xlsx().format_set_bg_color(m_header, 0xE0E0E0);
  KVX_Xlsx().format_set_border(m_header, LXW_BORDER_THIN);
  for (lxw_format* format : {m_text, m_textLast, m_count, m_countLast, m_decimal, m_decimalLast}) {
    KVX_Xlsx().format_set_align(format, LXW_ALIGN_LEFT);
    KVX_Xlsx().format_set_left(format, LXW_BORDER_THIN);
    KVX_Xlsx().format_set_right(format, LXW_BORDER_THIN);
  }
  for (lxw_format* format : {m_textLast, m_countLast, m_decimalLast})
    KVX_Xlsx().format_set_bottom(format, LXW_BORDER_THIN);
  // The number formats change only the display: the cell keeps its numeric value, so 1234567 shows
  // as 1,234,567 and can still be sorted or summed.
  KVX_Xlsx().format_set_num_format(m_count, "#,##0");
  KVX_Xlsx().format_set_num_format(m_countLast, "#,##0");
  KVX_Xlsx().format_set_num_format(m_decimal, "0.00");
  KVX_Xlsx().format_set_num_format(m_decimalLast, "0.00");
  return 1;
}

// Must succeed before reports are added, since AddReportIndex, AddReport and Close return 0
// without a workbook. The chart flags and history days are stored for the later steps, and a null
// title is kept as an empty text.
int KVX_SizeReportSummaryExcel::Init(const char* file, const char* title, uint32_t chartFlags,
                                     uint32_t historyDays) {
  m_chartFlags = chartFlags;
  m_historyDays = historyDays;
  m_titleText = title != nullptr ? title : "";
  uint32_t error = 0;
  if (m_workbook != nullptr || !m_file.Open(file, &error) ||
      (m_workbook = KVX_XlsxNewFor(&m_file, &error)) == nullptr) {
    m_file.Abort();
    // Why, with what stands at the name and whose it is.
    Error("DoExport", "cannot create Excel workbook file - %s%s", file != nullptr ? file : "",
          file != nullptr && error != 0 ? (": " + KVX_DescribeSaveFailure(file, error)).c_str() : "");
    return 0;
  }
  // The properties take writable texts; the workbook copies them.
  std::string cleanTitle = KVX_RepairUtf8(m_titleText.c_str());
  std::string subject = cleanTitle;
  std::string author = KVX_RepairUtf8(ProductName());
  std::string category = "Disk Space Analysis";
  std::string keywords = category;
  lxw_doc_properties properties;
  // Zeroing leaves the properties not set below as null pointers, which the library skips.
  memset(&properties, 0, sizeof(properties));
  properties.title = cleanTitle.data();
  properties.subject = subject.data();
  properties.author = author.data();
  properties.category = category.data();
  properties.keywords = keywords.data();
  KVX_Xlsx().workbook_set_properties(m_workbook, &properties);
  if (!InitFormats(m_workbook)) {
    // The formats made so far go with the workbook. Clearing the pointer keeps the destructor from
    // freeing it a second time.
    KVX_Xlsx().lxw_workbook_free(m_workbook);
    m_workbook = nullptr;
    m_file.Abort();
    return 0;
  }
  m_worksheetNames.Clear();
  // "Summary" is reserved before any report is added, so a command called "summary" gets the sheet
  // "summary_1". The chart in AddHosts also refers to this sheet by that name.
  m_worksheetNames.AddField("Summary", "", 0);
  if (!AddWorksheet(title, "Summary", m_workbook, &m_summary, &m_row)) return 0;
  // Widths are in characters and the column range is inclusive: 3 to 6 covers the last four
  // columns of the six-column host and report tables.
  KVX_Xlsx().worksheet_set_column(m_summary, 0, 0, 3, nullptr);
  KVX_Xlsx().worksheet_set_column(m_summary, 1, 1, 40, nullptr);
  KVX_Xlsx().worksheet_set_column(m_summary, 2, 2, 30, nullptr);
  KVX_Xlsx().worksheet_set_column(m_summary, 3, 6, 20, nullptr);
  return 1;
}

int KVX_SizeReportSummaryExcel::AddWorksheet(const char* title, const char* sheetName, lxw_workbook* workbook,
                                             lxw_worksheet** out, uint32_t* row) {
  // The library returns null for a name that is invalid or already used, so report names have to
  // come from BuildWorksheetName.
  lxw_worksheet* sheet = KVX_Xlsx().workbook_add_worksheet(workbook, sheetName);
  if (sheet == nullptr) {
    Error("AddWorksheet", "cannot add worksheet - %s", sheetName);
    return 0;
  }
  // A report without a title is headed by its date alone.
  const std::string named = title != nullptr && title[0] != 0 ? std::string(" - ") + title : std::string();
  // Row 0 holds the date with the title, and the product line from column 3. Row 1 stays empty,
  // and the caller is told to continue at row 2.
  WriteText(sheet, 0, 1, DateString("-") + named, m_title);
  WriteText(sheet, 0, 3, std::string("Generated By: ") + ProductName() + " v" + KVP_PRODUCT_VERSION, m_title);
  *out = sheet;
  *row = 2;
  return 1;
}

int KVX_SizeReportSummaryExcel::AddReportIndex(KVX_List<KVX_SizeReportInfo*>* reports) {
  if (m_workbook == nullptr) return 0;
  KVX_SizeStats stats;
  KVX_ConfigObj fields("Summary");
  // The statistics and summary fields are gathered from the list first, so a failure here leaves
  // the summary sheet without any of the three tables.
  if (!BuildIndex(reports, &stats, &fields)) return 0;
  // The three tables share m_row, each starting where the one before left it, so their order here
  // is their order on the sheet.
  return AddSummary(m_summary, "Quorvella Summary Report", &fields, &m_row) &&
         AddHosts(m_summary, "Servers and NAS Storage Devices", &stats, &m_row) &&
         AddReports(m_summary, "Disk Space Analysis Reports Included in the Summary", reports, &m_row);
}

int KVX_SizeReportSummaryExcel::AddSummary(lxw_worksheet* sheet, const char* title, KVX_ConfigObj* fields,
                                           uint32_t* row) {
  // The table layout used throughout: caption at r, an empty row, headers at r + 2 and data from r
  // + 3. With r = 2 and four fields, the data fills rows 5 to 8, and the next table starts at row
  // 10 after one empty row.
  uint32_t r = *row;
  WriteText(sheet, r, 1, title, m_caption);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 1, "Status", m_header);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 2, "Value", m_header);
  uint32_t at = r + 3;
  for (KVX_Field* field = fields->GetHead(); field != nullptr; field = field->GetNext(), ++at) {
    // The field with no successor is the last one and takes the format with the bottom border.
    lxw_format* format = field->GetNext() == nullptr ? m_textLast : m_text;
    WriteText(sheet, at, 1, field->GetName(), format);
    WriteText(sheet, at, 2, field->GetValue(), format);
  }
  *row = at + 1;
  return 1;
}

int KVX_SizeReportSummaryExcel::AddHosts(lxw_worksheet* sheet, const char* title, KVX_SizeStats* stats,
                                         uint32_t* row) {
  uint32_t r = *row;
  WriteText(sheet, r, 1, title, m_caption);
  const char* headers[] = {"Host Name", "Last Report", "Reports", "File Count", "Disk Space", "Disk Space (%)"};
  for (uint32_t i = 0; i < 6; ++i)
    KVX_Xlsx().worksheet_write_string(sheet, r + 2, static_cast<lxw_col_t>(i + 1), headers[i], m_header);
  std::vector<tagKVX_HOST_ROW> hosts = BuildHostRows(stats);
  char files[64];
  char space[64];
  uint32_t at = r + 3;
  for (size_t i = 0; i < hosts.size(); ++i, ++at) {
    const tagKVX_HOST_ROW& host = hosts[i];
    int last = i + 1 == hosts.size();
    lxw_format* text = last ? m_textLast : m_text;
    WriteText(sheet, at, 1, host.name, text);
    WriteText(sheet, at, 2, host.lastReport, text);
    WriteText(sheet, at, 3, std::to_string(host.reports), text);
    WriteText(sheet, at, 4, KVX_FormatCount(host.files, "", files, sizeof(files)), text);
    WriteText(sheet, at, 5, KVX_FormatSize(host.space, space, sizeof(space)), text);
    // The share is stored as a number, unlike the formatted texts beside it, because the pie chart
    // below takes its values from this column.
    KVX_Xlsx().worksheet_write_number(sheet, at, 6, host.percent, last ? m_decimalLast : m_decimal);
  }
  // Chart ranges include their last row, so this is the row of the last host and not the one after
  // it.
  uint32_t lastRow = at - 1;
  // A pie of a single host would be one full disc, so a chart needs at least two.
  if (hosts.size() > 1) {
    lxw_chart* chart = KVX_Xlsx().workbook_add_chart(m_workbook, LXW_CHART_PIE);
    if (chart != nullptr) {
      std::string name = KVX_RepairUtf8(title);
      KVX_Xlsx().chart_title_set_name(chart, name.c_str());
      // The series is created without ranges, which the next two calls supply: host names from
      // column 1 and percentages from column 6. The sheet name in them must be that of the sheet
      // holding the table.
      lxw_chart_series* series = KVX_Xlsx().chart_add_series(chart, nullptr, nullptr);
      KVX_Xlsx().chart_series_set_categories(series, "Summary", r + 3, 1, lastRow, 1);
      KVX_Xlsx().chart_series_set_values(series, "Summary", r + 3, 6, lastRow, 6);
      KVX_Xlsx().chart_series_set_name(series, name.c_str());
      KVX_Xlsx().chart_set_style(chart, 10);
      lxw_chart_options options;
      memset(&options, 0, sizeof(options));
      // The library's default chart is 480 by 288 pixels, so this one is 1080 wide and about 403
      // high, a little over 20 rows of the default 20 pixels. Placed at lastRow + 2, it ends
      // within row lastRow + 22, and the next table starts at lastRow + 23. A change of the height
      // has to be matched in that step.
      options.x_scale = 2.25;
      options.y_scale = 1.4;
      KVX_Xlsx().worksheet_insert_chart_opt(sheet, lastRow + 2, 1, chart, &options);
    }
    *row = lastRow + 23;
  } else {
    *row = lastRow + 2;
  }
  return 1;
}

// Lists the reports in the order of the list, with full command names. The row counter is not
// moved on, which holds as long as this stays the last table on its sheet.
int KVX_SizeReportSummaryExcel::AddReports(lxw_worksheet* sheet, const char* title,
                                           KVX_List<KVX_SizeReportInfo*>* reports, uint32_t* row) {
  uint32_t r = *row;
  WriteText(sheet, r, 1, title, m_caption);
  const char* headers[] = {"Host Name", "Command Name", "Report Date", "Report Time", "File Count", "Disk Space"};
  for (uint32_t i = 0; i < 6; ++i)
    KVX_Xlsx().worksheet_write_string(sheet, r + 2, static_cast<lxw_col_t>(i + 1), headers[i], m_header);
  char files[64];
  char space[64];
  uint32_t at = r + 3;
  for (auto* item = reports->GetHead(); item != nullptr; item = item->GetNext(), ++at) {
    KVX_SizeReportInfo* info = item->GetPayload();
    lxw_format* text = item->GetNext() == nullptr ? m_textLast : m_text;
    WriteText(sheet, at, 1, info->GetHostName(), text);
    WriteText(sheet, at, 2, info->GetCommandName(), text);
    WriteText(sheet, at, 3, info->GetDate(), text);
    WriteText(sheet, at, 4, info->GetTime(), text);
    WriteText(sheet, at, 5, KVX_FormatCount(info->GetTotalFiles(), "", files, sizeof(files)), text);
    WriteText(sheet, at, 6, KVX_FormatSize(info->GetTotalSpace(), space, sizeof(space)), text);
  }
  return 1;
}

int KVX_SizeReportSummaryExcel::AddLevelRows(lxw_worksheet* sheet, KVX_SizeTree* level,
                                             const std::vector<Entry>& entries, uint32_t* row) {
  uint32_t r = *row;
  WriteText(sheet, r, 1, LevelPath(level, "Disk Space Usage"), m_caption);
  const char* headers[] = {"Name", "File Count", "Disk Space", "Disk Space (%)"};
  for (uint32_t i = 0; i < 4; ++i)
    KVX_Xlsx().worksheet_write_string(sheet, r + 2, static_cast<lxw_col_t>(i + 1), headers[i], m_header);
  // The percentages refer to the whole space of the level, so they need not add up to 100 when the
  // entries are only part of it. A null level counts as a total of 0.
  uint64_t total = level != nullptr ? level->GetTotalSpace() : 0;
  uint32_t at = r + 3;
  for (size_t i = 0; i < entries.size(); ++i, ++at) {
    int last = i + 1 == entries.size();
    WriteText(sheet, at, 1, entries[i].item->name, last ? m_textLast : m_text);
    KVX_Xlsx().worksheet_write_number(sheet, at, 2, entries[i].files, last ? m_countLast : m_count);
    // A cell number is a double, which holds whole numbers exactly up to 2 to the power of 53.
    KVX_Xlsx().worksheet_write_number(sheet, at, 3, static_cast<double>(entries[i].size), last ? m_countLast : m_count);
    KVX_Xlsx().worksheet_write_number(sheet, at, 4, Percent(entries[i].size, total), last ? m_decimalLast : m_decimal);
  }
  *row = at + 1;
  return 1;
}

// Writes a single table for one level, with the entries picked by LevelEntries; AddReport uses it
// when no tree tables are wanted.
int KVX_SizeReportSummaryExcel::AddSizeTree(lxw_worksheet* sheet, KVX_SizeReport* report, KVX_SizeTree* level,
                                            uint32_t count, uint32_t* row) {
  return AddLevelRows(sheet, level, LevelEntries(report, level, count, 2), row);
}

int KVX_SizeReportSummaryExcel::AddPieChart(lxw_worksheet* sheet, const char* sheetName, const char* title,
                                            uint32_t kind, KVX_List<uint64_t>* categories, uint32_t* row) {
  uint32_t r = *row;
  // The kind selects the wording here and the formatting of the values below: sizes for disk
  // space, grouped counts otherwise.
  const char* word = kind == KVX_CHART_SPACE ? "Disk Space" : "File Count";
  WriteText(sheet, r, 1, title, m_caption);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 1, "Category", m_header);
  // Column 2 holds no data in this table. The blank cells carry a format so that shading and
  // borders run on between the category and its value.
  KVX_Xlsx().worksheet_write_blank(sheet, r + 2, 2, m_header);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 3, word, m_header);
  WriteText(sheet, r + 2, 4, std::string(word) + " (%)", m_header);
  if (categories == nullptr || categories->Count() == 0) return 1;
  std::vector<tagKVX_CATEGORY_ROW> rows = BuildCategoryRows(categories);
  char value[64];
  uint32_t at = r + 3;
  for (size_t i = 0; i < rows.size(); ++i, ++at) {
    int last = i + 1 == rows.size();
    lxw_format* text = last ? m_textLast : m_text;
    WriteText(sheet, at, 1, rows[i].name, text);
    KVX_Xlsx().worksheet_write_blank(sheet, at, 2, text);
    WriteText(sheet, at, 3,
              kind == KVX_CHART_SPACE ? KVX_FormatSize(rows[i].value, value, sizeof(value))
                                      : KVX_FormatCount(rows[i].value, "", value, sizeof(value)),
              text);
    // Numeric for the same reason as in AddHosts: the chart reads its values from column 4.
    KVX_Xlsx().worksheet_write_number(sheet, at, 4, rows[i].percent, last ? m_decimalLast : m_decimal);
  }
  uint32_t lastRow = at - 1;
  if (rows.size() > 1) {
    lxw_chart* chart = KVX_Xlsx().workbook_add_chart(m_workbook, LXW_CHART_PIE);
    if (chart != nullptr) {
      std::string name = KVX_RepairUtf8(title);
      KVX_Xlsx().chart_title_set_name(chart, name.c_str());
      lxw_chart_series* series = KVX_Xlsx().chart_add_series(chart, nullptr, nullptr);
      // The ranges find their cells by sheet name, so sheetName must be the very name the sheet
      // was created with, including any "_1" suffix.
      KVX_Xlsx().chart_series_set_categories(series, sheetName, r + 3, 1, lastRow, 1);
      KVX_Xlsx().chart_series_set_values(series, sheetName, r + 3, 4, lastRow, 4);
      KVX_Xlsx().chart_series_set_name(series, name.c_str());
      KVX_Xlsx().chart_set_style(chart, 10);
      lxw_chart_options options;
      memset(&options, 0, sizeof(options));
      // At 1.11 times the default 288 pixels the chart is about 320 high, or 16 default rows. From
      // lastRow + 2 it covers rows up to lastRow + 17, and the next table at lastRow + 19 leaves
      // one row free.
      options.x_scale = 1.937;
      options.y_scale = 1.11;
      KVX_Xlsx().worksheet_insert_chart_opt(sheet, lastRow + 2, 1, chart, &options);
    }
    *row = lastRow + 19;
  } else {
    *row = lastRow + 1;
  }
  return 1;
}

int KVX_SizeReportSummaryExcel::AddReport(KVX_SizeReport* report) {
  if (report == nullptr || m_workbook == nullptr) return 0;
  std::string caption = ReportCaption(report);
  char sheetName[KVX_NAME_SIZE];
  // The buffer receives the final unique name, which is used both to create the sheet and in the
  // chart ranges below.
  if (!BuildWorksheetName(report->GetCommandName(), sheetName, sizeof(sheetName))) return 0;
  lxw_worksheet* sheet = nullptr;
  uint32_t row = 2;
  if (!AddWorksheet(caption.c_str(), sheetName, m_workbook, &sheet, &row)) return 0;
  KVX_Xlsx().worksheet_set_column(sheet, 0, 0, 3, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 1, 1, 40, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 2, 4, 30, nullptr);
  if (!AddSummary(sheet, caption.c_str(), report->GetResults(), &row)) return 0;
  KVX_SizeTree* level = StartLevel(report);
  // Either the tables of the directory tree are written, or one table with the top items of the
  // start level, not both.
  if (HasTreeTables()) {
    // The row counter is captured by reference, so each table continues below the one before, and
    // the charts after them do the same.
    ForEachTreeTable(report, level, 2, [&](KVX_SizeTree* dir, uint32_t, const std::vector<Entry>& entries) {
      return AddLevelRows(sheet, dir, entries, &row);
    });
  } else if (!AddSizeTree(sheet, report, level, KVX_SUMMARY_TOP_ITEMS, &row)) {
    return 0;
  }
  ForEachChart(report, level, 0, [&](const Chart& chart) {
    AddPieChart(sheet, sheetName, chart.title.c_str(), chart.kind, chart.categories, &row);
  });
  return 1;
}

int KVX_SizeReportSummaryExcel::Close() {
  if (m_workbook == nullptr) return 0;
  uint32_t error = 0;
  // Copied before the close so that the error message can name the path whatever the close does to
  // m_file.
  const std::string path = m_file.GetAskedPath();
  const int closed = KVX_XlsxCloseFor(m_workbook, &m_file, &error);
  // Dropped on success and failure alike, so the destructor leaves the workbook alone and a second
  // Close returns 0.
  m_workbook = nullptr;
  if (!closed) {
    Error("Close", "Cannot write report file - %s: %s", path.c_str(),
          KVX_DescribeSaveFailure(path.c_str(), error).c_str());
    return 0;
  }
  return 1;
}
