#pragma once
// Picks one of the user's file classification plug-ins by module name; the
// built-in plug-in is offered first when the user's list lacks it. Reads the
// configuration only; the opener reads the pick with GetData after the
// dialog was accepted.
#include <QDialog>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_PluginSelectDlg;
class KVX_StatusLabel;
class QContextMenuEvent;
class QToolButton;

// The plug-in list; its context menu belongs to the dialog.
class QVG_EXPORT KVX_PluginsView : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_PluginsView(QWidget* parent, KVX_PluginSelectDlg* dialog);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_PluginSelectDlg* m_dialog;
};

class QVG_EXPORT KVX_PluginSelectDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // The three configuration objects are borrowed; the list stays empty until
  // FillDialog.
  KVX_PluginSelectDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params);
  ~KVX_PluginSelectDlg() override;

  // Lists the user's plug-ins; 1.
  int FillDialog();
  // The module name of the current row when it is selected, UTF-8 with its
  // end, when it fits length bytes: 1. Else 0 and nothing written.
  int GetData(char* moduleName, unsigned long length);
  // The "View Plugin Info ..." menu at the event's position; 1.
  int ContextMenuEvent(QContextMenuEvent* event);

 protected slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ShowInfo();
  void Accept();

 protected:
  int CreatePluginList();
  int CreateControlButtons();
  int UpdatePluginList();

  QVBoxLayout m_layout;
  QHBoxLayout m_buttons;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  KVX_StatusLabel* m_status = nullptr;
  KVX_PluginsView* m_view = nullptr;
  QToolButton* m_classify = nullptr;
  QToolButton* m_cancel = nullptr;
};
