/*
 * Lists the reports of a reports database and lets the user pick one to open or delete several.
 * FillDialog reads the newest records through KVX_DatabaseWait::Run and makes a row of each; a row
 * keeps its report's id, by which RowRecord finds the record in m_reports. OpenReport opens
 * nothing itself: it leaves the record in m_chosen and closes the dialog as accepted.
 * DeleteReports runs its deletions through the same kind of wait and then fills the list again. A
 * wait that does not end normally costs the dialog its manager, and Open and Delete are disabled
 * from then on.
 */
#include "libtrestleui/KVX_SqlReportsDlg.h"

#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVX_SqlReportInfo.h"
#include "libtrestleui/KVX_DatabaseWait.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlReporter.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// Row data of column 0: the record's id, which finds it in the dialog's list.
constexpr int kIdRole = 32;

const char kButtonStyle[] =
    "QToolButton { border: 1px solid #88A4B8; border-radius: 2px; background-color: qlineargradient(x1: 0, y1: 0, "
    "x2: 0, y2: 1, stop: 0.0 #f8fdff, stop: 0.5 #d8dddf, stop: 0.7 #d8dddf, stop: 1.0 #f8fdff); } "
    "QToolButton:hover { background-color: #f4f8fd; } "
    "QToolButton:disabled { background-color: #d0d0d0; border: 1px solid #a0a0a0; }";

// The button joins the row as it is made, so the order of the calls is the order on screen.
KVX_ToolButton* AddButton(QWidget* parent, QHBoxLayout* row, const char* text, const char* icon) {
  auto* button = new KVX_ToolButton(parent, 60, text);
  button->setFixedHeight(24);
  button->SetIcon(icon);
  // The fixed colours are for a GUI without a theme; a themed one keeps its own button look.
  if (KVX_IsGuiThemed() == 0) button->setStyleSheet(kButtonStyle);
  row->addWidget(button);
  return button;
}

}  // namespace

// Wraps the plain pointer in a shared_ptr whose deleter does nothing: the manager stays the
// caller's and must outlive both the dialog and any wait that still holds a copy. A null pointer
// still compares equal to null after the wrapping, and the other constructor turns it into an
// empty shared_ptr.
KVX_SqlReportsDlg::KVX_SqlReportsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                     KVX_ConfigObj* options, KVX_SqlManager* manager, KVX_SqlReporter* reporter,
                                     uint32_t reportType)
    : KVX_SqlReportsDlg(parent, config, user, options,
                        std::shared_ptr<KVX_SqlManager>(manager, [](KVX_SqlManager*) {}), reporter, reportType) {}

// Sharing the manager lets a database job keep it alive after the dialog has dropped its own share
// on a canceled wait.
KVX_SqlReportsDlg::KVX_SqlReportsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                     KVX_ConfigObj* options, std::shared_ptr<KVX_SqlManager> manager,
                                     KVX_SqlReporter* reporter, uint32_t reportType)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_manager(manager != nullptr ? std::move(manager) : nullptr),
      m_reporter(reporter),
      m_reportType(reportType),
      m_reports(std::make_shared<KVX_SqlReportList>()) {
  setWindowTitle("Reports Database");
  setWindowIcon(QIcon(":/images/database_16px.png"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(6);

  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setFixedHeight(48);
  layout->addWidget(m_statusLabel);

  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSortingEnabled(false);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setStyleSheet(KVX_SelectionStyleSheet());
  m_view->setColumnCount(7);
  m_view->setHeaderLabels({"Id", "Report Type", "Date", "Time", "Host Name", "Label", "Files"});
  m_view->header()->setSectionsMovable(false);
  const int widths[] = {70, 150, 90, 70, 140, 140, 90};
  for (int i = 0; i < 7; ++i) m_view->header()->resizeSection(i, widths[i]);
  m_view->headerItem()->setTextAlignment(6, Qt::AlignRight | Qt::AlignVCenter);
  connect(m_view, &QTreeWidget::itemSelectionChanged, this, &KVX_SqlReportsDlg::SelectionChanged);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OpenReport(); });
  layout->addWidget(m_view, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);

  auto* row = new QHBoxLayout();
  m_open = AddButton(this, row, "Open", ":/images/reports_16px.png");
  m_delete = AddButton(this, row, "Delete", ":/images/delete_16px.png");
  row->addStretch();
  m_close = AddButton(this, row, "Close", ":/images/close_16px.png");
  connect(m_open, &QToolButton::clicked, this, &KVX_SqlReportsDlg::OpenReport);
  connect(m_delete, &QToolButton::clicked, this, &KVX_SqlReportsDlg::DeleteReports);
  connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
  layout->addLayout(row);
  m_close->setFocus();
  // Nothing is selected yet, so this starts with Open and Delete disabled. It needs both buttons
  // and the view to exist.
  SelectionChanged();
  resize(800, 460);
}

KVX_SqlReportsDlg::~KVX_SqlReportsDlg() = default;

// Gives 1 with the list shown, even an empty one, and 0 with an empty table and an error in the
// status line. It may be called again, as DeleteReports does after its deletions.
int KVX_SqlReportsDlg::FillDialog() {
  m_view->clear();
  // m_chosen points into the list that the next line lets go of, so it is cleared first.
  m_chosen = nullptr;
  m_reports = std::make_shared<KVX_SqlReportList>();
  if (m_manager == nullptr || !m_manager->IsConnected()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SqlReportsDlg::FillDialog: Cannot load database reports - %s",
               m_manager != nullptr ? m_manager->GetErrorText() : "");
    m_statusLabel->SetStatusString(5, "Cannot load the database reports");
    SelectionChanged();
    return 0;
  }
  // The newest rows a list holds, whatever the table holds: another writer
  // may have filled it. Read into a list of the thread's own.
  auto list = std::make_shared<KVX_SqlReportList>();
  // The job holds its own shares of list and total, so it can go on writing to them after a
  // canceled wait has let this method return.
  auto total = std::make_shared<uint64_t>(0);
  int loaded = 0;
  // The dialog may be filled before it is shown; the wait then gets the parent widget in its
  // place.
  const KVX_DatabaseWait::Outcome outcome = KVX_DatabaseWait::Run(
      isVisible() ? static_cast<QWidget*>(this) : parentWidget(), m_manager,
      "Listing the reports of the reports database", KVX_DatabaseWait::kStatement,
      [list, total](KVX_SqlManager& db, KVX_DatabaseWait::Step&) {
        // The steps are chained with &&, so a failed count stops the job before the page is
        // loaded, and the result is 1 only when all three succeeded.
        return KVX_SqlReportList::CountRows(&db, KVX_SQL_ANY_REPORT_TYPE, total.get(), nullptr) &&
                       list->LoadPage(&db, KVX_SQL_ANY_REPORT_TYPE, 0, KVX_SQL_LIST_MOST) && list->SortNewestFirst()
                   ? 1
                   : 0;
      },
      &loaded);
  // Tested before loaded: when the wait did not end, the job may still be using the manager and
  // the list, so neither is read here.
  if (outcome != KVX_DatabaseWait::kEnded) {
    // The manager is the waiting thread's now.
    m_manager.reset();
    m_statusLabel->SetStatusString(5, "Operation Canceled");
    SelectionChanged();
    return 0;
  }
  // The job has ended here, so the manager can be asked for its error text.
  if (!loaded) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SqlReportsDlg::FillDialog: Cannot load database reports - %s",
               m_manager->GetErrorText());
    m_statusLabel->SetStatusString(5, "Cannot load the database reports");
    SelectionChanged();
    return 0;
  }
  // Taken over only when completely read; until here the dialog kept the empty list made at the
  // top.
  m_reports = list;
  const uint64_t* totalRows = total.get();
  QList<QTreeWidgetItem*> rows;
  QTreeWidgetItem* first = nullptr;
  char text[KVX_NAME_SIZE];
  for (auto* item = m_reports->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SqlReportInfo* record = item->GetPayload();
    auto* row = new QTreeWidgetItem();
    // RowRecord and DeleteReports take the id from this data and not from the text shown.
    row->setData(0, kIdRole, record->GetReportId());
    row->setIcon(0, QIcon(record->GetReportType() == m_reportType ? ":/images/reports_16px.png"
                                                                   : ":/images/database_16px.png"));
    row->setText(0, QString::number(record->GetReportId()));
    row->setText(1, QString::fromUtf8(record->GetTypeDescription()));
    row->setText(2, QString::fromUtf8(KVX_FormatDateString(record->GetDate(), 0, "-", text, sizeof(text))));
    row->setText(3, QString::fromUtf8(KVX_FormatTimeString(record->GetTime(), text, sizeof(text))));
    // Another writer's texts as the client shows names: control characters
    // and bytes that are no UTF-8 as their visible escapes.
    KVX_SetShownCell(row, 4, record->GetHostName());
    KVX_SetShownCell(row, 5, record->GetLabel());
    row->setText(6, QString::fromUtf8(KVX_FormatCount(record->GetTotalFiles(), "", text, sizeof(text))));
    row->setTextAlignment(6, Qt::AlignRight | Qt::AlignVCenter);
    // The list is sorted newest first, so the first match is the newest report of the dialog's own
    // type.
    if (first == nullptr && record->GetReportType() == m_reportType) first = row;
    rows.append(row);
  }
  m_view->addTopLevelItems(rows);
  // The id column is as wide as its longest id (with its icon): an id of
  // another writer may have ten digits, and a cut one names no report.
  int idWidth = 0;
  for (const QTreeWidgetItem* row : rows)
    idWidth = std::max(idWidth, m_view->fontMetrics().horizontalAdvance(row->text(0)));
  const int iconRoom = m_view->iconSize().width() > 0 ? m_view->iconSize().width() : 16;
  // The column only ever grows. A longest id of 60 pixels with 16 for the icon needs 60 + 16 + 24
  // = 100 and widens the initial 70, while one of 20 pixels needs 60 and changes nothing.
  m_view->header()->resizeSection(0, std::max(m_view->header()->sectionSize(0), idWidth + iconRoom + 24));
  // Making a row current also selects it in this selection mode, so Open can be used at once.
  // Without a report of the dialog's type no row is picked here.
  if (first != nullptr) m_view->setCurrentItem(first);
  // With 12 reports counted and 10 listed, the line names both numbers. The count is taken before
  // the page is read, so with another writer at work it can also be the smaller one; the last
  // branch then goes by the rows listed.
  if (rows.isEmpty())
    m_statusLabel->SetStatusString(7, "No Reports In the Database");
  else if (*totalRows > static_cast<uint64_t>(rows.size()))
    m_statusLabel->SetStatusStringEx(1, "%llu Reports In the Database, the Newest %d Listed",
                                     static_cast<unsigned long long>(*totalRows), static_cast<int>(rows.size()));
  else
    m_statusLabel->SetStatusStringEx(1, "%d Report%s In the Database", static_cast<int>(rows.size()),
                                     rows.size() == 1 ? "" : "s");
  SelectionChanged();
  return 1;
}

// With extended selection a Ctrl-click can deselect a row that stays current, so being current is
// not enough to be opened.
QTreeWidgetItem* KVX_SqlReportsDlg::SelectedCurrentRow() const {
  QTreeWidgetItem* row = m_view->currentItem();
  return row != nullptr && row->isSelected() ? row : nullptr;
}

// The record belongs to m_reports and is good only until the next fill replaces that list. A null
// row or an id that is not in the list gives null.
const KVX_SqlReportInfo* KVX_SqlReportsDlg::RowRecord(const QTreeWidgetItem* row) const {
  KVX_SqlReportInfo* record = nullptr;
  if (row == nullptr || !m_reports->GetItem(row->data(0, kIdRole).toUInt(), &record)) return nullptr;
  return record;
}

// Open needs the current row to be selected, Delete any selection and a reporter. Without a
// manager both are off, which is why the canceled paths call this after their reset.
void KVX_SqlReportsDlg::SelectionChanged() {
  m_open->setEnabled(SelectedCurrentRow() != nullptr && m_manager != nullptr);
  m_delete->setEnabled(!m_view->selectedItems().isEmpty() && m_reporter != nullptr && m_manager != nullptr);
}

void KVX_SqlReportsDlg::OpenReport() {
  const KVX_SqlReportInfo* record = RowRecord(SelectedCurrentRow());
  if (record == nullptr) return;
  // This points into m_reports, so whoever reads the choice needs that list to be still there.
  m_chosen = record;
  m_resultFlag = 0;
  accept();
}

void KVX_SqlReportsDlg::DeleteReports() {
  if (m_reporter == nullptr) return;
  // The ids are copied out of the rows first, because the job runs away from the GUI and must not
  // touch widgets.
  std::vector<uint32_t> ids;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (row->isSelected()) ids.push_back(row->data(0, kIdRole).toUInt());
  }
  if (ids.empty()) return;
  const QString text = ids.size() == 1 ? QString("Are you sure you want to delete 1 selected report?")
                                       : QString("Are you sure you want to delete %1 selected reports?")
                                             .arg(static_cast<qulonglong>(ids.size()));
  // No is the default button, so the Enter key alone deletes nothing.
  if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", text, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes)
    return;
  if (m_manager == nullptr) return;
  // Each deletion commits on its own: closing the wait leaves those done
  // deleted, and the next one never starts.
  auto failure = std::make_shared<std::string>();
  // The job takes the ids by value and shares failure, so both outlast this method if the wait is
  // given up while a deletion is still under way.
  const KVX_DatabaseWait::Outcome outcome = KVX_DatabaseWait::Run(this, m_manager, "Deleting reports from the reports database", KVX_DatabaseWait::kStatement,
                        [ids, failure](KVX_SqlManager& db, KVX_DatabaseWait::Step& step) {
                          for (size_t i = 0; i < ids.size(); ++i) {
                            if (step.IsGivenUp()) return 0;
                            // The first failure ends the job: of reports 7, 8 and 9 with 8
                            // failing, 7 is gone and 9 is not tried.
                            if (!db.DeleteReport(ids[i])) {
                              *failure = "Delete failed on report " + std::to_string(ids[i]) + " - " +
                                         db.GetErrorText();
                              return 0;
                            }
                            step.SetProgress(KVX_ProgressObj::CalcProgress(i + 1, ids.size()));
                          }
                          return 1;
                        });
  if (outcome != KVX_DatabaseWait::kEnded) {
    // Drops the dialog's share, as FillDialog does after a canceled wait. The table keeps its
    // rows, since it cannot be read again without a manager.
    m_manager.reset();
    m_statusLabel->SetStatusString(5, "Operation Canceled");
    SelectionChanged();
    return;
  }
  // The text is read only once the wait has ended, when the job no longer writes to it.
  if (!failure->empty()) KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SqlReportsDlg::DeleteReports: %s", failure->c_str());
  // Runs after a failure too, because earlier deletions may have gone through and their rows have
  // to go.
  FillDialog();
}
