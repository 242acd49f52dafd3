#pragma once
// The server's batch analysis commands: one row each with its counts and
// state; commands are added, edited and deleted on the server at once, and a
// double click opens the run of one.
#include <QDialog>
#include <QVBoxLayout>

#include "qvconsole/dialogs/KVX_ClnDialogs.h"

class KVP_Config;
class KVX_BatchCommand;
class KVX_QuorvellaInterface;
class KVX_SizeConfigUser;
class KVX_StatusLabel;
class KVX_ToolButton;
class QContextMenuEvent;
class QTreeWidgetItem;

class KVX_BatchCommandsDlg : public QDialog {
  Q_OBJECT

 public:
  // Everything is borrowed; no server call until FillDialog.
  KVX_BatchCommandsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_QuorvellaInterface* iface);
  ~KVX_BatchCommandsDlg() override;

  // The window's connection, found again before every call.
  void SetLink(KVX_ClnLink link) { m_link = std::move(link); }

  // The list; 0 when the server's index cannot be read.
  int FillDialog();
  int UpdateCommandsView();
  void ContextMenuEvent(QContextMenuEvent* event);
  // The text of a batch command's state.
  static const char* GetStatusString(uint32_t status);

  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QTreeWidget* GetCommandsView() const { return m_commands; }

 protected slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void AddCommand();
  void EditCommand();
  void DeleteCommand();
  void DeleteAllCommands();

 private:
  void InitCommandsView();
  QTreeWidgetItem* SelectedCommand() const;
  // Runs the editor on command; 1 when it was confirmed and the server can
  // be reached to take it (else said, starting with notDone, and the editor
  // opens again).
  int RunEditor(KVX_BatchCommand* command, const char* title, const char* notDone);

  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ClnLink m_link;
  KVX_StatusLabel* m_status = nullptr;
  KVX_ClnListView* m_commands = nullptr;
  KVX_ToolButton* m_add = nullptr;
  KVX_ToolButton* m_edit = nullptr;
  KVX_ToolButton* m_delete = nullptr;
  KVX_ToolButton* m_close = nullptr;
  QVBoxLayout m_layout;
};
