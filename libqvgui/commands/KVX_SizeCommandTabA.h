#pragma once
// The "Actions" page of the analysis options dialog: the command's
// post-analysis actions and whether they are previewed or executed. Add, Edit
// and Delete change the command's action list at once; only the mode waits
// for the dialog's Ok.
#include <QVBoxLayout>

#include "libqvgui/commands/KVX_SizeCommandTab.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SizeAction;
class QComboBox;
class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class KVX_SizeCommandTabA : public KVX_SizeCommandTab {
  Q_OBJECT

 public:
  // The three pointers are borrowed and handed to the action editor.
  KVX_SizeCommandTabA(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_SizeCommandTabA() override;

  // Remembers the command, shows its actions and their mode; 1.
  int FillTab(KVX_SizeCommand* command) override;
  // Stores the mode; 1.
  int UpdateCommand(KVX_SizeCommand* command) override;

 protected slots:
  void ActionClicked(QTreeWidgetItem* item, int column);
  void AddAction();
  void EditAction();
  void DeleteAction();

 protected:
  int UpdateActionList();
  // Runs the editor on action; 1 when it was accepted and written.
  int RunEditor(KVX_SizeAction* action);
  // The action of the current entry when it is selected, else null.
  KVX_SizeAction* CurrentAction() const;

  QVBoxLayout m_layout;
  QTreeWidget* m_list = nullptr;
  QToolButton* m_add = nullptr;
  QToolButton* m_edit = nullptr;
  QToolButton* m_delete = nullptr;
  QLabel* m_modeLabel = nullptr;
  QComboBox* m_mode = nullptr;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SizeCommand* m_command = nullptr;
};
