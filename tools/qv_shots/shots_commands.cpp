// The analysis command dialog and each page of its options dialog, over a
// sample command with inputs, a saved and sent report, rules and excluded
// directories.
#include <QStackedWidget>
#include <QTreeWidget>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvgui/commands/KVX_SizeCommandDlg.h"
#include "libqvgui/commands/KVX_SizeCommandTab.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Lives as long as the program: the dialogs borrow all of it.
struct Sample {
  KVP_Config config{KVP_PRODUCT_TYPE};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};
  KVX_SizeCommand command{&user};

  Sample() {
    command.SetName("Home and Projects");
    command.AddInputDir("/home");
    command.AddInputDir("/srv/projects");
    command.AddInput(KVX_INPUT_FILE, "/var/log/syslog");
    command.SetReportTitle("Weekly Disk Space Usage");
    command.SetReportLevels(5);
    command.SetFilesPerDir(100);
    command.SetSaveReport(1);
    command.SetSaveReportFormat(6);
    command.SetSaveReportMode(5);
    command.SetSaveReportFile("/srv/reports/weekly");
    command.SetMaxScanThreads(4);
    command.SetPerfMode(1);
    command.SetSendReport(1);
    command.SetSendReportFormat(0);
    command.SetSendReportMode(116);
    command.SetSendReportAddress("storage-team@example.org");
    command.SetShowUsers(1);
    command.AddExcludeDir("/proc");
    command.AddExcludeDir("$HOME/.cache");
    command.AddExcludeDir("/srv/projects/build");
    KVX_SearchRuleFactory factory(&user, 1);
    KVX_SearchRule* rule = nullptr;
    if (command.GetSearchRules()->AddRule(&factory, KVX_RULE_EXTENSION, &rule, static_cast<uint32_t>(-1),
                                          static_cast<uint32_t>(-1))) {
      tagKVX_RULE_VALUES v;
      rule->GetValues(&v);
      v.code = "EQ";
      v.values = {"iso;img;vmdk"};
      char message[256];
      rule->SetValues(v, message, sizeof(message));
    }
  }
};

Sample& TheSample() {
  static Sample sample;
  return sample;
}

QWidget* OptionsOn(int row) {
  Sample& s = TheSample();
  auto* dialog = new KVX_SizeCommandDlg(nullptr, &s.config, &s.user, &s.options, &s.command);
  dialog->FillDialog(&s.command);
  QTreeWidgetItem* item = dialog->GetTabList()->topLevelItem(row);
  dialog->GetTabList()->setCurrentItem(item);
  dialog->GetTabStack()->setCurrentWidget(dialog->GetTab(item->text(1).toUtf8().constData()));
  return dialog;
}

}  // namespace

QV_SHOT(cmd_size_dialog) {
  Sample& s = TheSample();
  auto* dialog = new KVX_SizeDlg(nullptr, &s.config, &s.user, &s.options, &s.command, 1);
  dialog->FillDialog(&s.command);
  return dialog;
}

// A command whose name holds a line separator and whose inputs hold an
// Arabic letter mark and an escape sequence: the title and the list show
// them as escapes, on one line and in the order of their characters.
QV_SHOT(cmd_size_dialog_hidden_chars) {
  Sample& s = TheSample();
  static KVX_SizeCommand command{&s.user};
  if (command.GetInputs()->Count() == 0) {
    command.SetName("Nightly\xE2\x80\xA8Completed");
    command.AddInputDir("/srv/Inv\xD8\x9C" "2024-03.pdf");
    command.AddInputDir("/srv/bidi\xE2\x80\xAEgpj.exe");
    command.AddInputDir("/srv/esc\x1B[31mred");
  }
  auto* dialog = new KVX_SizeDlg(nullptr, &s.config, &s.user, &s.options, &command, 1);
  dialog->FillDialog(&command);
  return dialog;
}

QV_SHOT(cmd_options_general) { return OptionsOn(0); }
QV_SHOT(cmd_options_advanced) { return OptionsOn(1); }
QV_SHOT(cmd_options_rules) { return OptionsOn(2); }
QV_SHOT(cmd_options_exclude) { return OptionsOn(3); }
