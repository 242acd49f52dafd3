// The window that follows post-analysis actions: it shows the controller's
// line and progress while they run, Stop ends them and leaves Close, and a
// clean end closes the window by itself only when asked to.
#include <QtTest>

#include <atomic>
#include <string>

#include "libtrestle/scan/KVX_ActionsCtrl.h"
#include "libtrestleui/KVX_ActionsCtrlDlg.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tests/common/gui_script.h"

namespace {

// A controller the test moves by hand; StopAll ends it with errors.
class HandActions : public KVX_ActionsCtrl {
 public:
  uint32_t GetProcessStatus() override { return status; }
  uint32_t GetProgress() override { return progress; }
  int StopAll() override {
    ++stops;
    text = "1 of 3 Actions Executed (With Errors)";
    status = 22;
    return 1;
  }
  const char* GetStatusString() override { return text.c_str(); }
  void Destroy() override {}

  std::atomic<uint32_t> status{11};
  std::atomic<uint32_t> progress{33};
  int stops = 0;
  std::string text = "Executing Action 2 of 3 ...";
};

}  // namespace

class TstActionsCtrlDlg : public QObject {
  Q_OBJECT

 private slots:
  void stopEndsTheActions() {
    HandActions actions;
    KVX_ActionsCtrlDlg dialog(nullptr, &actions, 1);
    QString running;
    int progress = -1;
    QString ended;
    GuiScript script;
    script.ExpectDialog("KVX_ActionsCtrlDlg", "", [&](QDialog& d) {
      auto& window = static_cast<KVX_ActionsCtrlDlg&>(d);
      running = window.GetStatusLabel()->GetText();
      progress = window.GetProgressBar()->value();
      window.GetButton()->click();  // Stop
      ended = window.GetStatusLabel()->GetText();
      if (window.GetButton()->text() != "Close" || !window.isVisible()) return KVX_DialogHandler::Reject;
      window.GetButton()->click();  // Close
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(dialog.StartProcess(), 1);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(running, QString("Executing Action 2 of 3 ..."));
    QCOMPARE(progress, 33);
    QCOMPARE(actions.stops, 1);
    QCOMPARE(ended, QString("1 of 3 Actions Executed (With Errors)"));
  }

  // An end with status 1: flag 1 closes the window, flag 0 keeps it with Close.
  void cleanEnd_data() {
    QTest::addColumn<uint>("flags");
    QTest::newRow("closes by itself") << 1u;
    QTest::newRow("stays") << 0u;
  }
  void cleanEnd() {
    QFETCH(uint, flags);
    HandActions actions;
    KVX_ActionsCtrlDlg dialog(nullptr, &actions, flags);
    bool closedItself = false;
    GuiScript script;
    script.ExpectDialog("KVX_ActionsCtrlDlg", "", [&](QDialog& d) {
      auto& window = static_cast<KVX_ActionsCtrlDlg&>(d);
      actions.text = "3 of 3 Actions Executed";
      actions.progress = 100;
      actions.status = 1;
      QTest::qWaitFor([&] { return window.IsFinished() != 0; }, 30000);
      closedItself = !window.isVisible();
      if (window.isVisible()) {
        if (window.GetButton()->text() != "Close" || window.GetStatusLabel()->GetText() != "3 of 3 Actions Executed")
          return KVX_DialogHandler::Reject;
        window.GetButton()->click();
      }
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(closedItself, flags == 1);
    QCOMPARE(actions.stops, 0);
  }
};

QTEST_MAIN(TstActionsCtrlDlg)
#include "tst_actions_ctrl_dlg.moc"
