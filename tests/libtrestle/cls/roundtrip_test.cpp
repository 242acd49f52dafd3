// Every category a mode makes, turned back into the filter the results view
// builds from the category's name, selects exactly the files and space the
// category counted: on real files dated with utimensat, with a fixed clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/rule_testkit.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_FillFileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleAttr.h"
#include "libqvmodel/rules/KVX_SearchRuleCategory.h"
#include "libqvmodel/rules/KVX_SearchRuleDate.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleHour.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvmodel/rules/KVX_SearchRuleUser.h"
#include "libtrestle/cls/KVX_FillSizeItemTask.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

// Proves that a category's name alone is enough to find its files again. SetUp makes eighteen real
// entries, records them in a report and describes each one twice, from the report's tree and from
// the disk. For each mode the test classifies the report, lets BuildFilter turn every category
// name into a filter and runs that over all entries; files and space must equal the category's.
// The picked entries are then marked and classified once more on their own. Classifiers and
// filters get the same reference time before Init, so ages do not depend on the clock.
const char* const kTz = "CET-1CEST,M3.5.0,M10.5.0/3";

// The category filter of the results view: one rule (or nested list) per
// category name, parsed from the name alone. 0 when the name cannot be read.
int BuildFilter(uint32_t mode, const char* name, KVX_SearchRuleList* list, KVX_SearchRuleSet* custom) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  list->SetRuleLogic(KVX_LOGIC_OR);
  KVX_SearchRule* rule = nullptr;
  // Adds a rule of the given type and leaves it in rule. Each case then casts it to the class of
  // that type; the cast is unchecked, so type and class must be changed together.
  auto add = [&](uint32_t type) { return list->AddRule(&factory, type, &rule, KVX_NO_ID, KVX_NO_ID); };
  // Shared by next, skip and the direct KVX_GetToken2 calls, each of which carries on where the
  // one before stopped.
  uint32_t pos = 0;
  char token[260] = "";
  auto next = [&] { return KVX_GetToken1(name, &pos, token, sizeof(token)); };
  // Steps over the fixed words in front of a value and the blanks after them: three words of "Last
  // Modified at 07:00 - 07:59" leave pos at "07:00".
  auto skip = [&](int words) {
    for (int i = 0; i < words; ++i)
      if (!next()) return 0;
    while (name[pos] == ' ') ++pos;
    return 1;
  };
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  switch (mode) {
    case 100:
      if (!add(KVX_RULE_EXTENSION) || !next()) return 0;
      // NOEXT is only the category's label; the rule has to be given an empty extension to match
      // files that have none.
      if (strcmp(token, "NOEXT") == 0) token[0] = 0;
      return static_cast<KVX_SearchRuleExt*>(rule)->SetExtData(token);
    case 101: {
      if (!add(KVX_RULE_CATEGORY)) return 0;
      auto* category = static_cast<KVX_SearchRuleCategory*>(rule);
      category->SetPluginName("Default File Classification Plugin");
      category->SetClassName(name);
      category->SetClassName2(name);
      return 1;
    }
    case 102: {
      // The ranges include both ends and leave no gap: each upper bound is one below the next
      // lower one. A file of 1023 bytes fits only the Tiny row and one of 1024 only the Small row.
      struct Row {
        const char* name;
        uint32_t op;
        uint64_t value, value2;
      } const rows[] = {
          {"Zero-Length Files", KVX_OP_EQ, 0, 0},
          {"Tiny Files (1 Byte ... 1 KB)", KVX_OP_IN, 1, 1023},
          {"Small Files (1 KB ... 100 KB)", KVX_OP_IN, 1024, 102399},
          {"Medium-Sized Files (100 KB ... 10 MB)", KVX_OP_IN, 102400, 10485759},
          {"Large Files (10 MB ... 100 MB)", KVX_OP_IN, 10485760, 104857599},
          {"Very Large Files (100 MB ... 1 GB)", KVX_OP_IN, 104857600, 1073741823},
          {"Huge Files (More Than 1 GB)", KVX_OP_GE, 1073741824, 0},
      };
      if (!add(KVX_RULE_SIZE)) return 0;
      for (const Row& row : rows) {
        if (strcmp(row.name, name) != 0) continue;
        auto* size = static_cast<KVX_SearchRuleSize*>(rule);
        size->SetOperator(row.op);
        size->SetValue(row.value);
        size->SetValue2(row.value2);
        return 1;
      }
      // The name is not in the table, so the classifier's wording has changed and the rows above
      // must follow it; the caller's assertion reports the name.
      return 0;
    }
    case 103:
      if (!add(KVX_RULE_USER)) return 0;
      static_cast<KVX_SearchRuleUser*>(rule)->SetUserName(name);
      return 1;
    case 104:
    case 105:
    case 106: {
      const uint32_t types[] = {KVX_RULE_CREATION_AGE, KVX_RULE_MODIFICATION_AGE, KVX_RULE_ACCESS_AGE};
      // Creation names start with one word, "Created", and the others with two, such as "Last
      // Modified".
      if (!add(types[mode - 104]) || !skip(mode == 104 ? 1 : 2) || !next()) return 0;
      auto* time = static_cast<KVX_SearchRuleTime*>(rule);
      // Unit 0 means days, so every value below is turned into days first.
      time->SetUnit(0);
      // Reads the unit's word and gives its length in days, with months of 30 and years of 365
      // days: 2 Years become 730 days. An unknown word returns 0 and fails the whole filter.
      auto unitDays = [&](uint32_t* days) {
        if (!next()) return 0;
        const std::map<std::string, uint32_t> units = {{"Days", 1}, {"Weeks", 7}, {"Months", 30}, {"Years", 365}};
        auto found = units.find(token);
        if (found == units.end()) return 0;
        *days = found->second;
        return 1;
      };
      uint32_t unit = 0;
      if (strcmp(token, "Today") == 0 || strcmp(token, "Yesterday") == 0) {
        time->SetOperator(KVX_OP_EQ);
        // Both words have matched in full by now, so the first letter is enough to tell today, 0
        // days, from yesterday, 1 day.
        time->SetValue(token[0] == 'T' ? 0 : 1);
      } else if (strcmp(token, "More") == 0) {
        if (!next() || strcmp(token, "Than") != 0 || !next()) return 0;
        const uint32_t n = static_cast<uint32_t>(atoi(token));
        if (!unitDays(&unit)) return 0;
        // The comparison is strict: with "More Than 2 Years" a file 731 days old passes, and one
        // of exactly 730 days belongs to the range before.
        time->SetOperator(KVX_OP_GT);
        time->SetValue(n * unit);
      } else if (token[0] >= '0' && token[0] <= '9') {
        const uint32_t n = static_cast<uint32_t>(atoi(token));
        if (!next() || strcmp(token, "-") != 0 || !next()) return 0;
        const uint32_t m = static_cast<uint32_t>(atoi(token));
        if (!unitDays(&unit)) return 0;
        // Names of the form "n - m Months" state the unit once, after the second number, so both
        // ends wait for it and are scaled alike: n * 30 to m * 30 days.
        time->SetOperator(KVX_OP_IN);
        time->SetValue(n * unit);
        time->SetValue2(m * unit);
      } else if (strcmp(token, "in") == 0 && strstr(name + pos, "the Future") != nullptr) {
        time->SetOperator(KVX_OP_FUTURE);
      } else {
        return 0;
      }
      return 1;
    }
    case 107:
    case 108:
    case 109:
    case 117:
    case 118:
    case 119: {
      const uint32_t types[] = {KVX_RULE_CREATION_DATE, KVX_RULE_MODIFICATION_DATE, KVX_RULE_ACCESS_DATE};
      // Both groups run creation, modification, access, so 108 and 118 both give 1.
      const uint32_t kind = mode <= 109 ? mode - 107 : mode - 117;
      if (!add(types[kind]) || !skip(kind == 0 ? 1 : 2)) return 0;
      // Stays 0 for the year modes, whose names hold no month.
      uint32_t month = 0;
      if (mode <= 109) {
        // Cut at the dash instead of at a blank: "Mar-2024" gives "Mar" here and "2024" in the
        // second call below.
        if (!KVX_GetToken2(name, &pos, token, sizeof(token), '-')) return 0;
        for (uint32_t i = 0; i < 12; ++i)
          if (strcmp(token, kMonths[i]) == 0) month = i + 1;
        if (month == 0 || !KVX_GetToken2(name, &pos, token, sizeof(token), '-')) return 0;
      } else if (!next()) {
        return 0;
      }
      char date[64];
      // A part of zero leaves that part open: "Created Mar-2024" becomes 2024/03/00, the whole
      // month, and "Created 2024" becomes 2024/00/00, the whole year.
      snprintf(date, sizeof(date), "%.4u/%.2u/%.2u", static_cast<unsigned>(atoi(token)), month, 0u);
      auto* rule_date = static_cast<KVX_SearchRuleDate*>(rule);
      rule_date->SetOperator(KVX_OP_EQ);
      rule_date->SetDate(date);
      return 1;
    }
    case 121:
    case 122:
    case 123: {
      const uint32_t types[] = {KVX_RULE_CREATION_HOUR, KVX_RULE_MODIFICATION_HOUR, KVX_RULE_ACCESS_HOUR};
      // One word more than for the dates, because "at" stands between the prefix and the hour.
      if (!add(types[mode - 121]) || !skip(mode == 121 ? 2 : 3)) return 0;
      if (!KVX_GetToken2(name, &pos, token, sizeof(token), ':')) return 0;
      const unsigned hour = static_cast<unsigned>(atoi(token));
      char from[16], to[16];
      // Both ends belong to the range, to the second: hour 7 runs from 07:00:00 to 07:59:59, so
      // movie.mkv, modified at 07:59:59, is in and backup.tar.gz, at 08:00:00, is out.
      snprintf(from, sizeof(from), "%.2u:00:00", hour);
      snprintf(to, sizeof(to), "%.2u:59:59", hour);
      auto* rule_hour = static_cast<KVX_SearchRuleHour*>(rule);
      rule_hour->SetOperator(KVX_OP_IN);
      rule_hour->SetTimeFrom(from);
      rule_hour->SetTimeTo(to);
      return 1;
    }
    case 113: {
      KVX_SearchRuleList* found = nullptr;
      // A custom category bears the name of its list in the set, so the filter nests the rules of
      // that list.
      if (custom->GetItem(name, &found)) {
        return add(KVX_RULE_LIST) && static_cast<KVX_SearchRuleList*>(rule)->SetContent(found);
      }
      if (strcmp(name, "Unknown Files") != 0 || custom->Count() == 0 || !add(KVX_RULE_LIST)) return 0;
      auto* none = static_cast<KVX_SearchRuleList*>(rule);
      // Unknown files are those that no custom list takes, so every list of the set goes in and
      // NOR passes a file only when all of them fail. With an empty set there is nothing to
      // negate, and the name is refused above.
      none->SetRuleLogic(KVX_LOGIC_NOR);
      for (auto* item = custom->GetHead(); item != nullptr; item = item->GetNext()) {
        KVX_SearchRule* inner = nullptr;
        if (!none->AddRule(&factory, KVX_RULE_LIST, &inner, KVX_NO_ID, KVX_NO_ID) ||
            !static_cast<KVX_SearchRuleList*>(inner)->SetContent(item->GetPayload()))
          return 0;
      }
      return 1;
    }
    case 115: {
      const uint32_t attribute = KVP_GetFileAttrubute(name);
      // An unknown attribute name comes back as KVX_NO_ID; it is checked before add so that no
      // rule is made for it.
      if (attribute == KVX_NO_ID || !add(KVX_RULE_ATTRIBUTES)) return 0;
      static_cast<KVX_SearchRuleAttr*>(rule)->SetAttributes(attribute);
      return 1;
    }
    default:
      return 0;
  }
}

// One row serves both sides: Make creates the entry on disk from it, and SetUp records it in the
// report. All times are absolute times.
struct FileSpec {
  const char* path;  // below the input
  char kind;         // 'f' file, 'l' symbolic link, 'p' fifo
  uint64_t size;     // of a file; sparse when large
  uint64_t mtime;
  uint64_t atime;
  uint64_t created;  // set in the report only: no call sets a file's birth time
};

// A file of the report with the two ways rules see it: from the report's
// tree (as category filters do) and from the disk (as the scanner does).
struct Entry {
  std::string path;
  // Belongs to the report's tree. The test sets its selected mark, which the second classifier run
  // reads.
  tagKVX_SIZE_LIST_ITEM* item;
  std::unique_ptr<KVX_FileTask> fromTree;
  std::unique_ptr<KVX_FileTask> fromDisk;
};

struct Category {
  std::string name;
  uint32_t files;
  uint64_t space;
};

// Copies names and totals into plain values in list order, so the test can walk them while other
// classifiers run over the same report.
std::vector<Category> Categories(KVX_SizeClassifier* classifier) {
  std::vector<Category> out;
  for (auto* item = classifier->GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext())
    out.push_back({item->GetPayload()->name, item->GetPayload()->files, item->GetPayload()->space});
  return out;
}

// Sunday 2024-03-31 12:00 in a zone that moved its clocks at 02:00 that day.
class CategoryRoundTrip : public ::testing::Test {
 protected:
  // The order counts: the zone is set before any local time is worked out, files are made and
  // dated before they are measured, and the tree is complete before its items are looked up.
  void SetUp() override {
    tz = std::make_unique<RuleScopedTz>(kTz);
    ref = RuleLocalAbs(2024, 3, 31, 12, 0, 0);
    const uint64_t second = KVX_ABS_TIME_PER_SECOND;
    // Local time on the day that many days before ref, noon unless told otherwise; -1 is tomorrow.
    // The day of the month leaves its range, 31 - 731 = -700, and RuleLocalAbs has to carry it
    // into earlier months and years.
    auto ago = [](int days, int h = 12, int m = 0, int s = 0) { return RuleLocalAbs(2024, 3, 31 - days, h, m, s); };
    // These two lie one second apart across a new year, so they must fall into different years,
    // months and hours.
    const uint64_t y1999 = RuleLocalAbs(1999, 12, 31, 23, 59, 59);
    const uint64_t y2000 = RuleLocalAbs(2000, 1, 1, 0, 0, 0);
    // Every age, size and hour boundary of the modes on at least one date.
    const FileSpec specs[] = {
        {"report.txt", 'f', 1023, ago(0, 8, 15), ago(1, 23, 59, 59), ago(731)},
        {"photo.JPG", 'f', 1024, ago(0, 0, 30), ago(2, 0, 0, 0), ago(0, 3, 30)},
        {"song.mp3", 'f', 102399, ref + second, ago(7, 7, 0, 0), ago(1, 7)},
        {"movie.mkv", 'f', 102400, ago(1, 0, 0, 0), ago(8, 7, 59, 59), ref + second},
        {"backup.tar.gz", 'f', 10485759, ago(2, 23, 59, 59), ago(30, 8, 0, 0), ago(2, 23, 59, 59)},
        {"a.b c", 'f', 10485760, ago(7), ago(31), ago(8, 0, 0, 0)},
        {"noext", 'f', 0, ago(8, 0, 0, 0), ago(90), ago(30)},
        {".hidden", 'f', 104857599, ago(30), ago(91), ago(90)},
        {"x.", 'f', 104857600, ago(31), ago(364), ago(91)},
        {"UPPER.Txt", 'f', 1073741823, ago(90), ago(365), ago(365)},
        {"huge.iso", 'f', 1073741824, ago(91), ago(730), ago(730)},
        {"sub/readonly.pdf", 'f', 5, ago(364), ago(731), ago(-1, 9)},
        {"sub/link", 'l', 0, ago(365), ago(-1, 9), ago(364)},
        {"sub/fifo", 'p', 0, ago(730), ref, ago(7, 0, 0, 0)},
        {"sub/odd\x01\xff.Dat", 'f', 77, ago(731), y1999, y2000},
        {"sub/code.cpp", 'f', 3000, ago(-1, 9), y2000, ago(31)},
        {"sub/deep/old.log", 'f', 12, y1999, RuleLocalAbs(2020, 2, 29, 12, 0, 0), y1999},
        {"sub/deep/ghost.DB", 'f', 4096, y2000, ref + second, ref},
    };
    root = dir.Path() + "/tree";
    for (const char* sub : {"", "/sub", "/sub/deep"}) ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
    for (const FileSpec& spec : specs) Make(spec);
    // Comes after Make, which has to open the file for writing, and gives mode 115 a read-only
    // file.
    chmod((root + "/sub/readonly.pdf").c_str(), 0444);

    KVX_SizeTree* top = nullptr;
    ASSERT_TRUE(report.AddTreeDir(nullptr, root.c_str(), nullptr, KVX_ATTR_DIRECTORY, 0, 0, &top));
    // Tree nodes by their path below the root. Parents are added before their children, because a
    // missing key would silently yield a null parent.
    std::map<std::string, KVX_SizeTree*> dirs = {{"", top}};
    for (const char* sub : {"sub", "sub/deep"}) {
      const std::string path(sub);
      const size_t slash = path.rfind('/');
      const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
      // "sub/deep" splits into the parent "sub" and the name "deep". "sub" has no slash, and npos
      // + 1 wraps to 0, so the whole text is the name.
      ASSERT_TRUE(report.AddTreeDir(dirs[parent], path.substr(slash + 1).c_str(), nullptr, KVX_ATTR_DIRECTORY, 0, 0,
                                    &dirs[path]));
    }
    for (const FileSpec& spec : specs) {
      const std::string path(spec.path);
      const size_t slash = path.rfind('/');
      const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
      const std::string name = path.substr(slash + 1);
      struct statx st {};
      uint32_t error = 0;
      ASSERT_TRUE(KVX_StatxAt(AT_FDCWD, (root + "/" + path).c_str(), 0, &st, &error)) << path;
      tagKVX_FILE_DATE dates;
      KVX_GetStatxDates(&st, &dates);
      dates.creation = spec.created;
      // The last file's owner and group were not recorded.
      const bool ghost = name == "ghost.DB";
      // Owner and group are the report's own ids, taken from its user and group lists and not the
      // system's numbers; 0 stands for none.
      ASSERT_TRUE(report.AddTreeFile(dirs[parent], name.c_str(), st.stx_size, &dates,
                                     KVX_GetStatxAttributes(&st, name.c_str()), ghost ? 0 : Owner(st.stx_uid),
                                     ghost ? 0 : Group(st.stx_gid)))
          << path;
      Entry entry;
      entry.path = path;
      entry.fromDisk = std::make_unique<KVX_FileTask>(KVX_TASK_SCAN);
      ASSERT_TRUE(KVX_FillFileTask(entry.fromDisk.get(), (root + (parent.empty() ? "" : "/" + parent)).c_str(),
                                   name.c_str(), &st, &error))
          << path;
      entries.push_back(std::move(entry));
    }
    ASSERT_TRUE(report.UpdateTotals());
    // The tree's entries, described the way the category filter sees them.
    for (Entry& entry : entries) {
      const std::string path = root + "/" + entry.path;
      const size_t slash = path.rfind('/');
      KVX_SizeTree* node = nullptr;
      ASSERT_TRUE(report.GetDirectory(path.substr(0, slash).c_str(), &node)) << entry.path;
      ASSERT_TRUE(node->GetItem(path.substr(slash + 1).c_str(), &entry.item)) << entry.path;
      KVX_UserInfo* user = nullptr;
      // When the list has no user with the item's id, the task is given no owner name.
      const char* owner = report.GetUserList()->GetUserInfo(entry.item->owner, &user) ? user->GetUserName() : nullptr;
      entry.fromTree = std::make_unique<KVX_FileTask>(KVX_TASK_SCAN);
      KVX_FillSizeItemTask(entry.fromTree.get(), path.substr(0, slash).c_str(), entry.item, owner);
    }
    // The custom lists may overlap: old.log, a log file from 2020, counts in both Text Files and
    // Old Files. The empty, 90 days old noext matches none of the three and goes to Unknown Files.
    AddCustom("Big Files", KVX_RULE_SIZE, [](KVX_SearchRule* rule) {
      auto* size = static_cast<KVX_SearchRuleSize*>(rule);
      size->SetOperator(KVX_OP_GT);
      size->SetValue(1);
      size->SetUnit(2);
    });
    AddCustom("Text Files", KVX_RULE_EXTENSION,
              [](KVX_SearchRule* rule) { static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("txt log"); });
    AddCustom("Old Files", KVX_RULE_MODIFICATION_AGE, [](KVX_SearchRule* rule) {
      auto* time = static_cast<KVX_SearchRuleTime*>(rule);
      time->SetOperator(KVX_OP_GT);
      time->SetValue(365);
      time->SetUnit(0);
    });
  }

  // tz is the first member and would otherwise be destroyed last; this ends the fixed zone before
  // the other members go.
  void TearDown() override { tz.reset(); }

  void Make(const FileSpec& spec) {
    const std::string path = root + "/" + spec.path;
    if (spec.kind == 'l') {
      ASSERT_EQ(symlink("../report.txt", path.c_str()), 0);
    } else if (spec.kind == 'p') {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0) << spec.path;
      // Small files get bytes, big ones are sparse.
      if (spec.size <= 4096) ASSERT_EQ(write(fd, std::string(spec.size, 'q').data(), spec.size), (ssize_t)spec.size);
      else ASSERT_EQ(ftruncate(fd, static_cast<off_t>(spec.size)), 0);
      close(fd);
    }
    // Dating comes after the content, since writing or truncating would move the modification
    // time. Index 0 is the access time and index 1 the modification time, as utimensat expects.
    struct timespec times[2];
    uint32_t ns = 0;
    times[0].tv_sec = KVX_AbsTimeToUnix(spec.atime, &ns);
    times[0].tv_nsec = ns;
    times[1].tv_sec = KVX_AbsTimeToUnix(spec.mtime, &ns);
    times[1].tv_nsec = ns;
    // Without AT_SYMLINK_NOFOLLOW, dating sub/link would change the dates of report.txt, which it
    // points to.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << spec.path;
  }

  // Turns a system uid into the id that the report's user list gives to its name. A uid without a
  // name is entered as its number, and 0 comes back if the list does not take it.
  uint32_t Owner(uint32_t uid) {
    char name[260];
    if (!KVX_GetUserNameById(uid, name, sizeof(name))) snprintf(name, sizeof(name), "%" PRIu32, uid);
    KVX_UserInfo* user = nullptr;
    return report.GetUserList()->AddUser(name, &user) ? user->GetUserId() : 0;
  }
  // Works like Owner but on the report's group list, so an id from here means nothing in the user
  // list.
  uint32_t Group(uint32_t gid) {
    char name[260];
    if (!KVX_GetGroupNameById(gid, name, sizeof(name))) snprintf(name, sizeof(name), "%" PRIu32, gid);
    KVX_UserInfo* group = nullptr;
    return report.GetGroupList()->AddUser(name, &group) ? group->GetUserId() : 0;
  }

  // Makes a rule, lets fill set its values and files it in custom under the given name. fill gets
  // the base class and must cast it to the class that belongs to type. The rule is destroyed here
  // once it has been added.
  template <typename F>
  void AddCustom(const char* name, uint32_t type, F fill) {
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchRule* rule = nullptr;
    ASSERT_TRUE(factory.CreateRule(type, &rule));
    fill(rule);
    ASSERT_TRUE(custom.AddRuleList(name, &factory, rule));
    rule->Destroy();
  }

  // An evaluation error fails the test on its own, so a rule that could not be decided is not
  // taken for a plain no.
  int Passes(KVX_SearchRuleList* filter, KVX_FileTask* task) {
    uint32_t error = 0;
    const int passed = filter->Evaluate(task, nullptr, 0, &error);
    EXPECT_EQ(error, 0u);
    return passed;
  }

  std::unique_ptr<RuleScopedTz> tz;
  RuleTempDir dir;
  std::string root;
  // The "now" from which all ages are counted, in the classifiers and in the filters alike.
  uint64_t ref = 0;
  KVX_SizeReport report{nullptr, nullptr, nullptr};
  // The classifiers and BuildFilter must use the same set, because mode 113 finds a list again by
  // its name.
  KVX_SearchRuleSet custom{nullptr};
  std::vector<Entry> entries;
};

TEST_F(CategoryRoundTrip, EachCategoryFilterSelectsExactlyItsFiles) {
  const uint32_t modes[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
                            113, 115, 117, 118, 119, 121, 122, 123};
  for (uint32_t mode : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    KVX_SizeClassifier classifier(nullptr, nullptr, nullptr, &custom);
    classifier.SetRefTime(ref);
    ASSERT_TRUE(classifier.Init());
    ASSERT_TRUE(classifier.DoClassify(&report, mode, 0, nullptr, nullptr));
    const std::vector<Category> categories = Categories(&classifier);
    const bool created = mode == 104 || mode == 107 || mode == 117 || mode == 121;
    // Custom lists and attributes may hold a file more than once; the other modes share the files out.
    const bool partition = mode != 113 && mode != 115;
    if (partition) {
      EXPECT_EQ(classifier.GetTotalFiles(), entries.size());
      EXPECT_EQ(classifier.GetTotalSpace(), report.GetSizeTree()->GetTotalSpace());
    }
    uint32_t sumFiles = 0;
    uint64_t sumSpace = 0;
    // How many filters of this mode picked each entry.
    std::vector<int> hits(entries.size(), 0);
    for (const Category& category : categories) {
      SCOPED_TRACE(category.name);
      sumFiles += category.files;
      sumSpace += category.space;
      KVX_SearchRuleList filter(nullptr);
      ASSERT_TRUE(BuildFilter(mode, category.name.c_str(), &filter, &custom));
      filter.SetRefTime(ref);
      // Init follows once the rules are in and the reference time is set.
      ASSERT_TRUE(filter.Init(nullptr, nullptr, nullptr));
      uint32_t files = 0;
      uint64_t space = 0;
      for (size_t i = 0; i < entries.size(); ++i) {
        const int passed = Passes(&filter, entries[i].fromTree.get());
        // The disk agrees but on the creation dates and the owner the report alone holds.
        if (!created && mode != 103) {
          EXPECT_EQ(Passes(&filter, entries[i].fromDisk.get()), passed) << entries[i].path;
        }
        // Written for every entry, 0 included: a mark left from the category before would bring
        // its files into the marked run.
        entries[i].item->selected = passed ? 1 : 0;
        if (!passed) continue;
        ++hits[i];
        ++files;
        space += entries[i].item->size;
      }
      EXPECT_EQ(files, category.files);
      EXPECT_EQ(space, category.space);
      if (!partition) continue;
      // The files the filter marked are the category's and no other's.
      KVX_SizeClassifier marked(nullptr, nullptr, nullptr, &custom);
      marked.SetRefTime(ref);
      ASSERT_TRUE(marked.Init());
      // The third argument, 1, limits the run to the marked items.
      ASSERT_TRUE(marked.DoClassify(&report, mode, 1, nullptr, nullptr));
      const std::vector<Category> only = Categories(&marked);
      // Equal counts could still hide a file swapped for another of the same size. Marked files
      // from two categories would give two entries here.
      ASSERT_EQ(only.size(), 1u);
      EXPECT_EQ(only[0].name, category.name);
      EXPECT_EQ(only[0].files, category.files);
      EXPECT_EQ(only[0].space, category.space);
    }
    // This holds for modes 113 and 115 too, as both sides count a file once for each category it
    // is in.
    EXPECT_EQ(sumFiles, classifier.GetTotalFiles());
    EXPECT_EQ(sumSpace, classifier.GetTotalSpace());
    if (partition) {
      // 0 would mean that no filter finds the file and 2 that two filters overlap; the sums alone
      // could let one make up for the other.
      for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(hits[i], 1) << entries[i].path;
    }
  }
}

}  // namespace
