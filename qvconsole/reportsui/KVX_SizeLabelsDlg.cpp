/*
 * Offers the report labels of a report view as rows of the shared check-list picker. Clicks and
 * menu commands arrive in the base class, which comes back here to find the flag of one label or
 * to ask whether one is still selected. The base knows a label only by its id, so the ids shown in
 * the rows must be those the list is searched by.
 */
#include "qvconsole/reportsui/KVX_SizeLabelsDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"

#include <QContextMenuEvent>

namespace {

const KVX_SizePickerDlg::Texts kTexts = {
    "Select Report Labels to Analyze",
    "Report Labels",
    ":/images/profiles_16px.png",
    "At least one report label should be selected.",
    {"Select Label", "Unselect Label", "Select All Labels", "Unselect All Labels"},
};

}  // namespace

KVX_SizeLabelsView::KVX_SizeLabelsView(KVX_SizeLabelsDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) {
  KVX_ShowTextsVisibly(this);
}

void KVX_SizeLabelsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ShowItemMenu(event->globalPos()); }

KVX_SizeLabelsDlg::KVX_SizeLabelsDlg(QWidget* parent, KVX_List<tagKVX_SIZE_LABEL_INFO*>* list)
    : KVX_SizePickerDlg(parent, kTexts), m_list(list) {
  SetView(new KVX_SizeLabelsView(this, this));
}

KVX_SizeLabelsDlg::~KVX_SizeLabelsDlg() = default;

// Without a list no rows appear, and the base then lets the dialog close, since it asks for a
// selection only when there are rows.
void KVX_SizeLabelsDlg::AddRecords() {
  if (m_list == nullptr) return;
  for (auto* item = m_list->GetHead(); item != nullptr; item = item->GetNext()) {
    tagKVX_SIZE_LABEL_INFO* record = item->GetPayload();
    AddRow(record->id, record->selected, QString::fromUtf8(record->value), record->reports);
  }
}

int* KVX_SizeLabelsDlg::SelectedFlag(uint32_t id) {
  tagKVX_SIZE_LABEL_INFO* record = nullptr;
  if (m_list == nullptr || !m_list->GetItem(id, &record) || record == nullptr) return nullptr;
  return &record->selected;
}

// Reads the records, not the check boxes, so the answer holds for what the caller will find in the
// list.
int KVX_SizeLabelsDlg::AnySelected() {
  if (m_list == nullptr) return 0;
  for (auto* item = m_list->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->selected) return 1;
  return 0;
}

void KVX_SizeLabelsDlg::LabelClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
  ToggleCurrent();
}
void KVX_SizeLabelsDlg::LabelSelected(QTreeWidgetItem* item, int column) { Clicked(item, column); }
void KVX_SizeLabelsDlg::SelectLabels() { SetRows(0, 1); }
void KVX_SizeLabelsDlg::UnselectLabels() { SetRows(0, 0); }
void KVX_SizeLabelsDlg::SelectAllLabels() { SetRows(1, 1); }
void KVX_SizeLabelsDlg::UnselectAllLabels() { SetRows(1, 0); }
void KVX_SizeLabelsDlg::CloseDialog() { Close(); }
