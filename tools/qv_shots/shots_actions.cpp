// Post-analysis actions: the action editor, the options dialog on its
// Actions page, the preview of the actions an analysis triggered, and the
// command picker of the periodic jobs.
#include <QStackedWidget>
#include <QTreeWidget>

#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/commands/KVX_CommandSelectDlg.h"
#include "libqvgui/commands/KVX_SizeActionDlg.h"
#include "libqvgui/commands/KVX_SizeActionsDlg.h"
#include "libqvgui/commands/KVX_SizeCommandDlg.h"
#include "libqvgui/commands/KVX_SizeCommandTab.h"
#include "tools/qv_shots/shots.h"

namespace {

// Built on first use, which is when a shot runs from main and the QApplication already exists. It
// outlives every window that was handed its address, since main deletes the windows before statics
// are destroyed.
KVP_Config& Config() {
  static KVP_Config config(KVP_PRODUCT_TYPE);
  return config;
}

// A user with three commands and mail set up.
KVX_SizeConfigUser& User() {
  // Config() runs while this static is being constructed, so the configuration is complete before
  // the user and is destroyed after it.
  static KVX_SizeConfigUser user(&Config(), nullptr);
  // Several shots share this user; without the flag each call of User() would add the same three
  // commands again.
  static bool filled = false;
  if (!filled) {
    filled = true;
    user.SetEnableEmail(1);
    for (const char* name : {"Home directories", "Project shares", "Scratch volumes"}) {
      auto* command = new KVX_SizeCommand(&user);
      command->SetName(name);
      // An accepted command stays with the list, so it is released here only when the list refuses
      // it.
      if (!user.GetCommandList()->AddCommand(command, nullptr)) command->Destroy();
    }
  }
  return user;
}

// Four of the numbers stand side by side with the same type, so the compiler does not notice a
// swap. For example (1, "/home", 0, 20, 2, 10, ...) sets mode 1, type 0, value 20, units 2 and
// action type 10.
void SetAction(KVX_SizeAction* action, uint32_t mode, const char* dir, uint32_t type, uint32_t value,
               uint32_t units, uint32_t actionType, const char* actionValue) {
  action->SetCondMode(mode);
  action->SetCondDir(dir);
  action->SetCondType(type);
  action->SetCondValue(value);
  action->SetCondUnits(units);
  action->SetActionType(actionType);
  action->SetActionValue(actionValue);
}

}  // namespace

QV_SHOT(action_editor) {
  // Static because the dialog gets its address and is shown and grabbed only after this function
  // has returned.
  static KVX_SizeAction action;
  SetAction(&action, 1, "/srv/projects", 0, 500, 2, 10, "/srv/reports/projects");
  auto* dialog = new KVX_SizeActionDlg(nullptr, &Config(), &User(), nullptr, &action);
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(action_page) {
  static KVX_SizeCommand command(&User());
  static bool filled = false;
  if (!filled) {
    filled = true;
    KVX_SizeAction* action = nullptr;
    KVX_SizeActionList* actions = command.GetActionList();
    // AddAction hands the new entry back through the pointer, which is reused for each row and may
    // be written to only when the call succeeded.
    if (actions->AddAction(&action)) SetAction(action, 0, "", 0, 90, 7, 0, "storage@example.org");
    if (actions->AddAction(&action)) SetAction(action, 1, "/home", 0, 20, 2, 10, "/srv/reports/home");
    if (actions->AddAction(&action)) SetAction(action, 2, "/var/tmp", 0, 100000, 0, 5, "/usr/local/bin/clean-tmp");
    actions->SetActionsMode(1);
  }
  auto* dialog = new KVX_SizeCommandDlg(nullptr, &Config(), &User(), nullptr, &command);
  dialog->FillDialog(&command);
  // Shown on the Actions page, its row selected.
  QTreeWidget* pages = dialog->GetTabList();
  // The page is looked up by the text in column 1, so its position may change. If no row matches,
  // the dialog stays on the page it opened with.
  for (int row = 0; row < pages->topLevelItemCount(); ++row)
    if (pages->topLevelItem(row)->text(1) == QLatin1String("Actions")) {
      pages->setCurrentItem(pages->topLevelItem(row));
      // The stack is switched as well, so that the visible page agrees with the selected row.
      dialog->GetTabStack()->setCurrentWidget(dialog->GetTab("Actions"));
    }
  return dialog;
}

QV_SHOT(actions_preview) {
  static KVX_SizeReport report(&Config(), &User(), nullptr);
  static bool filled = false;
  if (!filled) {
    filled = true;
    struct Row {
      const char* dir;
      uint32_t value, units, type, status;
      const char* actionValue;
    };
    // The numbers are value, units, type and status. The first two rows differ only in directory
    // and status (1 and 0), so one action appears in both states.
    const Row rows[] = {{"/home/anna", 20, 2, 10, 1, "/srv/reports/home"},
                        {"/home/bernd", 20, 2, 10, 0, "/srv/reports/home"},
                        {"/srv/projects/atlas", 500, 2, 17, 1, "storage@example.org"},
                        {"/var/tmp", 100000, 0, 5, 0, "/usr/local/bin/clean-tmp"}};
    uint32_t id = 1;
    for (const Row& row : rows) {
      // Each result is allocated separately because the list receives the pointer; adding at the
      // tail keeps the order of the table, with ids 1 to 4.
      auto* result = new KVX_SizeActionResult;
      result->SetResultId(id++);
      result->SetDirName(row.dir);
      result->SetCondValue(row.value);
      result->SetCondUnits(row.units);
      result->SetActionType(row.type);
      result->SetActionValue(row.actionValue);
      result->SetProcessStatus(row.status);
      report.GetActionsResultList()->AddItemToTail(result);
    }
  }
  auto* dialog = new KVX_SizeActionsDlg(nullptr, &report);
  dialog->UpdateDialog();
  return dialog;
}

QV_SHOT(command_picker) {
  auto* dialog = new KVX_CommandSelectDlg(nullptr, &User());
  dialog->UpdateDialog();
  auto* head = User().GetCommandList()->GetHead();
  // Selects the second command by its id. With fewer than two commands nothing is selected here,
  // and the picker is still shown.
  if (head != nullptr && head->GetNext() != nullptr) dialog->SelectCommand(head->GetNext()->GetPayload()->GetId());
  return dialog;
}
