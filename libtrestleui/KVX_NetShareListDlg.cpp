/*
 * Shows a borrowed list of network shares and edits that list in place. A row holds the id of its
 * share, and SelectedShare looks the share up by the current row's id whenever Edit, Delete,
 * Connect or Disconnect needs it. Add and Edit both run the entry dialog through RunShareDialog,
 * which changes the share only once the answers are accepted. The constructor leaves the view
 * empty, so FillDialog has to be called to show the shares. Connect and Disconnect change nothing
 * here and pass the share to the caller's callback.
 */
#include "libtrestleui/KVX_NetShareListDlg.h"

#include <strings.h>

#include <cstring>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libqvmodel/config/KVX_NetShareInfo.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libtrestleui/KVX_ConnectNetworkDriveDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {
// Column 0 of a row carries the share's id under this role; SetRow writes it and SelectedShare
// reads it.
constexpr int kIdRole = Qt::UserRole;
}

KVX_NetShareListDlg::KVX_NetShareListDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                         KVX_NetShareList* shares, KVX_ConfigObj* letters,
                                         KVX_NetShareCtrlCallback callback, void* context)
    : QDialog(parent),
      m_config(config),
      m_user(user),
      m_shares(shares),
      m_letters(letters),
      m_callback(callback),
      m_context(context) {
  setWindowTitle("Network Drives");
  setModal(true);
  setSizeGripEnabled(true);
  setMinimumSize(560, 300);
  resize(560, 300);
  auto* layout = new QVBoxLayout(this);
  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAllColumnsShowFocus(true);
  m_view->setColumnCount(4);
  m_view->setHeaderLabels({"Network Share", "Local Name", "Custom Login", "User Name"});
  const int widths[] = {200, 110, 90, 120};
  for (int column = 0; column < 4; ++column) m_view->setColumnWidth(column, widths[column]);
  // The signal's row and column are dropped: EditShare works on the current row.
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_NetShareListDlg::EditShare);
  layout->addWidget(m_view);

  auto* row = new QHBoxLayout();
  auto* add = new KVX_ToolButton(this, 60, "Add");
  add->SetIcon(":/images/add_blue_16px.png");
  auto* edit = new KVX_ToolButton(this, 60, "Edit");
  edit->SetIcon(":/images/options_16px.png");
  auto* remove = new KVX_ToolButton(this, 68, "Delete");
  remove->SetIcon(":/images/close_16px.png");
  auto* connectButton = new KVX_ToolButton(this, 76, "Connect");
  connectButton->SetIcon(":/images/network_drive_16px.png");
  auto* disconnectButton = new KVX_ToolButton(this, 76, "Disconnect");
  connect(add, &QToolButton::clicked, this, &KVX_NetShareListDlg::AddShare);
  connect(edit, &QToolButton::clicked, this, &KVX_NetShareListDlg::EditShare);
  connect(remove, &QToolButton::clicked, this, &KVX_NetShareListDlg::DeleteShare);
  connect(connectButton, &QToolButton::clicked, this, &KVX_NetShareListDlg::ConnectShare);
  connect(disconnectButton, &QToolButton::clicked, this, &KVX_NetShareListDlg::DisconnectShare);
  row->addWidget(add);
  row->addWidget(edit);
  row->addWidget(remove);
  row->addStretch();
  row->addWidget(connectButton);
  row->addWidget(disconnectButton);
  layout->addLayout(row);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("Save");
  // Save and Cancel only set the dialog's result. Changes made before either are already in the
  // list object, so it is the opener that acts on the difference.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

KVX_NetShareListDlg::~KVX_NetShareListDlg() = default;

// Serves new rows and edited ones, so it writes every cell, the empty ones too. A share edited to
// have no local name or no custom login must lose the text its row showed before.
void KVX_NetShareListDlg::SetRow(QTreeWidgetItem* row, const KVX_NetShareInfo* share) {
  row->setIcon(0, QIcon(":/images/network_drive_16px.png"));
  row->setData(0, kIdRole, QVariant::fromValue<qulonglong>(share->GetShareId()));
  row->setText(0, QString::fromUtf8(share->GetShareName()));
  row->setText(1, share->GetAssignDriveLetter() ? QString::fromUtf8(share->GetDriveLetter()) : QString());
  row->setText(2, share->GetUseCustomLogin() ? "Yes" : "No");
  row->setText(3, share->GetUseCustomLogin() ? QString::fromUtf8(share->GetUserNameA()) : QString());
}

int KVX_NetShareListDlg::FillDialog() {
  m_view->clear();
  if (m_shares == nullptr) return 1;
  // Items without a share are passed over, so the view can have fewer rows than the list has
  // items.
  for (auto* item = m_shares->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) SetRow(new QTreeWidgetItem(m_view), item->GetPayload());
  // With the first row current, the buttons have a share to act on at once.
  if (m_view->topLevelItemCount() > 0) m_view->setCurrentItem(m_view->topLevelItem(0));
  return 1;
}

// Null when there is no current row, no list, or no share in the list with the row's id. Callers
// edit through the pointer, so it has to be the list's own object.
KVX_NetShareInfo* KVX_NetShareListDlg::SelectedShare() const {
  QTreeWidgetItem* row = m_view->currentItem();
  KVX_NetShareInfo* share = nullptr;
  if (row == nullptr || m_shares == nullptr ||
      !m_shares->GetShare(static_cast<uint32_t>(row->data(0, kIdRole).toULongLong()), &share))
    return nullptr;
  return share;
}

// Takes a new share as well as a listed one. The setters run only after the dialog is accepted and
// the name is found free, so a result of 0 means share is as it was.
int KVX_NetShareListDlg::RunShareDialog(const char* title, KVX_NetShareInfo* share) {
  KVX_ConnectNetworkDriveDlg dialog(this, m_config, m_user);
  dialog.setWindowTitle(KVX_VisibleQText(title));
  // The dialog changes the list only; connecting is the list's own button.
  dialog.SetAcceptText(strncmp(title, "Add", 3) == 0 ? "Add" : "OK");
  dialog.UpdateAvailableDiskLetters(m_letters);
  dialog.SetData(share->GetAssignDriveLetter() ? share->GetDriveLetter() : "", share->GetShareName(),
                 share->GetUserNameA(), share->GetAutoConnect(), share->GetUseCustomLogin());
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return 0;
  char local[260] = {}, remote[260] = {}, userName[260] = {}, password[260] = {};
  int reconnect = 0, custom = 0;
  // One size is passed for all four buffers, so they must stay equally long; making only one of
  // them shorter would let the dialog write past its end.
  dialog.GetData(local, remote, userName, password, sizeof(local), &reconnect, &custom);
  // Another share of that name would make the list ambiguous.
  KVX_NetShareInfo* same = nullptr;
  // The lookup by name can find the very share being edited, when its name was kept, and that is
  // no clash. A new share is not in the list yet, so for it a hit is another share.
  if (m_shares->GetShare(remote, &same) && same != share) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                          QString("The network share %1 is already in the list.").arg(QString::fromUtf8(remote)));
    // The password is wiped on both ways out once it has been read. explicit_bzero is used because
    // the compiler may drop a plain memset of a buffer that is not read again.
    explicit_bzero(password, sizeof(password));
    return 0;
  }
  share->SetShareName(remote);
  share->SetDriveLetter(local);
  // The flag follows the text: "Z:" sets it, an empty local name clears it.
  share->SetAssignDriveLetter(local[0] != 0);
  share->SetAutoConnect(reconnect);
  share->SetUseCustomLogin(custom);
  share->SetUserName(userName);
  // Left empty, a password the share holds stays.
  if (password[0] != 0 || !custom) share->SetPassword(password);
  explicit_bzero(password, sizeof(password));
  return 1;
}

void KVX_NetShareListDlg::AddShare() {
  if (m_shares == nullptr) return;
  auto* share = new KVX_NetShareInfo();
  // The new share belongs to this method until the list has taken it. A cancelled dialog skips the
  // list's AddShare, and either failure ends in Destroy, so no row is made for a share that is not
  // listed.
  if (!RunShareDialog("Add Network Drive", share) || !m_shares->AddShare(share)) {
    share->Destroy();
    return;
  }
  auto* row = new QTreeWidgetItem(m_view);
  SetRow(row, share);
  m_view->setCurrentItem(row);
}

void KVX_NetShareListDlg::EditShare() {
  KVX_NetShareInfo* share = SelectedShare();
  if (share == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a network drive and try again.");
    return;
  }
  // The share came from the current row, so that row is rewritten in place and keeps its position.
  if (RunShareDialog("Edit Network Drive", share)) SetRow(m_view->currentItem(), share);
}

void KVX_NetShareListDlg::DeleteShare() {
  KVX_NetShareInfo* share = SelectedShare();
  if (share == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a network drive and try again.");
    return;
  }
  KVX_NetShareInfo* removed = nullptr;
  // The list goes first: if it refuses, the row stays and view and list still agree. The removed
  // share is handed back and destroyed here, and share must not be used after that.
  if (!m_shares->DeleteItem(share->GetShareId(), &removed)) return;
  if (removed != nullptr) removed->Destroy();
  // Deleting the item also takes it out of the view.
  delete m_view->currentItem();
}

// Both connection buttons come through here and differ only in the code. The callback's result is
// not used, since it reports its own failures, and without a callback nothing happens.
void KVX_NetShareListDlg::Control(unsigned long code) {
  KVX_NetShareInfo* share = SelectedShare();
  if (share == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a network drive and try again.");
    return;
  }
  if (m_callback != nullptr) m_callback(share, code, m_context);
}

void KVX_NetShareListDlg::ConnectShare() { Control(KVX_NET_SHARE_CONNECT); }

void KVX_NetShareListDlg::DisconnectShare() { Control(KVX_NET_SHARE_DISCONNECT); }
