#pragma once
// Picks one of the user's analysis commands, by id and name (a periodic job
// gets a command added or replaced through it). Reads the configuration only.
#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_SizeConfigUser;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

class QVG_EXPORT KVX_CommandSelectDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // The configuration is borrowed; the list stays empty until UpdateDialog.
  KVX_CommandSelectDlg(QWidget* parent, KVX_SizeConfigUser* user);
  ~KVX_CommandSelectDlg() override;

  // Lists the configuration's commands; 1.
  int UpdateDialog();
  // Makes the row of command id current and selected (none when no row has
  // that id); 1.
  int SelectCommand(unsigned long id);
  // The picked command: its id, and its name (UTF-8, terminated) when it fits
  // length bytes. 1; 0 and nothing written when nothing was picked or the
  // name does not fit.
  int GetData(unsigned long* id, char* name, unsigned long length);

 protected slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void Accept();

 protected:
  int CreateCommandList();
  int UpdateCommandList();
  // Takes the current row when it is selected and accepts; 0 when none.
  int PickCurrent();

  KVX_SizeConfigUser* m_user;
  QTreeWidget* m_list = nullptr;
  uint32_t m_commandId = KVX_NO_ID;
  char m_commandName[KVX_NAME_SIZE] = {};
  QVBoxLayout m_layout;
  QHBoxLayout m_buttons;
  QToolButton* m_select = nullptr;
  QToolButton* m_cancel = nullptr;
};
