/*
 * Collects classified disk space reports and writes them as one consolidated HTML, PDF or XLSX
 * document. ProcessReport feeds a report to the classifier of a mode and keeps one copy of its
 * info per report id, along with the running totals. Save derives the host statistics from those
 * copies and picks the format. The three formats share BuildSummary, HostRows and Share, so their
 * figures agree, and run in the same order: summary, hosts, reports, then a section per
 * classifier. ClearAll releases the classifiers and info copies, which this object owns.
 */
#include "libqvcore/writers/KVX_SizeConsReport.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfPieChart.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/writers/KVX_SizeChangeWriter.h"
#include "libqvcore/writers/KVX_SizeStats.h"
#include "libqvcore/writers/KVX_SizeStatsHost.h"
#include "libtrestle/cls/KVX_CatListEx.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

// An entry becomes one line of the page's style element. Neighbouring literals without a comma
// between them form a single entry, so commas decide where lines end. The class names have to
// match the markup written below, such as hosts, reports, categories and bar.
const char* const kStyles[] = {
    "body { margin: 0; padding: 0; background-color: #FFFFFF; font-family: verdana, arial; font-size: 12px; }",
    "a { color: #305070; font-weight: bold;}",
    "div.caption { margin-top: 30px; margin-bottom: 20px; color: #305070; font-size: 16px; font-weight: bold; "
    "text-align: center;}",
    "table.summary { width: 400px; border: 1px solid #b0c0d0; background: #f4f4f4; margin-bottom: 10px; "
    "margin-left: auto; margin-right: auto; }",
    "table.summary td { padding: 2px 20px; text-align: left; font-size: 14px; }",
    "table.hosts { width: 100%; max-width: 1300px; border: 1px solid #b0c0d0; background: #f4f4f4; margin-bottom: 10px; "
    "margin-left: auto; margin-right: auto; }",
    "table.hosts th { padding: 12px; color: #204060; background: #d8e8f8; text-align: left; font-size: 14px; }",
    "table.hosts td { padding: 4px 12px; text-align: left; font-size: 14px; }",
    "table.reports { width: 100%; max-width: 1300px; border: 1px solid #b0c0d0; background: #f4f4f4; margin-bottom: 10px; "
    "margin-left: auto; margin-right: auto; }",
    "table.reports th { padding: 12px; color: #204060; background: #d8e8f8; text-align: left; font-size: 14px; }",
    "table.reports td { padding: 4px 12px; text-align: left; font-size: 14px; }",
    "table.categories { width: 100%; max-width: 1300px; border: 1px solid #b0c0d0; background: #f4f4f4; margin-bottom: 10px; "
    "margin-left: auto; margin-right: auto; }",
    "table.categories th { padding: 12px; color: #204060; background: #d8e8f8; text-align: left; font-size: 14px; "
    "}",
    "table.categories td { padding: 4px 12px; text-align: left; font-size: 14px; }",
    "table.dir { width: 100%; max-width: 1300px; border: 1px solid #b0c0d0; background: #f4f4f4; margin-bottom: 10px; "
    "margin-left: auto; margin-right: auto; }",
    "table.dir th { padding: 12px; color: #204060; background: #d8e8f8; text-align: left; font-size: 14px; }",
    "table.dir td { padding: 4px 12px; color: #202020; text-align: left; font-size: 14px; }",
    "tr.er td { background: #fbfbfb; }",
    "tr.fr td { padding-top: 12px; }",
    "tr.lr td { padding-bottom: 12px; }",
    "tr.selected { background: #ffffa0;}",
    "div.bar { width: 10px; height: 14px; border: 1px solid #80A0C0; background: #D0E0F0; }",
    "div.header { border-bottom: 1px solid #b0c0d0; background: #f4f4f4; padding: 14px; font-size: 14px; }",
    "footer { margin-top: 40px; border-top: 1px solid #b0c0d0; background: #f4f4f4; padding: 14px; font-size: "
    "14px; text-align: center; }",
    "div.message { width: 380px; margin-top: 20px; text-align: center; border: 1px solid #c0c0c0; background: "
    "#f0f0f0; padding: 10px; }",
    // A long name or path breaks inside its cell: the tables stay in the window.
    "td, th, div.caption { overflow-wrap: anywhere; }",
};

// Excel allows 31 characters in a sheet name. Stopping at 26 leaves five for the suffix that makes
// a name unique, enough for "_1234".
constexpr uint32_t kMaxSheetChars = 26;

// For text placed in the HTML page, in element content and in the quoted link addresses alike.
std::string Html(const char* text) { return KVX_FormatHtmlString(text); }
std::string Html(const std::string& text) { return KVX_FormatHtmlString(text.c_str()); }
// For text that goes into the PDF or into workbook properties and chart titles, where HTML escapes
// would show up literally.
std::string Clean(const char* text) { return KVX_RepairUtf8(text); }
std::string Clean(const std::string& text) { return KVX_RepairUtf8(text.c_str()); }

// Rows count from 0, so the first, third and fifth get the lighter background of the er class. The
// result begins with a space because it follows the tag name directly.
const char* Stripe(uint32_t row) { return row % 2 == 0 ? " class='er'" : ""; }

// A percentage: 1 of 4 gives 25.0. The zero test avoids a division by zero for an empty report,
// and the casts come before the division because an integer division would drop the fraction.
double Share(uint64_t value, uint64_t total) {
  if (value == 0 || total == 0) return 0.0;
  return static_cast<double>(value) / static_cast<double>(total) * 100.0;
}

// One pixel per whole percent, with the fraction cut off: 37.9 gives 37 and 0.4 gives 0. A share
// of 100 gives 100 pixels, within the 128 of the column. Values not above zero are caught first,
// since converting a negative double to an unsigned type is undefined.
uint32_t BarWidth(double share) { return share > 0 ? static_cast<uint32_t>(share) : 0; }

// The buffer ends with the call; the returned string holds its own copy of the text.
std::string SizeText(uint64_t bytes) {
  char buffer[KVX_NAME_SIZE];
  return KVX_FormatSize(bytes, buffer, sizeof(buffer));
}

std::string CountText(uint64_t count) {
  char buffer[KVX_NAME_SIZE];
  return KVX_FormatCount(count, "", buffer, sizeof(buffer));
}

// The figures of one host, worked out once so that the three formats do not each derive them from
// the statistics.
struct HostRow {
  std::string name;
  std::string lastReport;
  uint32_t reports;
  uint32_t files;
  uint64_t space;
  double share;
};

// The rows keep the order of the host list, so the list has to be sorted before this is called, as
// Save does.
std::vector<HostRow> HostRows(KVX_SizeStats* stats) {
  std::vector<HostRow> rows;
  for (auto* item = stats->GetHostList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeStatsHost* host = item->GetPayload();
    // The values are matched to the fields of HostRow by position; a field added or moved there
    // needs the same change here. The share is taken of the space of all hosts together.
    HostRow row{host->GetHostName(), "NA", host->GetReportCount(), host->GetTotalFiles(), host->GetTotalSpace(),
                Share(host->GetTotalSpace(), stats->GetTotalSpace())};
    KVX_SizeReportInfo* last = nullptr;
    // A host without a last report keeps the "NA" set above.
    if (host->GetLastReport(&last) && last != nullptr)
      row.lastReport = std::string(last->GetDate()) + " " + last->GetTime();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Letters, digits, space, hyphen and underscore, in ASCII only. This leaves out the characters
// Excel refuses in sheet names, such as the slash, colon and brackets, and also the bytes of
// multi-byte characters.
int SheetCharKept(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_';
}

}  // namespace

KVX_SizeConsReport::KVX_SizeConsReport(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {
  KVX_StrnCpy(m_reportTitle, "Quorvella Consolidated Report", sizeof(m_reportTitle));
  m_valid = 1;
}

KVX_SizeConsReport::~KVX_SizeConsReport() { ClearAll(); }

void KVX_SizeConsReport::SetReportTitle(const char* title) {
  KVX_StrnCpy(m_reportTitle, title, sizeof(m_reportTitle));
}

// Replaces the machine's own names in the summary. A null is stored as an empty string, and
// BuildSummary leaves out the field of an empty name rather than falling back to the real one.
void KVX_SizeConsReport::SetFixedMachine(const char* hostName, const char* userName) {
  m_fixedMachine = 1;
  m_fixedHost = hostName != nullptr ? hostName : "";
  m_fixedUser = userName != nullptr ? userName : "";
}

// One source of time for the summary, page headers, footer year and classifiers, so a fixed time
// reaches them all. Zero selects the clock.
uint64_t KVX_SizeConsReport::Now() const { return m_fixedTime != 0 ? m_fixedTime : KVX_GetAbsTime(); }

std::string KVX_SizeConsReport::DateTimeString() const {
  return KVX_SizeChangeWriter::DateText(Now(), "-") + " " + KVX_SizeChangeWriter::TimeText(Now());
}

const char* KVX_SizeConsReport::ProductName() const { return KVX_SizeChangeWriter::ProductName(m_config); }

std::string KVX_SizeConsReport::Caption(uint32_t mode) {
  return std::string("Disk Space Usage Per ") + KVP_GetClsModeDescription(mode);
}

// The payloads are released while the lists still hold them, because the pointers are reached
// through the list items. Classifiers go through their own Destroy, the report infos through
// delete.
int KVX_SizeConsReport::ClearAll() {
  for (auto* item = m_classifiers.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_classifiers.Clear();
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  m_reports.Clear();
  return 1;
}

// Returns the classifier kept for this mode, or creates one the first time the mode is asked for.
// Later reports of the same mode therefore meet the same classifier, which the Save methods then
// print as one section.
int KVX_SizeConsReport::GetClassifier(uint32_t mode, KVX_SizeClassifier** out) {
  if (m_classifiers.GetItem(mode, out)) return 1;
  // The unique_ptr owns the new classifier until the list has taken it, so the error returns below
  // free it. The nothrow form gives null instead of an exception, which the next test handles.
  std::unique_ptr<KVX_SizeClassifier> classifier(
      new (std::nothrow) KVX_SizeClassifier(m_config, m_user, m_options, nullptr));
  if (!classifier || !classifier->IsValid()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::GetClassifier: Cannot create classifier - %" PRIu32, mode);
    return 0;
  }
  if (!classifier->Init()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::GetClassifier: Cannot init classifier - %" PRIu32, mode);
    return 0;
  }
  // The date modes count back from one fixed moment for every report.
  classifier->SetRefTime(Now());
  // The list gets the bare pointer first and ownership is let go only after that succeeded.
  // Releasing earlier would leak the classifier if the list refused it.
  if (!m_classifiers.AddItemToTail(classifier.get(), mode)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::GetClassifier: Cannot add classifier - %" PRIu32, mode);
    return 0;
  }
  *out = classifier.release();
  return 1;
}

// May be called several times for one report, once for each mode wanted. Report 7 in two modes
// goes into two classifiers but adds one info copy, one to the report count and its files and
// space once.
int KVX_SizeConsReport::ProcessReport(KVX_SizeReportInfo* record, KVX_SizeReport* report, uint32_t mode) {
  if (record == nullptr || report == nullptr) return 0;
  KVX_SizeClassifier* classifier = nullptr;
  if (!GetClassifier(mode, &classifier)) return 0;
  if (!classifier->DoClassify(report, mode, 0, nullptr, nullptr)) return 0;
  // Tested after the classification, not before it: a known report still has to reach the
  // classifier of a further mode, but must not be counted again. This counts as success.
  if (m_reports.GetListItem(record->GetReportId()) != nullptr) return 1;
  // The list outlives the caller's record and ClearAll deletes its entries, so it needs a copy of
  // its own.
  KVX_SizeReportInfo* clone = record->Clone();
  if (clone == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::ProcessReport: cannot copy report info");
    return 0;
  }
  if (!m_reports.AddItemToTail(clone, record->GetReportId())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::ProcessReport: cannot add report info");
    // The list did not take the copy, so ClearAll would not find it.
    delete clone;
    return 0;
  }
  // The count and totals change only after the copy is in the list, which keeps the summary in
  // step with the reports listed below it.
  ++m_reportCount;
  KVX_SatAddTo(&m_totalFiles, report->GetTotalFiles());
  KVX_SatAddTo(&m_totalSpace, report->GetTotalSpace());
  return 1;
}

// The statistics are built anew from the info list for each call, and the hosts are sorted here,
// ahead of the writers. A failure in this preparation returns 0 without a message from this
// method.
int KVX_SizeConsReport::Save(const char* path, uint32_t format) {
  KVX_SizeStats stats;
  if (!stats.AddReportList(&m_reports) || !stats.UpdateStats() || !stats.SortHosts(3)) return 0;
  switch (format) {
    case 0: return SaveHtml(path, &stats);
    case 6: return SavePdf(path, &stats);
    case 9: return SaveExcel(path, &stats);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::Save: invalid report format - %" PRIu32, format);
      return 0;
  }
}

// Fills the fields that all three formats print in this order. The writers treat the last field
// specially, and HTML the first as well, so an added field may move that styling.
int KVX_SizeConsReport::BuildSummary(KVX_ConfigObj* summary, KVX_SizeStats* stats) {
  summary->AddField("Date", KVX_SizeChangeWriter::DateText(Now(), "-").c_str(), 0);
  summary->AddField("Time", KVX_SizeChangeWriter::TimeText(Now()).c_str(), 0);
  char buffer[KVX_NAME_SIZE];
  // With fixed names the machine is not asked at all, which keeps documents the same on different
  // machines.
  if (m_fixedMachine) {
    if (!m_fixedHost.empty()) summary->AddField("Host Name", m_fixedHost.c_str(), 0);
    if (!m_fixedUser.empty()) summary->AddField("User Name", m_fixedUser.c_str(), 0);
  } else {
    // A name that cannot be found drops its field; the summary goes on without it.
    if (KVX_GetHostName(buffer, sizeof(buffer))) summary->AddField("Host Name", buffer, 0);
    if (KVX_GetUserName(buffer, sizeof(buffer))) summary->AddField("User Name", buffer, 0);
  }
  // The report count and the space and file totals come from what ProcessReport added up, while
  // the number of servers comes from the statistics.
  summary->AddField("Reports", m_reportCount, 0);
  summary->AddField("Servers", stats->GetHostCount(), 0);
  summary->AddField("Disk Space", SizeText(m_totalSpace).c_str(), 0);
  summary->AddField("Total Files", CountText(m_totalFiles).c_str(), 0);
  return 1;
}

// ---- HTML

int KVX_SizeConsReport::SaveHtml(const char* path, KVX_SizeStats* stats) {
  KVX_AtomicFile file;
  uint32_t error = 0;
  // The null test comes before Open, and the message replaces a null path with an empty text,
  // since the format needs a string.
  if (path == nullptr || !file.Open(path, &error)) {
    // A document already at the path stays as it was.
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SaveHtml: Cannot create report file - %s",
               path != nullptr ? path : "");
    return 0;
  }
  // A failed step drops the document in the making: nothing partial is left.
  if (!SaveHeaderHtml(&file, m_reportTitle)) return 0;
  KVX_ConfigObj summary("Summary");
  if (!BuildSummary(&summary, stats)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SaveHtml: Cannot build report summary");
    return 0;
  }
  if (!SaveSummaryHtml(&file, m_reportTitle, &summary)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SaveHtml: Cannot add report summary");
    return 0;
  }
  if (!SaveReportIndexHtml(&file, stats)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SaveHtml: Cannot add report index");
    return 0;
  }
  // Sections come in the order in which the modes were first processed. The id of a list item is
  // its mode, which gives both the caption and the column heading.
  for (auto* item = m_classifiers.GetHead(); item != nullptr; item = item->GetNext())
    if (!SaveCategoriesHtml(&file, item->GetPayload(), Caption(item->GetId()).c_str(), item->GetId(), 0)) return 0;
  // Commit comes after the closing tags, so the path receives a complete page or none.
  if (!SaveHtmlTailer(&file) || !file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SaveHtml: Cannot close report file - %s", path);
    return 0;
  }
  return 1;
}

int KVX_SizeConsReport::SaveHeaderHtml(KVX_AtomicFile* file, const char* title) {
  const std::string lines[] = {"<!DOCTYPE html>", "<html lang=\"en\">", "<head>", "<meta charset=\"utf-8\">",
                               "<title>" + Html(title) + "</title>", "<style>"};
  for (const std::string& line : lines)
    if (!file->WriteLine(line)) return 0;
  // Written without Html: these are constants, and browsers do not decode character escapes inside
  // a style element.
  for (const char* style : kStyles)
    if (!file->WriteLine(style, strlen(style))) return 0;
  const std::string tail[] = {
      "</style>",
      "</head>",
      "<body>",
      "<div class='header'>",
      "<table width=100% class='header' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0><tr>",
      "<td>Generated By: <a href='" + Html(KVX_SizeChangeWriter::ProductUrl(m_config)) + "'>" +
          Html(ProductName()) + " v" + KVP_PRODUCT_VERSION + "</a></td>",
      "<td></td><td align=right>" + DateTimeString() + "</td>",
      "</tr></table></div>"};
  for (const std::string& line : tail)
    if (!file->WriteLine(line)) return 0;
  return 1;
}

// One table row per field. The first row gets extra space above and the last extra space below; a
// single field gets only the space above, because the test for the last is in the else branch.
int KVX_SizeConsReport::SaveSummaryHtml(KVX_AtomicFile* file, const char* title, KVX_ConfigObj* summary) {
  if (!file->WriteLine("<div class='caption'>" + Html(title) + "</div>") ||
      !file->WriteLine(std::string("<table class='summary' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>")))
    return 0;
  for (KVX_Field* field = summary->GetHead(); field != nullptr; field = field->GetNext()) {
    std::string style;
    if (field == summary->GetHead()) style = " style='padding-top: 10px;'";
    else if (field->GetNext() == nullptr) style = " style='padding-bottom: 10px;'";
    if (!file->WriteLine("<tr><td" + style + ">" + Html(field->GetName()) + "</td><td" + style + ">" +
                         Html(field->GetValue()) + "</td></tr>"))
      return 0;
  }
  return file->WriteLine(std::string("</table>"));
}

// Hosts first, then the reports; when the hosts fail, the reports are not attempted.
int KVX_SizeConsReport::SaveReportIndexHtml(KVX_AtomicFile* file, KVX_SizeStats* stats) {
  return SaveHostsHtml(file, stats, "Servers and NAS Storage Devices") &&
         SaveReportsHtml(file, stats, "Disk Space Analysis Reports Included in Summary");
}

// One row per host, with the share both as a number and as a bar.
int KVX_SizeConsReport::SaveHostsHtml(KVX_AtomicFile* file, KVX_SizeStats* stats, const char* caption) {
  if (!file->WriteLine("<div class='caption'>" + Html(caption) + "</div>") ||
      !file->WriteLine(std::string("<table class='hosts' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>")) ||
      !file->WriteLine(std::string("<tr><th>Host Name</th><th>Last Report</th><th>Reports</th><th>File Count</th>"
                                   "<th width=120>Disk Space</th><th width=128>Disk Space (%)</th><th width=128>"
                                   "</th></tr>")))
    return 0;
  uint32_t row = 0;
  for (const HostRow& host : HostRows(stats)) {
    // The strings made in the arguments live until Format returns, so their c_str() pointers hold
    // for the call. The percent sign is passed as a character for %c. A share of 12.5 prints
    // "12.50 %" beside a bar of 12 pixels.
    std::string line = KVX_SizeChangeWriter::Format(
        "<tr%s><td>%s</td><td>%s</td><td>%" PRIu32 "</td><td>%s</td><td>%s</td><td>%s %c</td><td><div "
        "class='bar' style='width: %" PRIu32 "px;'></div></td></tr>",
        Stripe(row++), Html(host.name).c_str(), Html(host.lastReport).c_str(), host.reports,
        CountText(host.files).c_str(), SizeText(host.space).c_str(),
        KVX_SizeChangeWriter::Decimal2(host.share).c_str(), '%', BarWidth(host.share));
    if (!file->WriteLine(line)) return 0;
  }
  return file->WriteLine(std::string("</table>"));
}

int KVX_SizeConsReport::SaveReportsHtml(KVX_AtomicFile* file, KVX_SizeStats*, const char* caption) {
  if (!file->WriteLine("<div class='caption'>" + Html(caption) + "</div>") ||
      !file->WriteLine(
          std::string("<table class='reports' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>")) ||
      !file->WriteLine(std::string("<tr><th>Date</th><th>Time</th><th>Command Name</th><th>Host Name</th>"
                                   "<th width=120>File Count</th><th width=128>Disk Space</th></tr>")))
    return 0;
  uint32_t row = 0;
  // One buffer serves all rows; Html copies the short name out before the next row overwrites it.
  char shortName[KVX_NAME_SIZE];
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* info = item->GetPayload();
    // The command name is shortened first and escaped second. The other way round, the cut could
    // fall inside an escape and leave broken markup.
    std::string line = std::string("<tr") + Stripe(row++) + "><td>" + Html(info->GetDate()) + "</td><td>" +
                       Html(info->GetTime()) + "</td><td>" +
                       Html(KVX_BuildShortName(info->GetCommandName(), 34, shortName, sizeof(shortName))) +
                       "</td><td>" + Html(info->GetHostName()) + "</td><td>" + CountText(info->GetTotalFiles()) +
                       "</td><td>" + SizeText(info->GetTotalSpace()) + "</td></tr>";
    if (!file->WriteLine(line)) return 0;
  }
  return file->WriteLine(std::string("</table>"));
}

// One table for one classifier. The value list has to be built after Init and Sort, since the rows
// below are read from it.
int KVX_SizeConsReport::SaveCategoriesHtml(KVX_AtomicFile* file, KVX_SizeClassifier* classifier,
                                           const char* caption, uint32_t mode, uint32_t sortMode) {
  KVX_CatListEx list;
  if (!list.Init(classifier->GetCatHash()) || !list.Sort(sortMode)) return 0;
  if (!list.BuildValueList(m_maxCategories)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SaveCategoriesHtml: cannot build value list");
    return 0;
  }
  if (!file->WriteLine("<div class='caption'>" + Html(caption) + "</div>") ||
      !file->WriteLine(
          std::string("<table class='categories' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>")) ||
      !file->WriteLine("<tr><th>" + Html(KVP_GetClsModeDescription(mode)) +
                       "</th><th width=120>Total Files</th><th width=120>Disk Space</th><th width=120>Percent</th>"
                       "<th width=128></th></tr>"))
    return 0;
  for (uint32_t i = 0; i < list.GetValueCount(); ++i) {
    const tagKVX_CAT_VALUE& value = list.GetValue(i);
    // The percentage is of the classifier's whole space, not of the sum of the rows shown, so it
    // stays right when the list is limited.
    double share = Share(value.size, classifier->GetTotalSpace());
    std::string line = KVX_SizeChangeWriter::Format(
        "<tr%s><td>%s</td><td>%s</td><td>%s</td><td>%s %c</td><td><div class='bar' style='width: %" PRIu32
        "px;'></div></td></tr>",
        Stripe(i), Html(value.name).c_str(), CountText(value.files).c_str(), SizeText(value.size).c_str(),
        KVX_SizeChangeWriter::Decimal2(share).c_str(), '%', BarWidth(share));
    if (!file->WriteLine(line)) return 0;
  }
  return file->WriteLine(std::string("</table>"));
}

int KVX_SizeConsReport::SaveHtmlTailer(KVX_AtomicFile* file) {
  tagKVX_DATE date{1970, 1, 1};
  KVX_ConvertAbsTime(Now(), &date, nullptr);
  std::string footer = "<footer>Generated By: <a href='" + Html(KVX_SizeChangeWriter::ProductUrl(m_config)) +
                       "'>" + Html(ProductName()) + " v" + KVP_PRODUCT_VERSION + "</a> &copy; " +
                       std::to_string(date.year) + "</footer>";
  return file->WriteLine(footer) && file->WriteLine(std::string("</body>")) &&
         file->WriteLine(std::string("</html>"));
}

// ---- PDF

int KVX_SizeConsReport::SavePdf(const char* path, KVX_SizeStats* stats) {
  // A null path returns 0 without a message, unlike in SaveHtml and SaveExcel.
  if (path == nullptr) return 0;
  KVX_PdfDocument document;
  // Named copies, because both texts are used several times below and a temporary would end with
  // its statement.
  std::string title = Clean(m_reportTitle);
  std::string product = Clean(ProductName());
  document.SetHeaderLeft(title.c_str());
  document.SetHeaderRight(KVX_SizeChangeWriter::DateText(Now(), "-").c_str());
  document.SetFooterLeft((product + " v" + KVP_PRODUCT_VERSION).c_str());
  document.SetFooterRight(KVX_SizeChangeWriter::ProductUrl(m_config));
  // The title serves as subject too. Without a user no fonts are named and both are passed as
  // null.
  if (!document.Init(0, title.c_str(), product.c_str(), title.c_str(),
                     m_user != nullptr ? m_user->GetDefaultFont() : nullptr,
                     m_user != nullptr ? m_user->GetCaptionFont() : nullptr)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SavePdf: Cannot init PDF document.");
    return 0;
  }
  KVX_ConfigObj summary("Summary");
  if (!BuildSummary(&summary, stats)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SavePdf: Cannot build report summary");
    return 0;
  }
  if (!SaveSummaryPdf(&document, m_reportTitle, &summary)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SavePdf: Cannot add report summary");
    return 0;
  }
  if (!SaveReportIndexPdf(&document, stats)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SavePdf: Cannot add report index");
    return 0;
  }
  // A failed section ends the whole document; the save below is then not reached.
  for (auto* item = m_classifiers.GetHead(); item != nullptr; item = item->GetNext())
    if (!SaveCategoriesPdf(&document, item->GetPayload(), Caption(item->GetId()).c_str(), item->GetId(), 0))
      return 0;
  if (!document.Save(path)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SavePdf: Cannot save PDF document - %s", path);
    return 0;
  }
  return 1;
}

// Adds the first page, on which the report index then continues, since that method adds none
// itself. The summary therefore has to be written before it.
int KVX_SizeConsReport::SaveSummaryPdf(KVX_PdfDocument* document, const char* title, KVX_ConfigObj* summary) {
  // The member name that begins the messages of this method, kept in one place.
  const char* where = "KVX_SizeConsReport::SaveSummaryPdf";
  if (!document->AddPage()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot add PDF document page.", where);
    return 0;
  }
  KVX_PdfTable table(document, Clean(title).c_str(), 1);
  if (!table.OpenHeader(18) || !table.AddColumn(140, "Property") || !table.AddColumn(160, "Value")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open PDF table header.", where);
    return 0;
  }
  if (!table.CloseHeader()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close PDF table header.", where);
    return 0;
  }
  // Two data calls for the two columns opened above; the number and order have to agree.
  for (KVX_Field* field = summary->GetHead(); field != nullptr; field = field->GetNext()) {
    if (!table.OpenRow() || !table.AddDataText(Clean(field->GetName()).c_str()) ||
        !table.AddDataText(Clean(field->GetValue()).c_str())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open PDF table row.", where);
      return 0;
    }
    if (!table.CloseRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close PDF table row.", where);
      return 0;
    }
  }
  if (!table.Close()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close PDF table.", where);
    return 0;
  }
  return 1;
}

int KVX_SizeConsReport::SaveReportIndexPdf(KVX_PdfDocument* document, KVX_SizeStats* stats) {
  // The messages name the summary writer's member, as the product has them.
  const char* where = "KVX_SizeReportSummaryPdf::AddReportIndex";
  // Built once and used for both the chart and the table, so the two show the same hosts in the
  // same order.
  std::vector<HostRow> hosts = HostRows(stats);
  // With a single host the pie would be one full circle and say nothing, so it is left out.
  if (stats->GetHostCount() > 1) {
    KVX_PdfPieChart chart(document, "Disk Space Usage Per Server", 3, 0, 0);
    // Hosts without any space are skipped here, as they would have no slice, but still get a row
    // in the table below.
    for (const HostRow& host : hosts)
      if (host.space != 0 && !chart.AddValue(Clean(host.name).c_str(), static_cast<double>(host.space), 0)) return 0;
    if (!chart.Close()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close hosts chart.", where);
      return 0;
    }
  }
  KVX_PdfTable hostTable(document, "Servers and NAS Storage Devices", 1);
  // Six columns, filled by six data calls per row in the same order. The share goes in last, as a
  // progress entry instead of text.
  if (!hostTable.OpenHeader(18) || !hostTable.AddColumn(0, "Host Name") || !hostTable.AddColumn(130, "Last Report") ||
      !hostTable.AddColumn(60, "Reports") || !hostTable.AddColumn(80, "File Count") ||
      !hostTable.AddColumn(80, "Disk Space") || !hostTable.AddColumn(80, "Disk Space (%)")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open hosts table header.", where);
    return 0;
  }
  if (!hostTable.CloseHeader()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close hosts table header.", where);
    return 0;
  }
  for (const HostRow& host : hosts) {
    if (!hostTable.OpenRow() || !hostTable.AddDataText(Clean(host.name).c_str()) ||
        !hostTable.AddDataText(Clean(host.lastReport).c_str()) ||
        !hostTable.AddDataString("%" PRIu32, host.reports) || !hostTable.AddDataText(CountText(host.files).c_str()) ||
        !hostTable.AddDataText(SizeText(host.space).c_str()) || !hostTable.AddDataProgress(68, host.share)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open hosts table row.", where);
      return 0;
    }
    if (!hostTable.CloseRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close Hosts table row.", where);
      return 0;
    }
  }
  if (!hostTable.Close()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close hosts table.", where);
    return 0;
  }
  // This heading is shorter than the one used for the same table in HTML and XLSX.
  KVX_PdfTable reportTable(document, "Analysis Reports Included in Summary", 1);
  if (!reportTable.OpenHeader(18) || !reportTable.AddColumn(70, "Date") || !reportTable.AddColumn(60, "Time") ||
      !reportTable.AddColumn(0, "Command Name") || !reportTable.AddColumn(80, "Host Name") ||
      !reportTable.AddColumn(80, "File Count") || !reportTable.AddColumn(80, "Disk Space")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open reports table header.", where);
    return 0;
  }
  if (!reportTable.CloseHeader()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close reports table header.", where);
    return 0;
  }
  // Reused for each row; Clean copies the text out before the next row is built.
  char shortName[KVX_NAME_SIZE];
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* info = item->GetPayload();
    // Clean runs on the already shortened command name, so a multi-byte character split by the cut
    // would be repaired as well.
    if (!reportTable.OpenRow() || !reportTable.AddDataText(Clean(info->GetDate()).c_str()) ||
        !reportTable.AddDataText(Clean(info->GetTime()).c_str()) ||
        !reportTable.AddDataText(
            Clean(KVX_BuildShortName(info->GetCommandName(), 34, shortName, sizeof(shortName))).c_str()) ||
        !reportTable.AddDataText(Clean(info->GetHostName()).c_str()) ||
        !reportTable.AddDataText(CountText(info->GetTotalFiles()).c_str()) ||
        !reportTable.AddDataText(SizeText(info->GetTotalSpace()).c_str())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open reports table row.", where);
      return 0;
    }
    if (!reportTable.CloseRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close reports table row.", where);
      return 0;
    }
  }
  if (!reportTable.Close()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close reports table.", where);
    return 0;
  }
  return 1;
}

// Chart and table work on the same sorted list, which keeps slices and rows in the same order. The
// chart comes first because it adds the page that the table then follows on.
int KVX_SizeConsReport::SaveCategoriesPdf(KVX_PdfDocument* document, KVX_SizeClassifier* classifier,
                                          const char* caption, uint32_t mode, uint32_t sortMode) {
  KVX_CatListEx list;
  if (!list.Init(classifier->GetCatHash()) || !list.Sort(sortMode)) return 0;
  return SaveCategoriesChartPdf(document, classifier, &list, caption, mode, 0) &&
         SaveCategoriesTablePdf(document, classifier, &list, caption, mode, 0);
}

int KVX_SizeConsReport::SaveCategoriesChartPdf(KVX_PdfDocument* document, KVX_SizeClassifier*, KVX_CatListEx* list,
                                               const char* caption, uint32_t, uint32_t) {
  // Every category section starts a page of its own.
  if (!document->AddPage()) return 0;
  KVX_PdfPieChart chart(document, Clean(caption).c_str(), 3, 180, 100);
  // Goes through the categories themselves, not the value list, which is built afterwards for the
  // table. A category without space is passed on too, unlike a host in the server chart.
  for (uint32_t i = 0; i < list->GetCount(); ++i) {
    const tagKVX_CLS_CATEGORY* category = list->GetCategory(i);
    if (!chart.AddValue(Clean(category->name).c_str(), static_cast<double>(category->space), 0)) return 0;
  }
  return chart.Close();
}

// Prints the section's table below its chart. The messages use a member name slightly different
// from this one, which matters when searching for them.
int KVX_SizeConsReport::SaveCategoriesTablePdf(KVX_PdfDocument* document, KVX_SizeClassifier* classifier,
                                               KVX_CatListEx* list, const char* caption, uint32_t mode, uint32_t) {
  const char* where = "KVX_SizeConsReport::SaveCategoriesPdfTable";
  // The loop below reads values, and these exist only after this call; the caller has initialized
  // and sorted the list.
  if (!list->BuildValueList(m_maxCategories)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: cannot build value list", where);
    return 0;
  }
  KVX_PdfTable table(document, Clean(caption).c_str(), 1);
  if (!table.OpenHeader(18) || !table.AddColumn(0, KVP_GetClsModeDescription(mode)) ||
      !table.AddColumn(80, "Total Files") || !table.AddColumn(80, "Disk Space") || !table.AddColumn(80, "Percent")) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open PDF table header.", where);
    return 0;
  }
  if (!table.CloseHeader()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close PDF table header.", where);
    return 0;
  }
  for (uint32_t i = 0; i < list->GetValueCount(); ++i) {
    const tagKVX_CAT_VALUE& value = list->GetValue(i);
    // The file count is printed as a plain number here, while the HTML and XLSX tables pass it
    // through CountText. The share is again of the classifier's whole space.
    if (!table.OpenRow() || !table.AddDataText(Clean(value.name).c_str()) ||
        !table.AddDataString("%" PRIu32, value.files) || !table.AddDataText(SizeText(value.size).c_str()) ||
        !table.AddDataProgress(68, Share(value.size, classifier->GetTotalSpace()))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot open PDF table row.", where);
      return 0;
    }
    if (!table.CloseRow()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close PDF table row.", where);
      return 0;
    }
  }
  if (!table.Close()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot close PDF table.", where);
    return 0;
  }
  return 1;
}

// ---- XLSX

namespace {

// The way into a sheet for text that varies; fixed headings are written directly. libxlsxwriter
// keeps its own copy of the string, so the temporary may end with the statement. Rows and columns
// count from 0.
void WriteCell(lxw_worksheet* sheet, uint32_t row, uint32_t column, const std::string& text, lxw_format* format) {
  KVX_Xlsx().worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), KVX_FormatCellText(text.c_str()).c_str(),
                                    format);
}

}  // namespace

// Looks through the names given out so far. KVX_StrCompareNoCase is used here as true for a match,
// the opposite of strcmp.
int KVX_SizeConsReport::IsNameTaken(const char* name) const {
  // The workbook refuses two sheets whose names differ only in case.
  for (KVX_Field* field = m_worksheetNames.GetHead(); field != nullptr; field = field->GetNext())
    if (KVX_StrCompareNoCase(field->GetName(), name)) return 1;
  return 0;
}

// Turns a text into a sheet name not yet handed out and records it. "A/B" gives "A_B"; if that is
// taken, "A_B_1" is tried, then "A_B_2". The caller has to use the returned name both for the
// sheet and for chart ranges, since it may differ from the text.
int KVX_SizeConsReport::BuildWorksheetNameExcel(const char* text, char* out, uint32_t length) {
  std::string name;
  uint32_t characters = 0;
  // The limit counts characters, not bytes: the two bytes C3 A9 make one "_" and count once.
  // Skipping continuation bytes cannot run past the end, because the final zero is not one. A null
  // text is read as an empty one.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
       *p != 0 && characters < kMaxSheetChars; ++characters) {
    uint32_t c = *p++;
    name += SheetCharKept(c) ? static_cast<char>(c) : '_';
    // One "_" for the whole of a multi-byte character.
    if (c >= 0xC0)
      while ((*p & 0xC0) == 0x80) ++p;
  }
  std::string candidate = name;
  // The number is added to the original name, not to the last candidate, so suffixes do not pile
  // up. The list of names is finite, so a free one is found.
  for (uint32_t n = 1; IsNameTaken(candidate.c_str()); ++n) candidate = name + "_" + std::to_string(n);
  // Recorded at once, so the next call sees it. A name that cannot be recorded is not handed out.
  if (!m_worksheetNames.AddField(candidate.c_str(), "", 0)) return 0;
  if (out != nullptr && length > 0) KVX_StrnCpy(out, candidate.c_str(), length);
  return 1;
}

// Adds a sheet with its heading line in row 0 and sets the caller's row to 2, which leaves one
// empty row before the content.
int KVX_SizeConsReport::AddWorksheetExcel(const char* title, const char* name, lxw_workbook* workbook,
                                          lxw_worksheet** out, uint32_t* row) {
  // libxlsxwriter returns null for a name it refuses, such as one that is too long or already in
  // use.
  lxw_worksheet* sheet = KVX_Xlsx().workbook_add_worksheet(workbook, name);
  if (sheet == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::AddWorksheet: cannot add worksheet - %s", name);
    return 0;
  }
  // Column 0 stays empty as a narrow margin, so content starts in column 1. The product text goes
  // to column 4, clear of the wide first columns.
  WriteCell(sheet, 0, 1, KVX_SizeChangeWriter::DateText(Now(), "-") + " - " + title, m_formats.header);
  WriteCell(sheet, 0, 4, std::string("Generated By: ") + ProductName() + " v" + KVP_PRODUCT_VERSION,
            m_formats.header);
  *out = sheet;
  *row = 2;
  return 1;
}

// Writes the workbook: one sheet for summary, hosts and reports, then a sheet per classifier with
// its chart and table. The row variable is handed from section to section, and each moves it to
// where the next may start.
int KVX_SizeConsReport::SaveExcel(const char* path, KVX_SizeStats* stats) {
  KVX_AtomicFile file;
  uint32_t error = 0;
  lxw_workbook* workbook = nullptr;
  // The workbook is created only when the file has been opened. The reason is added to the message
  // only when there is a path and an error number.
  if (path == nullptr || !file.Open(path, &error) || (workbook = KVX_XlsxNewFor(&file, &error)) == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportSummaryExcel::DoExport: cannot create Excel workbook file - %s%s",
               path != nullptr ? path : "",
               path != nullptr && error != 0 ? (": " + KVX_DescribeSaveFailure(path, error)).c_str() : "");
    return 0;
  }
  // Every failure below frees the workbook unwritten (and the temporary goes
  // with the file object).
  auto fail = [&]() {
    // The formats belong to the workbook and go with it, so the pointers to them are reset right
    // after the free.
    KVX_Xlsx().lxw_workbook_free(workbook);
    m_formats.Reset();
    return 0;
  };
  // The properties structure holds bare pointers, so these strings have to live until
  // workbook_set_properties has been called.
  std::string title = Clean(m_reportTitle);
  std::string subject = title;
  std::string author = Clean(ProductName());
  std::string category = "Disk Space Analysis";
  std::string keywords = category;
  lxw_doc_properties properties;
  // Fields left at null are not set, which spares naming the properties not used here.
  memset(&properties, 0, sizeof(properties));
  properties.title = title.data();
  properties.subject = subject.data();
  properties.author = author.data();
  properties.category = category.data();
  properties.keywords = keywords.data();
  KVX_Xlsx().workbook_set_properties(workbook, &properties);
  // Formats cannot be shared between workbooks, so they are made anew for this one, before the
  // first cell is written.
  if (!InitFormatsExcel(workbook)) return fail();

  lxw_worksheet* sheet = nullptr;
  uint32_t row = 2;
  // The name "Summary" is repeated in the chart ranges of AddHostsExcel. Renaming the sheet here
  // alone would leave that chart pointing to a sheet that does not exist.
  if (!AddWorksheetExcel(m_reportTitle, "Summary", workbook, &sheet, &row)) return fail();
  // Widths are in characters: a margin of 3, then 40 and 30, then 20 for columns 3 to 6. The scale
  // of the host chart is matched to these widths.
  KVX_Xlsx().worksheet_set_column(sheet, 0, 0, 3, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 1, 1, 40, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 2, 2, 30, nullptr);
  KVX_Xlsx().worksheet_set_column(sheet, 3, 6, 20, nullptr);
  KVX_ConfigObj summary("Summary");
  if (!BuildSummary(&summary, stats)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SavePdf: Cannot build report summary");
    return fail();
  }
  // With eight summary fields the title is in row 2, the headings in 4 and the fields in 5 to 12;
  // the host section then starts in row 14.
  if (!AddSummaryExcel(sheet, m_reportTitle, &summary, &row) ||
      !AddHostsExcel(workbook, sheet, "Servers and NAS Storage Devices", stats, &row) ||
      !AddReportsExcel(sheet, "Disk Space Analysis Reports Included in Summary", &row))
    return fail();
  for (auto* item = m_classifiers.GetHead(); item != nullptr; item = item->GetNext()) {
    uint32_t mode = item->GetId();
    char name[KVX_NAME_SIZE];
    // The description with an "s" added becomes the sheet name, after unsuitable characters are
    // replaced and a number is added if needed.
    if (!BuildWorksheetNameExcel((std::string(KVP_GetClsModeDescription(mode)) + "s").c_str(), name, sizeof(name)))
      return fail();
    lxw_worksheet* modeSheet = nullptr;
    uint32_t modeRow = 2;
    if (!AddWorksheetExcel(m_reportTitle, name, workbook, &modeSheet, &modeRow)) return fail();
    KVX_Xlsx().worksheet_set_column(modeSheet, 0, 0, 3, nullptr);
    KVX_Xlsx().worksheet_set_column(modeSheet, 1, 1, 40, nullptr);
    KVX_Xlsx().worksheet_set_column(modeSheet, 2, 2, 30, nullptr);
    // Up to column 5 here, one fewer than on the summary sheet, because the category table ends
    // there.
    KVX_Xlsx().worksheet_set_column(modeSheet, 3, 5, 20, nullptr);
    // Gets the name as built above, since the chart refers to its data by sheet name.
    if (!AddCategoriesExcel(workbook, modeSheet, name, item->GetPayload(), Caption(mode).c_str(), mode, 0,
                            &modeRow))
      return fail();
  }
  // From here on fail() is not used, as it is meant for a workbook that is still open. The formats
  // are reset whether or not the close worked, and the outcome is tested after that.
  const int closed = KVX_XlsxCloseFor(workbook, &file, &error);
  m_formats.Reset();
  if (!closed) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SaveExcel: Cannot write report file - %s: %s", path,
               KVX_DescribeSaveFailure(path, error).c_str());
    return 0;
  }
  return 1;
}

// Title in the starting row, one row empty, headings, then the fields. The row passed back leaves
// one empty row below the table.
int KVX_SizeConsReport::AddSummaryExcel(lxw_worksheet* sheet, const char* title, KVX_ConfigObj* summary,
                                        uint32_t* row) {
  uint32_t r = *row;
  WriteCell(sheet, r, 1, title, m_formats.title);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 1, "Status", m_formats.tableHeader);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 2, "Value", m_formats.tableHeader);
  uint32_t at = r + 3;
  for (KVX_Field* field = summary->GetHead(); field != nullptr; field = field->GetNext(), ++at) {
    // The last row has a format of its own, and a field without a successor is the last.
    lxw_format* format = field->GetNext() == nullptr ? m_formats.lastRowText : m_formats.rowText;
    WriteCell(sheet, at, 1, field->GetName(), format);
    WriteCell(sheet, at, 2, field->GetValue(), format);
  }
  *row = at + 1;
  return 1;
}

// Host table with a pie chart below it when there is more than one host. The sheet passed in has
// to be the one named "Summary", because the chart ranges use that name.
int KVX_SizeConsReport::AddHostsExcel(lxw_workbook* workbook, lxw_worksheet* sheet, const char* caption,
                                      KVX_SizeStats* stats, uint32_t* row) {
  uint32_t r = *row;
  WriteCell(sheet, r, 1, caption, m_formats.title);
  const char* headers[] = {"Host Name", "Last Report", "Reports", "File Count", "Disk Space", "Disk Space (%)"};
  // Six headings for columns 1 to 6; the loop bound has to follow the array if a heading is added.
  for (uint32_t i = 0; i < 6; ++i)
    KVX_Xlsx().worksheet_write_string(sheet, r + 2, static_cast<lxw_col_t>(i + 1), headers[i], m_formats.tableHeader);
  std::vector<HostRow> hosts = HostRows(stats);
  uint32_t at = r + 3;
  for (size_t i = 0; i < hosts.size(); ++i, ++at) {
    int last = i + 1 == hosts.size();
    lxw_format* text = last ? m_formats.lastRowText : m_formats.rowText;
    WriteCell(sheet, at, 1, hosts[i].name, text);
    WriteCell(sheet, at, 2, hosts[i].lastReport, text);
    WriteCell(sheet, at, 3, std::to_string(hosts[i].reports), text);
    WriteCell(sheet, at, 4, CountText(hosts[i].files), text);
    WriteCell(sheet, at, 5, SizeText(hosts[i].space), text);
    // Written as a number, not as text, because the chart takes its values from this column.
    KVX_Xlsx().worksheet_write_number(sheet, at, 6, hosts[i].share,
                                      last ? m_formats.lastRowDecimal : m_formats.rowDecimal);
  }
  // The last row written. With no hosts it is the heading row, r + 2, and the section ends right
  // below it.
  uint32_t lastRow = at - 1;
  if (hosts.size() > 1) {
    lxw_chart* chart = KVX_Xlsx().workbook_add_chart(workbook, LXW_CHART_PIE);
    if (chart == nullptr) return 0;
    std::string name = Clean(caption);
    KVX_Xlsx().chart_title_set_name(chart, name.c_str());
    lxw_chart_series* series = KVX_Xlsx().chart_add_series(chart, nullptr, nullptr);
    if (series == nullptr) return 0;
    // Ranges include both ends. With r = 14 and two hosts they cover rows 17 to 18, names from
    // column 1 and shares from column 6.
    KVX_Xlsx().chart_series_set_categories(series, "Summary", r + 3, 1, lastRow, 1);
    KVX_Xlsx().chart_series_set_values(series, "Summary", r + 3, 6, lastRow, 6);
    KVX_Xlsx().chart_series_set_name(series, name.c_str());
    KVX_Xlsx().chart_set_style(chart, 10);
    lxw_chart_options options;
    memset(&options, 0, sizeof(options));
    // The default chart is 480 pixels wide, so this gives 1080. Columns 1 to 6 are 285, 215 and
    // four times 145 pixels wide, also 1080, so the chart is as wide as the table.
    options.x_scale = 2.25;
    // The default height of 288 pixels becomes about 403, a little over 20 rows of 20 pixels. The
    // chart starts two rows below the table and the next section 23 rows below it, just past the
    // chart. A taller chart needs a larger step there.
    options.y_scale = 1.4;
    if (KVX_Xlsx().worksheet_insert_chart_opt(sheet, lastRow + 2, 1, chart, &options) != LXW_NO_ERROR) return 0;
    *row = lastRow + 1 + 22;
  } else {
    *row = lastRow + 1 + 1;
  }
  return 1;
}

// One row per report in list order, with no chart. Unlike in HTML and PDF the command name is
// written in full.
int KVX_SizeConsReport::AddReportsExcel(lxw_worksheet* sheet, const char* caption, uint32_t* row) {
  uint32_t r = *row;
  WriteCell(sheet, r, 1, caption, m_formats.title);
  const char* headers[] = {"Host Name", "Command Name", "Report Date", "Report Time", "File Count", "Disk Space"};
  for (uint32_t i = 0; i < 6; ++i)
    KVX_Xlsx().worksheet_write_string(sheet, r + 2, static_cast<lxw_col_t>(i + 1), headers[i], m_formats.tableHeader);
  uint32_t at = r + 3;
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext(), ++at) {
    KVX_SizeReportInfo* info = item->GetPayload();
    // The end of the list is found by looking ahead, which spares a separate count. With no
    // reports the headings stand alone.
    lxw_format* text = item->GetNext() == nullptr ? m_formats.lastRowText : m_formats.rowText;
    WriteCell(sheet, at, 1, info->GetHostName(), text);
    WriteCell(sheet, at, 2, info->GetCommandName(), text);
    WriteCell(sheet, at, 3, info->GetDate(), text);
    WriteCell(sheet, at, 4, info->GetTime(), text);
    WriteCell(sheet, at, 5, CountText(info->GetTotalFiles()), text);
    WriteCell(sheet, at, 6, SizeText(info->GetTotalSpace()), text);
  }
  *row = at + 1;
  return 1;
}

// Category table with its pie chart above it, unlike the host section, where the chart is below.
// The rows come from the value list, built after sorting.
int KVX_SizeConsReport::AddCategoriesExcel(lxw_workbook* workbook, lxw_worksheet* sheet, const char* name,
                                           KVX_SizeClassifier* classifier, const char* caption, uint32_t,
                                           uint32_t sortMode, uint32_t* row) {
  KVX_CatListEx list;
  if (!list.Init(classifier->GetCatHash()) || !list.Sort(sortMode)) return 0;
  if (!list.BuildValueList(m_maxCategories)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeConsReport::SaveCategoriesHtml: cannot build value list");
    return 0;
  }
  uint32_t count = list.GetValueCount();
  uint32_t anchor = *row;
  // Decided before anything is written, since the chart's space lies above the table. With a
  // starting row of 2 and three values the caption is in row 19, the headings in 21 and the values
  // in 22 to 24. One value or none means no chart and no gap.
  uint32_t r = count > 1 ? anchor + 17 : anchor;
  WriteCell(sheet, r, 1, caption, m_formats.title);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 1, "Category", m_formats.tableHeader);
  // Column 2 holds no text but gets the heading format, so the category area looks unbroken across
  // columns 1 and 2. The rows below do the same.
  KVX_Xlsx().worksheet_write_blank(sheet, r + 2, 2, m_formats.tableHeader);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 3, "Total Files", m_formats.tableHeader);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 4, "Disk Space", m_formats.tableHeader);
  KVX_Xlsx().worksheet_write_string(sheet, r + 2, 5, "Percent", m_formats.tableHeader);
  uint32_t at = r + 3;
  for (uint32_t i = 0; i < count; ++i, ++at) {
    const tagKVX_CAT_VALUE& value = list.GetValue(i);
    int last = i + 1 == count;
    lxw_format* text = last ? m_formats.lastRowText : m_formats.rowText;
    WriteCell(sheet, at, 1, value.name, text);
    KVX_Xlsx().worksheet_write_blank(sheet, at, 2, text);
    WriteCell(sheet, at, 3, CountText(value.files), text);
    WriteCell(sheet, at, 4, SizeText(value.size), text);
    // A number for the chart to read, as in the host table.
    KVX_Xlsx().worksheet_write_number(sheet, at, 5, Share(value.size, classifier->GetTotalSpace()),
                                      last ? m_formats.lastRowDecimal : m_formats.rowDecimal);
  }
  if (count > 1) {
    lxw_chart* chart = KVX_Xlsx().workbook_add_chart(workbook, LXW_CHART_PIE);
    if (chart == nullptr) return 0;
    std::string title = Clean(caption);
    KVX_Xlsx().chart_title_set_name(chart, title.c_str());
    lxw_chart_series* series = KVX_Xlsx().chart_add_series(chart, nullptr, nullptr);
    if (series == nullptr) return 0;
    // The name has to be exactly that of this sheet. The rows run from the first value to at - 1,
    // since at is already one past the last.
    KVX_Xlsx().chart_series_set_categories(series, name, r + 3, 1, at - 1, 1);
    KVX_Xlsx().chart_series_set_values(series, name, r + 3, 5, at - 1, 5);
    KVX_Xlsx().chart_series_set_name(series, title.c_str());
    KVX_Xlsx().chart_set_style(chart, 10);
    lxw_chart_options options;
    memset(&options, 0, sizeof(options));
    // 480 pixels times this is about 935, the width of columns 1 to 5 together: 285, 215 and three
    // times 145. Changed column widths need a new scale.
    options.x_scale = 1.947;
    // Gives about 320 pixels, or 16 rows of 20; with one empty row that makes the 17 rows kept
    // free above the table.
    options.y_scale = 1.11;
    if (KVX_Xlsx().worksheet_insert_chart_opt(sheet, anchor, 1, chart, &options) != LXW_NO_ERROR) return 0;
  }
  *row = at + 1;
  return 1;
}
