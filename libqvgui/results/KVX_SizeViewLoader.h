#pragma once
// Fills the size view with the rows of one directory level. Small levels are
// filled on the GUI thread in one call; larger ones are built on the loader's
// own thread and handed to the GUI thread through a queue that the loading
// window drains. Rows made off the GUI thread carry images only (bar and
// default icons); file-type icons are set on the GUI thread as the rows
// arrive in the view.
#include <QImage>
#include <atomic>
#include <cstdint>

#include "libplinth/KVX_DataQueue.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_PixmapFactory;
class KVX_SizeReport;
class KVX_SizeTree;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
struct tagKVX_SIZE_LIST_ITEM;

class QVG_EXPORT KVX_SizeViewLoader : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  static constexpr uint32_t kDirectFill = 3000;
  static constexpr uint32_t kDefaultLimit = 10000;
  static constexpr uint32_t kMaxLimit = 100000;

  KVX_SizeViewLoader(KVX_PixmapFactory* icons, unsigned long barWidth);
  ~KVX_SizeViewLoader() override;

  // Fills view with the rows of level (filtered: only what the file filter
  // selected). Asks for a display limit past it, shows the loading window
  // (on parent) for a level of more than kDirectFill entries. 1 on success.
  int UpdateSizeView(QWidget* parent, QTreeWidget* view, KVX_SizeReport* report, KVX_SizeTree* level,
                     int filtered);
  // Asks a running worker to stop and waits for it. 1.
  int StopProcess();
  // Stops, resets the fill state and deletes the rows still queued. 1.
  int ClearAll();
  int DoUpdateViewDirect(QTreeWidget* view);
  int DoUpdateViewAsync();
  void ThreadFunc() override;

  uint32_t GetProgress() override { return m_progress.load(); }
  void SetProgress(uint32_t progress) override { m_progress.store(progress); }
  uint32_t GetProcessStatus() override { return m_status.load(); }
  const char* GetStatusString() override { return m_statusString; }
  void SetStatusString(const char* text) override;
  void Destroy() override { delete this; }

  // The display limit of the last fill (read by tests).
  uint32_t GetDisplayLimit() const { return m_displayLimit; }
  uint32_t GetRowsToShow() const { return m_rowsToShow; }

  // Sets the file-type icon of a file row that still carries its extension.
  static void SetRowFileIcon(QTreeWidgetItem* row, KVX_PixmapFactory* icons);

 private:
  // Builds the rows; with view null they go to the queue (worker path),
  // else into rows collected for one addTopLevelItems call.
  int BuildRows(QTreeWidget* view);
  QTreeWidgetItem* MakeRow(const tagKVX_SIZE_LIST_ITEM* entry, uint32_t files, uint64_t size, int direct);

  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_progress{0};
  char m_statusString[260];
  uint32_t m_directFill = kDirectFill;
  uint32_t m_sortMode = 0;
  int m_filtered = 0;
  int m_reportCurrent = 0;
  uint32_t m_entryCount = 0;
  uint32_t m_rowsToShow = 0;
  uint32_t m_displayLimit = kDefaultLimit;
  uint64_t m_levelSpace = 0;
  KVX_SizeTree* m_rootTree = nullptr;
  KVX_SizeTree* m_level = nullptr;
  KVX_PixmapFactory* m_icons;
  uint32_t m_barWidth;
  KVX_DataQueue<QTreeWidgetItem*> m_queue;
  uint32_t m_threadError = 0;
  // Loaded on the GUI thread before a fill; rows take copies.
  QImage m_dirImage;
  QImage m_dirActionImage;
  QImage m_fileImage;
};
