// The shared top-lists menu and the rules of each of its modes, and the
// "today" rules over a scanned tree with set file times.
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <ctime>
#include <functional>
#include <set>
#include <string>

#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_SearchRuleCategory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libqvcore/reports/KVX_SizeFilter.h"
#include "libqvgui/results/KVX_QvgTopFiles.h"
#include "tests/common/cls_fixture.h"

namespace {

// "type op amount unit" for time rules, "type plugin/name/name2" for category rules, joined by "; ".
QString Describe(KVX_SearchRuleList* list) {
  QStringList parts;
  // Parts keep the order of the list, so the expected strings in rulesByMode_data also pin the
  // order in which a mode adds its rules. An empty list gives an empty string.
  for (auto* item = list->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    if (rule->GetRuleType() == KVX_RULE_CATEGORY) {
      auto* category = static_cast<KVX_SearchRuleCategory*>(rule);
      parts << QString("%1 %2/%3/%4")
                   .arg(rule->GetRuleType())
                   .arg(category->GetPluginName(), category->GetClassName(), category->GetClassName2());
    } else {
      // Whatever is not a category rule is cast to a time rule unchecked, so this helper only fits
      // lists made of these two kinds.
      auto* time = static_cast<KVX_SearchRuleTime*>(rule);
      parts << QString("%1 %2 %3 %4").arg(rule->GetRuleType()).arg(time->GetOperator()).arg(time->GetValue()).arg(
                   time->GetUnit());
    }
  }
  return parts.join("; ");
}

// Local calendar day number of an absolute time.
int64_t LocalDay(uint64_t absTime) {
  const time_t unix = static_cast<time_t>(KVX_AbsTimeToUnix(absTime));
  struct tm parts = {};
  localtime_r(&unix, &parts);
  // Adding the zone offset before dividing makes the day change at local midnight. With an offset
  // of 3600, second 84600 becomes 88200 and falls on day 1, though it is still day 0 in UTC. The
  // offset is the one in force at that moment, so daylight saving is covered.
  return (static_cast<int64_t>(unix) + parts.tm_gmtoff) / 86400;
}

// Paths of the files below node: those the filter selected, and those the predicate wants.
void Walk(KVX_SizeTree* node, const std::string& path, const std::function<bool(const tagKVX_FILE_DATE&)>& want,
          std::set<std::string>* selected, std::set<std::string>* wanted) {
  for (auto* item = node->GetItemList()->first; item != nullptr; item = item->next) {
    const std::string name = path + "/" + item->name;
    // Only files are collected; a directory just extends the path. Started with an empty path,
    // names come out as "/dir/file".
    if (item->subtree != nullptr) {
      Walk(item->subtree, name, want, selected, wanted);
      continue;
    }
    // The flag is the filter's result, so the walk must come after the filter has finished.
    if (item->selected) selected->insert(name);
    if (want(item->dates)) wanted->insert(name);
  }
}

// A set iterates in sorted order, so equal sets give equal texts, and a failed compare prints the
// file names.
std::string Join(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name.
class TstTopFilesMenu : public QObject {
  Q_OBJECT

 private slots:
  void menuHoldsTheModesInOrder() {
    QMenu menu;
    QCOMPARE(KVX_QvgInitTopFilesMenu(&menu), 1);
    QStringList order;
    int actions = 0;
    for (QAction* action : menu.actions()) {
      if (action->isSeparator()) {
        order << "-";
        continue;
      }
      ++actions;
      // The action's data carries the mode number that KVX_QvgInitTopFilesRules takes, so this
      // order ties the menu to the rules.
      order << QString::number(action->data().toULongLong());
      QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
      if (action->data().toULongLong() == 4)
        QCOMPARE(action->text(), QString("View Top Files Created or Modified This Month ..."));
    }
    QCOMPARE(actions, 14);
    QCOMPARE(order.join(" "), QString("0 - 1 9 10 11 12 13 - 2 3 4 5 - 6 7 8"));
  }

  void rulesByMode_data() {
    QTest::addColumn<unsigned long>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<uint32_t>("logic");  // the list starts with AND
    QTest::addColumn<QString>("rules");
    // Both %1 places are filled by a single arg() call, so the two class names of a category rule
    // must be equal.
    const QString plugin = "14 Default File Classification Plugin/%1/%1";
    // Modes 0, 1 and 14 return 0, add no rule and leave the logic as it was.
    QTest::newRow("0 dirs") << 0ul << 0 << 1u << "";
    QTest::newRow("1 all") << 1ul << 0 << 1u << "";
    QTest::newRow("14 none") << 14ul << 0 << 1u << "";
    // For modes 2 to 5 the logic must change from AND, since a file counts if either its creation
    // or its modification matches.
    QTest::newRow("2 today") << 2ul << 1 << 0u << "9 0 0 0; 10 0 0 0";
    QTest::newRow("3 week") << 3ul << 1 << 0u << "9 3 7 0; 10 3 7 0";
    QTest::newRow("4 month") << 4ul << 1 << 0u << "9 3 30 0; 10 3 30 0";
    QTest::newRow("5 year") << 5ul << 1 << 0u << "9 3 365 0; 10 3 365 0";
    QTest::newRow("6 access 1y") << 6ul << 1 << 1u << "8 2 1 3";
    QTest::newRow("7 access 3y") << 7ul << 1 << 1u << "8 2 3 3";
    QTest::newRow("8 access 5y") << 8ul << 1 << 1u << "8 2 5 3";
    QTest::newRow("9 images") << 9ul << 1 << 1u << plugin.arg("Images, Pictures and Graphic Files");
    QTest::newRow("10 documents") << 10ul << 1 << 1u << plugin.arg("Documents, Books and Help Files");
    QTest::newRow("11 music") << 11ul << 1 << 1u << plugin.arg("Music and Audio Files");
    QTest::newRow("12 video") << 12ul << 1 << 1u << plugin.arg("Movies, Clips and Video Files");
    QTest::newRow("13 archives") << 13ul << 1 << 1u << plugin.arg("Archive, Backup and Disk Image Files");
  }

  void rulesByMode() {
    QFETCH(unsigned long, mode);
    QFETCH(int, result);
    QFETCH(uint32_t, logic);
    QFETCH(QString, rules);
    KVX_SearchRuleList list(nullptr);
    // Set beforehand so that the logic column shows whether the mode changed it: 1 means left at
    // AND, 0 means switched.
    list.SetRuleLogic(KVX_LOGIC_AND);
    QCOMPARE(KVX_QvgInitTopFilesRules(nullptr, &list, mode), result);
    QCOMPARE(list.GetRuleLogic(), logic);
    QCOMPARE(Describe(&list), rules);
    if (result) QVERIFY(list.Init(nullptr, nullptr, nullptr));
  }

  // Over files with set times: "today" keeps exactly the files created or
  // modified on the reference day, "accessed more than 1 year ago" exactly
  // those last read more than 365 days before it.
  void filtersOverScannedFiles_data() {
    QTest::addColumn<unsigned long>("mode");
    QTest::newRow("2 today") << 2ul;
    QTest::newRow("6 access 1y") << 6ul;
  }

  void filtersOverScannedFiles() {
    QFETCH(unsigned long, mode);
    // A new fixture for each row keeps the selection of one mode out of the next.
    QvClsFixture tree;
    QVERIFY2(tree.Error().empty(), tree.Error().c_str());
    KVX_SearchRuleList list(nullptr);
    QCOMPARE(KVX_QvgInitTopFilesRules(nullptr, &list, mode), 1);
    // The predicates below count from this same time, so rules and expectation agree on the
    // reference day.
    list.SetRefTime(tree.RefTime());
    QVERIFY(list.Init(nullptr, nullptr, nullptr));
    KVX_SizeFilter filter(nullptr, nullptr, nullptr);
    QVERIFY(filter.SetFilter(tree.Report()->GetUserList(), tree.Input(), &list));
    // The selected flags and the filtered file count are read only after this wait.
    filter.Wait(KVX_INFINITE);
    QCOMPARE(filter.GetProcessStatus(), 1u);
    const int64_t day = LocalDay(tree.RefTime());
    std::function<bool(const tagKVX_FILE_DATE&)> want = [day](const tagKVX_FILE_DATE& date) {
      return LocalDay(date.creation) == day || LocalDay(date.modification) == day;
    };
    // Strictly more than 365: a file last read 365 days before is not wanted, one read 366 days
    // before is. Any mode but 6 gets the "today" predicate, so a new row needs its own.
    if (mode == 6) want = [day](const tagKVX_FILE_DATE& date) { return day - LocalDay(date.access) > 365; };
    std::set<std::string> selected, wanted;
    Walk(tree.Input(), "", want, &selected, &wanted);
    // Without this, a filter that selects nothing would pass against an empty expectation.
    QVERIFY(!wanted.empty());
    QCOMPARE(QString::fromStdString(Join(selected)), QString::fromStdString(Join(wanted)));
    // Checks the total kept on the tree apart from the flags of the single files.
    QCOMPARE(static_cast<size_t>(tree.Input()->GetFilterFiles()), wanted.size());
  }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TstTopFilesMenu)
#include "tst_top_files_menu.moc"
