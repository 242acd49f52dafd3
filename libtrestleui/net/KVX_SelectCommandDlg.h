#pragma once
// A check list of commands to run, with an optional combo box of choices
// the caller fills (how the reports of the run are written, say).
#include <QDialog>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class QComboBox;
class QTreeWidget;

class QVG_EXPORT KVX_SelectCommandDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // icon is the window's and the accepting button's (may be null); button
  // is that button's text; withCombo 1 shows the combo box below the list.
  KVX_SelectCommandDlg(QWidget* parent, const char* title, const char* icon, const char* button, int withCombo);
  ~KVX_SelectCommandDlg() override;

  // Empty until the caller appends its entries; the first is current.
  QComboBox* GetComboBox() const { return m_combo; }
  // One row per command (item name the command's name, payload its id),
  // with icon (may be null); the commands whose ids are in checked (may be
  // null) start checked. 0 without commands.
  int FillDialog(const KVX_List<unsigned long int>* commands, const char* icon,
                 const KVX_List<unsigned long int>* checked);
  // Appends the checked commands in list order (payload id, name the
  // command's name). 0 for a null list or a failed append.
  int GetSelectedCommands(KVX_List<unsigned long int>* chosen) const;

  QTreeWidget* GetView() const { return m_view; }

 public slots:
  void SelectAll();
  void UnselectAll();

 private:
  void SetAllChecks(Qt::CheckState state);

  QTreeWidget* m_view = nullptr;
  QComboBox* m_combo = nullptr;
};
