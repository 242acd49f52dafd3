/*
 * Runs one comparator per file against the first file and shows the results in two lists.
 * CompareFiles resets the dialog, creates a row and a comparator for each other file and calls
 * Advance, which starts the first pair; a timer then calls Advance again until the last pair has
 * ended. Row, m_pairs and m_others share one index, and m_current is the pair last started: those
 * below it have ended, those above it still wait. The lower list follows the selected row and is
 * filled only from a pair that has ended.
 */
#include "libtrestleui/KVX_FileCompareDlg.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/fileops/KVX_FileComparator.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {
// The comparators are polled from the GUI thread, so progress and the start of the next pair can
// lag by about this long.
constexpr int kPollMs = 100;
enum Column { kFile = 0, kSize, kSimilarity, kChanges, kStatus };

// The size of the file as the walk reaches it (its own name not followed).
QString SizeOf(const std::string& path) {
  struct stat st;
  KVX_SafePath folder;
  // A file that cannot be reached still gets its row, with "NA" as its size; the comparison itself
  // reports the reason later.
  if (!folder.OpenParent(path.c_str()) || fstatat(folder.GetFd(), folder.GetName(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return QString("NA");
  char buffer[260];
  return QString::fromUtf8(KVX_FormatSize(static_cast<uint64_t>(st.st_size), buffer, sizeof buffer));
}
}  // namespace

KVX_FileCompareDlg::KVX_FileCompareDlg(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint) {
  setModal(true);
  setWindowTitle("Compare Files");
  auto* layout = new QVBoxLayout(this);
  m_statusLabel = new KVX_StatusLabel(this);
  layout->addWidget(m_statusLabel);
  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAllColumnsShowFocus(true);
  m_view->setColumnCount(5);
  m_view->setHeaderLabels({"Compared With", "Size", "Similarity", "Changes", "Status"});
  m_view->header()->setSectionsMovable(false);
  m_view->header()->resizeSection(kFile, 330);
  m_view->header()->resizeSection(kSize, 90);
  m_view->header()->resizeSection(kSimilarity, 90);
  m_view->header()->resizeSection(kChanges, 80);
  layout->addWidget(m_view, 3);
  m_changes = new QTreeWidget(this);
  m_changes->setRootIsDecorated(false);
  m_changes->setUniformRowHeights(true);
  m_changes->setColumnCount(3);
  m_changes->setHeaderLabels({"Change", "Offset", "Length (bytes)"});
  m_changes->header()->setStretchLastSection(false);
  m_changes->header()->resizeSection(0, 80);
  m_changes->header()->resizeSection(1, 160);
  m_changes->header()->resizeSection(2, 160);
  layout->addWidget(m_changes, 2);
  connect(m_view, &QTreeWidget::currentItemChanged, this, [this]() { ShowChanges(); });
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* close = new KVX_ToolButton(this, 80, "Close");
  close->SetIcon(":/images/close_16px.png");
  // Closing only ends the modal run. A comparison under way goes on until the dialog is destroyed
  // or CompareFiles is called again.
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  row->addWidget(close);
  layout->addLayout(row);
  resize(760, 480);
}

KVX_FileCompareDlg::~KVX_FileCompareDlg() {
  // No tick may reach Advance once the comparators it indexes are gone.
  StopTimer();
  // Each comparator stops and joins its thread as it goes.
  m_pairs.clear();
}

// May be called again on the same dialog. The earlier run is dropped first, and clearing m_pairs
// waits for the thread of a comparison still under way. The old results are gone even when the new
// list is then refused.
int KVX_FileCompareDlg::CompareFiles(KVX_List<uint32_t>* files) {
  StopTimer();
  m_pairs.clear();
  m_others.clear();
  m_view->clear();
  m_changes->clear();
  m_current = -1;
  m_done = 0;
  std::vector<std::string> paths;
  // Items without a name do not count: three items of which one is empty leave two paths, thus one
  // pair.
  if (files != nullptr)
    for (auto* item = files->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetName() != nullptr && item->GetName()[0] != 0) paths.emplace_back(item->GetName());
  if (paths.size() < 2) {
    KVX_DialogRunner::Ask(parentWidget(), KVX_DialogRunner::Information, "Message",
                          "Please, select two or more files to compare.");
    return 0;
  }
  m_first = paths.front();
  m_others.assign(paths.begin() + 1, paths.end());
  for (const std::string& other : m_others) {
    auto* row = new QTreeWidgetItem(m_view);
    row->setIcon(kFile, QIcon(":/images/file_16px.png"));
    row->setText(kFile, QString::fromStdString(other));
    row->setToolTip(kFile, row->text(kFile));
    row->setText(kSize, SizeOf(other));
    row->setText(kStatus, "Waiting");
    for (int column : {kSize, kSimilarity, kChanges}) row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    m_pairs.emplace_back(new KVX_FileComparator());
  }
  m_statusLabel->SetStatusString(3, QString("Comparing %1 (%2)").arg(QString::fromStdString(m_first), SizeOf(m_first)));
  Advance();
  // The call above can already have finished the run; a timer started then would have nothing left
  // to poll.
  if (!m_done) m_timer = startTimer(kPollMs);
  return 1;
}

// Moves the run on as far as it can without blocking. With three files there are two pairs: the
// first call starts pair 0 and returns 1 while it runs, the tick that finds it ready fills row 0
// and starts pair 1, and the tick that finds that one ready leaves the loop, sets m_done and
// returns 0.
int KVX_FileCompareDlg::Advance() {
  while (true) {
    if (m_current >= 0) {
      KVX_FileComparator* pair = m_pairs[m_current].get();
      // A wait of 0 only asks whether the comparison has ended, so the GUI thread is never held
      // here.
      if (pair->GetReady()->Wait(0) != KVX_WAIT_OK) {
        m_view->topLevelItem(m_current)->setText(kStatus, QString("Comparing %1 %").arg(pair->GetProgress()));
        return 1;
      }
      ShowPair(m_current);
    }
    if (m_current + 1 >= static_cast<int>(m_pairs.size())) break;
    ++m_current;
    KVX_FileComparator* next = m_pairs[m_current].get();
    if (!next->CompareFiles(m_first.c_str(), m_others[m_current].c_str())) {
      m_view->topLevelItem(m_current)->setText(kStatus, "Cannot start the comparison");
      continue;
    }
    m_view->topLevelItem(m_current)->setText(kStatus, "Comparing");
  }
  m_done = 1;
  StopTimer();
  int equal = 0;
  // A pair that could not be read may have no changes either, so the status is checked too before
  // it counts as equal.
  for (auto& pair : m_pairs)
    if (pair->GetProcessStatus() == 1 && pair->GetTotalChanges() == 0) ++equal;
  m_statusLabel->SetStatusString(1, QString("%1 compared with %2 file%3: %4 equal")
                                        .arg(QString::fromStdString(m_first))
                                        .arg(m_pairs.size())
                                        .arg(m_pairs.size() == 1 ? "" : "s")
                                        .arg(equal));
  // A row the user has chosen meanwhile stays chosen.
  if (m_view->currentItem() == nullptr && m_view->topLevelItemCount() > 0)
    m_view->setCurrentItem(m_view->topLevelItem(0));
  // A row selected while its pair was still running got an empty list, and the end of a pair does
  // not change the selection, so the list is filled here.
  ShowChanges();
  return 0;
}

void KVX_FileCompareDlg::ShowPair(int index) {
  KVX_FileComparator* pair = m_pairs[index].get();
  QTreeWidgetItem* row = m_view->topLevelItem(index);
  // A failed pair keeps its similarity and changes blank, so it cannot be mistaken for a result;
  // its status code is read as an errno value.
  if (pair->GetProcessStatus() != 1) {
    const uint32_t code = pair->GetStatusCode();
    row->setText(kStatus, QString("Cannot read: %1").arg(QString::fromLocal8Bit(strerror(static_cast<int>(code)))));
    row->setIcon(kStatus, QIcon(":/images/error_16px.png"));
    return;
  }
  row->setText(kSimilarity, QString("%1 %").arg(pair->GetSimilarity(), 0, 'f', 2));
  row->setText(kChanges, QString::number(pair->GetTotalChanges()));
  // Equality is taken from the number of changes, not from the similarity, which is rounded:
  // 99.999 is shown as 100.00 although the files differ.
  const bool same = pair->GetTotalChanges() == 0;
  row->setText(kStatus, same ? "Equal" : "Different");
  row->setIcon(kStatus, QIcon(same ? ":/images/ok_16px.png" : ":/images/warning_16px.png"));
}

// Refills the lower list from the selected row and leaves it empty when that row has no finished,
// readable comparison. It clears the list first, so repeated calls do no harm.
void KVX_FileCompareDlg::ShowChanges() {
  m_changes->clear();
  QTreeWidgetItem* row = m_view->currentItem();
  if (row == nullptr) return;
  const int index = m_view->indexOfTopLevelItem(row);
  // CompareFiles empties m_pairs before the rows and adds each row before its comparator, so a row
  // can briefly have no pair.
  if (index < 0 || index >= static_cast<int>(m_pairs.size())) return;
  KVX_FileComparator* pair = m_pairs[index].get();
  // The list is read only once its comparison has ended.
  if (index > m_current || (index == m_current && !m_done && pair->GetReady()->Wait(0) != KVX_WAIT_OK)) return;
  if (pair->GetProcessStatus() != 1) return;
  // The lines are built outside the tree and added in one call, which spares the view an update
  // for each; the tree owns them from then on.
  QList<QTreeWidgetItem*> rows;
  int number = 0;
  for (auto* item = pair->GetChangeList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_FILE_CHANGES* change = item->GetPayload();
    auto* line = new QTreeWidgetItem();
    line->setText(0, QString::number(++number));
    line->setText(1, QLocale::c().toString(qulonglong(change->offset)));
    line->setText(2, QLocale::c().toString(qulonglong(change->length)));
    line->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    line->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    rows.append(line);
  }
  m_changes->addTopLevelItems(rows);
}

void KVX_FileCompareDlg::StopTimer() {
  // Zero means that no timer runs, so this may be called at any time, also twice in a row.
  if (m_timer != 0) {
    killTimer(m_timer);
    m_timer = 0;
  }
}

void KVX_FileCompareDlg::timerEvent(QTimerEvent* event) {
  // Timers other than the poll belong to the base class and must still reach it.
  if (m_timer == 0 || event->timerId() != m_timer) {
    QDialog::timerEvent(event);
    return;
  }
  Advance();
}
