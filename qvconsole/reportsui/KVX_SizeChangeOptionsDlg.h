#pragma once
// Chooses what a comparison of two reports looks for (the change flags of a
// change report, one check row per kind) and how many changes it collects
// at most. The dialog only reads and writes the flags and the limit of the
// change report it is given; it never owns it.
#include <QDialog>
#include <cstdint>

class KVX_SizeChangeReport;
class KVX_StatusLabel;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

class KVX_SizeChangeOptionsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit KVX_SizeChangeOptionsDlg(QWidget* parent);
  ~KVX_SizeChangeOptionsDlg() override;

  // The limit and the seven rows, checked by the report's flags. 1.
  int FillDialog(KVX_SizeChangeReport* report);
  // The checked rows' bits and the limit back into the report. 1.
  int UpdateReport(KVX_SizeChangeReport* report);

 protected slots:
  void OptionClicked(QTreeWidgetItem* item, int column);
  void SelectAll();
  void UnselectAll();
  void Accept();

 private:
  void AddOption(uint32_t bit, int checked);
  void CheckOptions(Qt::CheckState state);
  uint32_t GetCheckedOptions() const;

  KVX_StatusLabel* m_status = nullptr;
  QTreeWidget* m_options = nullptr;
  QSpinBox* m_maxChanges = nullptr;
};
