#pragma once
// Fills a classification results view with the files of one class: one row
// (type 1002) a file, its full path in column 1, its size in column 3 and its
// share of the class's size as a bar in column 4; the file record
// (tagKVP_FILE_EX*) under column 0's Qt::UserRole. Classes up
// to the direct update threshold are filled on the GUI thread in one call;
// larger ones are built on the loader's thread and moved into the view by
// the loading window.
#include <QImage>
#include <atomic>
#include <cstdint>

#include "libplinth/KVX_DataQueue.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ClsReport;
class KVX_ClsResultsClass;
class KVX_PixmapFactory;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class QVG_EXPORT KVX_ClsViewLoader : public KVX_ProgressObj, public KVX_ThreadObj {
 public:
  static constexpr int kFileRow = 1002;
  static constexpr uint32_t kDirectFill = 3000;
  static constexpr int kBarWidth = 100;

  // icons is borrowed (null: every file shows the plain file picture).
  explicit KVX_ClsViewLoader(KVX_PixmapFactory* icons);
  ~KVX_ClsViewLoader() override;
  KVX_ClsViewLoader(const KVX_ClsViewLoader&) = delete;
  KVX_ClsViewLoader& operator=(const KVX_ClsViewLoader&) = delete;

  uint32_t GetDirectUpdateThreshold() const { return m_directFill; }
  void SetDirectUpdateThreshold(unsigned long count) { m_directFill = static_cast<uint32_t>(count); }

  // Replaces the rows of view with the files of cls (filter is accepted for
  // the callers' sake: class files carry no filter marks, so every file is
  // listed). The loading window opens on parent for a large class. 1 on
  // success; 0 without a class pool, a path that cannot be built, or when
  // the user stopped the loading.
  int UpdateFileView(QWidget* parent, QTreeWidget* view, KVX_ClsReport* report, KVX_ClsResultsClass* cls,
                     int filter);
  // Asks a running worker to stop and waits for it. 1.
  int StopProcess();
  void ThreadFunc() override;

  uint32_t GetProgress() override { return m_progress.load(); }
  void SetProgress(uint32_t progress) override { m_progress.store(progress); }
  uint32_t GetProcessStatus() override { return m_status.load(); }
  const char* GetStatusString() override { return m_statusString; }
  void SetStatusString(const char* text) override;
  void Destroy() override { delete this; }

 private:
  // With view null the rows go to the queue (worker), else into the view.
  int BuildRows(QTreeWidget* view);
  void DropQueued();

  std::atomic<uint32_t> m_status{10};
  std::atomic<uint32_t> m_progress{0};
  char m_statusString[260];
  uint32_t m_directFill = kDirectFill;
  KVX_PixmapFactory* m_icons;
  KVX_ClsReport* m_report = nullptr;
  KVX_ClsResultsClass* m_class = nullptr;
  KVX_DataQueue<QTreeWidgetItem*> m_queue;
  QImage m_fileImage;
};
