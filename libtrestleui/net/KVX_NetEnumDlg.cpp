/*
 * Shows a network enumeration's state and log, in one of two layouts picked by follow.
 * UpdateDialog does the work for both: it appends the log lines beyond m_shownLines and refreshes
 * the status. When followed, StartProcess makes the first update and starts the timer, and Poll
 * repeats it until the manager's status is no longer 11. The constructor only builds the widgets,
 * so a window that is not followed stays blank until UpdateDialog is called.
 */
#include "libtrestleui/net/KVX_NetEnumDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

KVX_NetEnumDlg::KVX_NetEnumDlg(QWidget* parent, KVX_NetEnumManager* manager, const char* title, int follow)
    : QDialog(parent), m_manager(manager), m_follow(follow) {
  if (title != nullptr)
    setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title)));
  else
    setWindowTitle(follow ? "Searching Network Servers" : "Network Search Log");
  setSizeGripEnabled(true);
  setMinimumSize(520, follow ? 320 : 300);
  resize(560, follow ? 340 : 320);
  auto* layout = new QVBoxLayout(this);
  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  layout->addWidget(m_status);
  // The count label and the bar exist only when followed and are null otherwise; UpdateDialog
  // touches them under the same condition.
  if (follow) {
    m_counts = new QLabel(this);
    m_counts->setObjectName("counts");
    layout->addWidget(m_counts);
    m_progress = new KVX_ProgressBar(this);
    layout->addWidget(m_progress);
  }
  m_log = new QListWidget(this);
  m_log->setObjectName("log");
  // Lets the list lay out a long log without measuring every line.
  m_log->setUniformItemSizes(true);
  layout->addWidget(m_log);
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);
  auto* row = new QHBoxLayout();
  row->addStretch();
  if (follow) {
    auto* stop = new KVX_ToolButton(this, 68, "Stop");
    stop->setObjectName("stop");
    stop->SetIcon(":/images/stop_16px.png");
    auto* cancel = new KVX_ToolButton(this, 68, "Cancel");
    cancel->setObjectName("cancel");
    // Neither button tells the manager anything; the caller learns the choice from the dialog's
    // result.
    connect(stop, &QToolButton::clicked, this, &KVX_NetEnumDlg::Stop);
    connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(stop);
    row->addWidget(cancel);
    stop->setFocus();
  } else {
    auto* close = new KVX_ToolButton(this, 60, "Close");
    close->setObjectName("close");
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    close->setFocus();
  }
  layout->addLayout(row);
  m_timer.setInterval(kPollMs);
  connect(&m_timer, &QTimer::timeout, this, &KVX_NetEnumDlg::Poll);
}

KVX_NetEnumDlg::~KVX_NetEnumDlg() { m_timer.stop(); }

int KVX_NetEnumDlg::StartProcess() {
  if (m_manager == nullptr || !m_follow) return 0;
  // Fills the window before the first timer tick. An enumeration that has already ended is left to
  // Poll, because an accept made before exec would be lost.
  UpdateDialog();
  m_timer.start();
  return 1;
}

int KVX_NetEnumDlg::UpdateDialog() {
  if (m_manager == nullptr) {
    m_status->SetStatusString(7, "No network search");
    return 1;
  }
  KVX_NetEnumLog* log = m_manager->GetNetEnumLog();
  if (log->GetLineCount() < m_shownLines) {
    m_log->clear();
    m_shownLines = 0;
  }
  if (log->GetLineCount() > m_shownLines) {
    const std::vector<std::string> lines = log->GetLines();
    for (size_t i = m_shownLines; i < lines.size(); ++i) m_log->addItem(QString::fromUtf8(lines[i].c_str()));
    m_shownLines = static_cast<uint32_t>(lines.size());
    m_log->scrollToBottom();
  }
  if (m_follow) {
    const uint32_t servers = m_manager->GetServersFound();
    const uint32_t shares = m_manager->GetTotalShares();
    m_counts->setText(QString("Servers and NAS Storage Devices: %1, Network Shares: %2").arg(servers).arg(shares));
    m_progress->SetProgress(m_manager->GetProgress());
    const QString text = QString::fromUtf8(m_manager->GetStatusString());
    // The fixed text stands in until the manager has a status string of its own.
    m_status->SetStatusString(m_manager->GetProcessStatus() == 11 ? 4 : 3,
                              text.isEmpty() ? QString("Searching Servers and NAS Storage Devices ...") : text);
  } else {
    const uint32_t count = m_shownLines;
    m_status->SetStatusString(count > 0 ? 3 : 7, count == 0   ? QString("No Log Lines")
                                                 : count == 1 ? QString("1 Log Line")
                                                              : QString("%1 Log Lines").arg(count));
  }
  return 1;
}

void KVX_NetEnumDlg::Poll() {
  if (m_manager == nullptr) return;
  UpdateDialog();
  if (m_manager->GetProcessStatus() != 11) {
    // The timer stops before the accept, so no further poll reaches a dialog that is closing.
    m_timer.stop();
    accept();
  }
}

void KVX_NetEnumDlg::Stop() {
  m_timer.stop();
  accept();
}
