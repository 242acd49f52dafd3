#pragma once
// What the top files and top directories windows share: the list's look,
// shares of a total, the report file name, the database table, the
// clipboard and the polling of their worker.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "libtrestleui/KVX_DatabaseWait.h"
#include "libtrestle/sql/KVX_SqlTableExport.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_ProgressBar;
class KVX_SizeConfigUser;
class KVX_SizeTopList;
class KVX_StatusLabel;
class QObject;
class QTreeWidget;
class QWidget;

// Flat rows of one height, no sorting, several rows selectable.
void KVX_TopListSetupView(QTreeWidget* view);
// part of total in percent; 0 when either is 0.
double KVX_TopListShare(uint64_t part, uint64_t total);
// Asks where to save "<home>/<family> <name> <date-time>.<extension>"; 0
// when the user cancelled or the answer does not fit.
int KVX_TopListAskFileName(QWidget* parent, KVP_Config* config, const char* name, const char* extension, char* out,
                           size_t size);
// Sets the values of each row and adds it, on the database step's thread,
// from rows the window copied out of its widgets before; 0 when a row
// failed (the connection's error tells why) or the step was given up.
using KVX_TopListFillRows = std::function<int(KVX_SqlTableExport& table, KVX_DatabaseWait::Step& step)>;
// Appends rows to a table of the user's ODBC database: connects with the
// user's ODBC settings, asks for the table name, then opens the table, adds
// the rows and commits them, each database step under a wait window (see
// KVX_DatabaseWait). 1 with the rows committed in *count; 0 after telling
// the user why not (also when a wait was closed).
int KVX_TopListExportRows(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                          const std::vector<KVX_SqlColumn>& columns, KVX_TopListFillRows fill, uint64_t* count);
// Puts text on the clipboard and tells the user.
void KVX_TopListToClipboard(QWidget* parent, const QString& text);

// A window's run of its worker: from the start a 200 ms timer of the window
// shows the worker's status and progress until the worker ends. The window
// hands its timer events to Poll and acts on the answer.
class KVX_TopListPoll {
 public:
  enum Step { kNotMine, kRunning, kFailed, kDone };

  // className begins the log lines ("KVX_SizeFilesDlg").
  KVX_TopListPoll(QObject* window, const char* className);
  ~KVX_TopListPoll();
  KVX_TopListPoll(const KVX_TopListPoll&) = delete;
  KVX_TopListPoll& operator=(const KVX_TopListPoll&) = delete;

  // enable turns the window's controls on and off around a run.
  void SetWidgets(KVX_StatusLabel* status, KVX_ProgressBar* progress, std::function<void(bool)> enable);
  // 0 (logged) while worker runs: a new run must wait for it.
  int CanStart(KVX_SizeTopList* worker);
  // After the worker's start: turns the controls off, shows waitText and
  // polls. 0 (logged) when the timer cannot be had.
  int Begin(const char* waitText);
  // Stops polling (the worker is the window's to stop).
  void Stop();
  int IsPolling() const { return m_timer != -1; }
  // One timer event: kNotMine for another timer; kRunning after showing the
  // progress; kFailed after showing why, the controls on again (polling
  // stopped); kDone with the progress full (polling stopped): the window
  // shows its result and turns its controls on.
  Step Poll(int timerId, KVX_SizeTopList* worker);

 private:
  QObject* m_window;
  const char* m_className;
  KVX_StatusLabel* m_status = nullptr;
  KVX_ProgressBar* m_progress = nullptr;
  std::function<void(bool)> m_enable;
  int m_timer = -1;
};
