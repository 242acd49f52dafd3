#pragma once
// One server of a network enumeration: its shares with check boxes and
// sizes. The checks are written to the shares' selected flags only by
// UpdateServer, which the opener calls when the dialog was accepted.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_NetEnumServer;
class KVX_StatusLabel;
class QTreeWidget;
class QTreeWidgetItem;

class QVG_EXPORT KVX_NetworkServerDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // Everything is lent by the caller.
  KVX_NetworkServerDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_NetEnumServer* server);
  ~KVX_NetworkServerDlg() override;

  // The server's shares, checked as selected; 0 without a server.
  int FillDialog();
  // Writes the checks to the shares' selected flags; 1.
  int UpdateServer();

  QTreeWidget* GetView() const { return m_view; }
  KVX_StatusLabel* GetStatusLabel() const { return m_status; }

 public slots:
  void SelectAllShares();
  void UnselectAllShares();

 private:
  void SetAllChecks(Qt::CheckState state);
  void UpdateStatus();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_NetEnumServer* m_server;
  KVX_StatusLabel* m_status = nullptr;
  QTreeWidget* m_view = nullptr;
};
