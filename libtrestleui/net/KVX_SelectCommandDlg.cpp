/*
 * Shows commands as check rows and hands back the checked ones as ids with names. FillDialog
 * stores each id in its row, so GetSelectedCommands reads the view alone and needs neither input
 * list any more. Closing the dialog delivers nothing by itself: the caller asks for the checked
 * commands and the combo box's choice while the dialog object still exists.
 */
#include "libtrestleui/net/KVX_SelectCommandDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {
// FillDialog writes the command id under this role of column 0 and GetSelectedCommands reads it
// there, so the two must agree.
constexpr int kIdRole = Qt::UserRole;
}

KVX_SelectCommandDlg::KVX_SelectCommandDlg(QWidget* parent, const char* title, const char* icon, const char* button,
                                           int withCombo)
    : QDialog(parent) {
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "Select Commands")));
  if (icon != nullptr && icon[0] != 0) setWindowIcon(QIcon(QString::fromUtf8(icon)));
  setSizeGripEnabled(true);
  setMinimumSize(420, 320);
  resize(460, 340);
  auto* layout = new QVBoxLayout(this);
  m_view = new QTreeWidget(this);
  m_view->setStyleSheet(KVX_SelectionStyleSheet());
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setColumnCount(1);
  m_view->setHeaderLabels({"Command"});
  layout->addWidget(m_view);
  m_combo = new QComboBox(this);
  m_combo->setObjectName("combo");
  // The combo box is made in both cases, so GetComboBox gives a usable object even when it is not
  // shown. Outside the layout it has to be hidden, or it would appear over the list in the
  // dialog's corner.
  if (withCombo) {
    auto* comboRow = new QHBoxLayout();
    comboRow->addWidget(new QLabel("Reports:", this));
    comboRow->addWidget(m_combo, 1);
    layout->addLayout(comboRow);
  } else {
    m_combo->hide();
  }
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);
  auto* row = new QHBoxLayout();
  auto* selectAll = new KVX_ToolButton(this, 80, "Select All");
  selectAll->SetIcon(":/images/select_16px.png");
  auto* unselectAll = new KVX_ToolButton(this, 80, "Unselect All");
  connect(selectAll, &QToolButton::clicked, this, &KVX_SelectCommandDlg::SelectAll);
  connect(unselectAll, &QToolButton::clicked, this, &KVX_SelectCommandDlg::UnselectAll);
  row->addWidget(selectAll);
  row->addWidget(unselectAll);
  row->addStretch();
  auto* ok = new KVX_ToolButton(this, 60, QString::fromUtf8(button != nullptr ? button : "OK"));
  ok->setObjectName("ok");
  if (icon != nullptr && icon[0] != 0) ok->SetIcon(icon);
  auto* cancel = new KVX_ToolButton(this, 60, "Cancel");
  cancel->setObjectName("cancel");
  connect(ok, &QToolButton::clicked, this, &QDialog::accept);
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  ok->setFocus();
}

KVX_SelectCommandDlg::~KVX_SelectCommandDlg() = default;

// Old rows go first, so a refill drops the user's checks, and a null command list leaves the view
// empty. With commands 5, 7, 9 and checked 7, 12 only the second row starts checked; 12 has no row
// and is ignored.
int KVX_SelectCommandDlg::FillDialog(const KVX_List<unsigned long int>* commands, const char* icon,
                                     const KVX_List<unsigned long int>* checked) {
  m_view->clear();
  if (commands == nullptr) return 0;
  const QIcon picture = icon != nullptr && icon[0] != 0 ? QIcon(QString::fromUtf8(icon)) : QIcon();
  for (auto* item = commands->GetHead(); item != nullptr; item = item->GetNext()) {
    auto* row = new QTreeWidgetItem(m_view);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setText(0, QString::fromUtf8(item->GetName() != nullptr ? item->GetName() : ""));
    row->setIcon(0, picture);
    // The id is widened to a type QVariant handles directly. Narrowing it again in
    // GetSelectedCommands loses nothing, because the value began as an unsigned long.
    row->setData(0, kIdRole, QVariant::fromValue<qulonglong>(item->GetPayload()));
    bool on = false;
    // Stops at the first match, so an id listed twice in checked makes no difference.
    for (auto* mark = checked != nullptr ? checked->GetHead() : nullptr; mark != nullptr && !on; mark = mark->GetNext())
      on = mark->GetPayload() == item->GetPayload();
    // The unchecked state is set explicitly as well, because Qt draws a check box only for an item
    // that has a check state.
    row->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
  if (m_view->topLevelItemCount() > 0) m_view->setCurrentItem(m_view->topLevelItem(0));
  return 1;
}

// Appends to whatever chosen already holds. With nothing checked it still returns 1, so a caller
// that needs a command has to look at the list. When an append fails, the items added before it
// stay in the list.
int KVX_SelectCommandDlg::GetSelectedCommands(KVX_List<unsigned long int>* chosen) const {
  if (chosen == nullptr) return 0;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (row->checkState(0) != Qt::Checked) continue;
    const unsigned long int id = static_cast<unsigned long int>(row->data(0, kIdRole).toULongLong());
    if (!chosen->AddItemToTail(id, row->text(0).toUtf8().constData())) return 0;
  }
  return 1;
}

// No signal blocker is needed here, since this dialog connects nothing to the view's itemChanged.
void KVX_SelectCommandDlg::SetAllChecks(Qt::CheckState state) {
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) m_view->topLevelItem(i)->setCheckState(0, state);
}

void KVX_SelectCommandDlg::SelectAll() { SetAllChecks(Qt::Checked); }

void KVX_SelectCommandDlg::UnselectAll() { SetAllChecks(Qt::Unchecked); }
