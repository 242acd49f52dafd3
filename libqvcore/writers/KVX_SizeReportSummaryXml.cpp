/*
 * Writes the summary as XML, line by line, while the report data is walked. Init opens the output
 * and the root element, AddReportIndex and then one AddReport per report append their elements,
 * and Close ends the root and commits the output; the document is not well formed before that.
 * Texts taken from the records pass through Xml, while counts and sizes go out as plain integers
 * without units. A failed write of a table row ends its method with 0.
 */
#include "libqvcore/writers/KVX_SizeReportSummaryXml.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/writers/KVX_SizeStats.h"

namespace {

std::string Xml(const char* text) { return KVX_FormatXmlString(text); }
std::string Xml(const std::string& text) { return KVX_FormatXmlString(text.c_str()); }

}  // namespace

KVX_SizeReportSummaryXml::KVX_SizeReportSummaryXml(KVP_Config* config, KVX_SizeConfigUser* user,
                                                   KVX_ConfigObj* options, KVX_Event* stopEvent)
    : KVX_SizeReportSummary("KVX_SizeReportSummaryXml", config, user, options, stopEvent) {}

KVX_SizeReportSummaryXml::~KVX_SizeReportSummaryXml() = default;

// Works byte by byte, so a character of several UTF-8 bytes gives several dashes. A null name is
// read as empty and returns "_"; "2nd Disk %" returns "_2nd-disk--".
std::string KVX_SizeReportSummaryXml::ElementName(const char* name) {
  std::string out;
  for (const char* p = name != nullptr ? name : ""; *p != 0; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    out += keep ? c : '-';
  }
  // The empty test comes first, so out[0] is read only when there is a character. A leading digit,
  // dot, dash or underscore also gets the prefix, which makes "_x" into "__x".
  if (out.empty() || out[0] < 'a' || out[0] > 'z') return std::string("_") + out;
  return out;
}

int KVX_SizeReportSummaryXml::Init(const char* file, const char* title, uint32_t chartFlags,
                                   uint32_t historyDays) {
  m_chartFlags = chartFlags;
  m_historyDays = historyDays;
  if (!OpenOutput(file)) return 0;
  // The output is already open here, so a failed header has to discard it; otherwise a
  // half-written document would stay open after Init returned 0.
  if (!AddHeader(title)) {
    DiscardOutput();
    return 0;
  }
  return 1;
}

int KVX_SizeReportSummaryXml::AddHeader(const char*) {
  // A comment may not hold "--"; the product texts never do.
  return WriteString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") &&
         WriteLineF("<!-- %s v%s - %s -->", Xml(ProductName()).c_str(), KVP_PRODUCT_VERSION,
                    Xml(ProductUrl()).c_str()) &&
         WriteString("") && WriteLineF("<report date='%s'>", DateTimeString("-", ":").c_str()) && WriteString("");
}

int KVX_SizeReportSummaryXml::AddReportIndex(KVX_List<KVX_SizeReportInfo*>* reports) {
  KVX_SizeStats stats;
  KVX_ConfigObj fields("Summary");
  // The statistics and fields are built first, so a failure here returns before AddSummary writes
  // the first index element.
  if (!BuildIndex(reports, &stats, &fields)) return 0;
  return AddSummary("Quorvella Summary Report", &fields) && AddHosts("Servers and NAS Storage Devices", &stats) &&
         AddReports("Disk Space Analysis Reports Included in the Summary", reports);
}

int KVX_SizeReportSummaryXml::AddSummary(const char* title, KVX_ConfigObj* fields) {
  if (!WriteString("<summary>") || !WriteLineF("\t<title>%s</title>", Xml(title).c_str())) return 0;
  for (KVX_Field* field = fields->GetHead(); field != nullptr; field = field->GetNext()) {
    // The element name is worked out once and used in both tags, so they match for any field name.
    // Different names can give the same element: "A B" and "A-B" both become "a-b".
    std::string element = ElementName(field->GetName());
    if (!WriteLineF("\t<%s>%s</%s>", element.c_str(), Xml(field->GetValue()).c_str(), element.c_str())) return 0;
  }
  return WriteString("</summary>\r\n");
}

int KVX_SizeReportSummaryXml::AddHosts(const char*, KVX_SizeStats* stats) {
  if (!WriteString("<servers>")) return 0;
  for (const tagKVX_HOST_ROW& row : BuildHostRows(stats)) {
    if (!WriteLineF("\t<server reports='%" PRIu32 "' total-files='%" PRIu32 "' disk-space='%" PRIu64
                    "' disk-space-percent='%s' last-report='%s'>%s</server>",
                    row.reports, row.files, row.space, Fixed(row.percent).c_str(), Xml(row.lastReport).c_str(),
                    Xml(row.name).c_str()))
      return 0;
  }
  return WriteString("</servers>\r\n");
}

int KVX_SizeReportSummaryXml::AddReports(const char*, KVX_List<KVX_SizeReportInfo*>* reports) {
  if (!WriteString("<reports>")) return 0;
  for (auto* item = reports->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* info = item->GetPayload();
    if (!WriteLineF("\t<report date='%s' time='%s' server='%s' total-files='%" PRIu32 "' disk-space='%" PRIu64
                    "'>%s</report>",
                    Xml(info->GetDate()).c_str(), Xml(info->GetTime()).c_str(), Xml(info->GetHostName()).c_str(),
                    info->GetTotalFiles(), info->GetTotalSpace(), Xml(info->GetCommandName()).c_str()))
      return 0;
  }
  return WriteString("</reports>\r\n");
}

int KVX_SizeReportSummaryXml::AddLevelRows(KVX_SizeTree* level, const std::vector<Entry>& entries) {
  std::string path = LevelPath(level, "");
  // An empty path leaves the attribute out instead of writing it empty.
  if (!(path.empty() ? WriteString("<dir>") : WriteLineF("<dir path='%s'>", Xml(path).c_str()))) return 0;
  uint64_t total = level != nullptr ? level->GetTotalSpace() : 0;
  for (const Entry& entry : entries) {
    // Subdirectories are nested in the level's own element under the same name, dir; a reader
    // tells them apart by the files, size and percent attributes, which the outer one lacks.
    const char* element = entry.directory ? "dir" : "file";
    if (!WriteLineF("\t<%s files='%" PRIu32 "' size='%" PRIu64 "' percent='%s'>%s</%s>", element, entry.files,
                    entry.size, Fixed(Percent(entry.size, total)).c_str(), Xml(entry.item->name).c_str(), element))
      return 0;
  }
  return WriteString("</dir>\r\n");
}

int KVX_SizeReportSummaryXml::AddSizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count) {
  return AddLevelRows(level, LevelEntries(report, level, count, 1));
}

int KVX_SizeReportSummaryXml::AddPieChart(const char* title, uint32_t kind, KVX_List<uint64_t>* categories) {
  // Having no categories is a success without output, so a report with nothing to chart does not
  // count as failed and no empty element appears.
  if (categories == nullptr || categories->Count() == 0) return 1;
  const char* attribute = kind == KVX_CHART_SPACE ? "disk-space" : "file-count";
  if (!WriteLineF("<categories title='%s'>", Xml(title).c_str())) return 0;
  for (const tagKVX_CATEGORY_ROW& row : BuildCategoryRows(categories)) {
    if (!WriteLineF("\t<category %s='%" PRIu64 "' percent='%s'>%s</category>", attribute, row.value,
                    Fixed(row.percent).c_str(), Xml(row.name).c_str()))
      return 0;
  }
  return WriteString("</categories>\r\n");
}

int KVX_SizeReportSummaryXml::AddReport(KVX_SizeReport* report) {
  if (report == nullptr || !AddSummary(ReportCaption(report).c_str(), report->GetResults())) return 0;
  KVX_SizeTree* level = StartLevel(report);
  // With tree tables on, one dir element is written for each table; otherwise only the starting
  // level is written, with KVX_SUMMARY_TOP_ITEMS as its count.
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

int KVX_SizeReportSummaryXml::Close() {
  // The root is closed before the commit, so CommitOutput is reached only once the end tag is
  // written; with no open output nothing is written and the result is 0.
  if (!IsOutputOpen() || !WriteString("</report>")) return 0;
  return CommitOutput();
}
