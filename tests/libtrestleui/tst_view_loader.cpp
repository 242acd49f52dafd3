// The loading window over a real thread that builds rows and queues them:
// every row reaches the view, and Cancel returns only once the thread has
// stopped, so nothing is queued after the caller clears the queue.
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <memory>

#include "libplinth/KVX_DataQueue.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libtrestle/cls/KVX_ViewClassifier.h"
#include "libtrestleui/KVX_FilterProgressDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "tests/common/gui_script.h"
#include "libtrestleui/KVX_ViewLimitDlg.h"
#include "libtrestleui/KVX_ViewLoaderDlg.h"

namespace {

using RowQueue = KVX_DataQueue<QTreeWidgetItem*>;

// Builds `rows` rows on its thread. With holdAt set it stops there and waits
// for the stop event, as a loader does in the middle of a large level.
class RowLoader : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  // The queue is borrowed, not owned, so it has to outlive the loader; the tests declare it first.
  // A holdAt at or above rows is never reached.
  RowLoader(RowQueue* queue, uint32_t rows, uint32_t holdAt) : m_queue(queue), m_rows(rows), m_holdAt(holdAt) {}
  // The thread is ended and joined here, while the atomics and the queue pointer it uses still
  // exist. A base destructor would run after they are gone. This also covers a test that returns
  // early on a failed check.
  ~RowLoader() override {
    Unlock("RowLoader");
    Wait(KVX_INFINITE);
  }

  uint32_t GetProgress() override { return m_progress; }
  void SetProgress(uint32_t progress) override { m_progress = progress; }
  uint32_t GetProcessStatus() override { return m_status; }
  const char* GetStatusString() override { return "Please Wait, Updating File View ..."; }
  void Destroy() override { delete this; }

  int Start() {
    // The running status is set before the thread starts. Set afterwards, it could overwrite the 1
    // of a thread that had already finished, and the window would poll on without end.
    m_status = 11;
    uint32_t error = 0;
    return Lock(&error);
  }

  void ThreadFunc() override {
    for (uint32_t i = 0; i < m_rows; ++i) {
      // The hold comes before row i is built, so with holdAt 1200 rows 0 to 1199 are queued and
      // m_made rests at 1200.
      if (i == m_holdAt) {
        GetStopEvent()->Wait(KVX_INFINITE);
      }
      // A zero wait just looks at the event. After a hold this is the second wait for the same
      // signal, so the event has to stay set for the loader to leave at m_holdAt.
      if (GetStopEvent()->Wait(0) == KVX_WAIT_OK) {
        m_stoppedAt = i;
        m_status = 0;
        return;
      }
      // The item gets no parent, because the view belongs to the GUI thread; the window moves it
      // into the view later.
      auto* item = new QTreeWidgetItem(1001);
      item->setText(1, QString("file_%1").arg(i));
      m_queue->Put(item);
      // Counted after Put, so a reader that sees 1200 knows that 1200 rows have already been
      // queued.
      m_made = i + 1;
      // The product is formed in 64 bits because in 32 it would wrap past 42,949,672 rows. Row
      // 1200 of 3001 gives 120000 / 3001 = 39.
      m_progress = static_cast<uint32_t>(static_cast<uint64_t>(i + 1) * 100 / m_rows);
    }
    m_progress = 100;
    // Set last, after every row is queued, because the window takes 1 as completion and closes.
    m_status = 1;
  }

  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_made{0};
  std::atomic<uint32_t> m_stoppedAt{0xFFFFFFFF};

 private:
  RowQueue* m_queue;
  uint32_t m_rows;
  uint32_t m_holdAt;
};

// A worker whose status the test sets, seen as a loader and as a classifier.
class ScriptedWorker : public KVX_ProgressObj, public KVX_ViewClassifier {
 public:
  uint32_t GetProgress() override { return 50; }
  void SetProgress(uint32_t) override {}
  uint32_t GetProcessStatus() override { return m_status; }
  const char* GetStatusString() override { return "Please Wait, Updating File View ..."; }
  void Destroy() override { delete this; }
  std::atomic<uint32_t> m_status{11};
};

// Call it after the producer has stopped: the zero timeout ends the loop at the first empty look,
// and a row queued later would leak. Rows already in the view belong to the view.
void DeleteQueued(RowQueue& queue) {
  QTreeWidgetItem* item = nullptr;
  while (queue.Get(&item, 0) == KVX_WAIT_OK) delete item;
}

}  // namespace

class TstViewLoader : public QObject {
  Q_OBJECT

 private slots:
  void everyRowArrives() {
    RowQueue queue(1000000);
    QTreeWidget view;
    view.setColumnCount(2);
    RowLoader loader(&queue, 3001, 0xFFFFFFFF);
    QVERIFY(loader.Start());
    // Locals are destroyed in reverse, so the window goes first, then the loader, which joins its
    // thread, and the view and queue last.
    KVX_ViewLoaderDlg dialog(nullptr, &loader, &view, &queue, 1, 1);
    QCOMPARE(dialog.StartProcess(), 1);
    GuiScript script;
    script.ExpectDialog("KVX_ViewLoaderDlg", QString(), [](QDialog&) { return KVX_DialogHandler::RunLoop; });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(view.topLevelItemCount(), 3001);
    QCOMPARE(dialog.GetRowCount(), 3001u);
    // In the order they were made.
    for (int i : {0, 1500, 3000}) QCOMPARE(view.topLevelItem(i)->text(1), QString("file_%1").arg(i));
  }

  void cancelJoinsTheThread() {
    RowQueue queue(1000000);
    QTreeWidget view;
    view.setColumnCount(2);
    RowLoader loader(&queue, 3001, 1200);
    QVERIFY(loader.Start());
    KVX_ViewLoaderDlg dialog(nullptr, &loader, &view, &queue, 1, 1);
    QCOMPARE(dialog.StartProcess(), 1);
    bool someArrived = false;
    GuiScript script;
    script.ExpectDialog("KVX_ViewLoaderDlg", QString(), [&](QDialog& d) {
      // Cancel once the loader holds in the middle of the level.
      someArrived = QTest::qWaitFor([&] { return loader.m_made == 1200 && view.topLevelItemCount() > 0; }, 30000);
      QTest::mouseClick(d.findChild<QToolButton*>(), Qt::LeftButton);
      return KVX_DialogHandler::Accept;  // closed by the click already
    });
    // 0 although the handler returns Accept: the click on the button has already ended the dialog.
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(someArrived);
    // The thread has returned: it saw the stop and makes nothing more.
    QCOMPARE(loader.Wait(0), KVX_WAIT_OK);
    QCOMPARE(loader.m_stoppedAt.load(), 1200u);
    QCOMPARE(loader.m_made.load(), 1200u);
    int shown = view.topLevelItemCount();
    // The window may have fetched just part of the 1200 rows when Cancel came; the rest have no
    // owner but the queue and are deleted below.
    QVERIFY(shown > 0 && shown <= 1200);
    DeleteQueued(queue);
  }

  // A window closed some other way than its button stops the loader too.
  void rejectedWindowStopsTheLoader() {
    RowQueue queue(1000000);
    QTreeWidget view;
    RowLoader loader(&queue, 3001, 10);
    QVERIFY(loader.Start());
    KVX_ViewLoaderDlg dialog(nullptr, &loader, &view, &queue, 1, 1);
    QCOMPARE(dialog.StartProcess(), 1);
    GuiScript script;
    bool holding = false;
    script.ExpectDialog("KVX_ViewLoaderDlg", QString(), [&](QDialog&) {
      // Waits for the loader to reach its hold, from where it can go on only through the stop
      // event, which the rejection has to set.
      holding = QTest::qWaitFor([&] { return loader.m_made == 10; }, 30000);
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY(holding);
    QCOMPARE(loader.Wait(0), KVX_WAIT_OK);
    QCOMPARE(loader.m_stoppedAt.load(), 10u);
    DeleteQueued(queue);
  }

  // However the worker ends, the window stops polling: it closes by itself
  // on completion, else shows the outcome with Close and returns Rejected.
  void windowsEndOnEveryOutcome_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<uint>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("result");
    for (QString window : {"KVX_ViewLoaderDlg", "KVX_FilterProgressDlg"}) {
      QByteArray w = window.toUtf8();
      QTest::addRow("%s completed", w.constData()) << window << 1u << "" << 1;
      QTest::addRow("%s failed", w.constData()) << window << 0u << "Error" << 0;
      QTest::addRow("%s stopped", w.constData()) << window << 17u << "Canceled" << 0;
      QTest::addRow("%s idle again", w.constData()) << window << 10u << "Canceled" << 0;
    }
  }
  void windowsEndOnEveryOutcome() {
    QFETCH(QString, window);
    QFETCH(uint, status);
    QFETCH(QString, title);
    QFETCH(int, result);
    ScriptedWorker worker;
    RowQueue queue(16);
    QTreeWidget view;
    // Declared after worker, queue and view so that the window is deleted before the objects it
    // points to.
    std::unique_ptr<QDialog> dialog;
    if (window == "KVX_ViewLoaderDlg") {
      auto* loading = new KVX_ViewLoaderDlg(nullptr, &worker, &view, &queue, 1, 1);
      dialog.reset(loading);
      QCOMPARE(loading->StartProcess(), 1);
    } else {
      auto* filter = new KVX_FilterProgressDlg(nullptr, &worker);
      dialog.reset(filter);
      QCOMPARE(filter->StartProcess(), 1);
    }
    QString seenTitle;
    QString seenButton;
    bool settled = true;
    GuiScript script;
    script.ExpectDialog(window, QString(), [&](QDialog& d) {
      // The status changes while the window is open, so it is the polling that must notice it.
      // qWaitFor keeps the event loop turning meanwhile.
      worker.m_status = status;
      if (title.isEmpty()) return KVX_DialogHandler::RunLoop;
      settled = QTest::qWaitFor([&] { return d.windowTitle() == title; }, 30000);
      auto* button = d.findChild<QToolButton*>();
      seenTitle = d.windowTitle();
      seenButton = button->text();
      QTest::mouseClick(button, Qt::LeftButton);
      return KVX_DialogHandler::Accept;  // closed by the click already
    });
    QCOMPARE(KVX_DialogRunner::Run(*dialog), result);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (title.isEmpty()) return;
    QVERIFY(settled);
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenButton, QString("Close"));
  }

  void limitWindow_data() {
    QTest::addColumn<uint>("limit");
    QTest::addColumn<QString>("typed");  // empty: cancel
    QTest::addColumn<uint>("expected");
    QTest::newRow("kept") << 10000u << "" << 10000u;
    QTest::newRow("raised") << 10000u << "25000" << 25000u;
    QTest::newRow("lowered") << 10000u << "500" << 500u;
    // The limit is clamped into 1 to 100000 even when the user cancels: 4000000 comes back as
    // 100000 and 0 as 1.
    QTest::newRow("given above the maximum, cancelled") << 4000000u << "" << 100000u;
    QTest::newRow("given zero, cancelled") << 0u << "" << 1u;
  }
  void limitWindow() {
    QFETCH(uint, limit);
    QFETCH(QString, typed);
    QFETCH(uint, expected);
    KVX_ViewLimitDlg dialog(nullptr, 250000, 100000, limit, "files");
    GuiScript script;
    script.ExpectDialog("KVX_ViewLimitDlg", QString(), [&](QDialog& d) {
      if (typed.isEmpty()) return KVX_DialogHandler::Reject;
      auto* spin = d.findChild<QSpinBox*>();
      // Selecting first makes the digits replace the old value; otherwise 25000 would be typed
      // into the text 10000.
      spin->selectAll();
      QTest::keyClicks(spin, typed);
      spin->interpretText();
      return KVX_DialogHandler::Accept;
    });
    // The result is not compared because some rows accept and others reject; GetData must answer
    // after both.
    KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    uint32_t got = 0;
    QCOMPARE(dialog.GetData(&got), 1);
    QCOMPARE(got, expected);
  }
};

QTEST_MAIN(TstViewLoader)
#include "tst_view_loader.moc"
