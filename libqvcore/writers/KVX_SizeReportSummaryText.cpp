/*
 * Turns the rows of a summary report into fixed-width text lines. The overrides fill line
 * templates and return the result of the write, so a failed write reaches the caller. Names and
 * dates pass through Shown, and through Column or NameColumn when another column follows, because
 * printf widths count bytes and would misplace text outside ASCII. Numbers are formatted into
 * stack buffers and padded by printf. The header and row templates of one table must keep the same
 * widths.
 */
#include "libqvcore/writers/KVX_SizeReportSummaryText.h"

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Unicode.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

// Characters, not bytes: the underline matches what the reader sees.
size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  // Continuation bytes of UTF-8 have the form 10xxxxxx, so counting the other bytes counts
  // characters: "Größe" is 7 bytes but gives 5.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Names from an analysed tree, hosts and commands: control characters as
// visible escapes, as the log writes them.
std::string Shown(const char* text) { return KVX_VisibleText(text); }

// A text in a column of width, lined up by the columns its characters take
// rather than by its bytes.
std::string Column(const char* text, size_t width) { return KVX_PadColumns(Shown(text), width); }

// A name in the first column of a table: a name wider than the column stands
// on a line of its own, and the row goes on under it, in its columns.
std::string NameColumn(const char* name, size_t width) {
  const std::string shown = Shown(name);
  // A name of exactly width columns still fits. With width 40, a 41-column name is followed by a
  // line break and 40 blanks, so the next value starts at the same place as in the other rows.
  if (KVX_TextColumns(shown.data(), shown.size()) <= width) return KVX_PadColumns(shown, width);
  return shown + "\r\n" + std::string(width, ' ');
}

}  // namespace

KVX_SizeReportSummaryText::KVX_SizeReportSummaryText(KVP_Config* config, KVX_SizeConfigUser* user,
                                                     KVX_ConfigObj* options, KVX_Event* stopEvent)
    : KVX_SizeReportSummaryLines("KVX_SizeReportSummaryText", config, user, options, stopEvent) {}

KVX_SizeReportSummaryText::~KVX_SizeReportSummaryText() = default;

int KVX_SizeReportSummaryText::AddTitle(const std::string& title) {
  // The underline is measured on the text after Shown, because a control character turned into an
  // escape takes more than one place.
  const std::string shown = Shown(title.c_str());
  return WriteString(shown) && WriteString(std::string(Utf8Length(shown), '-') + "\r\n");
}

int KVX_SizeReportSummaryText::AddSummaryRow(KVX_Field* field) {
  return WriteLineF("%-16s: %s", field->GetName(), Shown(field->GetValue()).c_str());
}

int KVX_SizeReportSummaryText::AddHostHeader() {
  return WriteLineF("%-12s %-20s %-10s %-12s %-12s %s\r\n", "Host Name", "Last Report", "Reports", "Total Files",
                    "Disk Space", "Disk Space Percent");
}

int KVX_SizeReportSummaryText::AddHostRow(const tagKVX_HOST_ROW& row) {
  char files[64];
  char space[64];
  // The strings made by Column live until the end of this full expression, so their c_str()
  // pointers stay valid for the whole call but must not be kept beyond it.
  return WriteLineF("%s %s %-10" PRIu32 " %-12s %-12s %s %%", Column(row.name, 12).c_str(),
                    Column(row.lastReport.c_str(), 20).c_str(), row.reports,
                    KVX_FormatCount(row.files, "", files, sizeof(files)),
                    KVX_FormatSize(row.space, space, sizeof(space)), Fixed(row.percent).c_str());
}

int KVX_SizeReportSummaryText::AddReportHeader() {
  return WriteLineF("%-10s %-8s %-20s %-16s %-12s %s\r\n", "Date", "Time", "Command Name", "Host Name",
                    "Total Files", "Disk Space");
}

int KVX_SizeReportSummaryText::AddReportRow(KVX_SizeReportInfo* info) {
  char files[64];
  char space[64];
  char name[KVX_NAME_SIZE];
  return WriteLineF("%s %s %s %s %-12s %s", Column(info->GetDate(), 10).c_str(), Column(info->GetTime(), 8).c_str(),
                    Column(KVX_BuildShortName(info->GetCommandName(), 34, name, sizeof(name)), 20).c_str(),
                    Column(info->GetHostName(), 16).c_str(),
                    KVX_FormatCount(info->GetTotalFiles(), "", files, sizeof(files)),
                    KVX_FormatSize(info->GetTotalSpace(), space, sizeof(space)));
}

int KVX_SizeReportSummaryText::AddLevelHeader() {
  return WriteLineF("%-40s %-12s %-12s %s\r\n", "Name", "File Count", "Disk Space", "Percent");
}

int KVX_SizeReportSummaryText::AddLevelRow(const Entry& entry, uint64_t levelSpace) {
  char size[64];
  char percent[64];
  return WriteLineF("%s %-12" PRIu32 " %-12s %s", NameColumn(entry.item->name, 40).c_str(), entry.files,
                    KVX_FormatSize(entry.size, size, sizeof(size)),
                    KVX_FormatPercent(Percent(entry.size, levelSpace), percent, sizeof(percent)));
}

int KVX_SizeReportSummaryText::AddLevelRest(uint32_t shown, uint32_t total) {
  // The subtraction is unsigned, so shown must not exceed total. With shown 100 and total 250 the
  // line reports 150 entries left out.
  return WriteLineF("%" PRIu32 " of %" PRIu32 " entries listed; the other %" PRIu32 " are left out.", shown, total,
                    total - shown);
}

int KVX_SizeReportSummaryText::AddCategoryHeader(const char* title, const char* word) {
  // The word heads both the value column and the share column; the doubled percent sign prints
  // one, so "Files" gives "Files" and "Files %".
  return AddTitle(title) && WriteLineF("%-40s %-12s %s %%\r\n", "Category", word, word);
}

int KVX_SizeReportSummaryText::AddCategoryRow(uint32_t kind, const tagKVX_CATEGORY_ROW& row) {
  char value[64];
  // KVX_CHART_SPACE prints the value as a size; any other kind is printed as a count.
  const char* text = kind == KVX_CHART_SPACE ? KVX_FormatSize(row.value, value, sizeof(value))
                                             : KVX_FormatCount(row.value, "", value, sizeof(value));
  return WriteLineF("%s %-12s %s %%", NameColumn(row.name.c_str(), 40).c_str(), text, Fixed(row.percent).c_str());
}
