/*
 * Builds a dialog that lists the users of a size report with check boxes and charts the checked
 * ones by disk space or number of files. The report view's user list is the shared state: rows are
 * filled from it, and each row keeps only a user id that leads back to its user. Clicks and
 * context menu commands change the selected flag on those users, copy it to the check boxes and
 * then call UpdateChart. A highlighted row and a selected user are separate things here: the
 * highlight picks the rows a command acts on, while the flag is what the check box shows.
 */
#include "qvconsole/reportsui/KVX_SizeUsersDlg.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QVBoxLayout>
#include <cstring>

#include "libplinth/KVX_Types.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

KVX_SizeUsersView::KVX_SizeUsersView(KVX_SizeUsersDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) { KVX_ShowTextsVisibly(this); }

// The widget handles no menu itself; the dialog owns the commands, so the event is passed on
// whole, with its screen position.
void KVX_SizeUsersView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ShowUsersMenu(event); }

KVX_SizeUsersDlg::KVX_SizeUsersDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* userConfig,
                                   KVX_SizeReportView* view)
    : KVX_SizeHostsDlg(parent, config, userConfig, view) {
  setWindowTitle("Number of Files Per User");
  m_reportName = "Quorvella Users Report";
  m_savedMessage = "Quorvella users report saved.";
  m_hostNameMessage = "Please, specify a valid Host display name.";

  // The dialog is passed twice, as the target of menu events and as the Qt parent that deletes the
  // widget.
  m_users = new KVX_SizeUsersView(this, this);
  m_users->setObjectName("users");
  m_users->setFixedWidth(140);
  m_users->setRootIsDecorated(false);
  m_users->setUniformRowHeights(true);
  m_users->setSortingEnabled(false);
  m_users->setItemsExpandable(false);
  m_users->setAllColumnsShowFocus(true);
  // Allows several rows to be highlighted at once, which the Select Users and Unselect Users
  // commands rely on.
  m_users->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_users->setColumnCount(2);
  m_users->setHeaderLabels({"", "Users"});
  m_users->header()->resizeSection(0, 24);
  m_users->header()->resizeSection(1, 80);
  connect(m_users, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeUsersDlg::UserClicked);
  connect(m_users, &QTreeWidget::itemClicked, this, &KVX_SizeUsersDlg::UserSelected);
  // The base constructor has to have set up m_rightColumn by now; index 0 puts the user list at
  // the top of it.
  m_rightColumn->insertWidget(0, m_users, 1);
}

KVX_SizeUsersDlg::~KVX_SizeUsersDlg() = default;

void KVX_SizeUsersDlg::FillLists() {
  FillUsersView();
  FillHostsView();
}

void KVX_SizeUsersDlg::FillUsersView() {
  // Deletes the old row items, so a QTreeWidgetItem pointer must not be kept across a refill.
  // Without a view the list stays empty.
  m_users->clear();
  if (m_view == nullptr) return;
  for (auto* item = m_view->GetUsers()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportUser* user = item->GetPayload();
    auto* row = new QTreeWidgetItem();
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, user->IsSelected() ? Qt::Checked : Qt::Unchecked);
    KVX_SetShownCell(row, 1, user->GetDisplayName());
    // The id is stored as a signed int and cast back in FindUser; an id of 4294967294 is held as
    // -2 and comes back as 4294967294.
    row->setData(0, Qt::UserRole, static_cast<int>(user->GetUserId()));
    m_users->addTopLevelItem(row);
  }
}

// Mode 0 charts space and any other mode charts file counts. A user with five empty files is
// therefore left out in mode 0 but charted with the value 5 otherwise.
void KVX_SizeUsersDlg::FillChartData() {
  const uint32_t mode = StartChartData("Disk Space Usage Per User", "Number of Files Per User");
  if (m_view == nullptr) return;
  // The view's own selection, the one its PDF report is written from.
  m_view->SumSelectedUsers();
  for (auto* item = m_view->GetUsers()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportUser* user = item->GetPayload();
    const uint64_t value = mode == 0 ? user->GetSelectedSpace() : user->GetSelectedFiles();
    // Users without a share stay listed but are not charted.
    if (value == 0) continue;
    if (!m_chart.AddValue(user->GetDisplayName(), value, 0.0)) return;
  }
  m_chart.CalcChartData(0xFFFFFFFF, 1);
}

int KVX_SizeUsersDlg::WriteReport(const char* path) {
  return m_view->SaveUsersReport(m_config, m_userConfig, path);
}

// Maps a row back to its user by a linear search for the stored id, so no user pointer is held in
// the row. Returns null for a null row, no view or an id that is not in the list.
KVX_SizeReportUser* KVX_SizeUsersDlg::FindUser(QTreeWidgetItem* row) {
  if (row == nullptr || m_view == nullptr) return nullptr;
  const uint32_t id = static_cast<uint32_t>(row->data(0, Qt::UserRole).toInt());
  for (auto* item = m_view->GetUsers()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetUserId() == id) return item->GetPayload();
  return nullptr;
}

void KVX_SizeUsersDlg::ToggleUser(QTreeWidgetItem* row) {
  // Only a highlighted row that still belongs to a tree is toggled.
  if (row == nullptr || row->treeWidget() == nullptr || !row->isSelected()) return;
  KVX_SizeReportUser* user = FindUser(row);
  if (user == nullptr) return;
  user->SetSelected(user->IsSelected() ? 0 : 1);
  // The box is set from the user's flag, not flipped, so it ends up matching the flag even if Qt
  // has already changed it on the click.
  row->setCheckState(0, user->IsSelected() ? Qt::Checked : Qt::Unchecked);
  UpdateChart(1);
}

void KVX_SizeUsersDlg::UserClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
  ToggleUser(m_users->currentItem());
}

void KVX_SizeUsersDlg::UserSelected(QTreeWidgetItem* item, int column) {
  // Column 0 holds the check box; a single click on the name only moves the highlight.
  if (column == 0) ToggleUser(item);
}

// Shared worker for the four menu commands: select is the new flag value, and all chooses between
// every row and the highlighted ones. With 10 rows and 3 highlighted, (0, 0) clears those 3 and
// (0, 1) clears all 10. The result is always 1.
int KVX_SizeUsersDlg::SelectUserItems(int select, int all) {
  QList<QTreeWidgetItem*> rows;
  if (all) {
    for (int i = 0; i < m_users->topLevelItemCount(); ++i) rows << m_users->topLevelItem(i);
  } else {
    rows = m_users->selectedItems();
  }
  for (QTreeWidgetItem* row : rows) {
    if (KVX_SizeReportUser* user = FindUser(row)) user->SetSelected(select);
    row->setCheckState(0, select ? Qt::Checked : Qt::Unchecked);
  }
  m_users->clearSelection();
  // Called once after the loop, so a change to many users costs one chart update.
  UpdateChart(1);
  return 1;
}

void KVX_SizeUsersDlg::SelectUsers() { SelectUserItems(1, 0); }
void KVX_SizeUsersDlg::UnselectUsers() { SelectUserItems(0, 0); }
void KVX_SizeUsersDlg::SelectAllUsers() { SelectUserItems(1, 1); }
void KVX_SizeUsersDlg::UnselectAllUsers() { SelectUserItems(0, 1); }

void KVX_SizeUsersDlg::ShowUsersMenu(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/select_16px.png"), "Select Users", this, &KVX_SizeUsersDlg::SelectUsers);
  menu.addAction("Unselect Users", this, &KVX_SizeUsersDlg::UnselectUsers);
  menu.addSeparator();
  menu.addAction("Select All Users", this, &KVX_SizeUsersDlg::SelectAllUsers);
  menu.addAction("Unselect All Users", this, &KVX_SizeUsersDlg::UnselectAllUsers);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/options_16px.png"), "Edit Display Name ...", this,
                 &KVX_SizeUsersDlg::SetUserDisplayName);
  // Blocks until the menu closes, which lets the menu live on the stack while its actions run.
  menu.exec(event->globalPos());
}

void KVX_SizeUsersDlg::SetUserDisplayName() {
  QTreeWidgetItem* row = m_users->currentItem();
  // A row can stay current after its highlight is gone, as clearSelection in SelectUserItems
  // leaves it, so being current is not enough to be renamed.
  if (row == nullptr || row->treeWidget() == nullptr || !row->isSelected()) return;
  KVX_SizeReportUser* user = FindUser(row);
  if (user == nullptr) return;
  KVX_EntryDlg entry(this, "Enter User Display Name", 0);
  entry.AddEntry("User Display Name", user->GetDisplayName(), 130);
  if (KVX_DialogRunner::Run(entry) != QDialog::Accepted) return;
  char name[KVX_NAME_SIZE] = {};
  // A failed read and an empty name are treated alike: the user is told, and the old display name
  // stays.
  if (!entry.GetData(0, name, sizeof name) || name[0] == '\0') {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Please, specify a valid user display name.");
    return;
  }
  user->SetDisplayName(name);
  UpdateChart(1);
}
