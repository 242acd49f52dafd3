/*
 * Turns the pieces of a summary report into comma-separated lines: titles, column headers and rows
 * for fields, hosts, reports, levels and categories. The overrides format what they are handed,
 * pass the lines to the inherited writers and keep no state of their own. Names and other outside
 * text go through Field for quoting, while counts and sizes are written as bare digits without
 * units.
 */
#include "libqvcore/writers/KVX_SizeReportSummaryCsv.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

std::string Replace(const char* text, char from, char to) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

// A number without its thousands separators: "6,904 Files" reads
// "6904 Files" (a grouped number would need quotes, a dot would read as a
// decimal point). Other commas stay; the field is quoted for them.
std::string Ungrouped(const char* text) {
  const std::string in = text != nullptr ? text : "";
  auto digit = [&in](size_t at) { return at < in.size() && in[at] >= '0' && in[at] <= '9'; };
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // Only a comma after a digit and before exactly three digits is dropped. In "1,234,567" both
    // go, as each group of three ends at a comma or at the end of the text; in "1,2345" and "10,
    // 20" the comma stays. The digit lambda is false past the end, so looking ahead needs no
    // length check.
    if (in[i] == ',' && i > 0 && digit(i - 1) && digit(i + 1) && digit(i + 2) && digit(i + 3) && !digit(i + 4))
      continue;
    out += in[i];
  }
  return out;
}

std::string Field(const char* text) { return KVX_FormatCsvField(text); }
std::string Field(const std::string& text) { return KVX_FormatCsvField(text.c_str()); }

}  // namespace

KVX_SizeReportSummaryCsv::KVX_SizeReportSummaryCsv(KVP_Config* config, KVX_SizeConfigUser* user,
                                                   KVX_ConfigObj* options, KVX_Event* stopEvent)
    : KVX_SizeReportSummaryLines("KVX_SizeReportSummaryCsv", config, user, options, stopEvent) {}

KVX_SizeReportSummaryCsv::~KVX_SizeReportSummaryCsv() = default;

int KVX_SizeReportSummaryCsv::AddTitle(const std::string& title) {
  return WriteString(Field(title)) && WriteString("");
}

int KVX_SizeReportSummaryCsv::AddSummaryRow(KVX_Field* field) {
  // Ungrouped has to run before Field: the other way round, the comma of a grouped number would
  // already have caused quoting.
  return WriteLineF("%s,%s", Field(field->GetName()).c_str(), Field(Ungrouped(field->GetValue())).c_str());
}

int KVX_SizeReportSummaryCsv::AddHostHeader() {
  return WriteLineF("%s,%s,%s,%s,%s,%s\r\n", "Host Name", "Last Report", "Reports", "Total Files",
                    "Disk Space", "Percent");
}

int KVX_SizeReportSummaryCsv::AddHostRow(const tagKVX_HOST_ROW& row) {
  return WriteLineF("%s,%s,%" PRIu32 ",%" PRIu32 ",%" PRIu64 ",%s", Field(row.name).c_str(),
                    Field(row.lastReport).c_str(), row.reports, row.files, row.space, Fixed(row.percent).c_str());
}

int KVX_SizeReportSummaryCsv::AddReportHeader() {
  return WriteLineF("%s,%s,%s,%s,%s,%s\r\n", "Date", "Time", "Command Name", "Host Name", "Total Files",
                    "Disk Space");
}

int KVX_SizeReportSummaryCsv::AddReportRow(KVX_SizeReportInfo* info) {
  char name[KVX_NAME_SIZE];
  return WriteLineF("%s,%s,%s,%s,%" PRIu32 ",%" PRIu64, Field(info->GetDate()).c_str(),
                    Field(info->GetTime()).c_str(),
                    Field(KVX_BuildShortName(info->GetCommandName(), 34, name, sizeof(name))).c_str(),
                    Field(info->GetHostName()).c_str(), info->GetTotalFiles(), info->GetTotalSpace());
}

int KVX_SizeReportSummaryCsv::AddLevelHeader() {
  return WriteLineF("%s,%s,%s,%s\r\n", "Name", "File Count", "Disk Space", "Percent");
}

int KVX_SizeReportSummaryCsv::AddLevelRow(const Entry& entry, uint64_t levelSpace) {
  // The share is taken of levelSpace, the total passed in by the caller, not of the sum of the
  // written rows.
  return WriteLineF("%s,%" PRIu32 ",%" PRIu64 ",%s", Field(entry.item->name).c_str(), entry.files, entry.size,
                    Fixed(Percent(entry.size, levelSpace)).c_str());
}

int KVX_SizeReportSummaryCsv::AddCategoryHeader(const char* title, const char* word) {
  return AddTitle(title) && WriteLineF("%s,%s,%s %%\r\n", "Category", word, word);
}

int KVX_SizeReportSummaryCsv::AddCategoryRow(uint32_t, const tagKVX_CATEGORY_ROW& row) {
  // Commas in the name become slashes before quoting, so "a,b" is written as a/b and needs no
  // quotes on their account. The value is a plain number for every kind, which is why the first
  // parameter is unused.
  return WriteLineF("%s,%" PRIu64 ",%s", Field(Replace(row.name.c_str(), ',', '/')).c_str(), row.value,
                    Fixed(row.percent).c_str());
}
