/*
 * Offers values with their counts and hands back the one picked. The opener fills the rows with
 * UpdateDialog, runs the dialog and then reads the pick with GetData. The Select button and a
 * double click both end in SelectValue, the one place that stores a pick and accepts the dialog.
 * Refilling forgets an earlier pick.
 */
#include "libtrestleui/KVX_ListDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "libplinth/KVX_ConfigObj.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_ListDlg::KVX_ListDlg(QWidget* parent, const char* title, const char* icon)
    : QDialog(parent), m_icon(QString::fromUtf8(icon != nullptr ? icon : "")) {
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  if (!m_icon.isEmpty()) setWindowIcon(QIcon(m_icon));
  setModal(true);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  m_view = new QTreeWidget(this);
  m_view->setObjectName("values");
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setIconSize(QSize(16, 16));
  m_view->setColumnCount(2);
  m_view->setHeaderLabels({"Value", "Count"});
  // With the last section not stretched, the count column keeps its 70 pixels and the value column
  // takes the rest.
  m_view->header()->setStretchLastSection(false);
  m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_view->header()->resizeSection(1, 70);
  if (!KVX_IsGuiThemed()) m_view->setStyleSheet(KVX_SelectionStyleSheet());
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_ListDlg::ItemActivated);
  layout->addWidget(m_view);

  auto* row = new QHBoxLayout();
  auto* select = new KVX_ToolButton(this, 60, "Select");
  select->SetIcon(":/images/select_16px.png");
  m_select = select;
  m_cancel = new KVX_ToolButton(this, 60, "Cancel");
  m_cancel->setToolButtonStyle(Qt::ToolButtonTextOnly);
  row->addStretch();
  row->addWidget(m_select);
  row->addWidget(m_cancel);
  layout->addLayout(row);
  connect(m_select, &QToolButton::clicked, this, &KVX_ListDlg::SelectValue);
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);

  resize(360, 300);
  setMinimumSize(260, 200);
  m_cancel->setFocus();
}

KVX_ListDlg::~KVX_ListDlg() = default;

int KVX_ListDlg::UpdateDialog(KVX_ConfigObj* values) {
  // Rows and the earlier pick are cleared before the null test, so a call that returns 0 leaves an
  // empty list and nothing chosen.
  m_view->clear();
  m_value.clear();
  m_chosen = false;
  if (values == nullptr) return 0;
  const QIcon icon = m_icon.isEmpty() ? QIcon() : QIcon(m_icon);
  QList<QTreeWidgetItem*> rows;
  for (KVX_Field* field = values->GetHead(); field != nullptr; field = field->GetNext()) {
    auto* row = new QTreeWidgetItem(
        QStringList{QString::fromUtf8(field->GetName()), QString::number(std::strtoul(field->GetValue(), nullptr, 10))});
    row->setIcon(0, icon);
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    rows << row;
  }
  // The rows are built without a parent and handed over in one call; from here the view owns them.
  m_view->addTopLevelItems(rows);
  if (!rows.isEmpty()) {
    m_view->setCurrentItem(rows.first());
    rows.first()->setSelected(true);
  }
  return 1;
}

int KVX_ListDlg::GetData(char* buffer, uint32_t size) const {
  if (buffer == nullptr || size == 0) return 0;
  // The buffer is ended before the test for a pick, so after Cancel a caller that ignores the
  // result reads an empty string.
  buffer[0] = 0;
  if (!m_chosen) return 0;
  KVX_CopyQString(m_value, buffer, size);
  return 1;
}

void KVX_ListDlg::SelectValue() {
  QTreeWidgetItem* row = m_view->currentItem();
  // A row can be current without being selected, as after a Ctrl click that deselects it. Select
  // then does nothing and the dialog stays open.
  if (row == nullptr || !row->isSelected()) return;
  m_value = row->text(0);
  m_chosen = true;
  accept();
}

void KVX_ListDlg::ItemActivated(QTreeWidgetItem* item, int) {
  if (item == nullptr) return;
  // SelectValue reads the current row and wants it selected, so the activated row is made both
  // first.
  m_view->setCurrentItem(item);
  item->setSelected(true);
  SelectValue();
}
