#pragma once
// The server's list of network shares: added, edited and deleted here and
// written back by the opener when the dialog is accepted; Connect and
// Disconnect act on the server at once through the caller's callback.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_NetShareInfo;
class KVX_NetShareList;
class KVX_ToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Control codes of the callback.
constexpr unsigned long KVX_NET_SHARE_CONNECT = 0;
constexpr unsigned long KVX_NET_SHARE_DISCONNECT = 1;

// Connects (code 0) or disconnects (code 1) one share; 1 on success. It
// reports its own failures.
typedef int (*KVX_NetShareCtrlCallback)(KVX_NetShareInfo* share, unsigned long code, void* context);

class QVG_EXPORT KVX_NetShareListDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // Everything is borrowed; the list is edited in place.
  KVX_NetShareListDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_NetShareList* shares,
                      KVX_ConfigObj* letters, KVX_NetShareCtrlCallback callback, void* context);
  ~KVX_NetShareListDlg() override;

  // The rows from the list; 1.
  int FillDialog();
  QTreeWidget* GetView() const { return m_view; }

 public slots:
  void AddShare();
  void EditShare();
  void DeleteShare();
  void ConnectShare();
  void DisconnectShare();

 private:
  KVX_NetShareInfo* SelectedShare() const;
  // The entry dialog over share; 1 when accepted with the share's fields
  // changed.
  int RunShareDialog(const char* title, KVX_NetShareInfo* share);
  void SetRow(QTreeWidgetItem* row, const KVX_NetShareInfo* share);
  void Control(unsigned long code);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_NetShareList* m_shares;
  KVX_ConfigObj* m_letters;
  KVX_NetShareCtrlCallback m_callback;
  void* m_context;
  QTreeWidget* m_view = nullptr;
};
