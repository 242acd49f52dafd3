// Over a tree scanned from disk: in every mode of the results window, each
// category the classifier finds, turned into the category filter, gives the
// scanned folder filtered totals equal to the category's files and space.
#include <QtTest>

#include <string>

#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/reports/KVX_SizeFilter.h"
#include "libqvgui/results/KVX_ClsFilterRule.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "tests/common/cls_fixture.h"

// One scanned tree serves all modes. For each mode the classifier sorts the files into categories;
// then each category's name is turned back into filter rules, and the filter runs over the same
// input. Both sides are compared as one text, so a failed step shows up as a mismatch that names
// the category.
class TstClsRoundTrip : public QObject {
  Q_OBJECT

  QvClsFixture m_tree;

  // "name: files, bytes" of the folder's filtered totals under rules.
  QString Filtered(const char* name, KVX_SearchRuleList* rules) {
    // The classifier gets this same reference time. With two different ones, a rule that measures
    // from it could put a file on the other side of a limit.
    rules->SetRefTime(m_tree.RefTime());
    if (!rules->Init(nullptr, nullptr, nullptr)) return QString("%1: Init failed").arg(name);
    KVX_SizeFilter filter(nullptr, nullptr, nullptr);
    if (!filter.SetFilter(m_tree.Report()->GetUserList(), m_tree.Input(), rules))
      return QString("%1: SetFilter failed").arg(name);
    // The totals belong to this run only once it has ended, so they are read after the wait and a
    // status of 1.
    filter.Wait(KVX_INFINITE);
    if (filter.GetProcessStatus() != 1) return QString("%1: filter status %2").arg(name).arg(filter.GetProcessStatus());
    return QString("%1: %2 files, %3 bytes")
        .arg(name)
        .arg(m_tree.Input()->GetFilterFiles())
        .arg(m_tree.Input()->GetFilterSpace());
  }

 private slots:
  // When this check fails, Qt Test runs none of the test functions, so no mode is tested against a
  // broken tree.
  void initTestCase() { QVERIFY2(m_tree.Error().empty(), m_tree.Error().c_str()); }

  void everyCategoryFiltersToItsTotals_data() {
    QTest::addColumn<uint32_t>("mode");
    for (uint32_t mode : QvClsFixture::kModes) QTest::newRow(QByteArray::number(mode).constData()) << mode;
  }

  void everyCategoryFiltersToItsTotals() {
    QFETCH(uint32_t, mode);
    KVX_SizeClassifier classifier(nullptr, nullptr, nullptr, m_tree.CustomRules());
    QVERIFY(classifier.Init());
    classifier.SetRefTime(m_tree.RefTime());
    QVERIFY(classifier.ClassifySizeTree(m_tree.Report(), m_tree.Input(), mode, 0, nullptr));
    classifier.Wait(KVX_INFINITE);
    QCOMPARE(classifier.GetProcessStatus(), 1u);
    QVERIFY(classifier.StopProcess());
    QCOMPARE(classifier.GetClsMode(), mode);
    QVERIFY(classifier.GetCatCount() >= 1);

    uint32_t checked = 0;
    for (auto* item = classifier.GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext()) {
      const tagKVX_CLS_CATEGORY* category = item->GetPayload();
      KVX_SearchRuleList list(nullptr);
      KVX_SearchRuleSet set(nullptr);
      QVERIFY2(KVX_ClsBuildFilterRule(mode, category->name, &list, &set, m_tree.Factory(), m_tree.CustomRules()),
               category->name);
      const QString want =
          QString("%1: %2 files, %3 bytes").arg(category->name).arg(category->files).arg(category->space);
      QCOMPARE(Filtered(category->name, &list), want);
      // The named list the batch export takes selects the same files.
      KVX_SearchRuleList* named = nullptr;
      // A category without an entry of its own name in the set skips this second comparison.
      if (set.GetItem(category->name, &named)) QCOMPARE(Filtered(category->name, named), want);
      ++checked;
    }
    // Guards against a category list shorter or longer than the count the classifier reports.
    QCOMPARE(checked, classifier.GetCatCount());
  }
};

// No widget is created here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TstClsRoundTrip)
#include "tst_cls_round_trip.moc"
