/*
 * Shows the server's batch commands as rows and turns buttons, context menu and double click into
 * calls to the server. The rows are a copy of the server's index: a successful add, edit or delete
 * ends in UpdateCommandsView, which reads the index again instead of patching a row. Adding and
 * editing share RunEditor, which fills a KVX_BatchCommand that the caller then sends. The
 * interface pointer is taken from m_link again after a dialog has run, because the connection may
 * have changed meanwhile, and a null pointer ends the action.
 */
#include "qvconsole/dialogs/KVX_BatchCommandsDlg.h"

#include <cstring>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <memory>

#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libtrestleui/KVX_BatchCommandDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "qvconsole/dialogs/KVX_BatchProcessDlg.h"

namespace {

const char* const kIcon = ":/images/quorvl_16px.png";

// The buffer starts zeroed, so a field for which GetField writes nothing gives an empty cell.
QString TextField(const KVX_ConfigObj* entry, const char* name) {
  char text[260] = {};
  entry->GetField(name, text, sizeof(text));
  return QString::fromUtf8(text);
}

}  // namespace

KVX_BatchCommandsDlg::KVX_BatchCommandsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user,
                                           KVX_QuorvellaInterface* iface)
    : QDialog(parent), m_config(config), m_user(user), m_link(iface) {
  setLayout(&m_layout);
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Batch Disk Space Analysis Commands");
  setMinimumSize(560, 280);
  resize(560, 280);

  // From here on the order of the calls is the order on screen, top to bottom: status line, list,
  // rule, buttons.
  m_status = KVX_ClnAddStatusLabel(this, &m_layout, 7, "No Batch Analysis Commands Configured");

  InitCommandsView();

  KVX_ClnAddRule(this, &m_layout, 1);

  auto* buttons = new QHBoxLayout();
  KVX_ClnAddEditButtons(this, buttons, &m_add, &m_edit, &m_delete);
  m_close = new KVX_ToolButton(this, 60, "Close");
  m_close->setFixedHeight(24);
  connect(m_add, &QToolButton::clicked, this, &KVX_BatchCommandsDlg::AddCommand);
  connect(m_edit, &QToolButton::clicked, this, &KVX_BatchCommandsDlg::EditCommand);
  connect(m_delete, &QToolButton::clicked, this, &KVX_BatchCommandsDlg::DeleteCommand);
  connect(m_close, &QToolButton::clicked, this, &QDialog::accept);
  buttons->addStretch();
  buttons->addWidget(m_close);
  m_layout.addLayout(buttons);
  // Focus starts on Close, so a key pressed right after opening does not land on a button that
  // changes commands.
  m_close->setFocus();
}

KVX_BatchCommandsDlg::~KVX_BatchCommandsDlg() = default;

void KVX_BatchCommandsDlg::InitCommandsView() {
  // The view passes its context menu events to this callback, so the menu is built by the dialog,
  // which has the slots it needs.
  m_commands = new KVX_ClnListView(this, [this](QContextMenuEvent* event) { ContextMenuEvent(event); });
  KVX_ClnInitListView(m_commands);
  // Several rows can be selected for DeleteCommand, while editing and the double click work on the
  // current row alone.
  m_commands->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_commands->setColumnCount(6);
  m_commands->setHeaderLabels({QString(), "Batch Analysis Command", "Servers", "Shares", "Commands", "Status"});
  // One width for each of the six columns; a new column also needs the count, a header, the loop
  // bound and a cell in UpdateCommandsView.
  const int widths[] = {22, 200, 60, 60, 68, 60};
  for (int column = 0; column < 6; ++column) m_commands->setColumnWidth(column, widths[column]);
  connect(m_commands, &QTreeWidget::itemDoubleClicked, this, &KVX_BatchCommandsDlg::ItemClicked);
  m_layout.addWidget(m_commands);
}

const char* KVX_BatchCommandsDlg::GetStatusString(uint32_t status) {
  switch (status) {
    case 0: return "Failed";
    case 1: return "Completed";
    case 10: return "Idle";
    case 11: return "Running";
    case 14: return "Pending";
    case 17: return "Canceled";
    case 22: return "Completed With Errors";
    case 24: return "Aborted";
    default: return "INV";
  }
}

int KVX_BatchCommandsDlg::FillDialog() { return UpdateCommandsView() ? 1 : 0; }

// Clearing comes first, so after a failed read the list is empty rather than out of date. It also
// deletes the items, so a QTreeWidgetItem pointer taken before this call must not be used after
// it.
int KVX_BatchCommandsDlg::UpdateCommandsView() {
  m_commands->clear();
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_ConfigObj* raw = nullptr;
  if (iface == nullptr) return 0;
  if (!iface->GetBatchCommandsIndex(&raw) || raw == nullptr) {
    // A failed call may still have handed over an object, which has to be released here too.
    if (raw != nullptr) raw->Destroy();
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandsDlg::UpdateCommandsView: cannot get batch commands index");
    return 0;
  }
  // Owns the index until the return and releases it through Destroy; the entries walked below
  // belong to it.
  std::unique_ptr<KVX_ConfigObj, void (*)(KVX_ConfigObj*)> index(raw, [](KVX_ConfigObj* o) { o->Destroy(); });
  unsigned long count = 0;
  // Counts the nodes alone, since other fields of the index are not commands: three nodes and two
  // plain fields give "3 Batch Analysis Commands Configured", one node drops the "s".
  for (KVX_Field* field = index->GetHead(); field != nullptr; field = field->GetNext())
    if (field->GetType() == KVX_FIELD_TYPE_NODE) ++count;
  if (count != 0)
    m_status->SetStatusStringEx(3, "%lu Batch Analysis Command%s Configured", count, count == 1 ? "" : "s");
  else
    m_status->SetStatusString(0, "No Batch Analysis Commands Configured");
  const QIcon icon(kIcon);
  for (KVX_Field* field = index->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    const auto* entry = static_cast<const KVX_ConfigObj*>(field);
    // Preset to a value without a case in GetStatusString, so an entry with no status reads "INV"
    // and not "Failed", which is 0.
    uint32_t status = 0xFFFFFFFFu;
    entry->GetField("ProcessStatus", &status);
    auto* item = new QTreeWidgetItem(m_commands);
    item->setIcon(0, icon);
    char name[260] = {};
    entry->GetField("CommandName", name, sizeof(name));
    // This cell is the row's key: KVX_NameCell reads the name back from it for the run, edit and
    // delete calls.
    KVX_SetNameCell(item, 1, name);
    item->setText(2, TextField(entry, "HostCount"));
    item->setText(3, TextField(entry, "ShareCount"));
    item->setText(4, TextField(entry, "CommandCount"));
    item->setText(5, GetStatusString(status));
  }
  return 1;
}

// The current item can stay current after Ctrl+click has deselected it, so both are checked. With
// rows 1 to 3 selected and row 3 current, the result is row 3.
QTreeWidgetItem* KVX_BatchCommandsDlg::SelectedCommand() const {
  QTreeWidgetItem* item = m_commands->currentItem();
  return item != nullptr && item->isSelected() ? item : nullptr;
}

void KVX_BatchCommandsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/options_16px.png"), "Edit Batch Command ...", this,
                 &KVX_BatchCommandsDlg::EditCommand);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/close_16px.png"), "Delete Batch Command", this,
                 &KVX_BatchCommandsDlg::DeleteCommand);
  menu.addAction("Delete All Batch Commands", this, &KVX_BatchCommandsDlg::DeleteAllCommands);
  menu.exec(event->globalPos());
}

void KVX_BatchCommandsDlg::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) {
  QTreeWidgetItem* item = SelectedCommand();
  if (item == nullptr) return;
  // Declared before the dialog, so the bytes behind constData outlive it.
  const QByteArray name = KVX_NameCell(item, 1);
  KVX_BatchProcessDlg dialog(this, m_config, m_user, m_link.Get(), name.constData());
  if (!dialog.FillDialog()) return;
  KVX_DialogRunner::Run(dialog);
  // The run may have changed the command's state, so the list is read again if there is still a
  // connection.
  if (m_link.Get() != nullptr) UpdateCommandsView();
}

int KVX_BatchCommandsDlg::RunEditor(KVX_BatchCommand* command, const char* title, const char* notDone) {
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_List<uint32_t> commands;
  if (iface == nullptr) return 0;
  if (!iface->GetCommandInfoList(&commands)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandsDlg::AddCommand: cannot get command info list");
    return 0;
  }
  // The editor gets the addresses of the command list and of the caller's command, so both must
  // live as long as it does.
  KVX_BatchCommandDlg editor(this, m_config, m_user, &commands, command, title, kIcon);
  if (!editor.FillDialog()) return 0;
  // A refused entry (no command checked, no share), or a server gone
  // meanwhile that cannot be reached again, opens the editor again with
  // what was entered.
  for (;;) {
    if (KVX_DialogRunner::Run(editor) != 1) return 0;
    // The order matters: the connection is tried once UpdateCommand has accepted the entry. The
    // caller must then take the interface from m_link again.
    if (editor.UpdateCommand() && m_link.ForChange(this, notDone) != nullptr) return 1;
  }
}

void KVX_BatchCommandsDlg::AddCommand() {
  KVX_BatchCommand command;
  // Kept outside the block below, so the name remains when the entry dialog is gone and the editor
  // opens.
  char name[260] = {};
  {
    KVX_EntryDlg entry(this, "Add Batch Analysis Command", 0);
    // No length of the entry's own (it cut a paste to another name): a
    // name longer than its record is refused by name.
    entry.AddEntry("Command Name:", "", 0);
    // Asks again when the server cannot be reached; a cancel, a refused name or an empty one ends
    // the whole add.
    do {
      if (KVX_DialogRunner::Run(entry) != 1 || !entry.TakeData(0, name, sizeof(name), "The batch command name") ||
          name[0] == 0)
        return;
    } while (m_link.ForChange(this, "The batch command was not added") == nullptr);
  }
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return;
  uint32_t exists = 0;
  // Checked before the editor opens, so nobody fills in a whole command under a name already
  // taken.
  if (!iface->IsBatchCommandExists(name, &exists)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot check if batch command exists.");
    return;
  }
  if (exists == 1) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "The specified batch command name already in use.");
    return;
  }
  command.SetCommandName(name);
  if (!RunEditor(&command, "Add Batch Analysis Command", "The batch command was not added")) return;
  iface = m_link.Get();
  if (iface == nullptr) return;
  if (iface->AddBatchCommand(name, &command))
    UpdateCommandsView();
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandsDlg::AddCommand: Cannot add batch analysis command");
}

void KVX_BatchCommandsDlg::EditCommand() {
  QTreeWidgetItem* item = SelectedCommand();
  if (item == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a batch command to edit.");
    return;
  }
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_BatchCommand command;
  if (iface == nullptr) return;
  // Loads the stored command, which the editor then changes in this local copy; the server's own
  // stays as it is until SetBatchCommand.
  if (!iface->GetBatchCommand(KVX_NameCell(item, 1).constData(), &command)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandsDlg::GetCommand: cannot get batch command");
    return;
  }
  // The row is read before the editor runs: nothing refreshes the list
  // meanwhile, but the name must not depend on it.
  const QByteArray name = KVX_NameCell(item, 1);
  if (!RunEditor(&command, "Edit Batch Analysis Command", "The batch command was not saved")) return;
  iface = m_link.Get();
  if (iface == nullptr) return;
  if (iface->SetBatchCommand(name.constData(), &command)) {
    UpdateCommandsView();
    return;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandsDlg::EditCommand: Cannot set batch analysis command");
  KVX_ClnTellChangeRefused(this, "The batch command was not saved", iface);
}

void KVX_BatchCommandsDlg::DeleteCommand() {
  if (SelectedCommand() == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a batch command to delete.");
    return;
  }
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return;
  // No row is removed inside the loop, so the row numbers stay valid; the refresh afterwards drops
  // the deleted ones.
  for (int row = 0; row < m_commands->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_commands->topLevelItem(row);
    if (!item->isSelected()) continue;
    if (!iface->DeleteBatchCommand(KVX_NameCell(item, 1).constData())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandsDlg::DeleteCommand: cannot delete batch command");
      return;
    }
  }
  UpdateCommandsView();
}

// A single server call that looks at neither the selection nor the rows shown.
void KVX_BatchCommandsDlg::DeleteAllCommands() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return;
  if (iface->DeleteAllBatchCommands())
    UpdateCommandsView();
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandsDlg::DeleteAllCommands: cannot delete batch commands");
}
