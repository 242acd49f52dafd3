#pragma once
// The network servers and NAS devices a network search found, one row per
// server with its share counts and disk space. The shares picked here go
// into one analysis or into a batch command of the server; the server and
// share lists are saved as reports. Everything but the batch command works
// on the search result in client memory.
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstddef>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"

class KVP_Config;
class KVX_NetEnumManager;
class KVX_NetEnumServer;
class KVX_QuorvellaCln;
class KVX_QuorvellaInterface;
class KVX_SizeConfigUser;
class KVX_SizeNetDlg;
class KVX_StatusLabel;
class KVX_ToolButton;
class QContextMenuEvent;
class QMenu;
class QPainter;

// The servers view: its right click goes to the dialog.
class KVX_SizeServersView : public QTreeWidget {
  Q_OBJECT
 public:
  KVX_SizeServersView(KVX_SizeNetDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeNetDlg* m_dialog;
};

class KVX_SizeNetDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // Everything is borrowed and outlives the dialog; window may be null (no
  // analysis then).
  KVX_SizeNetDlg(QWidget* parent, KVX_QuorvellaCln* window, KVP_Config* config, KVX_SizeConfigUser* user,
                 KVX_QuorvellaInterface* iface, KVX_NetEnumManager* manager);
  ~KVX_SizeNetDlg() override;

  // Sorts by the total space, descending, and fills the view; 1.
  int FillDialog();
  int UpdateStatus();
  int UpdateServerList();
  void ContextMenuEvent(QContextMenuEvent* event);

  // The free-space bar of a row (80 x 14): free of total in the frame, the
  // percent as text. A free size above the total counts as the total.
  static QPixmap MakeFreeSpaceBar(uint64_t total, uint64_t free, double percent);
  static void PaintFreeSpaceBar(QPainter* painter, uint64_t total, uint64_t free, double percent);
  // The state icon of a server's row by the user's thresholds.
  static const char* GetStateIcon(const KVX_NetEnumServer* server, const KVX_SizeConfigUser* user);

  unsigned long GetSortMode() const { return m_sortMode; }
  QTreeWidget* GetView() const { return m_view; }
  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QMenu* GetSaveMenu() const { return m_saveMenu; }

 public slots:
  void AnalyzeDiskSpace();
  void BatchAnalyze();
  void SaveServerListHtml();
  void SaveServerListPdf();
  void SaveServerListExcel();
  void SaveServerListText();
  void SaveServerListCsv();
  void SaveShareListHtml();
  void SaveShareListPdf();
  void SaveShareListExcel();
  void SaveShareListText();
  void SaveShareListCsv();
  void ViewNetworkSearchLog();
  void ServerClicked(QTreeWidgetItem* item, int column);
  void ViewSectionClicked(int section);
  void SelectAllShares();
  void UnselectAllShares();
  void SelectNetworkShares();
  void UnselectNetworkShares();

 private:
  // The server of a row by its host name; null when none has it.
  KVX_NetEnumServer* RowServer(const QTreeWidgetItem* row) const;
  // The selected rows when the current row is one of them, else every row.
  QList<QTreeWidgetItem*> RowsToWorkOn() const;
  int GetSelectedServersShares(KVX_List<unsigned long int>* list);
  int GetSelectedServers(KVX_List<KVX_NetEnumServer*>* servers);
  void SelectRowsShares(int select, const char* member);
  // Asks for the report's file; 1 with the normalised path in path.
  int SelectReportFile(const char* caption, const char* title, const char* ext, const char* filter, char* path,
                       size_t size);
  void SaveReport(int shares, unsigned long format, const char* caption, const char* ext, const char* filter);
  void ShowMessage(const char* text);
  // The bar of a row: rows of equal fill and percent share one picture.
  QPixmap FreeSpaceBar(uint64_t total, uint64_t free, double percent);
  const QIcon& StateIcon(const char* name);

  QVBoxLayout m_layout;
  KVX_StatusLabel* m_status = nullptr;
  KVX_SizeServersView* m_view = nullptr;
  unsigned long m_sortMode = 7;
  KVX_ToolButton* m_analyze = nullptr;
  KVX_ToolButton* m_batch = nullptr;
  KVX_ToolButton* m_save = nullptr;
  KVX_ToolButton* m_selectAll = nullptr;
  KVX_ToolButton* m_unselectAll = nullptr;
  KVX_ToolButton* m_viewLog = nullptr;
  KVX_ToolButton* m_close = nullptr;
  QMenu* m_saveMenu = nullptr;
  KVX_QuorvellaCln* m_window;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_NetEnumManager* m_manager;
  KVX_QuorvellaInterface* m_interface;
  KVX_List<KVX_NetEnumServer*>* m_servers;
  QHash<uint32_t, QPixmap> m_bars;
  QHash<const char*, QIcon> m_icons;
};
