/*
 * Builds server and share reports from the result of an enumeration and writes them in one of five
 * formats. SaveServerList and SaveShareList each fill a Table, whose cells carry a display text
 * and, for figures, the raw number. Save then passes the table to the writer of the chosen format.
 * The writers look up table.columns by cell index, so a row must hold its cells in column order
 * and no more cells than there are columns. The HTML, text and CSV writers collect their lines in
 * memory and share WriteLines, while the PDF and workbook writers build a document through their
 * own library.
 */
#include "libtrestle/net/KVX_NetEnumReporter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libtrestle/net/KVX_NetEnumServer.h"

namespace {

using Table = KVX_NetEnumReporter::Table;
using Row = KVX_NetEnumReporter::Row;
using Cell = KVX_NetEnumReporter::Cell;

// Wording for a server's status. A server whose status was never set still holds 0 and comes out
// as Unknown.
const char* StatusText(unsigned long status) {
  switch (status) {
    case 1: return "Listed";
    case 4: return "Not Measured";
    case 5: return "No Answer";
    default: return "Unknown";
  }
}

// Repairs the UTF-8 once, here, so the writers of all formats get the same text. Null gives an
// empty cell, and number stays 0.
Cell Text(const char* text) {
  Cell cell;
  cell.text = KVX_RepairUtf8(text != nullptr ? text : "");
  return cell;
}

// The double holds a count exactly up to 2^53.
Cell Count(uint64_t value) {
  Cell cell;
  cell.text = std::to_string(value);
  cell.number = static_cast<double>(value);
  return cell;
}

// The text is the readable size shown by the HTML, text and PDF reports; number keeps the bytes
// for CSV and the workbook.
Cell Size(uint64_t bytes) {
  char buffer[64];
  Cell cell;
  cell.text = KVX_FormatSize(bytes, buffer, sizeof(buffer));
  cell.number = static_cast<double>(bytes);
  return cell;
}

// Only the text is rounded: 12.345 shows as 12.3, while number keeps the full value for the
// workbook.
Cell Percent(double percent) {
  char buffer[32];
  snprintf(buffer, sizeof(buffer), "%.1f", percent);
  Cell cell;
  cell.text = buffer;
  cell.number = percent;
  return cell;
}

// Local time at which the report is written, not when the enumeration ran. localtime_r fills the
// caller's struct, so no static buffer is shared between threads.
std::string DateTime() {
  const time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// error: why the file could not be made or written (0: not known), said
// with what stands at its name and whose it is.
void Error(const char* member, const char* text, const char* path, uint32_t error = 0) {
  // The reason is added only when there is both a path and a non-zero error; otherwise the line
  // ends after the path.
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_NetEnumReporter::%s: %s - %s%s", member, text, path != nullptr ? path : "",
             path != nullptr && error != 0 ? (": " + KVX_DescribeSaveFailure(path, error)).c_str() : "");
}

// Writes lines to a temporary renamed over path when all are written.
int WriteLines(const std::vector<std::string>& lines, const char* path, const char* member) {
  // member is the name of the calling writer, so that the log line tells which format failed.
  KVX_AtomicFile file;
  uint32_t error = 0;
  if (!file.Open(path, &error)) {
    Error(member, "cannot create report file", path, error);
    return 0;
  }
  for (const std::string& line : lines) file.WriteLine(line, &error);
  if (!file.Commit(&error)) {
    Error(member, "cannot write report file", path, error);
    return 0;
  }
  return 1;
}

}  // namespace

int KVX_NetEnumReporter::SaveServerList(KVX_List<KVX_NetEnumServer*>* servers, unsigned long format,
                                        const char* path) {
  // A null list or an empty path ends here; an empty list does not, and gives a report with
  // headings and no rows.
  if (servers == nullptr || path == nullptr || path[0] == 0) return 0;
  Table table;
  table.title = "Network Servers Report";
  // These nine columns and the nine cells filled below must stay in the same order. Change both
  // together, because the numeric flag decides whether a writer takes a cell's number or its text.
  table.columns = {{"Server", 90, 0}, {"Status", 70, 0}, {"Comment", 0, 0}, {"Shares", 44, 1}, {"Selected", 52, 1},
                   {"Total", 66, 1},  {"Used", 66, 1},   {"Free", 66, 1},   {"Free (%)", 52, 1}};
  for (auto* item = servers->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_NetEnumServer* server = item->GetPayload();
    if (server == nullptr) continue;
    Row row;
    row.status = server->GetStatus();
    // The argument 0 makes the sizes cover all shares of the server, selected or not, so they do
    // not follow the count in the Selected column.
    row.cells = {Text(server->GetHostName()),
                 Text(StatusText(server->GetStatus())),
                 Text(server->GetComment()),
                 Count(server->GetShareCount()),
                 Count(server->GetSelectedShareCount()),
                 Size(server->GetTotalDiskSpace(0)),
                 Size(server->GetUsedDiskSpace(0)),
                 Size(server->GetFreeDiskSpace(0)),
                 Percent(server->GetFreeSpacePercent())};
    table.rows.push_back(std::move(row));
  }
  return Save(table, format, path);
}

// Gives one row per share, server by server in list order. A server without shares leaves no row
// here, though it does appear in the server report.
int KVX_NetEnumReporter::SaveShareList(KVX_List<KVX_NetEnumServer*>* servers, unsigned long format,
                                       const char* path) {
  if (servers == nullptr || path == nullptr || path[0] == 0) return 0;
  Table table;
  table.title = "Network Shares Report";
  table.columns = {{"Share", 150, 0}, {"Server", 90, 0}, {"Comment", 0, 0}, {"Selected", 52, 0},
                   {"Total", 66, 1},  {"Used", 66, 1},   {"Free", 66, 1},   {"Free (%)", 52, 1}};
  for (auto* item = servers->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_NetEnumServer* server = item->GetPayload();
    if (server == nullptr) continue;
    for (auto* entry = server->GetShareList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
      const KVX_NetEnumShare* share = entry->GetPayload();
      if (share == nullptr) continue;
      // A free space above the size is cut to the size, so the unsigned subtraction for Used
      // cannot wrap. With a size of 100 and 120 free, the row shows 100 free and 0 used.
      const uint64_t free = std::min(share->m_freeSpace, share->m_totalSpace);
      Row row;
      // This table has no status column; the status only picks the row's colour and weight. An
      // unmeasured share gets 4 and so looks like a partly measured server.
      row.status = share->m_measured ? 1 : 4;
      // The percentage is guarded against a size of 0, which is what an unmeasured share starts
      // with.
      row.cells = {Text(share->m_path.c_str()),
                   Text(server->GetHostName()),
                   Text(share->m_comment.c_str()),
                   Text(share->m_selected ? "Yes" : "No"),
                   Size(share->m_totalSpace),
                   Size(share->m_totalSpace - free),
                   Size(free),
                   Percent(share->m_totalSpace != 0 ? static_cast<double>(free) * 100.0 /
                                                          static_cast<double>(share->m_totalSpace)
                                                    : 0.0)};
      table.rows.push_back(std::move(row));
    }
  }
  return Save(table, format, path);
}

int KVX_NetEnumReporter::Save(const Table& table, unsigned long format, const char* path) {
  // The format numbers have gaps, so a value such as 3 reaches the default branch and fails before
  // any file is opened.
  switch (format) {
    case KVX_NETREPORT_HTML: return SaveHtml(table, path);
    case KVX_NETREPORT_TEXT: return SaveText(table, path);
    case KVX_NETREPORT_CSV: return SaveCsv(table, path);
    case KVX_NETREPORT_PDF: return SavePdf(table, path);
    case KVX_NETREPORT_EXCEL: return SaveExcel(table, path);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_NetEnumReporter::Save: unknown report format - %lu", format);
      return 0;
  }
}

int KVX_NetEnumReporter::SaveHtml(const Table& table, const char* path) {
  std::vector<std::string> lines;
  // Titles and cell texts pass through KVX_HtmlText, since host names and comments come from the
  // network and could contain markup characters.
  const std::string title = KVX_HtmlText(table.title.c_str());
  lines.push_back("<!DOCTYPE html>");
  lines.push_back("<html><head><meta charset=\"utf-8\"><title>" + title + "</title>");
  lines.push_back(
      "<style>body{font-family:sans-serif;font-size:10pt}table{border-collapse:collapse}"
      "th,td{border:1px solid #A0B0C0;padding:2px 6px}th{background:#E0E0E0}td.n{text-align:right}</style>");
  lines.push_back("</head><body>");
  lines.push_back("<h2>" + title + "</h2>");
  lines.push_back("<p>" + KVX_HtmlText(DateTime().c_str()) + "</p>");
  lines.push_back("<table>");
  std::string header = "<tr>";
  for (const Column& column : table.columns) header += "<th>" + KVX_HtmlText(column.title) + "</th>";
  lines.push_back(header + "</tr>");
  for (const Row& row : table.rows) {
    char colour[16];
    // Six digits with leading zeros form a valid CSS colour: status 5 gives #FFE0E0. It uses the
    // same colour function as the workbook, so both formats match.
    snprintf(colour, sizeof(colour), "#%06" PRIX32, GetStatusColorExcel(row.status));
    std::string line = std::string("<tr style=\"background:") + colour +
                       (IsStatusFondBold(row.status) ? ";font-weight:bold" : "") + "\">";
    for (size_t i = 0; i < row.cells.size(); ++i)
      line += std::string(table.columns[i].numeric ? "<td class=\"n\">" : "<td>") +
              KVX_HtmlText(row.cells[i].text.c_str()) + "</td>";
    lines.push_back(line + "</tr>");
  }
  lines.push_back("</table>");
  lines.push_back("</body></html>");
  return WriteLines(lines, path, "SaveHtml");
}

int KVX_NetEnumReporter::SaveText(const Table& table, const char* path) {
  // The first pass finds the width of each column, the longest of its title and its cells; only
  // then can a line be laid out. A title of 4 bytes over a longest cell of 6 gives 6.
  std::vector<size_t> widths;
  for (const Column& column : table.columns) widths.push_back(strlen(column.title));
  for (const Row& row : table.rows)
    for (size_t i = 0; i < row.cells.size(); ++i) widths[i] = std::max(widths[i], row.cells[i].text.size());
  // Lays out one line with two blanks between columns. Numeric columns are padded on the left, so
  // 42 in a width of 6 gets four blanks before it; the others are padded on the right, except the
  // last, which would only gain trailing blanks.
  auto format = [&](const std::vector<std::string>& texts) {
    std::string line;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string pad(widths[i] - std::min(widths[i], texts[i].size()), ' ');
      if (i > 0) line += "  ";
      line += table.columns[i].numeric ? pad + texts[i] : texts[i] + (i + 1 < texts.size() ? pad : "");
    }
    return line;
  };
  std::vector<std::string> lines{table.title, DateTime(), ""};
  std::vector<std::string> titles;
  for (const Column& column : table.columns) titles.push_back(column.title);
  lines.push_back(format(titles));
  // The dashes go through the same layout as the rows, which keeps them under their headings.
  std::vector<std::string> rules;
  for (size_t width : widths) rules.push_back(std::string(width, '-'));
  lines.push_back(format(rules));
  for (const Row& row : table.rows) {
    std::vector<std::string> texts;
    for (const Cell& cell : row.cells) texts.push_back(cell.text);
    lines.push_back(format(texts));
  }
  return WriteLines(lines, path, "SaveText");
}

int KVX_NetEnumReporter::SaveCsv(const Table& table, const char* path) {
  // Every text between quotes, and none a spreadsheet takes for a formula:
  // names and comments come from the servers listed.
  auto quote = [](const std::string& text) {
    // An inner quote is doubled, as CSV requires: 5" disk becomes "5"" disk". This runs over the
    // result of KVX_CsvSafeText, so whatever that call adds is quoted too.
    std::string out = "\"";
    for (char c : KVX_CsvSafeText(text.c_str())) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + "\"";
  };
  auto number = [](double value) {
    char buffer[64];
    // Whole values print without decimals, others with one: 2048 stays 2048 and 12.345 becomes
    // 12.3. The cast needs a value that is not negative and lies below 2^64, so keep other numbers
    // out of numeric cells.
    if (value == static_cast<double>(static_cast<uint64_t>(value)))
      snprintf(buffer, sizeof(buffer), "%" PRIu64, static_cast<uint64_t>(value));
    else
      snprintf(buffer, sizeof(buffer), "%.1f", value);
    return std::string(buffer);
  };
  std::vector<std::string> lines;
  std::string header;
  // An empty header marks the first column. That holds because quote returns at least its two
  // quote characters, even for an empty title. The headings form the first line, with no report
  // title or date above them.
  for (const Column& column : table.columns) header += (header.empty() ? "" : ",") + quote(column.title);
  lines.push_back(header);
  for (const Row& row : table.rows) {
    std::string line;
    for (size_t i = 0; i < row.cells.size(); ++i) {
      if (i > 0) line += ",";
      // Byte counts and percents as plain numbers, so sheets can sum them.
      line += table.columns[i].numeric ? number(row.cells[i].number) : quote(row.cells[i].text);
    }
    lines.push_back(line);
  }
  return WriteLines(lines, path, "SaveCsv");
}

int KVX_NetEnumReporter::SavePdf(const Table& table, const char* path) {
  KVX_PdfDocument document;
  document.SetHeaderLeft(table.title.c_str());
  document.SetHeaderRight(DateTime().c_str());
  // Without a user both fonts are passed as null. Init has to succeed before AddPage is tried, and
  // the table below needs the page.
  if (!document.Init(1, table.title.c_str(), "", table.title.c_str(),
                     m_user != nullptr ? m_user->GetDefaultFont() : nullptr,
                     m_user != nullptr ? m_user->GetCaptionFont() : nullptr) ||
      !document.AddPage()) {
    Error("SavePdf", "cannot init PDF document", path);
    return 0;
  }
  {
    // The table holds a pointer to the document, so this inner block ends its life before the
    // document is saved.
    KVX_PdfTable pdf(&document, table.title.c_str(), 1);
    int ok = pdf.OpenHeader(18);
    // Once a call fails, ok stays 0 and the short circuit skips the remaining table calls; the
    // loops merely run out. The single check after them covers every step.
    for (const Column& column : table.columns) ok = ok && pdf.AddColumn(column.width, column.title);
    ok = ok && pdf.CloseHeader();
    for (const Row& row : table.rows) {
      ok = ok && pdf.OpenRow();
      for (const Cell& cell : row.cells) ok = ok && pdf.AddDataText(cell.text.c_str());
      ok = ok && pdf.CloseRow();
    }
    if (!ok || !pdf.Close()) {
      Error("SavePdf", "cannot write PDF table", path);
      return 0;
    }
  }
  uint32_t error = 0;
  if (!document.Save(path, &error)) {
    Error("SavePdf", "cannot save PDF document", path, error);
    return 0;
  }
  return 1;
}

int KVX_NetEnumReporter::SaveExcel(const Table& table, const char* path) {
  // The workbook library is loaded at run time, so its absence fails only this format. Its
  // functions are reached through the table fetched below, after the load has succeeded.
  if (KVX_LoadXlsx() == nullptr) {
    Error("SaveExcel", "the workbook library cannot be loaded", path);
    return 0;
  }
  const tagKVX_DL_XLSX& xlsx = KVX_Xlsx();
  KVX_AtomicFile file;
  uint32_t error = 0;
  lxw_workbook* workbook = nullptr;
  // The workbook is created only when the file has opened. Either failure ends in the same branch,
  // with error set by the call that failed.
  if (!file.Open(path, &error) || (workbook = KVX_XlsxNewFor(&file, &error)) == nullptr) {
    file.Abort();
    Error("SaveExcel", "cannot create Excel workbook file", path, error);
    return 0;
  }
  // With a null name the library gives the sheet its default name.
  lxw_worksheet* sheet = xlsx.workbook_add_worksheet(workbook, nullptr);
  lxw_format* header = xlsx.workbook_add_format(workbook);
  lxw_format* titleFormat = xlsx.workbook_add_format(workbook);
  if (sheet == nullptr || header == nullptr || titleFormat == nullptr) {
    // The workbook owns its sheets and formats, so freeing it releases whatever was created. It is
    // freed, not closed, because closing would write the workbook out.
    xlsx.lxw_workbook_free(workbook);
    file.Abort();
    Error("SaveExcel", "cannot create Excel worksheet", path);
    return 0;
  }
  xlsx.format_set_bold(titleFormat);
  xlsx.format_set_font_size(titleFormat, 14);
  xlsx.format_set_bold(header);
  xlsx.format_set_bg_color(header, 0xE0E0E0);
  xlsx.format_set_border(header, LXW_BORDER_THIN);
  // One text and one number format per status colour and weight.
  struct RowFormats {
    lxw_format* text;
    lxw_format* number;
  };
  auto formatsOf = [&](unsigned long status) {
    RowFormats formats{xlsx.workbook_add_format(workbook), xlsx.workbook_add_format(workbook)};
    for (lxw_format* format : {formats.text, formats.number}) {
      // A format that could not be made stays null and is passed on as such; the library then
      // writes the cell with default formatting.
      if (format == nullptr) continue;
      xlsx.format_set_bg_color(format, GetStatusColorExcel(status));
      xlsx.format_set_border(format, LXW_BORDER_THIN);
      if (IsStatusFondBold(status)) xlsx.format_set_bold(format);
    }
    return formats;
  };
  // Formats are kept by status, so a thousand rows with two statuses create two pairs, not a
  // thousand. There are few statuses, so a linear search is enough.
  std::vector<std::pair<unsigned long, RowFormats>> formats;
  // Rows count from 0: the title is in row 0, the date in 1, row 2 stays empty, the headings are
  // in 3 and the data starts at 4.
  xlsx.worksheet_write_string(sheet, 0, 0, table.title.c_str(), titleFormat);
  xlsx.worksheet_write_string(sheet, 1, 0, DateTime().c_str(), nullptr);
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& column = table.columns[i];
    // The PDF width in points is scaled to the sheet's character units: 90 becomes 18. A width of
    // 0, as Comment has, becomes 40.
    xlsx.worksheet_set_column(sheet, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i),
                              column.width != 0 ? column.width / 5.0 : 40.0, nullptr);
    xlsx.worksheet_write_string(sheet, 3, static_cast<lxw_col_t>(i), column.title, header);
  }
  lxw_row_t line = 4;
  for (const Row& row : table.rows) {
    auto found = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.first == row.status; });
    if (found == formats.end()) {
      formats.emplace_back(row.status, formatsOf(row.status));
      // emplace_back may move the vector's storage, so found has to be set again to the new last
      // entry.
      found = formats.end() - 1;
    }
    for (size_t i = 0; i < row.cells.size(); ++i) {
      const lxw_col_t col = static_cast<lxw_col_t>(i);
      // Figures are stored as real numbers, so the sheet can sort and sum them.
      if (table.columns[i].numeric)
        xlsx.worksheet_write_number(sheet, line, col, row.cells[i].number, found->second.number);
      else
        xlsx.worksheet_write_string(sheet, line, col, row.cells[i].text.c_str(), found->second.text);
    }
    ++line;
  }
  // Closing assembles the workbook from everything added above, so a write problem can still
  // surface here. The workbook and its formats must not be used afterwards.
  if (!KVX_XlsxCloseFor(workbook, &file, &error)) {
    Error("SaveExcel", "cannot write report file", path, error);
    return 0;
  }
  return 1;
}
