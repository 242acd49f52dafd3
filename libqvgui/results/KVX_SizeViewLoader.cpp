/*
 * Builds the rows for one directory level of a size report, either straight into the view or on a
 * worker thread that passes them through m_queue. UpdateSizeView stores the level, filter, limit
 * and space in members that BuildRows and MakeRow then read, so they must be set before the worker
 * starts. m_status carries the state between the threads: 10 is idle, 11 running, 1 done and 0
 * failed or stopped. A worker run is ended by StopProcess, which joins the thread, and then
 * ClearAll, which deletes the rows left in the queue.
 */
#include "libqvgui/results/KVX_SizeViewLoader.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPair>
#include <QList>
#include <QPainter>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_PixmapFactory.h"
#include "libtrestleui/KVX_ViewLimitDlg.h"
#include "libtrestleui/KVX_ViewLoaderDlg.h"

namespace {

const char kIdleText[] = "Please Wait, Operation In Progress ...";

// Extension of a file name, empty for none.
QString Extension(const char* name) {
  const char* ext = KVX_GetExtension(name);
  return ext != nullptr ? QString::fromUtf8(ext) : QString();
}

// A bar by its fill width and text.
using BarKey = QPair<int, QString>;

}  // namespace

KVX_SizeViewLoader::KVX_SizeViewLoader(KVX_PixmapFactory* icons, unsigned long barWidth)
    : m_icons(icons), m_barWidth(static_cast<uint32_t>(barWidth)), m_queue(1000000) {
  std::snprintf(m_statusString, sizeof(m_statusString), "%s", kIdleText);
}

KVX_SizeViewLoader::~KVX_SizeViewLoader() {
  ClearAll();
  // The base joins too, but only after this object's members are gone.
  Unlock("KVX_SizeViewLoader::~KVX_SizeViewLoader");
  // ClearAll joins only while the status is 11. A worker that has stored its result may still be
  // leaving ThreadFunc, so this wait does not depend on the status.
  Wait(KVX_INFINITE);
  ClearAll();
}

void KVX_SizeViewLoader::SetStatusString(const char* text) {
  std::snprintf(m_statusString, sizeof(m_statusString), "%s", text != nullptr ? text : "");
}

int KVX_SizeViewLoader::StopProcess() {
  // Status 0 and 1 get past this test too: ThreadFunc stores them just before it returns, so a
  // finished worker still has to be joined.
  if (m_status.load() != 10) {
    Unlock("KVX_SizeViewLoader");
    // Nothing is queued or read from the tree once this returns.
    Wait(KVX_INFINITE);
    m_status.store(10);
  }
  return 1;
}

int KVX_SizeViewLoader::ClearAll() {
  // A running worker has to end before the queue is drained, or it could add rows behind the loop
  // below.
  if (m_status.load() == 11) StopProcess();
  m_status.store(10);
  m_progress.store(0);
  m_filtered = 0;
  m_reportCurrent = 0;
  m_entryCount = 0;
  m_rowsToShow = 0;
  // A limit chosen in the dialog holds for one fill; the next one starts from the default again.
  m_displayLimit = kDefaultLimit;
  m_levelSpace = 0;
  for (;;) {
    QTreeWidgetItem* row = nullptr;
    // The zero timeout makes this a poll, so the loop ends at the first empty read. Rows still in
    // the queue belong to no view and are deleted here.
    if (m_queue.Get(&row, 0) != KVX_WAIT_OK) break;
    delete row;
  }
  return 1;
}

void KVX_SizeViewLoader::SetRowFileIcon(QTreeWidgetItem* row, KVX_PixmapFactory* icons) {
  if (row == nullptr || row->type() != KVX_SizeView::kFileRow) return;
  QVariant ext = row->data(0, KVX_SizeView::kExtRole);
  // An invalid value means the icon was already dealt with. A file without an extension holds an
  // empty but valid string, so it passes here and just keeps its default icon.
  if (!ext.isValid()) return;
  // The role is cleared before the lookup, so a row is tried once even when the factory has no
  // icon for it.
  row->setData(0, KVX_SizeView::kExtRole, QVariant());
  KVX_Pixmap* pixmap = nullptr;
  // The factory knows the type by the name's extension.
  if (icons != nullptr && !ext.toString().isEmpty() && icons->CreateFileTypeIconSmall(row->text(1), &pixmap) != 0 &&
      pixmap != nullptr)
    row->setData(0, Qt::DecorationRole, pixmap->m_image);
}

int KVX_SizeViewLoader::UpdateSizeView(QWidget* parent, QTreeWidget* view, KVX_SizeReport* report,
                                      KVX_SizeTree* level, int filtered) {
  if (m_status.load() == 11) StopProcess();
  ClearAll();
  if (view == nullptr || report == nullptr || level == nullptr) return 0;
  m_level = level;
  m_rootTree = report->GetSizeTree();
  m_reportCurrent = report->IsCurrent();
  m_sortMode = report->GetSortingMode();
  m_filtered = filtered;
  const uint32_t entries = level->GetItemList()->count;
  m_entryCount = filtered != 0 ? level->GetFilterItems() : entries;
  // With 25000 entries and the default limit of 10000 the dialog opens; an answer of 20000 gives
  // 20000 rows, while no answer or 0 leaves 10000.
  if (m_entryCount > m_displayLimit) {
    KVX_ViewLimitDlg limitDlg(parent, m_entryCount, kMaxLimit, m_displayLimit, "files");
    KVX_DialogRunner::Run(limitDlg);
    uint32_t limit = m_displayLimit;
    if (limitDlg.GetData(&limit) != 0 && limit != 0) m_displayLimit = limit;
  }
  m_rowsToShow = m_entryCount < m_displayLimit ? m_entryCount : m_displayLimit;
  // The base for the percentages follows the filter: an entry of 50 in a filtered space of 200
  // shows as 25 percent, whatever the whole level holds.
  m_levelSpace = filtered != 0 ? level->GetFilterSpace() : level->GetTotalSpace();

  m_dirImage = QImage(":/images/folder_16px.png");
  m_dirActionImage = QImage(":/images/folder_action_16px.png");
  m_fileImage = QImage(":/images/file_16px.png");

  // The unfiltered count decides, because BuildRows walks the whole list. A level of 5000 entries
  // of which a filter matches 10 asks for no limit but still goes to the worker.
  if (entries <= m_directFill) return DoUpdateViewDirect(view);

  // Set before the thread starts; set later, it could overwrite the result of a worker that
  // finished quickly.
  m_status.store(11);
  SetStatusString("Please Wait, Updating File View ...");
  m_threadError = 0;
  if (Lock(&m_threadError) == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeViewLoader::UpdateSizeView: Cannot start process thread (ERR:%lu)",
               static_cast<unsigned long>(m_threadError));
    m_status.store(0);
    return 0;
  }
  // File-type icons come from the factory on this thread, as the loading
  // window moves the rows into the view.
  QMetaObject::Connection iconHook = QObject::connect(
      view->model(), &QAbstractItemModel::rowsInserted, view, [view, this](const QModelIndex& at, int first, int last) {
        // A valid parent index means child rows; only top-level rows are looked up by these
        // positions.
        if (at.isValid()) return;
        for (int i = first; i <= last; ++i) SetRowFileIcon(view->topLevelItem(i), m_icons);
      });
  KVX_ViewLoaderDlg loaderDlg(parent, this, view, &m_queue, 1, 1);
  if (loaderDlg.StartProcess() == 0) {
    QObject::disconnect(iconHook);
    StopProcess();
    return 0;
  }
  KVX_DialogRunner::Run(loaderDlg);
  // The hook captures this loader, so it must not outlive the fill.
  QObject::disconnect(iconHook);
  if (m_status.load() == 1) {
    // StopProcess has to come first: ClearAll sets the status to 10, after which StopProcess would
    // return without joining the thread.
    StopProcess();
    ClearAll();
    return 1;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeViewLoader::UpdateFileView: Cannot update file view (ERR:%lu)",
             static_cast<unsigned long>(m_threadError));
  StopProcess();
  ClearAll();
  return 0;
}

int KVX_SizeViewLoader::DoUpdateViewDirect(QTreeWidget* view) { return BuildRows(view); }

int KVX_SizeViewLoader::DoUpdateViewAsync() { return BuildRows(nullptr); }

void KVX_SizeViewLoader::ThreadFunc() {
  int result = DoUpdateViewAsync();
  if (result == 1) {
    // Progress is stored before the status, so a reader that sees the status 1 also finds 100.
    m_progress.store(100);
    m_status.store(1);
  } else {
    m_progress.store(0);
    m_status.store(0);
  }
}

QTreeWidgetItem* KVX_SizeViewLoader::MakeRow(const tagKVX_SIZE_LIST_ITEM* entry, uint32_t files, uint64_t size,
                                             int direct) {
  KVX_SizeTree* tree = entry->subtree;
  auto* row = new QTreeWidgetItem(tree != nullptr ? KVX_SizeView::kDirRow : KVX_SizeView::kFileRow);
  // The row keeps a plain pointer into the size tree, so it can be used only as long as that entry
  // exists.
  row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(const_cast<tagKVX_SIZE_LIST_ITEM*>(entry))));
  char text[260];
  if (tree != nullptr) {
    row->setData(0, Qt::DecorationRole, tree->GetActionCount() != 0 ? m_dirActionImage : m_dirImage);
    // The name as its escapes where it is no UTF-8; its bytes beside it.
    KVX_SetNameCell(row, 1, entry->name);
    // A drive directly under the root shows as C:\ .
    if (tree->GetParentTree() == m_rootTree && std::strlen(entry->name) >= 2 && entry->name[1] == ':')
      row->setText(1, row->text(1) + QLatin1Char('\\'));
    std::snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(tree->GetTotalDirs()));
    row->setText(2, QString::fromLatin1(text));
  } else {
    row->setData(0, Qt::DecorationRole, m_fileImage);
    KVX_SetNameCell(row, 1, entry->name);
    row->setText(2, QStringLiteral("0"));
    QString ext = Extension(entry->name);
    row->setData(0, KVX_SizeView::kExtRole, ext);
    // The direct path runs without the rowsInserted hook, so the icon is set here; a worker row
    // keeps its extension for the hook.
    if (direct != 0) SetRowFileIcon(row, m_icons);
  }
  std::snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(files));
  row->setText(3, QString::fromLatin1(text));
  KVX_FormatSize(size, text, sizeof(text));
  row->setText(4, QString::fromUtf8(text));
  if (tree != nullptr && tree->GetActionCount() != 0) {
    const QBrush background(QColor("#fff8c8"));
    for (int column = 0; column <= 4; ++column) row->setBackground(column, background);
  }
  return row;
}

int KVX_SizeViewLoader::BuildRows(QTreeWidget* view) {
  KVX_SizeTree* level = m_level;
  if (level == nullptr) return 0;
  // Sorting comes before the walk because the display limit keeps the first entries in list order.
  level->SortItems(m_sortMode, m_filtered);

  // One bar image and painter serve every row; each row keeps a copy.
  QImage bar(m_barWidth < 3 ? 3 : static_cast<int>(m_barWidth), 14, QImage::Format_ARGB32_Premultiplied);
  bar.fill(Qt::transparent);
  QPainter painter(&bar);
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);

  QHash<BarKey, QImage> bars;
  KVX_Event* stop = view == nullptr ? GetStopEvent() : nullptr;
  QList<QTreeWidgetItem*> rows;
  if (view != nullptr) rows.reserve(static_cast<qsizetype>(m_rowsToShow));
  uint32_t made = 0;
  char percent[260];
  for (const tagKVX_SIZE_LIST_ITEM* entry = level->GetItemList()->first; entry != nullptr; entry = entry->next) {
    if (made >= m_displayLimit) break;
    // Only the worker has a stop event, so nothing collected in rows is lost by this return; rows
    // already queued are left to ClearAll.
    if (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK) return 0;
    uint32_t files = 0;
    uint64_t size = 0;
    if (entry->subtree != nullptr) {
      files = m_filtered != 0 ? entry->subtree->GetFilterFiles() : entry->subtree->GetTotalFiles();
      size = m_filtered != 0 ? entry->subtree->GetFilterSpace() : entry->subtree->GetTotalSpace();
    } else {
      // Without a filter a file counts as 1, so the skip below can drop files only when a filter
      // is on.
      files = m_filtered != 0 ? entry->selected : 1;
      size = entry->size;
    }
    // A filter leaves out what it matched nothing of; without one an empty
    // folder is listed, as the tool and the web list it.
    if (files == 0 && (m_filtered != 0 || entry->subtree == nullptr)) continue;

    QTreeWidgetItem* row = MakeRow(entry, files, size, view != nullptr ? 1 : 0);
    double share = (size == 0 || m_levelSpace == 0) ? 0.0
                                                     : static_cast<double>(size) / static_cast<double>(m_levelSpace) * 100.0;
    KVX_FormatPercent(share, percent, sizeof(percent));
    // Rows whose bars look alike share one image (most rows of a wide
    // level show the same small share); each row still holds its own value.
    const QString text = QString::fromUtf8(percent);
    // The key holds the two things that make bars differ to the eye, the filled width and the
    // text. Entries of different size that agree in both reuse one image.
    const BarKey key{KVX_SizeBarFill(static_cast<int>(m_barWidth), size, m_levelSpace), text};
    auto found = bars.constFind(key);
    if (found == bars.constEnd()) {
      // Source mode replaces pixels. Filling with transparent in SourceOver mode would leave the
      // previous bar in place.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(bar.rect(), Qt::transparent);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      KVX_DrawSizeBar(painter, static_cast<int>(m_barWidth), size, m_levelSpace, text);
      // The deep copy keeps the cached image apart from the canvas, which the next new bar paints
      // over.
      found = bars.insert(key, bar.copy());
    }
    row->setData(5, Qt::DecorationRole, *found);

    if (view != nullptr) {
      rows.append(row);
    } else if (m_queue.Put(row) == 0) {
      delete row;
    }
    // Skipped entries do not get here, so the limit counts rows and not list entries.
    ++made;
    m_progress.store(KVX_ProgressObj::CalcProgress(made, m_rowsToShow));
  }
  painter.end();
  // One call inserts the whole batch, so the view handles a single insertion instead of one per
  // row.
  if (view != nullptr && !rows.isEmpty()) view->addTopLevelItems(rows);
  return 1;
}
