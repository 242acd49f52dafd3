/*
 * Shows the user's commands as a two-column list and hands the chosen one back as a copied id and
 * name. The opener builds the dialog, calls UpdateDialog to fill the rows, and may then call
 * SelectCommand to preselect one. The Select button and a double-click both end in PickCurrent,
 * which stores the pick in members and accepts; GetData reads those members, not the list.
 */
#include "libqvgui/commands/KVX_CommandSelectDlg.h"

#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>

#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

KVX_CommandSelectDlg::KVX_CommandSelectDlg(QWidget* parent, KVX_SizeConfigUser* user)
    : QDialog(parent), m_user(user) {
  setLayout(&m_layout);
  setModal(true);
  setWindowTitle("Disk Space Analysis Commands");

  CreateCommandList();

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  m_buttons.addStretch();
  m_select = new KVX_ToolButton(this, 60, "Select");
  m_select->setFocusPolicy(Qt::NoFocus);
  connect(m_select, &QToolButton::clicked, this, &KVX_CommandSelectDlg::Accept);
  m_buttons.addWidget(m_select);
  m_cancel = new KVX_ToolButton(this, 60, "Cancel");
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);
  m_buttons.addWidget(m_cancel);
  m_layout.addLayout(&m_buttons);
  m_cancel->setFocus();

  setFixedSize(360, 180);
}

// The button row is a member layout nested in another member layout. A box layout deletes the
// items it still holds, so the row is taken out first and is destroyed only once, as a member.
KVX_CommandSelectDlg::~KVX_CommandSelectDlg() { m_layout.removeItem(&m_buttons); }

int KVX_CommandSelectDlg::CreateCommandList() {
  m_list = new QTreeWidget(this);
  KVX_ShowTextsVisibly(m_list);
  m_list->setStyleSheet(
      "QTreeWidget { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: "
      "1, stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }");
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setSortingEnabled(false);
  m_list->setItemsExpandable(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->header()->setSectionsMovable(false);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({QString(), "Command Name"});
  m_list->setColumnWidth(0, 22);
  m_list->setColumnWidth(1, 200);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KVX_CommandSelectDlg::ItemClicked);
  m_layout.addWidget(m_list);
  return 1;
}

int KVX_CommandSelectDlg::UpdateDialog() { return UpdateCommandList(); }

int KVX_CommandSelectDlg::UpdateCommandList() {
  m_list->clear();
  if (m_user == nullptr) return 1;
  const QIcon icon(":/images/quorvl_16px.png");
  for (auto* entry = m_user->GetCommandList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    const KVX_SizeCommand* command = entry->GetPayload();
    auto* item = new QTreeWidgetItem(m_list);
    item->setIcon(0, icon);
    item->setData(0, Qt::UserRole, QVariant(static_cast<qulonglong>(command->GetId())));
    KVX_SetNameCell(item, 1, command->GetName());
  }
  return 1;
}

// Needs the rows of UpdateDialog, since it searches the list and not the configuration. A match
// also takes the keyboard focus from Cancel, where the constructor put it.
int KVX_CommandSelectDlg::SelectCommand(unsigned long id) {
  // Rows are matched by the id they carry: two commands may share a name.
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (item->data(0, Qt::UserRole).toULongLong() != id) continue;
    m_list->scrollToItem(item);
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_list->setFocus();
    break;
  }
  return 1;
}

int KVX_CommandSelectDlg::GetData(unsigned long* id, char* name, unsigned long length) {
  // An empty name or KVX_NO_ID, the starting values of the two members, means nothing was picked.
  if (m_commandName[0] == 0 || m_commandId == KVX_NO_ID) return 0;
  // The size counts the closing zero: a name of 4 bytes needs a length of at least 5.
  const size_t size = strlen(m_commandName) + 1;
  if (id == nullptr || name == nullptr || length < size) return 0;
  *id = m_commandId;
  memcpy(name, m_commandName, size);
  return 1;
}

int KVX_CommandSelectDlg::PickCurrent() {
  QTreeWidgetItem* item = m_list->currentItem();
  // A row can stay current after it was deselected, so both states are checked.
  if (item == nullptr || !item->isSelected()) return 0;
  KVX_StrnCpy(m_commandName, KVX_NameCell(item, 1).constData(), sizeof(m_commandName));
  m_commandId = static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
  accept();
  return 1;
}

// The result is dropped here, so a double-click without a selected row shows no message, unlike
// the Select button.
void KVX_CommandSelectDlg::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) { PickCurrent(); }

void KVX_CommandSelectDlg::Accept() {
  if (!PickCurrent())
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a command");
}
