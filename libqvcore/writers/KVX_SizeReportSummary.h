#pragma once
// What the seven summary writers share: their settings, the index figures,
// the top directory level, the classification runs behind the charts with
// their category rows, the history values, the clock and machine texts, and
// the output of the line-based formats (written beside the target and
// renamed over it when the document is complete).
//
// Besides the summary as such, a writer can carry what an export of one
// report asks for: tree tables down several levels, the two category tables
// of one classification mode, and further category tables handed in.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_Event;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SizeReportInfo;
class KVX_SizeStats;
class KVX_SizeStatsHost;
class KVX_SizeTree;
struct tagKVX_SIZE_LIST_ITEM;

constexpr uint32_t KVX_SUMMARY_ALL_CHARTS = 0xFFFFFFFFu;
constexpr uint32_t KVX_SUMMARY_HISTORY_DAYS = 30;
constexpr uint32_t KVX_SUMMARY_TOP_ITEMS = 25;
// Value kinds of a chart.
constexpr uint32_t KVX_CHART_FILES = 1;
constexpr uint32_t KVX_CHART_SPACE = 3;
// Category order "none": the classifier's order is kept.
constexpr uint32_t KVX_CHART_NO_ORDER = 0xFFFFFFFFu;

// One chart of a report, by its flag bit.
struct tagKVX_SUMMARY_CHART {
  uint32_t flag;
  uint32_t mode;   // classification mode
  uint32_t kind;   // KVX_CHART_SPACE or KVX_CHART_FILES
  uint32_t order;  // category order, or KVX_CHART_NO_ORDER
  int history;     // a line chart over the last days (keeps zero categories)
  const char* title;
};
constexpr uint32_t KVX_SUMMARY_CHART_COUNT = 22;
// In the order the charts are written.
extern const tagKVX_SUMMARY_CHART kKVX_SummaryCharts[KVX_SUMMARY_CHART_COUNT];

// One row of a category table: a category over 1 percent, or the closing
// "Others (N)" row that sums the rest.
struct tagKVX_CATEGORY_ROW {
  std::string name;
  uint64_t value;
  double percent;
  uint32_t othersCount;  // 0 for a category row
};

// One host row of the index.
struct tagKVX_HOST_ROW {
  const char* name;
  std::string lastReport;  // "date time" or "NA"
  uint32_t reports;
  uint32_t files;
  uint64_t space;
  double percent;
};

class KVX_SizeReportSummary : public KVX_Object {
 public:
  // className begins every message ("KVX_SizeReportSummaryCsv").
  KVX_SizeReportSummary(const char* className, KVP_Config* config, KVX_SizeConfigUser* user,
                        KVX_ConfigObj* options, KVX_Event* stopEvent);
  ~KVX_SizeReportSummary() override;
  KVX_SizeReportSummary(const KVX_SizeReportSummary&) = delete;
  KVX_SizeReportSummary& operator=(const KVX_SizeReportSummary&) = delete;

  int IsValid() const { return m_valid; }
  uint32_t GetChartFlags() const { return m_chartFlags; }
  uint32_t GetHistoryDays() const { return m_historyDays; }

  // Reproducible documents: a fixed "now" (absolute time, 0 for the clock)
  // and fixed host and user names (null for the machine's).
  void SetFixedTime(uint64_t absTime) { m_fixedTime = absTime; }
  void SetFixedMachine(const char* hostName, const char* userName);

  // Export content, set before Init. Tree tables replace the top level
  // table: levels deep from root (null: the top level), at most perLevel
  // entries each. A classification mode (100 to 126) adds its space and files
  // tables after the chart flags. Category tables handed in come last.
  void SetTreeTables(KVX_SizeTree* root, uint32_t levels, uint32_t perLevel);
  void SetClsMode(uint32_t mode) { m_clsMode = mode; }
  // name/value pairs in display order; kind KVX_CHART_SPACE or KVX_CHART_FILES.
  int AddCategoryTable(const char* title, uint32_t kind,
                       const std::vector<std::pair<std::string, uint64_t>>& categories);

  // The first failure message of the writer, without its "Class::Member: ".
  const char* GetFirstError() const { return m_firstError.c_str(); }

  // History values of a category list: file counts, or megabytes for space.
  static int BuildHistoryList(uint32_t kind, KVX_List<uint64_t>* categories, KVX_List<double>* history,
                              double* minimum, double* maximum, double* average, double* total);
  // "%.0f Files", "%.2f MB", else "%.2f". 1.
  static int FormatHistoryValue(uint32_t kind, double value, char* buffer, uint32_t size);
  // Rows of a category table: categories over 1 percent in list order, then
  // one Others row over every other non-zero category.
  static std::vector<tagKVX_CATEGORY_ROW> BuildCategoryRows(KVX_List<uint64_t>* categories);
  // The level written and classified: from tree down while it holds exactly
  // one entry and that entry is a directory.
  static KVX_SizeTree* FindTopLevel(KVX_SizeTree* tree);
  // value / total * 100, 0 when either is 0.
  static double Percent(uint64_t value, uint64_t total);
  // Two (or no) decimals with a ".", whatever the locale.
  static std::string Fixed(double value, int decimals = 2);

 protected:
  // A directory entry as the tables show it: subtree totals or 1 and the size.
  struct Entry {
    const tagKVX_SIZE_LIST_ITEM* item;
    uint32_t files;
    uint64_t size;
    int directory;
  };
  // Sorts the level by the report's sorting mode and walks its entries up
  // to count rows. Directories without files: emptyDirs 0 skips them, 1
  // skips them but counts them among the count, 2 keeps them as rows.
  static std::vector<Entry> LevelEntries(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t count,
                                         int emptyDirs);
  // The level's full path, or fallback when it is empty.
  static std::string LevelPath(KVX_SizeTree* level, const char* fallback);

  // Index: statistics over the list (sorted, largest space first) and the
  // "Summary" fields. 0 when the statistics cannot be built.
  int BuildIndex(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeStats* stats, KVX_ConfigObj* fields);
  static std::vector<tagKVX_HOST_ROW> BuildHostRows(KVX_SizeStats* stats);
  // "%s - %s" of command name and report title; the name alone without a
  // title.
  static std::string ReportCaption(KVX_SizeReport* report);
  static int ReportHasOwners(KVX_SizeReport* report);
  // A history title with the days in place of its "%lu".
  static std::string HistoryTitle(const char* format, uint32_t days);
  // "Disk Space Usage Per %s" / "Number Of Files Per %s" of a mode's name.
  static std::string ClsTitle(uint32_t kind, uint32_t mode);

  // Runs the classification into categories (emptied first); 1 with the list
  // (possibly empty), 0 when it failed or was stopped.
  int ClassifySizeTree(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t mode, uint32_t days,
                       uint32_t kind, uint32_t order, int keepZero, KVX_List<uint64_t>* categories);
  // A chart to write: title, value kind, categories (non-empty), and the
  // chart's flag row, or null for tables of a classification mode or handed in.
  struct Chart {
    std::string title;
    uint32_t kind;
    KVX_List<uint64_t>* categories;
    const tagKVX_SUMMARY_CHART* spec;
  };
  // Every chart of the report in order: the set flags (history ones only
  // withHistory; user ones only when the report holds owners), then the
  // classification mode's tables, then the tables handed in. emit's result
  // is not looked at: a chart that fails is left out. Stops early when the
  // stop event is signalled.
  template <typename Emit>
  void ForEachChart(KVX_SizeReport* report, KVX_SizeTree* level, int withHistory, Emit emit);
  // The tree tables depth first from start: emit(level, depth, entries) per
  // directory, then the tables of the directories among its entries while
  // the depth stays below the levels. emit returns 0 to end the walk; a
  // stop request ends it with 0 too.
  template <typename Emit>
  int ForEachTreeTable(KVX_SizeReport* report, KVX_SizeTree* start, int emptyDirs, Emit emit) {
    return TreeTable(report, start, 0, emptyDirs, emit);
  }
  int HasTreeTables() const { return m_treeLevels != 0; }
  uint32_t GetTreePerLevel() const { return m_treePerLevel; }
  uint32_t GetTreeLevels() const { return m_treeLevels; }
  // Where the report's tables start: the tree tables' root, else the top level.
  KVX_SizeTree* StartLevel(KVX_SizeReport* report);
  int IsStopped() const;
  // IsStopped at every 256th call: for loops over many small steps.
  int PollStopped() { return (++m_polls & 0xFF) == 0 ? IsStopped() : 0; }
  template <typename Emit>
  int TreeTable(KVX_SizeReport* report, KVX_SizeTree* level, uint32_t depth, int emptyDirs, Emit& emit) {
    if (PollStopped()) return 0;
    std::vector<Entry> entries = LevelEntries(report, level, m_treePerLevel, emptyDirs);
    if (!emit(level, depth, entries)) return 0;
    if (depth + 1 >= m_treeLevels) return 1;
    for (const Entry& entry : entries)
      if (entry.directory && entry.files != 0 && !TreeTable(report, EntryTree(entry), depth + 1, emptyDirs, emit))
        return 0;
    return 1;
  }
  static KVX_SizeTree* EntryTree(const Entry& entry);

  // Clock and machine, fixed or real.
  uint64_t Now() const;
  std::string DateString(const char* separator) const;
  std::string TimeString() const;
  std::string DateTimeString(const char* dateSeparator, const char* timeSeparator) const;
  uint32_t CurrentYear() const;
  int HostName(std::string* out) const;
  int UserName(std::string* out) const;
  const char* ProductName() const;
  const char* ProductUrl() const;

  // Reports at level 5 as "<class>::<member>: <text>" (a null member: the
  // text alone) and keeps the first text.
  void Error(const char* member, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ErrorV(const char* member, const char* format, va_list args);
  // The first error of a save that was stopped (error KVX_ERR_STOPPED: the
  // user or a command stop gave it up): kept for the status, logged as no
  // fault of the writer's.
  void ErrorOrStop(uint32_t error, const char* member, const char* format, ...) __attribute__((format(printf, 4, 5)));

  // Line output of the stream formats (CR LF ends each line). OpenOutput
  // logs "<class>::Init: Cannot create report file - <path>" on failure. A
  // failed write is logged once and drops the temporary at once: every
  // later write and the Close fail.
  int OpenOutput(const char* path);
  int WriteLine(const std::string& text);
  int WriteLineF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int WriteRaw(const void* data, size_t length, uint32_t* error = nullptr);
  int WriteFailed(uint32_t error);
  int IsOutputOpen() const { return m_output.IsOpen(); }
  const char* OutputPath() const { return m_output.GetPath(); }
  // Renames the finished document into place; 0 (and the temporary gone)
  // when any write or the rename failed.
  int CommitOutput();
  void DiscardOutput() { m_output.Abort(); }

  int m_valid = 0;
  const char* m_className;
  KVP_Config* m_config;
  KVP_ConfigUser* m_userConfig;
  KVX_SizeConfigUser* m_sizeConfig;
  KVX_ConfigObj* m_options;
  KVX_Event* m_stopEvent;
  uint32_t m_chartFlags = KVX_SUMMARY_ALL_CHARTS;
  uint32_t m_historyDays = KVX_SUMMARY_HISTORY_DAYS;

 private:
  struct CategoryTable {
    std::string title;
    uint32_t kind;
    std::vector<std::pair<std::string, uint64_t>> categories;
  };

  uint32_t m_polls = 0;
  uint64_t m_fixedTime = 0;
  int m_fixedMachine = 0;
  std::string m_fixedHost;
  std::string m_fixedUser;
  KVX_SizeTree* m_treeRoot = nullptr;
  uint32_t m_treeLevels = 0;
  uint32_t m_treePerLevel = 0;
  uint32_t m_clsMode = 0;
  std::vector<CategoryTable> m_categoryTables;
  std::string m_firstError;
  KVX_AtomicFile m_output;
};

template <typename Emit>
void KVX_SizeReportSummary::ForEachChart(KVX_SizeReport* report, KVX_SizeTree* level, int withHistory, Emit emit) {
  KVX_List<uint64_t> categories;
  for (const tagKVX_SUMMARY_CHART& spec : kKVX_SummaryCharts) {
    if ((m_chartFlags & spec.flag) == 0) continue;
    if (spec.history && !withHistory) continue;
    if ((spec.flag == 0x400 || spec.flag == 0x800) && !ReportHasOwners(report)) continue;
    if (IsStopped()) return;
    uint32_t days = spec.history ? m_historyDays : 0;
    if (!ClassifySizeTree(report, level, spec.mode, days, spec.kind, spec.order, spec.history, &categories))
      continue;
    if (categories.Count() == 0) continue;
    Chart chart{spec.title, spec.kind, &categories, &spec};
    if (spec.history) chart.title = HistoryTitle(spec.title, m_historyDays);
    emit(chart);
  }
  if (m_clsMode != 0) {
    for (uint32_t kind : {KVX_CHART_SPACE, KVX_CHART_FILES}) {
      if (IsStopped()) return;
      uint32_t order = kind == KVX_CHART_SPACE ? 0 : 1;
      uint32_t days = (m_clsMode >= 110 && m_clsMode <= 112) ? m_historyDays : 0;
      if (!ClassifySizeTree(report, level, m_clsMode, days, kind, order, 0, &categories)) continue;
      if (categories.Count() == 0) continue;
      Chart chart{ClsTitle(kind, m_clsMode), kind, &categories, nullptr};
      emit(chart);
    }
  }
  for (const CategoryTable& table : m_categoryTables) {
    categories.Clear();
    for (const auto& entry : table.categories)
      if (entry.second != 0) categories.AddItemToTail(entry.second, entry.first.c_str());
    if (categories.Count() == 0) continue;
    Chart chart{table.title, table.kind, &categories, nullptr};
    emit(chart);
  }
}
