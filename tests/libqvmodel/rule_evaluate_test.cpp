/*
 * Runs search rules against entries of a small tree on disk and checks which pass, which error
 * comes back and what is logged. SetUp fixes the time zone, makes the files and keeps a task for
 * each under its relative path, and adds copies whose dates or owner are set by hand. A test turns
 * a type, an operator and values into a descriptor, builds a list from it, readies the list and
 * evaluates tasks by key. A list has to be readied after its rules are set and before it judges
 * anything. Other tests read the list's cost counters to see how slow patterns, time budgets and
 * stop requests end an evaluation.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/rule_testkit.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Machine.h"
#include "libqvmodel/rules/KVX_ExifReader.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_FillFileTask.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

// A POSIX zone rule: one hour ahead of UTC in winter, summer time from the last Sunday of March to
// the last Sunday of October. Spelling it out keeps the dates independent of the machine's own
// zone.
const char* const kTz = "CET-1CEST,M3.5.0,M10.5.0/3";

// Lets the tables hold values as they are meant, such as a path or a pattern with a colon, and
// leaves the escaping to the codec that the rule uses to read them.
std::string Descriptor(uint32_t type, const char* op, const std::vector<std::string>& values) {
  std::string out;
  KVX_RuleJoinDescriptor(type, op, values, &out);
  return out;
}

// A small tree on disk, each entry described by KVX_FillFileTask, plus tasks
// with set dates and owners. The reference time is Sunday 2024-03-31 12:00,
// the day clocks went from 02:00 CET to 03:00 CEST.
class RuleTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone has to be in place before the first RuleLocalAbs call, since the dates below are
    // local times. TearDown drops it again.
    tz = std::make_unique<RuleScopedTz>(kTz);
    root = dir.Path() + "/tree";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub/deep").c_str(), 0755), 0);
    Add("report.txt", "Hello World report");
    // The content starts with the PNG signature although the name says JPG, so content rules and
    // extension rules are seen to judge different things.
    Add("photo.JPG", std::string("\x89PNG\r\n\x1a\n", 8) + "image");
    Add("noext", "x");
    Add(".hidden", "");
    Add("odd\xff\n.dat", "odd");
    // This file and the next lie on either side of 1,024 bytes, so one size value tells "less
    // than" from "equal" and "at least".
    Add("tiny.bin", std::string(1023, 't'));
    Add("small.bin", std::string(1024, 's'));
    // The needle crosses the border of the first 64 KiB block.
    Add("straddle.bin", std::string(65533, '\0') + "NeEdLe");
    Add("readonly.txt", "r");
    chmod((root + "/readonly.txt").c_str(), 0444);
    // Add already described the file with its first mode. Filling again after chmod replaces that
    // task with one that carries the read-only mode.
    Fill("", "readonly.txt");
    Add("sub/deep/file.bin", "deep");
    Add(std::string(220, 'L') + ".txt", "long");
    Add("é.txt", "accent");
    Fill("", "sub");
    Fill("sub", "deep");
    {
      // Growing an empty file gives it a size of 2 MiB without writing that much data.
      std::string big = root + "/big.bin";
      int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, 2 * 1024 * 1024), 0);
      close(fd);
      Fill("", "big.bin");
    }
    // The second line ends in CR LF and the third is empty. If the CR stayed in the pattern,
    // report.txt would not match; if the empty line counted as a pattern, it would match every
    // name, and "noext" is expected to fail.
    patterns = dir.Write("patterns.txt", "^photo\n\\.txt$\r\n\n^alice$\n");

    ref = RuleLocalAbs(2024, 3, 31, 12, 0, 0);
    Dated("today_early", RuleLocalAbs(2024, 3, 31, 0, 30, 0));  // before the clock change
    Dated("at_0330", RuleLocalAbs(2024, 3, 31, 3, 30, 0));     // just after it
    Dated("yesterday", RuleLocalAbs(2024, 3, 30, 23, 59, 59));
    Dated("monday", RuleLocalAbs(2024, 3, 25, 0, 0, 1));
    // Only about six and a half days before the reference time, but seven calendar days, so it
    // passes "at most 7 days". This tells counting by days from dividing the elapsed seconds.
    Dated("last_sunday", RuleLocalAbs(2024, 3, 24, 23, 59, 59));
    Dated("eight_days", RuleLocalAbs(2024, 3, 23, 12, 0, 0));
    Dated("month_start", RuleLocalAbs(2024, 3, 1, 0, 0, 0));
    Dated("february", RuleLocalAbs(2024, 2, 29, 23, 59, 59));
    Dated("new_year", RuleLocalAbs(2024, 1, 1, 0, 0, 0));
    Dated("old_year", RuleLocalAbs(2023, 12, 31, 23, 59, 59));
    Dated("future", ref + 10000000);
    Dated("now", ref);
    Dated("year_ago", RuleLocalAbs(2023, 3, 31, 12, 0, 0));  // 366 days: 2024 is a leap year
    Dated("two_years", RuleLocalAbs(2022, 3, 30, 12, 0, 0));
    // Three different dates show which one a rule type reads. By the rows below, type 9 sees the
    // first (2022), types 10, 17 and 30 the second (today, 00:30), and types 8 and 15 the third
    // (23 March).
    KVX_FileTask* mixed = Copy("mixed", "report.txt");
    mixed->SetFileDate(RuleLocalAbs(2022, 3, 30, 12, 0, 0), RuleLocalAbs(2024, 3, 31, 0, 30, 0),
                       RuleLocalAbs(2024, 3, 23, 12, 0, 0));
    // Files on disk belong to whoever runs the test, so the owners that the rules look for are set
    // on copies.
    Copy("alice", "report.txt")->SetUserName("alice");
    Copy("bob", "report.txt")->SetUserName("bob");
    // A task that was never filled, with neither name nor owner, for the operators that test for
    // empty text.
    tasks["blank"] = std::make_unique<KVX_FileTask>(KVX_TASK_SCAN);
  }

  void TearDown() override { tz.reset(); }

  void Add(const std::string& relative, const std::string& content) {
    dir.Write("tree/" + relative, content);
    // Splits at the last slash: "sub/deep/file.bin" becomes the folder "sub/deep" and the name
    // "file.bin", and a name without a slash lies directly in the root.
    size_t slash = relative.rfind('/');
    Fill(slash == std::string::npos ? "" : relative.substr(0, slash),
         slash == std::string::npos ? relative : relative.substr(slash + 1));
  }

  void Fill(const std::string& subdir, const std::string& name) {
    std::string parent = subdir.empty() ? root : root + "/" + subdir;
    struct statx st {};
    uint32_t error = 0;
    ASSERT_TRUE(KVX_StatxAt(AT_FDCWD, (parent + "/" + name).c_str(), 0, &st, &error)) << name;
    auto task = std::make_unique<KVX_FileTask>(S_ISDIR(st.stx_mode) ? KVX_TASK_DIR : KVX_TASK_SCAN);
    ASSERT_TRUE(KVX_FillFileTask(task.get(), parent.c_str(), name.c_str(), &st, &error)) << name;
    // Depth rules count from this folder, which makes "sub" depth 1 and "sub/deep" depth 2. A file
    // there counts as depth 2 as well.
    task->SetScanRoot(root.c_str());
    // The key is the path below the root, and filling the same path again replaces the earlier
    // task. SetUp depends on this after changing a mode.
    std::string key = subdir.empty() ? name : subdir + "/" + name;
    tasks[key] = std::move(task);
  }

  KVX_FileTask* Copy(const std::string& key, const std::string& from) {
    // The copy is stored under a new key but still describes the file it came from, so name and
    // content rules see that file until a test sets another name. The source must have been added
    // before, or at() throws.
    tasks[key] = std::make_unique<KVX_FileTask>(*tasks.at(from));
    return tasks[key].get();
  }

  // Gives all three dates the same time, so a date rule of any kind can be tried on the task.
  void Dated(const std::string& key, uint64_t time) { Copy(key, "report.txt")->SetFileDate(time, time, time); }

  // Builds a one-rule list from a descriptor, readied at the reference time.
  std::unique_ptr<KVX_SearchRuleList> Rule(const std::string& descriptor) {
    // The order matters: the rule is added, given its descriptor, then the list gets its reference
    // time and is readied. Fixing that time keeps ages from depending on the day the test runs.
    auto list = std::make_unique<KVX_SearchRuleList>(nullptr);
    uint32_t type = 0;
    std::string code;
    std::vector<std::string> values;
    EXPECT_TRUE(KVX_RuleSplitDescriptor(descriptor.c_str(), &type, &code, &values)) << descriptor;
    KVX_SearchRule* rule = nullptr;
    EXPECT_TRUE(list->AddRule(&factory, type, &rule, KVX_NO_ID, KVX_NO_ID)) << descriptor;
    // The checks above report a failure but do not leave the function, because an assertion that
    // returns cannot be used where a value is returned. Without this test a failed AddRule would
    // lead to a null dereference.
    if (rule == nullptr) return list;
    EXPECT_TRUE(rule->Init(descriptor.c_str())) << descriptor;
    list->SetRefTime(ref);
    EXPECT_TRUE(list->Init(nullptr, nullptr, nullptr)) << descriptor;
    return list;
  }

  int Passes(KVX_SearchRuleList* list, const std::string& key, uint32_t* error = nullptr) {
    uint32_t code = 0;
    // A result of 0 can mean "no match" or "could not be judged", so the error code has to be
    // looked at too. A caller that passes no error pointer states that no error is expected, and
    // any code fails the test.
    int passed = list->Evaluate(tasks.at(key).get(), nullptr, 0, &code);
    if (error != nullptr) *error = code;
    else EXPECT_EQ(code, 0u) << key;
    return passed;
  }

  RuleTempDir dir;
  std::unique_ptr<RuleScopedTz> tz;
  std::string root;
  std::string patterns;
  uint64_t ref = 0;
  KVX_SearchRuleFactory factory{nullptr, 1};
  std::map<std::string, std::unique_ptr<KVX_FileTask>> tasks;
};

// The last two fields are keys into the task map, one for an entry that passes and one for an
// entry that fails. They are borrowed pointers, so a name built at run time has to outlive the
// rows.
struct Row {
  uint32_t type;
  const char* op;
  std::vector<std::string> values;
  const char* pass;
  const char* fail;
};

}  // namespace

TEST_F(RuleTree, EveryTypeWithEachOperatorItTakes) {
  const std::string odd = "odd\xff\n.dat";
  // Some rows need working out. Size "1", "0", "1" is 1 KiB, so "greater than" passes 2 MiB and
  // fails 1,024 bytes. The week row passes Monday the 25th and fails Sunday the 24th, so weeks
  // start on Monday. The range 22:00:00 to 00:59:59 runs over midnight and takes in 00:30.
  const std::vector<Row> rows = {
      // file name: every text operator; case of A-Z ignored except by regular expressions
      {1, "EQ", {"REPORT.TXT"}, "report.txt", "photo.JPG"},
      {1, "NE", {"REPORT.TXT"}, "photo.JPG", "report.txt"},
      {1, "BW", {"rep"}, "report.txt", "photo.JPG"},
      {1, "NB", {"rep"}, "photo.JPG", "report.txt"},
      {1, "CS", {"PORT"}, "report.txt", "photo.JPG"},
      {1, "NC", {"PORT"}, "photo.JPG", "report.txt"},
      {1, "EW", {".jpg"}, "photo.JPG", "report.txt"},
      {1, "NS", {".jpg"}, "report.txt", "photo.JPG"},
      {1, "REGEX", {"^rep"}, "report.txt", "photo.JPG"},
      {1, "REGEX", {"^REP|\\.dat$"}, odd.c_str(), "report.txt"},
      {1, "WILDCARD", {"*.TX?"}, "report.txt", "photo.JPG"},
      {1, "WILDCARD", {"odd??.dat"}, odd.c_str(), "noext"},
      {1, "WILDCARD", {"?.txt"}, "é.txt", "report.txt"},
      {1, "EMPTY", {""}, "blank", "report.txt"},
      {1, "NOTEMPTY", {""}, "report.txt", "blank"},
      {1, "REGEX_FILE", {patterns}, "report.txt", "noext"},
      // the other names
      {2, "EW", {"/sub/deep"}, "sub/deep/file.bin", "report.txt"},
      {3, "EW", {"tree/sub/deep/file.bin"}, "sub/deep/file.bin", "noext"},
      {4, "EQ", {"DEEP"}, "sub/deep", "sub"},
      {4, "EQ", {"deep"}, "sub/deep/file.bin", "report.txt"},
      {5, "EQ", {"report"}, "report.txt", "photo.JPG"},
      {5, "EQ", {"noext"}, "noext", "report.txt"},
      {5, "EQ", {".hidden"}, ".hidden", "noext"},
      // extensions; an empty list stands for files without one
      {6, "EQ", {"txt JPG"}, "photo.JPG", "noext"},
      {6, "EQ", {""}, "noext", "report.txt"},
      {6, "NE", {"txt"}, "photo.JPG", "report.txt"},
      // size, unit last (0 B, 1 KiB, 2 MiB)
      {7, "EQ", {"1024", "0", "0"}, "small.bin", "tiny.bin"},
      {7, "NE", {"1024", "0", "0"}, "tiny.bin", "small.bin"},
      {7, "LT", {"1024", "0", "0"}, "tiny.bin", "small.bin"},
      {7, "GT", {"1", "0", "1"}, "big.bin", "small.bin"},
      {7, "LE", {"1", "0", "1"}, "small.bin", "big.bin"},
      {7, "GE", {"2", "0", "2"}, "big.bin", "small.bin"},
      {7, "IN", {"1024", "102399", "0"}, "small.bin", "tiny.bin"},
      {7, "NI", {"1024", "102399", "0"}, "tiny.bin", "small.bin"},
      {7, "EMPTY", {"0", "0", "0"}, ".hidden", "tiny.bin"},
      {7, "NOTEMPTY", {"0", "0", "0"}, "tiny.bin", ".hidden"},
      // ages in local calendar days (unit last: 0 days, 1 weeks, 3 years)
      {9, "EQ", {"0", "0", "0"}, "today_early", "yesterday"},
      {9, "NE", {"0", "0", "0"}, "yesterday", "today_early"},
      {9, "LT", {"1", "0", "0"}, "today_early", "yesterday"},
      {9, "LE", {"7", "0", "0"}, "last_sunday", "eight_days"},
      {9, "GT", {"7", "0", "0"}, "eight_days", "last_sunday"},
      {9, "GE", {"8", "0", "0"}, "eight_days", "last_sunday"},
      {9, "IN", {"1", "7", "0"}, "last_sunday", "today_early"},
      {9, "NI", {"1", "7", "0"}, "eight_days", "yesterday"},
      {9, "LE", {"1", "0", "1"}, "last_sunday", "eight_days"},
      {9, "GT", {"1", "0", "3"}, "year_ago", "eight_days"},
      {9, "TODAY", {"0", "0", "0"}, "today_early", "yesterday"},
      {9, "WEEK", {"0", "0", "0"}, "monday", "last_sunday"},
      {9, "MONTH", {"0", "0", "0"}, "month_start", "february"},
      {9, "YEAR", {"0", "0", "0"}, "new_year", "old_year"},
      {9, "FUTURE", {"0", "0", "0"}, "future", "now"},
      // later today than the reference time is the future, younger than any age
      {9, "EQ", {"0", "0", "0"}, "now", "future"},
      {9, "GE", {"0", "0", "0"}, "now", "future"},
      {9, "IN", {"0", "1", "0"}, "yesterday", "future"},
      {9, "LT", {"0", "0", "0"}, "future", "now"},
      {9, "LE", {"0", "0", "0"}, "future", "yesterday"},
      {8, "EQ", {"8", "0", "0"}, "mixed", "today_early"},
      {10, "TODAY", {"0", "0", "0"}, "mixed", "eight_days"},
      {9, "GT", {"700", "0", "0"}, "mixed", "today_early"},
      // local dates; month or day 00 for a whole year or month
      {16, "EQ", {"2024/03/31", ""}, "today_early", "yesterday"},
      {16, "EQ", {"2024/03/00", ""}, "month_start", "february"},
      {16, "EQ", {"2024/00/00", ""}, "new_year", "old_year"},
      {16, "NE", {"2024/03/31", ""}, "yesterday", "today_early"},
      {16, "LT", {"2024/03/31", ""}, "yesterday", "today_early"},
      {16, "GT", {"2024/03/30", ""}, "today_early", "yesterday"},
      {16, "LE", {"2024/03/30", ""}, "yesterday", "today_early"},
      {16, "GE", {"2024/03/31", ""}, "today_early", "yesterday"},
      {16, "IN", {"2024/03/25", "2024/03/31"}, "monday", "last_sunday"},
      {16, "NI", {"2024/03/25", "2024/03/31"}, "last_sunday", "monday"},
      {15, "EQ", {"2024/03/23", ""}, "mixed", "today_early"},
      {17, "EQ", {"2024/03/31", ""}, "mixed", "eight_days"},
      // local time of day; 03:30 CEST is 01:30 UTC
      {29, "IN", {"03:00:00", "03:59:59"}, "at_0330", "today_early"},
      {29, "NI", {"03:00:00", "03:59:59"}, "today_early", "at_0330"},
      {29, "IN", {"22:00:00", "00:59:59"}, "today_early", "at_0330"},
      {29, "EQ", {"03:30:00", ""}, "at_0330", "today_early"},
      {29, "NE", {"03:30:00", ""}, "today_early", "at_0330"},
      {29, "LT", {"01:00:00", ""}, "today_early", "at_0330"},
      {29, "GT", {"01:00:00", ""}, "at_0330", "today_early"},
      {29, "LE", {"00:30:00", ""}, "today_early", "at_0330"},
      {29, "GE", {"03:30:00", ""}, "at_0330", "today_early"},
      {28, "IN", {"12:00:00", "12:00:00"}, "mixed", "at_0330"},
      {30, "EQ", {"00:30:00", ""}, "mixed", "at_0330"},
      // attributes: every given bit set
      {11, "EQ", {"16"}, "sub", "report.txt"},
      {11, "EQ", {"34"}, ".hidden", "report.txt"},
      {11, "NE", {"1"}, "report.txt", "readonly.txt"},
      // content: bytes at a position or anywhere, text ignoring A-Z case
      {12, "EQ", {"89504E47", "0"}, "photo.JPG", "report.txt"},
      {12, "NE", {"89504E47", "0"}, "report.txt", "photo.JPG"},
      {12, "CS", {"0d0a1a0a", "-1"}, "photo.JPG", "report.txt"},
      {12, "NC", {"0d0a1a0a", "-1"}, "report.txt", "photo.JPG"},
      {13, "CS", {"WORLD", "-1"}, "report.txt", "photo.JPG"},
      {13, "NC", {"WORLD", "-1"}, "photo.JPG", "report.txt"},
      {13, "EQ", {"hello", "0"}, "report.txt", "noext"},
      {13, "NE", {"hello", "0"}, "noext", "report.txt"},
      {13, "CS", {"needle", "-1"}, "straddle.bin", "report.txt"},
      // owner
      {21, "EQ", {"alice"}, "alice", "bob"},
      {21, "NE", {"alice"}, "bob", "alice"},
      {21, "BW", {"al"}, "alice", "bob"},
      {21, "NB", {"al"}, "bob", "alice"},
      {21, "CS", {"LIC"}, "alice", "bob"},
      {21, "NC", {"LIC"}, "bob", "alice"},
      {21, "EW", {"ice"}, "alice", "bob"},
      {21, "NS", {"ice"}, "bob", "alice"},
      {21, "REGEX", {"^a.*e$"}, "alice", "bob"},
      {21, "WILDCARD", {"A*E"}, "alice", "bob"},
      {21, "EMPTY", {""}, "blank", "alice"},
      {21, "NOTEMPTY", {""}, "alice", "blank"},
      {21, "REGEX_FILE", {patterns}, "alice", "bob"},
      // depth below the scan root; a file counts as deep as its directory
      {24, "EQ", {"1", "0"}, "sub", "sub/deep"},
      {24, "NE", {"1", "0"}, "sub/deep", "sub"},
      {24, "LT", {"2", "0"}, "sub", "sub/deep"},
      {24, "GT", {"1", "0"}, "sub/deep", "sub"},
      {24, "LE", {"1", "0"}, "sub", "sub/deep"},
      {24, "GE", {"2", "0"}, "sub/deep/file.bin", "sub"},
      {24, "IN", {"2", "2"}, "sub/deep/file.bin", "report.txt"},
      {24, "NI", {"2", "2"}, "report.txt", "sub/deep/file.bin"},
  };
  // Each row needs both answers, so a rule that always says yes, or always no, cannot get through.
  // The descriptor in the message names the row that failed.
  for (const Row& row : rows) {
    const std::string descriptor = Descriptor(row.type, row.op, row.values);
    auto list = Rule(descriptor);
    EXPECT_EQ(Passes(list.get(), row.pass), 1) << descriptor << " on " << row.pass;
    EXPECT_EQ(Passes(list.get(), row.fail), 0) << descriptor << " on " << row.fail;
  }
}

TEST_F(RuleTree, NameLengthCountsCharactersOfTheFullName) {
  // The length covers the whole path: the root, one slash and five characters. The name has six
  // bytes in UTF-8, so counting bytes would give one too many. The root's own size is in bytes,
  // which equals its characters as long as the temporary path is ASCII.
  const uint32_t accented = static_cast<uint32_t>(root.size()) + 1 + 5;  // "é.txt" is five characters
  const std::string n = std::to_string(accented);
  const std::string longName = std::string(220, 'L') + ".txt";
  const std::vector<Row> rows = {
      {26, "EQ", {n, "0"}, "é.txt", "report.txt"},
      {26, "NE", {n, "0"}, "report.txt", "é.txt"},
      {26, "LT", {n, "0"}, "sub", "é.txt"},
      {26, "GT", {"200", "0"}, longName.c_str(), "report.txt"},
      {26, "LE", {n, "0"}, "é.txt", "report.txt"},
      {26, "GE", {"200", "0"}, longName.c_str(), "sub"},
      {26, "IN", {n, n}, "é.txt", "sub"},
      {26, "NI", {n, n}, "sub", "é.txt"},
  };
  for (const Row& row : rows) {
    const std::string descriptor = Descriptor(row.type, row.op, row.values);
    auto list = Rule(descriptor);
    EXPECT_EQ(Passes(list.get(), row.pass), 1) << descriptor;
    EXPECT_EQ(Passes(list.get(), row.fail), 0) << descriptor;
  }
}

TEST_F(RuleTree, RegularExpressionsAreTakenAsWritten) {
  // The plain text operators ignore the case of A to Z, but a regular expression does not: the
  // same letters in capitals fail to match "report.txt".
  auto upper = Rule(Descriptor(1, "REGEX", {"^REP"}));
  EXPECT_EQ(Passes(upper.get(), "report.txt"), 0);
}

TEST_F(RuleTree, RegularExpressionLimitIsNoMatchReportedOnce) {
  // The final b makes the pattern fail at the end, and the nested repeats let the 40 letters be
  // split in a huge number of ways before that is certain. The matcher stops at its limit, which
  // has to count as no match.
  Copy("aaa", "report.txt")->SetFileName((std::string(40, 'a') + "b").c_str());
  RuleLogCapture log;
  auto list = Rule(Descriptor(1, "REGEX", {"(a+)+$"}));
  EXPECT_EQ(Passes(list.get(), "aaa"), 0);
  EXPECT_EQ(Passes(list.get(), "aaa"), 0);
  EXPECT_EQ(log.Count(4, "KVX_SearchRule::Evaluate: regular expression limit reached - "), 1);
}

// Many rules, or one pattern file, whose patterns backtrack to their limit
// on a name: the list as one rule's patterns or as rules of their own, each
// ending with one that matches.
struct BacktrackingList {
  // Also used as the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  bool patternFile;
};

class BacktrackingRules : public RuleTree, public ::testing::WithParamInterface<BacktrackingList> {
 protected:
  static constexpr int kSlow = 40;

  std::unique_ptr<KVX_SearchRuleList> Build() {
    auto list = std::make_unique<KVX_SearchRuleList>(nullptr);
    auto add = [&](const char* op, const std::string& value) {
      KVX_SearchRule* rule = nullptr;
      EXPECT_TRUE(list->AddRule(&factory, 1, &rule, KVX_NO_ID, KVX_NO_ID));
      if (rule != nullptr) EXPECT_TRUE(rule->Init(Descriptor(1, op, {value}).c_str()));
    };
    if (GetParam().patternFile) {
      std::string lines;
      // Either branch matches the same letter, so each a doubles the number of ways to try: 41
      // letters give 2 to the power of 41. The last line, "b$", is cheap and matches the same
      // name.
      for (int i = 0; i < kSlow; ++i) lines += "(a|a)+$\n";
      add("REGEX_FILE", dir.Write("slow.txt", lines + "b$\n"));
    } else {
      for (int i = 0; i < kSlow; ++i) add("REGEX", "(a|a)+$");
      add("REGEX", "b$");
    }
    EXPECT_TRUE(list->Init(nullptr, nullptr, nullptr));
    // Time is not what these cases are about.
    list->GetCost()->fileBudgetMs = 600000;
    // 41 letters a and one b: the slow patterns cannot match before the b, and the last pattern
    // does.
    Copy("slow", "report.txt")->SetFileName((std::string(41, 'a') + "b").c_str());
    return list;
  }
};

TEST_P(BacktrackingRules, APatternAtItsLimitIsGivenUpForTheRunAndNamedOnce) {
  RuleLogCapture log;
  auto list = Build();
  EXPECT_EQ(Passes(list.get(), "slow"), 1);
  // All 40 slow patterns reached their limit and were dropped, and the list still passed through
  // the last one. The count must stay at 40 after further names, which shows that a dropped
  // pattern is not run again.
  EXPECT_EQ(list->GetCost()->givenUp.load(), static_cast<uint32_t>(kSlow));
  // The next name costs nothing of them, and the benign pattern still judges.
  EXPECT_EQ(Passes(list.get(), "slow"), 1);
  // This name ends in t, so the remaining pattern fails on it. A dropped pattern must not count as
  // a match either.
  EXPECT_EQ(Passes(list.get(), "report.txt"), 0);
  EXPECT_EQ(list->GetCost()->givenUp.load(), static_cast<uint32_t>(kSlow));
  // One message stands for all 40 patterns and all three evaluations, so that a long list of slow
  // patterns cannot flood the log.
  EXPECT_EQ(log.Count(4, "regular expression limit reached"), 1) << testing::PrintToString(log.Texts());
  // Readied again (a new run), they are tried again.
  ASSERT_TRUE(list->Init(nullptr, nullptr, nullptr));
  EXPECT_EQ(list->GetCost()->givenUp.load(), 0u);
}

TEST_P(BacktrackingRules, AStopEndsTheEvaluationBeforeTheNextPattern) {
  RuleLogCapture log;
  auto list = Build();
  // The second argument makes the event already set, so the stop is there before the first
  // pattern. The content test below makes its event unset and calls Set instead.
  KVX_Event stop(1, 1);
  uint32_t error = 0;
  EXPECT_EQ(list->Evaluate(tasks.at("slow").get(), &stop, 0, &error), 0);
  EXPECT_EQ(error, KVX_ERR_STOPPED);
  // Not one pattern ran to its limit.
  EXPECT_EQ(list->GetCost()->givenUp.load(), 0u);
  EXPECT_EQ(log.Count(4, "limit reached"), 0);
}

// Both forms go through the same tests, so 40 rules of one pattern and one rule of 40 patterns
// must be charged and stopped alike.
INSTANTIATE_TEST_SUITE_P(Lists, BacktrackingRules,
                         ::testing::Values(BacktrackingList{"RulesOfTheirOwn", false},
                                           BacktrackingList{"OnePatternFile", true}),
                         [](const ::testing::TestParamInfo<BacktrackingList>& info) { return info.param.name; });

TEST_F(RuleTree, APatternFileHasATimeBudgetOnEachName) {
  RuleLogCapture log;
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "(a|a)+$\n";
  auto list = Rule(Descriptor(1, "REGEX_FILE", {dir.Write("slow.txt", lines + "b$\n")}));
  // No budget at all: the rule gives up on the name after its first few patterns.
  list->GetCost()->fileBudgetMs = 0;
  Copy("slow", "report.txt")->SetFileName((std::string(41, 'a') + "b").c_str());
  // The last pattern would match this name, but the budget runs out before it is reached, so
  // giving up counts as no match. One name was cut short, and fewer than 40 patterns were tried to
  // their limit.
  EXPECT_EQ(Passes(list.get(), "slow"), 0);
  EXPECT_EQ(list->GetCost()->cutFiles.load(), 1u);
  EXPECT_LT(list->GetCost()->givenUp.load(), 40u);
  EXPECT_EQ(log.Count(4, "ms on one name"), 1) << testing::PrintToString(log.Texts());
}

TEST_F(RuleTree, PatternFilesAreCheckedAtInit) {
  RuleLogCapture log;
  std::string bad = dir.Write("bad.txt", "^fine$\nsecret(unclosed\n");
  std::string big = dir.Write("big.txt", std::string(1024 * 1024 + 1, 'a'));
  std::string many;
  // 10,001 lines of two bytes make about 20 KB, far below the size bound, so it is the number of
  // lines that gets this file refused.
  for (int i = 0; i < 10001; ++i) many += "a\n";
  std::string manyLines = dir.Write("many.txt", many);
  const std::string files[] = {dir.Path() + "/missing.txt", big, manyLines, bad, root};
  for (const std::string& file : files) {
    KVX_SearchRuleList list(nullptr);
    KVX_SearchRule* rule = nullptr;
    ASSERT_TRUE(list.AddRule(&factory, 1, &rule, KVX_NO_ID, KVX_NO_ID));
    // Setting the descriptor succeeds even for a missing file, because the pattern file is not
    // read until the list is readied. That is where the refusal has to come.
    ASSERT_TRUE(rule->Init(Descriptor(1, "REGEX_FILE", {file}).c_str()));
    EXPECT_FALSE(list.Init(nullptr, nullptr, nullptr)) << file;
  }
  EXPECT_EQ(log.Count(5, "KVX_SearchRule::Init: invalid regular expression in " + bad + ", line 2"), 1);
  // The message gives the file and the line but must not repeat the pattern, which may hold text
  // that does not belong in a log.
  for (const std::string& text : log.Texts()) EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  // Exactly 1 MiB of patterns (comments) is accepted.
  std::string full;
  // Each line is 3 + 4,091 + 2 = 4,096 bytes, and 256 of them make exactly 1 MiB. A comment group
  // matches the empty string, so the list passes any name.
  for (int i = 0; i < 256; ++i) full += "(?#" + std::string(4091, 'c') + ")\n";
  ASSERT_EQ(full.size(), 1024u * 1024u);
  std::string exact = dir.Write("exact.txt", full);
  auto list = Rule(Descriptor(1, "REGEX_FILE", {exact}));
  EXPECT_EQ(Passes(list.get(), "tiny.bin"), 1);
}

TEST_F(RuleTree, DoProcessNamesTheDecidingRuleAndItsData) {
  auto list = std::make_unique<KVX_SearchRuleList>(nullptr);
  // With AND, evaluation ends at the first rule that fails. For small.bin both pass, so the last
  // rule is named with the file name as its data; for the one-byte file the size rule fails first
  // and is named with "1".
  list->SetRuleLogic(KVX_LOGIC_AND);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(list->AddRule(&factory, 7, &rule, KVX_NO_ID, KVX_NO_ID));
  ASSERT_TRUE(rule->Init("7:GT:100:0:0"));
  ASSERT_TRUE(list->AddRule(&factory, 1, &rule, KVX_NO_ID, KVX_NO_ID));
  ASSERT_TRUE(rule->Init("1:EW:.bin"));
  ASSERT_TRUE(list->Init(nullptr, nullptr, nullptr));
  auto result = std::make_unique<tagKVX_SEARCH_RESULT>();
  uint32_t error = 0;
  EXPECT_EQ(list->DoProcess(tasks.at("small.bin").get(), nullptr, 0, result.get(), &error), 1);
  EXPECT_EQ(result->matchState, KVX_MATCH_YES);
  EXPECT_STREQ(result->ruleDescriptor, "1:EW:.bin");
  EXPECT_STREQ(result->matchData, "small.bin");
  EXPECT_EQ(list->DoProcess(tasks.at("noext").get(), nullptr, 0, result.get(), &error), 0);
  EXPECT_EQ(result->matchState, KVX_MATCH_NO);
  EXPECT_STREQ(result->ruleDescriptor, "7:GT:100:0:0");
  EXPECT_STREQ(result->matchData, "1");
}

TEST_F(RuleTree, ContentThatCannotBeReadIsNotJudged) {
  // "Does not contain" is the operator at risk: if a failed read were taken as "text not found",
  // the rule would pass. The cases below check that an error gives 0 instead.
  auto list = Rule(Descriptor(13, "NC", {"zzz", "-1"}));
  KVX_Event stop(1, 0);
  ASSERT_TRUE(stop.IsValid());
  ASSERT_TRUE(stop.Set());
  auto result = std::make_unique<tagKVX_SEARCH_RESULT>();
  uint32_t error = 0;
  EXPECT_EQ(list->DoProcess(tasks.at("straddle.bin").get(), &stop, 0, result.get(), &error), 0);
  EXPECT_EQ(error, KVX_ERR_STOPPED);
  // The text is not in the file, so a full read would have given a match. Untested keeps a stopped
  // search apart from a real answer of no.
  EXPECT_EQ(result->matchState, KVX_MATCH_UNTESTED);

  // A symbolic link is not followed; a vanished file gives its errno.
  ASSERT_EQ(symlink((root + "/report.txt").c_str(), (root + "/link").c_str()), 0);
  Fill("", "link");
  EXPECT_EQ(Passes(list.get(), "link", &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ELOOP));
  // A fifo has no content to look at: nothing is found, nothing waits.
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0);
  Fill("", "pipe");
  // A fifo is empty content rather than an error, so "does not contain" holds and the result is 1.
  EXPECT_EQ(Passes(list.get(), "pipe", &error), 1);
  EXPECT_EQ(error, 0u);
  // The task was filled in SetUp while the file existed, so it still describes it. The file
  // disappears between the scan and the reading of its content.
  unlink((root + "/noext").c_str());
  EXPECT_EQ(Passes(list.get(), "noext", &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  // A rule that was never readied judges nothing.
  KVX_SearchRuleList unready(nullptr);
  ASSERT_TRUE(unready.AddRule(&factory, 7, nullptr, KVX_NO_ID, KVX_NO_ID));
  EXPECT_EQ(unready.Evaluate(tasks.at("tiny.bin").get(), nullptr, 0, &error), 0);
  EXPECT_NE(error, 0u);
}

TEST_F(RuleTree, ExifTagText) {
  if (!KVX_IsExifAvailable()) GTEST_SKIP() << "built without EXIF support";
  // A JPEG holding only an EXIF block with IFD0 tag 0x010F (Make) = "Canon".
  const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
                                1, 0,                          // one entry
                                0x0F, 0x01, 2, 0, 6, 0, 0, 0, 26, 0, 0, 0,  // Make, ASCII, 6, at 26
                                0, 0, 0, 0,                                  // no next IFD
                                'C', 'a', 'n', 'o', 'n', 0};
  // The length is given because the text contains zero bytes, which would otherwise end it early.
  // In the block above, 8 bytes of header, 2 of count, 12 of entry and 4 of next offset put the
  // text at 26, as the entry says.
  std::string app1 = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof(tiff));
  std::string jpeg = "\xFF\xD8\xFF\xE1";
  // A JPEG segment length is stored high byte first and counts its own two bytes. Here the payload
  // is 6 + 32 = 38 bytes, so the length is 40, written as 0x00 and 0x28.
  jpeg += static_cast<char>((app1.size() + 2) >> 8);
  jpeg += static_cast<char>((app1.size() + 2) & 0xFF);
  jpeg += app1 + "\xFF\xD9";
  Add("camera.jpg", jpeg);
  // 271 is 0x010F in decimal, the tag stored above. A file without EXIF data and a picture without
  // tag 272 both count as having an empty tag.
  const std::vector<Row> rows = {
      {18, "EQ", {"271", "canon"}, "camera.jpg", "report.txt"},
      {18, "CS", {"271", "ANO"}, "camera.jpg", "report.txt"},
      {18, "EMPTY", {"271", ""}, "report.txt", "camera.jpg"},
      {18, "EMPTY", {"272", ""}, "camera.jpg", "blank"},
  };
  for (const Row& row : rows) {
    const std::string descriptor = Descriptor(row.type, row.op, row.values);
    auto list = Rule(descriptor);
    // Handing over an error variable keeps Passes from failing on a code, as the blank task has no
    // file to read. Only the answer is judged here.
    uint32_t error = 0;
    EXPECT_EQ(Passes(list.get(), row.pass, &error), 1) << descriptor;
    EXPECT_EQ(Passes(list.get(), row.fail, &error), 0) << descriptor;
  }
}

TEST_F(RuleTree, CategoryRulesUseTheBuiltInModule) {
  const char* const plugin = "Default File Classification Plugin";
  const std::vector<Row> rows = {
      {14, "EQ", {plugin, "Images, Pictures and Graphic Files", ""}, "photo.JPG", "report.txt"},
      {14, "EQ", {plugin, "", "Documents, Books and Help Files"}, "report.txt", "photo.JPG"},
      {14, "NE", {plugin, "Other Files", "Other Files"}, "report.txt", "noext"},
      {14, "EQ", {plugin, "Other Files", "Other Files"}, ".hidden", "tiny.bin"},
  };
  for (const Row& row : rows) {
    const std::string descriptor = Descriptor(row.type, row.op, row.values);
    auto list = Rule(descriptor);
    EXPECT_EQ(Passes(list.get(), row.pass), 1) << descriptor;
    EXPECT_EQ(Passes(list.get(), row.fail), 0) << descriptor;
  }
  // No other module can be loaded.
  RuleLogCapture log;
  KVX_SearchRuleList list(nullptr);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(list.AddRule(&factory, 14, &rule, KVX_NO_ID, KVX_NO_ID));
  // The descriptor is well formed and is accepted, with %20 read back as a space, as the message
  // below shows. The unknown module is refused when the list is readied.
  ASSERT_TRUE(rule->Init("14:EQ:Photo%20Sorter:Music%20and%20Audio%20Files:"));
  EXPECT_FALSE(list.Init(nullptr, nullptr, nullptr));
  EXPECT_EQ(log.Count(5, "classification plugin not found - Photo Sorter"), 1);
}

TEST_F(RuleTree, FilledOwnerIsTheAccountName) {
  char name[260] = "";
  // Files made by the test belong to its effective user, so that account's name is what filling
  // the task has to find.
  ASSERT_TRUE(KVX_GetUserNameById(static_cast<uint32_t>(geteuid()), name, sizeof(name)));
  EXPECT_STREQ(tasks.at("report.txt")->GetUserName(), name);
  auto list = Rule(Descriptor(21, "EQ", {name}));
  EXPECT_EQ(Passes(list.get(), "report.txt"), 1);
}
