#pragma once
// The client's view of a server's message log: one row per message with its
// time, a level picture and the text. Its context menu offers "Clear Log".
#include <QTreeWidget>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class KVX_DebugLog;
class QContextMenuEvent;

class QVG_EXPORT KVX_ClientLogView : public QTreeWidget {
  Q_OBJECT
 public:
  explicit KVX_ClientLogView(QWidget* parent);
  ~KVX_ClientLogView() override;

  // Appends the messages of log newer than *cursor (all bits set: every one)
  // and moves *cursor to the newest one shown. A log id other than the one
  // shown before (a restarted server) empties the view first and starts from
  // the beginning. 1.
  int Update(KVX_DebugLog* log, uint32_t logId, uint32_t* cursor);
  // Empties the view; the next Update starts again.
  void ClearView();
  // The server's debug lines are the developer's: shown only when set (the
  // client's -debug); skipped lines still move the cursor.
  void SetShowDebug(int show) { m_showDebug = show; }

 signals:
  void ClearLog();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  uint32_t m_logId = 0xFFFFFFFFu;
  int m_showDebug = 0;
};
