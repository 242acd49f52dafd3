/*
 * Gathers the figures the summary writers put into their documents and gives them shared ways to
 * classify, format, log and write. A chart starts as a row of the table below: its mode, kind and
 * order go to ClassifySizeTree, which runs a classifier on its own thread, waits for it and
 * flattens its hash table into a list of named values. BuildHistoryList or BuildCategoryRows then
 * turns such a list into points or table rows. Dates and times all go through Now, so a fixed time
 * reaches each of them. Output has to be opened, written and then committed, and one failed write
 * aborts it.
 */
#include "libqvcore/writers/KVX_SizeReportSummary.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/writers/KVX_SizeStats.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

// Each row has its own flag bit, tested against the writer's chart flags, and the bits do not rise
// with the row order, so moving a row changes the document but not the meaning of a flag. Space
// and files rows come in pairs on the same mode. Rows with the history mark carry a "%lu" in the
// title, which HistoryTitle fills in, and use KVX_CHART_NO_ORDER so that their days stay in
// sequence.
const tagKVX_SUMMARY_CHART kKVX_SummaryCharts[KVX_SUMMARY_CHART_COUNT] = {
    {0x1, 100, KVX_CHART_SPACE, 0, 0, "Disk Space Usage Per Extension"},
    {0x2, 100, KVX_CHART_FILES, 1, 0, "Number Of Files Per Extension"},
    {0x4, 101, KVX_CHART_SPACE, 0, 0, "Disk Space Usage Per Category"},
    {0x8, 101, KVX_CHART_FILES, 1, 0, "Number Of Files Per Category"},
    {0x100000, 102, KVX_CHART_SPACE, 0, 0, "Disk Space Usage Per File Size"},
    {0x200000, 102, KVX_CHART_FILES, 1, 0, "Number Of Files Per File Size"},
    {0x40000, 115, KVX_CHART_SPACE, 0, 0, "Disk Space Usage Per File Attribute"},
    {0x80000, 115, KVX_CHART_FILES, 1, 0, "Number Of Files Per File Attribute"},
    {0x10, 117, KVX_CHART_SPACE, 0, 0, "Disk Space Usage Per Creation Year"},
    {0x20, 117, KVX_CHART_FILES, 1, 0, "Number Of Files Per Creation Year"},
    {0x40, 118, KVX_CHART_SPACE, 0, 0, "Disk Space Usage Per Modification Year"},
    {0x80, 118, KVX_CHART_FILES, 1, 0, "Number Of Files Per Modification Year"},
    {0x100, 119, KVX_CHART_SPACE, 0, 0, "Disk Space Usage Per Last Access Year"},
    {0x200, 119, KVX_CHART_FILES, 1, 0, "Number Of Files Per Last Access Year"},
    {0x400, 103, KVX_CHART_SPACE, 0, 0, "Disk Space Usage Per User"},
    {0x800, 103, KVX_CHART_FILES, 1, 0, "Number Of Files Per User"},
    {0x1000, 110, KVX_CHART_SPACE, KVX_CHART_NO_ORDER, 1, "Created Disk Space During Last %lu Days"},
    {0x2000, 110, KVX_CHART_FILES, KVX_CHART_NO_ORDER, 1, "Number Of Created Files During Last %lu Days"},
    {0x4000, 111, KVX_CHART_SPACE, KVX_CHART_NO_ORDER, 1, "Modified Disk Space During Last %lu Days"},
    {0x8000, 111, KVX_CHART_FILES, KVX_CHART_NO_ORDER, 1, "Number Of Modified Files During Last %lu Days"},
    {0x10000, 112, KVX_CHART_SPACE, KVX_CHART_NO_ORDER, 1, "Accessed Disk Space During Last %lu Days"},
    {0x20000, 112, KVX_CHART_FILES, KVX_CHART_NO_ORDER, 1, "Number Of Accessed Files During Last %lu Days"},
};

namespace {

// Formats into a stack buffer first and goes to the heap only for long texts: 511 characters still
// fit, 512 need the second pass. A formatting error gives an empty string.
std::string FormatV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up the argument list it is given, so it works on a copy and leaves
  // args intact for the second pass.
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
  // One byte more than the text, because vsnprintf also writes a terminating zero; the resize
  // below takes it off again.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// The pointers are kept as they are and not freed here, so the class name, configurations, options
// and stop event must outlive the writer. The user configuration is stored twice, once under its
// base type and once under its own.
KVX_SizeReportSummary::KVX_SizeReportSummary(const char* className, KVP_Config* config, KVX_SizeConfigUser* user,
                                             KVX_ConfigObj* options, KVX_Event* stopEvent)
    : m_className(className),
      m_config(config),
      m_userConfig(user),
      m_sizeConfig(user),
      m_options(options),
      m_stopEvent(stopEvent) {
  m_valid = 1;
}

KVX_SizeReportSummary::~KVX_SizeReportSummary() = default;

// A null name becomes an empty one, which HostName and UserName report as not available;
// BuildIndex then leaves that field out instead of asking the machine.
void KVX_SizeReportSummary::SetFixedMachine(const char* hostName, const char* userName) {
  m_fixedMachine = 1;
  m_fixedHost = hostName != nullptr ? hostName : "";
  m_fixedUser = userName != nullptr ? userName : "";
}

// Zero levels switch the tree tables off and make StartLevel ignore root. The tree is only pointed
// to, so it has to stay alive until the document is written.
void KVX_SizeReportSummary::SetTreeTables(KVX_SizeTree* root, uint32_t levels, uint32_t perLevel) {
  m_treeRoot = root;
  m_treeLevels = levels;
  m_treePerLevel = perLevel;
}

// The pairs are copied, so the caller may drop its vector afterwards. Zero values are accepted
// here and filtered out in ForEachChart, which also skips a table that has nothing left.
int KVX_SizeReportSummary::AddCategoryTable(const char* title, uint32_t kind,
                                            const std::vector<std::pair<std::string, uint64_t>>& categories) {
  m_categoryTables.push_back(CategoryTable{title != nullptr ? title : "", kind, categories});
  return 1;
}

// ---- static helpers

int KVX_SizeReportSummary::BuildHistoryList(uint32_t kind, KVX_List<uint64_t>* categories, KVX_List<double>* history,
                                            double* minimum, double* maximum, double* average, double* total) {
  // Values are appended to history without emptying it first, so the caller passes an empty list.
  // If an append fails, the values added before it remain and the four results are not written.
  if (categories == nullptr || history == nullptr) return 0;
  double sum = 0;
  double smallest = 0;
  double largest = 0;
  uint32_t count = 0;
  for (auto* item = categories->GetHead(); item != nullptr; item = item->GetNext()) {
    double value = 0;
    if (kind == KVX_CHART_FILES) value = static_cast<double>(item->GetPayload());
    else if (kind == KVX_CHART_SPACE) value = static_cast<double>(item->GetPayload()) / 1048576.0;
    if (!history->AddItemToTail(value, item->GetName() != nullptr ? item->GetName() : "")) return 0;
    sum += value;
    // The minimum has to take the first value, since its starting 0 would otherwise win over every
    // positive one. The maximum can start at 0 because the values come from unsigned numbers.
    if (count == 0 || value < smallest) smallest = value;
    if (value > largest) largest = value;
    ++count;
  }
  // An empty list counts as failure, which also keeps the average from dividing by zero.
  if (count == 0) return 0;
  if (minimum != nullptr) *minimum = smallest;
  if (maximum != nullptr) *maximum = largest;
  if (average != nullptr) *average = sum / count;
  if (total != nullptr) *total = sum;
  return 1;
}

// std::to_chars ignores the locale, unlike printf, so the decimal point is a "." everywhere. A
// number too long for the 64 characters comes out as "0".
std::string KVX_SizeReportSummary::Fixed(double value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

int KVX_SizeReportSummary::FormatHistoryValue(uint32_t kind, double value, char* buffer, uint32_t size) {
  std::string text;
  if (kind == KVX_CHART_FILES) text = Fixed(value, 0) + " Files";
  else if (kind == KVX_CHART_SPACE) text = Fixed(value, 2) + " MB";
  else text = Fixed(value, 2);
  // A text longer than the buffer is cut but still terminated, and the result is 1 in that case
  // too.
  if (buffer != nullptr && size > 0) snprintf(buffer, size, "%s", text.c_str());
  return 1;
}

double KVX_SizeReportSummary::Percent(uint64_t value, uint64_t total) {
  if (value == 0 || total == 0) return 0.0;
  return static_cast<double>(value) / static_cast<double>(total) * 100.0;
}

// Works in two passes, because a share can only be judged once the whole sum is known. Values 970,
// 20, 6, 4 and 0 sum to 1000: the first two become rows with 97 and 2 percent, 6 and 4 merge into
// "Others (2)" with value 10 and 1 percent, and the 0 vanishes.
std::vector<tagKVX_CATEGORY_ROW> KVX_SizeReportSummary::BuildCategoryRows(KVX_List<uint64_t>* categories) {
  std::vector<tagKVX_CATEGORY_ROW> rows;
  if (categories == nullptr) return rows;
  uint64_t sum = 0;
  for (auto* item = categories->GetHead(); item != nullptr; item = item->GetNext())
    KVX_SatAddTo(&sum, item->GetPayload());
  uint32_t othersCount = 0;
  uint64_t othersValue = 0;
  double othersPercent = 0;
  for (auto* item = categories->GetHead(); item != nullptr; item = item->GetNext()) {
    uint64_t value = item->GetPayload();
    // Zero categories are dropped before the count, so the N of "Others (N)" covers only
    // categories that hold something.
    if (value == 0) continue;
    double share = Percent(value, sum);
    // The limit is exclusive: a share of exactly 1 percent goes to the Others row.
    if (share > 1.0) {
      rows.push_back(tagKVX_CATEGORY_ROW{item->GetName() != nullptr ? item->GetName() : "", value, share, 0});
    } else {
      ++othersCount;
      KVX_SatAddTo(&othersValue, value);
      othersPercent += share;
    }
  }
  if (othersCount > 0) {
    char name[64];
    snprintf(name, sizeof(name), "Others (%" PRIu32 ")", othersCount);
    rows.push_back(tagKVX_CATEGORY_ROW{name, othersValue, othersPercent, othersCount});
  }
  return rows;
}

KVX_SizeTree* KVX_SizeReportSummary::FindTopLevel(KVX_SizeTree* tree) {
  while (tree != nullptr) {
    const tagKVX_SIZE_LIST* list = tree->GetItemList();
    // The descent ends at a level with several entries, with none, or with a single file. A chain
    // A, B, C where only C holds two entries returns C, and a null tree returns null.
    if (list->count != 1 || list->first == nullptr || list->first->subtree == nullptr) break;
    tree = list->first->subtree;
  }
  return tree;
}

// The header only forward-declares the list item, so its TreeTable template reaches the subtree
// through this function. The result is null for a file entry, which is why TreeTable tests the
// directory mark first.
KVX_SizeTree* KVX_SizeReportSummary::EntryTree(const Entry& entry) { return entry.item->subtree; }

std::vector<KVX_SizeReportSummary::Entry> KVX_SizeReportSummary::LevelEntries(KVX_SizeReport* report,
                                                                              KVX_SizeTree* level, uint32_t count,
                                                                              int emptyDirs) {
  std::vector<Entry> entries;
  if (level == nullptr) return entries;
  // Sorting comes before the cut at count, so the rows kept are the first ones in the report's
  // order. It rearranges the tree's own list, not a copy, and the entries returned point into that
  // list.
  level->SortItems(report != nullptr ? report->GetSortingMode() : KVX_SORT_SPACE_DESC, 0);
  uint32_t examined = 0;
  for (const tagKVX_SIZE_LIST_ITEM* item = level->GetItemList()->first; item != nullptr; item = item->next) {
    // With count 2 and the items empty directory, file A, file B, emptyDirs 0 gives A and B, 1
    // gives only A because the skipped directory used up a place, and 2 gives the directory and A.
    if (emptyDirs == 1 ? examined >= count : entries.size() >= count) break;
    ++examined;
    if (item->subtree != nullptr) {
      if (item->subtree->GetTotalFiles() == 0 && emptyDirs != 2) continue;
      entries.push_back(Entry{item, item->subtree->GetTotalFiles(), item->subtree->GetTotalSpace(), 1});
    } else {
      entries.push_back(Entry{item, 1, item->size, 0});
    }
  }
  return entries;
}

std::string KVX_SizeReportSummary::LevelPath(KVX_SizeTree* level, const char* fallback) {
  std::string path;
  if (level != nullptr) {
    // The path is written whole: measure it first.
    uint32_t length = 0;
    // With no buffer the call serves only to obtain the length; the second call gets one byte more
    // for the terminator. If the allocation or that call fails, the path stays empty and the
    // fallback, which must not be null, is returned.
    level->BuildFullName(nullptr, 0, &length);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1]);
    if (buffer && level->BuildFullName(buffer.get(), length + 1, &length)) path.assign(buffer.get(), length);
  }
  return path.empty() ? std::string(fallback) : path;
}

std::string KVX_SizeReportSummary::ReportCaption(KVX_SizeReport* report) {
  // A report without a title is headed by its command's name alone.
  const std::string title = report->GetReportTitle();
  return title.empty() ? std::string(report->GetCommandName()) : std::string(report->GetCommandName()) + " - " + title;
}

int KVX_SizeReportSummary::ReportHasOwners(KVX_SizeReport* report) {
  return report != nullptr && report->GetShowUsers() != 0 ? 1 : 0;
}

// The placeholder is replaced as text rather than through printf, so the title is never used as a
// format string. With 30 days the first history title reads "Created Disk Space During Last 30
// Days"; a title without "%lu" is returned unchanged.
std::string KVX_SizeReportSummary::HistoryTitle(const char* format, uint32_t days) {
  std::string out = format;
  size_t at = out.find("%lu");
  if (at != std::string::npos) out.replace(at, 3, std::to_string(days));
  return out;
}

std::string KVX_SizeReportSummary::ClsTitle(uint32_t kind, uint32_t mode) {
  return std::string(kind == KVX_CHART_SPACE ? "Disk Space Usage Per " : "Number Of Files Per ") +
         KVP_GetClsModeDescription(mode);
}

// ---- index

std::vector<tagKVX_HOST_ROW> KVX_SizeReportSummary::BuildHostRows(KVX_SizeStats* stats) {
  // Expects statistics that BuildIndex has already filled and sorted, and keeps their host order.
  // The name in a row is a plain pointer obtained from the host, so the rows should not be used
  // after the statistics are gone.
  std::vector<tagKVX_HOST_ROW> rows;
  for (auto* item = stats->GetHostList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeStatsHost* host = item->GetPayload();
    tagKVX_HOST_ROW row{host->GetHostName(), "NA", host->GetReportCount(), host->GetTotalFiles(),
                        host->GetTotalSpace(), Percent(host->GetTotalSpace(), stats->GetTotalSpace())};
    // A host without a last report keeps the "NA" set above.
    KVX_SizeReportInfo* last = nullptr;
    if (host->GetLastReport(&last) && last != nullptr)
      row.lastReport = std::string(last->GetDate()) + " " + last->GetTime();
    rows.push_back(std::move(row));
  }
  return rows;
}

int KVX_SizeReportSummary::BuildIndex(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeStats* stats,
                                      KVX_ConfigObj* fields) {
  // The order matters: the list is added, then the totals are updated, then the hosts are sorted,
  // and the first step that fails skips the rest. No field has been added at that point, so a 0
  // leaves fields untouched.
  if (reports == nullptr || !stats->AddReportList(reports) || !stats->UpdateStats() || !stats->SortHosts(3))
    return 0;
  char buffer[KVX_NAME_SIZE];
  std::string text;
  fields->AddField("Report Date", DateString("-").c_str(), 0);
  fields->AddField("Report Time", TimeString().c_str(), 0);
  if (HostName(&text)) fields->AddField("Host Name", text.c_str(), 0);
  if (UserName(&text)) fields->AddField("User Name", text.c_str(), 0);
  fields->AddField("Reports", reports->Count(), 0);
  fields->AddField("Servers", stats->GetHostCount(), 0);
  fields->AddField("Disk Space", KVX_FormatSize(stats->GetTotalSpace(), buffer, sizeof(buffer)), 0);
  fields->AddField("File Count", KVX_FormatCount(stats->GetTotalFiles(), "", buffer, sizeof(buffer)), 0);
  return 1;
}

// ---- classification

int KVX_SizeReportSummary::IsStopped() const {
  // A wait of 0 only looks at the event and does not block. Without a stop event the writer cannot
  // be stopped this way.
  return m_stopEvent != nullptr && m_stopEvent->Wait(0) == KVX_WAIT_OK ? 1 : 0;
}

int KVX_SizeReportSummary::ClassifySizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t mode,
                                            uint32_t days, uint32_t kind, uint32_t order, int keepZero,
                                            KVX_List<uint64_t>* categories) {
  // ForEachChart uses one list for all its charts, so it is emptied before anything can fail;
  // otherwise the previous chart's categories would still be in it.
  categories->Clear();
  std::unique_ptr<KVX_SizeClassifier> classifier(
      new (std::nothrow) KVX_SizeClassifier(m_config, m_userConfig, m_options, nullptr));
  if (!classifier || !classifier->Init()) {
    Error("ClassifySizeTree", "cannot init size classifier");
    return 0;
  }
  classifier->SetHistoryDays(days);
  // The reference time comes from Now, so a fixed time holds for the classification as well as for
  // the printed dates.
  classifier->SetRefTime(Now());
  // A history has every day of its window, those without files too.
  classifier->SetPreBuildCategories(keepZero);
  // A stop already asked for drops the chart without starting the work.
  if (IsStopped()) return 0;
  if (!classifier->ClassifySizeTree(report, level, mode, 0, nullptr)) {
    Error("ClassifySizeTree", "cannot start classification process");
    return 0;
  }
  // The thread's end wakes the wait at once; the stop event is looked at
  // every 10 ms.
  while (classifier->GetProcessStatus() == KVX_ThreadObj::kStatusRunning) {
    if (IsStopped()) {
      // The thread may finish between the loop's test and this one. It is then not stopped, and
      // its completed result is still used below.
      if (classifier->GetProcessStatus() == KVX_ThreadObj::kStatusRunning) classifier->StopProcess();
      break;
    }
    classifier->KVX_ThreadObj::Wait(10);
  }
  // A run that was stopped or failed ends here, so a partly filled table never becomes a chart.
  if (classifier->GetProcessStatus() != KVX_SizeClassifier::kStatusCompleted) return 0;

  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* hash = classifier->GetCatHash();
  uint32_t count = 0;
  for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++i)
    if (hash->GetBucket(i) != nullptr) count += hash->GetBucket(i)->Count();
  // Nothing found is a success with an empty list; ForEachChart leaves such a chart out by its
  // count.
  if (count == 0) return 1;
  // The array only borrows the categories from the classifier's table. It serves for sorting, and
  // the classifier must live until the values have been read out below.
  std::unique_ptr<tagKVX_CLS_CATEGORY*[]> array(new (std::nothrow) tagKVX_CLS_CATEGORY*[count]);
  if (!array) {
    Error("ClassifySizeTree", "Cannot alloc category list");
    return 0;
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++i) {
    KVX_List<tagKVX_CLS_CATEGORY*>* bucket = hash->GetBucket(i);
    if (bucket == nullptr) continue;
    for (auto* item = bucket->GetHead(); item != nullptr && n < count; item = item->GetNext())
      array[n++] = item->GetPayload();
  }
  if (n >= 2 && order != KVX_CHART_NO_ORDER) {
    KVX_SortCategories(array.get(), n, order);
  } else if (n >= 2) {
    // The table's buckets keep no order: the charts over days run along
    // their scale, oldest day first.
    std::stable_sort(array.get(), array.get() + n, [](const tagKVX_CLS_CATEGORY* a, const tagKVX_CLS_CATEGORY* b) {
      return a->scalePosition < b->scalePosition;
    });
  }
  // Zero values are left out unless keepZero is set. A history sets it, so that quiet days keep
  // their place on the axis.
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t value = kind == KVX_CHART_SPACE ? array[i]->space : array[i]->files;
    if (value != 0 || keepZero) categories->AddItemToTail(value, array[i]->name != nullptr ? array[i]->name : "");
  }
  return 1;
}

KVX_SizeTree* KVX_SizeReportSummary::StartLevel(KVX_SizeReport* report) {
  // The given root counts only while tree tables are switched on; otherwise the report's own tree
  // decides. The charts and tables of a document can thus start from the same level.
  if (m_treeLevels != 0 && m_treeRoot != nullptr) return m_treeRoot;
  return FindTopLevel(report->GetSizeTree());
}

// ---- clock and machine

uint64_t KVX_SizeReportSummary::Now() const { return m_fixedTime != 0 ? m_fixedTime : KVX_GetAbsTime(); }

std::string KVX_SizeReportSummary::DateString(const char* separator) const {
  tagKVX_DATE date{1970, 1, 1};
  KVX_ConvertAbsTime(Now(), &date, nullptr);
  char buffer[KVX_DATE_SIZE];
  return KVX_FormatDateString(&date, 0, separator, buffer, sizeof(buffer));
}

std::string KVX_SizeReportSummary::TimeString() const {
  tagKVX_TIME time{0, 0, 0, 0};
  KVX_ConvertAbsTime(Now(), nullptr, &time);
  char buffer[KVX_DATE_SIZE];
  return KVX_FormatTimeString(&time, buffer, sizeof(buffer));
}

std::string KVX_SizeReportSummary::DateTimeString(const char* dateSeparator, const char* timeSeparator) const {
  std::string time = TimeString();
  // Each colon is replaced, so 14:05:09 with "." becomes 14.05.09. A null separator or ":" leaves
  // the time as it is.
  if (timeSeparator != nullptr && strcmp(timeSeparator, ":") != 0) {
    std::string out;
    for (char c : time) {
      if (c == ':') out += timeSeparator;
      else out += c;
    }
    time = out;
  }
  return DateString(dateSeparator) + " " + time;
}

uint32_t KVX_SizeReportSummary::CurrentYear() const {
  tagKVX_DATE date{1970, 1, 1};
  KVX_ConvertAbsTime(Now(), &date, nullptr);
  return date.year;
}

// A fixed machine never falls back to the real name: an empty fixed name is stored in out and
// gives 0. If the system call fails, out keeps its former text, so callers must look at the result
// first.
int KVX_SizeReportSummary::HostName(std::string* out) const {
  if (m_fixedMachine) {
    *out = m_fixedHost;
    return out->empty() ? 0 : 1;
  }
  char buffer[KVX_NAME_SIZE];
  if (!KVX_GetHostName(buffer, sizeof(buffer))) return 0;
  *out = buffer;
  return 1;
}

// Follows the same rules as HostName, with the fixed user name.
int KVX_SizeReportSummary::UserName(std::string* out) const {
  if (m_fixedMachine) {
    *out = m_fixedUser;
    return out->empty() ? 0 : 1;
  }
  char buffer[KVX_NAME_SIZE];
  if (!KVX_GetUserName(buffer, sizeof(buffer))) return 0;
  *out = buffer;
  return 1;
}

const char* KVX_SizeReportSummary::ProductName() const {
  // Without a configuration the name comes from the product type set at build time, whereas the
  // address below is then empty.
  return m_config != nullptr ? m_config->GetProductName() : KVP_GetProductName(KVP_PRODUCT_TYPE);
}

const char* KVX_SizeReportSummary::ProductUrl() const { return m_config != nullptr ? m_config->GetProductUrl() : ""; }

// ---- messages

void KVX_SizeReportSummary::ErrorV(const char* member, const char* format, va_list args) {
  std::string text = FormatV(format, args);
  // Only the first text is kept, since later errors are often just its consequences. It is stored
  // without class and member, which are added for the log alone.
  if (m_firstError.empty()) m_firstError = text;
  if (member == nullptr) KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR, "%s", text.c_str());
  else KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_ERROR, "%s::%s: %s", m_className, member, text.c_str());
}

void KVX_SizeReportSummary::Error(const char* member, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ErrorV(member, format, args);
  va_end(args);
}

// Both branches keep the first text, so a stopped save still leaves a reason in GetFirstError.
// Only the log level differs: debug for a stop, error for the rest.
void KVX_SizeReportSummary::ErrorOrStop(uint32_t error, const char* member, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (error != KVX_ERR_STOPPED) {
    ErrorV(member, format, args);
  } else {
    const std::string text = FormatV(format, args);
    if (m_firstError.empty()) m_firstError = text;
    KVX_GetReportFunction(__FILE__, __LINE__)(KVX_LEVEL_DEBUG, "%s::%s: %s", m_className, member, text.c_str());
  }
  va_end(args);
}

// ---- output

int KVX_SizeReportSummary::OpenOutput(const char* path) {
  uint32_t error = 0;
  if (!m_output.Open(path, &error)) {
    ErrorOrStop(error, "Init", "Cannot create report file - %s: %s", path != nullptr ? path : "",
                KVX_DescribeSaveFailure(path, error).c_str());
    return 0;
  }
  return 1;
}

int KVX_SizeReportSummary::WriteFailed(uint32_t error) {
  // The open output acts as the mark for "not yet reported". The first failure logs and aborts;
  // later writes find it closed and return 0 silently. The message is built before the abort
  // because it takes the path from the output.
  if (m_output.IsOpen()) {
    char reason[KVX_NAME_SIZE];
    ErrorOrStop(error, "WriteString", "Cannot write report file - %s: %s", m_output.GetPath(),
          KVX_GetErrorDescr(error, reason, sizeof(reason)));
    m_output.Abort();
  }
  return 0;
}

int KVX_SizeReportSummary::WriteLine(const std::string& text) {
  uint32_t error = 0;
  return m_output.WriteLine(text, &error) ? 1 : WriteFailed(error);
}

int KVX_SizeReportSummary::WriteLineF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The text is built in full before it is written, so a line has no fixed length limit. Text from
  // outside belongs in the arguments, or in WriteLine, as a "%" in format would be interpreted.
  std::string text = FormatV(format, args);
  va_end(args);
  return WriteLine(text);
}

int KVX_SizeReportSummary::WriteRaw(const void* data, size_t length, uint32_t* error) {
  uint32_t code = 0;
  int result = m_output.Write(data, length, &code);
  // The caller gets the code before the failure is handled, and also after a successful write, so
  // an old value does not linger.
  if (error != nullptr) *error = code;
  return result ? 1 : WriteFailed(code);
}

int KVX_SizeReportSummary::CommitOutput() {
  // The path is copied before the commit, so the failure message does not depend on what the
  // output still holds afterwards.
  std::string path = m_output.GetPath();
  uint32_t error = 0;
  if (!m_output.Commit(&error)) {
    ErrorOrStop(error, "Close", "Cannot write report file - %s: %s", path.c_str(),
                KVX_DescribeSaveFailure(path.c_str(), error).c_str());
    return 0;
  }
  return 1;
}
