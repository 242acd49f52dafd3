// Commands on the size view's rows over a scanned tree of real files: the
// context menu, the selection rules, copy, move and delete on disk with the
// size tree's totals following, and properties and opening of a row.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "libplinth/KVX_Format.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvcore/reports/KVX_SizeFilter.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tests/common/copy_options.h"
#include "tests/common/gui_script.h"
#include "tests/common/results_fixture.h"

namespace {

class Probe : public KVX_SizeResultsDlg {
 public:
  explicit Probe(KVX_SizeReport* report)
      : KVX_SizeResultsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, report, nullptr) {}
  using KVX_SizeResultsDlg::GoUp;
  using KVX_SizeResultsDlg::OpenDirectory;
  using KVX_SizeResultsDlg::UpdateSizeView;
  using KVX_SizeResultsDlg::DirProperties;
  using KVX_SizeResultsDlg::FileProperties;
  using KVX_SizeResultsDlg::OpenDirLocation;
  using KVX_SizeResultsDlg::OpenFile;
  using KVX_SizeResultsDlg::OpenFileLocation;
  using KVX_SizeResultsDlg::OpenFileWith;
  // Shows only ".txt" files, as the category filters do.
  bool FilterText(KVX_SizeReport* report) {
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchRule* rule = nullptr;
    if (!m_filterRules.AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID)) return false;
    static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("TXT");
    if (!m_filterRules.Init(nullptr, nullptr, nullptr)) return false;
    KVX_SizeFilter filter(nullptr, nullptr, nullptr);
    if (!filter.SetFilter(report->GetUserList(), report->GetSizeTree(), &m_filterRules)) return false;
    filter.Wait(KVX_INFINITE);
    m_filterActive = 1;
    m_filterLevel = int(m_currentDir->CalcLevel());
    return UpdateSizeView(0, 0) != 0;
  }
};

QTreeWidgetItem* Row(QTreeWidget* view, const QString& name) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == name) return view->topLevelItem(i);
  return nullptr;
}

QStringList Names(QTreeWidget* view) {
  QStringList names;
  for (int i = 0; i < view->topLevelItemCount(); ++i) names << view->topLevelItem(i)->text(1);
  return names;
}

// Selects the named rows, the first one current.
void Select(QTreeWidget* view, const QStringList& names) {
  view->clearSelection();
  for (const QString& name : names) {
    QTreeWidgetItem* row = Row(view, name);
    QVERIFY2(row != nullptr, qPrintable(name));
    if (name == names.first()) view->setCurrentItem(row);
    row->setSelected(true);
  }
}

QToolButton* Button(QWidget* dialog, const char* text) {
  for (QToolButton* button : dialog->findChildren<QToolButton*>())
    if (button->text() == QLatin1String(text)) return button;
  qFatal("no button %s", text);
  return nullptr;
}

// The context menu at the current row: "text|icon" per entry ("-" for a
// separator), icon being the one expected shows for that text when the entry
// shows its picture ("?" for another picture), "!" added for a disabled
// entry or one with a shortcut; then triggers the entry named trigger.
QStringList MenuOf(QTreeWidget* view, const QStringList& expected, const QString& trigger = QString()) {
  QStringList entries;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) {
        entries << "-";
        continue;
      }
      QString icon;
      if (!action->icon().isNull()) {
        icon = "?";
        for (const QString& entry : expected) {
          const QString name = entry.section('|', 1);
          if (entry.section('|', 0, 0) == action->text() && !name.isEmpty() &&
              QIcon(name).pixmap(16).toImage() == action->icon().pixmap(16).toImage())
            icon = name;
        }
      }
      if (!action->isEnabled() || !action->shortcut().isEmpty()) icon += "!";
      entries << action->text() + "|" + icon;
      if (action->text() == trigger) chosen = action;
    }
    menu->close();
    if (chosen != nullptr) chosen->trigger();
  });
  const QPoint point = view->visualItemRect(view->currentItem()).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
  QApplication::sendEvent(view->viewport(), &event);
  return entries;
}

// Waits for the process window's engine to end and closes the window.
KVX_DialogHandler::Verdict FinishProcess(QDialog& d) {
  auto& process = static_cast<KVX_ProcessDlg&>(d);
  if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 120000)) qWarning("the engine did not end");
  if (process.isVisible()) process.GetCloseButton()->click();
  return KVX_DialogHandler::Accept;
}

// Accepts a copy window with dest as its destination (empty: a delete window).
KVX_DialogScript::Action AcceptOptions(const QString& dest) {
  return [dest](QDialog& d) {
    if (!dest.isEmpty()) d.findChild<QLineEdit*>("destDir")->setText(dest);
    d.findChild<QToolButton*>("ok")->click();
    return KVX_DialogHandler::Reject;
  };
}

QStringList FilesBelow(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QFileInfo(it.next()).fileName();
  files.sort();
  return files;
}

// "files space dirs" of a level.
QString Totals(const KVX_SizeTree* tree) {
  return QString("%1 %2 %3").arg(tree->GetTotalFiles()).arg(tree->GetTotalSpace()).arg(tree->GetTotalDirs());
}

uint64_t EntrySize(KVX_SizeTree* level) {
  KVX_SizeTree* parent = level->GetParentTree();
  for (tagKVX_SIZE_LIST_ITEM* entry = parent->GetItemList()->first; entry != nullptr; entry = entry->next)
    if (entry->subtree == level) return entry->size;
  return ~uint64_t(0);
}

// The real scan engine's report of root as it is now (owners included),
// saved beside it and loaded back as the window gets it.
std::unique_ptr<KVX_SizeReport> ScanAgain(const std::string& root) {
  KVX_SizeCommand command(nullptr);
  command.SetName("Results Fixture");
  command.AddInputDir(root.c_str());
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  if (!engine.Init(&command) || !engine.StartProcess()) return nullptr;
  engine.Wait(KVX_INFINITE);
  const std::string saved = root + ".again.qvr";
  uint32_t error = 0;
  if (engine.GetProcessStatus() != KVX_PROC_COMPLETED ||
      !engine.GetSizeReport()->Save(saved.c_str(), nullptr, nullptr, &error))
    return nullptr;
  auto report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
  if (report->Load(saved.c_str(), 1, nullptr, &error) == 0) return nullptr;
  return report;
}

// Thousands of small files in folders of 500 below a temporary folder, kept
// on disk, and the real scan engine's report of them.
class GeneratedTree {
 public:
  explicit GeneratedTree(int files) {
    m_root = m_dir.path() + "/gen";
    for (int i = 0; i < files; ++i) {
      const QString folder = QString("%1/part%2").arg(m_root).arg(i / 500);
      if (i % 500 == 0 && !QDir().mkpath(folder)) return;
      QFile file(QString("%1/file%2.dat").arg(folder).arg(i));
      if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1 + i % 26, 'g')) != 1 + i % 26) return;
    }
    KVX_SizeCommand command(nullptr);
    command.SetName("Generated Tree");
    command.AddInputDir(m_root.toUtf8().constData());
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    if (!engine.Init(&command) || !engine.StartProcess()) return;
    engine.Wait(KVX_INFINITE);
    const QByteArray saved = (m_dir.path() + "/gen.qvr").toUtf8();
    uint32_t error = 0;
    if (engine.GetProcessStatus() != KVX_PROC_COMPLETED ||
        !engine.GetSizeReport()->Save(saved.constData(), nullptr, nullptr, &error))
      return;
    m_report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
    if (m_report->Load(saved.constData(), 1, nullptr, &error) == 0) m_report.reset();
  }
  KVX_SizeReport* Report() const { return m_report.get(); }
  // Files on disk in each part folder; a folder gone is left out.
  QMap<QString, int> Counts() const {
    QMap<QString, int> counts;
    for (const QFileInfo& part : QDir(m_root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
      counts[part.fileName()] = static_cast<int>(QDir(part.filePath()).entryList(QDir::Files).size());
    return counts;
  }
  int Total() const {
    int total = 0;
    for (int count : Counts()) total += count;
    return total;
  }

 private:
  QTemporaryDir m_dir;
  QString m_root;
  std::unique_ptr<KVX_SizeReport> m_report;
};

// The generated tree's files below dir, wherever they went.
int GeneratedFilesBelow(const QString& dir) {
  int files = 0;
  QDirIterator it(dir, {"file*.dat"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++files;
  }
  return files;
}

// Shows the window on a generated tree's report, its six part folders selected.
void ShowWithEveryPartSelected(Probe* dialog) {
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog));
  QVERIFY(dialog->UpdateDialog());
  const QStringList parts = {"part0", "part1", "part2", "part3", "part4", "part5"};
  QStringList names = Names(dialog->GetSizeView());
  names.sort();
  QCOMPARE(names, parts);
  Select(dialog->GetSizeView(), parts);
}

// The value of a process window's status row.
QString StatusValue(KVX_ProcessDlg& process, const QString& name) {
  QTreeWidget* view = process.GetStatusView();
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == name) return view->topLevelItem(i)->text(2);
  return QString();
}

// Accepts an options window at "Background (50 ms pause a file)".
KVX_DialogScript::Action AcceptAtBackgroundSpeed(const QString& dest) {
  return [dest](QDialog& d) {
    auto* speed = d.findChild<QComboBox*>("perfMode");
    if (speed != nullptr) speed->setCurrentIndex(speed->findData(2u));
    if (!dest.isEmpty()) d.findChild<QLineEdit*>("destDir")->setText(dest);
    d.findChild<QToolButton*>("ok")->click();
    return KVX_DialogHandler::Reject;
  };
}

const QStringList kIcons = {
    ":/images/options_16px.png",  ":/images/dir_16px.png",         ":/images/folder_16px.png",
    ":/images/link_16px.png",     ":/images/advanced_options_16px.png", ":/images/search_16px.png",
    ":/images/tamvor_16px.png",   ":/images/attr_16px.png",        ":/images/select_16px.png",
    ":/images/database_16px.png", ":/images/file_copy_16px.png",   ":/images/file_move_16px.png",
    ":/images/gzip_folder_16px.png", ":/images/gzip_copy_16px.png", ":/images/gzip_move_16px.png",
    ":/images/file_delete_16px.png"};

}  // namespace

class TstResultsCommands : public QObject {
  Q_OBJECT

  QTemporaryDir m_home;
  QvResultsTree m_tree;  // read only: the tests that change the disk scan their own

 private slots:
  void initTestCase() {
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    for (const QString& icon : kIcons) QVERIFY2(!QPixmap(icon).isNull(), qPrintable(icon));
  }

  void contextMenu_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("open");
    const QStringList dirOpen = {"Open Directory ...|:/images/dir_16px.png",
                                 "Open Directory in Explorer ...|:/images/folder_16px.png"};
    const QStringList fileOpen = {"Open File ...|:/images/link_16px.png",
                                  "Open File With ...|:/images/advanced_options_16px.png",
                                  "Open File Location in Explorer ...|:/images/folder_16px.png"};
    QTest::newRow("directory") << "sub" << dirOpen;
    QTest::newRow("file") << "a.txt" << fileOpen;
  }
  void contextMenu() {
    QFETCH(QString, row);
    QFETCH(QStringList, open);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    // No selected current row: no menu.
    view->clearSelection();
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(1, 1), view->viewport()->mapToGlobal(QPoint(1, 1)));
    QCOMPARE(dialog.ContextMenuEvent(&none), 0);

    Select(view, {row});
    QStringList expected = {"Properties ...|:/images/options_16px.png", "-"};
    expected << open;
    expected << QStringList{"-",
                            "Search Files ...|:/images/search_16px.png",
                            "Classify Files ...|:/images/tamvor_16px.png",
                            "Hash Signatures ...|:/images/attr_16px.png",
                            "Compare Files ...|:/images/select_16px.png",
                            "-",
                            "Export To SQL Database ...|:/images/database_16px.png",
                            "Copy Names To Clipboard ...|",
                            "Copy Details To Clipboard ...|",
                            "View Report Details ...|",
                            "-",
                            "Copy To Directory ...|:/images/file_copy_16px.png",
                            "Move To Directory ...|:/images/file_move_16px.png",
                            "-",
                            "Compression Preview ...|:/images/gzip_folder_16px.png",
                            "-",
                            "Compress and Copy To ...|:/images/gzip_copy_16px.png",
                            "Compress and Move To ...|:/images/gzip_move_16px.png",
                            "-",
                            "Delete ...|:/images/file_delete_16px.png"};
    // Properties of the row: the window is built on the row's full path.
    GuiScript script;
    script.ExpectDialog("KVX_FilePropDlg", "", [](QDialog&) { return KVX_DialogHandler::Reject; });
    QCOMPARE(MenuOf(view, expected, "Properties ..."), expected);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    Select(view, {row});
    if (row == "sub") {
      MenuOf(view, {}, "Open Directory ...");
      QCOMPARE(QString::fromUtf8(dialog.GetCurrentDir()->GetName()), QString("sub"));
    } else {
      MenuOf(view, {}, "Open File Location in Explorer ...");
      QCOMPARE(script.Launches().size(), 1);
      QCOMPARE(script.Launches().last().last(), QString::fromStdString(tree.Deep()));
    }
  }

  // Properties and opening of the current row: each acts on the row's full
  // path (a name with a colon included), and only on a row of its kind.
  void rowCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("launchResult");
    QTest::addColumn<QString>("expected");  // "props <name> <location>", "launch <argv>", "box <text>", "none"
    QTest::newRow("file properties") << "FileProperties" << "odd:name.txt" << 1 << "props odd:name.txt {deep}";
    QTest::newRow("directory properties") << "DirProperties" << "sub" << 1 << "props sub {deep}";
    QTest::newRow("file properties of a directory") << "FileProperties" << "sub" << 1 << "none";
    QTest::newRow("directory properties of a file") << "DirProperties" << "a.txt" << 1 << "none";
    QTest::newRow("open file") << "OpenFile" << "odd:name.txt" << 1 << "launch {deep}/odd:name.txt";
    QTest::newRow("open file, no program") << "OpenFile" << "a.txt" << 0
                                           << "box No application associated with this file type.";
    QTest::newRow("open file with") << "OpenFileWith" << "a.txt" << 1 << "launch /usr/bin/cat {deep}/a.txt";
    QTest::newRow("open file location") << "OpenFileLocation" << "a.txt" << 1 << "launch {deep}";
    QTest::newRow("open directory location") << "OpenDirLocation" << "sub" << 1 << "launch {deep}/sub";
    QTest::newRow("open a directory as a file") << "OpenFile" << "sub" << 1 << "none";
  }
  void rowCommands() {
    QFETCH(QString, command);
    QFETCH(QString, row);
    QFETCH(int, launchResult);
    QFETCH(QString, expected);
    expected.replace("{deep}", QString::fromStdString(m_tree.Deep()));
    auto report = m_tree.NewReport();
    Probe dialog(report.get());
    QVERIFY(dialog.UpdateDialog());
    Select(dialog.GetSizeView(), {row});
    GuiScript script;
    script.SetLaunchResult(launchResult);
    QString props;
    if (expected.startsWith("props "))
      script.ExpectDialog("KVX_FilePropDlg", "", [&](QDialog& d) {
        auto& prop = static_cast<KVX_FilePropDlg&>(d);
        props = "props " + prop.GetValue("Name") + " " + prop.GetValue("Location");
        return KVX_DialogHandler::Reject;
      });
    if (expected.startsWith("box ")) script.ExpectBox("Message", QMessageBox::Ok);
    if (command == "OpenFileWith" && expected != "none") script.ExpectFile(KVX_DialogRunner::OpenFile, "/usr/bin/cat");
    QVERIFY(QMetaObject::invokeMethod(&dialog, command.toUtf8().constData(), Qt::DirectConnection));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (expected.startsWith("props ")) {
      QCOMPARE(props, expected);
    } else if (expected.startsWith("launch ")) {
      QCOMPARE(script.Launches().size(), 1);
      const QStringList argv = script.Launches().first();
      // The opener's own words come before the path; a chosen program is the first word.
      const QStringList want = expected.mid(7).split(' ');
      QCOMPARE(argv.mid(argv.size() - want.size()), want);
      if (command == "OpenFileWith") QCOMPARE(argv, want);
    } else if (expected.startsWith("box ")) {
      QCOMPARE(script.Boxes().size(), 1);
      QCOMPARE(script.Boxes().first().text, expected.mid(4));
    } else {
      QCOMPARE(script.Launches().size(), 0);
      QCOMPARE(script.Dialogs().size(), 0);
    }
  }

  // What stops copy, move and delete before their windows.
  void selectionRules_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("box");
    const char* nothing = "Select one or more files or directories.";
    const char* root = "The operation is not allowed in the root location.";
    for (const char* button : {"Copy", "Move", "Delete"}) {
      QTest::addRow("%s nothing selected", button) << button << "nothing" << nothing;
      QTest::addRow("%s at the root", button) << button << "root" << root;
      QTest::addRow("%s other host", button) << button << "host" << "";
    }
  }
  void selectionRules() {
    QFETCH(QString, button);
    QFETCH(QString, where);
    QFETCH(QString, box);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = where == "host" ? tree.NewReport("elsewhere.example") : tree.NewReport();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    if (where == "root") {
      while (dialog.GetCurrentDir()->GetParentTree() != nullptr) dialog.GoUp();
      view->setCurrentItem(view->topLevelItem(0));
      view->topLevelItem(0)->setSelected(true);
    } else if (where == "nothing") {
      view->clearSelection();
    } else {
      Select(view, {"a.txt"});
    }
    GuiScript script;
    // Another host: the question comes first; No ends the command.
    if (where == "host") script.ExpectBox("Warning", QMessageBox::No);
    else script.ExpectBox("Message", QMessageBox::Ok);
    Button(&dialog, button.toUtf8().constData())->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 1);
    if (!box.isEmpty()) QCOMPARE(script.Boxes().first().text, box);
    else QVERIFY(script.Boxes().first().text.contains("different computer (elsewhere.example)"));
    QVERIFY(QFile::exists(QString::fromStdString(tree.Deep() + "/a.txt")));
  }

  // With a filter shown, copy and delete act only on the files it lets through.
  void filterRulesAreCarried() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QVERIFY(dialog.FilterText(report.get()));
    QTreeWidget* view = dialog.GetSizeView();
    QTemporaryDir dest;
    Select(view, {"sub"});
    GuiScript script;
    script.ExpectDialog("KVX_CopyDlg", "Copy", AcceptOptions(dest.path()));
    script.ExpectDialog("KVX_ProcessDlg", "Copy", FinishProcess);
    script.ExpectDialog("KVX_DeleteDlg", "", AcceptOptions(QString()));
    script.ExpectDialog("KVX_ProcessDlg", "Delete", FinishProcess);
    Button(&dialog, "Copy")->click();
    QCOMPARE(FilesBelow(dest.path()), QStringList{"c.txt"});
    Select(view, {"sub"});
    Button(&dialog, "Delete")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QString sub = QString::fromStdString(tree.Deep() + "/sub");
    QVERIFY(!QFile::exists(sub + "/c.txt"));
    QVERIFY(QFile::exists(sub + "/d.dat"));
    // Not deleted whole: the directory stays listed.
    QVERIFY(Row(view, "sub") != nullptr);
  }

  // A delete or move takes its inputs off the disk and out of the tree; every
  // level above and the report lose their files, space and directories.
  void removalLowersEveryLevel_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("inside");  // directory opened below the first level
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("removed");  // "files space dirs"
    QTest::newRow("delete a file two levels down") << "Delete" << "sub" << QStringList{"c.txt"} << "1 2000 0";
    QTest::newRow("delete a directory") << "Delete" << "" << QStringList{"sub"} << "2 72000 1";
    QTest::newRow("move a file and a directory") << "Move" << "" << QStringList{"b.bin", "one"} << "2 5010 1";
  }
  void removalLowersEveryLevel() {
    QFETCH(QString, button);
    QFETCH(QString, inside);
    QFETCH(QStringList, rows);
    QFETCH(QString, removed);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    if (!inside.isEmpty()) {
      Select(view, {inside});
      dialog.OpenDirectory();
    }
    const QStringList parts = removed.split(' ');
    const uint32_t files = parts[0].toUInt();
    const uint64_t space = parts[1].toULongLong();
    const uint32_t dirs = parts[2].toUInt();
    // The levels from the current one up to the root, and what they held.
    QList<KVX_SizeTree*> levels;
    QList<uint32_t> levelFiles, levelDirs;
    QList<uint64_t> levelSpace, entrySize;
    for (KVX_SizeTree* level = dialog.GetCurrentDir(); level != nullptr; level = level->GetParentTree()) {
      levels << level;
      levelFiles << level->GetTotalFiles();
      levelSpace << level->GetTotalSpace();
      levelDirs << level->GetTotalDirs();
      entrySize << (level->GetParentTree() != nullptr ? EntrySize(level) : 0);
    }
    const uint32_t reportFiles = report->GetTotalFiles();
    const uint64_t reportSpace = report->GetTotalSpace();
    const uint32_t reportDirs = report->GetTotalDirs();

    QTemporaryDir dest;
    Select(view, rows);
    GuiScript script;
    script.ExpectDialog(button == "Move" ? "KVX_CopyDlg" : "KVX_DeleteDlg", "",
                        AcceptOptions(button == "Move" ? dest.path() : QString()));
    script.ExpectDialog("KVX_ProcessDlg", button, FinishProcess);
    Button(&dialog, button.toUtf8().constData())->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    char dir[4096];
    uint32_t length = 0;
    QVERIFY(dialog.GetCurrentDir()->BuildFullName(dir, sizeof(dir), &length));
    for (const QString& row : rows) {
      QVERIFY2(!QFileInfo::exists(QString::fromUtf8(dir) + "/" + row), qPrintable(row));
      QVERIFY2(!Names(view).contains(row), qPrintable(row));
    }
    if (button == "Move") QCOMPARE(FilesBelow(dest.path()), QStringList({"b.bin", "x.log"}));
    for (int i = 0; i < levels.size(); ++i) {
      KVX_SizeTree* level = levels[i];
      const QString expected = QString("%1 %2 %3")
                                   .arg(levelFiles[i] - files)
                                   .arg(levelSpace[i] - space)
                                   .arg(levelDirs[i] - dirs);
      QCOMPARE(Totals(level), expected);
      if (level->GetParentTree() != nullptr) QCOMPARE(EntrySize(level), entrySize[i] - space);
    }
    QCOMPARE(report->GetTotalFiles(), reportFiles - files);
    QCOMPARE(report->GetTotalSpace(), reportSpace - space);
    QCOMPARE(report->GetTotalDirs(), reportDirs - dirs);
  }

  // Run as root after another user put something else under the listed
  // folder "sub" since the analysis. "link": the folder's owner swaps it
  // for a link to root's private folder. "rename": in a shared group
  // folder (2775) whose members' folders were analysed with their owners,
  // bob (who owns "sub") renames it away and the other member's "one" onto
  // its name, no link at all; the other's c.txt there is as big as bob's
  // listed one. Delete, Copy and Move of the listed c.txt are refused (its
  // row stays, the file under the name is untouched), and a selection
  // outside the folder still goes.
  void swappedFolderIsRefused_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("swap");
    for (const char* swap : {"link", "rename"})
      for (const char* button : {"Delete", "Copy", "Move"})
        QTest::newRow(qPrintable(QString("%1, %2").arg(button, swap))) << button << swap;
  }
  void swappedFolderIsRefused() {
    QFETCH(QString, button);
    QFETCH(QString, swap);
    if (geteuid() != 0) QSKIP("needs root to act as other users");
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    const std::string deep = tree.Deep();
    const std::string sub = deep + "/sub";
    const std::string top = tree.Root().substr(0, tree.Root().rfind('/'));
    QCOMPARE(chmod(top.c_str(), 0755), 0);
    const bool link = swap == "link";
    const std::string rootOnly = top + "/rootonly";
    // What stands under the listed name after the swap, and its bytes.
    const std::string behind = link ? rootOnly + "/c.txt" : deep + "/one/c.txt";
    const QByteArray bytes = link ? QByteArray("root's own") : QByteArray(2000, 'o');
    if (link) {
      QCOMPARE(mkdir(rootOnly.c_str(), 0700), 0);
      QCOMPARE(std::system(("chown -R 65534:65534 '" + deep + "'").c_str()), 0);
    } else {
      QCOMPARE(std::system(("chown -R 1:65534 '" + sub + "' && chown -R 65534:65534 '" + deep +
                            "/one' && chown 0:65534 '" + deep + "' && chmod 2775 '" + deep + "'")
                               .c_str()),
               0);
    }
    auto report = ScanAgain(tree.Root());
    QVERIFY(report != nullptr);
    QFile planted(QString::fromStdString(behind));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write(bytes);
    planted.close();
    QCOMPARE(chown(behind.c_str(), link ? 0 : 65534, link ? 0 : 65534), 0);
    QVERIFY(planted.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    Select(view, {"sub"});
    dialog.OpenDirectory();
    const pid_t child = fork();
    if (child == 0) {
      const gid_t groups[] = {65534};
      if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(link ? 65534 : 1) != 0) _exit(2);
      if (rename(sub.c_str(), (sub + ".old").c_str()) != 0) _exit(1);
      _exit((link ? symlink(rootOnly.c_str(), sub.c_str()) : rename((deep + "/one").c_str(), sub.c_str())) == 0 ? 0
                                                                                                               : 1);
    }
    int status = -1;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    QTemporaryDir dest;
    const QString destPath = button == "Delete" ? QString() : dest.path();
    for (const QString& row : {QString("c.txt"), QString("b.bin")}) {
      if (row == "b.bin") dialog.GoUp();
      Select(view, {row});
      GuiScript script;
      script.ExpectDialog(button == "Delete" ? "KVX_DeleteDlg" : "KVX_CopyDlg", "", AcceptOptions(destPath));
      script.ExpectDialog("KVX_ProcessDlg", button, FinishProcess);
      Button(&dialog, button.toUtf8().constData())->click();
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      // Refused: still listed; done outside the folder: gone from the view
      // unless copied.
      QCOMPARE(Names(view).contains(row), row == "c.txt" || button == "Copy");
    }
    // What stood under the listed name is as it was, and as closed.
    QFile after(QString::fromStdString(link ? behind : sub + "/c.txt"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    QCOMPARE(after.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    if (link) QCOMPARE(QDir(QString::fromStdString(rootOnly)).entryList(QDir::Files), QStringList{"c.txt"});
    if (button != "Delete") QCOMPARE(FilesBelow(dest.path()), QStringList{"b.bin"});
    QCOMPARE(QFileInfo::exists(QString::fromStdString(deep + "/b.bin")), button == "Copy");
    QVERIFY(QFileInfo::exists(QString::fromStdString(sub + ".old/c.txt")));
  }

  // "Remove the directories left empty": a delete of every file of the
  // folder shown takes the folder away too, and the window goes up to the
  // level that held it, whose totals lose what went.
  void deleteTakesAwayTheFolderItEmptied() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    KVX_SizeTree* deep = dialog.GetCurrentDir();
    const uint32_t files = deep->GetTotalFiles();
    const uint64_t space = deep->GetTotalSpace();
    const uint32_t dirs = deep->GetTotalDirs();
    Select(view, {"sub"});
    dialog.OpenDirectory();
    Select(view, {"c.txt", "d.dat"});
    GuiScript script;
    script.ExpectDialog("KVX_DeleteDlg", "", AcceptOptions(QString()));
    script.ExpectDialog("KVX_ProcessDlg", "Delete", FinishProcess);
    Button(&dialog, "Delete")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(tree.Deep() + "/sub")));
    QCOMPARE(dialog.GetCurrentDir(), deep);
    QVERIFY(!Names(view).contains("sub"));
    QCOMPARE(Totals(deep), QString("%1 %2 %3").arg(files - 2).arg(space - 72000).arg(dirs - 1));
  }

  // A delete of 3,000 files at background speed, stopped once some are gone:
  // while it runs its totals are the selection's with a progress bar; the
  // stop is told with what went, and what went leaves the view while what
  // stays on disk stays in it, folder by folder.
  void stoppedDeleteSaysWhatWentAndLeavesTheRest() {
    GeneratedTree tree(3000);
    QVERIFY(tree.Report() != nullptr);
    Probe dialog(tree.Report());
    ShowWithEveryPartSelected(&dialog);
    if (QTest::currentTestFailed()) return;
    QTreeWidget* view = dialog.GetSizeView();
    GuiScript script;
    script.ExpectDialog("KVX_DeleteDlg", "", AcceptAtBackgroundSpeed(QString()));
    QString totalsWhileRunning;
    bool barShown = false;
    script.ExpectDialog("KVX_ProcessDlg", "Delete", [&](QDialog& d) {
      auto& process = static_cast<KVX_ProcessDlg&>(d);
      // Some files gone, many left: 50 ms a file leaves minutes for the stop.
      if (!QTest::qWaitFor([&] { return tree.Total() < 3000; }, 120000)) qWarning("nothing was deleted");
      QTest::qWaitFor([&] { return !StatusValue(process, "Total Files").isEmpty(); }, 10000);
      totalsWhileRunning = StatusValue(process, "Total Files");
      barShown = process.GetProgressBar()->isVisibleTo(&process);
      const QByteArray shots = qgetenv("QV_SHOTS_DIR");
      if (!shots.isEmpty()) process.grab().save(QString::fromUtf8(shots) + "/stopped_delete_running.png");
      process.GetStopButton()->click();
      if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 120000)) qWarning("the engine did not end");
      if (process.isVisible()) process.GetCloseButton()->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    Button(&dialog, "Delete")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(totalsWhileRunning, QString("3000"));
    QVERIFY(barShown);

    const QMap<QString, int> counts = tree.Counts();
    const int left = tree.Total();
    QVERIFY2(left > 0 && left < 3000, qPrintable(QString::number(left)));
    const QString said = script.Boxes().last().text;
    QVERIFY2(said.startsWith(QString("Stopped after %1 of 3000 files (").arg(3000 - left)), qPrintable(said));
    QVERIFY2(said.endsWith("; the deleted files are taken out of the results."), qPrintable(said));
    // The view holds what the disk holds: a folder gone is no row, a folder
    // cut short shows the files it kept.
    QCOMPARE(dialog.GetCurrentDir()->GetTotalFiles(), static_cast<uint32_t>(left));
    QCOMPARE(tree.Report()->GetTotalFiles(), static_cast<uint32_t>(left));
    QStringList rows = Names(view);
    rows.sort();
    QCOMPARE(rows, QStringList(counts.keys()));
    for (auto it = counts.begin(); it != counts.end(); ++it)
      QCOMPARE(Row(view, it.key())->text(3), QString::number(it.value()));
    const QByteArray shots = qgetenv("QV_SHOTS_DIR");
    if (!shots.isEmpty()) dialog.grab().save(QString::fromUtf8(shots) + "/stopped_delete_view.png");
  }

  // A copy or move at background speed of thousands of files runs for
  // minutes: while it runs its totals are the selection's and its bar the
  // share done; a stop after the first ends it part way and says how many it
  // did and where; every file it made is whole on disk; after a copy the view
  // stays as it was, after a move it holds what the disk still holds.
  void backgroundCopyStopsPartWay_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("copy") << "Copy";
    QTest::newRow("move") << "Move";
  }
  void backgroundCopyStopsPartWay() {
    QFETCH(QString, button);
    const bool move = button == "Move";
    GeneratedTree tree(3000);
    QVERIFY(tree.Report() != nullptr);
    Probe dialog(tree.Report());
    ShowWithEveryPartSelected(&dialog);
    if (QTest::currentTestFailed()) return;
    QTemporaryDir dest;
    auto copied = [&] { return GeneratedFilesBelow(dest.path()); };
    const uint64_t selectedSpace = dialog.GetCurrentDir()->GetTotalSpace();
    GuiScript script;
    script.ExpectDialog("KVX_CopyDlg", button, AcceptAtBackgroundSpeed(dest.path()));
    QString filesWhileRunning, spaceWhileRunning;
    uint32_t barWhileRunning = 100;
    bool barShown = false;
    script.ExpectDialog("KVX_ProcessDlg", button, [&](QDialog& d) {
      auto& process = static_cast<KVX_ProcessDlg&>(d);
      if (!QTest::qWaitFor([&] { return copied() > 0; }, 120000)) qWarning("nothing was copied");
      static_cast<void>(QTest::qWaitFor([&] { return !StatusValue(process, "Total Files").isEmpty(); }, 10000));
      filesWhileRunning = StatusValue(process, "Total Files");
      spaceWhileRunning = StatusValue(process, "Total Space");
      barShown = process.GetProgressBar()->isVisibleTo(&process);
      barWhileRunning = process.GetProgressBar()->GetProgress();
      const QByteArray shots = qgetenv("QV_SHOTS_DIR");
      if (!shots.isEmpty()) process.grab().save(QString("%1/stopped_%2_running.png").arg(QString::fromUtf8(shots), button.toLower()));
      process.GetStopButton()->click();
      if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 120000)) qWarning("the engine did not end");
      if (process.isVisible()) process.GetCloseButton()->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    Button(&dialog, button.toUtf8().constData())->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(filesWhileRunning, QString("3000"));
    char sizeText[64];
    QCOMPARE(spaceWhileRunning, QString::fromLatin1(KVX_FormatSize(selectedSpace, sizeText, sizeof(sizeText))));
    QVERIFY(barShown);
    QVERIFY2(barWhileRunning < 100, qPrintable(QString::number(barWhileRunning)));
    const int files = copied();
    QVERIFY2(files > 0 && files < 3000, qPrintable(QString::number(files)));
    const QString said = script.Boxes().last().text;
    QVERIFY2(said.startsWith(QString("Stopped after %1 of 3000 files (").arg(files)), qPrintable(said));
    const QString tail = move ? QString("; the moved files are in %1 and taken out of the results.")
                              : QString("; the copied files are in %1.");
    QVERIFY2(said.endsWith(tail.arg(dest.path())), qPrintable(said));
    QDirIterator it(dest.path(), {"file*.dat"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo copy(it.next());
      const int number = copy.baseName().mid(4).toInt();
      QCOMPARE(copy.size(), qint64(1 + number % 26));
    }
    const int left = move ? 3000 - files : 3000;
    QCOMPARE(tree.Total(), left);
    QCOMPARE(tree.Report()->GetTotalFiles(), static_cast<uint32_t>(left));
    // The view holds what the disk holds, folder by folder.
    const QMap<QString, int> counts = tree.Counts();
    QTreeWidget* view = dialog.GetSizeView();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
      QTreeWidgetItem* row = Row(view, it.key());
      QVERIFY2(row != nullptr, qPrintable(it.key()));
      QCOMPARE(row->text(3), QString::number(it.value()));
    }
    const QByteArray shots = qgetenv("QV_SHOTS_DIR");
    if (move && !shots.isEmpty()) dialog.grab().save(QString::fromUtf8(shots) + "/stopped_move_view.png");
  }

  // The top files window over a generated tree, its hundred files chosen,
  // a copy or move at background speed stopped once a few files arrived:
  // it says how many it did and where; after a move its list drops what
  // went, and so does the results window under it once it closes.
  void topFilesCopyStopsPartWay_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("copy") << "Copy";
    QTest::newRow("move") << "Move";
  }
  void topFilesCopyStopsPartWay() {
    QFETCH(QString, button);
    const bool move = button == "Move";
    GeneratedTree tree(1000);
    QVERIFY(tree.Report() != nullptr);
    Probe dialog(tree.Report());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTemporaryDir dest;
    auto copied = [&] { return GeneratedFilesBelow(dest.path()); };
    QAction* topFiles = nullptr;
    for (QAction* action : Button(&dialog, "Top Files")->menu()->actions())
      if (!action->isSeparator() && action->data().toUInt() == 1) topFiles = action;
    QVERIFY(topFiles != nullptr);

    GuiScript script;
    int listedBefore = 0, listedAfter = 0;
    QString statusAfter;
    script.ExpectDialog("KVX_SizeFilesDlg", "", [&](QDialog& d) {
      auto* view = d.findChild<QTreeWidget*>();
      if (!QTest::qWaitFor([&] { return Button(&d, button.toUtf8().constData())->isEnabled(); }, 60000))
        qWarning("the list was not filled");
      listedBefore = view->topLevelItemCount();
      view->setCurrentItem(view->topLevelItem(0));
      view->selectAll();
      Button(&d, button.toUtf8().constData())->click();
      listedAfter = view->topLevelItemCount();
      statusAfter = d.findChild<KVX_StatusLabel*>()->GetText();
      const QByteArray shots = qgetenv("QV_SHOTS_DIR");
      if (!shots.isEmpty() && !script.Boxes().isEmpty()) {
        QMessageBox box(QMessageBox::Information, "Message", script.Boxes().last().text, QMessageBox::Ok, &d);
        box.show();
        static_cast<void>(QTest::qWaitForWindowExposed(&box));
        box.grab().save(QString("%1/top_files_stopped_%2.png").arg(QString::fromUtf8(shots), button.toLower()));
        d.grab().save(QString("%1/top_files_stopped_%2_list.png").arg(QString::fromUtf8(shots), button.toLower()));
      }
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_CopyDlg", button, AcceptAtBackgroundSpeed(dest.path()));
    script.ExpectDialog("KVX_ProcessDlg", button, [&](QDialog& d) {
      auto& process = static_cast<KVX_ProcessDlg&>(d);
      if (!QTest::qWaitFor([&] { return copied() >= 3; }, 120000)) qWarning("nothing was copied");
      process.GetStopButton()->click();
      if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 120000)) qWarning("the engine did not end");
      if (process.isVisible()) process.GetCloseButton()->click();
      return KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(&dialog, "TopFilesMenuTriggered", Q_ARG(QAction*, topFiles)));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    QCOMPARE(listedBefore, 100);
    const int files = copied();
    QVERIFY2(files >= 3 && files < 100, qPrintable(QString::number(files)));
    const QString said = script.Boxes().last().text;
    QVERIFY2(said.startsWith(QString("Stopped after %1 of 100 files (").arg(files)), qPrintable(said));
    const QString tail = move ? QString("; the moved files are in %1 and taken out of the list and the results.")
                              : QString("; the copied files are in %1.");
    QVERIFY2(said.endsWith(tail.arg(dest.path())), qPrintable(said));
    const int left = move ? 100 - files : 100;
    QCOMPARE(listedAfter, left);
    QCOMPARE(statusAfter, QString("Top %1 Files by File Size").arg(left));
    // The results hold what the disk holds, folder by folder.
    QCOMPARE(tree.Total(), move ? 1000 - files : 1000);
    QCOMPARE(tree.Report()->GetTotalFiles(), static_cast<uint32_t>(tree.Total()));
    const QMap<QString, int> counts = tree.Counts();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
      QTreeWidgetItem* row = Row(dialog.GetSizeView(), it.key());
      QVERIFY2(row != nullptr, qPrintable(it.key()));
      QCOMPARE(row->text(3), QString::number(it.value()));
    }
  }

  // An input the delete could not remove stays in the tree and its totals.
  void failedInputStays() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    const uint32_t files = dialog.GetCurrentDir()->GetTotalFiles();
    // Gone before the delete reaches it.
    QVERIFY(QFile::remove(QString::fromStdString(tree.Deep() + "/a.txt")));
    Select(view, {"a.txt", "b.bin"});
    GuiScript script;
    script.ExpectDialog("KVX_DeleteDlg", "", AcceptOptions(QString()));
    script.ExpectDialog("KVX_ProcessDlg", "Delete", FinishProcess);
    Button(&dialog, "Delete")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(!QFile::exists(QString::fromStdString(tree.Deep() + "/b.bin")));
    QVERIFY(Names(view).contains("a.txt"));
    QVERIFY(!Names(view).contains("b.bin"));
    QCOMPARE(dialog.GetCurrentDir()->GetTotalFiles(), files - 1);
  }

  // A copy leaves the sources, the tree and its totals as they were.
  void copyKeepsTheTree() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    const QString before = Totals(report->GetSizeTree());
    const QStringList names = Names(view);
    QTemporaryDir dest;
    Select(view, {"b.bin", "one"});
    GuiScript script;
    script.ExpectDialog("KVX_CopyDlg", "Copy", AcceptOptions(dest.path()));
    script.ExpectDialog("KVX_ProcessDlg", "Copy", FinishProcess);
    Button(&dialog, "Copy")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(FilesBelow(dest.path()), QStringList({"b.bin", "x.log"}));
    QVERIFY(QFile::exists(QString::fromStdString(tree.Deep() + "/b.bin")));
    QCOMPARE(Names(view), names);
    QCOMPARE(view->selectedItems().size(), 0);
    QCOMPARE(Totals(report->GetSizeTree()), before);
  }

  // The copy window's options decide, whichever button opened it: the move
  // box, the folders box and a destination checked before anything runs.
  void copyOptions_data() { QvCopyOptionsRows(); }
  void copyOptions() {
    QFETCH(int, row);
    const QvCopyOptionsCase& c = kQvCopyOptionsCases[row];
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    auto report = tree.NewReport();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTemporaryDir base;
    const QString dest = c.destination == kDestPresent ? base.path() : base.filePath("new/folder");
    Select(dialog.GetSizeView(), {"one"});
    GuiScript script;
    bool moveAtStart = false;
    QvExpectCopyRun(&script, c, dest, &moveAtStart, "", FinishProcess);
    Button(&dialog, c.button)->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(moveAtStart, QString(c.button) == "Move");
    QvCheckCopyOutcome(c, dest, QString::fromStdString(tree.Deep() + "/one/x.log"), "one/x.log");
  }
};

QTEST_MAIN(TstResultsCommands)
#include "tst_results_commands.moc"
