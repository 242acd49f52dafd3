#pragma once
// The actions an analysis triggered, as stored in its report: the user ticks
// the ones to run and closes with "Execute". A ticked row is a result with
// process status 1; the dialog changes nothing else, and the opener runs the
// selected results afterwards.
#include <QDialog>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_SizeActionResult;
class KVX_SizeActionsDlg;
class KVX_SizeReport;
class KVX_StatusLabel;
class QContextMenuEvent;
class QToolButton;

// The list of the dialog; its context menu is the dialog's.
class KVX_SizeActionsView : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_SizeActionsView(QWidget* parent, KVX_SizeActionsDlg* dialog);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeActionsDlg* m_dialog;
};

class QVG_EXPORT KVX_SizeActionsDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // The report is borrowed; the list stays empty until UpdateDialog.
  KVX_SizeActionsDlg(QWidget* parent, KVX_SizeReport* report);
  ~KVX_SizeActionsDlg() override;

  // Fills the list from the report's action results; 1.
  int UpdateDialog();

  // Opens the row menu when the current row is selected; 1 then, else 0.
  int ContextMenuEvent(QContextMenuEvent* event);
  // The number of ticked rows (results with process status 1).
  int GetSelectedCount() const { return m_count; }

 protected slots:
  void ExecuteActions();
  void ActionClicked(QTreeWidgetItem* item, int column);
  void ActionDoubleClicked(QTreeWidgetItem* item, int column);
  void SelectActions();
  void UnselectActions();
  void SelectAllActions();
  void UnselectAllActions();

 protected:
  int CreateActionsView();
  int UpdateActionsView();
  int UpdateStatus(int flag);
  // Ticks (1) or unticks (0) the row and its result when they differ.
  void SetRow(QTreeWidgetItem* item, int ticked);
  // Every row, or only the selected ones.
  void SetRows(int ticked, int selectedOnly);
  static KVX_SizeActionResult* ResultOf(const QTreeWidgetItem* item);

  int m_count = 0;
  KVX_SizeReport* m_report;
  QVBoxLayout m_layout;
  QHBoxLayout m_buttons;
  KVX_StatusLabel* m_status = nullptr;
  KVX_SizeActionsView* m_view = nullptr;
  QToolButton* m_select = nullptr;
  QToolButton* m_execute = nullptr;
  QToolButton* m_close = nullptr;
};
