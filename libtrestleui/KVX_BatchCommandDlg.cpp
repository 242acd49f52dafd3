/*
 * Lets the user edit the servers, shares, analysis commands and report mode of a batch command,
 * with the dialog's rows as the working copy. FillDialog copies the command into the rows, the
 * button slots change only the rows, and UpdateCommand checks them and writes them back. Save and
 * Cancel merely close the dialog with a result, so whoever runs it has to call FillDialog first
 * and UpdateCommand to store the edits. Servers are the top level of a two-level tree and shares
 * are their children; several methods rely on that depth.
 */
#include "libtrestleui/KVX_BatchCommandDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {

// Shared setup of both lists. Sorting stays off, so the order in which rows are added is also the
// order in which UpdateCommand writes them back.
QTreeWidget* NewList(QWidget* parent, const char* name, const char* header) {
  auto* list = new QTreeWidget(parent);
  KVX_ShowTextsVisibly(list);
  list->setObjectName(name);
  list->setStyleSheet(KVX_SelectionStyleSheet());
  list->setUniformRowHeights(true);
  list->setSortingEnabled(false);
  list->setAllColumnsShowFocus(true);
  list->header()->setSectionsMovable(false);
  list->setColumnCount(1);
  list->setHeaderLabels({header});
  return list;
}

// One line of text from an entry dialog; empty when cancelled.
QString AskLine(QWidget* parent, const char* title, const char* label) {
  KVX_EntryDlg entry(parent, title, 0);
  entry.AddEntry(label, "", 259);
  char text[260] = {};
  // Cancelling, a failed read and a blank entry all end as an empty string, which AddHostRow and
  // AddShareRow refuse, so the slots need no check of their own.
  if (KVX_DialogRunner::Run(entry) != 1 || !entry.GetData(0, text, sizeof(text))) return QString();
  return QString::fromUtf8(text).trimmed();
}

}  // namespace

KVX_BatchCommandDlg::KVX_BatchCommandDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                         KVX_List<uint32_t>* commands, KVX_BatchCommand* command,
                                         const char* title, const char* icon)
    : QDialog(parent), m_config(config), m_user(user), m_commandInfo(commands), m_command(command) {
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  if (icon != nullptr && icon[0] != 0) setWindowIcon(QIcon(icon));
  setMinimumSize(560, 320);
  resize(560, 320);
  auto* layout = new QVBoxLayout(this);

  auto* lists = new QHBoxLayout();
  auto* hostColumn = new QVBoxLayout();
  m_hosts = NewList(this, "hosts", "Servers and Network Shares");
  m_hosts->setSelectionMode(QAbstractItemView::SingleSelection);
  hostColumn->addWidget(m_hosts, 1);
  auto* hostButtons = new QHBoxLayout();
  // The buttons start as KVX_ToolButton locals because SetIcon is not a member of QToolButton, the
  // type of the fields.
  auto* addServer = new KVX_ToolButton(this, 60, "Add Server");
  addServer->SetIcon(":/images/add_blue_16px.png");
  auto* addShare = new KVX_ToolButton(this, 60, "Add Share");
  addShare->SetIcon(":/images/plus_16px.png");
  auto* remove = new KVX_ToolButton(this, 60, "Delete");
  remove->SetIcon(":/images/close_16px.png");
  m_addServer = addServer;
  m_addShare = addShare;
  m_delete = remove;
  connect(m_addServer, &QToolButton::clicked, this, &KVX_BatchCommandDlg::AddServer);
  connect(m_addShare, &QToolButton::clicked, this, &KVX_BatchCommandDlg::AddShare);
  connect(m_delete, &QToolButton::clicked, this, &KVX_BatchCommandDlg::DeleteEntry);
  hostButtons->addWidget(m_addServer);
  hostButtons->addWidget(m_addShare);
  hostButtons->addWidget(m_delete);
  hostButtons->addStretch();
  hostColumn->addLayout(hostButtons);
  // The stretch factors 3 and 2 divide the width: of 500 pixels the server column gets about 300
  // and the command list about 200.
  lists->addLayout(hostColumn, 3);

  m_commands = NewList(this, "commands", "Disk Space Analysis Commands");
  // The command list is flat, so it needs no expand arrows; the server list keeps them for its
  // shares.
  m_commands->setRootIsDecorated(false);
  m_commands->setSelectionMode(QAbstractItemView::SingleSelection);
  lists->addWidget(m_commands, 2);
  layout->addLayout(lists, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);

  auto* bottom = new QHBoxLayout();
  auto* modeLabel = new QLabel("Reports:", this);
  modeLabel->setFixedHeight(24);
  m_mode = new QComboBox(this);
  m_mode->setObjectName("mode");
  m_mode->setFixedHeight(24);
  // The position in the box is the process mode: 0 for a report per server, 1 for a report per
  // share. FillDialog and UpdateCommand depend on this order.
  m_mode->addItem("One Report Per Server");
  m_mode->addItem("One Report Per Share");
  auto* save = new KVX_ToolButton(this, 60, "Save");
  save->SetIcon(":/images/save_16px.png");
  m_save = save;
  m_cancel = new KVX_ToolButton(this, 60, "Cancel");
  connect(m_save, &QToolButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);
  bottom->addWidget(modeLabel);
  bottom->addWidget(m_mode);
  bottom->addStretch();
  bottom->addWidget(m_save);
  bottom->addWidget(m_cancel);
  layout->addLayout(bottom);
  m_cancel->setFocus();
}

KVX_BatchCommandDlg::~KVX_BatchCommandDlg() = default;

// Compares the name with the top-level rows exactly, so "Alpha" and "alpha" become two servers.
// Null means that nothing was added, and callers test for it before using the row.
QTreeWidgetItem* KVX_BatchCommandDlg::AddHostRow(const QString& name) {
  if (name.isEmpty()) return nullptr;
  for (int row = 0; row < m_hosts->topLevelItemCount(); ++row)
    if (m_hosts->topLevelItem(row)->text(0) == name) return nullptr;
  // Constructing the item with the tree as parent appends it at the top level and gives the tree
  // ownership, so no insert call follows.
  auto* item = new QTreeWidgetItem(m_hosts);
  item->setIcon(0, QIcon(":/images/server_16px.png"));
  item->setText(0, name);
  item->setExpanded(true);
  return item;
}

// Compares full names, so "data" and "//alpha/data" entered under server "alpha" are the same
// share. A name that begins with "//" is kept as typed, even if it names another server. The
// two-argument arg() fills both places in one pass, so a percent sign in a server name is not
// taken for a placeholder.
QTreeWidgetItem* KVX_BatchCommandDlg::AddShareRow(QTreeWidgetItem* hostRow, const QString& share) {
  if (hostRow == nullptr || share.isEmpty()) return nullptr;
  // A bare share name is a share of this server.
  const QString name = share.startsWith("//") ? share : QString("//%1/%2").arg(hostRow->text(0), share);
  for (int row = 0; row < hostRow->childCount(); ++row)
    if (hostRow->child(row)->text(0) == name) return nullptr;
  auto* item = new QTreeWidgetItem(hostRow);
  item->setIcon(0, QIcon(":/images/network_drive_16px.png"));
  item->setText(0, name);
  hostRow->setExpanded(true);
  return item;
}

// Rebuilds both lists from the command, so a second call discards edits not yet written back.
int KVX_BatchCommandDlg::FillDialog() {
  if (m_command == nullptr) return 0;
  m_hosts->clear();
  for (auto* host = m_command->GetHostList()->GetHead(); host != nullptr; host = host->GetNext()) {
    QTreeWidgetItem* row = AddHostRow(QString::fromUtf8(host->GetPayload()->GetHostName()));
    // An empty or already listed host name gives no row, and the shares of that host are then left
    // out with it.
    if (row == nullptr) continue;
    for (auto* share = host->GetPayload()->GetShareList()->GetHead(); share != nullptr; share = share->GetNext())
      AddShareRow(row, QString::fromUtf8(share->GetName()));
  }
  m_commands->clear();
  // Without command information the list stays empty, and UpdateCommand refuses to save because
  // nothing can be checked.
  if (m_commandInfo != nullptr) {
    for (auto* info = m_commandInfo->GetHead(); info != nullptr; info = info->GetNext()) {
      auto* item = new QTreeWidgetItem(m_commands);
      item->setIcon(0, QIcon(":/images/quorvl_16px.png"));
      item->setText(0, QString::fromUtf8(info->GetName() != nullptr ? info->GetName() : ""));
      // The id travels with the row, hidden from the user, and is what UpdateCommand reads back to
      // identify the command.
      item->setData(0, Qt::UserRole, QVariant(static_cast<qulonglong>(info->GetPayload())));
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // The batch command runs its commands by id (a rename keeps them).
      const bool chosen = m_command->GetCommandList()->GetListItem(info->GetPayload()) != nullptr;
      item->setCheckState(0, chosen ? Qt::Checked : Qt::Unchecked);
    }
  }
  m_mode->setCurrentIndex(m_command->GetProcessMode() == 1 ? 1 : 0);
  return 1;
}

// Runs in two stages: everything that can be refused is checked first, and only then are the
// command's lists cleared and refilled. Moving a check below the clearing would lose the old
// content on a refusal.
int KVX_BatchCommandDlg::UpdateCommand() {
  if (m_command == nullptr) return 0;
  int checked = 0;
  for (int row = 0; row < m_commands->topLevelItemCount(); ++row)
    if (m_commands->topLevelItem(row)->checkState(0) == Qt::Checked) ++checked;
  int shares = 0;
  // The shares are summed over all servers: two servers with 0 and 3 shares give 3 and pass, and
  // the one without shares is written too.
  for (int row = 0; row < m_hosts->topLevelItemCount(); ++row) shares += m_hosts->topLevelItem(row)->childCount();
  if (checked == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Select at least one disk space analysis command.");
    return 0;
  }
  if (shares == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Add at least one network share.");
    return 0;
  }

  // The lists are rebuilt from the rows; the run (tasks and counters) stays.
  m_command->GetCommandList()->Clear();
  for (int row = 0; row < m_commands->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_commands->topLevelItem(row);
    if (item->checkState(0) != Qt::Checked) continue;
    m_command->AddCommand(static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong()),
                          item->text(0).toUtf8().constData());
  }
  auto* hosts = m_command->GetHostList();
  // The hosts must be destroyed while the list still leads to them; after Clear their pointers
  // could no longer be reached from here.
  for (auto* host = hosts->GetHead(); host != nullptr; host = host->GetNext()) host->GetPayload()->Destroy();
  hosts->Clear();
  for (int row = 0; row < m_hosts->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_hosts->topLevelItem(row);
    KVX_BatchHost* host = nullptr;
    // AddHost hands the new host back through the pointer, and the shares of the row go straight
    // into it.
    if (!m_command->AddHost(item->text(0).toUtf8().constData(), &host) || host == nullptr) continue;
    for (int share = 0; share < item->childCount(); ++share)
      host->AddShare(item->child(share)->text(0).toUtf8().constData());
  }
  m_command->SetProcessMode(static_cast<uint32_t>(m_mode->currentIndex() == 1 ? 1 : 0));
  return 1;
}

// A new server becomes the current row, so Add Share can follow at once. An empty or repeated name
// leaves the selection as it was.
void KVX_BatchCommandDlg::AddServer() {
  QTreeWidgetItem* row = AddHostRow(AskLine(this, "Add Server", "Server Name:"));
  if (row != nullptr) m_hosts->setCurrentItem(row);
}

void KVX_BatchCommandDlg::AddShare() {
  QTreeWidgetItem* host = m_hosts->currentItem();
  // With a share selected, the new share goes to that share's server. One step up is enough
  // because the tree has only two levels, and it lets several shares be added in a row.
  if (host != nullptr && host->parent() != nullptr) host = host->parent();
  if (host == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a server to add a share to.");
    return;
  }
  QTreeWidgetItem* row = AddShareRow(host, AskLine(this, "Add Share", "Share Name:"));
  if (row != nullptr) m_hosts->setCurrentItem(row);
}

void KVX_BatchCommandDlg::DeleteEntry() {
  QTreeWidgetItem* item = m_hosts->currentItem();
  // Deleting the item also takes it out of the tree, and a server row takes its share rows with
  // it. The batch command itself changes only in UpdateCommand.
  if (item != nullptr) delete item;
}
