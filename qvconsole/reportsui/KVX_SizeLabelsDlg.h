#pragma once
// Chooses which report labels of a report view take part in a hosts or
// users chart. Clicks write the records' Selected flags at once;
// the caller reads them after the picker closes.
#include "libplinth/KVX_List.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "qvconsole/reportsui/KVX_SizePickerDlg.h"

class KVX_SizeLabelsDlg;

class KVX_SizeLabelsView : public QTreeWidget {
 public:
  KVX_SizeLabelsView(KVX_SizeLabelsDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeLabelsDlg* m_dialog;
};

class KVX_SizeLabelsDlg : public KVX_SizePickerDlg {
  Q_OBJECT

 public:
  // list: the view's labels (not owned); empty until FillDialog.
  KVX_SizeLabelsDlg(QWidget* parent, KVX_List<tagKVX_SIZE_LABEL_INFO*>* list);
  ~KVX_SizeLabelsDlg() override;

 protected slots:
  void LabelClicked(QTreeWidgetItem* item, int column);
  void LabelSelected(QTreeWidgetItem* item, int column);
  void SelectLabels();
  void UnselectLabels();
  void SelectAllLabels();
  void UnselectAllLabels();
  void CloseDialog();

 protected:
  void AddRecords() override;
  int* SelectedFlag(uint32_t id) override;
  int AnySelected() override;

 private:
  KVX_List<tagKVX_SIZE_LABEL_INFO*>* m_list;
};
