// The report comes before any Qt header: its name pool has a member named
// like a Qt keyword.
#include "libtrestle/cls/KVX_ClsReport.h"
#include "libtrestleui/KVX_ClsViewLoader.h"

#include <QFont>
#include <QList>
#include <QPainter>
#include <QTreeWidget>
#include <cstdio>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_PixmapFactory.h"
#include "libtrestleui/KVX_ViewLoaderDlg.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

const char kIdleText[] = "Please Wait, Operation In Progress ...";

// Reads the path from column 1, so that cell must be filled first. When the factory gives nothing,
// the row keeps the plain file picture it was made with.
void SetFileIcon(QTreeWidgetItem* row, KVX_PixmapFactory* icons) {
  KVX_Pixmap* pixmap = nullptr;
  if (icons != nullptr && icons->CreateFileTypeIconSmall(row->text(1), &pixmap) != 0 && pixmap != nullptr)
    row->setData(0, Qt::DecorationRole, pixmap->m_image);
}

}  // namespace

KVX_ClsViewLoader::KVX_ClsViewLoader(KVX_PixmapFactory* icons) : m_icons(icons), m_queue(1000000) {
  std::snprintf(m_statusString, sizeof(m_statusString), "%s", kIdleText);
}

KVX_ClsViewLoader::~KVX_ClsViewLoader() {
  StopProcess();
  // The base joins too, but only after this object's members are gone.
  Unlock("KVX_ClsViewLoader::~KVX_ClsViewLoader");
  Wait(KVX_INFINITE);
  // Comes after the join, when the worker can add no more rows; those still queued have no other
  // owner.
  DropQueued();
}

void KVX_ClsViewLoader::SetStatusString(const char* text) {
  std::snprintf(m_statusString, sizeof(m_statusString), "%s", text != nullptr ? text : "");
}

// Status 11 marks a running worker and 10 an idle or stopped one; ThreadFunc ends with 1 for
// success or 0 for failure. Acts on 11 alone, so a repeated call does nothing.
int KVX_ClsViewLoader::StopProcess() {
  if (m_status.load() == 11) {
    Unlock("KVX_ClsViewLoader");
    Wait(KVX_INFINITE);
    m_status.store(10);
  }
  return 1;
}

void KVX_ClsViewLoader::DropQueued() {
  for (;;) {
    QTreeWidgetItem* row = nullptr;
    if (m_queue.Get(&row, 0) != KVX_WAIT_OK) break;
    delete row;
  }
}

int KVX_ClsViewLoader::UpdateFileView(QWidget* parent, QTreeWidget* view, KVX_ClsReport* report,
                                      KVX_ClsResultsClass* cls, int /*filter*/) {
  // The worker must be stopped before the queue is emptied, or it could still add rows of the
  // former class.
  StopProcess();
  DropQueued();
  if (view == nullptr || report == nullptr || cls == nullptr || cls->GetFilePool() == nullptr) return 0;
  view->clear();
  m_report = report;
  m_class = cls;
  m_progress.store(0);
  m_fileImage = QImage(":/images/file_16px.png");
  // With the default threshold 3000 files are filled right here, while 3001 go to the worker.
  if (cls->GetFilePool()->GetFileCount() <= m_directFill) return BuildRows(view);

  // Set before the thread starts: a later store could overwrite the end status from ThreadFunc.
  m_status.store(11);
  SetStatusString("Please Wait, Updating File View ...");
  uint32_t error = 0;
  if (Lock(&error) == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsViewLoader::UpdateFileView: Cannot start process thread (ERR:%lu)",
               static_cast<unsigned long>(error));
    m_status.store(0);
    return 0;
  }
  KVX_ViewLoaderDlg loaderDlg(parent, this, view, &m_queue, 1, 1);
  if (loaderDlg.StartProcess() == 0) {
    StopProcess();
    DropQueued();
    return 0;
  }
  KVX_DialogRunner::Run(loaderDlg);
  // Taken before StopProcess, which turns a worker still at 11 into 10; only 1 counts as success.
  const uint32_t status = m_status.load();
  StopProcess();
  DropQueued();
  // File-type pictures come from the factory, which lives on this thread.
  for (int i = 0; i < view->topLevelItemCount(); ++i) SetFileIcon(view->topLevelItem(i), m_icons);
  if (status == 1) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsViewLoader::UpdateFileView: Cannot update file view");
  return 0;
}

// Progress is stored before the status, so whoever sees status 1 finds the progress already at
// 100.
void KVX_ClsViewLoader::ThreadFunc() {
  const int result = BuildRows(nullptr);
  m_progress.store(result == 1 ? 100 : 0);
  m_status.store(result == 1 ? 1 : 0);
}

// Runs on the GUI thread with a view, on the worker without one. With a view the rows are held
// back until all are built, so a failure leaves the view empty; without one they are queued one by
// one and the caller drops what remains.
int KVX_ClsViewLoader::BuildRows(QTreeWidget* view) {
  KVX_FilePoolEx* pool = m_class != nullptr ? m_class->GetFilePool() : nullptr;
  if (pool == nullptr) return 0;
  const uint64_t classSize = m_class->GetTotalSize();
  const uint32_t count = pool->GetFileCount();

  // One QImage serves as canvas for all rows; unlike a QPixmap it may be painted outside the GUI
  // thread.
  QImage bar(kBarWidth, 14, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&bar);
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);

  KVX_Event* stop = view == nullptr ? GetStopEvent() : nullptr;
  QList<QTreeWidgetItem*> rows;
  uint32_t made = 0;
  char path[4096];
  char text[260];
  for (tagKVP_FILE_EX* record = pool->GetFileList()->GetHead(); record != nullptr; record = record->next) {
    if (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK) {
      qDeleteAll(rows);
      return 0;
    }
    if (!m_report->BuildFilePath(record, path, sizeof(path))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsViewLoader: Cannot build the path of %s", record->fileName);
      qDeleteAll(rows);
      return 0;
    }
    auto* row = new QTreeWidgetItem(kFileRow);
    // The row holds the bare pointer, so the record must outlive the row's use of it.
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(record)));
    row->setData(0, Qt::DecorationRole, m_fileImage);
    // Shown as its escapes where it is no UTF-8; its bytes are what Open
    // and Properties act on.
    KVX_SetNameCell(row, 1, path);
    KVX_FormatSize(record->size, text, sizeof(text));
    row->setText(3, QString::fromUtf8(text));
    // A class size of 0 would divide by zero. A file of 512 bytes in a class of 2048 gives 25.0.
    const double share = (record->size == 0 || classSize == 0)
                             ? 0.0
                             : static_cast<double>(record->size) / static_cast<double>(classSize) * 100.0;
    KVX_FormatPercent(share, text, sizeof(text));
    // Source mode writes the transparent pixels themselves; blended with SourceOver they would
    // leave the previous row's bar in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bar.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    KVX_DrawSizeBar(painter, kBarWidth, record->size, classSize, QString::fromUtf8(text));
    // A deep copy, because the next pass paints over bar.
    row->setData(4, Qt::DecorationRole, bar.copy());
    if (view != nullptr) {
      SetFileIcon(row, m_icons);
      rows.append(row);
    } else if (m_queue.Put(row) == 0) {
      // A row the queue did not take still belongs to this method.
      delete row;
    }
    ++made;
    m_progress.store(KVX_ProgressObj::CalcProgress(made, count));
  }
  painter.end();
  if (view != nullptr && !rows.isEmpty()) view->addTopLevelItems(rows);
  return 1;
}
