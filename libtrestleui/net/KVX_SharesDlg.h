#pragma once
// Every share a network enumeration found, one row each with a check box
// (the share's selected flag). The action button hands the checked shares
// to ProcessShares, which a derived dialog gives its own meaning; the base
// also opens a share with the desktop's file manager, exports the checked
// shares as a text file and shows the enumeration's log.
#include <QDialog>
#include <QHBoxLayout>
#include <QString>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_NetEnumManager;
class KVX_NetEnumShare;
class KVX_StatusLabel;
class KVX_ToolButton;
class QContextMenuEvent;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// Where AddControlButton puts a button.
constexpr int KVX_SHARES_BUTTON_RIGHT = 0;   // before "Close"
constexpr int KVX_SHARES_BUTTON_ACTION = 1;  // after the action button(s)

class QVG_EXPORT KVX_SharesDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // Everything is lent by the caller. actionIcon, actionText and
  // actionMenuText are the action button's icon and text and its context
  // menu entry (null: no icon / no entry).
  KVX_SharesDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_NetEnumManager* manager,
                const char* actionIcon, const char* actionText, const char* actionMenuText);
  ~KVX_SharesDlg() override;

  // The rows from the manager's servers, in list order; 1.
  int FillDialog();
  // Adds a button to the button row (place: KVX_SHARES_BUTTON_ACTION or
  // KVX_SHARES_BUTTON_RIGHT) and returns it; the dialog owns it.
  KVX_ToolButton* AddControlButton(const char* icon, const char* text, int place);

  // Appends one item per checked share, in row order: name the share's path
  // ("//host[:port]/share"), value 0. With nothing checked it shows "Select
  // one or more network shares." and returns 0; 0 also for a null list or a
  // failed append.
  int GetSelectedShares(KVX_List<unsigned long int>* list);
  // The same with the enumeration's share objects (lent: the manager keeps
  // them).
  int GetSelectedShares(KVX_List<KVX_NetEnumShare*>* list);

  // The action; by default it accepts the dialog when a share is checked.
  // Returns 1 when it acted.
  virtual int ProcessShares();
  // The share list's context menu, run at the event's position.
  virtual void ContextMenuEvent(QContextMenuEvent* event);

  QTreeWidget* GetView() const { return m_view; }
  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  KVX_NetEnumManager* GetManager() const { return m_manager; }

 public slots:
  void DoProcessShares();
  void SelectAllShares();
  void UnselectAllShares();
  // Opens the current row's share as "smb://host/share".
  void OpenShare();
  // Writes the checked shares' paths, one a line, to a file the user picks.
  void ExportShareList();
  void ViewNetworkSearchLog();

 protected:
  // The base's entries of the context menu (open, export, log), for a
  // derived menu to reuse.
  void AddBaseMenuEntries(QMenu* menu);
  void UpdateStatus();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_NetEnumManager* m_manager;

 private:
  void SetAllChecks(int select);
  void RowChanged(QTreeWidgetItem* row, int column);

  QString m_actionIcon;
  QString m_actionMenuText;
  KVX_StatusLabel* m_status = nullptr;
  QTreeWidget* m_view = nullptr;
  QHBoxLayout* m_buttons = nullptr;
  int m_actionSlots = 0;  // buttons left of the first stretch
  int m_filling = 0;
};
