/*
 * Writes file categories, with their file count, space and share of the total, as a report in one
 * of seven formats. ExportCategories checks the format, flattens the hash table into sorted rows
 * in m_rows and hands over to one Save method. Those methods read m_rows and take no data of their
 * own, so they rely on that order. The HTML, text, CSV, XML and JSON ones end in Commit, the PDF
 * and workbook ones in KVX_SizeTopList helpers.
 */
#include "libqvcore/reports/KVX_CatExporter.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeTopList.h"
#include "libtrestle/cls/KVX_CatReport.h"

namespace {

// Percentage of total: 50 of 200 gives 25.0. A zero total gives 0 instead of a division by zero,
// and a part above the total is not capped at 100.
double Share(uint64_t part, uint64_t total) {
  return (part == 0 || total == 0) ? 0.0 : static_cast<double>(part) / static_cast<double>(total) * 100.0;
}

// Two decimals with a ".", whatever the locale.
std::string Fixed2(double value) {
  char text[64];
  snprintf(text, sizeof(text), "%.2f", value);
  // snprintf takes the decimal separator from the C locale, so 12.5 may come out as "12,50". That
  // comma would split a CSV field and break a JSON number. Without a grouping flag %.2f writes no
  // thousands separators, so the only comma replaced is the decimal one.
  for (char* p = text; *p != 0; ++p)
    if (*p == ',') *p = '.';
  return text;
}

int Commit(KVX_AtomicFile* file, const char* fileName, const char* where) {
  uint32_t error = 0;
  if (file->Commit(&error)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot write file - %s", where, fileName);
  return 0;
}

}  // namespace

// Stores the pointers without copying what they point to: m_config and m_user are read during an
// export and must still be valid then. totalSpace is the divisor of every row's percentage.
KVX_CatExporter::KVX_CatExporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                                 KVX_Event* stopEvent, uint32_t totalFiles, uint64_t totalSpace)
    : m_config(config),
      m_user(user),
      m_options(options),
      m_stopEvent(stopEvent),
      m_totalFiles(totalFiles),
      m_totalSpace(totalSpace) {}

// Keep this list in step with the switch in ExportCategories: its default branch writes JSON, so a
// number added only here would produce a JSON file.
int KVX_CatExporter::IsExportFormat(uint32_t format) {
  switch (format) {
    case 0: case 1: case 2: case 5: case 6: case 9: case 14: return 1;
    default: return 0;
  }
}

int KVX_CatExporter::ExportCategories(KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* categories, const char* title,
                                      uint32_t format, const char* fileName) {
  if (!IsExportFormat(format)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_CatExporter::ExportCategories: Invalid report format (%" PRIu32 ")", format);
    return 0;
  }
  if (categories == nullptr || fileName == nullptr || fileName[0] == 0) return 0;
  std::vector<tagKVX_CLS_CATEGORY*> records;
  // The buckets are walked in hash order, which means nothing to a reader; the sort below gives
  // the report its order. Only the record pointers are collected, the categories stay where they
  // are.
  for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++i) {
    KVX_List<tagKVX_CLS_CATEGORY*>* bucket = categories->GetBucket(i);
    if (bucket == nullptr) continue;
    for (auto* item = bucket->GetHead(); item != nullptr; item = item->GetNext()) records.push_back(item->GetPayload());
  }
  // An empty table is an error, and it is found before a Save method opens the output file.
  if (records.empty()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_CatExporter::ExportCategories: No data to save report");
    return 0;
  }
  KVX_SortCategories(records.data(), static_cast<uint32_t>(records.size()), 0);
  // Cleared first, so a second export with the same object does not repeat the rows of the one
  // before.
  m_rows.clear();
  // The share is taken of m_totalSpace and not of the sum of the rows, so the percentages need not
  // add up to 100.
  for (const tagKVX_CLS_CATEGORY* record : records)
    m_rows.push_back(Row{record->name != nullptr ? record->name : "", record->files, record->space,
                         Share(record->space, m_totalSpace)});
  // The Save methods build strings from the title, which a null pointer would make undefined.
  if (title == nullptr) title = "";
  switch (format) {
    case 0: return SaveHtml(title, fileName);
    case 1: return SaveText(title, fileName);
    case 2: return SaveCsv(fileName);
    case 5: return SaveXml(title, fileName);
    case 6: return SavePdf(title, fileName);
    case 9: return SaveExcel(title, fileName);
    // Only format 14 gets here, since IsExportFormat has refused the other numbers.
    default: return SaveJson(title, fileName);
  }
}

int KVX_CatExporter::SaveHtml(const char* title, const char* fileName) {
  const char* where = "KVX_CatExporter::SaveHtml";
  KVX_AtomicFile file;
  if (!KVX_SizeTopList::OpenFile(&file, fileName, where)) return 0;
  const std::string heading = "<tr><th>" + KVX_FormatHtmlString(m_clsModeDescr.c_str()) +
                              "</th><th width='80px'>File Count</th><th width='80px'>Disk Space</th>"
                              "<th width='80px'>Disk Space (%)</th></tr>";
  if (!KVX_SizeTopList::WriteHtmlTop(&file, m_config, title, "cats", heading.c_str())) return 0;
  char size[64];
  uint32_t index = 0;
  for (const Row& row : m_rows) {
    // index advances once per row, so rows 0, 2, 4 carry the class and rows 1, 3, 5 do not.
    const std::string line = std::string("<tr") + (index++ % 2 == 0 ? " class='er'" : "") + "><td>" +
                             KVX_FormatHtmlString(row.name.c_str()) + "</td><td>" + std::to_string(row.files) +
                             "</td><td>" + KVX_FormatSize(row.space, size, sizeof(size)) + "</td><td>" +
                             Fixed2(row.percent) + " %</td></tr>";
    if (!file.WriteLine(line)) return 0;
  }
  if (!file.WriteLine("</table>") || !KVX_SizeTopList::WriteHtmlTailer(&file)) return 0;
  return Commit(&file, fileName, where);
}

int KVX_CatExporter::SaveText(const char* title, const char* fileName) {
  const char* where = "KVX_CatExporter::SaveText";
  KVX_AtomicFile file;
  if (!KVX_SizeTopList::OpenFile(&file, fileName, where)) return 0;
  if (!file.WriteLine(std::string(title))) return 0;
  char size[64];
  for (const Row& row : m_rows) {
    char line[512];
    // The widths keep the columns aligned: 6 places fit "100.00" and 10 fit the largest uint32_t,
    // 4294967295. The name comes last and is appended outside the buffer, so a long one is neither
    // cut nor shifts a column.
    snprintf(line, sizeof(line), "Disk Space: %-12s, %6s %%, Files: %-10" PRIu32 " - ",
             KVX_FormatSize(row.space, size, sizeof(size)), Fixed2(row.percent).c_str(), row.files);
    if (!file.WriteLine(line + row.name )) return 0;
  }
  return Commit(&file, fileName, where);
}

// Writes neither title nor heading line, so every line is a record of four fields. The space is
// the plain number, not the formatted size of the HTML and text reports.
int KVX_CatExporter::SaveCsv(const char* fileName) {
  const char* where = "KVX_CatExporter::SaveCsv";
  KVX_AtomicFile file;
  if (!KVX_SizeTopList::OpenFile(&file, fileName, where)) return 0;
  for (const Row& row : m_rows) {
    // No blank after a comma: a reader takes it as part of the field (and a
    // quoted name after one as no quoted field at all).
    const std::string line = KVX_FormatCsvField(row.name.c_str()) + "," + std::to_string(row.files) + "," +
                             std::to_string(row.space) + "," + Fixed2(row.percent);
    if (!file.WriteLine(line)) return 0;
  }
  return Commit(&file, fileName, where);
}

int KVX_CatExporter::SaveXml(const char* title, const char* fileName) {
  const char* where = "KVX_CatExporter::SaveXml";
  KVX_AtomicFile file;
  if (!KVX_SizeTopList::OpenFile(&file, fileName, where)) return 0;
  char date[64];
  // The files and space attributes here are the totals given to the constructor, while each
  // category element carries its own figures. The date is the moment of the export.
  if (!file.WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") ||
      !file.WriteLine("<categories title=\"" + KVX_FormatXmlString(title) + "\" type=\"" +
                      KVX_FormatXmlString(m_clsModeDescr.c_str()) + "\" date=\"" +
                      KVX_FormatAbsTime(KVX_GetAbsTime(), date, sizeof(date)) + "\" files=\"" +
                      std::to_string(m_totalFiles) + "\" space=\"" + std::to_string(m_totalSpace) + "\">"))
    return 0;
  for (const Row& row : m_rows) {
    const std::string line = "  <category name=\"" + KVX_FormatXmlString(row.name.c_str()) + "\" files=\"" +
                             std::to_string(row.files) + "\" space=\"" + std::to_string(row.space) +
                             "\" percent=\"" + Fixed2(row.percent) + "\"/>";
    if (!file.WriteLine(line)) return 0;
  }
  if (!file.WriteLine("</categories>")) return 0;
  return Commit(&file, fileName, where);
}

int KVX_CatExporter::SaveJson(const char* title, const char* fileName) {
  const char* where = "KVX_CatExporter::SaveJson";
  KVX_AtomicFile file;
  if (!KVX_SizeTopList::OpenFile(&file, fileName, where)) return 0;
  // The whole document is built in memory and written with one call.
  std::string text = "{\n  \"title\": \"" + KVX_FormatJsonValue(title) + "\",\n  \"type\": \"" +
                     KVX_FormatJsonValue(m_clsModeDescr.c_str()) + "\",\n  \"files\": " +
                     std::to_string(m_totalFiles) + ",\n  \"space\": " + std::to_string(m_totalSpace) +
                     ",\n  \"categories\": [";
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const Row& row = m_rows[i];
    // The separator goes before each item, a bare line break for the first and a comma for the
    // later ones, because JSON allows no comma after the last. The percentage stands unquoted as a
    // number.
    text += std::string(i == 0 ? "\n" : ",\n") + "    {\"name\": \"" + KVX_FormatJsonValue(row.name.c_str()) +
            "\", \"files\": " + std::to_string(row.files) + ", \"space\": " + std::to_string(row.space) +
            ", \"percent\": " + Fixed2(row.percent) + "}";
  }
  text += "\n  ]\n}\n";
  if (!file.Write(text.data(), text.size())) return 0;
  return Commit(&file, fileName, where);
}

int KVX_CatExporter::SavePdf(const char* title, const char* fileName) {
  const char* where = "KVX_CatExporter::SavePdf";
  KVX_PdfDocument doc;
  // The fonts of the report settings come with the analysis user configuration.
  auto* sizeUser = dynamic_cast<KVX_SizeConfigUser*>(m_user);
  // The cast yields null when m_user is null or of another type, and that null is passed on as it
  // is.
  if (!KVX_SizeTopList::InitPdf(&doc, m_config, sizeUser, title, "Disk Space Analysis, File Categories", where))
    return 0;
  // Declared after doc, whose address it is given, so it is destroyed before the document.
  KVX_PdfTable table(&doc, title, 1);
  const tagKVX_TOP_COLUMN columns[] = {
      {0, m_clsModeDescr.c_str()}, {60, "File Count"}, {74, "Disk Space"}, {76, "Disk Space (%)"}};
  if (!KVX_SizeTopList::OpenPdfTable(&table, columns, sizeof(columns) / sizeof(columns[0]), where)) return 0;
  char size[64];
  for (const Row& row : m_rows) {
    // The cells must be added in the order of the columns above. The chain stops at the first call
    // that fails, and one message covers them all.
    if (!table.OpenRow() || !table.AddDataText(row.name.c_str()) || !table.AddDataString("%" PRIu32, row.files) ||
        !table.AddDataText(KVX_FormatSize(row.space, size, sizeof(size))) ||
        !table.AddDataProgress(60, row.percent) || !table.CloseRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot add PDF table row", where);
      return 0;
    }
  }
  return KVX_SizeTopList::SavePdf(&doc, &table, fileName, where);
}

int KVX_CatExporter::SaveExcel(const char* title, const char* fileName) {
  const char* where = "KVX_CatExporter::SaveExcel";
  KVX_AtomicFile file;
  tagKVX_TOP_FORMATS formats;
  lxw_worksheet* sheet = nullptr;
  lxw_workbook* workbook = KVX_SizeTopList::OpenWorkbook(&file, fileName, "File Categories", m_config,
                                                         "KVX_CatExporter", where, &formats, &sheet);
  if (workbook == nullptr) return 0;
  KVX_Xlsx().worksheet_set_column(sheet, 0, 0, 3, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 1, 1, 60, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 2, 4, 20, nullptr);
  // Rows and columns count from 0: the title lands in B3, the headings in B5 to E5 and the first
  // category in row 6. Column A stays empty as a narrow margin.
  KVX_Xlsx().worksheet_write_string(sheet, 2, 1, title, formats.caption);
  const char* headings[] = {m_clsModeDescr.c_str(), "File Count", "Disk Space", "Disk Space (%)"};
  for (lxw_col_t c = 0; c < 4; ++c) KVX_Xlsx().worksheet_write_string(sheet, 4, c + 1, headings[c], formats.heading);
  lxw_row_t line = 5;
  for (size_t i = 0; i < m_rows.size(); ++i, ++line) {
    const Row& row = m_rows[i];
    // The last row has its own format; with three rows that is i = 2, and a single row gets it at
    // once.
    lxw_format* format = i + 1 == m_rows.size() ? formats.lastRow : formats.cell;
    KVX_Xlsx().worksheet_write_string(sheet, line, 1, row.name.c_str(), format);
    KVX_Xlsx().worksheet_write_number(sheet, line, 2, row.files, format);
    // A worksheet number is a double, exact for whole numbers up to 2^53. The percentage below is
    // written as text, which keeps its two decimals and the point.
    KVX_Xlsx().worksheet_write_number(sheet, line, 3, static_cast<double>(row.space), format);
    KVX_Xlsx().worksheet_write_string(sheet, line, 4, Fixed2(row.percent).c_str(), format);
  }
  return KVX_SizeTopList::CloseWorkbook(workbook, &file, fileName, where);
}
