/*
 * Lists the shares of the manager's servers and lets the user check, open, export or act on them.
 * A check goes into the share's m_selected flag at once, through RowChanged for one row or
 * SetAllChecks for all, and the selection getters and the export read those flags, not the check
 * boxes. m_filling mutes RowChanged while the code itself changes rows. The action button and its
 * menu entry both go through DoProcessShares to the virtual ProcessShares, which a derived dialog
 * may replace. The rows only point at the manager's shares, so those must live as long as the rows
 * are used.
 */
#include "libtrestleui/net/KVX_SharesDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/net/KVX_NetEnum.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/net/KVX_NetEnumDlg.h"
#include "libtrestleui/net/KVX_NetShareRows.h"

namespace {

// The share list hands its context menu to the dialog.
class SharesView : public QTreeWidget {
 public:
  SharesView(KVX_SharesDlg* dialog) : QTreeWidget(dialog), m_dialog(dialog) {}

 protected:
  // The event is not passed on to QTreeWidget; the dialog's virtual method builds and runs the
  // menu, so a derived dialog can change it without touching the view.
  void contextMenuEvent(QContextMenuEvent* event) override { m_dialog->ContextMenuEvent(event); }

 private:
  // Not owned: the dialog is the view's parent and deletes it.
  KVX_SharesDlg* m_dialog;
};

// "smb://host/share" of a share path "//host[:port]/share", when host and
// share both pass the host name check (nothing that turns the link into a
// login, a path below the share or another scheme); empty otherwise.
QString ShareLink(const std::string& path) {
  if (path.size() < 3 || path.compare(0, 2, "//") != 0) return QString();
  const size_t slash = path.find('/', 2);
  if (slash == std::string::npos) return QString();
  const std::string host = path.substr(2, slash - 2);
  const std::string share = path.substr(slash + 1);
  // The share is everything after that slash, further slashes included, so the name check sees the
  // whole rest. The colon is tested separately for the share alone.
  if (!KVX_IsNetHostName(host.c_str()) || share.find(':') != std::string::npos || !KVX_IsNetHostName(share.c_str()))
    return QString();
  return QString::fromStdString("smb://" + host + "/" + share);
}

}  // namespace

KVX_SharesDlg::KVX_SharesDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_NetEnumManager* manager,
                             const char* actionIcon, const char* actionText, const char* actionMenuText)
    : QDialog(parent),
      m_config(config),
      m_user(user),
      m_manager(manager),
      m_actionIcon(actionIcon != nullptr ? actionIcon : ""),
      m_actionMenuText(actionMenuText != nullptr ? actionMenuText : "") {
  setWindowTitle("Network Shares");
  setSizeGripEnabled(true);
  setMinimumSize(720, 360);
  resize(720, 360);
  auto* layout = new QVBoxLayout(this);
  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Network Shares");
  layout->addWidget(m_status);

  m_view = new SharesView(this);
  m_view->setStyleSheet(KVX_SelectionStyleSheet());
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  // Highlighting several rows is independent of checking them: the action and the export go by the
  // checks, OpenShare by the current row.
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  KVX_SetupShareColumns(m_view);
  connect(m_view, &QTreeWidget::itemChanged, this, &KVX_SharesDlg::RowChanged);
  // OpenShare takes no arguments and works on the current row, which the double click has just
  // set.
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_SharesDlg::OpenShare);
  layout->addWidget(m_view);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);

  m_buttons = new QHBoxLayout();
  auto* action = new KVX_ToolButton(this, 60, QString::fromUtf8(actionText != nullptr ? actionText : "OK"));
  action->setObjectName("action");
  if (actionIcon != nullptr) action->SetIcon(actionIcon);
  connect(action, &QToolButton::clicked, this, &KVX_SharesDlg::DoProcessShares);
  m_buttons->addWidget(action);
  // Also the index at which the next action button goes in: the first one added lands at 1, right
  // after this button, the second at 2.
  m_actionSlots = 1;
  m_buttons->addStretch();
  auto* selectAll = new KVX_ToolButton(this, 80, "Select All");
  selectAll->SetIcon(":/images/select_16px.png");
  auto* unselectAll = new KVX_ToolButton(this, 80, "Unselect All");
  auto* viewLog = new KVX_ToolButton(this, 68, "View Log");
  connect(selectAll, &QToolButton::clicked, this, &KVX_SharesDlg::SelectAllShares);
  connect(unselectAll, &QToolButton::clicked, this, &KVX_SharesDlg::UnselectAllShares);
  connect(viewLog, &QToolButton::clicked, this, &KVX_SharesDlg::ViewNetworkSearchLog);
  m_buttons->addWidget(selectAll);
  m_buttons->addWidget(unselectAll);
  m_buttons->addWidget(viewLog);
  m_buttons->addStretch();
  auto* close = new KVX_ToolButton(this, 60, "Close");
  close->setObjectName("close");
  // Close gives the same Accepted result as ProcessShares. The checks are already in the shares'
  // flags by then, so closing neither saves nor discards them.
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  m_buttons->addWidget(close);
  layout->addLayout(m_buttons);
  close->setFocus();
}

KVX_SharesDlg::~KVX_SharesDlg() = default;

// The row starts with seven items: action, stretch, three buttons, stretch, Close. A right-hand
// button thus goes in at index 6 and pushes Close to 7, while an action button goes in at
// m_actionSlots. Any place other than KVX_SHARES_BUTTON_ACTION counts as right.
KVX_ToolButton* KVX_SharesDlg::AddControlButton(const char* icon, const char* text, int place) {
  auto* button = new KVX_ToolButton(this, 60, QString::fromUtf8(text != nullptr ? text : ""));
  if (icon != nullptr && icon[0] != 0) button->SetIcon(icon);
  if (place == KVX_SHARES_BUTTON_ACTION) {
    m_buttons->insertWidget(m_actionSlots++, button);
  } else {
    // Before "Close", the last item of the row.
    m_buttons->insertWidget(m_buttons->count() - 1, button);
  }
  return button;
}

int KVX_SharesDlg::FillDialog() {
  // Setting up a row makes the view emit itemChanged. With m_filling set RowChanged returns at
  // once, so filling does not recount the list for every row; the single UpdateStatus below does
  // it.
  m_filling = 1;
  m_view->clear();
  // Without a manager the list is simply left empty; the status is still refreshed and the result
  // is still 1.
  if (m_manager != nullptr) {
    for (auto* item = m_manager->GetServerList()->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_NetEnumServer* server = item->GetPayload();
      if (server == nullptr) continue;
      for (auto* shareItem = server->GetShareList()->GetHead(); shareItem != nullptr; shareItem = shareItem->GetNext())
        if (shareItem->GetPayload() != nullptr) KVX_SetShareRow(new QTreeWidgetItem(m_view), shareItem->GetPayload());
    }
  }
  m_filling = 0;
  UpdateStatus();
  return 1;
}

// Counts the check boxes, which match the flags because RowChanged and SetAllChecks keep both in
// step. Four rows with none checked give "4 Network Shares, No Selected Shares" and kind 7; one
// checked row of one gives "1 Network Share, 1 Selected Share" and kind 3.
void KVX_SharesDlg::UpdateStatus() {
  const int count = m_view->topLevelItemCount();
  int selected = 0;
  for (int i = 0; i < count; ++i)
    if (m_view->topLevelItem(i)->checkState(0) == Qt::Checked) ++selected;
  const QString shares = QString("%1 Network Share%2").arg(count).arg(count == 1 ? "" : "s");
  const QString chosen = selected == 0 ? QString("No Selected Shares")
                                       : QString("%1 Selected Share%2").arg(selected).arg(selected == 1 ? "" : "s");
  m_status->SetStatusString(selected > 0 ? 3 : 7, shares + ", " + chosen);
}

// Carries a user's click over to the share. Derived dialogs need no commit step, since the flag is
// current as soon as the click is handled.
void KVX_SharesDlg::RowChanged(QTreeWidgetItem* row, int column) {
  if (m_filling || column != 0) return;
  KVX_NetEnumShare* share = KVX_ShareOfRow(row);
  if (share == nullptr) return;
  const int selected = row->checkState(0) == Qt::Checked ? 1 : 0;
  // itemChanged also fires when the text or icon of column 0 changes. If the flag already equals
  // the check, the check did not move and the recount is skipped.
  if (share->m_selected == selected) return;
  share->m_selected = selected;
  UpdateStatus();
}

// select goes into m_selected as it is, so pass only 0 or 1, the values RowChanged compares with.
// The flag has to be written here, because RowChanged is muted during the loop and would not do
// it.
void KVX_SharesDlg::SetAllChecks(int select) {
  m_filling = 1;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (KVX_NetEnumShare* share = KVX_ShareOfRow(row)) share->m_selected = select;
    row->setCheckState(0, select ? Qt::Checked : Qt::Unchecked);
  }
  m_filling = 0;
  UpdateStatus();
}

void KVX_SharesDlg::SelectAllShares() { SetAllChecks(1); }

void KVX_SharesDlg::UnselectAllShares() { SetAllChecks(0); }

// Goes by the shares' flags in row order and does not clear the list first. The message appears
// only when nothing is checked, so callers need not show one of their own for that case.
int KVX_SharesDlg::GetSelectedShares(KVX_List<unsigned long int>* list) {
  if (list == nullptr) return 0;
  int found = 0;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    KVX_NetEnumShare* share = KVX_ShareOfRow(m_view->topLevelItem(i));
    if (share == nullptr || !share->m_selected) continue;
    // A failed append returns at once and without a message. Items added earlier remain, so after
    // a 0 the list may hold part of the selection.
    if (!list->AddItemToTail(0UL, share->m_path.c_str())) return 0;
    ++found;
  }
  if (found == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select one or more network shares.");
    return 0;
  }
  return 1;
}

// The loop matches the overload for ids and differs only in the payload, here the share itself; a
// change to the selection rule belongs in both.
int KVX_SharesDlg::GetSelectedShares(KVX_List<KVX_NetEnumShare*>* list) {
  if (list == nullptr) return 0;
  int found = 0;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    KVX_NetEnumShare* share = KVX_ShareOfRow(m_view->topLevelItem(i));
    if (share == nullptr || !share->m_selected) continue;
    if (!list->AddItemToTail(share, share->m_path.c_str())) return 0;
    ++found;
  }
  if (found == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select one or more network shares.");
    return 0;
  }
  return 1;
}

// The local list only answers whether a share is checked, and GetSelectedShares tells the user
// when none is. The list is then dropped: an opener that wants the shares calls GetSelectedShares
// after the dialog has closed, when the flags still stand.
int KVX_SharesDlg::ProcessShares() {
  KVX_List<unsigned long int> shares;
  if (!GetSelectedShares(&shares)) return 0;
  accept();
  return 1;
}

// Button and menu entry connect to this slot, and the virtual call inside it picks the derived
// ProcessShares. An override therefore takes effect without new connections; its return value is
// not used here.
void KVX_SharesDlg::DoProcessShares() { ProcessShares(); }

// The menu owns the actions and this dialog receives them, so a derived class may pass a menu that
// lives on the stack.
void KVX_SharesDlg::AddBaseMenuEntries(QMenu* menu) {
  menu->addAction(QIcon(":/images/folder_16px.png"), "Open Network Share ...", this, &KVX_SharesDlg::OpenShare);
  menu->addAction(QIcon(":/images/save_16px.png"), "Export Selected Shares ...", this,
                  &KVX_SharesDlg::ExportShareList);
  menu->addSeparator();
  menu->addAction(QIcon(":/images/profile_16px.png"), "View Network Search Log ...", this,
                  &KVX_SharesDlg::ViewNetworkSearchLog);
}

// exec blocks until the menu closes and runs the chosen slot before it returns, so the local menu
// lives long enough. Without an action text both the action entry and its separator are left out,
// and the menu begins with "Select All".
void KVX_SharesDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  if (!m_actionMenuText.isEmpty()) {
    menu.addAction(m_actionIcon.isEmpty() ? QIcon() : QIcon(m_actionIcon), m_actionMenuText, this,
                   &KVX_SharesDlg::DoProcessShares);
    menu.addSeparator();
  }
  menu.addAction(QIcon(":/images/select_16px.png"), "Select All", this, &KVX_SharesDlg::SelectAllShares);
  menu.addAction("Unselect All", this, &KVX_SharesDlg::UnselectAllShares);
  menu.addSeparator();
  AddBaseMenuEntries(&menu);
  menu.exec(event->globalPos());
}

// Works on the current row whether or not it is checked. What is launched is the checked link,
// never the raw path, which appears only in the messages.
void KVX_SharesDlg::OpenShare() {
  QTreeWidgetItem* row = m_view->currentItem();
  KVX_NetEnumShare* share = KVX_ShareOfRow(row);
  if (share == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a network share and try again.");
    return;
  }
  const QString link = ShareLink(share->m_path);
  const QString shown = QString::fromUtf8(share->m_path.c_str());
  // An empty link means ShareLink refused the path; the user is told and nothing is launched.
  if (link.isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                          QString("Cannot open network share (%1) - not a valid host or share name.").arg(shown));
    return;
  }
  int error = 0;
  if (!KVX_DialogRunner::Launch(link.toUtf8().constData(), nullptr, 0, &error))
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                          QString("Cannot open network share (%1) - %2").arg(shown, QString::fromUtf8(strerror(error))));
}

// The paths are gathered before a file name is asked for, so with nothing checked the user sees
// the message and no file dialog. Two checked shares give "//nas/a" and "//nas/b", each ended by a
// newline, the last one too.
void KVX_SharesDlg::ExportShareList() {
  QByteArray text;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    KVX_NetEnumShare* share = KVX_ShareOfRow(m_view->topLevelItem(i));
    if (share != nullptr && share->m_selected) text += QByteArray(share->m_path.c_str()) + "\n";
  }
  if (text.isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select one or more network shares.");
    return;
  }
  char folder[4096] = {};
  // On failure the buffer is reset, and the suggestion becomes the bare "Network Shares.txt". With
  // a folder such as "/home/me" it is "/home/me/Network Shares.txt".
  if (!KVX_GetUserDir(folder, sizeof(folder))) folder[0] = 0;
  const QString start = QString::fromUtf8(folder) + (folder[0] != 0 ? "/" : "") + "Network Shares.txt";
  const QString path = KVX_DialogRunner::GetSaveFileName(this, "Export Selected Shares", start,
                                                         "Text Files (*.txt);;All Files (*)");
  // An empty path means the user cancelled, which ends the export without a message.
  if (path.isEmpty()) return;
  // A new file of this user's own, renamed into place once complete.
  const QByteArray name = path.toUtf8();
  KVX_AtomicFile file;
  uint32_t error = 0;
  // The chain stops at the first step that fails, so error still holds that step's code when the
  // message is made. Commit comes last: a failed open or write never reaches it.
  if (!file.Open(name.constData(), &error) || !file.Write(text.constData(), static_cast<size_t>(text.size()), &error) ||
      !file.Commit(&error)) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                          QString("Cannot write file (%1) - %2")
                              .arg(path, QString::fromUtf8(KVX_DescribeSaveFailure(name.constData(), error).c_str())));
    return;
  }
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Operation Successfully Completed");
}

// The log dialog reads the same manager and lives only for this call. The share rows are not
// refilled afterwards.
void KVX_SharesDlg::ViewNetworkSearchLog() {
  KVX_NetEnumDlg dialog(this, m_manager, nullptr, 0);
  dialog.UpdateDialog();
  KVX_DialogRunner::Run(dialog);
}
