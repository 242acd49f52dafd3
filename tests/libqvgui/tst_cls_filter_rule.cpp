// Category filter rules: what each category name turns into, the names that
// fail without leaving anything behind, and, over a small report, that every
// category's rule selects exactly the files the classifier put there.
#include <QtTest>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libqvcore/reports/KVX_SizeFilter.h"
#include "libqvgui/results/KVX_ClsFilterRule.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

// "<type> <code> <values...>" of a rule, nested rules in brackets.
std::string Describe(KVX_SearchRule* rule) {
  tagKVX_RULE_VALUES values;
  rule->GetValues(&values);
  // GetValues fills one struct for any rule type, so the text can be built the same way for each.
  // A size rule, for example, gives "7 GE 100000 0 u0": type, code, two values and the unit.
  std::string text = std::to_string(rule->GetRuleType()) + " " + values.code;
  // An empty value is printed as '' so that it still shows up in the comparison: "6 EQ ''" is a
  // rule with one empty value, while "6 EQ" would be a rule with none.
  for (const std::string& value : values.values) text += " " + (value.empty() ? std::string("''") : value);
  if (values.hasUnit) text += " u" + std::to_string(values.unit);
  // The type check is what permits the static_cast below; other rule types have no nested list to
  // walk.
  if (rule->GetRuleType() == KVX_RULE_LIST) {
    auto* list = static_cast<KVX_SearchRuleList*>(rule);
    text += " [";
    // Nested lists recurse through Describe, with a comma before every item except the head. A
    // list of two lists reads "0 NOR 0 [0 OR 0 [6 EQ TXT], 0 OR 0 [7 GE 100000 0 u0]]".
    for (auto* item = list->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext())
      text += (item == list->GetRuleList()->GetHead() ? "" : ", ") + Describe(item->GetPayload());
    text += "]";
  }
  return text;
}

// New rules are expected at the tail, so this finds what the latest build added. Callers pass
// lists that already hold a rule, because Describe dereferences the result.
KVX_SearchRule* Last(KVX_SearchRuleList* list) {
  KVX_SearchRule* rule = nullptr;
  list->GetRuleList()->GetTailItem(&rule);
  return rule;
}

// Absolute time of a local date and time.
uint64_t Local(int year, int month, int day, int hour, int minute) {
  struct tm parts = {};
  // struct tm counts years from 1900 and months from 0, so June 2024 is stored as 124 and 5.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  // A negative value lets mktime work out whether daylight saving applies on that date. With the 0
  // from the initialiser, summer times could come out an hour off in some zones.
  parts.tm_isdst = -1;
  return KVX_UnixToAbsTime(static_cast<int64_t>(mktime(&parts)), 0);
}

// Filled by Collect and shared by all tests, so it has to be emptied before the call whose
// messages are checked; HoldEarlierCategory does that.
std::vector<QString> g_messages;

int Collect(tagKVX_ERROR_DESCR* message, void*) {
  // The text is converted into a QString of its own, so it can be compared after the callback has
  // returned.
  g_messages.emplace_back(QString::fromUtf8(message->text));
  return 1;
}

// A custom rule list of one rule.
void AddCustom(KVX_SearchRuleSet* set, KVX_SearchRuleFactory* factory, const char* name, uint32_t type,
               void (*fill)(KVX_SearchRule*)) {
  // This list ends with the call while the set is used by later tests, so the set must not depend
  // on it staying alive.
  KVX_SearchRuleList list(nullptr);
  KVX_SearchRule* rule = nullptr;
  QVERIFY(list.AddRule(factory, type, &rule, KVX_NO_ID, KVX_NO_ID));
  // Runs only once AddRule has succeeded, since a failed QVERIFY returns before it. The fill
  // function casts to the concrete class, so it has to match the type passed in.
  fill(rule);
  QVERIFY(set->AddRuleList(name, factory, &list));
}

// Given in lower case; the expected rules show it as TXT.
void TextFiles(KVX_SearchRule* rule) { static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("txt"); }
void BigFiles(KVX_SearchRule* rule) {
  auto* size = static_cast<KVX_SearchRuleSize*>(rule);
  // The limit is inclusive. README, photo.jpg, song.mp3 and big.iso reach 100000 bytes, while
  // c.bin (2000) and e.tar.gz (70000) do not and are no text files either, which leaves them for
  // Unknown Files.
  size->SetOperator(KVX_OP_GE);
  size->SetValue(100000);
}

}  // namespace

// Qt Test runs initTestCase first, then each test once per row of its _data function, and
// cleanupTestCase last. The factory, the custom sets and the report are built once and shared by
// all rows, while rule lists and sets under test are created afresh in each row.
class TstClsFilterRule : public QObject {
  Q_OBJECT

  KVX_SearchRuleFactory m_factory{nullptr, 1};
  KVX_SearchRuleSet m_custom{nullptr};
  // Stays empty on purpose: with it, Unknown Files has no custom lists to exclude.
  KVX_SearchRuleSet m_noCustom{nullptr};
  KVX_SizeReport m_report{nullptr, nullptr, nullptr};
  uint64_t m_now = 0;

  // Turns an owner name into the id stored with a file. An empty name gives 0 and adds no user.
  // Names repeat (alice owns four files), so the id is read from whatever user AddUser hands back.
  uint32_t Owner(const char* name) {
    if (name[0] == 0) return 0;
    KVX_UserInfo* user = nullptr;
    m_report.GetUserList()->AddUser(name, &user);
    return user->GetUserId();
  }

  // The list and the set hold an earlier category, the list's logic AND
  // (a built category sets it to OR); no message kept.
  bool HoldEarlierCategory(KVX_SearchRuleList* list, KVX_SearchRuleSet* set) {
    if (!KVX_ClsBuildFilterRule(100, "LOG", list, set, &m_factory, nullptr)) return false;
    // A value the builder does not set itself, so a later OR shows that the build succeeded and a
    // remaining AND shows that a failed build left the logic alone.
    list->SetRuleLogic(KVX_LOGIC_AND);
    g_messages.clear();
    return true;
  }

 private slots:
  void initTestCase() {
    KVX_SetErrorCallback(Collect, nullptr);
    AddCustom(&m_custom, &m_factory, "Text Files", KVX_RULE_EXTENSION, TextFiles);
    AddCustom(&m_custom, &m_factory, "Big Files", KVX_RULE_SIZE, BigFiles);

    // Every file has its three dates from different ages, months, years and
    // hours, so a rule that reads the wrong date selects other files.
    m_now = Local(2024, 6, 15, 12, 0);
    // Seen from m_now these are today, yesterday, 5, 26, 75 and 152 days ago, more than one year,
    // more than three years, and one date in the future.
    const uint64_t times[] = {
        Local(2024, 6, 15, 7, 30),  Local(2024, 6, 14, 23, 10), Local(2024, 6, 10, 9, 0),
        Local(2024, 5, 20, 7, 45),  Local(2024, 4, 1, 13, 0),   Local(2024, 1, 15, 7, 5),
        Local(2023, 3, 1, 18, 0),   Local(2021, 2, 1, 2, 0),    Local(2024, 7, 1, 10, 0),
    };
    struct File {
      const char* dir;
      const char* name;
      uint64_t size;
      const char* owner;
      uint32_t attributes;
    };
    // Needs an entry for every element of times, because the loop below takes its count from
    // there. Some attributes combine two bits, such as 0x21, so one file can carry several
    // attributes.
    const File files[] = {
        {"", "a.txt", 0, "alice", 0x20},
        {"", "b.TXT", 500, "bob", 0x21},
        {"", "c.bin", 2000, "", 0x2},
        {"", "README", 200000, "alice", 0x20},
        {"", "photo.jpg", 20000000, "bob", 0x220},
        {"", "song.mp3", 200000000, "alice", 0x400},
        {"", "big.iso", 2000000000, "bob", 0x20},
        {"sub", "d.txt", 1500, "alice", 0x1},
        {"sub", "e.tar.gz", 70000, "", 0x820},
    };
    tagKVX_FILE_DATE dirDates = {m_now, m_now, m_now};
    KVX_SizeTree* input = nullptr;
    KVX_SizeTree* sub = nullptr;
    QVERIFY(m_report.AddTreeDir(m_report.GetSizeTree(), "/r", &dirDates, 0x10, 0, 0, &input));
    QVERIFY(m_report.AddTreeDir(input, "sub", &dirDates, 0x10, 0, 0, &sub));
    const uint32_t count = sizeof(times) / sizeof(times[0]);
    for (uint32_t i = 0; i < count; ++i) {
      const File& file = files[i];
      // The offsets 3 and 6 rotate the nine times, so each time is used once in each of the three
      // positions. File 0 gets times 0, 3 and 6; file 8 wraps round to times 8, 2 and 5.
      tagKVX_FILE_DATE dates = {times[i], times[(i + 3) % count], times[(i + 6) % count]};
      QVERIFY(m_report.AddTreeFile(file.dir[0] != 0 ? sub : input, file.name, file.size, &dates, file.attributes,
                                   Owner(file.owner), 0));
    }
    // Comes after the last AddTreeFile so that the totals cover all nine files.
    m_report.UpdateTotals();
  }

  void cleanupTestCase() { KVX_SetErrorCallback(nullptr, nullptr); }

  // The result and the rule are separate columns because a build can succeed and still add
  // nothing: result 1 with an empty rule.
  void buildsTheRuleOfOneCategory_data() {
    QTest::addColumn<uint32_t>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("rule");  // "" when nothing is added
    QTest::addColumn<QString>("message");

    // The defaults are no error message and the filled custom set; only rows that differ spell
    // them out.
    auto row = [](const char* tag, uint32_t mode, const char* name, int result, const char* rule,
                  const char* message = "", bool custom = true) {
      QTest::newRow(tag) << mode << QString(name) << custom << result << QString(rule) << QString(message);
    };
    row("extension", 100, "txt", 1, "6 EQ TXT");
    // NOEXT is the category of files without an extension and becomes an empty value. The next
    // row's leading dot marks a real extension spelled NOEXT.
    row("no extension", 100, "NOEXT", 1, "6 EQ ''");
    row("extension that reads as none", 100, ".NOEXT", 1, "6 EQ NOEXT");
    row("file type", 101, "Music and Audio Files", 1,
        "14 EQ Default File Classification Plugin Music and Audio Files Music and Audio Files");
    row("zero size", 102, "Zero-Length Files", 1, "7 EQ 0 0 u0");
    // The upper bound is one byte below 1 KB (1024 - 1 = 1023), so a file of exactly 1024 bytes is
    // not tiny.
    row("tiny", 102, "Tiny Files (1 Byte ... 1 KB)", 1, "7 IN 1 1023 u0");
    row("huge", 102, "Huge Files (More Than 1 GB)", 1, "7 GE 1073741824 0 u0");
    row("size outside the table", 102, "Enormous Files", 0, "");
    row("owner", 103, "alice", 1, "21 EQ ALICE");
    row("created today", 104, "Created Today", 1, "9 EQ 0 0 u0");
    row("modified yesterday", 105, "Last Modified Yesterday", 1, "10 EQ 1 0 u0");
    row("created 1 - 7 days", 104, "Created 1 - 7 Days Ago", 1, "9 IN 1 7 u0");
    // Ages are turned into days: 2 weeks become 14 here, and 1 year becomes 365 in the next row.
    row("modified more than 2 weeks", 105, "Last Modified More Than 2 Weeks Ago", 1, "10 GT 14 0 u0");
    row("accessed more than 1 years", 106, "Last Accessed More Than 1 Years Ago", 1, "8 GT 365 0 u0");
    row("accessed in the future", 106, "Last Accessed in the Future", 1, "8 FUTURE 0 0 u0");
    row("unknown age unit", 104, "Created 1 - 7 Fortnights Ago", 0, "");
    row("unknown age word", 105, "Last Modified Someday", 0, "");
    // A whole month is written with day 00, and a whole year further down with month and day 00;
    // the second date stays empty.
    row("created month", 107, "Created Jan-2024", 1, "16 EQ 2024/01/00 ''");
    row("accessed month", 109, "Last Accessed Dec-1999", 1, "15 EQ 1999/12/00 ''");
    // The one failure in this table that reports an error; the other failing rows expect a silent
    // 0.
    row("bad month", 108, "Last Modified Foo-2024", 0, "", "KVX_ClsGui::ClsBuildFilterDate: internal error");
    row("modified year", 118, "Last Modified 2024", 1, "17 EQ 2024/00/00 ''");
    row("year not a number", 117, "Created Soon", 0, "");
    row("created hour", 121, "Created at 07:00 - 07:59", 1, "29 IN 07:00:00 07:59:59");
    row("accessed hour", 123, "Last Accessed at 23:00 - 23:59", 1, "28 IN 23:00:00 23:59:59");
    row("hour past the day", 122, "Last Modified at 24:00 - 24:59", 0, "");
    row("attribute", 115, "Hidden", 1, "11 EQ 2");
    row("no attribute", 115, "Directory", 1, "");
    row("custom list", 113, "Text Files", 1, "0 OR 0 [6 EQ TXT]");
    // NOR over all custom lists: a file is unknown when none of them matches it.
    row("unknown files", 113, "Unknown Files", 1, "0 NOR 0 [0 OR 0 [6 EQ TXT], 0 OR 0 [7 GE 100000 0 u0]]");
    row("unknown files without lists", 113, "Unknown Files", 1, "", "", false);
    row("not a custom list", 113, "Other Files", 1, "");
    row("mode without rules", 110, "2024-06-15", 0, "");
  }

  void buildsTheRuleOfOneCategory() {
    QFETCH(uint32_t, mode);
    QFETCH(QString, name);
    QFETCH(bool, custom);
    QFETCH(int, result);
    QFETCH(QString, rule);
    QFETCH(QString, message);

    // The list and the set already hold an earlier category: rules are added.
    KVX_SearchRuleList list(nullptr);
    KVX_SearchRuleSet set(nullptr);
    QVERIFY(HoldEarlierCategory(&list, &set));

    // Holds the UTF-8 bytes for the whole test, since constData() is used again for the lookup in
    // the set.
    const QByteArray text = name.toUtf8();
    QCOMPARE(KVX_ClsBuildFilterRule(mode, text.constData(), &list, &set, &m_factory,
                                    custom ? &m_custom : &m_noCustom),
             result);
    QCOMPARE(QStringList(g_messages.begin(), g_messages.end()).join('\n'), message);
    // Success sets OR even when no rule was added; failure leaves the AND from
    // HoldEarlierCategory.
    QCOMPARE(list.GetRuleLogic(), result ? KVX_LOGIC_OR : KVX_LOGIC_AND);
    const uint32_t added = rule.isEmpty() ? 0 : 1;
    QCOMPARE(list.GetRuleCount(), 1 + added);
    // When nothing was added, the earlier LOG rule must still be the last one, unchanged.
    QCOMPARE(QString::fromStdString(Describe(Last(&list))), added ? rule : QString("6 EQ LOG"));
    // The set gets a list of the category's name, except for Unknown Files.
    const uint32_t named = added && name != "Unknown Files" ? 1 : 0;
    QCOMPARE(set.Count(), 1 + named);
    if (named) {
      KVX_SearchRuleList* copy = nullptr;
      QVERIFY(set.GetItem(text.constData(), &copy));
      KVX_SearchRule* last = Last(&list);
      // A plain rule is wrapped in a list for the set, but a rule that is already a list is not
      // wrapped twice. Both "txt" and "Text Files" therefore end up as "0 OR 0 [6 EQ TXT]".
      const std::string expected =
          last->GetRuleType() == KVX_RULE_LIST ? Describe(last) : "0 OR 0 [" + Describe(last) + "]";
      QCOMPARE(QString::fromStdString(Describe(copy)), QString::fromStdString(expected));
    }
  }

  // A named list's item keeps the category's name whole; the list's own
  // 63-byte RuleName keeps it when it fits and is empty otherwise, never a
  // cut copy (letters of one, three and four bytes at the limit and one
  // past). The filter alone keeps no name.
  void namedListsKeepCategoryNamesWhole_data() {
    QTest::addColumn<uint32_t>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("fits");
    // In UTF-8, 21 x 3 and 3 + 15 x 4 both make exactly 63 bytes; one more letter makes 66 and 67.
    // A cut at 63 bytes would split the four-byte letter in the last case.
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    const struct {
      const char* tag;
      uint32_t mode;
      QString name;
      bool named;
      bool fits;
    } rows[] = {
        {"extension 63 x 1", 100, QString(63, 'E'), true, true},
        {"extension 21 x 3", 100, three.repeated(21), true, true},
        {"extension 3 + 15 x 4", 100, "EEE" + four.repeated(15), true, true},
        {"owner 63 x 1", 103, QString(63, 'o'), true, true},
        {"extension 64 x 1", 100, QString(64, 'E'), true, false},
        {"extension 22 x 3", 100, three.repeated(22), true, false},
        {"extension 3 + 16 x 4", 100, "EEE" + four.repeated(16), true, false},
        {"owner 64 x 1", 103, QString(64, 'o'), true, false},
        {"extension 64 x 1, filter only", 100, QString(64, 'E'), false, false},
    };
    for (const auto& row : rows) QTest::newRow(row.tag) << row.mode << row.name << row.named << row.fits;
  }

  void namedListsKeepCategoryNamesWhole() {
    QFETCH(uint32_t, mode);
    QFETCH(QString, name);
    QFETCH(bool, named);
    QFETCH(bool, fits);
    KVX_SearchRuleList list(nullptr);
    KVX_SearchRuleSet set(nullptr);
    QVERIFY(HoldEarlierCategory(&list, &set));

    const QByteArray text = name.toUtf8();
    // A null set asks for the filter alone: the list still gains its rule, but no named copy is
    // made.
    QCOMPARE(KVX_ClsBuildFilterRule(mode, text.constData(), &list, named ? &set : nullptr, &m_factory, &m_custom), 1);
    QCOMPARE(list.GetRuleCount(), 2u);
    QCOMPARE(list.GetRuleLogic(), KVX_LOGIC_OR);
    QCOMPARE(set.Count(), named ? 2u : 1u);
    KVX_SearchRuleList* copy = nullptr;
    // The lookup uses the full name even when it is too long for RuleName, so finding the item
    // shows that its own name was not shortened.
    QCOMPARE(set.GetItem(text.constData(), &copy) != 0, named);
    if (copy != nullptr) QCOMPARE(QString::fromUtf8(copy->GetRuleName()), fits ? name : QString());
    // The message repeats the empty check because front() on an empty vector is undefined and the
    // argument may be evaluated on success too.
    QVERIFY2(g_messages.empty(), g_messages.empty() ? "" : qPrintable(g_messages.front()));
  }

  // Every mode of the results window: each category's rule, and the named
  // list it gives the batch export, select that category's files and space.
  void everyCategorySelectsItsFiles_data() {
    QTest::addColumn<uint32_t>("mode");
    // Mode 110 is left out, as the table above expects it to build no rule.
    for (uint32_t mode : {100, 102, 104, 105, 106, 107, 108, 109, 117, 118, 119, 121, 122, 123, 115, 113, 103, 101})
      QTest::newRow(QByteArray::number(mode).constData()) << mode;
  }

  void everyCategorySelectsItsFiles() {
    QFETCH(uint32_t, mode);
    // Gets the same custom set as the builder below, so that the categories of mode 113 and the
    // rules made from their names rest on the same lists.
    KVX_SizeClassifier classifier(nullptr, nullptr, nullptr, &m_custom);
    QVERIFY(classifier.Init());
    classifier.SetRefTime(m_now);
    QVERIFY(classifier.DoClassify(&m_report, mode, 0, nullptr, nullptr));
    // Guards against a hollow pass: with no categories the loop below would check nothing.
    QVERIFY(classifier.GetCatCount() >= 3);

    KVX_SizeTree* root = m_report.GetSizeTree();
    for (auto* item = classifier.GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext()) {
      const tagKVX_CLS_CATEGORY* category = item->GetPayload();
      KVX_SearchRuleList list(nullptr);
      KVX_SearchRuleSet set(nullptr);
      QVERIFY2(KVX_ClsBuildFilterRule(mode, category->name, &list, &set, &m_factory, &m_custom), category->name);
      KVX_SearchRuleList* named = nullptr;
      const bool unknown = mode == 113 && strcmp(category->name, "Unknown Files") == 0;
      // Checks both directions at once: Unknown Files must be absent from the set and every other
      // category must be found there.
      QVERIFY2(set.GetItem(category->name, &named) != unknown, category->name);
      for (KVX_SearchRuleList* rules : {&list, named}) {
        if (rules == nullptr) continue;
        // Has to be the reference time the classifier used; otherwise "Today" would mean another
        // day to the rule than to the category.
        rules->SetRefTime(m_now);
        QVERIFY(rules->Init(nullptr, nullptr, nullptr));
        KVX_SizeFilter filter(nullptr, nullptr, nullptr);
        QVERIFY(filter.SetFilter(m_report.GetUserList(), root, rules));
        // The totals are read only after the filter has finished and its status has been checked.
        // They sit on the root of the shared report tree, so each run is compared before the next
        // one starts.
        filter.Wait(KVX_INFINITE);
        QCOMPARE(filter.GetProcessStatus(), 1u);
        // Name, count and space are compared as one string, so a failure shows the category and
        // both numbers together.
        const QString got = QString("%1: %2 files, %3 bytes")
                                .arg(category->name)
                                .arg(root->GetFilterFiles())
                                .arg(root->GetFilterSpace());
        const QString want =
            QString("%1: %2 files, %3 bytes").arg(category->name).arg(category->files).arg(category->space);
        QCOMPARE(got, want);
      }
    }
  }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstClsFilterRule)
#include "tst_cls_filter_rule.moc"
