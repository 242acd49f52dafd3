#pragma once
// Chooses which inputs (sets of disks and directories) of a report view
// take part in a hosts or users chart. Clicks write the records' Selected flags at once;
// the caller reads them after the picker closes.
#include "libplinth/KVX_List.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "qvconsole/reportsui/KVX_SizePickerDlg.h"

class KVX_SizeInputsDlg;

class KVX_SizeInputsView : public QTreeWidget {
 public:
  KVX_SizeInputsView(KVX_SizeInputsDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeInputsDlg* m_dialog;
};

class KVX_SizeInputsDlg : public KVX_SizePickerDlg {
  Q_OBJECT

 public:
  // list: the view's inputs (not owned); empty until FillDialog.
  KVX_SizeInputsDlg(QWidget* parent, KVX_List<tagKVX_SIZE_INPUT_INFO*>* list);
  ~KVX_SizeInputsDlg() override;

 protected slots:
  void InputClicked(QTreeWidgetItem* item, int column);
  void InputSelected(QTreeWidgetItem* item, int column);
  void SelectInputs();
  void UnselectInputs();
  void SelectAllInputs();
  void UnselectAllInputs();
  void CloseDialog();

 protected:
  void AddRecords() override;
  int* SelectedFlag(uint32_t id) override;
  int AnySelected() override;

 private:
  KVX_List<tagKVX_SIZE_INPUT_INFO*>* m_list;
};
