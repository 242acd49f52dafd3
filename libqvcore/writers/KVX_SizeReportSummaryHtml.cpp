/*
 * Writes the summary report as one HTML page with its styles embedded. Init opens the output and
 * writes everything up to the opened body, AddReportIndex and AddReport append captioned tables,
 * and Close adds the footer and closing tags before it commits the output. Lines pass through
 * WriteString, which indents them by m_tabLevel; each method sets that level itself and does not
 * rely on what the last one left. Shares are drawn as div bars whose pixel width is computed here,
 * so the page needs no images or scripts.
 */
#include "libqvcore/writers/KVX_SizeReportSummaryHtml.h"

#include "libplinth/KVX_Escape.h"

#include <cstdarg>
#include <cstdio>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/writers/KVX_SizeStats.h"

namespace {

// One entry becomes one line of the style block. Neighbouring literals without a comma between
// them join into a single rule, so a comma lost between two rules would merge their lines. The
// class names must match those in the table and div tags written below.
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
    "table.classes { width: 100%; max-width: 1300px; border: 1px solid #b0c0d0; background: #f4f4f4; margin-bottom: 10px; "
    "margin-left: auto; margin-right: auto; }",
    "table.classes th { padding: 12px; color: #204060; background: #d8e8f8; text-align: left; font-size: 14px; }",
    "table.classes td { padding: 4px 12px; text-align: left; font-size: 14px; }",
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
    "div.warning { text-align: center; border-bottom: 1px solid #d0c0b0; color: #302010; background: #fff8d8; "
    "padding: 14px; font-size: 14px; }",
    "div.message { width: 380px; margin-top: 20px; text-align: center; border: 1px solid #c0c0c0; background: "
    "#f0f0f0; padding: 10px; }",
    // A long name or path breaks inside its cell: the tables stay in the window.
    "td, th, div.caption { overflow-wrap: anywhere; }",
};

std::string Html(const char* text) { return KVX_FormatHtmlString(text); }
std::string Html(const std::string& text) { return KVX_FormatHtmlString(text.c_str()); }
// A name of a cell, isolated from the text around it.
std::string HtmlName(const char* text) { return KVX_HtmlName(text); }

// The first written row of a table and every second one after it.
const char* Stripe(uint32_t row) { return row % 2 == 0 ? " class='er'" : ""; }

// Scales a share to whole pixels, rounding down: 0.333 of 120 is 39.96 and gives 39. The
// comparison also turns negative values and NaN into 0, which could not be converted to an
// unsigned number. There is no upper limit, so a caller that needs one applies it itself.
uint32_t Bar(double fraction, double width) {
  double pixels = fraction * width;
  return pixels > 0 ? static_cast<uint32_t>(pixels) : 0;
}

}  // namespace

KVX_SizeReportSummaryHtml::KVX_SizeReportSummaryHtml(KVP_Config* config, KVX_SizeConfigUser* user,
                                                     KVX_ConfigObj* options, KVX_Event* stopEvent)
    : KVX_SizeReportSummary("KVX_SizeReportSummaryHtml", config, user, options, stopEvent) {}

KVX_SizeReportSummaryHtml::~KVX_SizeReportSummaryHtml() = default;

// Takes the text as it is, so percent signs in it are harmless, and puts one tab per level in
// front.
int KVX_SizeReportSummaryHtml::WriteString(const std::string& text) {
  if (m_tabLevel == 0) return WriteLine(text);
  return WriteLine(std::string(m_tabLevel, '\t') + text);
}

// Formats like printf and passes the result to WriteString. Outside texts belong in the arguments
// and never in the format, where a percent sign would be read as a conversion.
int KVX_SizeReportSummaryHtml::WriteStringEx(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  // A va_list is used up by one pass of vsnprintf. The first try therefore works on a copy and
  // leaves args fresh for a second pass.
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  std::string text;
  // The returned length leaves out the terminating zero, so up to 1023 characters fit the buffer.
  // A text of 1024 or more takes the branch below.
  if (n >= 0 && static_cast<size_t>(n) < sizeof(small)) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    // One extra character makes room for the zero that vsnprintf writes; the second resize cuts it
    // off again, leaving exactly n characters.
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return WriteString(text);
}

int KVX_SizeReportSummaryHtml::Init(const char* file, const char* title, uint32_t chartFlags,
                                    uint32_t historyDays) {
  m_chartFlags = chartFlags;
  m_historyDays = historyDays;
  m_tabLevel = 0;
  if (!OpenOutput(file)) return 0;
  // The page start is part of opening: if it cannot be written, the output is discarded and Init
  // fails as a whole.
  if (!AddHtmlHeader(title)) {
    DiscardOutput();
    return 0;
  }
  return 1;
}

// Writes the head and the page banner and leaves body and html open for AddHtmlTailer to close.
// Any failed line ends the method with 0.
int KVX_SizeReportSummaryHtml::AddHtmlHeader(const char* title) {
  m_tabLevel = 0;
  if (!WriteString("<!DOCTYPE html>") || !WriteString("<html lang=\"en\">") || !WriteString("<head>")) return 0;
  m_tabLevel = 1;
  if (!WriteString("<meta charset=\"utf-8\">") || !WriteStringEx("<title>%s</title>", Html(title).c_str()) ||
      !WriteString("<style>"))
    return 0;
  m_tabLevel = 2;
  // The rules contain bare percent signs, as in "width: 100%", so they must go through WriteString
  // and not through WriteStringEx.
  for (const char* style : kStyles)
    if (!WriteString(style)) return 0;
  m_tabLevel = 1;
  if (!WriteString("</style>")) return 0;
  m_tabLevel = 0;
  // The table tag has a bare percent sign as well and is written unformatted, while the lines with
  // product and date values use the formatting call. The chain stops at the first line that fails.
  return WriteString("</head>") && WriteString("<body>") && WriteString("<div class='header'>") &&
         WriteString("<table width=100% class='header' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0><tr>") &&
         WriteStringEx("<td>Generated By: <a href='%s'>%s v%s</a></td>", Html(ProductUrl()).c_str(),
                       Html(ProductName()).c_str(), KVP_PRODUCT_VERSION) &&
         WriteStringEx("<td></td><td align=right>%s</td>", DateTimeString("-", ":").c_str()) &&
         WriteString("</tr></table></div>");
}

// Closes the body and html tags left open by AddHtmlHeader, so it has to be the last thing written
// to the page.
int KVX_SizeReportSummaryHtml::AddHtmlTailer() {
  m_tabLevel = 0;
  return WriteStringEx("<footer>Generated By: <a href='%s'>%s v%s</a> &copy; %" PRIu32 "</footer>",
                       Html(ProductUrl()).c_str(), Html(ProductName()).c_str(), KVP_PRODUCT_VERSION, CurrentYear()) &&
         WriteString("</body>") && WriteString("</html>");
}

int KVX_SizeReportSummaryHtml::AddReportIndex(KVX_List<KVX_SizeReportInfo*>* reports) {
  KVX_SizeStats stats;
  KVX_ConfigObj fields("Summary");
  // Collects the figures before any output, so a failure here adds nothing to the page.
  if (!BuildIndex(reports, &stats, &fields)) return 0;
  return AddSummary("Quorvella Summary Report", &fields) && AddHosts("Servers and NAS Storage Devices", &stats) &&
         AddReports("Disk Space Analysis Reports Included in the Summary", reports);
}

int KVX_SizeReportSummaryHtml::AddSummary(const char* title, KVX_ConfigObj* fields) {
  m_tabLevel = 0;
  if (!WriteStringEx("<div class='caption'>%s</div>", Html(title).c_str()) ||
      !WriteString("<table class='summary' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>"))
    return 0;
  m_tabLevel = 1;
  // The count is needed to recognise the last row. With four fields, index 0 gets the padding
  // above and index 3 the padding below, which keeps the text off the table border.
  uint32_t count = fields->GetFieldCount();
  uint32_t index = 0;
  for (KVX_Field* field = fields->GetHead(); field != nullptr; field = field->GetNext(), ++index) {
    const char* style = "";
    if (index == 0) style = " style='padding-top: 10px;'";
    else if (index + 1 == count) style = " style='padding-bottom: 10px;'";
    if (!WriteStringEx("<tr><td%s>%s</td><td%s>%s</td></tr>", style, Html(field->GetName()).c_str(), style,
                       Html(field->GetValue()).c_str()))
      return 0;
  }
  m_tabLevel = 0;
  return WriteString("</table>");
}

int KVX_SizeReportSummaryHtml::AddHosts(const char* title, KVX_SizeStats* stats) {
  m_tabLevel = 0;
  if (!WriteStringEx("<div class='caption'>%s</div>", Html(title).c_str()) ||
      !WriteString("<table class='hosts' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>"))
    return 0;
  m_tabLevel = 1;
  if (!WriteString("<tr><th>Host Name</th><th>Last Report</th><th>Reports</th><th>File Count</th><th "
                   "width=120>Disk Space</th><th width=128>Disk Space (%)</th><th width=128></th></tr>"))
    return 0;
  // Two buffers, because the formatted count and size are both in use within the same
  // WriteStringEx call.
  char files[64];
  char space[64];
  uint32_t row = 0;
  for (const tagKVX_HOST_ROW& host : BuildHostRows(stats)) {
    // With a width of 1.0 the percentage itself is the pixel count: 62.7 percent gives 62 pixels.
    // The cap keeps the bar at 100 pixels at most, inside its 128 pixel column.
    uint32_t bar = Bar(host.percent, 1.0);
    if (bar > 100) bar = 100;
    if (!WriteStringEx("<tr%s><td>%s</td><td>%s</td><td>%" PRIu32
                       "</td><td>%s</td><td>%s</td><td>%s %%</td><td><div class='bar' style='width: %" PRIu32
                       "px;'></div></td></tr>",
                       Stripe(row++), HtmlName(host.name).c_str(), Html(host.lastReport).c_str(), host.reports,
                       KVX_FormatCount(host.files, "", files, sizeof(files)),
                       KVX_FormatSize(host.space, space, sizeof(space)), Fixed(host.percent).c_str(), bar))
      return 0;
  }
  m_tabLevel = 0;
  return WriteString("</table>");
}

// One row per report in list order. Command names are shortened here, unlike in the workbook, and
// both names are written through HtmlName to keep them isolated from the text around them.
int KVX_SizeReportSummaryHtml::AddReports(const char* title, KVX_List<KVX_SizeReportInfo*>* reports) {
  m_tabLevel = 0;
  if (!WriteStringEx("<div class='caption'>%s</div>", Html(title).c_str()) ||
      !WriteString("<table class='reports' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>"))
    return 0;
  m_tabLevel = 1;
  if (!WriteString("<tr><th>Date</th><th>Time</th><th>Command Name</th><th>Host Name</th><th width=120>File "
                   "Count</th><th width=120>Disk Space</th></tr>"))
    return 0;
  char files[64];
  char space[64];
  char name[KVX_NAME_SIZE];
  uint32_t row = 0;
  for (auto* item = reports->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* info = item->GetPayload();
    if (!WriteStringEx("<tr%s><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>",
                       Stripe(row++), Html(info->GetDate()).c_str(), Html(info->GetTime()).c_str(),
                       HtmlName(KVX_BuildShortName(info->GetCommandName(), 34, name, sizeof(name))).c_str(),
                       HtmlName(info->GetHostName()).c_str(),
                       KVX_FormatCount(info->GetTotalFiles(), "", files, sizeof(files)),
                       KVX_FormatSize(info->GetTotalSpace(), space, sizeof(space))))
      return 0;
  }
  m_tabLevel = 0;
  return WriteString("</table>");
}

// Writes one level of the tree as a captioned table, with a bar for the share of each entry in the
// level's total space.
int KVX_SizeReportSummaryHtml::AddLevelRows(KVX_SizeTree* level, const std::vector<Entry>& entries) {
  m_tabLevel = 0;
  if (!WriteStringEx("<div class='caption'>%s</div>", Html(LevelPath(level, "Disk Space Usage")).c_str()) ||
      !WriteString("<table class='dir' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>"))
    return 0;
  m_tabLevel = 1;
  if (!WriteString("<tr><th>Name</th><th width='100px'>Files</th><th width='100px'>Disk Space</th><th "
                   "width='128px'>Disk Space (%)</th><th width='126px'></th></tr>"))
    return 0;
  char size[64];
  char percent[64];
  uint64_t total = level != nullptr ? level->GetTotalSpace() : 0;
  uint32_t row = 0;
  for (const Entry& entry : entries) {
    // An empty level, or a null one, has a total of 0, and the test keeps the division from
    // running on it. Otherwise the full level is 120 pixels wide: 25 of 200 bytes is 0.125 and
    // gives 15 pixels.
    uint32_t bar = (entry.size == 0 || total == 0)
                       ? 0
                       : Bar(static_cast<double>(entry.size) / static_cast<double>(total), 120.0);
    if (!WriteStringEx("<tr%s><td>%s</td><td>%" PRIu32 "</td><td>%s</td><td>%s</td><td><div class='bar' "
                       "style='width: %" PRIu32 "px;'></div></td></tr>",
                       Stripe(row++), HtmlName(entry.item->name).c_str(), entry.files,
                       KVX_FormatSize(entry.size, size, sizeof(size)),
                       KVX_FormatPercent(Percent(entry.size, total), percent, sizeof(percent)), bar))
      return 0;
  }
  m_tabLevel = 0;
  return WriteString("</table>");
}

// Supplies the entries for the single table that AddReport writes when tree tables are not wanted.
int KVX_SizeReportSummaryHtml::AddSizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count) {
  return AddLevelRows(level, LevelEntries(report, level, count, 1));
}

// Draws no pie but a table with a bar per category. Without categories it writes nothing, not even
// the caption, and counts as done.
int KVX_SizeReportSummaryHtml::AddPieChart(const char* title, uint32_t kind, KVX_List<uint64_t>* categories) {
  if (categories == nullptr || categories->Count() == 0) return 1;
  const char* word = kind == KVX_CHART_SPACE ? "Disk Space" : "File Count";
  m_tabLevel = 0;
  if (!WriteStringEx("<div class='caption'>%s</div>", Html(title).c_str()) ||
      !WriteString("<table class='classes' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>"))
    return 0;
  m_tabLevel = 1;
  // The doubled percent sign prints as one, since this line is a format.
  if (!WriteStringEx("<tr><th>Category</th><th width=100>%s</th><th width=128>%s (%%)</th><th width=126px></th></tr>",
                     word, word))
    return 0;
  char value[64];
  uint32_t row = 0;
  for (const tagKVX_CATEGORY_ROW& category : BuildCategoryRows(categories)) {
    const char* text = kind == KVX_CHART_SPACE ? KVX_FormatSize(category.value, value, sizeof(value))
                                               : KVX_FormatCount(category.value, "", value, sizeof(value));
    // The percentage is divided by 100 to get the fraction that Bar expects, so 40 percent gives
    // 48 of 120 pixels. A row with a nonzero othersCount is followed by an extra line break, which
    // changes the source text but not the displayed table.
    if (!WriteStringEx("<tr%s><td>%s</td><td>%s</td><td>%s %%</td><td><div class='bar' style='width: %" PRIu32
                       "px;'></div></td></tr>%s",
                       Stripe(row++), Html(category.name).c_str(), text, Fixed(category.percent).c_str(),
                       Bar(category.percent / 100.0, 120.0), category.othersCount != 0 ? "\n" : ""))
      return 0;
  }
  m_tabLevel = 0;
  return WriteString("</table>");
}

int KVX_SizeReportSummaryHtml::AddReport(KVX_SizeReport* report) {
  // The null test comes first, so the report is not touched when there is none. The summary goes
  // out before the level is looked up, as the caption and results do not depend on it.
  if (report == nullptr || !AddSummary(ReportCaption(report).c_str(), report->GetResults())) return 0;
  KVX_SizeTree* level = StartLevel(report);
  // A failed table ends the report with 0 in both branches, before any category table is written.
  if (HasTreeTables()) {
    if (!ForEachTreeTable(report, level, 1, [this](KVX_SizeTree* dir, uint32_t, const std::vector<Entry>& entries) {
          return AddLevelRows(dir, entries);
        }))
      return 0;
  } else if (!AddSizeTree(report, level, KVX_SUMMARY_TOP_ITEMS)) {
    return 0;
  }
  ForEachChart(report, level, 0, [this](const Chart& chart) { AddPieChart(chart.title.c_str(), chart.kind, chart.categories); });
  return 1;
}

// The footer must be written before the commit, as it completes the page. Without an open output,
// or when the footer fails, it returns 0 and nothing is committed.
int KVX_SizeReportSummaryHtml::Close() {
  if (!IsOutputOpen()) return 0;
  if (!AddHtmlTailer()) return 0;
  return CommitOutput();
}
