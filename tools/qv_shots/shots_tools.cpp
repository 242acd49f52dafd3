// The results window's tools: the search window, the search results, and
// the window that follows the post-analysis actions while they run and once
// they ended.
#include <cstdint>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/scan/KVX_ActionsCtrl.h"
#include "libtrestleui/KVX_ActionsCtrlDlg.h"
#include "libtrestleui/KVX_FindDialog.h"
#include "libtrestleui/KVX_SearchResultsDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// A controller that stays where the shot puts it.
class StillActions : public KVX_ActionsCtrl {
 public:
  // Only the pointer to the text is kept, so the text must outlive the object; the string literals
  // passed below do.
  StillActions(uint32_t status, uint32_t progress, const char* text)
      : m_status(status), m_progress(progress), m_text(text) {}
  // The answers are fixed at construction, so the picture does not depend on how often or when the
  // dialog asks.
  uint32_t GetProcessStatus() override { return m_status; }
  uint32_t GetProgress() override { return m_progress; }
  // Reports 1 but changes nothing: status, progress and text stay as they were.
  int StopAll() override { return 1; }
  const char* GetStatusString() override { return m_text; }
  // Left empty because the instances are function statics, which must not be deleted.
  void Destroy() override {}

 private:
  uint32_t m_status;
  uint32_t m_progress;
  const char* m_text;
};

}  // namespace

QV_SHOT(actions_progress) {
  // The arguments are status, progress and text. A progress of 33 fits the text: one of three
  // actions done, the second under way.
  static StillActions running(11, 33, "Executing Action 2 of 3 ...");
  auto* dialog = new KVX_ActionsCtrlDlg(nullptr, &running, 0);
  dialog->StartProcess();
  return dialog;
}

QV_SHOT(actions_progress_ended) {
  // Here 66 matches two of three actions. Nothing ties the number to the text, so change them
  // together.
  static StillActions ended(22, 66, "2 of 3 Actions Executed (With Errors)");
  auto* dialog = new KVX_ActionsCtrlDlg(nullptr, &ended, 0);
  dialog->StartProcess();
  return dialog;
}

QV_SHOT(search_files) {
  static KVX_SearchCommand command(nullptr);
  static KVX_SearchRuleFactory factory(nullptr, 1);
  // Command and factory are static, so the rule is added only while the list is empty; a second
  // run would otherwise add it twice.
  if (command.GetSearchRules()->GetRuleCount() == 0) {
    KVX_SearchRule* rule = nullptr;
    // The rule pointer is used only if AddRule succeeds. The cast is unchecked and relies on the
    // extension type asked for here, so type and class must change together.
    if (command.GetSearchRules()->AddRule(&factory, KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID))
      static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("iso img vmdk");
    command.SetMaxSearchResult(1000);
  }
  auto* dialog = new KVX_FindDialog(nullptr, nullptr, nullptr, nullptr, &command, "Search Files");
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(search_results) {
  static KVX_SearchReport report;
  // The count set at the end of this block closes it for later runs, so the rows are not added
  // twice.
  if (report.GetResultCount() == 0) {
    const struct {
      const char* path;
      uint64_t size;
      const char* owner;
    } kFiles[] = {{"/srv/share/images/debian-12.4.0-amd64-DVD-1.iso", 3994091520ULL, "ada"},
                  {"/srv/share/vm/build-runner/disk0.vmdk", 21474836480ULL, "buildbot"},
                  {"/home/ada/Downloads/rescue.img", 734003200ULL, "ada"}};
    uint64_t space = 0;
    for (const auto& file : kFiles) {
      KVX_ConfigObj* node = report.GetResults()->AddConfigObj("Result");
      node->AddField("FullName", file.path, 0);
      node->AddField("Size", file.size, 0);
      node->AddField("UserName", file.owner, 0);
      node->AddField("Rule", "File extension is one of \"ISO IMG VMDK\"", 0);
      // The space is summed from the rows, 26202931200 bytes for these three.
      space += file.size;
    }
    // Both counts are typed in, so a new row needs them raised as well.
    report.SetResultCount(3);
    report.SetResultFiles(3);
    report.SetResultSpace(space);
    // These totals are made up and not derived from the rows.
    report.SetTotalFiles(184233);
    report.SetTotalSpace(912345678901ULL);
  }
  auto* dialog = new KVX_SearchResultsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, &report, nullptr);
  dialog->UpdateDialog();
  return dialog;
}
