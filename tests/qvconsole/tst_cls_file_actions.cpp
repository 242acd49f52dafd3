// Copy and move from the classification results as a user meets them: a
// real server analyses a generated folder of 3000 files, the results window
// classifies one part of it, and the classification results copy or move
// that part with each choice of the copy window's options. The disk
// afterwards holds what the options say, for every one of the files, and
// the same as the results window's own copy of that part; the results
// window under the classification then shows what is left on disk.
// The report header comes first: its name pool has a member named like a Qt
// keyword.
#include "libtrestle/cls/KVX_ClsReport.h"

#include <QDir>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "libplinth/KVX_System.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_ClsResultsDlg.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tests/common/copy_options.h"
#include "tests/common/gui_script.h"
#include "tests/common/process_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kParts = 6;          // one part of the tree for each row
constexpr int kFoldersPerPart = 5;
constexpr int kFilesPerFolder = 100;
const char* const kExtensions[] = {"jpg", "pdf", "mp3", "zip"};  // four classes

// Files below dir, as paths relative to it, sorted.
QStringList FilesBelow(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(dir).relativeFilePath(it.next());
  files.sort();
  return files;
}

}  // namespace

class TstClsFileActions : public QObject {
  Q_OBJECT

  std::unique_ptr<QvClientServer> m_server;
  std::unique_ptr<KVX_SizeReport> m_report;
  QString m_root;

 private slots:
  void initTestCase() {
    QVERIFY(KVX_InitSystem(0xFFFFFFFFu));
    m_server = std::make_unique<QvClientServer>();
    QVERIFY(m_server->Start());
    // part<p>/d<d>/p<p>d<d>f<f>.<ext>: every name once in the whole tree.
    m_root = m_server->ServerRoot() + "/tree";
    for (int p = 0; p < kParts; ++p)
      for (int d = 0; d < kFoldersPerPart; ++d) {
        const QString dir = QString("%1/part%2/d%3").arg(m_root).arg(p).arg(d);
        QVERIFY(QDir().mkpath(dir));
        for (int f = 0; f < kFilesPerFolder; ++f) {
          QFile file(QString("%1/p%2d%3f%4.%5").arg(dir).arg(p).arg(d).arg(f).arg(kExtensions[f % 4]));
          QVERIFY(file.open(QIODevice::WriteOnly));
          QVERIFY(file.write(QByteArray(1 + f, 'z')) == 1 + f);
        }
      }
    // The parts the metadata rows copy get their marked owners, modes and
    // times before the analysis: the report lists the tree as it is, and
    // every folder on the way to a file is compared with it.
    for (size_t row = 0; row < std::size(kQvCopyMetaCases); ++row)
      QVERIFY(QvMarkCopySources(QString("%1/part%2").arg(m_root).arg(row)));
    const uint32_t id = m_server->AddCommand("Generated", m_root.toStdString());
    QVERIFY(id != 0xFFFFFFFFu);
    QVERIFY(m_server->RunCommand(id));
    m_report = std::make_unique<KVX_SizeReport>(nullptr, nullptr, nullptr);
    QVERIFY(m_server->Seed()->GetCommandReport(id, m_report.get()));
    QCOMPARE(m_report->GetTotalFiles(), uint32_t(kParts * kFoldersPerPart * kFilesPerFolder));
  }
  void cleanupTestCase() {
    m_report.reset();
    m_server.reset();
  }

  // Opens the results window on the report with the row of part selected.
  std::unique_ptr<KVX_SizeResultsDlg> ResultsOn(const QString& part) {
    auto results = std::make_unique<KVX_SizeResultsDlg>(nullptr, nullptr, nullptr, nullptr, nullptr, m_report.get(),
                                                        nullptr);
    results->show();
    if (!QTest::qWaitForWindowExposed(results.get()) || !results->UpdateDialog() || !SelectPart(results.get(), part))
      return nullptr;
    return results;
  }

  // Selects the row of part alone (a file operation clears the selection).
  static bool SelectPart(KVX_SizeResultsDlg* results, const QString& part) {
    KVX_SizeView* view = results->GetSizeView();
    QTreeWidgetItem* partRow = nullptr;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      if (view->topLevelItem(i)->text(1) == part) partRow = view->topLevelItem(i);
    if (partRow == nullptr) return false;
    view->clearSelection();
    view->setCurrentItem(partRow);
    partRow->setSelected(true);
    return true;
  }

  // What the results window shows of part: its files column, "" once its
  // row is gone.
  static QString PartFiles(KVX_SizeResultsDlg* results, const QString& part) {
    KVX_SizeView* view = results->GetSizeView();
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      if (view->topLevelItem(i)->text(1) == part) return view->topLevelItem(i)->text(3);
    return QString();
  }

  // Classifies the selected part and presses button on every class of it;
  // expect adds what that button opens; boxes (when given) gets the texts of
  // the message boxes. The number of classes, or -1.
  int OnEveryClass(KVX_SizeResultsDlg* results, const char* button, const std::function<void(GuiScript*)>& expect,
                   QStringList* boxes = nullptr) {
    GuiScript script;
    int classes = -1;
    script.ExpectDialog("KVX_PluginSelectDlg", "", QvPickPlugin);
    script.ExpectDialog("KVX_ProcessDlg", "Classifying Analysis Results", QvFinishProcess);
    script.ExpectDialog("KVX_ClsResultsDlg", "", [&](QDialog& d) {
      // The one group is open: every class of the part is selected.
      auto* list = d.findChild<KVX_ClsResultsView*>();
      classes = list->topLevelItemCount();
      list->setCurrentItem(list->topLevelItem(0));
      list->selectAll();
      expect(&script);
      QvPress(&d, button);
      return KVX_DialogHandler::Accept;
    });
    if (!QMetaObject::invokeMethod(results, "ClassifyFiles")) return -1;
    if (!script.Ok()) {
      qWarning("%s", qPrintable(script.Report()));
      return -1;
    }
    if (boxes != nullptr)
      for (const KVX_BoxRecord& box : script.Boxes()) *boxes << box.text;
    return classes;
  }

  void copyMetadata_data() { QvCopyMetaRows(); }
  // Row i copies part<i> once from the results window (the part's content)
  // and once from the classification results (every class, folders kept):
  // each copy keeps what the row says of the sources marked before the
  // analysis, and the two hold the same files alike. Runs before the moves
  // take parts away.
  void copyMetadata() {
    QFETCH(int, row);
    const QvCopyMetaCase& c = kQvCopyMetaCases[row];
    const QString part = QString("part%1").arg(row);
    const QString source = m_root + "/" + part;
    QTemporaryDir fromResults;
    QTemporaryDir fromClasses;
    auto results = ResultsOn(part);
    QVERIFY(results);
    auto options = [&](const QString& dest, bool folders) {
      return [&c, dest, folders](QDialog& d) {
        QvSetCopyMeta(d, c, dest, folders);
        d.findChild<QToolButton*>("ok")->click();
        return KVX_DialogHandler::Reject;
      };
    };
    {
      GuiScript script;
      script.ExpectDialog("KVX_CopyDlg", "Copy", options(fromResults.path(), false));
      script.ExpectDialog("KVX_ProcessDlg", "Copy", QvFinishProcess);
      QvPress(results.get(), "Copy");
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
    QvCheckCopyMeta(c, source, fromResults.path());
    QVERIFY(SelectPart(results.get(), part));
    const int classes = OnEveryClass(results.get(), "Copy", [&](GuiScript* script) {
      script->ExpectDialog("KVX_CopyDlg", "Copy", options(fromClasses.path(), true));
      script->ExpectDialog("KVX_ProcessDlg", "Copy", QvFinishProcess);
    });
    QCOMPARE(classes, 4);
    QvCheckCopyMeta(c, source, fromClasses.path());
    QCOMPARE(QvCopyListing(fromClasses.path(), c.dirTimes), QvCopyListing(fromResults.path(), c.dirTimes));
  }

  // Files a copy keeps at their destination on purpose are skipped, not
  // errors: the second copy of a part with "Skip existing files" ends as
  // done, counts them in its status line, lists them in its log and changes
  // none of them.
  void keptFilesAreSkipped() {
    QTemporaryDir dest;
    auto results = ResultsOn("part5");
    QVERIFY(results);
    QStringList first;
    for (int run = 0; run < 2; ++run) {
      QVERIFY(SelectPart(results.get(), "part5"));
      uint32_t kind = 0;
      QString text;
      bool logOffered = false;
      const int classes = OnEveryClass(results.get(), "Copy", [&](GuiScript* script) {
        script->ExpectDialog("KVX_CopyDlg", "Copy", [&](QDialog& d) {
          d.findChild<QLineEdit*>("destDir")->setText(dest.path());
          auto* overwrite = d.findChild<QComboBox*>("overwrite");
          overwrite->setCurrentIndex(overwrite->findData(KVX_COPY_SKIP_EXISTING));
          d.findChild<QToolButton*>("ok")->click();
          return KVX_DialogHandler::Reject;
        });
        script->ExpectDialog("KVX_ProcessDlg", "Copy", [&](QDialog& d) {
          auto& process = static_cast<KVX_ProcessDlg&>(d);
          if (!QTest::qWaitFor([&] { return process.IsFinished() != 0; }, 300000)) qWarning("the engine did not end");
          kind = process.GetStatusLabel()->GetStatusKind();
          text = process.GetStatusLabel()->GetText();
          logOffered = !process.GetLogButton()->isHidden();
          return QvFinishProcess(d);
        });
      });
      QCOMPARE(classes, 4);
      QCOMPARE(kind, 1u);
      QVERIFY2(!text.contains("Error"), qPrintable(text));
      if (run == 0) {
        QVERIFY2(!text.contains("Skipped") && !logOffered, qPrintable(text));
        first = QvCopyListing(dest.path());
        QCOMPARE(first.size(), kFoldersPerPart * (kFilesPerFolder + 1));
      } else {
        const QString skipped = QString(", %1 Skipped").arg(kFoldersPerPart * kFilesPerFolder);
        QVERIFY2(text.endsWith(skipped) && logOffered, qPrintable(text));
        QCOMPARE(QvCopyListing(dest.path()), first);
      }
    }
  }

  void copyOptions_data() { QvCopyOptionsRows(); }
  // Row i works on part<i> of the tree: the results window classifies it,
  // the classification results act on every class of it. With the folders
  // each file keeps its path below the classified folder.
  void copyOptions() {
    QFETCH(int, row);
    const QvCopyOptionsCase& c = kQvCopyOptionsCases[row];
    const QString part = QString("part%1").arg(row);
    const QStringList before = FilesBelow(m_root + "/" + part);
    QCOMPARE(before.size(), kFoldersPerPart * kFilesPerFolder);
    QTemporaryDir base;
    const QString dest = c.destination == kDestPresent ? base.path() : base.filePath("new/folder");

    auto results = ResultsOn(part);
    QVERIFY(results);
    bool moveAtStart = false;
    const int classes = OnEveryClass(results.get(), c.button, [&](GuiScript* script) {
      QvExpectCopyRun(script, c, dest, &moveAtStart, c.move ? "Move" : "Copy", QvFinishProcess);
    });
    QCOMPARE(classes, 4);
    QCOMPARE(moveAtStart, QString(c.button) == "Move");

    const bool ran = c.destination != kDestMissingDeclined;
    QStringList expected;
    for (const QString& file : before)
      expected << (c.folders ? file : file.section('/', -1));
    expected.sort();
    QCOMPARE(FilesBelow(dest), ran ? expected : QStringList());
    QCOMPARE(FilesBelow(m_root + "/" + part), ran && c.move ? QStringList() : before);
    // The results window under the classification shows the disk.
    const QString shown = PartFiles(results.get(), part);
    if (ran && c.move)
      QVERIFY2(shown.isEmpty() || shown == "0", qPrintable(shown));
    else
      QCOMPARE(shown, QString::number(before.size()));
    if (ran) {
      // Every copy is whole.
      for (const QString& file : before) {
        const QString copy = dest + "/" + (c.folders ? file : file.section('/', -1));
        const int number = QRegularExpression("f(\\d+)\\.").match(file).captured(1).toInt();
        QCOMPARE(QFileInfo(copy).size(), qint64(1 + number));
      }
    }
  }

  // A move of every class at background speed, stopped once a few files
  // arrived: the window says how many it moved of the selection and where,
  // and only those left the part. Runs last, on a part the copies kept.
  void stoppedMoveSaysWhatItDid() {
    const QString part = "part4";
    const QStringList before = FilesBelow(m_root + "/" + part);
    QCOMPARE(before.size(), kFoldersPerPart * kFilesPerFolder);
    QTemporaryDir dest;
    auto results = ResultsOn(part);
    QVERIFY(results);
    QStringList boxes;
    const int classes = OnEveryClass(results.get(), "Move", [&](GuiScript* script) {
      script->ExpectDialog("KVX_CopyDlg", "Move", [&](QDialog& d) {
        auto* speed = d.findChild<QComboBox*>("perfMode");
        if (speed != nullptr) speed->setCurrentIndex(speed->findData(2u));
        d.findChild<QLineEdit*>("destDir")->setText(dest.path());
        d.findChild<QToolButton*>("ok")->click();
        return KVX_DialogHandler::Reject;
      });
      script->ExpectDialog("KVX_ProcessDlg", "Move", [&](QDialog& d) {
        auto& process = static_cast<KVX_ProcessDlg&>(d);
        if (!QTest::qWaitFor([&] { return FilesBelow(dest.path()).size() >= 3; }, 300000)) qWarning("nothing moved");
        process.GetStopButton()->click();
        return QvFinishProcess(d);
      });
      script->ExpectBox("Message", QMessageBox::Ok);
    }, &boxes);
    QCOMPARE(classes, 4);
    const int moved = static_cast<int>(FilesBelow(dest.path()).size());
    QVERIFY2(moved >= 3 && moved < before.size(), qPrintable(QString::number(moved)));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QString("Stopped after %1 ").arg(moved)), qPrintable(boxes[0]));
    QVERIFY2(boxes[0].endsWith(QString("; the moved files are in %1 and taken out of the results.").arg(dest.path())),
             qPrintable(boxes[0]));
    QCOMPARE(static_cast<int>(FilesBelow(m_root + "/" + part).size()), before.size() - moved);
    QCOMPARE(PartFiles(results.get(), part), QString::number(before.size() - moved));
  }
};

QTEST_MAIN(TstClsFileActions)
#include "tst_cls_file_actions.moc"
