// The results window's file operations on a selection of thousands of rows
// (far past the task pool the engines share with the walk): a generated
// folder scanned by the real scan engine, every file row selected, and
// signatures, compression preview, compress and copy, and classification
// each run to the end through their windows; the disk is checked with the
// system's tools. The top files list signs its whole longest list too.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <map>
#include <memory>
#include <string>

#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeFilesDlg.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestle/scan/KVX_SizeManager.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tests/common/gui_script.h"

namespace {

constexpr int kFiles = 3000;

class ToolsDlg : public KVX_SizeResultsDlg {
 public:
  using KVX_SizeResultsDlg::DoCompress;
  using KVX_SizeResultsDlg::KVX_SizeResultsDlg;
};

// <tmp>/gen/files holds kFiles files of 1 to 4 KB; the window opens on it
// (the first level with more than a lone directory).
struct Generated {
  QTemporaryDir tmp;
  QString files;
  std::unique_ptr<KVX_SizeReport> report;

  Generated() {
    files = tmp.filePath("gen/files");
    QDir().mkpath(files);
    for (int i = 0; i < kFiles; ++i) {
      QFile file(files + QString("/f%1.txt").arg(i, 4, 10, QChar('0')));
      if (!file.open(QIODevice::WriteOnly)) return;
      file.write(QByteArray(1024 + (i * 37) % 3072, static_cast<char>('a' + i % 26)) + QByteArray::number(i));
    }
    KVX_SizeCommand command(nullptr);
    command.SetName("Selection");
    command.AddInputDir(tmp.filePath("gen").toUtf8().constData());
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    if (!engine.Init(&command) || !engine.StartProcess()) return;
    engine.Wait(KVX_INFINITE);
    if (engine.GetProcessStatus() != KVX_PROC_COMPLETED) return;
    const std::string saved = tmp.filePath("scan.qvr").toStdString();
    uint32_t error = 0;
    if (!engine.GetSizeReport()->Save(saved.c_str(), nullptr, nullptr, &error)) return;
    report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
    if (!report->Load(saved.c_str(), 1, nullptr, &error)) report.reset();
  }
};

// Follows a process window to the engine's end, then closes it.
KVX_DialogHandler::Verdict FinishProcess(QDialog& d) {
  auto& process = static_cast<KVX_ProcessDlg&>(d);
  if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 300000)) qWarning("the engine did not end");
  if (process.isVisible()) process.GetCloseButton()->click();
  return KVX_DialogHandler::Accept;
}

QStringList ListTexts(QDialog& d) {
  QStringList texts;
  for (QTreeWidget* list : d.findChildren<QTreeWidget*>())
    for (QTreeWidgetItemIterator it(list); *it != nullptr; ++it)
      for (int column = 0; column < list->columnCount(); ++column) texts << (*it)->text(column);
  return texts;
}

QString Run(const QString& program, const QStringList& arguments, const QString& directory = QString()) {
  QProcess process;
  if (!directory.isEmpty()) process.setWorkingDirectory(directory);
  process.start(program, arguments);
  process.waitForFinished(300000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class TstFileopsSelection : public QObject {
  Q_OBJECT

  QTemporaryDir m_home;
  QByteArray m_oldHome;
  std::unique_ptr<Generated> m_gen;
  std::unique_ptr<ToolsDlg> m_window;

  // Every row of the size view selected: kFiles file rows.
  void SelectAll() {
    KVX_SizeView* view = m_window->GetSizeView();
    view->clearSelection();
    view->setCurrentItem(view->topLevelItem(0));
    view->selectAll();
    QCOMPARE(view->selectedItems().size(), kFiles);
  }

 private slots:
  void initTestCase() {
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", m_home.path().toUtf8());
    m_gen = std::make_unique<Generated>();
    QVERIFY(m_gen->report != nullptr);
    QCOMPARE(m_gen->report->GetTotalFiles(), static_cast<uint32_t>(kFiles));
    m_window = std::make_unique<ToolsDlg>(nullptr, nullptr, nullptr, nullptr, nullptr, m_gen->report.get(), nullptr);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->UpdateDialog();
  }
  void cleanupTestCase() {
    m_window.reset();
    m_gen.reset();
    qputenv("HOME", m_oldHome);
  }

  // Every selected file's SHA-256 in the results window, as sha256sum says.
  void hashSignatures() {
    SelectAll();
    QStringList shown;
    GuiScript script;
    script.ExpectDialog("KVX_HashDlg", "");
    script.ExpectDialog("KVX_ProcessDlg", "Hash Signatures", FinishProcess);
    script.ExpectDialog("KVX_HashResultsDlg", "", [&](QDialog& d) {
      shown = ListTexts(d);
      return KVX_DialogHandler::Accept;
    });
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "HashSignatures"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QStringList lines =
        Run("sh", {"-c", "sha256sum *"}, m_gen->files).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), kFiles);
    const QSet<QString> seen(shown.begin(), shown.end());
    for (const QString& line : lines) {
      const QString digest = line.section(' ', 0, 0);
      const QString path = m_gen->files + "/" + line.section(' ', 2);
      QVERIFY2(seen.contains(digest) && seen.contains(path), qPrintable(line));
    }
  }

  // One archive in the home folder that unzip tests whole, with every file
  // (each selected file is an input: its entry is its name).
  void compressAndCopy() {
    SelectAll();
    GuiScript script;
    script.ExpectDialog("KVX_ZipCommandDlg", "Compress and Copy");
    script.ExpectDialog("KVX_ProcessDlg", "Compress and Copy", FinishProcess);
    QCOMPARE(m_window->DoCompress(0), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QStringList archives = QDir(m_home.path()).entryList({"*.zip*"}, QDir::Files);
    QCOMPARE(archives.size(), 1);
    QVERIFY(archives[0].endsWith(".zip"));
    const QString archive = m_home.filePath(archives[0]);
    QProcess unzip;
    unzip.start("unzip", {"-tqq", archive});
    QVERIFY(unzip.waitForFinished(300000));
    QCOMPARE(unzip.exitCode(), 0);
    QCOMPARE(Run("sh", {"-c", "unzip -Z1 \"$0\" | grep -c '^f[0-9]*[.]txt$'", archive}).trimmed(), QString::number(kFiles));
    QCOMPARE(QDir(m_gen->files).entryList(QDir::Files).size(), kFiles);
    QFile::remove(archive);
  }

  // The preview's results window over every selected file.
  void compressionPreview() {
    SelectAll();
    QStringList shown;
    GuiScript script;
    script.ExpectDialog("KVX_PZipCommandDlg", "Compression Preview");
    script.ExpectDialog("KVX_ProcessDlg", "Compression Preview", [&](QDialog& d) {
      const KVX_DialogHandler::Verdict verdict = FinishProcess(d);
      auto* view = d.findChild<QTreeWidget*>();
      for (int i = 0; i < view->topLevelItemCount(); ++i)
        shown << view->topLevelItem(i)->text(1) + "=" + view->topLevelItem(i)->text(2);
      return verdict;
    });
    script.ExpectDialog("KVX_PZipResultsDlg", "");
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ZipPreview"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    // Total and processed files both ended on every file.
    QVERIFY2(shown.filter(QRegularExpression("Files=" + QString::number(kFiles) + "$")).size() == 2,
             qPrintable(shown.join(" | ")));
  }

  // The top files list at its longest (1000 rows) signs every row.
  void topFilesSignEveryRow() {
    KVX_SizeFilesDlg dialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    dialog.GetMaxFilesBox()->setCurrentIndex(dialog.GetMaxFilesBox()->count() - 1);
    QCOMPARE(dialog.Init(m_gen->report.get(), nullptr, 0, nullptr), 1);
    QVERIFY(QTest::qWaitFor([&] { return !dialog.IsUpdating(); }, 120000));
    QTreeWidget* view = dialog.GetView();
    QCOMPARE(view->topLevelItemCount(), 1000);
    view->setCurrentItem(view->topLevelItem(0));
    view->selectAll();
    QStringList shown;
    GuiScript script;
    script.ExpectDialog("KVX_HashDlg", "");
    script.ExpectDialog("KVX_ProcessDlg", "Hash Signatures", FinishProcess);
    script.ExpectDialog("KVX_HashResultsDlg", "", [&](QDialog& d) {
      shown = ListTexts(d);
      return KVX_DialogHandler::Accept;
    });
    QVERIFY(QMetaObject::invokeMethod(&dialog, "HashSignatures"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QSet<QString> seen(shown.begin(), shown.end());
    for (int row = 0; row < view->topLevelItemCount(); ++row) {
      const QString path = view->topLevelItem(row)->text(1);
      QVERIFY2(seen.contains(path), qPrintable(path));
      // Every 50th row's digest against the system tool.
      if (row % 50 == 0) QVERIFY2(seen.contains(Run("sha256sum", {path}).section(' ', 0, 0)), qPrintable(path));
    }
  }

  // The classification's results window counts every selected file.
  void classifyFiles() {
    SelectAll();
    int counted = 0;
    GuiScript script;
    script.ExpectDialog("KVX_PluginSelectDlg", "", [](QDialog& d) {
      auto* view = d.findChild<QTreeWidget*>();
      if (view != nullptr && view->topLevelItemCount() > 0) {
        view->setCurrentItem(view->topLevelItem(0));
        view->topLevelItem(0)->setSelected(true);
      }
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_ProcessDlg", "Classifying Analysis Results", FinishProcess);
    script.ExpectDialog("KVX_ClsResultsDlg", "", [&](QDialog& d) {
      for (QTreeWidget* list : d.findChildren<QTreeWidget*>())
        for (int i = 0; i < list->topLevelItemCount(); ++i) counted += list->topLevelItem(i)->text(2).toInt();
      return KVX_DialogHandler::Accept;
    });
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "ClassifyFiles"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(counted, kFiles);
  }
};

QTEST_MAIN(TstFileopsSelection)
#include "tst_fileops_selection.moc"
