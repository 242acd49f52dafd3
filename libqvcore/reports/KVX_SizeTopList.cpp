/*
 * Gathers data from a set of reports on a background thread and offers the shared parts for saving
 * the result as HTML, Excel or PDF. StartThread marks the run as active and launches it;
 * ThreadFunc then picks the source by m_sourceMode, and the two list sources load one report after
 * another and pass each to ProcessFetched. Other threads follow the run through atomic progress
 * and status values and a status text guarded by m_textLock. The saving helpers come in pairs or
 * sequences: what one opens, a later one or the caller must close.
 */
#include "libqvcore/reports/KVX_SizeTopList.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"

namespace {

// Without a config the product type built into the program decides the name.
const char* ProductName(KVP_Config* config) {
  return KVP_GetProductName(config != nullptr ? config->GetProductType() : KVP_PRODUCT_TYPE);
}

}  // namespace

// Only the pointer to the class name is kept, so it must stay valid as long as the object; a
// string literal does.
KVX_SizeTopList::KVX_SizeTopList(const char* className, KVP_Config* config, KVX_SizeConfigUser* userConfig,
                                 KVX_ConfigObj* options)
    : m_className(className), m_config(config), m_userConfig(userConfig), m_options(options) {}

uint32_t KVX_SizeTopList::Percent(uint32_t done, uint32_t total) {
  // The division is done in double, so a large count cannot overflow, and the fraction is dropped:
  // 2 of 3 gives 66. A total of zero gives 0.
  return total == 0 ? 0 : static_cast<uint32_t>(static_cast<double>(done) / total * 100.0);
}

// The text is formatted into a local buffer first, so the lock is held only for the short copy.
// Text longer than KVX_NAME_SIZE allows is cut.
void KVX_SizeTopList::SetStatusString(uint32_t code, const char* format, ...) {
  char text[KVX_NAME_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(m_textLock);
  KVX_StrnCpy(m_statusText, text, sizeof(m_statusText));
  m_repStatus.store(code);
}

// Returns a copy that belongs to the calling thread, so the pointer stays good after the lock is
// released while the worker writes new text. The next call on the same thread overwrites it, even
// when made on another object.
const char* KVX_SizeTopList::GetStatusString() const {
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(copy, m_statusText, sizeof(copy));
  return copy;
}

uint32_t KVX_SizeTopList::GetProgress() const {
  const uint32_t reports = m_reportsProgress.load();
  // Once the reports have made progress, the two parts count half each: 50 and 0 give 25, 100 and
  // 40 give 70. Before that the owner part stands alone.
  return reports != 0 ? (reports + m_ownerProgress.load()) / 2 : m_ownerProgress.load();
}

// Logs an error whenever it finds a run, so it fits the check before a start and not regular
// polling.
int KVX_SizeTopList::IsRunning() const {
  if (m_processStatus.load() != kStatusRunning) return 0;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s::StartProcess: already running.", m_className);
  return 1;
}

int KVX_SizeTopList::StartThread(const char* statusText) {
  // A finished run's thread may still be returning: let it end first.
  Wait(KVX_INFINITE);
  // Set before the thread starts, since a short run could store its result at once and a later
  // write here would put it back to running. If the start fails, the status returns to 0.
  m_processStatus.store(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")", m_className,
               error);
    m_processStatus.store(0);
    return 0;
  }
  SetStatusString(4, "%s", statusText);
  return 1;
}

// The owner buffer must have room for 64 bytes. A null name is stored as an empty one.
void KVX_SizeTopList::CopyOwner(char* owner, const char* name) {
  KVX_StrnCpy(owner, name != nullptr ? name : "", 64);
}

// Builds a name from the process id and the report id: process 4120 and report 37 give 4120_37_,
// six characters chosen by the system, and .qvr. On success an empty file of that name exists,
// which the caller must delete.
int KVX_SizeTopList::MakeTempReportName(uint32_t reportId, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  // Cleared early, so that a later failure leaves an empty name.
  out[0] = 0;
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(folder, sizeof(folder), 1)) return 0;
  std::string name = std::string(folder) + "/" + std::to_string(KVX_GetProcId()) + "_" +
                     std::to_string(reportId) + "_XXXXXX.qvr";
  // Checked before the file is created, so a buffer that is too small leaves no file behind. An
  // equal size is refused too, as the ending zero needs a byte.
  if (name.size() >= size) return 0;
  std::string buffer = name;
  // Created exclusively under a fresh name: two fetches of one report never share it.
  const int fd = mkstemps(buffer.data(), 4);
  if (fd < 0) return 0;
  // Only the name is needed from here on; the empty file keeps it reserved.
  close(fd);
  memcpy(out, buffer.c_str(), buffer.size() + 1);
  return 1;
}

// Downloads each listed report to a temporary file, loads it, passes it to ProcessFetched and
// deletes the file before the next one. The first failure ends the run with 0.
int KVX_SizeTopList::DoProcessReportList() {
  KVX_SizeReport report(m_config, m_userConfig, m_options);
  char folder[KVX_PATH_SIZE];
  // Tried once up front, so an unusable temp directory is reported before the server is asked for
  // anything. The folder name itself is not used further.
  if (!KVX_GetTempDir(folder, sizeof(folder), 1)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::DoProcessReportList: cannot access temp directory", m_className);
    return 0;
  }
  const uint32_t total = m_reportList != nullptr ? m_reportList->Count() : 0;
  uint32_t k = 0;
  for (auto* item = m_reportList != nullptr ? m_reportList->GetHead() : nullptr; item != nullptr;
       item = item->GetNext()) {
    const uint32_t reportId = item->GetPayload()->GetReportId();
    // The same object takes every report, so what the previous one left is cleared first.
    report.ClearAll();
    // k goes up here, so the text counts from 1 and the progress below already includes this
    // report: the third of four gives 75.
    SetStatusString(4, "Please Wait, Processing Report %" PRIu32 " of %" PRIu32 " ...", ++k, total);
    char serverFile[KVX_PATH_SIZE] = {};
    if (!m_interface->GetReportFileName(reportId, serverFile)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s::DoProcessReportList: cannot get report info for - %" PRIu32, m_className,
                 reportId);
      return 0;
    }
    char localFile[KVX_PATH_SIZE];
    if (!MakeTempReportName(reportId, localFile, sizeof(localFile))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s::DoProcessReportList: cannot access temp directory", m_className);
      return 0;
    }
    uint32_t error = 0;
    if (!m_interface->GetNetTransport()->DownloadFile(serverFile, localFile, 1, &error, &m_stopHeard)) {
      // The file exists since its name was made, even if nothing was downloaded, so each way out
      // from here on has to delete it.
      KVX_DeleteFile(localFile);
      // A stop heard during the download ends the run as one heard between
      // reports does.
      if (error == ECANCELED && GetStopEvent()->Wait(0) == KVX_WAIT_OK) break;
      KVX_REPORT(KVX_LEVEL_ERROR, "%s::DoProcessReportList: Cannot download report file (ERR:%" PRIu32 ") - %s",
                 m_className, error, serverFile);
      return 0;
    }
    // ProcessFetched sees only a report that loaded whole, as a failed load ends the condition
    // first.
    if (!report.Load(localFile, 1, nullptr, &error) || !ProcessFetched(&report)) {
      KVX_DeleteFile(localFile);
      return 0;
    }
    KVX_DeleteFile(localFile);
    m_reportsProgress.store(Percent(k, total));
    // A stop leaves the loop and is no failure: the user names are still updated and the result is
    // 1, for the reports processed so far.
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) break;
  }
  DoUpdateUserNames();
  return 1;
}

// Does the same with reports taken straight from the store, so no temporary files are needed. A
// missing manager fails at the first item, while an empty list still succeeds.
int KVX_SizeTopList::DoProcessReportManager() {
  KVX_SizeReport report(m_config, m_userConfig, m_options);
  const uint32_t total = m_reportList != nullptr ? m_reportList->Count() : 0;
  uint32_t k = 0;
  for (auto* item = m_reportList != nullptr ? m_reportList->GetHead() : nullptr; item != nullptr;
       item = item->GetNext()) {
    report.ClearAll();
    SetStatusString(4, "Please Wait, Processing Report %" PRIu32 " of %" PRIu32 " ...", ++k, total);
    if (m_manager == nullptr || !m_manager->LoadReport(0, item->GetPayload()->GetReportId(), &report, nullptr) ||
        !ProcessFetched(&report))
      return 0;
    m_reportsProgress.store(Percent(k, total));
    // As with downloaded reports, a stop keeps what has been gathered and ends with 1.
    if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) break;
  }
  DoUpdateUserNames();
  return 1;
}

void KVX_SizeTopList::ThreadFunc() {
  int result = 0;
  switch (m_sourceMode) {
    case 0: result = DoProcessSingleReport(); break;
    case 1: result = DoProcessReportList(); break;
    case 2: result = DoProcessReportManager(); break;
    default: break;
  }
  // Written last, because from then on IsRunning lets a new run begin. An unknown source mode
  // leaves result at 0 and ends as a failure.
  m_processStatus.store(result ? 1 : 0);
}

// An unlisted number, such as 3, is logged and gives 0 before any file is touched.
int KVX_SizeTopList::SaveReport(uint32_t format, const char* fileName) {
  switch (format) {
    case 0: return SaveReportHtml(fileName);
    case 1: return SaveReportText(fileName);
    case 2: return SaveReportCsv(fileName);
    case 6: return SaveReportPdf(fileName);
    case 9: return SaveReportXls(fileName);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "%s::SaveReport: unsupported report format - %" PRIu32, m_className, format);
      return 0;
  }
}

// The title is escaped, but tableClass goes into the style rules as it is and must be a plain CSS
// class name. The page is left open inside a center element, which WriteHtmlTailer closes.
int KVX_SizeTopList::WriteHtmlHeader(KVX_AtomicFile* file, KVP_Config* config, const char* title,
                                     const char* tableClass) {
  const std::string cls = tableClass;
  const std::string lines[] = {
      "<!DOCTYPE html>",
      "<html>",
      "<head>",
      "<title>" + KVX_FormatHtmlString(title) + "</title>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
      "<style type=\"text/css\"><!--",
      "body { margin: 0; padding: 0; background-color: #FFFFFF; font-family: verdana, arial; font-size: 0.75em; }",
      "a { color: #305070; font-weight: bold;}",
      "div.caption { width: 800px; font-size: 1.1em; font-weight: bold; margin-top: 30px; margin-bottom: 20px;}",
      "table." + cls + " { width: 1200px; border: 1px solid #c0c0c0; background: #f0f0f0; margin-bottom: 10px;}",
      "table." + cls + " th { padding: 10px 10px; color: #203040; background: #d0e0f0; text-align: left;}",
      "table." + cls + " td { padding: 2px 10px; color: #202020; text-align: left; }",
      "tr.er td { background: #f8f8f8; }",
      "tr.fr td { padding-top: 12px; }",
      "tr.lr td { padding-bottom: 12px; }",
      "div.bar { width: 10px; height: 12px; border: 1px solid #6080A0; background: #C0E0F0;}",
      "div.header { border-bottom: 1px solid #c0c0c0; background: #f0f0f0; padding: 10px; }",
      "--></style>",
      "</head>",
      "<body>",
      "<div class='header'>",
      "<table width=100% class='header' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0><tr>",
  };
  // The first failed write ends the output, so a caller that gets 0 must treat the file as
  // incomplete.
  for (const std::string& line : lines)
    if (!file->WriteLine(line)) return 0;
  char date[KVX_NAME_SIZE];
  KVX_GetDateTimeStringEx(date, sizeof(date), "-", ":");
  const std::string generated = "<td>Generated By: <a href='" +
                                KVX_FormatHtmlString(config != nullptr ? config->GetProductUrl() : "") + "'>" +
                                KVX_FormatHtmlString(ProductName(config)) + " v" + KVP_PRODUCT_VERSION +
                                "</a></td>";
  return file->WriteLine(generated) && file->WriteLine("<td></td><td align=right>" + std::string(date) + "</td>") &&
         file->WriteLine("</tr></table></div>") && file->WriteLine("<center>");
}

// Closes only what WriteHtmlHeader opened. The table begun by WriteHtmlTop has to be closed by the
// caller before this.
int KVX_SizeTopList::WriteHtmlTailer(KVX_AtomicFile* file) {
  return file->WriteLine("</center>") && file->WriteLine("</body>") && file->WriteLine("</html>");
}

// Creates all formats before styling any, so a null is caught before it can be used. They belong
// to the workbook and are freed with it, so they must not be used after it is closed.
int KVX_SizeTopList::MakeFormats(lxw_workbook* workbook, tagKVX_TOP_FORMATS* f) {
  lxw_format** all[] = {&f->plain, &f->caption, &f->heading, &f->cell, &f->lastRow, &f->dateCell, &f->lastRowDate};
  for (lxw_format** format : all)
    if ((*format = KVX_Xlsx().workbook_add_format(workbook)) == nullptr) return 0;
  KVX_Xlsx().format_set_font_color(f->plain, 0x404040);
  KVX_Xlsx().format_set_bold(f->caption);
  KVX_Xlsx().format_set_font_color(f->caption, 0x204060);
  KVX_Xlsx().format_set_font_size(f->caption, 12);
  KVX_Xlsx().format_set_underline(f->caption, LXW_UNDERLINE_SINGLE);
  KVX_Xlsx().format_set_bold(f->heading);
  KVX_Xlsx().format_set_bg_color(f->heading, 0xE0E0E0);
  KVX_Xlsx().format_set_border(f->heading, LXW_BORDER_THIN);
  // The data cells share alignment and side borders. The two formats for the last row also get a
  // bottom border below, which closes the frame of the table.
  for (lxw_format* cell : {f->cell, f->lastRow, f->dateCell, f->lastRowDate}) {
    KVX_Xlsx().format_set_align(cell, LXW_ALIGN_LEFT);
    KVX_Xlsx().format_set_left(cell, LXW_BORDER_THIN);
    KVX_Xlsx().format_set_right(cell, LXW_BORDER_THIN);
  }
  KVX_Xlsx().format_set_bottom(f->lastRow, LXW_BORDER_THIN);
  KVX_Xlsx().format_set_bottom(f->lastRowDate, LXW_BORDER_THIN);
  // The number format shows a date only for cells written as date values; text is not affected.
  KVX_Xlsx().format_set_num_format(f->dateCell, "dd/mm/yyyy hh:mm AM/PM");
  KVX_Xlsx().format_set_num_format(f->lastRowDate, "dd/mm/yyyy hh:mm AM/PM");
  return 1;
}

lxw_worksheet* KVX_SizeTopList::MakeWorksheet(lxw_workbook* workbook, const tagKVX_TOP_FORMATS* formats,
                                              const char* sheetName, const char* subtitle, KVP_Config* config,
                                              const char* className) {
  // The library gives null for a name it cannot accept, such as one over 31 characters or one
  // already in the workbook.
  lxw_worksheet* sheet = KVX_Xlsx().workbook_add_worksheet(workbook, sheetName);
  if (sheet == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::AddWorksheet: cannot add worksheet - %s", className, sheetName);
    return nullptr;
  }
  char date[KVX_NAME_SIZE];
  char text[2 * KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "%s - %s", KVX_GetDateStringEx(date, sizeof(date), "-"), subtitle);
  // Rows and columns count from 0, so this text lands in B1 and the product line in D1.
  KVX_Xlsx().worksheet_write_string(sheet, 0, 1, text, formats->plain);
  snprintf(text, sizeof(text), "Generated By: %s v%s",
           config != nullptr ? config->GetProductName() : ProductName(nullptr), KVP_PRODUCT_VERSION);
  KVX_Xlsx().worksheet_write_string(sheet, 0, 3, text, formats->plain);
  return sheet;
}

int KVX_SizeTopList::HasData(uint32_t count, const char* where) {
  if (count != 0) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s: No data to save report", where);
  return 0;
}

int KVX_SizeTopList::OpenFile(KVX_AtomicFile* file, const char* fileName, const char* where) {
  uint32_t error = 0;
  // A null name is refused before Open and shown as empty text in the message.
  if (fileName != nullptr && file->Open(fileName, &error)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot create report file - %s", where, fileName != nullptr ? fileName : "");
  return 0;
}

// Writes the page head, the caption, the table start and the heading row, stopping at the first
// failure. headingRow is written unescaped, so it must be finished HTML. The table stays open for
// the caller's rows.
int KVX_SizeTopList::WriteHtmlTop(KVX_AtomicFile* file, KVP_Config* config, const char* title,
                                  const char* tableClass, const char* headingRow) {
  return WriteHtmlHeader(file, config, title, tableClass) &&
         file->WriteLine("<div class='caption'>" + KVX_FormatHtmlString(title) + "</div>") &&
         file->WriteLine("<table class='" + std::string(tableClass) +
                         "' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>") &&
         file->WriteLine(headingRow);
}

// Both configs may be null: the product name then falls back to the built-in one, and the address
// and font names are passed as empty text.
int KVX_SizeTopList::InitPdf(KVX_PdfDocument* doc, KVP_Config* config, KVX_SizeConfigUser* userConfig,
                             const char* title, const char* keywords, const char* where) {
  char text[KVX_NAME_SIZE];
  doc->SetHeaderLeft(title);
  doc->SetHeaderRight(KVX_GetDateStringEx(text, sizeof(text), "-"));
  snprintf(text, sizeof(text), "%s v%s", config != nullptr ? config->GetProductName() : ProductName(nullptr),
           KVP_PRODUCT_VERSION);
  doc->SetFooterLeft(text);
  doc->SetFooterRight(config != nullptr ? config->GetProductUrl() : "");
  snprintf(text, sizeof(text), "%s v%s", ProductName(config), KVP_PRODUCT_VERSION);
  if (doc->Init(1, title, text, keywords, userConfig != nullptr ? userConfig->GetDefaultFont() : "",
                userConfig != nullptr ? userConfig->GetCaptionFont() : ""))
    return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot init PDF document.", where);
  return 0;
}

int KVX_SizeTopList::OpenPdfTable(KVX_PdfTable* table, const tagKVX_TOP_COLUMN* columns, size_t count,
                                  const char* where) {
  if (!table->OpenHeader(18)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open PDF table header.", where);
    return 0;
  }
  // Columns are added between opening and closing the header, in the order of the array, so rows
  // must supply their cells in that order.
  for (size_t i = 0; i < count; ++i) table->AddColumn(columns[i].width, columns[i].name);
  if (!table->CloseHeader()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close PDF table header.", where);
    return 0;
  }
  return 1;
}

// The table is closed before the document is saved, and a failed close returns without saving.
int KVX_SizeTopList::SavePdf(KVX_PdfDocument* doc, KVX_PdfTable* table, const char* fileName, const char* where) {
  if (!table->Close()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close PDF table.", where);
    return 0;
  }
  if (!doc->Save(fileName)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot save PDF document - %s", where, fileName != nullptr ? fileName : "");
    return 0;
  }
  return 1;
}

// On success the caller gets a workbook with its formats and one sheet ready, and must end it with
// CloseWorkbook. On failure it gets null and has nothing to close.
lxw_workbook* KVX_SizeTopList::OpenWorkbook(KVX_AtomicFile* file, const char* fileName, const char* name,
                                            KVP_Config* config, const char* className, const char* where,
                                            tagKVX_TOP_FORMATS* formats, lxw_worksheet** sheet) {
  uint32_t error = 0;
  lxw_workbook* workbook = nullptr;
  // The file is opened first because the workbook is created for it; error holds the code of
  // whichever step failed.
  if (fileName == nullptr || !file->Open(fileName, &error) ||
      (workbook = KVX_XlsxNewFor(file, &error)) == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: cannot create Excel workbook file - %s%s", where, fileName != nullptr ? fileName : "",
               fileName != nullptr && error != 0 ? (": " + KVX_DescribeSaveFailure(fileName, error)).c_str() : "");
    return nullptr;
  }
  const std::string report = std::string(name) + " Report";
  // Starts zeroed, so fields not set below stay null and are left out. The casts are needed
  // because the library's fields are not const, though it only reads the text.
  lxw_doc_properties properties = {};
  properties.title = const_cast<char*>(name);
  properties.subject = const_cast<char*>(name);
  properties.author = const_cast<char*>(config != nullptr ? config->GetProductName() : ProductName(nullptr));
  properties.category = const_cast<char*>(report.c_str());
  properties.keywords = const_cast<char*>(report.c_str());
  KVX_Xlsx().workbook_set_properties(workbook, &properties);
  if (!MakeFormats(workbook, formats) ||
      (*sheet = MakeWorksheet(workbook, formats, name, report.c_str(), config, className)) == nullptr) {
    // The workbook exists by now but is not handed out, so it has to be released here.
    KVX_Xlsx().workbook_close(workbook);
    return nullptr;
  }
  return workbook;
}

// The library puts the workbook together when it is closed, so trouble such as a full disk can
// first show up here. Callers must check the result and not use the workbook or its sheet
// afterwards.
int KVX_SizeTopList::CloseWorkbook(lxw_workbook* workbook, KVX_AtomicFile* file, const char* fileName,
                                   const char* where) {
  uint32_t error = 0;
  if (!KVX_XlsxCloseFor(workbook, file, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot write report file - %s: %s", where, fileName,
               KVX_DescribeSaveFailure(fileName, error).c_str());
    return 0;
  }
  return 1;
}

// Unlike Percent it keeps the fraction: 1 of 8 gives 12.5. A zero total gives 0.0 instead of a
// division by zero.
double KVX_SizeTopList::Share(uint64_t part, uint64_t total) {
  if (part == 0 || total == 0) return 0.0;
  return static_cast<double>(part) / static_cast<double>(total) * 100.0;
}
