/*
 * Feeds the shared check-list picker with the disks and directories of a report view. The base
 * class drives the work: it asks for rows through AddRecords, finds the flag behind a clicked row
 * through SelectedFlag, and asks AnySelected before it lets the dialog close. The flags live in
 * the records of the caller's list, so a click changes them there and nothing has to be copied
 * back.
 */
#include "qvconsole/reportsui/KVX_SizeInputsDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"

#include <QContextMenuEvent>

namespace {

const KVX_SizePickerDlg::Texts kTexts = {
    "Select Disks and Directories to Analyze",
    "Disks and Directories",
    ":/images/folder_16px.png",
    "At least one disk or directory should be selected.",
    {"Select Item", "Unselect Item", "Select All Items", "Unselect All Items"},
};

}  // namespace

KVX_SizeInputsView::KVX_SizeInputsView(KVX_SizeInputsDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) {
  KVX_ShowTextsVisibly(this);
}

void KVX_SizeInputsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ShowItemMenu(event->globalPos()); }

KVX_SizeInputsDlg::KVX_SizeInputsDlg(QWidget* parent, KVX_List<tagKVX_SIZE_INPUT_INFO*>* list)
    : KVX_SizePickerDlg(parent, kTexts), m_list(list) {
  // Done here rather than in the base constructor, because the view needs this dialog to pass its
  // context menu events to.
  SetView(new KVX_SizeInputsView(this, this));
}

KVX_SizeInputsDlg::~KVX_SizeInputsDlg() = default;

void KVX_SizeInputsDlg::AddRecords() {
  if (m_list == nullptr) return;
  for (auto* item = m_list->GetHead(); item != nullptr; item = item->GetNext()) {
    tagKVX_SIZE_INPUT_INFO* record = item->GetPayload();
    AddRow(record->id, record->selected, QString::fromUtf8(record->description), record->reports);
  }
}

// The pointer leads into the record itself, so it is good only while that record lives. The id
// must be the one AddRecords gave the row.
int* KVX_SizeInputsDlg::SelectedFlag(uint32_t id) {
  tagKVX_SIZE_INPUT_INFO* record = nullptr;
  if (m_list == nullptr || !m_list->GetItem(id, &record) || record == nullptr) return nullptr;
  return &record->selected;
}

int KVX_SizeInputsDlg::AnySelected() {
  if (m_list == nullptr) return 0;
  for (auto* item = m_list->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->selected) return 1;
  return 0;
}

void KVX_SizeInputsDlg::InputClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
  ToggleCurrent();
}
void KVX_SizeInputsDlg::InputSelected(QTreeWidgetItem* item, int column) { Clicked(item, column); }
void KVX_SizeInputsDlg::SelectInputs() { SetRows(0, 1); }
void KVX_SizeInputsDlg::UnselectInputs() { SetRows(0, 0); }
void KVX_SizeInputsDlg::SelectAllInputs() { SetRows(1, 1); }
void KVX_SizeInputsDlg::UnselectAllInputs() { SetRows(1, 0); }
void KVX_SizeInputsDlg::CloseDialog() { Close(); }
