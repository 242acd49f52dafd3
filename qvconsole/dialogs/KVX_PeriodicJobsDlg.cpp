/*
 * Shows the server's periodic jobs as rows and lets the user add, edit and delete them there. The
 * constructor only builds widgets; FillDialog makes the first read and, if that works, starts the
 * refresh timer. Rows hold texts and a job id, not a job, so edits and deletions go to the server
 * by id. A successful change rebuilds the rows with FillJobList, while ticks use UpdateJobList,
 * which keeps rows and selection. After a dialog the interface is taken from m_link again, since
 * the connection may have been replaced meanwhile.
 */
#include "qvconsole/dialogs/KVX_PeriodicJobsDlg.h"

#include <cstring>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QTimerEvent>

#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "qvconsole/dialogs/KVX_PeriodicJobDlg.h"
#include "libtrestleui/KVX_NetWaitPump.h"

namespace {

QString StatusText(KVX_PeriodicJob* job) {
  char text[260] = {};
  job->BuildStatusString(text, sizeof(text));
  return QString::fromUtf8(text);
}

// Sends a job back after its dialog: a job whose schedule gives no next
// start is stored switched off.
void PrepareToSend(KVX_PeriodicJob* job) {
  // Call this after UpdateJob: Reset has to see the schedule the dialog just wrote.
  if (!job->Reset()) job->SetEnabled(0);
}

const char* const kAddNotDone = "The periodic job was not added";

}  // namespace

KVX_PeriodicJobsDlg::KVX_PeriodicJobsDlg(QWidget* parent, KVX_SizeConfigUser* user, KVX_QuorvellaInterface* iface)
    : QDialog(parent), m_link(iface), m_user(user) {
  // m_layout is a member and is destroyed before the QDialog base, so Qt does not delete it as a
  // child.
  setLayout(&m_layout);
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Schedule Periodic Disk Space Analysis Operations");
  setMinimumSize(500, 260);
  resize(500, 260);

  m_status = KVX_ClnAddStatusLabel(this, &m_layout, 3, "No Periodic Jobs Configured");

  InitJobsView();

  KVX_ClnAddRule(this, &m_layout, 1);

  auto* buttons = new QHBoxLayout();
  KVX_ClnAddEditButtons(this, buttons, &m_add, &m_edit, &m_delete);
  m_hide = new KVX_ToolButton(this, 60, "Hide");
  m_hide->setFixedHeight(24);
  connect(m_add, &QToolButton::clicked, this, &KVX_PeriodicJobsDlg::AddJob);
  connect(m_edit, &QToolButton::clicked, this, &KVX_PeriodicJobsDlg::EditJob);
  connect(m_delete, &QToolButton::clicked, this, &KVX_PeriodicJobsDlg::DeleteJob);
  connect(m_hide, &QToolButton::clicked, this, &QDialog::reject);
  buttons->addStretch();
  buttons->addWidget(m_hide);
  m_layout.addLayout(buttons);
  m_hide->setFocus();
}

KVX_PeriodicJobsDlg::~KVX_PeriodicJobsDlg() {
  if (m_timerId != -1) killTimer(m_timerId);
}

void KVX_PeriodicJobsDlg::InitJobsView() {
  m_jobs = new KVX_ClnListView(this, [this](QContextMenuEvent* event) { ContextMenuEvent(event); });
  KVX_ClnInitListView(m_jobs);
  m_jobs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_jobs->setColumnCount(4);
  m_jobs->setHeaderLabels({QString(), "Periodic Job Name", "Status", "Next Start"});
  m_jobs->setColumnWidth(0, 24);
  m_jobs->setColumnWidth(1, 240);
  m_jobs->setColumnWidth(2, 80);
  m_jobs->setColumnWidth(3, 80);
  connect(m_jobs, &QTreeWidget::itemDoubleClicked, this, &KVX_PeriodicJobsDlg::ItemClicked);
  m_layout.addWidget(m_jobs);
}

// Call it once per dialog: m_timerId has room for one timer, the one timerEvent and the destructor
// know.
int KVX_PeriodicJobsDlg::FillDialog() {
  if (!FillJobList()) return 0;
  m_timerId = startTimer(1000);
  return 1;
}

void KVX_PeriodicJobsDlg::SetJobsStatus(long active) {
  // Zero has its own text; 1 reads "1 Active Periodic Job" and 2 reads "2 Active Periodic Jobs".
  if (active != 0)
    m_status->SetStatusStringEx(4, "%ld Active Periodic Job%s", active, active == 1 ? "" : "s");
  else
    m_status->SetStatusString(3, "No Active Periodic Jobs");
}

int KVX_PeriodicJobsDlg::FillJobList() {
  // The rows go before the read, so after a failure the view is empty instead of showing stale
  // jobs. Item pointers taken earlier are dead from here on.
  m_jobs->clear();
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_PeriodicJobs jobs;
  if (iface == nullptr) return 0;
  if (!iface->GetPeriodicJobs(&jobs)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PeriodicJobsDlg::FillJobList: Cannot get periodic job list");
    return 0;
  }
  const QIcon icon(":/images/time_16px.png");
  long active = 0;
  // The job list is local and dies on return, so what a row needs is copied into it.
  for (auto* entry = jobs.GetHead(); entry != nullptr; entry = entry->GetNext()) {
    KVX_PeriodicJob* job = entry->GetPayload();
    auto* item = new QTreeWidgetItem(m_jobs);
    item->setIcon(0, icon);
    item->setData(0, Qt::UserRole, QVariant(static_cast<qulonglong>(entry->GetId())));
    KVX_SetShownCell(item, 1, job->GetJobName());
    item->setText(2, job->IsEnabled() ? "Active" : "Inactive");
    item->setText(3, StatusText(job));
    if (job->IsEnabled()) ++active;
  }
  SetJobsStatus(active);
  return 1;
}

// Walks the rows of the view, not the list just read: the selection survives, a job deleted
// elsewhere shows as "Deleted", and a job added elsewhere appears only at the next FillJobList.
// With three rows, one gone and two enabled, the label says 2 active. A failed read leaves the old
// texts standing.
int KVX_PeriodicJobsDlg::UpdateJobList() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  KVX_PeriodicJobs jobs;
  if (iface == nullptr) return 0;
  if (!iface->GetPeriodicJobs(&jobs)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PeriodicJobsDlg::UpdateJobList: Cannot get periodic job list");
    return 0;
  }
  long active = 0;
  for (int row = 0; row < m_jobs->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = m_jobs->topLevelItem(row);
    KVX_PeriodicJob* job = nullptr;
    if (!jobs.GetJobA(KVX_ClnRowId(item), &job) || job == nullptr) {
      item->setText(2, "Deleted");
      item->setText(3, "NA");
      continue;
    }
    item->setText(2, job->IsEnabled() ? "Active" : "Inactive");
    item->setText(3, StatusText(job));
    if (job->IsEnabled()) ++active;
  }
  SetJobsStatus(active);
  return 1;
}

// Ticks also arrive while a child dialog runs its own event loop, and then change only cell texts
// and the label. A skipped tick is not made up; the next one reads the current state.
void KVX_PeriodicJobsDlg::timerEvent(QTimerEvent* event) {
  // A tick that comes while a call waits on the server is skipped.
  if (event->timerId() == m_timerId && !KVX_NetWaitPump::IsWaiting()) UpdateJobList();
}

// The current row counts only while it is selected. Several rows can be selected, yet Edit and
// Delete work on this one.
QTreeWidgetItem* KVX_PeriodicJobsDlg::SelectedJob() const {
  QTreeWidgetItem* item = m_jobs->currentItem();
  return item != nullptr && item->isSelected() ? item : nullptr;
}

void KVX_PeriodicJobsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/options_16px.png"), "Edit Periodic Job ...", this, &KVX_PeriodicJobsDlg::EditJob);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/close_16px.png"), "Delete Periodic Job", this, &KVX_PeriodicJobsDlg::DeleteJob);
  menu.addAction("Delete All Periodic Jobs", this, &KVX_PeriodicJobsDlg::DeleteAllJobs);
  menu.exec(event->globalPos());
}

void KVX_PeriodicJobsDlg::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) { EditJob(); }

// Asks for a name, checks on the server that it is free, then edits the schedule and sends the
// job. Checking first spares the user a schedule filled in under a taken name.
void KVX_PeriodicJobsDlg::AddJob() {
  KVX_PeriodicJob job("Periodic Job");
  char name[260] = {};
  {
    KVX_EntryDlg entry(this, "Add Periodic Job", 0);
    // No length of the entry's own (it cut a paste to another name): a
    // name longer than its record is refused by name.
    entry.AddEntry("Periodic Job Name:", "", 0);
    // Runs again only when the link for the change is missing after a good answer; cancel, a
    // refused name or an empty one ends the whole action.
    do {
      if (KVX_DialogRunner::Run(entry) != 1 || !entry.TakeData(0, name, sizeof(name), "The periodic job name") ||
          name[0] == 0)
        return;
    } while (m_link.ForChange(this, kAddNotDone) == nullptr);
  }
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return;
  // The return value says whether the server answered, exists what it answered.
  uint32_t exists = 0;
  if (!iface->IsPeriodicJobExists(name, &exists)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot communicate with Quorvella Server");
    return;
  }
  if (exists == 1) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "The specified periodic name already exists.");
    return;
  }
  job.SetJobName(name);
  {
    KVX_PeriodicJobDlg dialog(this, m_user, &job, "Add Periodic Job");
    if (!dialog.FillDialog()) return;
    // The same dialog and job serve every round, so a lost connection costs no edits; UpdateJob
    // writes the schedule again after each accepted run.
    do {
      if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.UpdateJob()) return;
    } while (m_link.ForChange(this, kAddNotDone) == nullptr);
  }
  iface = m_link.Get();
  if (iface == nullptr) return;
  PrepareToSend(&job);
  if (iface->AddPeriodicJob(name, &job))
    FillJobList();
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PeriodicJobsDlg::AddJob: Cannot add periodic job");
}

void KVX_PeriodicJobsDlg::EditJob() {
  QTreeWidgetItem* item = SelectedJob();
  if (item == nullptr) return;
  const uint32_t id = KVX_ClnRowId(item);
  KVX_QuorvellaInterface* iface = m_link.Get();
  // Made without a name: a job keeps a name it holds when it reads the
  // server's, and the dialog is titled with the server's.
  KVX_PeriodicJob job;
  if (iface == nullptr) return;
  if (!iface->GetPeriodicJob(id, &job)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PeriodicJobsDlg::EditJob: Cannot get periodic job - %ld", static_cast<long>(id));
    return;
  }
  {
    KVX_PeriodicJobDlg dialog(this, m_user, &job, job.GetJobName());
    if (!dialog.FillDialog()) return;
    // A server that restarted meanwhile gets the job on a new connection;
    // one still away leaves the dialog open with it.
    do {
      if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.UpdateJob()) return;
    } while (m_link.ForChange(this, "The periodic job was not saved") == nullptr);
  }
  iface = m_link.Get();
  if (iface == nullptr) return;
  PrepareToSend(&job);
  // On failure the rows stay and the edits go with the local job; the user is told in addition to
  // the log entry.
  if (iface->SetPeriodicJob(id, &job)) {
    FillJobList();
    return;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PeriodicJobsDlg::EditJob: Cannot update periodic job - %ld", static_cast<long>(id));
  KVX_ClnTellChangeRefused(this, "The periodic job was not saved", iface);
}

// Deletes at once, without asking, and just the row SelectedJob gives.
void KVX_PeriodicJobsDlg::DeleteJob() {
  QTreeWidgetItem* item = SelectedJob();
  if (item == nullptr) return;
  const uint32_t id = KVX_ClnRowId(item);
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return;
  if (iface->DeletePeriodicJob(id))
    FillJobList();
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot delete periodic job - %ld", static_cast<long>(id));
}

// The selection plays no part: the call passes no ids, and the rebuild then shows what the server
// still holds.
void KVX_PeriodicJobsDlg::DeleteAllJobs() {
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return;
  if (iface->DeleteAllPeriodicJobs())
    FillJobList();
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot delete periodic jobs");
}
