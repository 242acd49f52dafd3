// The progress windows over a scripted worker: how each worker outcome ends
// the window, what it shows, and that Cancel returns at once without
// touching the worker. The windows follow a worker the same way.
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Time.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "tests/common/gui_script.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_ProgressDlg.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "libtrestleui/KVX_StatusLabel.h"

namespace {

// A worker whose state the test sets; the window polls it on the GUI thread.
class ScriptedWorker : public KVX_ProgressObj {
 public:
  uint32_t GetProgress() override { return m_progress; }
  void SetProgress(uint32_t progress) override { m_progress = progress; }
  uint32_t GetProcessStatus() override { return m_status; }
  void SetProcessStatus(uint32_t status) override { m_status = status; }
  const char* GetStatusString() override { return m_text.c_str(); }
  void SetStatusString(const char* text) override { m_text = text; }
  const char* GetStatusStringEx() override { return "Loading Report"; }
  uint64_t GetStartTime() override { return m_start; }
  uint32_t GetTotalFiles() override { return 1234567; }
  uint64_t GetTotalSpace() override { return 1536; }
  int IsReady() override { return m_ready; }

  std::atomic<uint32_t> m_status{11};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<int> m_ready{0};
  uint64_t m_start = 0;
  std::string m_text = "Please Wait, Loading ...";
};

// What the window showed once it settled, and how it ended.
struct Seen {
  QString firstTitle;
  QSize size;
  QStringList rows;  // "id label"
  QString title;
  int progress = -1;
  QString button;
  QString statusText;
  bool settled = false;
};

template <typename F>
bool WaitFor(F done) {
  return QTest::qWaitFor(done, 30000);
}

template <typename Dialog>
std::unique_ptr<Dialog> Make(ScriptedWorker* worker);
template <>
std::unique_ptr<KVX_ProgressDlgEx> Make(ScriptedWorker* worker) {
  return std::make_unique<KVX_ProgressDlgEx>(nullptr, worker, 1, 1);
}
template <>
std::unique_ptr<KVX_ProgressDlg> Make(ScriptedWorker* worker) {
  return std::make_unique<KVX_ProgressDlg>(nullptr, worker, 1, 1);
}

}  // namespace

class TstProgressWindows : public QObject {
  Q_OBJECT

 private:
  template <typename Dialog>
  void RunCase(const char* className) {
    QFETCH(uint, status);
    QFETCH(int, ready);
    QFETCH(bool, closesItself);
    QFETCH(QString, title);
    QFETCH(int, progress);
    QFETCH(int, result);

    ScriptedWorker worker;
    // Started an hour, two minutes and three seconds ago.
    worker.m_start = KVX_GetAbsTime() - 3723ull * 10000000ull;
    auto dialog = Make<Dialog>(&worker);
    QCOMPARE(dialog->StartProcess(), 1);

    Seen seen;
    GuiScript script;
    script.ExpectDialog(className, QString(), [&](QDialog& d) {
      seen.firstTitle = d.windowTitle();
      seen.size = d.size();
      auto* view = d.findChild<QTreeWidget*>();
      for (int i = 0; view != nullptr && i < view->topLevelItemCount(); ++i)
        seen.rows << QString("%1 %2").arg(view->topLevelItem(i)->data(0, Qt::UserRole).toInt())
                         .arg(view->topLevelItem(i)->text(1));
      auto* label = d.findChild<KVX_StatusLabel*>();
      auto* bar = d.findChild<KVX_ProgressBar*>();
      auto* button = d.findChild<QToolButton*>();
      if (status == 11) {
        // A new status text shows on a later tick; then the user cancels.
        worker.m_progress = 40;
        worker.m_text = "Please Wait, Reading Reports ...";
        seen.settled = WaitFor([&] { return label->GetText() == "Please Wait, Reading Reports ..." && bar->value() == 40; });
      } else {
        worker.m_ready = ready;
        worker.m_status = status;
        if (closesItself) return KVX_DialogHandler::RunLoop;
        seen.settled = WaitFor([&] { return d.windowTitle() == title; });
      }
      seen.title = d.windowTitle();
      seen.progress = bar->value();
      seen.button = button->text();
      seen.statusText = label->GetText();
      QTest::mouseClick(button, Qt::LeftButton);
      return KVX_DialogHandler::Accept;  // closed by the click already
    });

    int got = KVX_DialogRunner::Run(*dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(got, result);
    QCOMPARE(seen.firstTitle, QString("Please Wait, Operation In Progress ..."));
    QCOMPARE(seen.size, QSize(420, 240));
    QCOMPARE(seen.rows, QStringList({"0 Operation:", "2 Total Files:", "3 Total Space:", "1 Process Time:"}));
    if (closesItself) {
      QCOMPARE(dialog->windowTitle(), title);
      return;
    }
    QVERIFY(seen.settled);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.progress, progress);
    QCOMPARE(seen.button, status == 11 ? QString("Cancel") : QString("Close"));
    // The window never stops the worker.
    QCOMPARE(worker.m_status.load(), status);

    auto* view = dialog->template findChild<QTreeWidget*>();
    QCOMPARE(view->topLevelItem(0)->text(2), QString("Loading Report"));
    QCOMPARE(view->topLevelItem(1)->text(2), QString("1,234,567"));
    QCOMPARE(view->topLevelItem(2)->text(2), QString("1.50 KB"));
    // Counted from the worker's start, not from the window's opening.
    QVERIFY2(view->topLevelItem(3)->text(2).startsWith("01:02:"), qPrintable(view->topLevelItem(3)->text(2)));
  }

  void cases() {
    QTest::addColumn<uint>("status");
    QTest::addColumn<int>("ready");
    QTest::addColumn<bool>("closesItself");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("result");
    QTest::newRow("completed and ready") << 1u << 1 << true << "Ready" << 100 << 1;
    QTest::newRow("errors, not ready") << 22u << 0 << false << "Ready" << 100 << 0;
    QTest::newRow("failed") << 0u << 0 << false << "Error" << 0 << 0;
    QTest::newRow("stopped") << 17u << 0 << false << "Canceled" << 0 << 0;
    QTest::newRow("idle again") << 10u << 0 << false << "Canceled" << 0 << 0;
    QTest::newRow("cancel while running") << 11u << 0 << false << "Please Wait, Operation In Progress ..." << 40 << 0;
  }

 private slots:
  void progressWindowEx_data() { cases(); }
  void progressWindowEx() { RunCase<KVX_ProgressDlgEx>("KVX_ProgressDlgEx"); }
  void progressWindow_data() { cases(); }
  void progressWindow() { RunCase<KVX_ProgressDlg>("KVX_ProgressDlg"); }

  // Freed through its object base, as callers that hold it that way do.
  void progressWindowIsAnObject() {
    ScriptedWorker worker;
    QDialog* dialog = new KVX_ProgressDlgEx(nullptr, &worker, 1, 1);
    QVERIFY(dialog->qt_metacast("KVX_Object") != nullptr);
    QVERIFY(dialog->qt_metacast("KVX_ProgressDlgEx") != nullptr);
    static_cast<KVX_Object*>(static_cast<KVX_ProgressDlgEx*>(dialog))->Destroy();
  }

  // A failure in the words of a database: who found it left out, its
  // control characters (ESC) as their visible escapes, one line, and the
  // window as tall as the text needs, its first line at the top in full;
  // a text longer than the window may grow to is read from its first line.
  void longFailureShownWholeAndVisible_data() {
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("grows");
    // <ESC> and <LF> stand for the bytes the database sent.
    const QString driver = "[HY000] [unixODBC]table qv_report_data: <ESC>[2Jgone<LF>mid-read";
    QTest::newRow("short") << "cannot load SQL database report 7" << false;
    QTest::newRow("several lines") << "cannot load SQL database report 7 - KVX_SqlManager::LoadReportBody: " + driver +
                                          " " + QString("while the database was read; ").repeated(6)
                                   << true;
    QTest::newRow("past the tallest window") << QString("the report went while it was read; ").repeated(60) + driver
                                             << true;
  }
  void longFailureShownWholeAndVisible() {
    QFETCH(QString, words);
    QFETCH(bool, grows);
    const std::string raw = QString("KVX_SizeReporter::LoadSqlReport: " + words)
                                .replace("<ESC>", QString(QChar(0x1b)))
                                .replace("<LF>", "\n")
                                .toStdString();
    ScriptedWorker worker;
    worker.m_text = raw;
    worker.m_status = 0;
    KVX_ProgressDlgEx dialog(nullptr, &worker, 1, 1);
    QCOMPARE(dialog.StartProcess(), 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(WaitFor([&] { return dialog.windowTitle() == "Error"; }));
    auto* status = dialog.findChild<KVX_StatusLabel*>();
    QLabel* text = status->GetTextLabel();
    const QString shown = status->GetText();
    QVERIFY2(!shown.contains(QChar(0x1b)) && !shown.contains('\n') && !shown.contains("KVX_"), qPrintable(shown));
    QVERIFY2(shown.startsWith("cannot load") || shown.startsWith("the report went"), qPrintable(shown));
    if (raw.find('\x1b') != std::string::npos) QVERIFY2(shown.contains("\\x1B[2Jgone mid-read"), qPrintable(shown));
    QCOMPARE(dialog.height() > 240, grows);
    // The first line sits inside the label, from its top: nothing above it cut.
    const int needed = text->heightForWidth(text->contentsRect().width());
    const QRect lines = QStyle::alignedRect(Qt::LeftToRight, text->alignment(),
                                            QSize(text->contentsRect().width(), needed), text->contentsRect());
    QVERIFY2(lines.top() >= 0, qPrintable(QString("first line at %1 of %2").arg(lines.top()).arg(text->height())));
    if (needed <= text->height()) QVERIFY(lines.bottom() <= text->contentsRect().bottom());
    QVERIFY(status->geometry().bottom() < dialog.findChild<QTreeWidget*>()->geometry().top());
    dialog.reject();
  }

  // Without Cancel the window cannot be closed while the worker runs, and
  // stays open showing the outcome when it is not to close by itself.
  void progressWindowWithoutCancel() {
    ScriptedWorker worker;
    KVX_ProgressDlgEx dialog(nullptr, &worker, 0, 0);
    QCOMPARE(dialog.StartProcess(), 1);
    bool hiddenWhileRunning = false;
    bool stillOpenAfterEscape = false;
    bool done = false;
    GuiScript script;
    script.ExpectDialog("KVX_ProgressDlgEx", QString(), [&](QDialog& d) {
      auto* button = d.findChild<QToolButton*>();
      hiddenWhileRunning = !button->isVisible();
      QTest::keyClick(&d, Qt::Key_Escape);
      d.close();
      stillOpenAfterEscape = d.isVisible();
      worker.m_ready = 1;
      worker.m_status = 1;
      done = WaitFor([&] { return button->isVisible() && button->text() == "Close"; });
      QTest::mouseClick(button, Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(hiddenWhileRunning);
    QVERIFY(stillOpenAfterEscape);
    QVERIFY(done);
  }
};

QTEST_MAIN(TstProgressWindows)
#include "tst_progress_windows.moc"
