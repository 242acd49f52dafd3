#pragma once
// "Top Files": the largest files of one report (or a subtree of it), of a
// server's stored reports or of a local store's reports, optionally only
// those passing a rule list. The search runs on the list worker's thread; the
// window follows it every 200 ms and fills its list once the worker ended.
// From the list the user saves or exports it and acts on the selected files.
#include <QBoxLayout>
#include <QDialog>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Listing.h"
#include "libqvcore/reports/KVX_SizeFileList.h"
#include "libqvgui/results/KVX_TopListUtil.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_PixmapFactory;
class KVX_ProgressBar;
class KVX_QuorvellaClient;
class KVX_SearchRuleList;
class KVX_SizeConfigUser;
class KVX_SizeFilesDlg;
class KVX_SizeReport;
class KVX_SizeReportInfo;
class KVX_SizeReportManager;
class KVX_SizeTree;
class KVX_StatusLabel;
class QComboBox;
class QContextMenuEvent;
class QTimerEvent;
class QToolButton;

class QVG_EXPORT KVX_SizeFilesView : public QTreeWidget {
 public:
  explicit KVX_SizeFilesView(KVX_SizeFilesDlg* dialog);
  ~KVX_SizeFilesView() override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeFilesDlg* m_dialog;
};

class QVG_EXPORT KVX_SizeFilesDlg : public QDialog {
  Q_OBJECT

 public:
  // modeTitle null or "": the list is titled by file size.
  KVX_SizeFilesDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                   KVX_PixmapFactory* pixmaps, const char* modeTitle);
  ~KVX_SizeFilesDlg() override;

  // Each source starts the search at once and returns 1; the objects stay
  // the caller's and must outlive the window. tree null: the whole report;
  // rules null: all files.
  int Init(KVX_SizeReport* report, KVX_SizeTree* tree, int filteredOnly, KVX_SearchRuleList* rules);
  int Init(KVX_QuorvellaClient* client, KVX_List<KVX_SizeReportInfo*>* reports, KVX_SearchRuleList* rules);
  int Init(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports, KVX_SearchRuleList* rules);

  int FilesContextEvent(QContextMenuEvent* event);

  // ---- read by tests and the screenshot program ----
  KVX_SizeFilesView* GetView() const { return m_view; }
  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QComboBox* GetMaxFilesBox() const { return m_maxFiles; }
  KVX_SizeFileList* GetWorker() { return &m_worker; }
  const char* GetModeTitle() const { return m_modeTitle; }
  int IsUpdating() const { return m_poll.IsPolling(); }
  // The files moves and deletes from this window took away, for the window
  // under it.
  const std::vector<std::string>& GetMovedPaths() const { return m_moved; }
  // What the results window under this one knows of the listed files and
  // the folders on the way to them (see KVX_ClsResultsDlg); without it each
  // row's own owner and size are compared.
  using ListingSource = std::function<KVX_Listing(const std::vector<std::string>& paths)>;
  void SetListingSource(ListingSource source) { m_listingSource = std::move(source); }

 public slots:
  void MaxFilesChanged(int index);
  void FileClicked(QTreeWidgetItem* item, int column);
  void OpenFileWith();
  void OpenFileLocation();
  void FileProperties();
  void CopyFiles();
  void MoveFiles();
  void CopyFilesGZip();
  void MoveFilesGZip();
  void HashSignatures();
  void CompareFiles();
  void DeleteFiles();
  void SaveReportPdf();
  void SaveReportHtml();
  void SaveReportText();
  void SaveReportCsv();
  void SaveReportXls();
  void ExportToDatabase();
  void CopyToClipboard();

 protected:
  int StartUpdate();
  int UpdateFilesView();
  int SaveReportFile(uint32_t format, const char* extension);
  // The selected rows' paths appended to inputs as files; 0 after telling
  // the user when nothing is selected.
  int InitSelection(KVX_List<uint32_t>* inputs, const char* verb, int unused);
  int DoCopyProcess(int move, int compress);
  // Takes the files a move or delete took away out of the list and its count.
  void DropMovedFiles(const std::vector<std::string>& moved);
  // What the report (or reports) this list was made from say of the
  // selected rows: owner, size by the report's measure, and the folders on
  // the way where the window under this one knows them.
  KVX_Listing MakeListing() const;
  void ShowFileCount();
  void timerEvent(QTimerEvent* event) override;

 private:
  // The current row when it is selected, else null.
  QTreeWidgetItem* SelectedCurrentRow() const;
  // Enables or disables the controls a running search must not touch.
  void SetControlsEnabled(bool enabled);
  // Stops following the worker.

  KVP_Config* m_config;
  KVX_SizeConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SizeTree* m_tree = nullptr;
  KVX_SizeReport* m_report = nullptr;
  KVX_SizeReportManager* m_manager = nullptr;
  KVX_QuorvellaClient* m_client = nullptr;
  KVX_List<KVX_SizeReportInfo*>* m_reports = nullptr;
  KVX_SearchRuleList* m_rules = nullptr;
  int m_filteredOnly = 0;
  char m_modeTitle[260] = {};
  KVX_SizeFileList m_worker;
  ListingSource m_listingSource;
  QVBoxLayout m_layout;
  KVX_StatusLabel* m_status = nullptr;
  KVX_SizeFilesView* m_view = nullptr;
  KVX_PixmapFactory* m_pixmaps;
  KVX_ProgressBar* m_progress = nullptr;
  QToolButton* m_btnExport = nullptr;
  QToolButton* m_btnCopy = nullptr;
  QToolButton* m_btnMove = nullptr;
  QToolButton* m_btnDelete = nullptr;
  QComboBox* m_maxFiles = nullptr;
  QToolButton* m_btnClose = nullptr;
  KVX_TopListPoll m_poll;
  std::vector<std::string> m_moved;
};
