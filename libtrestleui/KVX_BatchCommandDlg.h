#pragma once
// Edits one batch analysis command: the servers (names, optionally with
// ":port") each with its network shares ("//host/share"), the analysis
// commands it runs, checked in a list of the server's commands, and whether
// it makes one report per server or per share.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_BatchCommand;
class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

class QVG_EXPORT KVX_BatchCommandDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // commands: the server's analysis commands (item name = command name,
  // payload = id). Everything is borrowed; title and icon (a resource name)
  // may be null.
  KVX_BatchCommandDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_List<uint32_t>* commands,
                      KVX_BatchCommand* command, const char* title, const char* icon);
  ~KVX_BatchCommandDlg() override;

  // Shows the batch command; 0 without one.
  int FillDialog();
  // Writes the servers, shares, checked commands and mode back; 0 with a
  // message (the command unchanged) when no command is checked or no server
  // has a share.
  int UpdateCommand();

  // Adds a server (nothing for an empty or listed name) or a share of the
  // server of row hostRow ("//host/share" is built from a bare share name);
  // the row of the new entry, or null.
  QTreeWidgetItem* AddHostRow(const QString& name);
  QTreeWidgetItem* AddShareRow(QTreeWidgetItem* hostRow, const QString& share);

 protected slots:
  void AddServer();
  void AddShare();
  void DeleteEntry();

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_List<uint32_t>* m_commandInfo;
  KVX_BatchCommand* m_command;
  QTreeWidget* m_hosts = nullptr;
  QTreeWidget* m_commands = nullptr;
  QComboBox* m_mode = nullptr;
  QToolButton* m_addServer = nullptr;
  QToolButton* m_addShare = nullptr;
  QToolButton* m_delete = nullptr;
  QToolButton* m_save = nullptr;
  QToolButton* m_cancel = nullptr;
};
