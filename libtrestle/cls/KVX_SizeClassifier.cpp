/*
 * Sorts the files of a size report, or of one directory in it, into the categories of a numeric
 * mode. Prepare gathers all a run needs into m_run, Walk goes through the tree with its own stack,
 * and ClassifyFile picks the category and adds the file to m_cats. DoClassify does this on the
 * caller's thread and ClassifySizeTree on the object's own; both free m_run before they publish
 * the final status. The report, tree and rules are only borrowed and must stay until then.
 */
#include "libtrestle/cls/KVX_SizeClassifier.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <unordered_map>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_DefaultClsPlugin.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleFileExt.h"
#include "libqvmodel/rules/KVX_RuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libtrestle/cls/KVX_FillSizeItemTask.h"
#include "libtrestle/scan/KVX_FileScanner.h"

namespace {

// Modes that differ only in which date they read share one kind; DateKindOf tells them apart.
// Modes 104, 105 and 106 are all kAge, with date kinds 0, 1 and 2.
enum class Kind {
  kNone, kExt, kType, kSize, kOwner, kGroup, kAge, kMonth, kDay, kCustom, kAttr, kDir, kYear, kHour,
  kWeekday, kOwnerDomain, kGroupDomain, kHost, kInput
};

// A number not listed, such as 114 or 120, gives kNone, which Prepare refuses. A new mode needs an
// entry here and, when it reads a date, in DateKindOf.
Kind KindOf(uint32_t mode) {
  switch (mode) {
    case 100: return Kind::kExt;
    case 101: return Kind::kType;
    case 102: return Kind::kSize;
    case 103: return Kind::kOwner;
    case 104: case 105: case 106: return Kind::kAge;
    case 107: case 108: case 109: return Kind::kMonth;
    case 110: case 111: case 112: return Kind::kDay;
    case 113: return Kind::kCustom;
    case 115: return Kind::kAttr;
    case 116: return Kind::kDir;
    case 117: case 118: case 119: return Kind::kYear;
    case 121: case 122: case 123: return Kind::kHour;
    case 124: return Kind::kGroup;
    case 125: return Kind::kOwnerDomain;
    case 126: return Kind::kGroupDomain;
    case 130: case 131: case 132: return Kind::kWeekday;
    case 133: return Kind::kHost;
    case 134: return Kind::kInput;
    default: return Kind::kNone;
  }
}

// 0 creation, 1 modification, 2 last access: each date family lists its modes in that order.
uint32_t DateKindOf(uint32_t mode) {
  // Three families of three follow each other here: mode 108 gives (108 - 104) % 3 = 1, the month
  // of last modification.
  if (mode >= 104 && mode <= 112) return (mode - 104) % 3;
  if (mode >= 117 && mode <= 119) return mode - 117;
  if (mode >= 121 && mode <= 123) return mode - 121;
  if (mode >= 130 && mode <= 132) return mode - 130;
  return 0;
}

// Indexed by date kind, so the order must match DateOf.
const char* const kDatePrefix[] = {"Created", "Last Modified", "Last Accessed"};

uint64_t DateOf(const tagKVX_FILE_DATE& date, uint32_t kind) {
  return kind == 0 ? date.creation : kind == 1 ? date.modification : date.access;
}

// A time the file system did not give: none at all, or the first second of
// the Unix clock that a missing time reads as. Such files have no year, month,
// hour or week day: they are counted apart, as "Unknown".
bool IsUnknownTime(uint64_t date) { return date == 0 || date == KVX_UnixToAbsTime(0, 0); }
// Cache key of the "Unknown" category in the month, year, hour and week day modes, whose own keys
// stay far below it. Day -1 cast to unsigned gives this same value, but the day modes never use
// the unknown key.
constexpr uint64_t kUnknownKey = UINT64_MAX;
constexpr char kUnknownTime[] = "Unknown";

// last is the greatest size that still belongs to the class, so entries must stand in ascending
// order.
struct SizeScale {
  const char* name;
  uint64_t last;
};

// The index of an entry serves as cache key and as scale position. The final bound of UINT64_MAX
// is what ends the loop in SizeIndex.
const SizeScale kSizes[] = {
    {"Zero-Length Files", 0},
    {"Tiny Files (1 Byte ... 1 KB)", 1023},
    {"Small Files (1 KB ... 100 KB)", 102399},
    {"Medium-Sized Files (100 KB ... 10 MB)", 10485759},
    {"Large Files (10 MB ... 100 MB)", 104857599},
    {"Very Large Files (100 MB ... 1 GB)", 1073741823},
    {"Huge Files (More Than 1 GB)", UINT64_MAX},
};
constexpr uint32_t kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

// Ages in local calendar days; the bounds are those the time rules read back.
const char* const kAges[] = {
    "Today", "Yesterday", "2 - 7 Days Ago", "8 - 30 Days Ago", "31 - 90 Days Ago", "91 - 364 Days Ago",
    "1 - 2 Years Ago", "More Than 2 Years Ago", "in the Future",
};
constexpr uint32_t kAgeCount = sizeof(kAges) / sizeof(kAges[0]);
// Relies on the future entry being the last of the nine, which makes this 8.
constexpr uint32_t kAgeFuture = kAgeCount - 1;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed directly by the week day KVX_RuleLocalDay returns, so 0 is Monday.
const char* const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

struct AttrName {
  uint32_t bit;
  const char* name;
};

// Attribute categories take these names and KVP_GetFileAttrubute maps a name back to its bit, so a
// changed text affects both directions.
const AttrName kAttrs[] = {
    {0x1, "Read-Only"}, {0x2, "Hidden"},         {0x4, "System"},       {0x20, "Archive"},
    {0x200, "Sparse"},  {0x400, "Symbolic Link"}, {0x800, "Compressed"},
};

// The days and years an absolute time can hold: scales never reach past them.
constexpr int64_t kFirstDay = -134774;  // 1601-01-01
constexpr int64_t kFirstYear = 1601;
constexpr int64_t kLastYear = 60056;

// Used when the history setting is 0.
constexpr uint32_t kDefaultHistoryDays = 30;
// The days of a longer window made ahead of the walk: past them only days
// with files are categories.
constexpr int64_t kMostPrebuiltDays = 36525;
constexpr uint32_t kFilesPerCheck = 256;

// The bounds are inclusive: 1023 stops at index 1, while 1024 passes it and stops at 2, "Small
// Files". Size 0 gives index 0.
uint32_t SizeIndex(uint64_t size) {
  uint32_t i = 0;
  while (size > kSizes[i].last) ++i;
  return i;
}

// "DOM\name" and "name@dom" carry a domain; null for a plain name.
const char* DomainOf(const char* name, char* buffer, size_t size) {
  // The backslash form is tried first, and a leading backslash does not count as a domain.
  // "CORP\ann" gives "CORP".
  const char* backslash = strchr(name, '\\');
  if (backslash != nullptr && backslash != name) {
    snprintf(buffer, size, "%.*s", static_cast<int>(backslash - name), name);
    return buffer;
  }
  // The last @ separates the domain, so "a@b@corp" gives "corp"; with nothing after it the name is
  // plain.
  const char* at = strrchr(name, '@');
  if (at != nullptr && at[1] != 0) {
    snprintf(buffer, size, "%s", at + 1);
    return buffer;
  }
  return nullptr;
}

const char* Lookup(const std::unordered_map<uint32_t, const char*>& names, uint32_t id) {
  auto found = names.find(id);
  return found != names.end() ? found->second : nullptr;
}

// Stores pointers to the list's own names, so the report must outlive the map. When an id occurs
// twice, emplace keeps the first name.
void MapNames(const KVX_UserList* list, std::unordered_map<uint32_t, const char*>* names) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) names->emplace(item->GetId(), item->GetPayload()->GetUserName());
}

}  // namespace

// The match is exact, including case: "Sparse" gives 0x200, while "sparse", null or any other text
// gives KVX_NO_ID.
uint32_t KVP_GetFileAttrubute(const char* name) {
  if (name == nullptr) return KVX_NO_ID;
  for (const AttrName& attr : kAttrs)
    if (strcmp(attr.name, name) == 0) return attr.bit;
  return KVX_NO_ID;
}

// What the classification under way works on, fixed when it starts.
struct KVX_SizeClassifier::Run {
  const char* member = "";
  KVX_SizeReport* report = nullptr;
  // The directory the walk starts in: the tree passed by the caller, or the report's root.
  KVX_SizeTree* level = nullptr;
  uint32_t mode = 0;
  Kind kind = Kind::kNone;
  uint32_t dateKind = 0;
  int filter = 0;
  KVX_SearchRuleList* rules = nullptr;
  KVX_ProgressObj* progress = nullptr;
  int shortNames = 0;
  // One reference time for the whole run, so that files read early and late are aged against the
  // same moment.
  uint64_t refTime = 0;
  int64_t today = 0;
  uint32_t historyDays = kDefaultHistoryDays;
  std::unordered_map<uint32_t, const char*> owners;
  std::unordered_map<uint32_t, const char*> groups;
  std::string host;
  // Below the root every file lies in one input.
  int fixedInput = 0;
  std::string input;
  // Categories already met, by a key of the mode (index, id, day, year ...).
  std::unordered_map<uint64_t, tagKVX_CLS_CATEGORY*> cache;
  // Borrowed from m_custom, and only the lists whose Init succeeded. m_custom must not change
  // while a run holds these.
  std::vector<std::pair<const char*, KVX_SearchRuleList*>> custom;
  // Made only when rules or custom lists have to be evaluated; null otherwise, which spares the
  // other modes from building paths.
  std::unique_ptr<KVX_FileTask> task;
  uint32_t total = 0;
  uint32_t done = 0;
};

// A directory being walked: its next entry, the level's subdirectory that
// holds it (null at the level itself) and, once needed, its full name.
struct KVX_SizeClassifier::Frame {
  KVX_SizeTree* node;
  tagKVX_SIZE_LIST_ITEM* next;
  const char* branch;
  // Set at the first file counted in this frame in the directory modes. Frames pushed after that
  // inherit it; one pushed earlier asks m_cats again by name.
  tagKVX_CLS_CATEGORY* branchCategory;
  std::string dir;
  int hasDir;
};

KVX_SizeClassifier::KVX_SizeClassifier(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params,
                                       KVX_SearchRuleSet* customRules)
    : m_config(config), m_user(user), m_params(params), m_customRules(customRules), m_module(user), m_command(user) {}

KVX_SizeClassifier::~KVX_SizeClassifier() {
  // The thread reads this object's members: it must end before they go.
  Unlock("KVX_SizeClassifier::~KVX_SizeClassifier");
  Wait(KVX_INFINITE);
}

int KVX_SizeClassifier::Init() {
  if (!IsValid() || !m_cats.IsValid()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeClassifier::Init: cannot create classifier");
    return 0;
  }
  // A list that cannot be copied is reported and left out; the other modes do not need it.
  InitCustomRules();
  return 1;
}

// Works on copies, so that setting the reference time and readying the rules for a run leaves the
// caller's set alone. A list that fails is left out and makes the result 0, while the others are
// still copied. Each call starts afresh.
int KVX_SizeClassifier::InitCustomRules() {
  m_custom.clear();
  if (m_customRules == nullptr) return 1;
  int result = 1;
  for (auto* item = m_customRules->GetHead(); item != nullptr; item = item->GetNext()) {
    const char* name = item->GetName() != nullptr ? item->GetName() : "";
    std::unique_ptr<KVX_SearchRuleList> copy(new (std::nothrow) KVX_SearchRuleList(m_user));
    if (!copy || item->GetPayload() == nullptr || !copy->SetContent(item->GetPayload())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeClassifier::InitCustomRules: cannot copy custom rules - %s", name);
      result = 0;
      continue;
    }
    try {
      m_custom.emplace_back(name, std::move(copy));
    } catch (const std::exception&) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeClassifier::InitCustomRules: cannot copy custom rules - %s", name);
      result = 0;
    }
  }
  return result;
}

int KVX_SizeClassifier::ClearAll() {
  // Completed and failed runs pass through here too, so their thread is joined before the
  // categories go.
  if (m_status.load() != kStatusIdle) StopProcess();
  m_cats.ClearAll();
  m_progress.store(0);
  m_status.store(kStatusIdle);
  return 1;
}

// Any status but idle leads to a join, and idle then replaces whatever the thread wrote last, even
// completed. The categories counted so far stay in m_cats; ClearAll is the call that drops them.
int KVX_SizeClassifier::StopProcess() {
  if (m_status.load() != kStatusIdle) {
    Unlock("KVX_SizeClassifier::StopProcess");
    Wait(KVX_INFINITE);
  }
  m_status.store(kStatusIdle);
  return 1;
}

// Returns when the whole report has been walked. No stop event reaches Walk, so a caller that
// wants to break off does it through the file hook, whose 0 ends the run as failed.
int KVX_SizeClassifier::DoClassify(KVX_SizeReport* report, uint32_t mode, int filter, KVX_SearchRuleList* rules,
                                   KVX_ProgressObj* progress) {
  if (m_status.load() == kStatusRunning) StopProcess();
  int result = 0;
  try {
    if (Prepare("KVX_SizeClassifier::DoClassify", report, nullptr, mode, filter, rules, progress)) {
      m_status.store(kStatusRunning);
      result = Walk(nullptr);
    }
  } catch (const std::exception&) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeClassifier::DoClassify: out of memory");
    result = 0;
  }
  if (result) {
    m_progress.store(100);
    if (progress != nullptr) progress->SetProgress(100);
  }
  // Freed before the status changes, as the run holds pointers into the report and rules, which
  // the caller may drop once the run has ended.
  m_run.reset();
  m_status.store(result ? kStatusCompleted : kStatusFailed);
  return result;
}

// Prepares on the caller's thread, so a bad mode or missing report is known at once, and leaves
// only the walk to the thread. A null tree means the whole report. 1 says the walk has started,
// not that it succeeded.
int KVX_SizeClassifier::ClassifySizeTree(KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t mode, int filter,
                                         KVX_SearchRuleList* rules) {
  if (m_status.load() == kStatusRunning) StopProcess();
  int prepared = 0;
  try {
    prepared = Prepare("KVX_SizeClassifier::ClassifySizeTree", report, tree, mode, filter, rules, nullptr);
  } catch (const std::exception&) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeClassifier::ClassifySizeTree: out of memory");
  }
  if (!prepared) {
    m_run.reset();
    m_status.store(kStatusFailed);
    return 0;
  }
  // Stored before Lock: a short walk could finish first, and its final status would then be
  // overwritten by running.
  m_status.store(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeClassifier::ClassifySizeTree: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_run.reset();
    m_status.store(kStatusFailed);
    return 0;
  }
  return 1;
}

void KVX_SizeClassifier::ThreadFunc() {
  int result = 0;
  try {
    result = Walk(GetStopEvent());
  } catch (const std::exception&) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeClassifier::ClassifySizeTree: out of memory");
    result = 0;
  }
  const int stopped = result < 0;
  // Must come before the status store: once the status is no longer running, a new call may fill
  // m_run again.
  m_run.reset();
  if (result > 0) m_progress.store(100);
  // A negative result from Walk is a stop and leads to idle rather than failed; the categories
  // counted until then are kept.
  m_status.store(stopped ? kStatusIdle : result > 0 ? kStatusCompleted : kStatusFailed);
}

// Builds the run in a local pointer and moves it into m_run only near the end, so the early
// failures leave m_run and the categories as they were. member only heads the log lines.
int KVX_SizeClassifier::Prepare(const char* member, KVX_SizeReport* report, KVX_SizeTree* tree, uint32_t mode,
                                int filter, KVX_SearchRuleList* rules, KVX_ProgressObj* progress) {
  const Kind kind = KindOf(mode);
  if (kind == Kind::kNone) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeClassifier: unsupported classification mode - %" PRIu32, mode);
    return 0;
  }
  if (report == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: no report to classify", member);
    return 0;
  }
  std::unique_ptr<Run> run(new (std::nothrow) Run);
  if (!run) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: out of memory", member);
    return 0;
  }
  run->member = member;
  run->report = report;
  run->level = tree != nullptr ? tree : report->GetSizeTree();
  run->mode = mode;
  run->kind = kind;
  run->dateKind = DateKindOf(mode);
  run->filter = filter;
  run->rules = rules;
  run->progress = progress;
  run->shortNames = m_buildShortNames;
  run->refTime = m_refTime != 0 ? m_refTime : KVX_GetAbsTime();
  // Ages and the history window are differences between local day numbers, so the reference time
  // is turned into one here once.
  run->today = KVX_RuleLocalDay(run->refTime, nullptr, nullptr);
  run->historyDays = m_historyDays != 0 ? m_historyDays : kDefaultHistoryDays;
  MapNames(report->GetUserList(), &run->owners);
  MapNames(report->GetGroupList(), &run->groups);
  run->host = report->GetHostName()[0] != 0 ? report->GetHostName() : "Unknown";
  // Climbs to the node directly below the root, which stands for the input. Starting from "2020"
  // in root / "data" / "photos" / "2020", the loop stops at "data". A level that is the root
  // itself has no fixed input.
  if (run->level->GetParentTree() != nullptr) {
    const KVX_SizeTree* input = run->level;
    while (input->GetParentTree()->GetParentTree() != nullptr) input = input->GetParentTree();
    run->fixedInput = 1;
    run->input = input->GetName();
  }
  if (kind == Kind::kCustom) {
    for (auto& custom : m_custom) {
      custom.second->SetRefTime(run->refTime);
      if (!custom.second->Init(m_config, m_user, m_params)) {
        // A list that cannot be readied is dropped from this run only; the files it would have
        // matched go to other lists or to "Unknown Files".
        KVX_REPORT(KVX_LEVEL_ERROR, "%s: cannot init custom rules - %s", member, custom.first.c_str());
        continue;
      }
      run->custom.emplace_back(custom.first.c_str(), custom.second.get());
    }
  }
  if (rules != nullptr || kind == Kind::kCustom) {
    run->task.reset(new (std::nothrow) KVX_FileTask(KVX_TASK_SCAN));
    if (!run->task) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: out of memory", member);
      return 0;
    }
  }
  // Files passed over by the selection or the rules are in this total as well as in done, so the
  // progress still reaches its end.
  run->total = run->level->GetTotalFiles();

  // Categories of another mode cannot take this mode's files.
  if (m_cats.GetCatCount() != 0 && m_cats.GetClsMode() != mode) m_cats.ClearAll();
  // Categories of the same mode are kept, so another run counts on top of them unless ClearAll is
  // called first.
  m_cats.SetClsMode(mode);
  m_progress.store(0);
  // Has to precede PreBuild, which reads the run and fills its cache through Category.
  m_run = std::move(run);
  if (m_preBuildCategories && !PreBuild()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot alloc category", member);
    m_run.reset();
    return 0;
  }
  return 1;
}

// The slow path behind the cache: looks the name up in m_cats or adds it, then remembers it under
// key. Several keys may share a category, such as two owner ids of one domain. A null result is
// not cached, and the caller treats it as an error.
tagKVX_CLS_CATEGORY* KVX_SizeClassifier::Category(uint64_t key, const char* name, const char* iconKey,
                                                  uint32_t scalePosition) {
  tagKVX_CLS_CATEGORY* category = m_cats.AddCategory(name, iconKey, scalePosition);
  if (category != nullptr) m_run->cache.emplace(key, category);
  return category;
}

namespace {

// Category names of the date modes, full or short.
void AgeName(uint32_t index, uint32_t dateKind, int shortName, char* out, size_t size) {
  // Index 1 of the modification date gives "Last Modified Yesterday", or just "Yesterday" when
  // short.
  if (shortName) snprintf(out, size, "%s", kAges[index]);
  else snprintf(out, size, "%s %s", kDatePrefix[dateKind], kAges[index]);
}

// Day 0 is 1970-01-01 and earlier days are negative. The name carries no date prefix, so the three
// day modes name their categories alike.
void DayName(int64_t day, char* out, size_t size) {
  int64_t year = 0;
  uint32_t month = 0, mday = 0;
  KVX_RuleCivilFromDays(day, &year, &month, &mday);
  snprintf(out, size, "%04" PRId64 "-%02" PRIu32 "-%02" PRIu32, year, month, mday);
}

void YearName(int64_t year, uint32_t dateKind, int shortName, char* out, size_t size) {
  if (shortName) snprintf(out, size, "%" PRId64, year);
  else snprintf(out, size, "%s %" PRId64, kDatePrefix[dateKind], year);
}

// Hour 9 of the creation date gives "Created at 09:00 - 09:59", or "09:00" when short.
void HourName(uint32_t hour, uint32_t dateKind, int shortName, char* out, size_t size) {
  if (shortName) snprintf(out, size, "%02" PRIu32 ":00", hour);
  else snprintf(out, size, "%s at %02" PRIu32 ":00 - %02" PRIu32 ":59", kDatePrefix[dateKind], hour, hour);
}

void WeekdayName(uint32_t weekday, uint32_t dateKind, int shortName, char* out, size_t size) {
  if (shortName) snprintf(out, size, "%s", kWeekdays[weekday]);
  else snprintf(out, size, "%s on %s", kDatePrefix[dateKind], kWeekdays[weekday]);
}

// Shifts day numbers to start at 0, as a scale position is unsigned: 1601-01-01 gives 0 and
// 1970-01-01 gives 134774. Without the shift, days before 1970 would wrap and sort last.
uint32_t DayPosition(int64_t day) { return static_cast<uint32_t>(day - kFirstDay); }

}  // namespace

// Makes the categories of fixed scales before any file is read, so empty ones show too. Keys,
// names and positions must equal those ClassifyFile uses, or its files would miss the categories
// made here.
int KVX_SizeClassifier::PreBuild() {
  Run& run = *m_run;
  char name[KVX_NAME_SIZE];
  switch (run.kind) {
    case Kind::kSize:
      for (uint32_t i = 0; i < kSizeCount; ++i)
        if (Category(i, kSizes[i].name, nullptr, i) == nullptr) return 0;
      return 1;
    case Kind::kAge:
      for (uint32_t i = 0; i < kAgeCount; ++i) {
        AgeName(i, run.dateKind, run.shortNames, name, sizeof(name));
        if (Category(i, name, nullptr, i) == nullptr) return 0;
      }
      return 1;
    case Kind::kYear: {
      // Without a usable pair of years nothing is made ahead; years then appear as files bring
      // them.
      if (m_minYear == 0 || m_maxYear < m_minYear) return 1;
      // Clamping also bounds the loop: a maximum of 70000 ends at 60056. Files outside the chosen
      // years still get a category during the walk.
      const int64_t first = m_minYear > kFirstYear ? m_minYear : kFirstYear;
      const int64_t last = m_maxYear < kLastYear ? m_maxYear : kLastYear;
      for (int64_t year = first; year <= last; ++year) {
        YearName(year, run.dateKind, run.shortNames, name, sizeof(name));
        if (Category(static_cast<uint64_t>(year), name, nullptr, static_cast<uint32_t>(year)) == nullptr) return 0;
      }
      return 1;
    }
    case Kind::kHour:
      for (uint32_t hour = 0; hour < 24; ++hour) {
        HourName(hour, run.dateKind, run.shortNames, name, sizeof(name));
        if (Category(hour, name, nullptr, hour) == nullptr) return 0;
      }
      return 1;
    case Kind::kWeekday:
      for (uint32_t weekday = 0; weekday < 7; ++weekday) {
        WeekdayName(weekday, run.dateKind, run.shortNames, name, sizeof(name));
        if (Category(weekday, name, nullptr, weekday) == nullptr) return 0;
      }
      return 1;
    case Kind::kDay: {
      // Every calendar day of the window is a category, a day without files
      // too: a chart over them has a point for each day, one day apart
      // (a day of a clock change is one day as any other).
      const int64_t days = std::min<int64_t>(run.historyDays, kMostPrebuiltDays);
      // The window includes today: with 30 days and today being day 20000, it runs from 19971 to
      // 20000.
      for (int64_t day = std::max<int64_t>(run.today - days + 1, kFirstDay); day <= run.today; ++day) {
        DayName(day, name, sizeof(name));
        if (Category(static_cast<uint64_t>(day), name, nullptr, DayPosition(day)) == nullptr) return 0;
      }
      return 1;
    }
    // The remaining kinds get their categories when the first file needs one, so empty ones never
    // appear.
    default:
      return 1;
  }
}

// Builds the name once per directory and only when a task is filled. A name that cannot be built
// becomes empty, and hasDir keeps it from being tried again.
const char* KVX_SizeClassifier::DirName(Frame* frame) {
  if (!frame->hasDir) {
    char buffer[KVX_PATH_SIZE];
    uint32_t length = 0;
    if (!frame->node->BuildFullNameEx(buffer, sizeof(buffer), &length)) buffer[0] = 0;
    frame->dir = buffer;
    frame->hasDir = 1;
  }
  return frame->dir.c_str();
}

void KVX_SizeClassifier::UpdateProgress() {
  Run& run = *m_run;
  const uint32_t progress = KVX_ProgressObj::CalcProgress(run.done, run.total);
  m_progress.store(progress);
  if (run.progress != nullptr) run.progress->SetProgress(progress);
}

// Returns 1 when the tree is done, 0 when a category could not be made or the hook refused, and -1
// when stopped. A directory is entered as soon as it is met; its parent's remaining entries follow
// when its frame is popped.
int KVX_SizeClassifier::Walk(KVX_Event* stopEvent) {
  Run& run = *m_run;
  auto stopped = [stopEvent] { return stopEvent != nullptr && stopEvent->Wait(0) == KVX_WAIT_OK; };
  // An explicit stack: trees run thousands of levels deep.
  std::vector<Frame> stack;
  stack.push_back(Frame{run.level, run.level->GetItemList()->first, nullptr, nullptr, std::string(), 0});
  uint32_t sinceCheck = 0;
  while (!stack.empty()) {
    tagKVX_SIZE_LIST_ITEM* item = stack.back().next;
    if (item == nullptr) {
      stack.pop_back();
      continue;
    }
    // Advanced before the subdirectory is pushed, so the parent resumes at the following entry;
    // push_back may also move the frames, so no reference to one is held across it.
    stack.back().next = item->next;
    if (item->subtree != nullptr) {
      // Looked for at each directory as well as every 256 files, so a tree with few files stops
      // promptly too.
      if (stopped()) return -1;
      // Directly below the level a directory names its own branch, and everything deeper inherits
      // it: files in "photos/2020/may" all belong to branch "photos".
      const bool atLevel = stack.size() == 1;
      const char* branch = atLevel ? item->name : stack.back().branch;
      tagKVX_CLS_CATEGORY* branchCategory = atLevel ? nullptr : stack.back().branchCategory;
      stack.push_back(Frame{item->subtree, item->subtree->GetItemList()->first, branch, branchCategory,
                            std::string(), 0});
      continue;
    }
    if (!ClassifyFile(&stack.back(), item, stopEvent)) return 0;
    ++run.done;
    if (++sinceCheck == kFilesPerCheck) {
      sinceCheck = 0;
      UpdateProgress();
      if (stopped()) return -1;
    }
  }
  // Covers the last files, fewer than 256, that the loop did not report.
  UpdateProgress();
  return 1;
}

// Returns 1 to go on, which includes files that are passed over, and 0 to end the walk. A file may
// be counted once, several times (custom and attribute modes) or not at all.
int KVX_SizeClassifier::ClassifyFile(Frame* frame, const tagKVX_SIZE_LIST_ITEM* item, KVX_Event* stopEvent) {
  Run& run = *m_run;
  // With the filter on, only files marked as selected in the tree are counted.
  if (run.filter && item->selected == 0) return 1;
  const char* owner = Lookup(run.owners, item->owner);
  if (run.task) KVX_FillSizeItemTask(run.task.get(), DirName(frame), item, owner);
  if (run.rules != nullptr) {
    uint32_t error = 0;
    // A file the rules do not accept is passed over without ending the run.
    if (!run.rules->Evaluate(run.task.get(), stopEvent, 0, &error)) return 1;
  }

  auto cached = [&run](uint64_t key) -> tagKVX_CLS_CATEGORY* {
    auto found = run.cache.find(key);
    return found != run.cache.end() ? found->second : nullptr;
  };
  // A further link of a file already counted adds the file but not its bytes, as in the tree's totals.
  const uint64_t space = (item->attributes & KVX_ATTR_SCAN_HARDLINK) ? 0 : item->size;
  // The shared last step of the branches below. The hook runs after AddFile, so the category it
  // sees already includes the file; its 0 ends the walk.
  auto count = [this, &run, space, item](tagKVX_CLS_CATEGORY* category) {
    if (category == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "%s: Cannot alloc category", run.member);
      return 0;
    }
    m_cats.AddFile(category, space);
    return m_fileHook ? m_fileHook(item, category) : 1;
  };

  char name[KVX_PATH_SIZE + KVX_NAME_SIZE];
  const uint64_t date = DateOf(item->dates, run.dateKind);
  tagKVX_CLS_CATEGORY* category = nullptr;
  // The age and day modes are left out as they need no special case: a zero date falls under "More
  // Than 2 Years Ago" in the first and normally lies before the window in the second.
  const bool onCalendar = run.kind == Kind::kMonth || run.kind == Kind::kYear || run.kind == Kind::kHour ||
                          run.kind == Kind::kWeekday;
  if (onCalendar && IsUnknownTime(date)) {
    category = cached(kUnknownKey);
    if (category == nullptr) category = Category(kUnknownKey, kUnknownTime, nullptr, KVX_NO_ID);
    return count(category);
  }
  switch (run.kind) {
    case Kind::kExt: {
      const char* ext = nullptr;
      size_t length = 0;
      if (!KVX_RuleNameExt(item->name, &ext, &length))
        return count(m_cats.AddCategory(KVX_NO_EXT_CATEGORY, nullptr, KVX_NO_ID));
      char upper[sizeof(name)];
      if (length >= sizeof(upper)) length = sizeof(upper) - 1;
      // Only ASCII letters are raised, so "jpg" and "JPG" share a category while the bytes of
      // other characters stay intact.
      for (size_t i = 0; i < length; ++i) upper[i] = (ext[i] >= 'a' && ext[i] <= 'z') ? static_cast<char>(ext[i] - 32) : ext[i];
      KVX_ExtCategoryName(upper, length, name, sizeof(name));
      // The key here is a text, so the numeric cache is bypassed and m_cats is asked by name for
      // each file. The name serves as icon key too.
      return count(m_cats.AddCategory(name, name, KVX_NO_ID));
    }
    case Kind::kType: {
      // The type is taken from the file name alone; the content is not read.
      const uint32_t index = KVX_DefaultClsPlugin::GetClassByName(item->name);
      category = cached(index);
      if (category == nullptr)
        category = Category(index, KVX_DefaultClsPlugin::GetClassName(index), KVX_DefaultClsPlugin::GetIconKey(index),
                            KVX_NO_ID);
      return count(category);
    }
    case Kind::kSize: {
      const uint32_t index = SizeIndex(item->size);
      category = cached(index);
      if (category == nullptr) category = Category(index, kSizes[index].name, nullptr, index);
      return count(category);
    }
    case Kind::kOwner:
    case Kind::kGroup: {
      // The cache works by id, so the name is looked up only for the first file of each owner or
      // group. Ids without a name all go under "Unknown".
      const uint32_t id = run.kind == Kind::kOwner ? item->owner : item->group;
      category = cached(id);
      if (category == nullptr) {
        const char* user = run.kind == Kind::kOwner ? owner : Lookup(run.groups, id);
        category = Category(id, user != nullptr ? user : "Unknown", nullptr, KVX_NO_ID);
      }
      return count(category);
    }
    case Kind::kOwnerDomain:
    case Kind::kGroupDomain: {
      const uint32_t id = run.kind == Kind::kOwnerDomain ? item->owner : item->group;
      category = cached(id);
      if (category == nullptr) {
        const char* user = run.kind == Kind::kOwnerDomain ? owner : Lookup(run.groups, id);
        const char* domain = "Unknown";
        if (user != nullptr) {
          domain = DomainOf(user, name, sizeof(name));
          // A plain name counts as an account of the scanned machine, so its domain is the
          // report's host. An id without any name stays "Unknown".
          if (domain == nullptr) domain = run.host.c_str();
        }
        category = Category(id, domain, nullptr, KVX_NO_ID);
      }
      return count(category);
    }
    case Kind::kAge: {
      uint32_t index = kAgeFuture;
      // Compared by exact time, so a date later today than the reference time is already in the
      // future.
      if (date <= run.refTime) {
        // Counts calendar days, not spans of 24 hours: a file of 23:59 seen at 00:01 is one day
        // old and falls under "Yesterday".
        const int64_t age = run.today - KVX_RuleLocalDay(date, nullptr, nullptr);
        // The bounds are inclusive: age 7 gives index 2 and age 8 gives 3; 364 gives 5, 365 gives
        // 6 and 731 gives 7.
        index = age <= 0 ? 0 : age == 1 ? 1 : age <= 7 ? 2 : age <= 30 ? 3 : age <= 90 ? 4 : age <= 364 ? 5
              : age <= 730 ? 6 : 7;
      }
      category = cached(index);
      if (category == nullptr) {
        AgeName(index, run.dateKind, run.shortNames, name, sizeof(name));
        category = Category(index, name, nullptr, index);
      }
      return count(category);
    }
    case Kind::kMonth: {
      int64_t year = 0;
      uint32_t month = 0, day = 0;
      KVX_RuleCivilFromDays(KVX_RuleLocalDay(date, nullptr, nullptr), &year, &month, &day);
      // Numbers the months without gaps across years, so the key also serves as scale position:
      // December 2023 is 24287, January 2024 is 24288.
      const uint64_t key = static_cast<uint64_t>(year * 12 + month - 1);
      category = cached(key);
      if (category == nullptr) {
        if (run.shortNames) snprintf(name, sizeof(name), "%s-%04" PRId64, kMonths[month - 1], year);
        else snprintf(name, sizeof(name), "%s %s-%04" PRId64, kDatePrefix[run.dateKind], kMonths[month - 1], year);
        category = Category(key, name, nullptr, static_cast<uint32_t>(key));
      }
      return count(category);
    }
    case Kind::kDay: {
      // Only the history window counts; older and future files have no day.
      if (date > run.refTime) return 1;
      const int64_t day = KVX_RuleLocalDay(date, nullptr, nullptr);
      // With a history of 30 days, a file 29 days old is counted and one 30 days old is not; the
      // same window PreBuild lays out.
      if (run.today - day >= static_cast<int64_t>(run.historyDays)) return 1;
      category = cached(static_cast<uint64_t>(day));
      if (category == nullptr) {
        DayName(day, name, sizeof(name));
        category = Category(static_cast<uint64_t>(day), name, nullptr, DayPosition(day));
      }
      return count(category);
    }
    case Kind::kYear: {
      int64_t year = 0;
      uint32_t month = 0, day = 0;
      KVX_RuleCivilFromDays(KVX_RuleLocalDay(date, nullptr, nullptr), &year, &month, &day);
      category = cached(static_cast<uint64_t>(year));
      if (category == nullptr) {
        YearName(year, run.dateKind, run.shortNames, name, sizeof(name));
        category = Category(static_cast<uint64_t>(year), name, nullptr, static_cast<uint32_t>(year));
      }
      return count(category);
    }
    case Kind::kHour:
    case Kind::kWeekday: {
      uint32_t weekday = 0, seconds = 0;
      KVX_RuleLocalDay(date, &weekday, &seconds);
      // seconds counts from local midnight: 13:59:59 is 50399, and 50399 / 3600 gives hour 13.
      const uint32_t index = run.kind == Kind::kHour ? seconds / 3600 : weekday;
      category = cached(index);
      if (category == nullptr) {
        if (run.kind == Kind::kHour) HourName(index, run.dateKind, run.shortNames, name, sizeof(name));
        else WeekdayName(index, run.dateKind, run.shortNames, name, sizeof(name));
        category = Category(index, name, nullptr, index);
      }
      return count(category);
    }
    case Kind::kCustom: {
      int matched = 0;
      // Every list is tried, so a file that matches two of them is counted in both and the
      // category totals can exceed the number of files.
      for (size_t i = 0; i < run.custom.size(); ++i) {
        uint32_t error = 0;
        if (!run.custom[i].second->Evaluate(run.task.get(), stopEvent, 0, &error)) continue;
        matched = 1;
        category = cached(i);
        if (category == nullptr) category = Category(i, run.custom[i].first, nullptr, KVX_NO_ID);
        if (!count(category)) return 0;
      }
      if (matched) return 1;
      // One past the last list index, so this key cannot clash with a list's own.
      category = cached(run.custom.size());
      if (category == nullptr) category = Category(run.custom.size(), "Unknown Files", nullptr, KVX_NO_ID);
      return count(category);
    }
    case Kind::kAttr:
      // Each set bit counts the file once: attributes 0x21 add it to "Read-Only" and to "Archive".
      // A file with none of the listed bits is left out of the result.
      for (uint32_t i = 0; i < sizeof(kAttrs) / sizeof(kAttrs[0]); ++i) {
        if ((item->attributes & kAttrs[i].bit) == 0) continue;
        category = cached(i);
        if (category == nullptr) category = Category(i, kAttrs[i].name, nullptr, KVX_NO_ID);
        if (!count(category)) return 0;
      }
      return 1;
    case Kind::kDir:
    case Kind::kInput: {
      // Below the root the input is the same for every file, so one category under key 0 takes
      // them all.
      if (run.kind == Kind::kInput && run.fixedInput) {
        category = cached(0);
        if (category == nullptr) category = Category(0, run.input.c_str(), nullptr, KVX_NO_ID);
        return count(category);
      }
      if (frame->branch == nullptr) {
        // The level's own files; at the root an input that is a file holds itself.
        if (run.kind == Kind::kInput) return count(m_cats.AddCategory(item->name, nullptr, KVX_NO_ID));
        category = cached(0);
        if (category == nullptr) category = Category(0, "[Files]", nullptr, KVX_NO_ID);
        return count(category);
      }
      // Branches have names but no number, so the category is remembered in the frame instead of
      // the cache and m_cats is not asked for each file.
      if (frame->branchCategory == nullptr) frame->branchCategory = m_cats.AddCategory(frame->branch, nullptr, KVX_NO_ID);
      return count(frame->branchCategory);
    }
    case Kind::kHost:
      category = cached(0);
      if (category == nullptr) category = Category(0, run.host.c_str(), nullptr, KVX_NO_ID);
      return count(category);
    case Kind::kNone:
      break;
  }
  // Only kNone leads here, and Prepare has already turned that away.
  return 0;
}
