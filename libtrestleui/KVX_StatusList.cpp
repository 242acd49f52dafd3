/*
 * Builds a three-column tree used as a flat list of icon, label and value. Rows come from
 * AddStatusItem and are then addressed by their top-level index, counted from 0, when
 * SetStatusValue fills the third column. ClearValues empties that column and leaves the rows,
 * icons and labels in place.
 */
#include "libtrestleui/KVX_StatusList.h"

#include <QHeaderView>

#include "libtrestleui/KVX_GuiUtil.h"

KVX_StatusList::KVX_StatusList(QWidget* parent, uint32_t labelWidth, int header, const char* title)
    : QTreeWidget(parent) {
  // Values hold names and paths: a person reads them as they are.
  KVX_ShowTextsVisibly(this);
  setColumnCount(3);
  setHeaderLabels({"", QString::fromUtf8(title != nullptr ? title : ""), "Value"});
  setHeaderHidden(header == 0);
  setRootIsDecorated(false);
  setIconSize(QSize(16, 16));
  setColumnWidth(0, 24);
  // Capped before the cast, so a huge unsigned width cannot turn into a negative int; 5000 gives
  // 2000.
  setColumnWidth(1, static_cast<int>(labelWidth > 2000 ? 2000 : labelWidth));
  this->header()->setStretchLastSection(true);
  this->header()->setSectionResizeMode(0, QHeaderView::Fixed);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setStyleSheet(KVX_SelectionStyleSheet());
}

KVX_StatusList::~KVX_StatusList() = default;

QTreeWidgetItem* KVX_StatusList::AddStatusItem(const char* icon, const char* label) {
  auto* item = new QTreeWidgetItem(this);
  QString name = QString::fromUtf8(icon != nullptr ? icon : "");
  // A bare "ok_16px.png" becomes ":/images/ok_16px.png"; a name that already starts with ":/" is
  // kept, and an empty one sets no icon.
  if (!name.isEmpty() && !name.startsWith(":/")) name = ":/images/" + name;
  if (!name.isEmpty()) item->setIcon(0, QIcon(name));
  item->setText(1, QString::fromUtf8(label != nullptr ? label : ""));
  // The label column is at least as wide as asked, and never cuts a label.
  const int needed = fontMetrics().horizontalAdvance(item->text(1)) + 16;
  if (needed > columnWidth(1)) setColumnWidth(1, needed);
  return item;
}

int KVX_StatusList::SetStatusValue(int index, const QString& value) {
  QTreeWidgetItem* item = topLevelItem(index);
  // topLevelItem gives null for a negative index as well as for one past the last row.
  if (item == nullptr) return 0;
  item->setText(2, value);
  return 1;
}

int KVX_StatusList::SetStatusValue(int index, const char* value) {
  return SetStatusValue(index, QString::fromUtf8(value != nullptr ? value : ""));
}

void KVX_StatusList::ClearValues() {
  for (int k = 0; k < topLevelItemCount(); ++k) topLevelItem(k)->setText(2, QString());
}
