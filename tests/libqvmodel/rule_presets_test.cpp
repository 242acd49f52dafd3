/*
 * Judges files described in memory against rule lists and checks on which side of a limit they
 * fall. The fixture fixes the time zone and the reference moment, builds file tasks with chosen
 * names, sizes and dates, and creates rules through one shared factory. A test fills a list, then
 * Passes hands it the reference time, initialises it and evaluates one task, in that order. The
 * same path serves hand-built rules, lists copied out of a custom set, numbered presets and filter
 * modes. Most limits are tested in pairs: the last value that passes and the first that fails.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/rule_testkit.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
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

namespace {

// Files described in memory, judged at Sunday 2024-03-31 12:00 local time.
class RulePresets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone has to be set before ref is computed, because ref is a local time. Summer time
    // starts on this very day, so noon yesterday is 23 hours before ref, not 24. Ages counted as
    // elapsed time divided by 24 hours would call that file 0 days old, while the tests expect 1.
    tz = std::make_unique<RuleScopedTz>("CET-1CEST,M3.5.0,M10.5.0/3");
    ref = RuleLocalAbs(2024, 3, 31, 12, 0, 0);
  }
  void TearDown() override { tz.reset(); }

  // A file whose three dates lie days before the reference day, at hour:minute:second.
  static uint64_t DaysAgo(int days, int hour = 12, int minute = 0, int second = 0) {
    // The day number may leave the month: 900 days gives day -869 and -1 gives day 32, meaning 1
    // April. RuleLocalAbs has to carry such values into the right month and year.
    return RuleLocalAbs(2024, 3, 31 - days, hour, minute, second);
  }
  // Tests that don't look at dates pass 0 for all three. The full name is "/data/" plus the name,
  // so a test about path length has to set its own afterwards.
  static std::unique_ptr<KVX_FileTask> File(const char* name, uint64_t size, uint64_t created, uint64_t modified,
                                            uint64_t accessed) {
    auto task = std::make_unique<KVX_FileTask>(KVX_TASK_SCAN);
    task->SetFileName(name);
    task->SetFullName((std::string("/data/") + name).c_str());
    task->SetDirName("/data");
    task->SetSize(size);
    task->SetFileDate(created, modified, accessed);
    return task;
  }
  // All three dates lie at noon of their day, which keeps the age in calendar days clear of
  // midnight.
  static std::unique_ptr<KVX_FileTask> Aged(int createdDays, int modifiedDays, int accessedDays, uint64_t size = 10) {
    return File("file.dat", size, DaysAgo(createdDays), DaysAgo(modifiedDays), DaysAgo(accessedDays));
  }

  // The list is initialised again on each call, so one list can judge several files. The reference
  // time goes in first because age rules are measured from it. The checks are EXPECT, as ASSERT
  // can't be used in a function that returns a value.
  int Passes(KVX_SearchRuleList* list, KVX_FileTask* task) {
    list->SetRefTime(ref);
    EXPECT_TRUE(list->Init(nullptr, nullptr, nullptr));
    uint32_t error = 0;
    int passed = list->Evaluate(task, nullptr, 0, &error);
    EXPECT_EQ(error, 0u);
    return passed;
  }

  // The cast is unchecked, so T must be the class the factory makes for this type code. If adding
  // fails, the result is null and the caller's next access would crash.
  template <typename T>
  T* Add(KVX_SearchRuleList* list, uint32_t type) {
    KVX_SearchRule* rule = nullptr;
    EXPECT_TRUE(list->AddRule(&factory, type, &rule, KVX_NO_ID, KVX_NO_ID));
    return static_cast<T*>(rule);
  }

  std::unique_ptr<RuleScopedTz> tz;
  uint64_t ref = 0;
  KVX_SearchRuleFactory factory{nullptr, 1};
};

}  // namespace

// Walks through the rule kinds behind the category filters, with a separate list for each category
// so that no rule influences another.
TEST_F(RulePresets, CategoryFilterRules) {
  // "NOEXT" becomes an extension rule with an empty list: files without one.
  KVX_SearchRuleList noext(nullptr);
  Add<KVX_SearchRuleExt>(&noext, KVX_RULE_EXTENSION)->SetExtData("");
  EXPECT_EQ(Passes(&noext, File("README", 1, 0, 0, 0).get()), 1);
  // The dot that starts a name doesn't begin an extension, so ".profile" counts as having none.
  EXPECT_EQ(Passes(&noext, File(".profile", 1, 0, 0, 0).get()), 1);
  EXPECT_EQ(Passes(&noext, File("a.txt", 1, 0, 0, 0).get()), 0);
  KVX_SearchRuleList jpg(nullptr);
  auto* ext = Add<KVX_SearchRuleExt>(&jpg, KVX_RULE_EXTENSION);
  // Nine extensions go in and eight stay. They are stored in upper case and compared without
  // regard to case, which is why "x.Jpg" passes.
  ext->SetExtData("jpg png gif bmp tif tiff raw heic webp");
  EXPECT_EQ(ext->GetExtCount(), 8u);
  EXPECT_STREQ(ext->GetExt(0), "JPG");
  EXPECT_EQ(Passes(&jpg, File("x.Jpg", 1, 0, 0, 0).get()), 1);
  EXPECT_EQ(Passes(&jpg, File("x.webp", 1, 0, 0, 0).get()), 0);  // the ninth is dropped

  // The size ranges join without gap or overlap, and IN includes both ends: 102399 bytes belongs
  // to the range from 1024, while 102400 (100 * 1024) already opens the next. Each row lists its
  // edge values as passing and the neighbours just outside as failing.
  struct SizeCategory {
    uint32_t op;
    uint64_t value, value2;
    std::vector<uint64_t> pass, fail;
  } const sizes[] = {
      {KVX_OP_EQ, 0, 0, {0}, {1}},
      {KVX_OP_IN, 1, 1023, {1, 1023}, {0, 1024}},
      {KVX_OP_IN, 1024, 102399, {1024, 102399}, {1023, 102400}},
      {KVX_OP_IN, 102400, 10485759, {102400, 10485759}, {102399, 10485760}},
      {KVX_OP_IN, 10485760, 104857599, {10485760, 104857599}, {10485759, 104857600}},
      {KVX_OP_IN, 104857600, 1073741823, {104857600, 1073741823}, {104857599, 1073741824}},
      {KVX_OP_GE, 1073741824, 0, {1073741824, UINT64_MAX}, {1073741823}},
  };
  for (const SizeCategory& c : sizes) {
    KVX_SearchRuleList list(nullptr);
    auto* size = Add<KVX_SearchRuleSize>(&list, KVX_RULE_SIZE);
    size->SetOperator(c.op);
    size->SetValue(c.value);
    size->SetValue2(c.value2);
    for (uint64_t bytes : c.pass) EXPECT_EQ(Passes(&list, File("f", bytes, 0, 0, 0).get()), 1) << bytes;
    for (uint64_t bytes : c.fail) EXPECT_EQ(Passes(&list, File("f", bytes, 0, 0, 0).get()), 0) << bytes;
  }

  // Time categories in days: "1 - 7 Days", "More Than 2 Weeks", "More Than 1 Years", "Today", "Yesterday".
  struct TimeCategory {
    // GT is strict: with 14 days, a file 15 days old passes and one of 14 doesn't. The -1 in the
    // fourth row is a file dated tomorrow, which must not count as age 0.
    uint32_t type, op, value, value2;
    std::vector<int> passDays, failDays;
  } const times[] = {
      {KVX_RULE_CREATION_AGE, KVX_OP_IN, 1, 7, {1, 7}, {0, 8}},
      {KVX_RULE_MODIFICATION_AGE, KVX_OP_GT, 14, 0, {15}, {14}},
      {KVX_RULE_ACCESS_AGE, KVX_OP_GT, 365, 0, {366}, {365}},
      {KVX_RULE_CREATION_AGE, KVX_OP_EQ, 0, 0, {0}, {1, -1}},
      {KVX_RULE_CREATION_AGE, KVX_OP_EQ, 1, 0, {1}, {0, 2}},
  };
  for (const TimeCategory& c : times) {
    KVX_SearchRuleList list(nullptr);
    auto* time = Add<KVX_SearchRuleTime>(&list, c.type);
    time->SetOperator(c.op);
    time->SetValue(c.value);
    time->SetValue2(c.value2);
    time->SetUnit(0);
    // All three dates get the same age, so the row works whichever date its rule type reads.
    for (int days : c.passDays) EXPECT_EQ(Passes(&list, Aged(days, days, days).get()), 1) << days;
    for (int days : c.failDays) EXPECT_EQ(Passes(&list, Aged(days, days, days).get()), 0) << days;
  }
  KVX_SearchRuleList future(nullptr);
  Add<KVX_SearchRuleTime>(&future, KVX_RULE_MODIFICATION_AGE)->SetOperator(KVX_OP_FUTURE);
  // One step past the reference time is already the future; the reference time itself isn't.
  EXPECT_EQ(Passes(&future, File("f", 1, 0, ref + 1, 0).get()), 1);
  EXPECT_EQ(Passes(&future, File("f", 1, 0, ref, 0).get()), 0);

  // Dates "YYYY/MM/00" for a month, "YYYY/00/00" for a year.
  KVX_SearchRuleList month(nullptr);
  // A day of 00 widens the date to the whole month. 2024 is a leap year, so the month's last
  // second falls on the 29th.
  Add<KVX_SearchRuleDate>(&month, KVX_RULE_CREATION_DATE)->SetDate("2024/02/00");
  EXPECT_EQ(Passes(&month, File("f", 1, RuleLocalAbs(2024, 2, 29, 23, 59, 59), 0, 0).get()), 1);
  EXPECT_EQ(Passes(&month, File("f", 1, RuleLocalAbs(2024, 3, 1, 0, 0, 0), 0, 0).get()), 0);
  KVX_SearchRuleList year(nullptr);
  Add<KVX_SearchRuleDate>(&year, KVX_RULE_ACCESS_DATE)->SetDate("2023/00/00");
  EXPECT_EQ(Passes(&year, File("f", 1, 0, 0, RuleLocalAbs(2023, 1, 1, 0, 0, 0)).get()), 1);
  EXPECT_EQ(Passes(&year, File("f", 1, 0, 0, RuleLocalAbs(2022, 12, 31, 23, 59, 59)).get()), 0);

  // Hour 07: 07:00:00 to 07:59:59.
  KVX_SearchRuleList hour(nullptr);
  // The date plays no part, just the time of day, and both ends are included to the second. Three
  // days back is 28 March, still winter time while ref is in summer time, so the hour must be
  // worked out with the offset of the file's own date.
  auto* h = Add<KVX_SearchRuleHour>(&hour, KVX_RULE_MODIFICATION_HOUR);
  h->SetOperator(KVX_OP_IN);
  h->SetTimeFrom("07:00:00");
  h->SetTimeTo("07:59:59");
  const int second[][3] = {{7, 0, 0}, {7, 59, 59}, {6, 59, 59}, {8, 0, 0}};
  // The first two rows lie inside the hour, the last two one second outside it.
  for (int i = 0; i < 4; ++i) {
    auto file = File("f", 1, 0, DaysAgo(3, second[i][0], second[i][1], second[i][2]), 0);
    EXPECT_EQ(Passes(&hour, file.get()), i < 2 ? 1 : 0) << i;
  }

  // Attributes and owners.
  KVX_SearchRuleList hidden(nullptr);
  Add<KVX_SearchRuleAttr>(&hidden, KVX_RULE_ATTRIBUTES)->SetAttributes(0x2);
  auto dotfile = File(".x", 1, 0, 0, 0);
  // 0x22 is 0x20 plus 0x2. It passes a rule for 0x2, so the wanted bit must be present and other
  // bits may be set too.
  dotfile->SetAttributes(0x22);
  EXPECT_EQ(Passes(&hidden, dotfile.get()), 1);
  EXPECT_EQ(Passes(&hidden, File("x", 1, 0, 0, 0).get()), 0);
  KVX_SearchRuleList owner(nullptr);
  auto* user = Add<KVX_SearchRuleUser>(&owner, KVX_RULE_USER);
  user->SetUserName("alice");
  // Names are held in upper case for plain comparison, so "alice" on the file still matches.
  EXPECT_STREQ(user->GetUserName(), "ALICE");
  auto alices = File("x", 1, 0, 0, 0);
  alices->SetUserName("alice");
  EXPECT_EQ(Passes(&owner, alices.get()), 1);
  // With the regex operator in place, the name is kept as typed. Changing its case could change
  // its meaning, as \d and \D are opposites in a pattern.
  user->SetOperator(KVX_OP_REGEX);
  user->SetUserName("^al");
  EXPECT_STREQ(user->GetUserName(), "^al");
  user->SetUserName("");
  EXPECT_STREQ(user->GetUserName(), "");
}

// Checks custom lists in two uses: one chosen as the filter, and all of them together turned round
// to find files that none of them covers.
TEST_F(RulePresets, CustomRulesAndUnknownFiles) {
  KVX_SearchRuleSet custom(nullptr);
  KVX_SearchRuleList pictures(nullptr);
  Add<KVX_SearchRuleExt>(&pictures, KVX_RULE_EXTENSION)->SetExtData("JPG");
  KVX_SearchRuleList big(nullptr);
  auto* size = Add<KVX_SearchRuleSize>(&big, KVX_RULE_SIZE);
  // No operator is set, so the rule's default applies. The checks further down need 2 MiB to match
  // this rule and 10 bytes not to.
  size->SetValue(1);
  size->SetUnit(2);
  ASSERT_TRUE(custom.AddRuleList("Pictures", &factory, &pictures));
  ASSERT_TRUE(custom.AddRuleList("Big", &factory, &big));

  // A selected custom list: a nested list holding its copy.
  KVX_SearchRuleList filter(nullptr);
  KVX_SearchRuleList* found = nullptr;
  ASSERT_TRUE(custom.GetItem("Pictures", &found));
  // The chosen list is nested one level down, and its content is copied into the rule that the
  // outer list already holds.
  KVX_SearchRuleList* chosen = Add<KVX_SearchRuleList>(&filter, KVX_RULE_LIST);
  ASSERT_TRUE(chosen->SetContent(found));
  EXPECT_EQ(Passes(&filter, File("b.jpg", 1, 0, 0, 0).get()), 1);
  EXPECT_EQ(Passes(&filter, File("a.txt", 1, 0, 0, 0).get()), 0);

  // "Unknown Files": NOR over a copy of every custom list.
  KVX_SearchRuleList unknown(nullptr);
  // There are three levels: the outer list, the NOR list inside it, and one copied list per custom
  // entry inside that. NOR passes when no child matches: "a.txt" of 10 bytes hits neither list and
  // gives 1, "b.jpg" hits the pictures and "c.bin" the size rule, so both give 0.
  auto* none = Add<KVX_SearchRuleList>(&unknown, KVX_RULE_LIST);
  none->SetRuleLogic(KVX_LOGIC_NOR);
  for (auto* item = custom.GetHead(); item != nullptr; item = item->GetNext())
    ASSERT_TRUE(Add<KVX_SearchRuleList>(none, KVX_RULE_LIST)->SetContent(item->GetPayload()));
  EXPECT_EQ(Passes(&unknown, File("a.txt", 10, 0, 0, 0).get()), 1);
  EXPECT_EQ(Passes(&unknown, File("b.jpg", 10, 0, 0, 0).get()), 0);
  EXPECT_EQ(Passes(&unknown, File("c.bin", 2 * 1024 * 1024, 0, 0, 0).get()), 0);
}

// Rebuilds by hand the rule lists for several age filters, then the one that uses plain numbers
// instead of named constants.
TEST_F(RulePresets, TopFilesModesAndTheSpaceMonitorCommand) {
  struct Mode {
    uint32_t op, amount, unit;
    int created;  // passes: created that many days ago (else not created or modified recently)
    int tooOld;
  } const modes[] = {
      {KVX_OP_EQ, 0, 0, 0, 1},       // 2: today
      {KVX_OP_LE, 7, 0, 7, 8},       // 3: this week
      {KVX_OP_LE, 30, 0, 30, 31},    // 4: this month
      {KVX_OP_LE, 365, 0, 365, 366}, // 5: this year
  };
  for (const Mode& m : modes) {
    KVX_SearchRuleList list(nullptr);
    list.SetRuleLogic(KVX_LOGIC_OR);
    // Under OR one recent date is enough. The first two files below each have one date at the
    // limit and the other 900 days back; the third is past the limit in both, and its access date
    // of today must not help it.
    for (uint32_t type : {KVX_RULE_CREATION_AGE, KVX_RULE_MODIFICATION_AGE}) {
      auto* time = Add<KVX_SearchRuleTime>(&list, type);
      time->SetOperator(m.op);
      time->SetValue(m.amount);
      time->SetUnit(m.unit);
    }
    EXPECT_EQ(Passes(&list, Aged(m.created, 900, 900).get()), 1) << m.amount;
    EXPECT_EQ(Passes(&list, Aged(900, m.created, 900).get()), 1) << m.amount;
    EXPECT_EQ(Passes(&list, Aged(m.tooOld, m.tooOld, 0).get()), 0) << m.amount;
  }
  const struct {
    uint32_t years;
    // A year counts as a flat 365 days. From this reference day, 1096 days back is exactly 31
    // March 2021, so a count in calendar years would not call that "more than 3 years", yet it has
    // to pass here.
    int passDays, failDays;
  } accessed[] = {{1, 366, 365}, {3, 3 * 365 + 1, 3 * 365}, {5, 5 * 365 + 1, 5 * 365}};  // modes 6, 7, 8
  for (const auto& a : accessed) {
    KVX_SearchRuleList list(nullptr);
    list.SetRuleLogic(KVX_LOGIC_AND);
    auto* time = Add<KVX_SearchRuleTime>(&list, KVX_RULE_ACCESS_AGE);
    time->SetOperator(KVX_OP_GT);
    time->SetValue(a.years);
    time->SetUnit(3);
    EXPECT_EQ(list.GetRuleLogic(), KVX_LOGIC_AND);
    EXPECT_EQ(Passes(&list, Aged(0, 0, a.passDays).get()), 1) << a.years;
    EXPECT_EQ(Passes(&list, Aged(0, 0, a.failDays).get()), 0) << a.years;
  }

  // The space monitor's default command: types 9 and 10 with 14, 0, 0, logic 0.
  KVX_SearchRuleList monitor(nullptr);
  monitor.SetRuleLogic(0);
  for (uint32_t type : {9u, 10u}) {
    KVX_SearchRule* rule = nullptr;
    ASSERT_TRUE(monitor.AddRule(&factory, type, &rule, KVX_NO_ID, KVX_NO_ID));
    auto* time = static_cast<KVX_SearchRuleTime*>(rule);
    // Operator 14 is "TODAY" and logic 0 is "OR" in the name tables, so a file passes if either
    // date falls on the reference day.
    time->SetOperator(14);
    time->SetValue(0);
    time->SetUnit(0);
  }
  EXPECT_EQ(Passes(&monitor, File("f", 1, DaysAgo(0, 0, 0, 1), DaysAgo(40), DaysAgo(0)).get()), 1);
  // Modified at 23:59:59 today is later than the noon reference, and still passes: the calendar
  // day decides, not the order of the two times.
  EXPECT_EQ(Passes(&monitor, File("f", 1, DaysAgo(40), DaysAgo(0, 23, 59, 59), DaysAgo(40)).get()), 1);
  // Yesterday's last second is about eleven hours before the reference, but on another day, so it
  // fails.
  EXPECT_EQ(Passes(&monitor, File("f", 1, DaysAgo(1, 23, 59, 59), DaysAgo(1), DaysAgo(0)).get()), 0);
}

// Gives each preset from 1 to 21 one file that must pass and one that must not. The failing file
// is usually tempting in the dates the preset should ignore, so reading the wrong date shows up.
TEST_F(RulePresets, WizardPresets) {
  const uint64_t mib = 1024 * 1024;
  struct Preset {
    uint32_t preset;
    std::unique_ptr<KVX_FileTask> pass, fail;
  };
  std::vector<Preset> presets;
  // Preset owns its files through unique_ptr and can't be copied, so entries are moved in one by
  // one; an initializer list for the vector would need copies.
  auto add = [&](uint32_t preset, std::unique_ptr<KVX_FileTask> pass, std::unique_ptr<KVX_FileTask> fail) {
    presets.push_back({preset, std::move(pass), std::move(fail)});
  };
  // Category presets classify by extension; one with a blank is none.
  add(1, File("shot.JpG", 1, 0, 0, 0), File("shot.jpg.mp3", 1, 0, 0, 0));
  add(2, File("song.FLAC", 1, 0, 0, 0), File("song", 1, 0, 0, 0));
  add(3, File("book.pdf", 1, 0, 0, 0), File("book.pdf x", 1, 0, 0, 0));
  // The last extension decides: "backup.tar.gz" is judged by "gz", as "shot.jpg.mp3" above is no
  // picture.
  add(4, File("backup.tar.gz", 1, 0, 0, 0), File(".iso", 1, 0, 0, 0));
  add(5, Aged(7, 900, 900), Aged(8, 0, 0));
  add(6, Aged(30, 900, 900), Aged(31, 0, 0));
  add(7, Aged(365, 900, 900), Aged(366, 0, 0));
  add(8, Aged(900, 7, 900), Aged(0, 8, 0));
  add(9, Aged(900, 30, 900), Aged(0, 31, 0));
  add(10, Aged(900, 365, 900), Aged(0, 366, 0));
  add(11, Aged(0, 0, 366), Aged(900, 900, 365));
  add(12, Aged(0, 0, 1096), Aged(900, 900, 1095));
  add(13, Aged(0, 0, 1826), Aged(900, 900, 1825));
  auto longName = File("x", 1, 0, 0, 0);
  // With the slash the passing name has 261 bytes and the failing one 260, so the limit itself is
  // not yet too long.
  longName->SetFullName(("/" + std::string(260, 'n')).c_str());
  auto shortName = File("x", 1, 0, 0, 0);
  shortName->SetFullName(("/" + std::string(259, 'n')).c_str());
  add(14, std::move(longName), std::move(shortName));
  // The failing file is old enough but exactly 10 MiB, and the size must be greater than that.
  add(15, Aged(1096, 0, 0, 10 * mib + 1), Aged(1096, 0, 0, 10 * mib));  // both rules must hold
  // Here the size is fine and the age fails: 1095 days is 3 * 365, not more.
  add(16, Aged(0, 1096, 0, 11 * mib), Aged(0, 1095, 0, 11 * mib));
  add(17, Aged(0, 0, 1096, 11 * mib), Aged(1096, 1096, 0, 11 * mib));
  add(19, Aged(0, 5, 5), Aged(1, 0, 0));
  add(20, Aged(5, 0, 5), Aged(0, 1, 0));
  add(21, Aged(5, 5, 0), Aged(0, 0, 1));
  auto mine = File("x", 1, 0, 0, 0);
  mine->SetUserName("alice");
  auto theirs = File("x", 1, 0, 0, 0);
  theirs->SetUserName("bob");
  add(18, std::move(mine), std::move(theirs));
  for (Preset& p : presets) {
    KVX_SearchRuleList list(nullptr);
    ASSERT_TRUE(KVX_AddPresetRules(&list, &factory, p.preset, "alice")) << p.preset;
    EXPECT_EQ(Passes(&list, p.pass.get()), 1) << p.preset;
    EXPECT_EQ(Passes(&list, p.fail.get()), 0) << p.preset;
  }
  KVX_SearchRuleList list(nullptr);
  // A user preset needs a name, and 22 is beyond the known presets. Preset 0 succeeds without
  // adding a rule, so the final count of 0 also shows that the refused calls left nothing behind.
  EXPECT_FALSE(KVX_AddPresetRules(&list, &factory, KVX_PRESET_USER, ""));
  EXPECT_FALSE(KVX_AddPresetRules(&list, &factory, 22, nullptr));
  ASSERT_TRUE(KVX_AddPresetRules(&list, &factory, 0, nullptr));
  EXPECT_EQ(list.GetRuleCount(), 0u);
}

// Ties each filter mode to its preset: description, icon, rule count and logic must agree with a
// list built directly from that preset.
TEST_F(RulePresets, FilterModes) {
  struct Mode {
    uint32_t mode, preset;
  } const modes[] = {{1, 0},   {2, 3},   {3, 4},   {4, 1},   {5, 2},   {7, 5},   {8, 6},   {9, 7},
                     {10, 8},  {11, 9},  {12, 10}, {13, 11}, {14, 12}, {15, 13}, {16, 19}, {17, 20},
                     {18, 21}, {19, 14}, {20, 15}, {21, 16}, {22, 17}};
  for (const Mode& m : modes) {
    // 99 is no preset in the table, so a call that reports success without writing the result is
    // noticed.
    uint32_t preset = 99;
    ASSERT_TRUE(KVP_GetFilterPreset(m.mode, &preset)) << m.mode;
    EXPECT_EQ(preset, m.preset) << m.mode;
    EXPECT_STREQ(KVP_GetFilterDescription(m.mode), KVX_GetPresetDescription(m.preset));
    EXPECT_STREQ(KVP_GetFilterIconName(m.mode), KVX_GetPresetIconName(m.preset));

    KVX_SearchRuleList list(nullptr);
    KVX_SearchRuleList expected(nullptr);
    ASSERT_TRUE(KVX_AddPresetRules(&expected, &factory, m.preset, nullptr));
    char description[260] = "";
    RuleLogCapture log;
    list.SetRefTime(ref);
    const int ready = list.InitEx(nullptr, nullptr, nullptr, m.mode, description, sizeof(description));
    EXPECT_STREQ(description, KVX_GetPresetDescription(m.preset)) << m.mode;
    EXPECT_EQ(list.GetRuleCount(), expected.GetRuleCount()) << m.mode;
    EXPECT_EQ(list.GetRuleLogic(), expected.GetRuleLogic()) << m.mode;
    EXPECT_EQ(ready, 1) << m.mode;
    EXPECT_EQ(log.Count(5, "classification plugin not found"), 0) << m.mode;
  }
  EXPECT_STREQ(KVP_GetFilterDescription(1), "All Files on the Computer");
  EXPECT_STREQ(KVP_GetFilterIconName(19), ":/images/top_files_16px.png");
  EXPECT_STREQ(KVP_GetFilterDescription(20), "Large Files Created Long Time Ago");
  // Mode 6 is a gap inside the range, 0 and 23 lie just outside it. A refused mode must leave the
  // caller's text and the rule already in the list as they were, which is why both are filled
  // beforehand.
  for (uint32_t bad : {0u, 6u, 23u, KVX_NO_ID}) {
    RuleLogCapture log;
    KVX_SearchRuleList list(nullptr);
    ASSERT_TRUE(list.AddRule(&factory, KVX_RULE_SIZE, nullptr, KVX_NO_ID, KVX_NO_ID));
    char description[260] = "unchanged";
    EXPECT_FALSE(list.InitEx(nullptr, nullptr, nullptr, bad, description, sizeof(description))) << bad;
    EXPECT_STREQ(description, "unchanged");
    EXPECT_EQ(list.GetRuleCount(), 1u);
    EXPECT_EQ(log.Count(5, "KVX_SearchRuleList::InitEx: invalid filter mode"), 1);
    EXPECT_STREQ(KVP_GetFilterDescription(bad), "All Types of Files");
  }
}
