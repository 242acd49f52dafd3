#pragma once
// The result of one file classification, one level at a time: the groups of
// the module, the sub-groups and classes of a group, or the files of a class,
// each row with its file count, size and a bar of its share of the level.
// From the selected rows it copies, moves or deletes files, previews their
// compression and exports the report. The report is borrowed; the dialog
// changes it only by taking out the files a move or delete took away and by
// setting the export title and group.
#include <QDialog>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Listing.h"
#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"
#include "libtrestleui/KVX_PixmapFactory.h"

class KVP_Config;
class KVP_ConfigUser;
class KVP_MainWindow;
class KVX_ClsCommand;
class KVX_ClsReport;
class KVX_ClsResultsClass;
class KVX_ClsResultsDlg;
class KVX_ClsResultsGroup;
class KVX_ClsResultsModule;
class KVX_ConfigObj;
class KVX_StatusLabel;
class QContextMenuEvent;
class QLabel;
class QResizeEvent;
class QToolButton;
struct tagKVX_CLS_SELECT;

// The results list; its context menu belongs to the dialog.
class QVG_EXPORT KVX_ClsResultsView : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_ClsResultsView(QWidget* parent, KVX_ClsResultsDlg* dialog);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_ClsResultsDlg* m_dialog;
};

class QVG_EXPORT KVX_ClsResultsDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // Row types of the list.
  static constexpr int kGroupRow = 1000;
  static constexpr int kClassRow = 1001;
  static constexpr int kFileRow = 1002;

  // Everything is borrowed; the report must outlive the dialog.
  KVX_ClsResultsDlg(KVP_MainWindow* mainWindow, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params,
                    KVX_ClsReport* report);
  ~KVX_ClsResultsDlg() override;

  // Shows the top level, or the inside of the module's only group; 1.
  int UpdateDialog();
  // The files its moves and deletes took away from the disk, in order, for
  // the results window under it.
  const std::vector<std::string>& GetGonePaths() const { return m_gone; }
  // What the analysis report under this window says of the files (absolute
  // paths) a delete, move or copy acts on, or of the classified folders and
  // the folders on the way to them; the classification's own size of each
  // file it does not name is added. Without it those sizes are all there is.
  using ListingSource = std::function<KVX_Listing(const std::vector<std::string>& paths)>;
  void SetListingSource(ListingSource source) { m_listingSource = std::move(source); }
  // The context menu of the list; 0 when the selected current row is of no
  // known type.
  int ContextMenuEvent(QContextMenuEvent* event);

  // 0 groups and classes, 1 files of the current class.
  uint32_t GetViewMode() const { return m_viewMode; }
  KVX_ClsResultsGroup* GetCurrentGroup() const { return m_currentGroup; }
  KVX_ClsResultsClass* GetCurrentClass() const { return m_currentClass; }

 protected slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void GoUp();
  void OpenGroup();
  void OpenClass();
  void OpenFile();
  void OpenFileWith();
  void OpenFileLocation();
  void FileProperties();
  void ZipPreview();
  void CopyFiles();
  void MoveFiles();
  void DeleteFiles();
  void ExportReport();
  void ViewCharts();

 protected:
  int CreateClsView();
  int UpdateClsView(int unused);
  int UpdateGroupList();
  int UpdateFileList();
  int UpdateStatus();
  int GroupClicked(const char* name);
  int ClassClicked(const char* name);
  int InitSelection(tagKVX_CLS_SELECT* selection);
  int InitSelection(KVX_List<unsigned long>* paths);
  int BuildFileList(KVX_List<KVX_ClsResultsClass*>* classes, KVX_List<unsigned long>* paths);
  int BuildFileList(KVX_List<KVX_ClsResultsGroup*>* groups, KVX_List<unsigned long>* paths);
  int DoClsProc(KVX_ClsCommand* command, tagKVX_CLS_SELECT* selection, const char* title);
  // move only sets the dialog's "move" box at first: what the user leaves
  // ticked there decides between copy and move.
  int DoCopy(const char* title, int move);
  int FileProperties(const char* path);
  int ClsResetFilter();
  void resizeEvent(QResizeEvent* event) override;

  // The selected current row, or null.
  QTreeWidgetItem* SelectedCurrent() const;
  // The full path of the selected current file row into path (4096 bytes).
  int SelectedFilePath(char* path, size_t size) const;
  // Rows of one group or class.
  QTreeWidgetItem* MakeRow(int type, const char* name, uint32_t files, uint64_t size, uint64_t parentTotal,
                           void* data);

  KVP_MainWindow* m_mainWindow;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  KVX_ClsReport* m_report;
  std::vector<std::string> m_gone;
  ListingSource m_listingSource;
  KVX_PixmapFactory m_icons;
  KVX_StatusLabel* m_title = nullptr;
  QLabel* m_totals = nullptr;
  KVX_ClsResultsView* m_view = nullptr;
  int m_filterActive = 0;
  uint32_t m_filterLevel = 0;
  uint32_t m_filterClassLevel = 0;
  KVX_ClsResultsModule* m_module = nullptr;
  KVX_ClsResultsGroup* m_currentGroup = nullptr;
  KVX_ClsResultsClass* m_currentClass = nullptr;
  uint32_t m_viewMode = 0;
  QToolButton* m_btnSave = nullptr;
  QToolButton* m_btnCharts = nullptr;
  QToolButton* m_btnCopy = nullptr;
  QToolButton* m_btnMove = nullptr;
  QToolButton* m_btnDelete = nullptr;
  QToolButton* m_btnUp = nullptr;
  QToolButton* m_btnClose = nullptr;
  QVBoxLayout m_layout;
  QHBoxLayout m_buttons;
};
