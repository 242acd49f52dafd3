/*
 * Lays the summary report out as tables and charts in m_document, which gathers the content until
 * SaveReport writes it to a file. Init has to come first, then AddReportIndex for the overall
 * part, AddReport once per report, and SaveReport at the end. Both parts begin with AddSummary,
 * which starts a new page that the tables and charts after it continue from. Each table follows
 * one sequence: header opened, columns added, header closed, rows, table closed. A table step that
 * fails is passed to Error and ends the method with 0.
 */
#include "libqvcore/writers/KVX_SizeReportSummaryPdf.h"

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/pdf/KVX_PdfLineChart.h"
#include "libplinth/pdf/KVX_PdfPieChart.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_RuleTime.h"
#include "libqvcore/writers/KVX_SizeStats.h"

KVX_SizeReportSummaryPdf::KVX_SizeReportSummaryPdf(KVP_Config* config, KVX_SizeConfigUser* user,
                                                   KVX_ConfigObj* options, KVX_Event* stopEvent)
    : KVX_SizeReportSummary("KVX_SizeReportSummaryPdf", config, user, options, stopEvent) {}

KVX_SizeReportSummaryPdf::~KVX_SizeReportSummaryPdf() = default;

// Takes no file name, unlike the text formats: the path is needed only in SaveReport. The chart
// flags and history days are kept for the later AddReport calls.
int KVX_SizeReportSummaryPdf::Init(const char* title, uint32_t chartFlags, uint32_t historyDays) {
  m_chartFlags = chartFlags;
  m_historyDays = historyDays;
  m_document.SetHeaderLeft(title);
  m_document.SetHeaderRight(DateString("-").c_str());
  m_document.SetFooterLeft(ProductName());
  m_document.SetFooterRight(m_config != nullptr ? m_config->GetProductPageUrl() : "");
  // Without a user configuration both fonts are handed to the document as null; the configuration
  // is optional here, as m_config is for the footer link.
  const char* defaultFont = m_userConfig != nullptr ? m_userConfig->GetDefaultFont() : nullptr;
  const char* captionFont = m_userConfig != nullptr ? m_userConfig->GetCaptionFont() : nullptr;
  if (!m_document.Init(0, title, ProductName(), "Disk Space Analysis, Disk Space Usage", defaultFont, captionFont)) {
    Error("Init", "Cannot init PDF document.");
    return 0;
  }
  return 1;
}

// Serves both the overall summary and the start of each report. The page is added before the
// table, so every call begins on a fresh page.
int KVX_SizeReportSummaryPdf::AddSummary(const char* title, KVX_ConfigObj* fields) {
  if (!m_document.AddPage()) {
    Error("AddSummary", "Cannot add PDF document page.");
    return 0;
  }
  KVX_PdfTable table(&m_document, title, 1);
  if (!table.OpenHeader(18) || !table.AddColumn(140, "Property") || !table.AddColumn(160, "Value")) {
    Error("AddSummary", "Cannot open PDF table header.");
    return 0;
  }
  if (!table.CloseHeader()) {
    Error("AddSummary", "Cannot close PDF table header.");
    return 0;
  }
  // One row per field in list order; an empty list gives a table with a header only.
  for (KVX_Field* field = fields->GetHead(); field != nullptr; field = field->GetNext()) {
    if (!table.OpenRow() || !table.AddDataText(field->GetName()) || !table.AddDataText(field->GetValue())) {
      Error("AddSummary", "Cannot open PDF table row.");
      return 0;
    }
    if (!table.CloseRow()) {
      Error("AddSummary", "Cannot close PDF table row.");
      return 0;
    }
  }
  if (!table.Close()) {
    Error("AddSummary", "Cannot close PDF table.");
    return 0;
  }
  return 1;
}

int KVX_SizeReportSummaryPdf::AddReportIndex(KVX_List<KVX_SizeReportInfo*>* reports) {
  KVX_SizeStats stats;
  KVX_ConfigObj fields("Summary");
  // BuildIndex has to run first because it fills fields for the summary page and stats for the
  // host rows below. The rows are then built once and shared by the chart and the hosts table.
  if (!BuildIndex(reports, &stats, &fields) || !AddSummary("Quorvella Summary Report", &fields)) return 0;
  std::vector<tagKVX_HOST_ROW> hosts = BuildHostRows(&stats);

  // With a single host the pie would be one full circle and say nothing, so it is drawn from two
  // hosts on.
  if (stats.GetHostCount() > 1) {
    KVX_PdfPieChart chart(&m_document, "Disk Space Usage Per Server", KVX_CHART_SPACE, 0, 0);
    // Hosts that use no space get no slice but still have their row in the table below. The cast
    // to double is exact up to 2^53 bytes, far beyond what a slice can show.
    for (const tagKVX_HOST_ROW& host : hosts)
      if (host.space != 0 && !chart.AddValue(host.name, static_cast<double>(host.space), 0.0)) return 0;
    if (!chart.Close()) {
      Error("AddReportIndex", "Cannot close hosts chart.");
      return 0;
    }
  }

  KVX_PdfTable hostTable(&m_document, "Servers and NAS Storage Devices", 1);
  // The cells of each row are added by position, so the row loop must keep to this column order. A
  // new column needs its cell at the same place there.
  if (!hostTable.OpenHeader(18) || !hostTable.AddColumn(0, "Host Name") || !hostTable.AddColumn(130, "Last Report") ||
      !hostTable.AddColumn(60, "Reports") || !hostTable.AddColumn(80, "File Count") ||
      !hostTable.AddColumn(80, "Disk Space") || !hostTable.AddColumn(80, "Disk Space (%)")) {
    Error("AddReportIndex", "Cannot open hosts table header.");
    return 0;
  }
  if (!hostTable.CloseHeader()) {
    Error("AddReportIndex", "Cannot close hosts table header.");
    return 0;
  }
  char files[64];
  char space[64];
  for (const tagKVX_HOST_ROW& host : hosts) {
    // Six cells for the six columns above: name, last report, reports, files, space and the share
    // as a progress bar.
    if (!hostTable.OpenRow() || !hostTable.AddDataText(host.name) || !hostTable.AddDataText(host.lastReport.c_str()) ||
        !hostTable.AddDataString("%" PRIu32, host.reports) ||
        !hostTable.AddDataText(KVX_FormatCount(host.files, "", files, sizeof(files))) ||
        !hostTable.AddDataText(KVX_FormatSize(host.space, space, sizeof(space))) ||
        !hostTable.AddDataProgress(68, host.percent)) {
      Error("AddReportIndex", "Cannot open hosts table row.");
      return 0;
    }
    if (!hostTable.CloseRow()) {
      Error("AddReportIndex", "Cannot close Hosts table row.");
      return 0;
    }
  }
  if (!hostTable.Close()) {
    Error("AddReportIndex", "Cannot close hosts table.");
    return 0;
  }

  // Lists the single reports, where the table before it grouped them by host.
  KVX_PdfTable reportTable(&m_document, "Analysis Reports Included in the Summary", 1);
  if (!reportTable.OpenHeader(18) || !reportTable.AddColumn(70, "Date") || !reportTable.AddColumn(60, "Time") ||
      !reportTable.AddColumn(0, "Command Name") || !reportTable.AddColumn(80, "Host Name") ||
      !reportTable.AddColumn(80, "File Count") || !reportTable.AddColumn(80, "Disk Space")) {
    Error("AddReportIndex", "Cannot open reports table header.");
    return 0;
  }
  if (!reportTable.CloseHeader()) {
    Error("AddReportIndex", "Cannot close reports table header.");
    return 0;
  }
  char name[KVX_NAME_SIZE];
  // Walks the caller's list itself, so the rows keep its order and a host with three reports
  // appears three times. The list must not be null.
  for (auto* item = reports->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* info = item->GetPayload();
    if (!reportTable.OpenRow() || !reportTable.AddDataText(info->GetDate()) ||
        !reportTable.AddDataText(info->GetTime()) ||
        !reportTable.AddDataText(KVX_BuildShortName(info->GetCommandName(), 34, name, sizeof(name))) ||
        !reportTable.AddDataText(info->GetHostName()) ||
        !reportTable.AddDataText(KVX_FormatCount(info->GetTotalFiles(), "", files, sizeof(files))) ||
        !reportTable.AddDataText(KVX_FormatSize(info->GetTotalSpace(), space, sizeof(space)))) {
      Error("AddReportIndex", "Cannot open reports table row.");
      return 0;
    }
    if (!reportTable.CloseRow()) {
      Error("AddReportIndex", "Cannot close reports table row.");
      return 0;
    }
  }
  if (!reportTable.Close()) {
    Error("AddReportIndex", "Cannot close reports table.");
    return 0;
  }
  return 1;
}

// Prints one level as a table. AddSizeTree uses it for a plain list of top items, AddReport for
// each directory of the tree tables; the entries are chosen by the caller.
int KVX_SizeReportSummaryPdf::AddLevelRows(KVX_SizeTree* level, const std::vector<Entry>& entries) {
  KVX_PdfTable table(&m_document, LevelPath(level, "Disk Space Usage").c_str(), 1);
  if (!table.OpenHeader(18) || !table.AddColumn(32, "") || !table.AddColumn(0, "Name") ||
      !table.AddColumn(80, "Files") || !table.AddColumn(80, "Size") || !table.AddColumn(80, "Size (%)")) {
    Error("AddSizeTree", "Cannot open PDF table header.");
    return 0;
  }
  if (!table.CloseHeader()) {
    Error("AddSizeTree", "Cannot close PDF table header.");
    return 0;
  }
  char size[64];
  // Shares are taken from the total of the whole level, not from the sum of the listed rows. If
  // entries were left out, the bars add up to less than the full level. A null level counts as a
  // total of 0.
  uint64_t total = level != nullptr ? level->GetTotalSpace() : 0;
  for (const Entry& entry : entries) {
    if (!table.OpenRow() || !table.AddDataText(entry.directory ? "DIR" : "FILE") ||
        !table.AddDataText(entry.item->name) || !table.AddDataString("%" PRIu32, entry.files) ||
        !table.AddDataText(KVX_FormatSize(entry.size, size, sizeof(size))) ||
        !table.AddDataProgress(68, Percent(entry.size, total))) {
      Error(nullptr, "Cannot open PDF table row.");
      return 0;
    }
    if (!table.CloseRow()) {
      Error("AddSizeTree", "Cannot close PDF table row.");
      return 0;
    }
  }
  if (!table.Close()) {
    Error("AddSizeTree", "Cannot close PDF table.");
    return 0;
  }
  return 1;
}

// For the single table without tree levels: picks up to count entries of the level and hands them
// on for printing.
int KVX_SizeReportSummaryPdf::AddSizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count) {
  return AddLevelRows(level, LevelEntries(report, level, count, 0));
}

int KVX_SizeReportSummaryPdf::AddPieChart(const char* title, uint32_t kind, KVX_List<uint64_t>* categories) {
  // A missing or empty list is no error: the report simply has no such chart, and no empty frame
  // is drawn.
  if (categories == nullptr || categories->Count() == 0) return 1;
  KVX_PdfPieChart chart(&m_document, title, kind, 0, 0);
  for (auto* item = categories->GetHead(); item != nullptr; item = item->GetNext()) {
    // Zero values would be slices without an area, so they are skipped. A category without a name
    // still counts and gets an empty label.
    if (item->GetPayload() == 0) continue;
    if (!chart.AddValue(item->GetName() != nullptr ? item->GetName() : "", static_cast<double>(item->GetPayload()),
                        0.0))
      return 0;
  }
  return chart.Close();
}

int KVX_SizeReportSummaryPdf::AddLineChart(const char* title, uint32_t kind, uint32_t days,
                                           KVX_List<uint64_t>* categories) {
  // A line needs two points. With fewer categories nothing is drawn and the call succeeds.
  if (categories == nullptr || categories->Count() < 2) return 1;
  KVX_List<double> history;
  double minimum = 0, maximum = 0, average = 0, total = 0;
  // The points are counted again because the history list, not the category list, is what gets
  // drawn. Failing here returns 0, unlike the check above.
  if (!BuildHistoryList(kind, categories, &history, &minimum, &maximum, &average, &total) || history.Count() < 2)
    return 0;
  char totalText[64], averageText[64], minimumText[64], maximumText[64];
  FormatHistoryValue(kind, total, totalText, sizeof(totalText));
  FormatHistoryValue(kind, average, averageText, sizeof(averageText));
  FormatHistoryValue(kind, minimum, minimumText, sizeof(minimumText));
  FormatHistoryValue(kind, maximum, maximumText, sizeof(maximumText));

  KVX_PdfLineChart chart(&m_document, title, 100);
  chart.SetLegendWidth(140);
  // Leaves a margin of 10 below and above the curve, but never goes under zero. A minimum of 25
  // starts the axis at 15, a minimum of 4 would give -6 and starts it at 0; a maximum of 40 ends
  // it at 50.
  chart.SetMinValue(minimum - 10 < 0 ? 0 : minimum - 10);
  chart.SetMaxValue(maximum + 10);
  chart.SetYLabelsSuffix(kind == KVX_CHART_FILES ? " Files" : " MB");
  chart.AddLegendField("Total:", totalText);
  chart.AddLegendField("Average:", averageText);
  chart.AddLegendField("Minimum:", minimumText);
  chart.AddLegendField("Maximum:", maximumText);
  char date[KVX_NAME_SIZE];
  char time[KVX_NAME_SIZE];
  // Read once, so that the first day and the end of the window are derived from the same moment
  // even if midnight passes in between.
  uint64_t now = Now();
  // The days run left to right, oldest first: so does the box, from the
  // start of the window's first calendar day (its first point) to now.
  const int64_t today = KVX_RuleLocalDay(now, nullptr, nullptr);
  // The + 1 makes today one of the days. With 7 days and today as day 100, the window starts at
  // the beginning of day 94, and days 94 to 100 are seven.
  const uint64_t moments[] = {KVX_RuleLocalDayStart(today - static_cast<int64_t>(days) + 1), now};
  const char* const labels[] = {"From:", "To:"};
  // Each moment takes two legend lines, the date under its own label and then the time.
  for (int i = 0; i < 2; ++i) {
    tagKVX_DATE d{1970, 1, 1};
    tagKVX_TIME t{0, 0, 0, 0};
    KVX_ConvertAbsTime(moments[i], &d, &t);
    chart.AddLegendField(labels[i], KVX_FormatDateString(&d, 0, "-", date, sizeof(date)));
    chart.AddLegendField("Time:", KVX_FormatTimeString(&t, time, sizeof(time)));
  }
  // The points are added in list order, which sets their order from left to right; each carries
  // its name as label, or an empty one.
  for (auto* item = history.GetHead(); item != nullptr; item = item->GetNext())
    if (!chart.AddValue(item->GetPayload(), item->GetName() != nullptr ? item->GetName() : "")) return 0;
  return chart.Close();
}

int KVX_SizeReportSummaryPdf::AddReport(KVX_SizeReport* report) {
  // The summary starts the report's page, so it has to precede the tables and charts. A null
  // report returns 0 before any page is added.
  if (report == nullptr || !AddSummary(ReportCaption(report).c_str(), report->GetResults())) return 0;
  KVX_SizeTree* level = StartLevel(report);
  // With tree tables each visited directory gets a table of its own; otherwise one table shows the
  // top items of the start level.
  if (HasTreeTables()) {
    if (!ForEachTreeTable(report, level, 0, [this](KVX_SizeTree* dir, uint32_t, const std::vector<Entry>& entries) {
          return AddLevelRows(dir, entries);
        }))
      return 0;
  } else if (!AddSizeTree(report, level, KVX_SUMMARY_TOP_ITEMS)) {
    return 0;
  }
  ForEachChart(report, level, 1, [this](const Chart& chart) {
    // Only a chart whose spec asks for history becomes a line over the days given to Init. A chart
    // without a spec is drawn as a pie.
    if (chart.spec != nullptr && chart.spec->history)
      AddLineChart(chart.title.c_str(), chart.kind, m_historyDays, chart.categories);
    else
      AddPieChart(chart.title.c_str(), chart.kind, chart.categories);
  });
  return 1;
}

int KVX_SizeReportSummaryPdf::SaveReport(const char* file) {
  // Save fills in the error code, from which the message text is made. A null file name appears as
  // an empty string in the first part of the message.
  uint32_t error = 0;
  if (!m_document.Save(file, &error)) {
    Error("SaveReport", "Cannot write report file - %s: %s", file != nullptr ? file : "",
          KVX_DescribeSaveFailure(file, error).c_str());
    return 0;
  }
  return 1;
}
