#pragma once
// The network enumeration's window. Followed (follow 1), it polls the
// running enumeration every 200 ms, shows its status text, the servers and
// shares found so far and its log, and accepts itself when the enumeration
// has ended; "Stop" accepts at once with what was found (the caller stops
// the enumeration), "Cancel" rejects. Not followed (follow 0) it shows the
// log of an enumeration that has ended, with "Close".
#include <QDialog>
#include <QTimer>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_NetEnumManager;
class KVX_ProgressBar;
class KVX_StatusLabel;
class QLabel;
class QListWidget;

class QVG_EXPORT KVX_NetEnumDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 200;

  // The manager is lent. title null: "Searching Network Servers" when
  // followed, "Network Search Log" otherwise.
  KVX_NetEnumDlg(QWidget* parent, KVX_NetEnumManager* manager, const char* title, int follow);
  ~KVX_NetEnumDlg() override;

  // Followed: starts the polling (the first poll comes from the running
  // dialog's event loop). 0 without a manager or when not followed.
  int StartProcess();
  // Shows the manager's state and the log lines added since the last call; 1.
  int UpdateDialog();

  KVX_StatusLabel* GetStatusLabel() const { return m_status; }
  QListWidget* GetLogView() const { return m_log; }
  // "Servers: n, Shares: m" (followed only).
  QLabel* GetCountLabel() const { return m_counts; }

 public slots:
  void Poll();
  void Stop();

 private:
  KVX_NetEnumManager* m_manager;
  int m_follow;
  uint32_t m_shownLines = 0;
  QTimer m_timer;
  KVX_StatusLabel* m_status = nullptr;
  QLabel* m_counts = nullptr;
  KVX_ProgressBar* m_progress = nullptr;
  QListWidget* m_log = nullptr;
};
