// The layer's dialogs: progress, loading and filter windows over a running
// worker, the entry and option dialogs, the process log, report information,
// the disk space monitor editor and chart, and the custom filter sets.
#include <QTreeWidget>
#include <string>

#include "libplinth/KVX_DataQueue.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"
#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestle/cls/KVX_ViewClassifier.h"
#include "libtrestleui/KVX_ChartOptionsDlg.h"
#include "libtrestleui/KVX_EmailOptionsDlg.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_FilterProgressDlg.h"
#include "libtrestleui/KVX_InputDlg.h"
#include "libtrestleui/KVX_ProcessLogDlg.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "libtrestleui/KVX_ReportInfoDlgEx.h"
#include "libtrestleui/KVX_SearchRulesSetDlg.h"
#include "libtrestleui/KVX_SpaceMonChartDlg.h"
#include "libtrestleui/KVX_SpaceMonDlg.h"
#include "libtrestleui/KVX_ViewLimitDlg.h"
#include "libtrestleui/KVX_ViewLoaderDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// A worker twelve minutes into loading a large report.
class SampleWorker : public KVX_ProgressObj, public KVX_ViewClassifier {
 public:
  uint32_t GetProgress() override { return 42; }
  void SetProgress(uint32_t) override {}
  uint32_t GetProcessStatus() override { return 11; }
  const char* GetStatusString() override { return "Please Wait, Loading Disk Space Analysis Report ..."; }
  const char* GetStatusStringEx() override { return "Loading Report File"; }
  uint64_t GetStartTime() override { return m_start; }
  uint32_t GetTotalFiles() override { return 1234567; }
  uint64_t GetTotalSpace() override { return 987654321012ull; }
  // Does nothing because the sample workers are function statics: a window that calls this when it
  // ends must not free them.
  void Destroy() override {}

 private:
  // 754 seconds is 12 minutes 34 seconds, scaled by ten million clock units a second. The product,
  // 7,540,000,000, does not fit in 32 bits, hence the ull. The start is taken once, when the
  // worker is built, so it lies further back the later a shot uses it.
  uint64_t m_start = KVX_GetAbsTime() - 754ull * 10000000ull;
};

// Built on the first call and shared by the progress, filter and loader shots. The dialogs get its
// address and are still in use after their shot returns, so it must not be a local.
SampleWorker& Worker() {
  static SampleWorker worker;
  return worker;
}

// The one monitor behind the editor, action and chart shots. Whichever runs first fills it and the
// others get the same object; without the filled flag each call would add the two actions again.
KVX_SpaceMon& Monitor() {
  static KVX_SpaceMon monitor;
  static bool filled = false;
  if (!filled) {
    filled = true;
    monitor.SetPath("/srv");
    monitor.SetEnabled(1);
    monitor.SetFrequency(15);
    monitor.SetAutoDisable(1);
    monitor.SetMaxErrorCount(5);
    auto* action = new KVX_SpaceMonAction();
    action->SetCondType(KVX_SPACE_COND_LESS);
    action->SetCondValue(20);
    action->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
    action->SetSendEmail(1);
    action->SetEmailAddress("storage@example.org");
    // An action the monitor does not take still belongs to this function and is destroyed here;
    // one it takes is left to it, and the pointer is not used again.
    if (!monitor.AddAction(action)) action->Destroy();
    auto* critical = new KVX_SpaceMonAction();
    critical->SetCondType(KVX_SPACE_COND_LESS);
    // With 16 percent free, below 20 but not below 5, the sample meets the first action's
    // condition and not this one.
    critical->SetCondValue(5);
    critical->SetCondUnits(KVX_SPACE_UNITS_PERCENT_FREE);
    critical->SetRepStatus(5);
    critical->SetRepStatusString("Disk almost full");
    critical->SetExecuteCommand(1);
    critical->SetCommandType(KVX_SPACE_CMD_NAMED);
    critical->SetCommandName("Shared Media");
    critical->SetRepeatAction(1);
    critical->SetRepeatTimeValue(1);
    critical->SetRepeatTimeUnits(2);
    if (!monitor.AddAction(critical)) critical->Destroy();
    monitor.SetStatus(1);
    monitor.SetRepStatus(4);
    monitor.SetStatusString("Free space below 20 %");
    // 80 of 500 is 16 percent. The percentage and the status text are set by hand, so change them
    // together with the sizes. The ull keeps the shift in 64 bits; 500 << 30 overflows an int.
    monitor.SetTotalDiskSpace(500ull << 30);
    monitor.SetFreeDiskSpace(80ull << 30);
    monitor.SetFreeSpacePercent(16.0);
    monitor.SetUpdateTime(KVX_GetAbsTime());
  }
  return monitor;
}

}  // namespace

// A report load the database refused mid-read, in the database's words
// (with an ESC in them), as the reporter's status gives them.
QV_SHOT(dlg_progress_database_failure) {
  class Failed : public SampleWorker {
   public:
    uint32_t GetProcessStatus() override { return 0; }
    uint32_t GetProgress() override { return 23; }
    uint32_t GetRepStatus() override { return 5; }
    const char* GetStatusString() override {
      return "KVX_SizeReporter::LoadSqlReport: cannot load SQL database report 7 - KVX_SqlManager::LoadReportBody: "
             "[HY000] [unixODBC]table qv_report_data of the reports database on fileserver-02: \x1b[2Jthe row went "
             "while it was read\n(SQLITE_SCHEMA 17); the database host said it drops connections idle for 300 "
             "seconds";
    }
  };
  static Failed worker;
  auto* dialog = new KVX_ProgressDlgEx(nullptr, &worker, 1, 1);
  // The inherited worker still answers 1234567 files; hiding the totals keeps them out of the
  // picture of a failed load.
  dialog->HideTotals();
  dialog->StartProcess();
  return dialog;
}

QV_SHOT(dlg_progress) {
  auto* dialog = new KVX_ProgressDlgEx(nullptr, &Worker(), 1, 1);
  dialog->StartProcess();
  return dialog;
}

QV_SHOT(dlg_filter_progress) { return new KVX_FilterProgressDlg(nullptr, &Worker()); }

QV_SHOT(dlg_view_loader) {
  static KVX_DataQueue<QTreeWidgetItem*> queue(16);
  static QTreeWidget view;
  auto* dialog = new KVX_ViewLoaderDlg(nullptr, &Worker(), &view, &queue, 1, 1);
  dialog->StartProcess();
  return dialog;
}

QV_SHOT(dlg_view_limit) { return new KVX_ViewLimitDlg(nullptr, 254321, 100000, 10000, "files"); }

QV_SHOT(dlg_entry) {
  auto* dialog = new KVX_EntryDlg(nullptr, "Add Batch Analysis Command", 0);
  dialog->AddEntry("Command Name:", "Nightly servers", 130);
  return dialog;
}

QV_SHOT(dlg_input) {
  auto* dialog = new KVX_InputDlg(nullptr, "Add Exclude Directory", 1, 1);
  dialog->FillDialog("/srv/data/cache");
  return dialog;
}

QV_SHOT(dlg_email_options) {
  static KVX_EmailOptions options;
  options.SetSubject("Weekly disk report");
  auto* dialog = new KVX_EmailOptionsDlg(nullptr, "Send Report Options", &options);
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(dlg_chart_options) {
  // A local is enough only as long as FillDialog takes its values during the call: the chart is
  // gone when the dialog is shown.
  KVX_ChartData chart;
  chart.SetTitle("Disk Space Usage");
  chart.SetFooter("srv01 - 2026-12-13");
  auto* dialog = new KVX_ChartOptionsDlg(nullptr);
  dialog->FillDialog(&chart);
  return dialog;
}

QV_SHOT(dlg_process_log) {
  static KVX_ProcessLog log(nullptr, nullptr);
  // The log is static and keeps its rows between calls; clearing it first stops a second run from
  // listing both entries twice.
  log.ClearAll();
  log.AddOperation("/srv/data/private/accounts.db", "Permission denied");
  log.AddOperation("/srv/data/tmp/session-4711", "No such file or directory");
  auto* dialog = new KVX_ProcessLogDlg(nullptr, &log);
  dialog->UpdateLogView();
  return dialog;
}

// Names holding an escape sequence and bidirectional controls: shown as
// escapes, not as boxes or reordered.
QV_SHOT(dlg_process_log_hidden_chars) {
  static KVX_ProcessLog log(nullptr, nullptr);
  log.ClearAll();
  log.AddOperation("/srv/data/esc\x1B[2Jclear.txt", "Permission denied");
  // The bytes E2 80 AE are U+202E, the right-to-left override. Drawn raw, the name would read as
  // invoiceexe.jpg.
  log.AddOperation("/srv/data/invoice\xE2\x80\xAEgpj.exe", "No such file or directory");
  // D8 9C is U+061C, the Arabic letter mark. The literal is split because 2 is a hex digit:
  // joined, the escape would run on into the 2024 and no longer be one byte.
  log.AddOperation("/srv/data/Inv\xD8\x9C" "2024-03.pdf", "Permission denied");
  auto* dialog = new KVX_ProcessLogDlg(nullptr, &log);
  dialog->UpdateLogView();
  return dialog;
}

QV_SHOT(dlg_report_info_hidden_chars) {
  KVX_SizeReportInfo info;
  info.SetReportTitle("Weekly\xE2\x80\xA8Report");
  info.SetCommandName("bidi\xE2\x80\xAEgpj.exe");
  info.SetInputDescription("/srv/Inv\xD8\x9C" "2024-03.pdf");
  info.SetHostName("srv01");
  // E2 80 8B is U+200B, the zero width space. The next letter, a, is a hex digit, so the literal
  // is split here as well.
  info.SetUserName("vov\xE2\x80\x8B" "ad");
  info.SetDate("2026-12-13");
  info.SetTime("06:00:00");
  info.SetTotalFiles(12);
  auto* dialog = new KVX_ReportInfoDlgEx(nullptr, "Weekly\xE2\x80\xA8Report");
  dialog->InitDialog(&info);
  return dialog;
}

QV_SHOT(dlg_report_info) {
  KVX_SizeReportInfo info;
  info.SetReportTitle("Disk Space Analysis Report");
  info.SetCommandName("Servers");
  info.SetInputDescription("/srv, /home");
  info.SetHostName("srv01");
  info.SetUserName("vovad");
  info.SetDate("2026-12-13");
  info.SetTime("06:00:00");
  info.SetProcessTime(3723000);
  info.SetFilesPerSec(15234);
  info.SetTotalDirs(12345);
  // The totals are the sums of the processed and excluded parts: 1234000 + 567 = 1234567 files,
  // and 987000000000 + 654321012 = 987654321012 for the space. Keep that when changing one of
  // them.
  info.SetTotalFiles(1234567);
  info.SetTotalSpace(987654321012ull);
  info.SetProcessedFiles(1234000);
  info.SetProcessedSpace(987000000000ull);
  info.SetExcludedFiles(567);
  info.SetExcludedSpace(654321012);
  info.SetErrorCount(3);
  info.SetProcessStatus(22);
  auto* dialog = new KVX_ReportInfoDlgEx(nullptr, "Disk Space Analysis Report");
  dialog->InitDialog(&info);
  return dialog;
}

QV_SHOT(dlg_space_monitor) {
  auto* dialog = new KVX_SpaceMonDlg(nullptr, nullptr);
  dialog->FillDialog(&Monitor());
  return dialog;
}

QV_SHOT(dlg_space_monitor_action) {
  auto* dialog = new KVX_SpaceMonActionDlg(nullptr, "Edit Monitor Action");
  // Takes the head of the shared monitor's list, so Monitor() has to hold at least one action.
  dialog->FillDialog(Monitor().GetActionList()->GetHead()->GetPayload());
  return dialog;
}

QV_SHOT(dlg_space_monitor_chart) {
  auto* dialog = new KVX_SpaceMonChartDlg(nullptr, nullptr, &Monitor());
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(dlg_custom_filters) {
  // Locals are destroyed in reverse order, so the set goes first, then the list, and the factory
  // that made the rules last. All of them are gone once the function returns, so FillDialog must
  // not hold on to the set.
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList temporary(nullptr);
  temporary.SetRuleLogic(KVX_LOGIC_AND);
  KVX_SearchRule* rule = nullptr;
  std::string descriptor;
  if (temporary.AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID)) {
    // This rule is set from one descriptor string, joined from type, code and values; the size
    // rule below goes through GetValues and SetValues instead.
    KVX_RuleJoinDescriptor(KVX_RULE_FILE_NAME, "REGEX", {"^tmp"}, &descriptor);
    rule->Init(descriptor.c_str());
  }
  if (temporary.AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, KVX_NO_ID)) {
    tagKVX_RULE_VALUES values;
    rule->GetValues(&values);
    values.code = "GT";
    values.values = {"100", "0"};
    values.unit = 2;
    char message[256];
    rule->SetValues(values, message, sizeof message);
  }
  KVX_SearchRuleSet set(nullptr);
  set.AddRuleList("Temporary", &factory, &temporary);
  set.AddRuleList("Custom Filter 1", nullptr, nullptr);
  auto* dialog = new KVX_SearchRulesSetDlg(nullptr, nullptr, nullptr, nullptr, "Custom File Filters", "Custom Filter");
  dialog->FillDialog(&set);
  return dialog;
}
