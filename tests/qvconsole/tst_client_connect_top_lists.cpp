// The top files and top directories windows over a real server's stored
// reports: two analyses run on the server, and both windows, given the two
// report records, list rows of both.
#include <QtTest>
#include <memory>
#include <string>

#include "libplinth/KVX_System.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvgui/results/KVX_SizeDirsDlg.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

// Builds two folder trees, has a server analyse each through a command of its own, and reads the
// index of the resulting reports over the client interface. The index's two records then go, as
// one list, to the files window and afterwards to the directories window. Each window fills while
// the event loop runs, so its rows are read only once it stops updating; kWaitMs bounds that wait
// at 60 seconds.
constexpr int kWaitMs = 60000;

// The rows' paths (column 1).
QStringList Paths(QTreeWidget* view) {
  QStringList paths;
  for (int i = 0; i < view->topLevelItemCount(); ++i) paths << view->topLevelItem(i)->text(1);
  return paths;
}

// How many of paths are root or below it.
int CountBelow(const QStringList& paths, const std::string& root) {
  // The slash keeps a sibling out: with root "/t/first", "/t/first/d0" counts but "/t/first2" does
  // not.
  const QString prefix = QString::fromStdString(root);
  int count = 0;
  for (const QString& path : paths)
    if (path == prefix || path.startsWith(prefix + "/")) ++count;
  return count;
}

}  // namespace

class TstClientTopLists : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  void bothReportsOfTheServerAreListed() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string first = server.MakeTree("first", 2, 3);
    const std::string second = server.MakeTree("second", 1, 2);
    QVERIFY(!first.empty() && !second.empty());
    for (const std::string& tree : {first, second}) {
      const uint32_t id = server.AddCommand(("Analysis of " + tree).c_str(), tree);
      // AddCommand signals failure with 0xFFFFFFFF, so 0 would pass as an id.
      QVERIFY(id != 0xFFFFFFFFu);
      QVERIFY(server.RunCommand(id));
    }
    KVX_QuorvellaInterface* client = server.Seed();
    QVERIFY(client != nullptr);
    KVX_SizeConfigUser user(nullptr, nullptr);
    KVX_SizeReportIndex index(nullptr, &user, nullptr);
    uint32_t status = 0;
    QVERIFY(client->GetReportIndex(0, &status, &index));
    QCOMPARE(index.Count(), 2u);
    // Takes the pointers the index entries hold, not copies of the records, so index has to
    // outlive both windows.
    KVX_List<KVX_SizeReportInfo*> reports;
    for (auto* item = index.GetHead(); item != nullptr; item = item->GetNext())
      reports.AddItemToTail(item->GetPayload());

    {
      GuiScript script;
      KVX_SizeFilesDlg files(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      QCOMPARE(files.Init(client, &reports, nullptr), 1);
      QVERIFY(QTest::qWaitFor([&] { return !files.IsUpdating(); }, kWaitMs));
      const QStringList paths = Paths(files.GetView());
      // The first tree has 2 folders of 3 files, the second 1 folder of 2: 6 + 2 = 8 rows, so the
      // size check below leaves no room for a stray path.
      QCOMPARE(CountBelow(paths, first), 6);
      QCOMPARE(CountBelow(paths, second), 2);
      QCOMPARE(paths.size(), 8);
      QCOMPARE(files.GetStatusLabel()->GetText(), QString("Top 8 Files by File Size"));
    }
    {
      GuiScript script;
      KVX_SizeDirsDlg dirs(nullptr, nullptr, nullptr, nullptr);
      QCOMPARE(dirs.Init(client, &reports), 1);
      QVERIFY(QTest::qWaitFor([&] { return !dirs.IsUpdating(); }, kWaitMs));
      QStringList paths = Paths(dirs.GetView());
      // Sorting makes the check independent of the window's row order; the expected list is
      // therefore written in sorted order, each root ahead of its subfolders.
      paths.sort();
      const QString a = QString::fromStdString(first), b = QString::fromStdString(second);
      QCOMPARE(paths, (QStringList{a, a + "/d0", a + "/d1", b, b + "/d0"}));
    }
  }
};

QTEST_MAIN(TstClientTopLists)
#include "tst_client_connect_top_lists.moc"
