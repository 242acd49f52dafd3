/*
 * Writes the summary report as JSON text line by line, placing each brace and comma by hand
 * instead of building an object tree first. Init opens the output and writes everything up to the
 * open "reports" array, AddReport appends one element per call, and Close ends the array and
 * commits the output, so the calls must come in that order. Where it is not yet known whether
 * another element follows, the closing brace is held back: m_reportOpen carries that state between
 * reports, m_chartCount between the charts of one report.
 */
#include "libqvcore/writers/KVX_SizeReportSummaryJson.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/writers/KVX_SizeStats.h"

namespace {

// Outside texts go through these two before they are put between quotes; a raw quote or backslash
// would break the document. The string overload passes c_str(), so its text ends at the first NUL
// character.
std::string Json(const char* text) { return KVX_FormatJsonValue(text); }
std::string Json(const std::string& text) { return KVX_FormatJsonValue(text.c_str()); }

std::string Tabs(uint32_t n) { return std::string(n, '\t'); }

}  // namespace

KVX_SizeReportSummaryJson::KVX_SizeReportSummaryJson(KVP_Config* config, KVX_SizeConfigUser* user,
                                                     KVX_ConfigObj* options, KVX_Event* stopEvent)
    : KVX_SizeReportSummary("KVX_SizeReportSummaryJson", config, user, options, stopEvent) {}

KVX_SizeReportSummaryJson::~KVX_SizeReportSummaryJson() = default;

int KVX_SizeReportSummaryJson::Init(const char* file, const char* title, uint32_t chartFlags, uint32_t historyDays,
                                    KVX_List<KVX_SizeReportInfo*>* reports) {
  m_chartFlags = chartFlags;
  m_historyDays = historyDays;
  // Cleared before anything is written, so the first AddReport does not close an element that was
  // never opened.
  m_reportOpen = 0;
  if (!OpenOutput(file)) return 0;
  KVX_SizeStats stats;
  KVX_ConfigObj fields("Summary");
  // The order matters: BuildIndex fills stats and fields, which the two calls after it print. The
  // last step leaves the "reports" array open for AddReport. If a step fails, the output is
  // discarded rather than left half written.
  if (!WriteString("{") || !BuildIndex(reports, &stats, &fields) ||
      !AddTopLevelSummary(title != nullptr ? title : "", &fields) ||
      !AddHosts("Servers and NAS Storage Devices", &stats) || !WriteString("\t\"reports\": [")) {
    DiscardOutput();
    return 0;
  }
  return 1;
}

int KVX_SizeReportSummaryJson::AddTopLevelSummary(const char* title, KVX_ConfigObj* fields) {
  // JSON allows no comma after the last member, so "generator" gets one only when at least one
  // field follows.
  if (!WriteString("\t\"summary\": {") || !WriteLineF("\t\t\"title\": \"%s\",", Json(title).c_str()) ||
      !WriteLineF("\t\t\"generator\": \"%s v%s\"%s", Json(ProductName()).c_str(), KVP_PRODUCT_VERSION,
                  fields->GetHead() != nullptr ? "," : ""))
    return 0;
  // A field's comma depends on whether it has a successor: of two fields, the first line ends with
  // a comma and the second does not.
  for (KVX_Field* field = fields->GetHead(); field != nullptr; field = field->GetNext()) {
    if (!WriteLineF("\t\t\"%s\": \"%s\"%s", KVX_FormatJsonName(field->GetName()).c_str(),
                    Json(field->GetValue()).c_str(), field->GetNext() != nullptr ? "," : ""))
      return 0;
  }
  return WriteString("\t},");
}

// The title is ignored because the member name is fixed as "servers". With no hosts the loop
// writes nothing and the array stays empty, which is still valid.
int KVX_SizeReportSummaryJson::AddHosts(const char*, KVX_SizeStats* stats) {
  if (!WriteString("\t\"servers\": [")) return 0;
  std::vector<tagKVX_HOST_ROW> rows = BuildHostRows(stats);
  for (size_t i = 0; i < rows.size(); ++i) {
    const tagKVX_HOST_ROW& row = rows[i];
    if (!WriteString("\t\t{") || !WriteLineF("\t\t\t\"host_name\": \"%s\",", Json(row.name).c_str()) ||
        !WriteLineF("\t\t\t\"reports\": \"%" PRIu32 "\",", row.reports) ||
        !WriteLineF("\t\t\t\"total_files\": \"%" PRIu32 "\",", row.files) ||
        !WriteLineF("\t\t\t\"disk_space\": \"%" PRIu64 "\",", row.space) ||
        !WriteLineF("\t\t\t\"disk_space_percent\": \"%s\",", Fixed(row.percent).c_str()) ||
        !WriteLineF("\t\t\t\"last_report\": \"%s\"", Json(row.lastReport).c_str()) ||
        !WriteLineF("\t\t}%s", i + 1 < rows.size() ? "," : ""))
      return 0;
  }
  return WriteString("\t],");
}

int KVX_SizeReportSummaryJson::AddReportSummary(const char* title, KVX_ConfigObj* fields) {
  if (!WriteString("\t\t\"report\": {") ||
      !WriteLineF("\t\t\t\"title\": \"%s\"%s", Json(title).c_str(), fields->GetHead() != nullptr ? "," : ""))
    return 0;
  // Same comma rule as in the top level summary. The list may be empty; "title" then stands alone
  // without a comma.
  for (KVX_Field* field = fields->GetHead(); field != nullptr; field = field->GetNext()) {
    if (!WriteLineF("\t\t\t\"%s\": \"%s\"%s", KVX_FormatJsonName(field->GetName()).c_str(),
                    Json(field->GetValue()).c_str(), field->GetNext() != nullptr ? "," : ""))
      return 0;
  }
  return WriteString("\t\t},");
}

// Recursive: a directory inside the tree levels calls this again for its subtree, two tabs deeper,
// because its "items" member takes one tab and the objects within it another. With the first call
// at indent 4, objects stand at 4 tabs, their members at 5 and nested objects at 6.
int KVX_SizeReportSummaryJson::AddItems(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count,
                                        uint32_t indent, uint32_t depth) {
  // A stop request is polled on entering each nested level, not for the top level. It returns 0
  // like a write failure, and that 0 travels up through the callers.
  if (depth > 0 && PollStopped()) return 0;
  const std::string open = Tabs(indent);
  const std::string member = Tabs(indent + 1);
  char created[KVX_NAME_SIZE];
  char modified[KVX_NAME_SIZE];
  char accessed[KVX_NAME_SIZE];
  std::vector<Entry> entries = LevelEntries(report, level, count, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const tagKVX_SIZE_LIST_ITEM* item = entry.item;
    // An object is closed by its successor, which knows that a comma is needed; the last one is
    // closed after the loop.
    if ((i > 0 && !WriteString(open + "},")) || !WriteString(open + "{") ||
        !WriteLineF("%s\"name\": \"%s\",", member.c_str(), Json(item->name).c_str()) ||
        !WriteLineF("%s\"type\": \"%s\",", member.c_str(), entry.directory ? "directory" : "file"))
      return 0;
    KVX_UserInfo* user = nullptr;
    // The owner is optional: an id of 0, or one the report's user list cannot resolve, leaves the
    // member out and is no error. Only a failed write returns 0 here.
    if (item->owner != 0 && report->GetUserList()->GetUserInfo(item->owner, &user) && user != nullptr &&
        !WriteLineF("%s\"owner\": \"%s\",", member.c_str(), Json(user->GetUserName()).c_str()))
      return 0;
    // Readers must look at "type" first: a directory has "total_files" and "disk_space", a file
    // has "size" instead.
    if (entry.directory) {
      if (!WriteLineF("%s\"total_files\": \"%" PRIu32 "\",", member.c_str(), entry.files) ||
          !WriteLineF("%s\"disk_space\": \"%" PRIu64 "\",", member.c_str(), entry.size))
        return 0;
    } else if (!WriteLineF("%s\"size\": \"%" PRIu64 "\",", member.c_str(), entry.size)) {
      return 0;
    }
    // Decided before the dates are written because "accessed" needs a comma only if "items"
    // follows. With three tree levels, directories at depth 0 and 1 nest their content, while at
    // depth 2 the test 2 + 1 < 3 fails and they are listed without it.
    int nested = entry.directory && HasTreeTables() && depth + 1 < GetTreeLevels();
    if (!WriteLineF("%s\"attributes\": \"%" PRIu32 "\",", member.c_str(), item->attributes) ||
        !WriteLineF("%s\"created\": \"%s\",", member.c_str(),
                    KVX_FormatAbsTimeEx(item->dates.creation, 3, "/", created, sizeof(created))) ||
        !WriteLineF("%s\"modified\": \"%s\",", member.c_str(),
                    KVX_FormatAbsTimeEx(item->dates.modification, 3, "/", modified, sizeof(modified))) ||
        !WriteLineF("%s\"accessed\": \"%s\"%s", member.c_str(),
                    KVX_FormatAbsTimeEx(item->dates.access, 3, "/", accessed, sizeof(accessed)), nested ? "," : ""))
      return 0;
    if (nested) {
      if (!WriteString(member + "\"items\": [") ||
          !AddItems(report, item->subtree, count, indent + 2, depth + 1) || !WriteString(member + "]"))
        return 0;
    }
  }
  // Closes the last object. An empty level has opened none, so a brace here would be unbalanced.
  return entries.empty() ? 1 : WriteString(open + "}");
}

int KVX_SizeReportSummaryJson::AddSizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count) {
  if (!WriteString("\t\t\"results\": {") ||
      !WriteLineF("\t\t\t\"path\": \"%s\",", Json(LevelPath(level, "")).c_str()) ||
      !WriteLineF("\t\t\t\"total_files\": \"%" PRIu32 "\",", level != nullptr ? level->GetTotalFiles() : 0) ||
      !WriteLineF("\t\t\t\"disk_space\": \"%" PRIu64 "\",", level != nullptr ? level->GetTotalSpace() : 0) ||
      !WriteString("\t\t\t\"items\": [") || !AddItems(report, level, count, 4, 0) || !WriteString("\t\t\t]"))
    return 0;
  return WriteString("\t\t},");
}

int KVX_SizeReportSummaryJson::AddPieChart(const char* title, uint32_t kind, KVX_List<uint64_t>* categories) {
  // No categories means no chart, which counts as success. m_chartCount stays as it was, so the
  // next chart gets no stray separator.
  if (categories == nullptr || categories->Count() == 0) return 1;
  // Closes the previous chart of this report first. The current one is left open in turn, for the
  // next call or for AddReport to close.
  if ((m_chartCount != 0 && !WriteString("\t\t\t},")) || !WriteString("\t\t\t{") ||
      !WriteLineF("\t\t\t\t\"title\": \"%s\",", Json(title).c_str()) || !WriteString("\t\t\t\t\"type\": \"pie\",") ||
      !WriteLineF("\t\t\t\t\"units\": \"%s\",", kind == KVX_CHART_SPACE ? "bytes" : "files") ||
      !WriteString("\t\t\t\t\"data\": ["))
    return 0;
  std::vector<tagKVX_CATEGORY_ROW> rows = BuildCategoryRows(categories);
  uint32_t written = 0;
  const tagKVX_CATEGORY_ROW* others = nullptr;
  for (const tagKVX_CATEGORY_ROW& row : rows) {
    // The row that sums up the others is put aside and written last, wherever it stands in rows.
    // Rows A, others, B come out as A, B, others.
    if (row.othersCount != 0) {
      others = &row;
      continue;
    }
    if ((written > 0 && !WriteString("\t\t\t\t\t},")) || !WriteString("\t\t\t\t\t{") ||
        !WriteLineF("\t\t\t\t\t\t\"label\": \"%s\",", Json(row.name).c_str()) ||
        !WriteLineF("\t\t\t\t\t\t\"value\": \"%" PRIu64 "\",", row.value) ||
        !WriteLineF("\t\t\t\t\t\t\"percent\": \"%s\"", Fixed(row.percent).c_str()))
      return 0;
    ++written;
  }
  // Closes the last ordinary row, with a comma only if the held back row follows. If there were no
  // ordinary rows, no object is open and nothing is written.
  if (written > 0 && !WriteLineF("\t\t\t\t\t}%s", others != nullptr ? "," : "")) return 0;
  if (others != nullptr) {
    if (!WriteString("\t\t\t\t\t{") || !WriteLineF("\t\t\t\t\t\t\"label\": \"%s\",", Json(others->name).c_str()) ||
        !WriteLineF("\t\t\t\t\t\t\"value\": \"%" PRIu64 "\",", others->value) ||
        !WriteLineF("\t\t\t\t\t\t\"percent\": \"%s\"", Fixed(others->percent).c_str()) ||
        !WriteString("\t\t\t\t\t}"))
      return 0;
  }
  if (!WriteString("\t\t\t\t]")) return 0;
  // Counted only once the chart's data is complete; a count above 0 tells the next call and
  // AddReport that a chart object is still open.
  ++m_chartCount;
  return 1;
}

int KVX_SizeReportSummaryJson::AddReport(KVX_SizeReport* report, int isLast) {
  if (report == nullptr || !IsOutputOpen()) return 0;
  // The previous report was not the last, so its brace goes out now together with the comma.
  if (m_reportOpen) {
    if (!WriteString("\t},")) return 0;
    m_reportOpen = 0;
  }
  // The chart count belongs to one report: left over from the previous one, it would put a closing
  // brace in front of this report's first chart.
  m_chartCount = 0;
  if (!WriteString("\t{") || !AddReportSummary(report->GetReportTitle(), report->GetResults())) return 0;
  KVX_SizeTree* level = StartLevel(report);
  // With tree tables this count applies at every nested level too, since AddItems passes it on
  // unchanged.
  uint32_t count = HasTreeTables() ? GetTreePerLevel() : KVX_SUMMARY_TOP_ITEMS;
  if (!AddSizeTree(report, level, count)) return 0;
  if (!WriteString("\t\t\"charts\": [")) return 0;
  ForEachChart(report, level, 0, [this](const Chart& chart) { AddPieChart(chart.title.c_str(), chart.kind, chart.categories); });
  // Ends the last chart, which AddPieChart left open. Without charts the array is closed empty.
  if ((m_chartCount > 0 && !WriteString("\t\t\t}")) || !WriteString("\t\t]")) return 0;
  // m_reportOpen stays 0 here, so Close does not add a second brace for this element.
  if (isLast) return WriteString("\t}");
  // The separator goes out with the next report, so an early Close still
  // ends the array properly.
  m_reportOpen = 1;
  return 1;
}

int KVX_SizeReportSummaryJson::Close() {
  if (!IsOutputOpen()) return 0;
  // Reached with an open element when the reports ended before one was marked as last; the brace
  // goes out without a comma because nothing follows.
  if (m_reportOpen && !WriteString("\t}")) return 0;
  m_reportOpen = 0;
  // Ends the "reports" array, then the root object that Init opened. Only after both lines does
  // the output get committed.
  if (!WriteString("\t]") || !WriteString("}")) return 0;
  return CommitOutput();
}
