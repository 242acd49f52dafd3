#pragma once
// The results window of one loaded report: a toolbar of commands, the
// directory size view above the file-category panel and view, and a status
// bar with the count, size and path of the directory shown. The window works
// on the caller's report only; the caller builds it on its stack, calls
// UpdateDialog and runs it only when that returned non-zero.
#include <QBoxLayout>
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Listing.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"
#include "libtrestleui/KVX_GuiExport.h"
#include "libtrestleui/KVX_PixmapFactory.h"

class KVP_Config;
class KVP_ConfigUser;
class KVP_MainWindow;
class KVX_ConfigObj;
class KVX_Listing;
class QProgressBar;
class KVX_SearchRuleSet;
class KVX_SizeClsView;
class KVX_SizeConfigUser;
class KVX_SizeReport;
class KVX_SizeTree;
class KVX_SizeView;
class KVX_StatusLabel;
class QAction;
class QComboBox;
class QContextMenuEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QResizeEvent;
class QSplitter;
class QTimerEvent;
class QToolButton;
class QTreeWidgetItem;
struct tagKVX_SIZE_LIST_ITEM;
class KVX_SqlManager;
class KVX_SizeReporter;
class KVX_SqlTableExport;
struct KVX_SqlColumn;

// What the clipboard and database exports read of one size-view row.
struct tagKVX_ROW_DETAILS {
  const tagKVX_SIZE_LIST_ITEM* entry;
  int file;
  uint32_t files;  // filtered or total
  uint64_t size;   // filtered or total
  double percent;  // of the level's filtered or total space
  const char* owner;  // null when unknown or owners are not shown
  char path[4096];
};

class QVG_EXPORT KVX_SizeResultsDlg : public QDialog {
  Q_OBJECT

 public:
  // mainWindow may be null (detached viewer). Nothing of the report's tree
  // is read before UpdateDialog.
  KVX_SizeResultsDlg(QWidget* parent, KVP_MainWindow* mainWindow, KVP_Config* config, KVX_SizeConfigUser* user,
                     KVX_ConfigObj* options, KVX_SizeReport* report, KVX_SearchRuleSet* customRules);
  ~KVX_SizeResultsDlg() override;

  // Shows the first directory that holds more than a lone subdirectory,
  // classifies it and starts the 100 ms timer; 0 when the timer cannot start.
  int UpdateDialog();
  // With flag set the destructor deletes the report.
  void SetDeleteReport(int flag) { m_deleteReport = flag; }

  // Events forwarded by the two views.
  int ContextMenuEvent(QContextMenuEvent* event);
  int ContextMenuEventCls(QContextMenuEvent* event);
  int KeyPressEventCls(QKeyEvent* event);

  // ---- read by tests and the screenshot program ----
  KVX_SizeTree* GetCurrentDir() const { return m_currentDir; }
  tagKVX_SIZE_LIST_ITEM* GetCurrentEntry() const { return m_currentEntry; }
  KVX_SizeView* GetSizeView() const { return m_sizeView; }
  KVX_SizeClsView* GetClsView() const { return m_clsView; }
  int IsFilterActive() const { return m_filterActive; }

 protected:
  // ---- frame ----
  QToolButton* AddToolBarButton(const char* text, const char* icon, unsigned long minWidth);
  int AddToolBarSeparator();
  int UpdateStatusString();
  // Asks before a command acts on the disk items of a report made on
  // another computer or another day; 1 to go on.
  int CheckReportValid();
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  // ---- size view and navigation ----
  int CreateSizeView();
  // Refills the size view from the current directory; classify: classify it
  // afterwards (unless a filter is active); parentIsMainWindow: the loading
  // windows go on the main window.
  int UpdateSizeView(int classify, int parentIsMainWindow);
  // Opens the directory entry of the current level.
  int OpenDirectory(tagKVX_SIZE_LIST_ITEM* entry);
  // The size-tree entry of a view row (kept in the row), null when the row
  // holds none.
  static tagKVX_SIZE_LIST_ITEM* RowEntry(const QTreeWidgetItem* row);
  // The current row when it is selected, else null.
  QTreeWidgetItem* SelectedCurrentRow() const;
  // Full name of a file entry of the current level (4096 bytes); 0 when it
  // does not fit or a name on its way is no single item of its folder, with
  // *why (when given) the reason.
  int BuildEntryPath(const tagKVX_SIZE_LIST_ITEM* entry, char* buffer, uint32_t size,
                     std::string* why = nullptr) const;

  // ---- category panel ----
  int CreateClsPanel();
  int CreateClsView();
  // Stops and clears the classifier and empties the panel.
  int ResetCls();
  // Starts classifying tree; the classifier's start result.
  int ClassifySizeTree(KVX_SizeTree* tree);
  // Called by the 100 ms timer: follows a running classification and
  // finishes an ended one.
  int ClsPoll();
  int ClsUpdateProgress();
  int ClsUpdateCompleted();
  int ClsUpdateView();
  // ---- category filters ----
  int ClsFilterSelectCategories();
  int ClsFilterUnselectCategories();
  // Builds one rule per selected category of the category view for mode
  // into the filter rule list (and, with set, one named list per category).
  int ClsBuildFilter(uint32_t mode, KVX_SearchRuleSet* set);
  // ---- charts, top lists, owners ----
  int InitChartsMenu(QMenu* menu);
  // One charts action: the image at icon, the UTF-8 text, the mode as data. 1.
  int AddChartsAction(QMenu* menu, const char* icon, const char* text, unsigned long mode);
  // Resolves the report's file owners; 1 when done.
  int LoadUserNames();
  // The top directories or top files (rules null: all files) of the current
  // directory; 1 when the list was shown.
  int ViewTopDirs();
  int ViewTopFiles(KVX_SearchRuleList* rules, unsigned long mode);
  // ---- saving and exporting ----
  // The category list as a document of format, written where the user
  // chooses; 1 when the file was written.
  int ExportFileCategories(uint32_t format);
  // Writes the report to file; 1 when the export completed.
  int DoSaveReport(const char* file, uint32_t format, uint32_t mode, uint32_t levels, uint32_t perLevel,
                   int compress);
  // Stores the report in the reports database; 1 when it was stored.
  int DoSaveToDatabase(uint32_t levels, int perLevel);
  // Shows a started reporter's progress and tells how it ended (failure is
  // logged); 1 when it completed.
  int RunReporter(KVX_SizeReporter* reporter, const char* failure);
  // Full path and values of a size-view row; 0 (logged) when the row holds no entry.
  int RowDetails(QTreeWidgetItem* row, tagKVX_ROW_DETAILS* out) const;
  // ---- row commands and file operations ----
  // The full, normalized paths of the selected rows (value 1 a file, 0 a
  // directory) at the tail of inputs; with useLevel and nothing selected the
  // current directory, or at the root every directory of it. 0 (after telling
  // the user) when the list stays empty.
  int InitSelection(KVX_List<uint32_t>* inputs, int useLevel);
  // Selected directory rows into dirs, file rows into files; 1 when either
  // holds one. No message.
  int InitSelection(KVX_List<uint32_t>* dirs, KVX_List<uint32_t>* files);
  // The trees of the selected directory rows, else the current directory's.
  int InitSelection(KVX_List<KVX_SizeTree*>* trees);
  // Copy or move of the selection; 1 when the operation ran.
  int DoCopy(int move, int compressed);
  // The properties window for path (kind 0 a file, 1 a directory); 1 when shown.
  int FileProperties(const char* path, uint32_t kind = 0);
  // Takes the selected rows' entries out of the size tree and lowers every
  // level's totals up to the root and the report's; 0 (nothing changed)
  // when a row has no entry.
  int RemoveSelectedItems();
  // Lowers the totals of every level above child, and of the report, by
  // what left child.
  void LowerLevelsAbove(KVX_SizeTree* child, uint32_t files, uint64_t space, uint32_t dirs);
  // Takes the file or directory at path out of the tree, totals lowered up
  // to the root; 0 when the tree does not hold it.
  int RemoveTreePath(const char* path);
  // Shows the nearest level the tree still lists when a run took away the
  // one shown (or a folder above it).
  void LeaveGoneLevels();
  // level's entry in its parent, null for the root or a level taken out.
  static tagKVX_SIZE_LIST_ITEM* ListingEntry(KVX_SizeTree* level);
  // level, or the nearest level above it that the tree still lists.
  static KVX_SizeTree* ListedLevel(KVX_SizeTree* level);
  // Takes the files a run removed (deleted or moved away) out of the tree,
  // but for those inside a selected row, which go with their row.
  void RemoveGonePaths(const std::vector<std::string>& gone);
  // Files and bytes of the selected rows as the tree counts them.
  void SelectionTotals(uint32_t* files, uint64_t* space);
  // Unselects the rows whose input the finished engine does not name as
  // done in results, so only what left the disk leaves the tree.
  int KeepDoneSelected(KVX_ConfigObj* results);
  // What the report says of the selected rows' entries and of each folder
  // from the analysed input down to them (kind, owner, a file's size), for
  // an engine to compare with what it reaches.
  void FillListing(KVX_Listing* listing) const;
  // The selection's listing as FillListing fills it, by the report's measure.
  KVX_Listing MakeListing() const;
 public:
  // What the report says of each of paths (absolute, normalised) and of the
  // folders on the way to it from its analysed input; a path the report
  // does not hold is left out. For the windows opened over this one.
  KVX_Listing ListingOf(const std::vector<std::string>& paths) const;
  // The report as a user knows it: its title and the server that made it.
  std::string ReportName() const;
 protected:
  // Goes up from the current level, which a delete took away (path), and
  // takes it out of the tree.
  void LeaveRemovedLevel(const char* path);
  // Full, normalized path of an entry of the current level (4096 bytes);
  // 0 with *why (when given) as BuildEntryPath.
  int EntryFullPath(const tagKVX_SIZE_LIST_ITEM* entry, char* buffer, uint32_t size,
                    std::string* why = nullptr) const;
  // A file row's full, normalized path and its folder (4096 bytes each);
  // 0 (logged) when the row has no entry.
  int FileRowPath(QTreeWidgetItem* row, char* path, char* dir) const;
  // ---- tools ----
  // Compresses the selected items into one archive in the user's folder;
  // move: the items leave the disk once archived. 1 when the engine ran.
  int DoCompress(int move);

 protected slots:
  void ClsModeChanged(int index);
  void ClsClearFilters();
  void ClsSetFilters();
  void ClsEditFilters();
  void ClsItemClicked(QTreeWidgetItem* item, int column);
  void ClsExportCategoriesPdf();
  void ClsExportCategoriesCsv();
  void ClsExportCategoriesText();
  void ClsExportCategoriesHtml();
  void ClsExportCategoriesXml();
  void ClsExportCategoriesExcel();
  void ClsExportCategoriesJson();
  void ClsCopyToClipboard();
  void ClsExportToDatabase();
  void ItemClicked(QTreeWidgetItem* item, int column);
  void TopFilesMenuTriggered(QAction* action);
  void ChartsMenuTriggered(QAction* action);
  void GoUp();
  void DirProperties();
  void OpenDirectory();
  void OpenDirLocation();
  void OpenFile();
  void OpenFileWith();
  void OpenFileLocation();
  void FileProperties();
  void ExportToDatabase();
  void CopyFileNamesToClipboard();
  void CopyDetailsToClipboard();
  void ViewSlides();
  void ClassifyFiles();
  void HashSignatures();
  void CompareFiles();
  void SearchFiles();
  void CopyFiles();
  void MoveFiles();
  void ZipPreview();
  void CopyFilesGZip();
  void MoveFilesGZip();
  void DeleteFiles();
  void BatchExportReports();
  void SaveReport();
  void ViewReportInfo();
  void PreviewActions();

 protected:
  int m_updateTimer = 0;
  KVP_MainWindow* m_mainWindow;
  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SearchRuleSet* m_customRules;
  KVX_SizeReport* m_report;
  int m_deleteReport = 0;
  int m_localReport = 0;
  int m_confirm = 1;
  uint32_t m_clsSortMode = 0;
  const char* m_commandName = "";
  KVX_SizeTree* m_currentDir = nullptr;
  tagKVX_SIZE_LIST_ITEM* m_currentEntry = nullptr;

  QToolButton* m_btnClassify = nullptr;
  QToolButton* m_btnSearch = nullptr;
  QToolButton* m_btnActions = nullptr;
  QToolButton* m_btnCopy = nullptr;
  QToolButton* m_btnMove = nullptr;
  QToolButton* m_btnDelete = nullptr;
  QToolButton* m_btnUp = nullptr;
  QToolButton* m_btnSave = nullptr;
  QToolButton* m_btnSlides = nullptr;
  QToolButton* m_btnExport = nullptr;
  QToolButton* m_btnInfo = nullptr;
  QToolButton* m_btnCharts = nullptr;
  QToolButton* m_btnTopFiles = nullptr;

  QLabel* m_statusIcon = nullptr;
  QLabel* m_statusCount = nullptr;
  QLabel* m_statusPath = nullptr;
  QSplitter* m_splitter = nullptr;
  KVX_SizeView* m_sizeView = nullptr;

  KVX_SizeClsView* m_clsView = nullptr;
  QFrame* m_clsPanel = nullptr;
  QComboBox* m_clsMode = nullptr;
  KVX_StatusLabel* m_clsStatus = nullptr;
  QProgressBar* m_clsProgress = nullptr;
  QToolButton* m_clsClear = nullptr;

  KVX_SearchRuleList m_filterRules;
  int m_filterActive = 0;
  int m_filterLevel = -1;
  KVX_SizeClassifier m_classifier;
  KVX_PixmapFactory m_viewIcons;
  KVX_PixmapFactory m_clsIcons;
  QBoxLayout m_mainLayout;
  QBoxLayout m_toolLayout;

  // ---- category panel: own members
 private:
  // Mode number of the current combo item.
  uint32_t ClsCurrentMode() const;
  // Label "File Categories" (not bold) and the idle progress style.
  void ClsSetIdle();
  // The "now" of the classification shown: its filters count ages from it.
  uint64_t m_clsRefTime = 0;
};
