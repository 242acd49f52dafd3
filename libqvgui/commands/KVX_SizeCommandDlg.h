#pragma once
// "Disk Space Analysis Options": every setting of an analysis command but its
// name and inputs, on pages chosen from a list on the left. FillDialog shows
// the command; UpdateCommand (after an accepted run) writes every page back
// into the same command.
#include <QDialog>
#include <QVBoxLayout>

#include "libplinth/KVX_List.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_CheckBox;
class KVX_ConfigObj;
class KVX_SizeCommand;
class KVX_SizeCommandTab;
class QIcon;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class KVX_SizeCommandDlg : public QDialog {
  Q_OBJECT

 public:
  // The configurations and options are borrowed; command is read only for
  // its rule list, which the rules page edits in place.
  KVX_SizeCommandDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                     KVX_SizeCommand* command);
  ~KVX_SizeCommandDlg() override;

  // Every page's FillTab in page order, then the users box; 1.
  int FillDialog(KVX_SizeCommand* command);
  // Every page's UpdateCommand in page order, then the users flag; 1.
  int UpdateCommand(KVX_SizeCommand* command);

  QTreeWidget* GetTabList() const { return m_tabList; }
  QStackedWidget* GetTabStack() const { return m_stack; }
  KVX_CheckBox* GetUsersBox() const { return m_users; }
  QToolButton* GetOkButton() const { return m_ok; }
  QToolButton* GetCancelButton() const { return m_cancel; }
  // The page of that name ("General", "Advanced", "Rules", "Exclude",
  // "Actions"); null when there is none.
  KVX_SizeCommandTab* GetTab(const char* name) const;

 protected slots:
  void Accept();
  void TabSelected(QTreeWidgetItem* item, int column);

 protected:
  // Adds the page to the stack, the page list and the list view; the first
  // row added is selected.
  int AddTab(KVX_SizeCommandTab* tab, const char* icon, const char* name);

  QVBoxLayout m_layout;
  QTreeWidget* m_tabList = nullptr;
  QStackedWidget* m_stack = nullptr;
  KVX_List<KVX_SizeCommandTab*> m_tabs;
  KVX_CheckBox* m_users = nullptr;
  QToolButton* m_ok = nullptr;
  QToolButton* m_cancel = nullptr;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
};
