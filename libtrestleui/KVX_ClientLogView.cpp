/*
 * Keeps a flat two-column list in step with a message log by appending what is new on each Update.
 * The caller owns the cursor, the id of the last message handled, while the view remembers which
 * log it shows; a change of log id resets both. ClearView forgets the log id, which makes the next
 * Update reload the list. The context menu emits ClearLog and leaves the clearing to whoever
 * listens.
 */
#include "libtrestleui/KVX_ClientLogView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Report.h"

namespace {

// Rows the view keeps; the oldest go first.
constexpr int kMaxRows = 5000;

const char* LevelIcon(uint32_t level) {
  switch (level) {
    case 5: return ":/images/error_16px.png";
    case 4: return ":/images/warning_16px.png";
    default: return ":/images/information_16px.png";
  }
}

}  // namespace

KVX_ClientLogView::KVX_ClientLogView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setItemsExpandable(false);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setColumnCount(2);
  setHeaderLabels({"Time", "Message"});
  setColumnWidth(0, 170);
  header()->setStretchLastSection(true);
}

KVX_ClientLogView::~KVX_ClientLogView() = default;

void KVX_ClientLogView::ClearView() {
  clear();
  m_logId = 0xFFFFFFFFu;
}

int KVX_ClientLogView::Update(KVX_DebugLog* log, uint32_t logId, uint32_t* cursor) {
  if (log == nullptr || cursor == nullptr) return 0;
  if (logId != m_logId) {
    clear();
    m_logId = logId;
    *cursor = 0xFFFFFFFFu;
  }
  // Rows are gathered first and added after Unlock, so the log is locked for the reading alone and
  // not while the widget takes the rows.
  QList<QTreeWidgetItem*> rows;
  log->Lock();
  for (auto* item = log->GetMessageList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const uint32_t id = item->GetId();
    // All bits set means nothing was handled yet; without that test every id would count as old.
    if (*cursor != 0xFFFFFFFFu && id <= *cursor) continue;
    const tagKVX_ERROR_DESCR* message = item->GetPayload();
    if (message == nullptr) continue;
    if (message->level <= KVX_LEVEL_DEBUG && !m_showDebug) {
      *cursor = id;
      continue;
    }
    auto* row = new QTreeWidgetItem();
    row->setText(0, QString("%1 %2").arg(QString::fromLatin1(message->date), QString::fromLatin1(message->time)));
    row->setIcon(0, QIcon(LevelIcon(message->level)));
    row->setText(1, QString::fromUtf8(message->text));
    rows << row;
    *cursor = id;
  }
  log->Unlock();
  if (rows.isEmpty()) return 1;
  addTopLevelItems(rows);
  const int extra = topLevelItemCount() - kMaxRows;
  // With 5003 rows extra is 3 and the three oldest go; below the limit it is negative and the loop
  // does not run. takeTopLevelItem hands the row over, so it must be deleted here.
  for (int i = 0; i < extra; ++i) delete takeTopLevelItem(0);
  scrollToBottom();
  return 1;
}

void KVX_ClientLogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* clearLog = menu.addAction(QIcon(":/images/close_16px.png"), "Clear Log");
  if (menu.exec(event->globalPos()) == clearLog) emit ClearLog();
}
