/*
 * Lists one server's shares as check rows and holds the user's checks in the view alone until
 * UpdateServer copies them to the share objects. FillDialog builds the rows from the lent server,
 * UpdateStatus recounts them after a change, and the two bulk slots share SetAllChecks. Closing
 * the dialog writes nothing by itself, so a cancelled dialog leaves the flags as they were. The
 * rows keep pointers to the server's shares, which therefore have to live until UpdateServer is
 * done.
 */
#include "libtrestleui/net/KVX_NetworkServerDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_Format.h"
#include "libtrestle/net/KVX_NetEnumServer.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/net/KVX_NetShareRows.h"

KVX_NetworkServerDlg::KVX_NetworkServerDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                           KVX_NetEnumServer* server)
    : QDialog(parent), m_config(config), m_user(user), m_server(server) {
  // A null server is accepted: the host stays empty and the title falls back to the plain "Network
  // Server".
  const QString host = server != nullptr ? QString::fromUtf8(server->GetHostName()) : QString();
  setWindowTitle(KVX_VisibleQText(host.isEmpty() ? QString("Network Server") : QString("Network Server - %1").arg(host)));
  setSizeGripEnabled(true);
  setMinimumSize(680, 320);
  resize(680, 320);
  auto* layout = new QVBoxLayout(this);
  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  layout->addWidget(m_status);
  m_view = new QTreeWidget(this);
  m_view->setStyleSheet(KVX_SelectionStyleSheet());
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  KVX_SetupShareColumns(m_view);
  // itemChanged fires for a change in any column; the check box sits in column 0, so other columns
  // need no recount.
  connect(m_view, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == 0) UpdateStatus();
  });
  layout->addWidget(m_view);
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);
  auto* row = new QHBoxLayout();
  auto* selectAll = new KVX_ToolButton(this, 80, "Select All");
  selectAll->SetIcon(":/images/select_16px.png");
  auto* unselectAll = new KVX_ToolButton(this, 80, "Unselect All");
  unselectAll->setObjectName("unselect");
  connect(selectAll, &QToolButton::clicked, this, &KVX_NetworkServerDlg::SelectAllShares);
  connect(unselectAll, &QToolButton::clicked, this, &KVX_NetworkServerDlg::UnselectAllShares);
  row->addWidget(selectAll);
  row->addWidget(unselectAll);
  row->addStretch();
  auto* ok = new KVX_ToolButton(this, 60, "OK");
  ok->setObjectName("ok");
  ok->SetIcon(":/images/ok_16px.png");
  auto* cancel = new KVX_ToolButton(this, 60, "Cancel");
  cancel->setObjectName("cancel");
  connect(ok, &QToolButton::clicked, this, &QDialog::accept);
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  ok->setFocus();
}

KVX_NetworkServerDlg::~KVX_NetworkServerDlg() = default;

int KVX_NetworkServerDlg::FillDialog() {
  m_view->clear();
  if (m_server == nullptr) return 0;
  // Filling a row changes its items, and without the blocker each change in column 0 would recount
  // the whole list. It lasts to the end of the method, which does no harm because UpdateStatus
  // only reads the view.
  const QSignalBlocker quiet(m_view);
  for (auto* item = m_server->GetShareList()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr) KVX_SetShareRow(new QTreeWidgetItem(m_view), item->GetPayload());
  UpdateStatus();
  return 1;
}

// Counts the rows afresh instead of keeping a tally, so it is right after any kind of change.
// Three rows with one checked give "3 Network Shares, 1 Selected Share", followed by the free size
// when there is a server.
void KVX_NetworkServerDlg::UpdateStatus() {
  const int count = m_view->topLevelItemCount();
  int selected = 0;
  for (int i = 0; i < count; ++i)
    if (m_view->topLevelItem(i)->checkState(0) == Qt::Checked) ++selected;
  QString text = QString("%1 Network Share%2, ").arg(count).arg(count == 1 ? "" : "s");
  text += selected == 0 ? QString("No Selected Shares")
                        : QString("%1 Selected Share%2").arg(selected).arg(selected == 1 ? "" : "s");
  if (m_server != nullptr) {
    char size[64];
    text += QString(", %1 Free").arg(QString::fromUtf8(KVX_FormatSize(m_server->GetFreeDiskSpace(0), size,
                                                                       sizeof(size))));
    // Replaces the whole text, so a server that did not answer shows no counts and no free size.
    if (m_server->GetStatus() == KVX_NETSERVER_NO_ANSWER) text = "No answer from the server";
  }
  // Later tests win over earlier ones: with two shares checked the kind is 3, but a partial server
  // turns it into 4 and a silent one into 5, whatever is checked.
  uint32_t kind = selected > 0 ? 3 : 7;
  if (m_server != nullptr && m_server->GetStatus() == KVX_NETSERVER_PARTIAL) kind = 4;
  if (m_server != nullptr && m_server->GetStatus() == KVX_NETSERVER_NO_ANSWER) kind = 5;
  m_status->SetStatusString(kind, text);
}

void KVX_NetworkServerDlg::SetAllChecks(Qt::CheckState state) {
  {
    // The inner block ends the blocker before the status is refreshed, so a change to all rows
    // costs one recount instead of one per row.
    const QSignalBlocker quiet(m_view);
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) m_view->topLevelItem(i)->setCheckState(0, state);
  }
  m_view->viewport()->update();
  UpdateStatus();
}

void KVX_NetworkServerDlg::SelectAllShares() { SetAllChecks(Qt::Checked); }

void KVX_NetworkServerDlg::UnselectAllShares() { SetAllChecks(Qt::Unchecked); }

// Copies each row's check to its share as 1 or 0 and skips rows that carry no share. Unchecked
// rows are written too, so a share that was selected before the dialog is cleared here.
int KVX_NetworkServerDlg::UpdateServer() {
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (KVX_NetEnumShare* share = KVX_ShareOfRow(row)) share->m_selected = row->checkState(0) == Qt::Checked ? 1 : 0;
  }
  return 1;
}
