#pragma once
// The file system of the server machine: its disks with size and usage, then
// one folder level at a time, fetched on demand. The picked disks, folders
// and files go into one analysis; network drives of the server are connected
// and disconnected from here.
#include <QDialog>
#include <QPixmap>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdint>

#include "libplinth/KVX_Directory.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_DiskVolume;
class KVX_QuorvellaCln;
class KVX_QuorvellaInterface;
class KVX_SizeServerDlg;
class KVX_StatusLabel;
class KVX_ToolButton;
class QContextMenuEvent;
class QLineEdit;

// The dialog's view: its right click goes to the dialog.
class KVX_SizeServerDirView : public QTreeWidget {
  Q_OBJECT
 public:
  KVX_SizeServerDirView(KVX_SizeServerDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeServerDlg* m_dialog;
};

class KVX_SizeServerDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // Everything is borrowed; window may be null (no analysis, no connect).
  KVX_SizeServerDlg(QWidget* parent, KVX_QuorvellaCln* window, KVP_Config* config, KVP_ConfigUser* user,
                    KVX_QuorvellaInterface* iface);
  ~KVX_SizeServerDlg() override;

  // The window's connection, found again before every call.
  void SetLink(KVX_ClnLink link) { m_link = std::move(link); }

  // The title from the server's host name, then the disk list; 0 when the
  // server did not answer.
  int FillDialog();
  // Header mode 0 (disk list) or 1 (a folder); 0 for another mode.
  int InitHeader(unsigned long mode);
  int UpdateRootView();
  int UpdateDirView();
  // Lists path; on failure a warning, and view and path stay.
  int OpenDirectory(const char* path);
  void ContextMenuEvent(QContextMenuEvent* event);

  // The usage bar of a disk row (100 x 14).
  static QPixmap MakeUsageBar(const KVX_DiskVolume& volume);
  // The text the bar shows.
  static QString UsageBarText(const KVX_DiskVolume& volume);

  const char* GetCurrentPath() const { return m_currentPath; }
  unsigned long GetSortMode() const { return m_sortMode; }
  QTreeWidget* GetView() const { return m_view; }
  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QLineEdit* GetLocation() const { return m_location; }

 public slots:
  void AnalyzeDiskSpace();
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ViewSectionClicked(int section);
  void SetLocation();
  void GoHome();
  void GoUp();
  void ConnectNetworkShare();
  void DisconnectNetworkShare();
  void Refresh();

 private:
  void UpdateDirStatus();
  // The current path joined with name, normalised (4096 bytes).
  void ChildPath(const QByteArray& name, char* out, size_t size) const;
  void ShowMessage(int warning, const QString& text);

  QVBoxLayout m_layout;
  KVX_StatusLabel* m_status = nullptr;
  KVX_SizeServerDirView* m_view = nullptr;
  KVX_Directory m_directory;
  unsigned long m_sortMode = 0;
  QLineEdit* m_location = nullptr;
  char m_currentPath[KVX_PATH_SIZE] = {};
  char m_hostName[260] = {};
  KVX_ToolButton* m_analyze = nullptr;
  KVX_ToolButton* m_home = nullptr;
  KVX_ToolButton* m_up = nullptr;
  KVX_ToolButton* m_refresh = nullptr;
  KVX_ToolButton* m_connect = nullptr;
  KVX_ToolButton* m_disconnect = nullptr;
  KVX_ToolButton* m_close = nullptr;
  KVX_QuorvellaCln* m_window;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ClnLink m_link;
  KVX_DiskVolumeList m_disks;
};
