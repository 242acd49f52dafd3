// The results window's file operations build the path of a row from the
// names of the size tree: a name that is no single item of its folder ("."
// or "..", or one holding "/"), in the row or in a level above it, makes the
// operation refuse with the reason and touch nothing, even on a tree that
// never passed a report reader; a path too long to act on is said, not
// dropped; and a level that a run took away is no longer shown.
#include <QDir>
#include <QDirIterator>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "tests/common/gui_script.h"
#include "tests/common/results_fixture.h"

namespace {

class Probe : public KVX_SizeResultsDlg {
 public:
  explicit Probe(KVX_SizeReport* report)
      : KVX_SizeResultsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, report, nullptr) {}
  using KVX_SizeResultsDlg::OpenDirectory;
  using KVX_SizeResultsDlg::RemoveSelectedItems;
  using KVX_SizeResultsDlg::RemoveTreePath;
  using KVX_SizeResultsDlg::UpdateSizeView;
};

QTreeWidgetItem* Row(QTreeWidget* view, const QString& name) {
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == name) return view->topLevelItem(i);
  return nullptr;
}

bool Select(QTreeWidget* view, const QString& name) {
  view->clearSelection();
  QTreeWidgetItem* row = Row(view, name);
  if (row == nullptr) return false;
  view->setCurrentItem(row);
  row->setSelected(true);
  return true;
}

QToolButton* Button(QWidget* dialog, const QString& text) {
  for (QToolButton* button : dialog->findChildren<QToolButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

QStringList FilesBelow(const std::string& dir) {
  QStringList files;
  QDirIterator it(QString::fromStdString(dir), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

// Renames an entry of level (and its folder's node) in place; the names are
// literals, which outlive the report.
bool Rename(KVX_SizeTree* level, const char* from, const char* to) {
  tagKVX_SIZE_LIST_ITEM* entry = nullptr;
  if (!level->GetItem(from, &entry)) return false;
  entry->name = to;
  if (entry->subtree != nullptr) entry->subtree->SetName(to);
  return true;
}

}  // namespace

class TstResultsNames : public QObject {
  Q_OBJECT

  QTemporaryDir m_home;

 private slots:
  void initTestCase() {
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
  }

  // The real scan's tree, a name changed after it was read: the operation
  // stops at the box that names the entry, and every file stays.
  void namesThatLeaveTheirFolderAreRefused_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("inside");  // a level opened first ("" for none)
    QTest::addColumn<QString>("renamed");  // "level:from:to", the level "" for the one shown
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("reason");  // {deep} for the shown level's path
    QTest::newRow("delete a folder \".\"") << "Delete" << "" << ":sub:." << "." << "entry named \".\" - \"{deep}/.\"";
    QTest::newRow("move a folder \"..\"") << "Move" << "" << ":one:.." << ".." << "entry named \"..\" - \"{deep}/..\"";
    QTest::newRow("copy a name with \"/\"")
        << "Copy" << "" << ":a.txt:../../x" << "../../x" << "name with \"/\" below the inputs - \"{deep}/../../x\"";
    QTest::newRow("delete a file of a level named \"..\"")
        << "Delete" << "sub" << "parent:sub:.." << "c.txt" << "entry named \"..\" - \"{deep}/..\"";
  }
  void namesThatLeaveTheirFolderAreRefused() {
    QFETCH(QString, button);
    QFETCH(QString, inside);
    QFETCH(QString, renamed);
    QFETCH(QString, row);
    QFETCH(QString, reason);
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    const QStringList before = FilesBelow(tree.Root());
    auto report = tree.NewReport();
    QVERIFY(report != nullptr);
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    if (!inside.isEmpty()) {
      QVERIFY(Select(view, inside));
      dialog.OpenDirectory();
    }
    const QStringList parts = renamed.split(':');
    KVX_SizeTree* level = dialog.GetCurrentDir();
    if (parts[0] == "parent") level = level->GetParentTree();
    static std::string names[3];
    names[0] = parts[1].toStdString();
    names[1] = parts[2].toStdString();
    QVERIFY(Rename(level, names[0].c_str(), names[1].c_str()));
    QVERIFY(dialog.UpdateSizeView(1, 0));
    QVERIFY(Select(view, row));

    GuiScript script;
    // The box comes before any options window.
    script.ExpectBox("Message", QMessageBox::Ok);
    QToolButton* clicked = Button(&dialog, button);
    QVERIFY(clicked != nullptr);
    clicked->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 1);
    const QString deep = QString::fromStdString(tree.Deep());
    QCOMPARE(script.Boxes().first().text,
             "Cannot access item - " + row + "\n" + QString(reason).replace("{deep}", deep) + "\nNothing was done.");
    QCOMPARE(FilesBelow(tree.Root()), before);
  }

  // A file whose path passes 4095 bytes: Delete says why it cannot act.
  void pathTooLongIsSaid() {
    QvResultsTree tree;
    QVERIFY(tree.Ok());
    // Real folders below the analysed one, each name 200 bytes, made one
    // level at a time (the whole path is past what one call may name).
    const std::string segment(200, 'L');
    int fd = open(tree.Deep().c_str(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    for (int i = 0; i < 22; ++i) {
      QCOMPARE(mkdirat(fd, segment.c_str(), 0755), 0);
      const int next = openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
      QVERIFY(fd >= 0);
    }
    const int file = openat(fd, "far.txt", O_WRONLY | O_CREAT, 0644);
    QVERIFY(file >= 0);
    QCOMPARE(write(file, "far", 3), ssize_t(3));
    close(file);
    close(fd);
    // The report as the scan saw the tree, the deep folders added as listed.
    auto report = tree.NewReport();
    QVERIFY(report != nullptr);
    KVX_SizeTree* level = nullptr;
    QVERIFY(report->GetDirectory(tree.Deep().c_str(), &level) && level != nullptr);
    for (int i = 0; i < 22; ++i) {
      KVX_SizeTree* child = nullptr;
      QVERIFY(report->AddTreeDir(level, segment.c_str(), nullptr, 0x10, 0, 0, &child));
      level = child;
    }
    QVERIFY(report->AddTreeFile(level, "far.txt", 3, nullptr, 0x20, 0, 0));
    report->UpdateTotals();
    Probe dialog(report.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.UpdateDialog());
    QTreeWidget* view = dialog.GetSizeView();
    for (int i = 0; i < 22; ++i) {
      QVERIFY(Select(view, QString::fromStdString(segment)));
      dialog.OpenDirectory();
    }
    QVERIFY(Select(view, "far.txt"));
    GuiScript script;
    script.ExpectBox("Message", QMessageBox::Ok);
    Button(&dialog, "Delete")->click();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 1);
    QCOMPARE(script.Boxes().first().text,
             QString("Cannot access item - far.txt\nits path is longer than 4095 bytes\nNothing was done."));
    QVERIFY(Row(view, "far.txt") != nullptr);
  }

  // A run that took away the folder shown (emptied and removed) leaves the
  // window on the nearest level the tree still lists.
  void goneLevelIsLeft() {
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
    QVERIFY(Select(view, "sub"));
    dialog.OpenDirectory();
    QVERIFY(Select(view, "c.txt"));
    QVERIFY(dialog.RemoveTreePath((tree.Deep() + "/sub").c_str()));
    QVERIFY(dialog.RemoveSelectedItems());
    QCOMPARE(dialog.GetCurrentDir(), deep);
    QCOMPARE(deep->GetTotalFiles(), files - 2);  // sub's two files, taken once
    QVERIFY(dialog.UpdateSizeView(1, 0));
    QVERIFY(Row(view, "sub") == nullptr);
    QVERIFY(Row(view, "one") != nullptr);
  }
};

QTEST_MAIN(TstResultsNames)
#include "tst_results_names.moc"
