/*
 * Runs a modal check list whose rows stand for records held by a derived class. The derived
 * constructor hands its view to SetView, and FillDialog then fills it; both must happen before the
 * user can work with the list. A row carries only a record id, and each change goes from that id
 * through SelectedFlag to the record and then to the check box, which keeps the two alike. Closing
 * by button or window frame passes through CheckSelection.
 */
#include "qvconsole/reportsui/KVX_SizePickerDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QVBoxLayout>

#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

KVX_SizePickerDlg::KVX_SizePickerDlg(QWidget* parent, const Texts& texts) : QDialog(parent), m_texts(texts) {
  setWindowTitle(KVX_VisibleQText(texts.title));
  setModal(true);
  setFixedSize(440, 222);
}

KVX_SizePickerDlg::~KVX_SizePickerDlg() = default;

// The view pointer is null until this runs, so FillDialog and the row commands need it first.
// Adding the view to the layout also makes it a child of the dialog, which then deletes it.
void KVX_SizePickerDlg::SetView(QTreeWidget* view) {
  m_view = view;
  m_view->setObjectName("items");
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setIconSize(QSize(16, 16));
  m_view->setColumnCount(4);
  m_view->setHeaderLabels({"", "", m_texts.column, "Reports"});
  int column = 0;
  // The widths add up to 388 of the dialog's fixed 440 pixels, which leaves space for margins and
  // a scroll bar.
  for (int width : {24, 24, 280, 60}) m_view->header()->resizeSection(column++, width);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { ToggleCurrent(); });
  connect(m_view, &QTreeWidget::itemClicked, this, &KVX_SizePickerDlg::Clicked);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_view);
  auto* row = new QHBoxLayout();
  auto* selectAll = new KVX_ToolButton(this, 80, "Select All");
  selectAll->SetIcon(":/images/select_16px.png");
  m_selectAll = selectAll;
  m_unselectAll = new KVX_ToolButton(this, 80, "Unselect All");
  m_unselectAll->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_close = new KVX_ToolButton(this, 60, "Close");
  m_close->setToolButtonStyle(Qt::ToolButtonTextOnly);
  row->addWidget(m_selectAll);
  row->addWidget(m_unselectAll);
  row->addStretch();
  row->addWidget(m_close);
  layout->addLayout(row);
  connect(m_selectAll, &QToolButton::clicked, this, [this] { SetRows(1, 1); });
  connect(m_unselectAll, &QToolButton::clicked, this, [this] { SetRows(1, 0); });
  connect(m_close, &QToolButton::clicked, this, &KVX_SizePickerDlg::Close);
  m_close->setFocus();
}

int KVX_SizePickerDlg::FillDialog() {
  m_view->clear();
  AddRecords();
  return 1;
}

// The id in column 0 is the row's only tie to its record; ToggleRow and SetRows read it back from
// there. The check state is set from the record, so reopening the picker shows earlier choices.
void KVX_SizePickerDlg::AddRow(uint32_t id, int selected, const QString& text, uint32_t reports) {
  auto* row = new QTreeWidgetItem();
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setCheckState(0, selected ? Qt::Checked : Qt::Unchecked);
  row->setIcon(1, QIcon(m_texts.icon));
  row->setText(2, text);
  row->setText(3, QString::number(reports));
  row->setData(0, Qt::UserRole, id);
  m_view->addTopLevelItem(row);
}

// The record decides, not the box: a flag of 1 becomes 0 and the box is then set unchecked, even
// if Qt has already flipped it for the same click.
void KVX_SizePickerDlg::ToggleRow(QTreeWidgetItem* row, int needSelected) {
  if (row == nullptr || (needSelected && !row->isSelected())) return;
  int* flag = SelectedFlag(row->data(0, Qt::UserRole).toUInt());
  if (flag == nullptr) return;
  *flag = *flag ? 0 : 1;
  row->setCheckState(0, *flag ? Qt::Checked : Qt::Unchecked);
}

void KVX_SizePickerDlg::ToggleCurrent() { ToggleRow(m_view->currentItem(), 1); }

void KVX_SizePickerDlg::Clicked(QTreeWidgetItem* row, int column) {
  // A single click toggles only on the check box column. A click right on
  // the check box does not select the row but flips the box: the record
  // follows what the box shows.
  if (column == 0) ToggleRow(row, 0);
}

// With all set the rows come from the whole list, else from the highlighted ones. Unlike ToggleRow
// this writes a fixed value, so repeating a command changes nothing.
void KVX_SizePickerDlg::SetRows(int all, int selected) {
  QList<QTreeWidgetItem*> rows;
  if (all) {
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) rows << m_view->topLevelItem(i);
  } else {
    rows = m_view->selectedItems();
  }
  for (QTreeWidgetItem* row : rows) {
    int* flag = SelectedFlag(row->data(0, Qt::UserRole).toUInt());
    if (flag == nullptr) return;
    *flag = selected;
    row->setCheckState(0, selected ? Qt::Checked : Qt::Unchecked);
  }
}

int KVX_SizePickerDlg::CheckSelection() {
  if (m_view->topLevelItemCount() == 0 || AnySelected()) return 1;
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", m_texts.message);
  return 0;
}

void KVX_SizePickerDlg::Close() {
  if (CheckSelection()) accept();
}

// The close button of the window frame arrives here without passing through Close. Ignoring the
// event keeps the dialog open until a record is selected.
void KVX_SizePickerDlg::closeEvent(QCloseEvent* event) {
  if (CheckSelection())
    event->accept();
  else
    event->ignore();
}

void KVX_SizePickerDlg::ShowItemMenu(const QPoint& position) {
  QMenu menu(this);
  menu.addAction(m_texts.menu[0], this, [this] { SetRows(0, 1); });
  menu.addAction(m_texts.menu[1], this, [this] { SetRows(0, 0); });
  menu.addSeparator();
  menu.addAction(m_texts.menu[2], this, [this] { SetRows(1, 1); });
  menu.addAction(m_texts.menu[3], this, [this] { SetRows(1, 0); });
  menu.exec(position);
}
