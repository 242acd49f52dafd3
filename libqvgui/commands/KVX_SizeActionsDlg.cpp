/*
 * Shows the action results of a borrowed report as checkable rows and lets the user choose which
 * of them stand at process status 1. UpdateActionsView builds the rows, and each row carries the
 * pointer of its result, so later clicks reach the report's objects directly. Check box, result
 * status and m_count describe one choice and have to change together: ActionClicked follows a box
 * that Qt has already toggled, while SetRow moves all three for double clicks and menu commands.
 * UpdateStatus then turns m_count into the status text and the state of Execute. The report must
 * outlive the rows.
 */
#include "libqvgui/commands/KVX_SizeActionsDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SizeActionResult.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

KVX_SizeActionsView::KVX_SizeActionsView(QWidget* parent, KVX_SizeActionsDlg* dialog)
    : QTreeWidget(parent), m_dialog(dialog) {}

void KVX_SizeActionsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

KVX_SizeActionsDlg::KVX_SizeActionsDlg(QWidget* parent, KVX_SizeReport* report) : QDialog(parent), m_report(report) {
  setLayout(&m_layout);
  setModal(true);
  setWindowTitle("Disk Space Analysis Actions");
  setSizeGripEnabled(true);

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Select Actions and Press 'Execute'");
  m_layout.addWidget(m_status);

  CreateActionsView();
  m_layout.addWidget(m_view, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(14);
  m_layout.addWidget(line);

  auto* select = new KVX_ToolButton(this, 66, "Select");
  select->SetIcon(":/images/select_16px.png");
  select->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(select);
  connect(menu->addAction("Select All Actions"), &QAction::triggered, this, &KVX_SizeActionsDlg::SelectAllActions);
  connect(menu->addAction("Unselect All Actions"), &QAction::triggered, this,
          &KVX_SizeActionsDlg::UnselectAllActions);
  select->setMenu(menu);
  m_select = select;
  m_buttons.addWidget(m_select);
  m_buttons.addStretch();
  auto* execute = new KVX_ToolButton(this, 74, "Execute");
  execute->SetIcon(":/images/play_16px.png");
  connect(execute, &QToolButton::clicked, this, &KVX_SizeActionsDlg::ExecuteActions);
  m_execute = execute;
  m_buttons.addWidget(m_execute);
  m_close = new KVX_ToolButton(this, 60, "Close");
  connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
  m_buttons.addWidget(m_close);
  m_layout.addLayout(&m_buttons);

  resize(486, 240);
  setMinimumSize(486, 240);
  m_close->setFocus();
}

// m_buttons is declared after m_layout and is therefore destroyed before it; once removed here,
// the main layout no longer refers to the row at that moment.
KVX_SizeActionsDlg::~KVX_SizeActionsDlg() {
  // The button row is a member: take it out of the main layout before it goes.
  m_layout.removeItem(&m_buttons);
}

int KVX_SizeActionsDlg::CreateActionsView() {
  m_view = new KVX_SizeActionsView(this, this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setColumnCount(2);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setColumnWidth(0, 24);
  m_view->setColumnWidth(1, 220);
  m_view->setHeaderLabels({QString(), "Description"});
  m_view->header()->setSectionsMovable(false);
  connect(m_view, &QTreeWidget::itemClicked, this, &KVX_SizeActionsDlg::ActionClicked);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeActionsDlg::ActionDoubleClicked);
  return 1;
}

int KVX_SizeActionsDlg::UpdateDialog() { return UpdateActionsView(); }

// The pointer travels as an integer in column 0 under Qt::UserRole. A row without that data yields
// 0 and so a null result, which SetRow and ActionClicked test for.
KVX_SizeActionResult* KVX_SizeActionsDlg::ResultOf(const QTreeWidgetItem* item) {
  return reinterpret_cast<KVX_SizeActionResult*>(item->data(0, Qt::UserRole).value<quintptr>());
}

// Rows and m_count are reset together, so a second call does not count the earlier ticks again.
// With results of status 1, 0 and 1 the first and third rows are ticked and m_count ends at 2. A
// null report leaves an empty list, for which UpdateStatus disables Execute.
int KVX_SizeActionsDlg::UpdateActionsView() {
  m_view->clear();
  m_count = 0;
  if (m_report != nullptr) {
    auto* results = m_report->GetActionsResultList();
    for (auto* entry = results->GetHead(); entry != nullptr; entry = entry->GetNext()) {
      KVX_SizeActionResult* result = entry->GetPayload();
      auto* item = new QTreeWidgetItem(m_view);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // Only status 1 ticks a row. Any other value shows an empty box, and SetRow can tick that
      // row later only if its status is 0.
      if (result->GetProcessStatus() == 1) {
        item->setCheckState(0, Qt::Checked);
        ++m_count;
      } else {
        item->setCheckState(0, Qt::Unchecked);
      }
      char description[KVX_NAME_SIZE];
      result->BuildDescription(description, sizeof(description));
      // A folder or value that is no UTF-8 reads as its escapes.
      KVX_SetShownCell(item, 1, description);
      item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(result)));
    }
  }
  return UpdateStatus(1);
}

// A count of 1 reads "1 - Action Selected For Execution", a count of 3 "3 - Actions Selected For
// Execution". A flag of 0 would refresh the text and leave the Execute button as it is.
int KVX_SizeActionsDlg::UpdateStatus(int flag) {
  if (m_count != 0)
    m_status->SetStatusStringEx(4, "%ld - Action%s Selected For Execution", static_cast<long>(m_count),
                                m_count == 1 ? "" : "s");
  else
    m_status->SetStatusString(3, "No Actions Selected For Execution");
  if (flag) m_execute->setEnabled(m_count != 0);
  return 1;
}

// Box, status and count move in one step or not at all. Both the box and the status must differ
// from what is asked, so ticking a row that is already ticked cannot raise m_count twice.
void KVX_SizeActionsDlg::SetRow(QTreeWidgetItem* item, int ticked) {
  KVX_SizeActionResult* result = ResultOf(item);
  if (result == nullptr) return;
  const bool isTicked = item->checkState(0) == Qt::Checked;
  if (ticked && !isTicked && result->GetProcessStatus() == 0) {
    item->setCheckState(0, Qt::Checked);
    result->SetProcessStatus(1);
    ++m_count;
  } else if (!ticked && isTicked && result->GetProcessStatus() == 1) {
    item->setCheckState(0, Qt::Unchecked);
    result->SetProcessStatus(0);
    --m_count;
  }
}

void KVX_SizeActionsDlg::SetRows(int ticked, int selectedOnly) {
  // Changing a check state does not change the selection, so the walk over selected rows meets
  // each of them even while SetRow edits them. The status line is refreshed once, after the loop.
  QTreeWidgetItemIterator it(m_view, selectedOnly ? QTreeWidgetItemIterator::Selected : QTreeWidgetItemIterator::All);
  for (; *it != nullptr; ++it) SetRow(*it, ticked);
  UpdateStatus(1);
}

// The ticks are already stored in the results by now, so accepting only ends the dialog.
void KVX_SizeActionsDlg::ExecuteActions() { accept(); }

void KVX_SizeActionsDlg::ActionClicked(QTreeWidgetItem* item, int column) {
  // Only column 0 holds a check box; a click on the description changes the selection and no tick.
  if (item == nullptr || column != 0) return;
  KVX_SizeActionResult* result = ResultOf(item);
  if (result == nullptr) return;
  // The check box has already changed: bring the result along.
  const bool ticked = item->checkState(0) == Qt::Checked;
  // The status tells whether the click changed anything. A click in column 0 that misses the box
  // finds box and status in agreement, takes neither branch and leaves m_count alone.
  if (ticked && result->GetProcessStatus() == 0) {
    result->SetProcessStatus(1);
    ++m_count;
  } else if (!ticked && result->GetProcessStatus() == 1) {
    result->SetProcessStatus(0);
    --m_count;
  }
  UpdateStatus(1);
}

void KVX_SizeActionsDlg::ActionDoubleClicked(QTreeWidgetItem* /*item*/, int /*column*/) {
  // The current row decides here, not the row passed in, and it must be selected as well.
  QTreeWidgetItem* current = m_view->currentItem();
  if (current == nullptr || !current->isSelected()) return;
  SetRow(current, current->checkState(0) == Qt::Checked ? 0 : 1);
  UpdateStatus(1);
}

void KVX_SizeActionsDlg::SelectActions() { SetRows(1, 1); }

void KVX_SizeActionsDlg::UnselectActions() { SetRows(0, 1); }

void KVX_SizeActionsDlg::SelectAllActions() { SetRows(1, 0); }

void KVX_SizeActionsDlg::UnselectAllActions() { SetRows(0, 0); }

int KVX_SizeActionsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* current = m_view->currentItem();
  // A row can be current without being selected, for instance after a Ctrl-click took it out of
  // the selection. The menu's commands work on selected rows, so no menu opens then.
  if (current == nullptr || !current->isSelected()) return 0;
  // A popup that closes and frees itself: the dialog's event loop goes on.
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction("Select Actions"), &QAction::triggered, this, &KVX_SizeActionsDlg::SelectActions);
  connect(menu->addAction("Unselect Actions"), &QAction::triggered, this, &KVX_SizeActionsDlg::UnselectActions);
  menu->popup(event->globalPos());
  return 1;
}
