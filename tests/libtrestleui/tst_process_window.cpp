// The process window over running engines: its rows follow the engine's
// default list, it closes by itself only when asked to and the run ended
// ready without errors, a run with errors keeps it open on its process log,
// and Pause, Continue and Stop reach the engine. Stop only asks: the GUI
// thread never waits for the engine, the window ends when the engine has.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Listing.h"
#include "libplinth/KVX_Format.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/fileops/KVX_DelManager.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_ZipManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tests/common/gui_script.h"
#include "tests/common/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// Processes events until done() holds; false after a bound far beyond any
// real wait (the window's own timer drives what is waited for).
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 120000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// An engine that runs until it is stopped: Pause, Continue and Stop are
// recorded, and Stop joins its thread as the real engines do.
class HeldEngine : public KVP_ProcManager {
 public:
  ~HeldEngine() override { StopProcess(0); }

  int StartProcess() override {
    m_status = KVX_PROC_RUNNING;
    m_thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop; });
      m_status = m_canceled ? KVX_PROC_CANCELED : KVX_PROC_COMPLETED;
    });
    return 1;
  }
  int Pause() override {
    if (m_status != KVX_PROC_RUNNING) return 0;
    m_status = KVX_PROC_PAUSED;
    return 1;
  }
  int Continue() override {
    if (m_status != KVX_PROC_PAUSED) return 0;
    m_status = KVX_PROC_RUNNING;
    return 1;
  }
  int StopProcess(int stopped) override {
    if (!m_thread.joinable()) return 1;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_stop = true;
      m_canceled = stopped != 0;
    }
    m_wake.notify_all();
    m_thread.join();
    m_joined = true;
    return 1;
  }
  int IsProgressReported() override { return 0; }
  uint32_t GetProgress() override { return 0; }
  uint32_t GetProcessStatus() override { return m_status; }
  const char* GetStatusString() override { return "Total: 1 KB, Files: 7"; }
  int UpdateStatusString() override { return 1; }
  KVX_ProcessLog* GetProcessLog() override { return &m_log; }
  KVP_Command* GetCommand() override { return nullptr; }
  KVX_ConfigObj* GetResults() override { return nullptr; }
  uint32_t GetTotalFiles() override { return m_files; }
  uint64_t GetTotalSpace() override { return 0; }
  uint32_t GetSupportedStatuses() override { return 0x20004; }
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t) override {
    ids[0] = 0x20000;
    ids[1] = 4;
    return 2;
  }
  const char* GetStatusName(uint32_t id) override { return GetItemName(id); }
  const char* GetStatusIcon(uint32_t id) override { return GetItemIcon(id); }
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override {
    if (id == 4) return snprintf(buffer, length, "%u", m_files.load()) > 0;
    if (id == 0x20000) return snprintf(buffer, length, "%u", m_log.GetErrorCount()) > 0;
    snprintf(buffer, length, "NA");
    return 0;
  }
  void Destroy() override {}

  std::atomic<uint32_t> m_status{KVX_PROC_IDLE};
  std::atomic<uint32_t> m_files{0};
  std::atomic<bool> m_joined{false};
  KVX_ProcessLog m_log{nullptr, nullptr};

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_canceled = false;
  std::thread m_thread;
};

QStringList Column(QTreeWidget* view, int column) {
  QStringList texts;
  for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(column);
  return texts;
}

}  // namespace

class TstProcessWindow : public QObject {
  Q_OBJECT

 private slots:
  // A real copy: rows in the engine's default order with its names, the
  // values of the finished run, and the window's end by case.
  void copyRunEndsTheWindowAsAsked_data() {
    QTest::addColumn<int>("closeWhenDone");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("showProgress");
    QTest::addColumn<bool>("closesItself");
    QTest::newRow("asked, clean run") << 1 << false << true << true;
    QTest::newRow("not asked") << 0 << false << false << false;
    QTest::newRow("asked, run with errors") << 1 << true << true << false;
  }
  void copyRunEndsTheWindowAsAsked() {
    QFETCH(int, closeWhenDone);
    QFETCH(bool, failing);
    QFETCH(bool, showProgress);
    QFETCH(bool, closesItself);
    QvTempTree tree;
    tree.Write("src/a.txt", "alpha");
    tree.Write("src/b/c.txt", "gamma");
    tree.Write("src/b/d.txt", "delta");
    tree.Write("blocker", "a file where a directory should go");
    KVX_CopyCommand command(nullptr);
    command.AddInputDir(tree.At("src").c_str());
    command.SetDestDir(failing ? tree.At("blocker/dst").c_str() : tree.At("dst").c_str());
    command.SetShowProgress(showProgress ? 1 : 0);
    KVX_CopyManager engine(nullptr, nullptr, nullptr);
    // A bar needs the selection's totals: the three files of five bytes.
    engine.SetSelection(3, 15);
    QVERIFY(engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths()));
    QVERIFY(engine.StartProcess());

    KVX_ProcessDlg dialog(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr, nullptr,
                          nullptr, &engine, "Copy", 282);
    dialog.m_closeWhenDone = closeWhenDone;
    QCOMPARE(dialog.StartProcess(), 1);
    QCOMPARE(Column(dialog.GetStatusView(), 1),
             QStringList({"Total Dirs", "Total Files", "Total Space", "Process Time", "Performance", "Errors"}));
    QCOMPARE(dialog.GetProgressBar()->isVisibleTo(&dialog), showProgress);

    bool stayedOpen = false;
    bool logShown = false;
    GuiScript script;
    script.ExpectDialog("KVX_ProcessDlg", "Copy", [&](QDialog& d) {
      auto& window = static_cast<KVX_ProcessDlg&>(d);
      if (closesItself) return KVX_DialogHandler::RunLoop;
      if (!WaitFor([&] { return window.IsFinished() != 0; })) return KVX_DialogHandler::Reject;
      stayedOpen = window.isVisible();
      if (failing) {
        window.GetLogButton()->click();
        logShown = true;
      }
      window.GetCloseButton()->click();
      return KVX_DialogHandler::Reject;
    });
    if (failing) script.ExpectDialog("KVX_ProcessLogDlg", "Process Log");
    const int result = KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(result, 1);  // the copy ended, with or without errors
    QCOMPARE(dialog.GetLastStatus(), KVX_PROC_COMPLETED);
    QCOMPARE(stayedOpen, !closesItself);
    const QStringList values = Column(dialog.GetStatusView(), 2);
    QCOMPARE(values.at(1), QString("3"));  // total files
    if (failing) {
      QVERIFY(logShown);
      QVERIFY(engine.GetProcessLog()->GetErrorCount() > 0);
      QCOMPARE(values.at(5), QString::number(engine.GetProcessLog()->GetErrorCount()));
      QCOMPARE(dialog.GetStatusLabel()->GetStatusKind(), 5u);
      QVERIFY2(dialog.GetStatusLabel()->GetText().contains("Error"), qPrintable(dialog.GetStatusLabel()->GetText()));
    } else {
      QCOMPARE(values.at(5), QString("0"));
      QVERIFY(!dialog.GetLogButton()->isVisibleTo(&dialog));
      QVERIFY(fs::exists(tree.At("dst/b/d.txt")));
      if (showProgress) QCOMPARE(dialog.GetProgressBar()->value(), 100);
    }
  }

  // A real delete held by its file delay: the rows follow it, Pause and
  // Continue reach it and turn the button, Stop cuts the delay short (status
  // 17) and the window closes once the engine ended; what was not deleted
  // yet stays.
  void pauseContinueAndStopHoldARealDelete() {
    QvTempTree tree;
    for (const char* name : {"in/a.txt", "in/b.txt", "in/c.txt", "in/d.txt"}) tree.Write(name, "bytes");
    KVX_DelCommand command(nullptr);
    command.AddInputDir(tree.At("in").c_str());
    command.SetDeleteEmptyDirs(1);
    command.SetFileDelay(3600000);  // an hour after each file: only a stop ends it
    KVX_DelManager engine(nullptr, nullptr, nullptr);
    QVERIFY(engine.Init(&command, nullptr, KVX_Listing::UserNamedPaths()));
    QVERIFY(engine.StartProcess());
    KVX_ProcessDlg dialog(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr, nullptr,
                          nullptr, &engine, "Delete", 282);
    dialog.m_closeWhenDone = 1;
    QCOMPARE(dialog.StartProcess(), 1);
    QCOMPARE(Column(dialog.GetStatusView(), 1),
             QStringList({"Total Dirs", "Total Files", "Total Space", "Process Time", "Performance", "Errors"}));

    uint32_t pausedStatus = 0;
    uint32_t continuedStatus = 0;
    uint32_t statusAfterStop = 0;
    QString filesShown;
    QStringList pauseTexts;
    GuiScript script;
    script.ExpectDialog("KVX_ProcessDlg", "Delete", [&](QDialog& d) {
      auto& window = static_cast<KVX_ProcessDlg&>(d);
      // The first file is gone and the engine sleeps after it.
      if (!WaitFor([&] { return window.GetStatusView()->topLevelItem(1)->text(2) == "1"; }))
        return KVX_DialogHandler::Reject;
      filesShown = window.GetStatusView()->topLevelItem(1)->text(2);
      window.GetPauseButton()->click();
      pausedStatus = engine.GetProcessStatus();
      pauseTexts << window.GetPauseButton()->text();
      window.GetPauseButton()->click();
      continuedStatus = engine.GetProcessStatus();
      pauseTexts << window.GetPauseButton()->text();
      window.GetStopButton()->click();
      if (!WaitFor([&] { return window.IsFinished() != 0; })) return KVX_DialogHandler::Accept;
      statusAfterStop = engine.GetProcessStatus();
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(filesShown, QString("1"));
    QCOMPARE(pausedStatus, KVX_PROC_PAUSED);
    QCOMPARE(continuedStatus, KVX_PROC_RUNNING);
    QCOMPARE(pauseTexts, QStringList({"Continue", "Pause"}));
    QCOMPARE(statusAfterStop, KVX_PROC_CANCELED);
    int left = 0;
    for (const char* name : {"in/a.txt", "in/b.txt", "in/c.txt", "in/d.txt"}) left += fs::exists(tree.At(name)) ? 1 : 0;
    QCOMPARE(left, 3);
  }

  // Stop pressed while a thread of a real engine is inside a file of a
  // selection past the engine's task pool: the click returns while the
  // engine still runs (the thread is held until after it), the window ends
  // on the engine's recorded end, and a stopped archive leaves nothing.
  void stopNeverWaitsForARealEngine_data() {
    QTest::addColumn<bool>("zip");
    QTest::newRow("hash signatures") << false;
    QTest::newRow("compress and copy") << true;
  }
  void stopNeverWaitsForARealEngine() {
    QFETCH(bool, zip);
    QvTempTree tree;
    std::unique_ptr<KVX_FileOpEngine> engine;
    std::vector<std::string> inputs;
    for (int i = 0; i < 300; ++i) {
      inputs.push_back("sel/f" + std::to_string(i));
      tree.Write(inputs.back(), std::string(100 + i, 'q'));
    }
    fs::create_directories(tree.At("out"));
    if (zip) {
      KVX_ZipCommand command(nullptr);
      for (const std::string& input : inputs) command.AddInputDir(tree.At(input).c_str());
      command.SetDestDir(tree.At("out").c_str());
      command.SetDestFile("all.zip");
      command.SetShowProgress(1);
      auto* manager = new KVX_ZipManager(nullptr, nullptr, nullptr);
      engine.reset(manager);
      QVERIFY(manager->Init(&command, KVX_Listing::UserNamedPaths()));
    } else {
      KVX_HashCommand command(nullptr);
      for (const std::string& input : inputs) command.AddInputDir(tree.At(input).c_str());
      command.SetProcessThreads(2);
      auto* manager = new KVX_HashManager(nullptr, nullptr, nullptr);
      engine.reset(manager);
      QVERIFY(manager->Init(&command));
    }
    struct Gate {
      std::mutex lock;
      std::condition_variable wake;
      bool entered = false;
      bool open = false;
      static int Hold(KVX_FileTask*, void* context) {
        auto* gate = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> guard(gate->lock);
        gate->entered = true;
        gate->wake.notify_all();
        gate->wake.wait(guard, [gate] { return gate->open; });
        return 1;
      }
    } gate;
    engine->SetFileCallback(&Gate::Hold, &gate);
    QVERIFY(engine->StartProcess());
    {
      std::unique_lock<std::mutex> guard(gate.lock);
      gate.wake.wait(guard, [&] { return gate.entered; });
    }
    KVX_ProcessDlg dialog(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr, nullptr,
                          nullptr, engine.get(), "Files", 282);
    QCOMPARE(dialog.StartProcess(), 1);
    bool runningAfterClick = false;
    QString textAfterClick;
    GuiScript script;
    script.ExpectDialog("KVX_ProcessDlg", "Files", [&](QDialog& d) {
      auto& window = static_cast<KVX_ProcessDlg&>(d);
      window.GetStopButton()->click();
      runningAfterClick = engine->IsRunning() != 0;
      textAfterClick = window.GetStatusLabel()->GetText();
      {
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.open = true;
      }
      gate.wake.notify_all();
      if (!WaitFor([&] { return window.IsFinished() != 0; })) return KVX_DialogHandler::Accept;
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(runningAfterClick);
    QCOMPARE(textAfterClick, QString("Stopping ..."));
    QCOMPARE(dialog.GetLastStatus(), KVX_PROC_CANCELED);
    QCOMPARE(engine->GetProcessStatus(), KVX_PROC_CANCELED);
    QVERIFY(fs::is_empty(tree.At("out")));
  }

  // A zip of a 3000-file folder held at its 86th file: the window shows the
  // selection's totals, not the files done so far, and its status line shows
  // whole however long the engine's figures make it.
  void zipWindowShowsTheWholeSelectionWhileRunning() {
    QvTempTree tree;
    uint64_t bytes = 0;
    for (int i = 0; i < 3000; ++i) {
      const std::string text = std::string(2000 + i % 700, static_cast<char>('a' + i % 26));
      tree.Write("sel/d" + std::to_string(i % 11) + "/f" + std::to_string(i) + ".txt", text);
      bytes += text.size();
    }
    fs::create_directories(tree.At("out"));
    KVX_ZipCommand command(nullptr);
    command.AddInputDir(tree.At("sel").c_str());
    command.SetDestDir(tree.At("out").c_str());
    command.SetDestFile("all.zip");
    command.SetShowProgress(1);
    command.SetStreamCount(1);
    KVX_ZipManager engine(nullptr, nullptr, nullptr);
    QVERIFY(engine.Init(&command, KVX_Listing::UserNamedPaths()));
    struct Gate {
      std::mutex lock;
      std::condition_variable wake;
      int pass = 85;
      bool open = false;
      static int Hold(KVX_FileTask*, void* context) {
        auto* gate = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> guard(gate->lock);
        if (gate->pass > 0 && gate->pass--) return 1;
        gate->wake.wait(guard, [gate] { return gate->open; });
        return 1;
      }
    } gate;
    engine.SetFileCallback(&Gate::Hold, &gate);
    QVERIFY(engine.StartProcess());
    KVX_ProcessDlg dialog(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr, nullptr, nullptr,
                          &engine, "Compress", 312);
    QCOMPARE(dialog.StartProcess(), 1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* rows = dialog.GetStatusView();
    auto value = [&](const char* name) {
      for (int i = 0; i < rows->topLevelItemCount(); ++i)
        if (rows->topLevelItem(i)->text(1) == name) return rows->topLevelItem(i)->text(2);
      return QString();
    };
    char whole[260];
    KVX_FormatSize(bytes, whole, sizeof whole);
    QVERIFY2(WaitFor([&] {
               return value("Processed Files") == "85" && value("Total Files") == "3000" &&
                      value("Total Space") == whole && dialog.GetStatusLabel()->GetText().startsWith("Compressed: ");
             }),
             qPrintable(value("Processed Files") + " " + value("Total Files") + " " + value("Total Space")));
    QLabel* line = dialog.GetStatusLabel()->GetTextLabel();
    QVERIFY2(line->wordWrap() && line->heightForWidth(line->width()) <= line->height(), qPrintable(line->text()));
    if (!qEnvironmentVariableIsEmpty("QV_SHOTS")) dialog.grab().save(qEnvironmentVariable("QV_SHOTS") + "/zip_running.png");
    engine.RequestStop(1);
    {
      std::lock_guard<std::mutex> guard(gate.lock);
      gate.open = true;
    }
    gate.wake.notify_all();
    QVERIFY(WaitFor([&] { return dialog.IsFinished() != 0; }));
  }

  // Closing the window while the engine runs stops the engine; errors logged
  // before the stop keep the window open on them.
  void closingWhileRunningStopsTheEngine() {
    HeldEngine engine;
    QVERIFY(engine.StartProcess());
    engine.m_log.AddOperation("/srv/a", "Cannot open the file");
    KVX_ProcessDlg dialog(nullptr, Qt::WindowTitleHint, nullptr, nullptr, nullptr, nullptr, &engine, "Hash", 282);
    QCOMPARE(dialog.StartProcess(), 1);
    bool openAfterStop = false;
    GuiScript script;
    script.ExpectDialog("KVX_ProcessDlg", "Hash", [&](QDialog& d) {
      auto& window = static_cast<KVX_ProcessDlg&>(d);
      window.close();
      openAfterStop = window.isVisible() && window.IsFinished();
      window.GetCloseButton()->click();
      return KVX_DialogHandler::Reject;
    });
    KVX_DialogRunner::Run(dialog);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(engine.m_joined);
    QCOMPARE(engine.m_status.load(), KVX_PROC_CANCELED);
    QVERIFY(openAfterStop);
    QCOMPARE(dialog.GetStatusLabel()->GetText(), QString("1 Error, See The Process Log"));
  }
};

QTEST_MAIN(TstProcessWindow)
#include "tst_process_window.moc"
