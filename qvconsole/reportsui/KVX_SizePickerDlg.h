#pragma once
// What the input and label pickers share: a check list over one list of a
// report view whose clicks write the records' Selected flags at once, the
// select and unselect commands, and the check that something stays selected
// when the picker closes (Escape closes without it).
#include <QDialog>
#include <QString>
#include <QTreeWidget>
#include <cstdint>

#include "libplinth/KVX_Object.h"

class QCloseEvent;
class QToolButton;

class KVX_SizePickerDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // What differs between the members of the family.
  struct Texts {
    const char* title;
    const char* column;  // header of the text column
    const char* icon;
    const char* message;  // when nothing is selected
    const char* menu[4];  // select, unselect, select all, unselect all
  };
  ~KVX_SizePickerDlg() override;

  // One row per record, in list order. 1.
  int FillDialog();
  // The item menu at a global position (the view's context menu).
  void ShowItemMenu(const QPoint& position);

 protected:
  KVX_SizePickerDlg(QWidget* parent, const Texts& texts);
  // Sets up the check list view the member created.
  void SetView(QTreeWidget* view);

  // The records: adds a row per record; the Selected flag of the record
  // listed under id (null when none); 1 when any record is selected.
  virtual void AddRecords() = 0;
  virtual int* SelectedFlag(uint32_t id) = 0;
  virtual int AnySelected() = 0;
  void AddRow(uint32_t id, int selected, const QString& text, uint32_t reports);

  // Flips the row's record and check box (only a selected row with
  // needSelected).
  void ToggleRow(QTreeWidgetItem* row, int needSelected);
  void ToggleCurrent();
  void Clicked(QTreeWidgetItem* row, int column);
  void SetRows(int all, int selected);
  // Passes with no rows or a selected record; else says so and fails.
  int CheckSelection();
  void Close();
  void closeEvent(QCloseEvent* event) override;

  QTreeWidget* m_view = nullptr;
  QToolButton* m_selectAll = nullptr;
  QToolButton* m_unselectAll = nullptr;
  QToolButton* m_close = nullptr;

 private:
  Texts m_texts;
};
