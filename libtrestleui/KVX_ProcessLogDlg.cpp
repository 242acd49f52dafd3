/*
 * Lists the entries of a process log in a table and can save them as a text report. The
 * constructor builds the widgets, and the caller fills them with UpdateLogView before showing the
 * window. Errors and skipped files share the table and differ by icon, while the status line
 * counts them apart. Saving goes through the log itself and not through the rows, so the selection
 * has no effect on what is written.
 */
#include "libtrestleui/KVX_ProcessLogDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_SaveNames.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/base/KVX_ProcessOp.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_ProcessLogDlg::KVX_ProcessLogDlg(QWidget* parent, KVX_ProcessLog* log)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      m_log(log) {
  setWindowTitle("Process Log");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  m_statusLabel = new KVX_StatusLabel(this);
  layout->addWidget(m_statusLabel);
  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  // With sorting off the rows stay in the order of the log's list.
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setColumnCount(4);
  m_view->setHeaderLabels({"Date", "Time", "Name", "Description"});
  m_view->header()->setSectionsMovable(false);
  m_view->header()->resizeSection(0, 112);
  m_view->header()->resizeSection(1, 70);
  m_view->header()->resizeSection(2, 280);
  // A reason is read whole: its column takes the width of its longest text
  // and the view scrolls sideways rather than cutting it.
  m_view->header()->setStretchLastSection(false);
  m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Names and reasons as they read: an escape sequence or a bidirectional
  // control in a file name shows as its escape, not as boxes or reordered.
  KVX_ShowTextsVisibly(m_view);
  layout->addWidget(m_view, 1);
  auto* row = new QHBoxLayout();
  auto* save = new KVX_ToolButton(this, 80, "Save As ...");
  connect(save, &QToolButton::clicked, this, &KVX_ProcessLogDlg::SaveLog);
  row->addWidget(save);
  row->addStretch();
  auto* close = new KVX_ToolButton(this, 80, "Close");
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  row->addWidget(close);
  layout->addLayout(row);
  resize(720, 420);
}

KVX_ProcessLogDlg::~KVX_ProcessLogDlg() = default;

// Rebuilds the table from the start, so it may be called again when the log has grown. Without a
// log it leaves the table empty and returns 0; a log without entries still returns 1 and reads "No
// Errors".
int KVX_ProcessLogDlg::UpdateLogView() {
  m_view->clear();
  if (m_log == nullptr) return 0;
  QList<QTreeWidgetItem*> rows;
  int skipped = 0;
  for (auto* item = m_log->GetOperationList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_ProcessOp* op = item->GetPayload();
    auto* row = new QTreeWidgetItem();
    if (op->IsSkipped()) ++skipped;
    row->setIcon(0, QIcon(op->IsSkipped() ? ":/images/information_16px.png" : ":/images/error_16px.png"));
    row->setText(0, QString::fromUtf8(op->GetDate()));
    row->setText(1, QString::fromUtf8(op->GetTime()));
    row->setText(2, QString::fromUtf8(op->GetName()));
    row->setText(3, QString::fromUtf8(op->GetDescription()));
    // A tooltip is text of its own, so it is given the visible form here, while the cell keeps the
    // name as it was logged.
    row->setToolTip(2, KVX_VisibleQText(row->text(2)));
    row->setToolTip(3, KVX_VisibleQText(row->text(3)));
    rows.append(row);
  }
  m_view->addTopLevelItems(rows);
  // Has to follow the insert, as the width is measured from the rows present; on an empty view the
  // heading alone would set it.
  m_view->resizeColumnToContents(3);
  // An entry is either skipped or an error, so the errors are what remains: 5 rows with 2 skipped
  // read "3 Errors, 2 Skipped". With skipped entries alone the line says "No Errors, 2 Skipped"
  // and uses the milder status 3 instead of 5.
  const int errors = static_cast<int>(rows.size()) - skipped;
  if (errors != 0 && skipped != 0)
    m_statusLabel->SetStatusStringEx(5, "%d Error%s, %d Skipped", errors, errors == 1 ? "" : "s", skipped);
  else if (errors != 0)
    m_statusLabel->SetStatusStringEx(5, "%d Error%s", errors, errors == 1 ? "" : "s");
  else if (skipped != 0)
    m_statusLabel->SetStatusStringEx(3, "No Errors, %d Skipped", skipped);
  else
    m_statusLabel->SetStatusString(7, "No Errors");
  return 1;
}

// Asks for a target and has the log write its report there. A failure is shown with its reason,
// and this window stays open so another place can be tried.
void KVX_ProcessLogDlg::SaveLog() {
  if (m_log == nullptr) return;
  QString path = KVX_DialogRunner::GetSaveFileName(this, "Save Process Log", QString(),
                                                    "Text Files (*.txt);;All Files (*)");
  // An empty path means the choice was cancelled, which is no error and gets no message.
  if (path.isEmpty()) return;
  // Kept in a variable because the pointer from constData is used twice, for saving and for
  // describing a failure, and must stay valid for both.
  const QByteArray name = path.toUtf8();
  // Filled by the save when it fails; it is turned into readable text together with the name,
  // since the code alone would tell the user little.
  uint32_t error = 0;
  if (!m_log->SaveTextReport(name.constData(), &error))
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error",
                          "Cannot save the process log to " + path + ": " +
                              QString::fromUtf8(KVX_DescribeSaveFailure(name.constData(), error).c_str()));
}
