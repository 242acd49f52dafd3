// The main window's menus, tool bar, Wizard menu, commands context menu,
// keyboard shortcuts and dialog launchers.
#include <vector>
#include <string>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <cstring>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

namespace {

// Builds the window's menus and tool bar and turns a click or key press into a call of one of the
// window's slots. Menu entries and plain tool buttons name their slot as text and go through
// BindAction, which connects them and disables those whose slot does not exist. Key presses skip
// the actions: they are looked up in the client user's shortcut list and call the slots directly.
// InitToolBar creates the buttons without icons, and UpdateToolBarButtons later dresses them for
// the current layout by walking the same table. CheckConnected and GetEntryText are helpers the
// launched operations use before and during their dialogs.
struct ToolButtonRow {
  const char* text;     // null: a separator
  const char* toolTip;
  // Written as Qt normalizes a signature, without spaces and with its parentheses, because it is
  // looked up in the meta object as plain text.
  const char* slot;     // null: the Wizard's drop-down menu
  // A bare file name: UpdateToolBarButtons puts ":/images/" before it. Menu entries differ and
  // pass the whole resource path.
  const char* icon32;
  const char* icon16;
  // Minimum button width in pixels, applied in layout 0 only; the other layouts set the minimum to
  // 0.
  int width;
};

// In tool bar order; the Wizard row is the drop-down menu.
const ToolButtonRow kToolButtons[] = {
    {"Analyze", "Analyze Disk Space", "Analyze()", "quorvl_32px.png", "quorvl_16px.png", 56},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {"Server", "View Server", "ViewServer()", "server_32px.png", "server_16px.png", 56},
    {"Network", "Analyze Network Servers", "AnalyzeNetwork()", "network_drive_32px.png", "network_drive_16px.png", 56},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {"Wizard", "Disk Space Analysis Wizard", nullptr, "plyotk_32px.png", "plyotk_16px.png", 56},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {"Add", "Add Analysis Command", "AddCommand()", "add_dir_32px.png", "add_dir_16px.png", 60},
    {"Delete", "Delete Command", "DeleteCommand()", "del_dir_32px.png", "del_dir_16px.png", 60},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {"Reports", "View All Reports", "ViewAllReports()", "reports_32px.png", "reports_16px.png", 60},
    {"Jobs", "Schedule Periodic Jobs", "SchedulePeriodicJobs()", "pjobs_32px.png", "time_16px.png", 60},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {"Connect", "Connect to Quorvella Server", "ConnectToServer()", "connect_32px.png", "connect_16px.png", 58},
    {"Options", "Advanced Options", "AdvancedOptions()", "options_32px.png", "options_16px.png", 56},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {"Layouts", "Switch Layout", "SwitchLayout()", "layouts_32px.png", "layouts_16px.png", 56},
    {"Help", "Online Help", "OnlineHelp()", "help_32px.png", "help_16px.png", 56},
};

// Wizard presets in menu order; -1 marks a separator.
const int kWizardOrder[] = {0, -1, 2, 1, 3, 4, -1, 19, 5, 6, 7, -1, 20, 8, 9, 10, -1, 21, 11, 12, 13, -1,
                            15, 16, 17, -1, 18, 14};

const char* const kUpdateButtonStyle =
    "QToolButton { color: #706050; font-weight: bold; border: 1px solid #B0A890; border-radius: 1px; "
    "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.0 #fff0d0, stop: 0.4 #f0e080, "
    "stop: 0.6 #f0e080, stop: 1.0 #fff0d0); } QToolButton:hover { background-color: #f8f0d0; }";

const char* const kNotConnected =
    "Quorvella Client is not connected.\nPress the 'Connect' button to connect to a server.";
// Chosen by CheckConnected while the client is reconnecting by itself, so the user is not told to
// press Connect.
const char* const kReconnecting =
    "Quorvella Client is not connected.\nThe connection to Quorvella Server was lost; the client connects again "
    "when the server is back.";

}  // namespace

// The menu owns the returned action, so it goes away with the menu. A null icon gives a plain text
// entry.
QAction* KVX_QuorvellaCln::AddMenuEntry(QMenu* menu, const char* text, const char* icon, const char* slot) {
  QAction* action = icon != nullptr ? menu->addAction(QIcon(icon), text) : menu->addAction(text);
  action->setProperty("qvIcon", icon != nullptr ? QString(icon) : QString());
  BindAction(action, slot);
  return action;
}

void KVX_QuorvellaCln::BindAction(QAction* action, const char* slot) {
  action->setProperty("qvSlot", QString(slot));
  // The string form of connect checks the name only at run time. A misspelled slot still compiles,
  // the connect fails, and the entry ends up disabled by the check below.
  const QByteArray member = QByteArray("1") + slot;  // as SLOT() writes it
  connect(action, SIGNAL(triggered()), this, member.constData());
  action->setEnabled(IsSlotAvailable(slot));
}

// The lookup also covers slots inherited from the base classes, but only functions declared as
// slots: an ordinary method of the right name gives -1 and so 0.
int KVX_QuorvellaCln::IsSlotAvailable(const char* slot) {
  // Every operation of the menus and tool bar is built; an entry naming a
  // slot the window lacks stays disabled.
  return slot != nullptr && staticMetaObject.indexOfSlot(slot) >= 0 ? 1 : 0;
}

// The command entries the Command menu (full) and the context menu share.
void KVX_QuorvellaCln::BuildCommandEntries(QMenu* menu, int full) {
  // InitMenus passes 1 for the menu bar; ShowCommandsMenu passes 0, which drops the entries that
  // are about the server or the network and not about the commands in the list.
  if (full) {
    AddMenuEntry(menu, "Analyze Disk Space ...", ":/images/quorvl_16px.png", "Analyze()");
    menu->addSeparator();
  }
  AddMenuEntry(menu, "Add Analysis Command ...", ":/images/add_blue_16px.png", "AddCommand()");
  menu->addSeparator();
  AddMenuEntry(menu, "Start Command", ":/images/play_16px.png", "StartCommand()");
  AddMenuEntry(menu, "Start In Parallel", nullptr, "StartInParallel()");
  AddMenuEntry(menu, "Pause Command", ":/images/pause_16px.png", "PauseCommand()");
  AddMenuEntry(menu, "Stop Command", ":/images/stop_16px.png", "StopCommand()");
  AddMenuEntry(menu, "View Errors ...", nullptr, "ViewCommandErrors()");
  menu->addSeparator();
  // This block ends with its own separator, and the one before it closes the previous group, so
  // both variants show exactly one separator before the report entries.
  if (full) {
    AddMenuEntry(menu, "View Server Local Disks ...", ":/images/server_16px.png", "ViewServer()");
    menu->addSeparator();
    AddMenuEntry(menu, "Analyze Network Servers ...", ":/images/network_drive_16px.png",
                 "AnalyzeNetwork()");
    AddMenuEntry(menu, "Manage Batch Analysis Commands ...", nullptr, "ManageBatchCommands()");
    menu->addSeparator();
  }
  AddMenuEntry(menu, "View Last Report ...", ":/images/chart_16px.png", "ViewCommandReport()");
  AddMenuEntry(menu, "View All Reports ...", nullptr, "ViewAllReports()");
  menu->addSeparator();
  AddMenuEntry(menu, "Edit Command ...", ":/images/options_16px.png", "EditCommand()");
  AddMenuEntry(menu, "Copy Command ...", nullptr, "CopyCommand()");
  AddMenuEntry(menu, "Rename Command ...", nullptr, "RenameCommand()");
  menu->addSeparator();
  AddMenuEntry(menu, "Export Command ...", ":/images/save_16px.png", "ExportCommand()");
  AddMenuEntry(menu, "Import Command ...", nullptr, "ImportCommand()");
  menu->addSeparator();
  AddMenuEntry(menu, "Move Command Up ...", ":/images/move_up_16px.png", "MoveCommandUp()");
  AddMenuEntry(menu, "Move Command Down ...", ":/images/move_down_16px.png", "MoveCommandDown()");
  menu->addSeparator();
  AddMenuEntry(menu, "Delete Command", ":/images/close_16px.png", "DeleteCommand()");
}

// m_updateButton must exist before this runs, since the end of the method styles and connects it.
int KVX_QuorvellaCln::InitMenus() {
  QMenu* file = menuBar()->addMenu("File");
  AddMenuEntry(file, "Connect To Quorvella Server ...", ":/images/link_16px.png", "ConnectToServer()");
  file->addSeparator();
  AddMenuEntry(file, "View SQL Database Reports ...", ":/images/database_16px.png",
               "ViewDatabaseReports()");
  file->addSeparator();
  AddMenuEntry(file, "Backup Configuration ...", ":/images/save_16px.png", "BackupConfiguration()");
  AddMenuEntry(file, "Restore Configuration ...", nullptr, "RestoreConfiguration()");
  file->addSeparator();
  AddMenuEntry(file, "Exit", nullptr, "Exit()");

  BuildCommandEntries(menuBar()->addMenu("Command"), 1);

  QMenu* tools = menuBar()->addMenu("Tools");
  AddMenuEntry(tools, "Switch Layout", ":/images/layouts_16px.png", "SwitchLayout()");
  tools->addSeparator();
  AddMenuEntry(tools, "Schedule Periodic Jobs ...", ":/images/time_16px.png", "SchedulePeriodicJobs()");
  AddMenuEntry(tools, "View Message Console ...", nullptr, "ViewMessageConsole()");
  tools->addSeparator();
  AddMenuEntry(tools, "Connect Network Drive ...", ":/images/network_drive_16px.png",
               "ConnectNetworkDrive()");
  AddMenuEntry(tools, "Manage Network Drives ...", nullptr, "ManageNetworkShares()");
  tools->addSeparator();
  AddMenuEntry(tools, "Advanced Options ...", ":/images/options_16px.png", "AdvancedOptions()");

  QMenu* help = menuBar()->addMenu("Help");
  AddMenuEntry(help, "About Quorvella Server", ":/images/quorvl_16px.png", "AboutServer()");
  help->addSeparator();
  AddMenuEntry(help, "View Product Web Page ...", ":/images/web_16px.png", "ProductWebPage()");
  AddMenuEntry(help, "View Release Notes ...", nullptr, "ReleaseNotes()");
  AddMenuEntry(help, "View Online Help ...", nullptr, "OnlineHelp()");
  help->addSeparator();
  AddMenuEntry(help, "Check For Updates ...", ":/images/ok_16px.png", "CheckServerUpdates()");

  // The base's corner holds the update button; it shows only when an update
  // was found.
  m_updateButton->setStyleSheet(kUpdateButtonStyle);
  // Connected by member pointer, so the compiler checks this slot, unlike the menu entries bound
  // by name.
  connect(m_updateButton, &QToolButton::clicked, this, &KVX_QuorvellaCln::CheckServerUpdates);
  ShowUpdateButton(0);
  return 1;
}

int KVX_QuorvellaCln::InitToolBar() {
  m_toolBar = addToolBar("ToolBar");
  m_toolBar->setFloatable(false);
  m_toolBar->setMovable(false);
  // One pass over the table fixes the order of the bar's actions, which UpdateToolBarButtons
  // relies on to find each button's row again.
  for (const ToolButtonRow& row : kToolButtons) {
    if (row.text == nullptr) {
      m_toolBar->addSeparator();
      continue;
    }
    QAction* action = m_toolBar->addAction(row.text);
    action->setToolTip(row.toolTip);
    if (row.slot == nullptr) {
      // Parented to the window because setMenu on an action does not take ownership of the menu.
      m_wizardMenu = new QMenu(this);
      for (int preset : kWizardOrder) {
        if (preset < 0) {
          m_wizardMenu->addSeparator();
          continue;
        }
        QAction* entry = m_wizardMenu->addAction(
            QIcon(GetWizardIconName(static_cast<unsigned long>(preset))),
            QString::asprintf("Analyze %s ...", GetWizardFilesDescription(static_cast<unsigned long>(preset))));
        // The entry carries the preset's number, not its place in the menu: the second entry holds
        // 2 and the third holds 1. The slot gets only the action, so this is how the choice
        // reaches it.
        entry->setData(preset);
      }
      // One connection on the menu serves all its entries; they are not bound one by one.
      connect(m_wizardMenu, &QMenu::triggered, this, &KVX_QuorvellaCln::WizardActionTriggered);
      m_wizardMenu->setEnabled(IsSlotAvailable("WizardActionTriggered(QAction*)"));
      action->setMenu(m_wizardMenu);
      m_wizardButton = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action));
      // With InstantPopup a press on the button opens the menu at once, which is why this row
      // needs no slot of its own.
      if (m_wizardButton != nullptr) m_wizardButton->setPopupMode(QToolButton::InstantPopup);
      action->setProperty("qvSlot", QString());
    } else {
      BindAction(action, row.slot);
    }
  }
  // EditOptions reads the same option again after a save, so a change there shows without a
  // restart.
  m_toolBar->setVisible(m_clientUser.GetAdvancedOption("Show Main Toolbar") != 0);
  return 1;
}

int KVX_QuorvellaCln::UpdateToolBarButtons() {
  // Layouts 0 to 2 are valid. Layout 0 uses the large icons and the table's widths, 1 and 2 the
  // small icons.
  if (m_layoutId > 2) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::UpdateToolBarButtons: Invalid GUI layout ID - %ld",
               static_cast<long>(m_layoutId));
    return 0;
  }
  // With no tool bar yet there is nothing to dress, and that counts as success.
  if (m_toolBar == nullptr) return 1;
  const QList<QAction*> actions = m_toolBar->actions();
  // Actions and table rows advance side by side, each skipping its own separators. After "Analyze"
  // takes row 0, the index is 1; the separator action is passed over, then the separator row, and
  // "Server" takes row 2. The bar must therefore hold the table's buttons in the table's order and
  // no others: the index is not checked against the table's end.
  int row = 0;
  for (QAction* action : actions) {
    if (action->isSeparator()) continue;
    while (kToolButtons[row].text == nullptr) ++row;
    const ToolButtonRow& button = kToolButtons[row++];
    action->setIcon(QIcon(QString(":/images/") + (m_layoutId == 0 ? button.icon32 : button.icon16)));
    if (QWidget* widget = m_toolBar->widgetForAction(action))
      widget->setMinimumWidth(m_layoutId == 0 ? button.width : 0);
  }
  return 1;
}

const char* KVX_QuorvellaCln::GetWizardFilesDescription(unsigned long preset) {
  // The limit is applied before the cast to 32 bits. Where unsigned long has 64 bits, 4294967297
  // cast first would become preset 1; compared first, it becomes KVX_PRESET_COUNT.
  return KVX_GetPresetDescription(preset > KVX_PRESET_COUNT ? KVX_PRESET_COUNT : static_cast<uint32_t>(preset));
}

const char* KVX_QuorvellaCln::GetWizardIconName(unsigned long preset) {
  return KVX_GetPresetIconName(preset > KVX_PRESET_COUNT ? KVX_PRESET_COUNT : static_cast<uint32_t>(preset));
}

// Returns string literals, so the caller must not free them. The codes have gaps, and a number not
// listed gets the default text.
const char* KVX_QuorvellaCln::GetCommandStatusString(unsigned long status) {
  switch (status) {
    case 0: return "Failed";
    case 1: return "Completed";
    case 10: return "Idle";
    case 11: return "Running";
    case 12: return "Paused";
    case 14: return "Pending";
    case 17: return "Canceled";
    case 22: return "Completed With Errors";
    case 24: return "Aborted";
    default: return "Invalid Command Status";
  }
}

int KVX_QuorvellaCln::ShowCommandsMenu(QWidget* parent, QContextMenuEvent* event) {
  Q_UNUSED(parent);
  QMenu menu(this);
  BuildCommandEntries(&menu, 0);
  // exec blocks in an event loop of its own until the menu closes, so the menu can live on the
  // stack; its actions are destroyed with it on return.
  menu.exec(event->globalPos());
  return 1;
}

// The result is dropped and the base class's handler is not called, so a key without a shortcut
// goes no further either.
void KVX_QuorvellaCln::keyPressEvent(QKeyEvent* event) { ProcessShortcut(event); }

// Returns 0 only when no shortcut has the pressed key, and 1 otherwise, even if the command found
// has no action here.
int KVX_QuorvellaCln::ProcessShortcut(QKeyEvent* event) {
  // Without this a key on the numeric keypad would carry an extra modifier: Ctrl with the keypad's
  // 5 must read "Ctrl+5", as it does on the main keys.
  const int modifiers = static_cast<int>(event->modifiers() & ~Qt::KeypadModifier);
  // Modifier flags and key codes use separate bits, so adding them combines them without loss.
  const QKeySequence sequence(modifiers + event->key());
  // PortableText does not change with the user's language, so a stored key such as "Ctrl+F5"
  // matches under every locale.
  const QByteArray key = sequence.toString(QKeySequence::PortableText).toUtf8();
  if (key.isEmpty()) return 1;
  KVX_KeyCommand* match = nullptr;
  for (auto* item = m_clientUser.GetKeyboardShortcuts()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_KeyCommand* shortcut = item->GetPayload();
    // The comparison is exact, including case and the order of the modifiers, and the first match
    // in the list wins over later duplicates.
    if (shortcut != nullptr && strcmp(shortcut->GetKey(), key.constData()) == 0) {
      match = shortcut;
      break;
    }
  }
  if (match == nullptr) return 0;
  // The slots are called directly, so the enabled state of the menu entries plays no part.
  // Commands that need the server check the connection themselves.
  switch (match->GetCmdId()) {
    case 1:
    case 3: StartCommand(); break;
    case 2: PauseCommand(); break;
    case 4: StopCommand(); break;
    case 10: ViewDatabaseReports(); break;
    case 11: AnalyzeNetwork(); break;
    case 12: EditCommand(); break;
    case 13: CopyCommand(); break;
    case 15: RenameCommand(); break;
    case 16: DeleteCommand(); break;
    case 17: AdvancedOptions(); break;
    case 18: ViewMessageConsole(); break;
    case 20: SwitchLayout(); break;
    case 21: OnlineHelp(); break;
    case 22: close(); break;
    case 23: SchedulePeriodicJobs(); break;
    default: break;  // known names without an action here
  }
  return 1;
}

// Returns 1 only when the link is up and no call is waiting on it. Each refusal has already been
// shown to the user, so callers just return without a message of their own.
int KVX_QuorvellaCln::CheckConnected() {
  // A call of the window waits on the server (this slot runs in that wait):
  // another call on the connection would have to wait behind it.
  if (IsLinkBusy()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Information",
                          QString("Quorvella Server @ %1 has not answered yet.\nTry again once it has answered; a server "
                                  "that does not answer is disconnected.")
                              .arg(QString::fromUtf8(m_interface->GetFullName())));
    return 0;
  }
  if (IsLinkUp()) return 1;
  // Comes before the message, because IsReconnecting is asked only afterwards and so picks the
  // text from the state this call leaves.
  if (IsLinkLost()) ReportLostLink();
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error", IsReconnecting() ? kReconnecting : kNotConnected);
  return 0;
}

int KVX_QuorvellaCln::WarnSystemAccount() {
  const char* text =
      "Quorvella Server is currently running under a local system account,\n"
      "which does not have permissions to access network shares.\n\n"
      "In order to enable Quorvella Server to access network shares,\n"
      "open the system services control panel and setup the Quorvella\n"
      "service to run under a user account with required permissions.\n";
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", QString::fromUtf8(text));
  return 1;
}

int GetEntryText(QWidget* parent, const char* title, const char* label, const char* defaultText, char* out,
                 uint32_t maxLength) {
  // Without a buffer there is nowhere to put an answer, so no dialog is shown.
  if (out == nullptr || maxLength == 0) return 0;
  // Emptied before the dialog opens, so a cancel at the first prompt leaves an empty string and
  // not old contents.
  out[0] = 0;
  KVX_EntryDlg dialog(parent, title, 0);
  // No length of the entry's own (it counts characters and would cut a
  // paste): a text longer than out keeps is refused by name and asked again.
  dialog.AddEntry(label, defaultText, 0);
  std::string name = label != nullptr ? label : "";
  // The name is used inside a sentence when a text is refused, so a label such as "Name:" is
  // passed on as "Name".
  if (!name.empty() && name.back() == ':') name.pop_back();
  for (;;) {
    if (KVX_DialogRunner::Run(dialog) != 1) return 0;
    // A refused text loops back to the same dialog object. An accepted but empty text returns 0,
    // the same as a cancel, so the caller cannot tell the two apart.
    if (dialog.TakeData(0, out, maxLength, name.c_str(), KVX_DialogRunner::Warning, "Warning"))
      return out[0] != 0 ? 1 : 0;
  }
}
