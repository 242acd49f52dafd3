/*
 * Shows the largest directories of a report source in a modal window and lets the user open, save,
 * export or copy them. An Init stores the source and calls StartUpdate, which empties the list and
 * starts the worker; m_poll then watches it through timer events, and when it is done timerEvent
 * fills the rows. The rows hold bare pointers into the worker's records, so they have to be
 * cleared before those records are. Saving a report goes through the worker and covers its whole
 * list, while the database export and the clipboard follow the selection.
 */
#include "libqvgui/results/KVX_SizeDirsDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTimerEvent>
#include <QTreeWidgetItemIterator>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvgui/results/KVX_TopListUtil.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

constexpr size_t kPathSize = 4096;

// The rows carry no host: its column stays NULL.
const std::vector<KVX_SqlColumn> kDirColumns = {
    {"host", KVX_SQL_COL_TEXT, 64},     {"dname", KVX_SQL_COL_TEXT, 4096}, {"fcount", KVX_SQL_COL_INT, 0},
    {"dspace", KVX_SQL_COL_BIGINT, 0}, {"spercent", KVX_SQL_COL_FLOAT, 0},
};

// Reads back the pointer that UpdateDirsView stored in column 0. It is valid only until the
// worker's list is cleared; a row without that data gives null, which the callers skip.
const tagKVX_SIZE_DIR* RowDir(const QTreeWidgetItem* row) {
  return static_cast<const tagKVX_SIZE_DIR*>(row->data(0, Qt::UserRole).value<void*>());
}

}  // namespace

KVX_SizeDirsView::KVX_SizeDirsView(KVX_SizeDirsDlg* dialog) : QTreeWidget(dialog), m_dialog(dialog) {
  KVX_ShowTextsVisibly(this);
}

KVX_SizeDirsView::~KVX_SizeDirsView() = default;

// The menu is built by the dialog because its actions are the dialog's slots.
void KVX_SizeDirsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->DirsContextEvent(event); }

KVX_SizeDirsDlg::KVX_SizeDirsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user,
                                 KVX_ConfigObj* options)
    : QDialog(parent, Qt::WindowMaximizeButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_worker(config, user, options),
      m_poll(this, "KVX_SizeDirsDlg") {
  // The layout is a member, not a heap object: it is destroyed with the dialog's members and
  // detaches itself before QWidget's destructor runs.
  setLayout(&m_layout);
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Top Directories");

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Top Directories");
  m_layout.addWidget(m_status);

  m_view = new KVX_SizeDirsView(this);
  KVX_TopListSetupView(m_view);
  m_view->setColumnCount(6);
  m_view->setHeaderLabels({QString(), "Directory", "User Name", "File Count", "Disk Space", "Disk Space (%)"});
  const int widths[] = {24, 260, 100, 80, 80, 80};
  for (int column = 0; column < 6; ++column) m_view->header()->resizeSection(column, widths[column]);
  m_layout.addWidget(m_view, 1);
  m_layout.addSpacing(4);

  m_progress = new KVX_ProgressBar(this);
  m_progress->setFixedHeight(12);
  m_layout.addWidget(m_progress);
  // The callback captures this, which holds because the poller is a member and the destructor
  // stops it first.
  m_poll.SetWidgets(m_status, m_progress, [this](bool enabled) { SetControlsEnabled(enabled); });
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  auto* buttons = new QHBoxLayout();
  auto* exportButton = new KVX_ToolButton(this, 70, "Export");
  exportButton->setFixedHeight(24);
  exportButton->SetIcon(":/images/save_16px.png");
  m_btnExport = exportButton;
  m_btnExport->setPopupMode(QToolButton::InstantPopup);
  auto* exportMenu = new QMenu(m_btnExport);
  exportMenu->addAction(QIcon(":/images/file_html_16px.png"), "HTML Report ...", this,
                        &KVX_SizeDirsDlg::SaveReportHtml);
  exportMenu->addAction(QIcon(":/images/file_pdf_16px.png"), "PDF Report ...", this, &KVX_SizeDirsDlg::SaveReportPdf);
  exportMenu->addAction(QIcon(":/images/file_excel_16px.png"), "Excel Report ...", this,
                        &KVX_SizeDirsDlg::SaveReportXls);
  exportMenu->addAction(QIcon(":/images/file_text_16px.png"), "Text Report ...", this,
                        &KVX_SizeDirsDlg::SaveReportText);
  exportMenu->addAction(QIcon(":/images/file_csv_16px.png"), "CSV Report ...", this, &KVX_SizeDirsDlg::SaveReportCsv);
  m_btnExport->setMenu(exportMenu);
  buttons->addWidget(m_btnExport);
  buttons->addStretch(1);
  m_maxDirs = new QComboBox(this);
  m_maxDirs->setFixedHeight(24);
  // The count is stored as the item's data, and StartUpdate takes the limit from there, so the
  // wording of the text has no effect on the search.
  for (unsigned count : {100u, 200u, 500u, 1000u})
    m_maxDirs->addItem(QIcon(":/images/top_dirs_16px.png"), QString("View Top %1 Directories").arg(count),
                       QVariant::fromValue<qulonglong>(count));
  // Filling the box and setting its index both happen before the connect below. Connected earlier,
  // the index change would run StartUpdate before an Init has named a source.
  m_maxDirs->setCurrentIndex(0);
  connect(m_maxDirs, &QComboBox::currentIndexChanged, this, &KVX_SizeDirsDlg::MaxDirsChanged);
  buttons->addWidget(m_maxDirs);
  buttons->addStretch(1);
  m_btnClose = new KVX_ToolButton(this, 60, "Close");
  m_btnClose->setFixedHeight(24);
  m_btnClose->setFocus();
  connect(m_btnClose, &QToolButton::clicked, this, &QDialog::accept);
  buttons->addWidget(m_btnClose);
  m_layout.addLayout(buttons);

  resize(680, 362);
  setMinimumSize(680, 362);
}

KVX_SizeDirsDlg::~KVX_SizeDirsDlg() {
  // Polling ends first, so no timer event can refill the view while the rest is taken down.
  m_poll.Stop();
  // The rows point into the worker's records.
  m_view->clear();
  // Stopped here in the destructor's body, while the dialog's other members are still alive.
  m_worker.StopAll();
}

// Call one Init per dialog: none of the three resets the pointers another has set, and StartUpdate
// asks for m_report first, so a report set once would win over a client or manager given later.
int KVX_SizeDirsDlg::Init(KVX_SizeReport* report, KVX_SizeTree* tree) {
  m_report = report;
  m_tree = tree;
  StartUpdate();
  return 1;
}

int KVX_SizeDirsDlg::Init(KVX_QuorvellaClient* client, KVX_List<KVX_SizeReportInfo*>* reports) {
  m_client = client;
  m_reports = reports;
  StartUpdate();
  return 1;
}

int KVX_SizeDirsDlg::Init(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports) {
  m_manager = manager;
  m_reports = reports;
  StartUpdate();
  return 1;
}

// The Close button is left out on purpose of the list: the window can be closed during a search,
// and the destructor then stops the worker.
void KVX_SizeDirsDlg::SetControlsEnabled(bool enabled) {
  m_btnExport->setEnabled(enabled);
  m_maxDirs->setEnabled(enabled);
}

int KVX_SizeDirsDlg::StartUpdate() {
  const auto limit = static_cast<uint32_t>(m_maxDirs->currentData().toULongLong());
  // The check comes before anything is cleared, so a refused start leaves the present list on
  // screen.
  if (!m_poll.CanStart(&m_worker)) return 0;
  // The rows go before ClearAll because they point into the records it clears.
  m_view->clear();
  m_worker.ClearAll();
  m_progress->SetProgress(0);
  int started = 0;
  // The first source that is set wins: a report, then a client, then a manager. The last two also
  // need the list of reports.
  if (m_report != nullptr)
    started = m_worker.StartProcess(m_report, m_tree, limit);
  else if (m_reports != nullptr && m_client != nullptr)
    started = m_worker.StartProcess(m_client, m_reports, limit);
  else if (m_reports != nullptr && m_manager != nullptr)
    started = m_worker.StartProcess(m_manager, m_reports, limit);
  else {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeDirsDlg::StartUpdate: internal error");
    return 0;
  }
  // When the worker does not start, the list is already empty and no polling begins.
  if (!started) return 0;
  // From here on the result arrives through timerEvent.
  return m_poll.Begin("Please Wait, Analyzing Directories ...");
}

void KVX_SizeDirsDlg::timerEvent(QTimerEvent* event) {
  const KVX_TopListPoll::Step step = m_poll.Poll(event->timerId(), &m_worker);
  // Timers of other owners go to the base class; the next line then returns, since kNotMine is not
  // kDone.
  if (step == KVX_TopListPoll::kNotMine) QDialog::timerEvent(event);
  if (step != KVX_TopListPoll::kDone) return;
  const uint32_t count = m_worker.GetDirCount();
  if (count == 0)
    m_status->SetStatusString(7, "No Top Directories To Display");
  else
    m_status->SetStatusStringEx(3, "Top %lu Directories by Disk Space", static_cast<unsigned long>(count));
  UpdateDirsView();
  // Switched back on only once the rows are in place, so that an export cannot begin on a
  // half-built list.
  SetControlsEnabled(true);
}

// Rebuilds the rows from the worker's list. One image and one painter are reused for the size
// bars, so each row wipes the image, draws its bar and takes a copy. The list is walked from tail
// to head, which puts its last entry in the first row.
int KVX_SizeDirsDlg::UpdateDirsView() {
  m_view->clear();
  const uint64_t total = m_worker.GetTotalSpace();
  QList<QTreeWidgetItem*> rows;
  QImage bar(82, 14, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&bar);
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);
  const QIcon folder(":/images/folder_16px.png");
  char text[260];
  for (auto* item = m_worker.GetDirList()->GetTail(); item != nullptr; item = item->GetPrev()) {
    tagKVX_SIZE_DIR* dir = item->GetPayload();
    auto* row = new QTreeWidgetItem();
    row->setIcon(0, folder);
    // The row borrows the record; the worker's list keeps owning it.
    row->setData(0, Qt::UserRole, QVariant::fromValue<void*>(dir));
    KVX_SetNameCell(row, 1, dir->path);
    row->setText(2, dir->owner[0] != 0 ? KVX_VisibleName(dir->owner) : QString("---"));
    row->setText(3, QString::number(dir->files));
    // The text buffer serves the size and then the percentage, which works because the QString has
    // taken its copy before the next line overwrites it.
    row->setText(4, QString::fromUtf8(KVX_FormatSize(dir->space, text, sizeof(text))));
    KVX_FormatPercent(KVX_TopListShare(dir->space, total), text, sizeof(text));
    // Source mode replaces pixels. Under the usual SourceOver, filling with a transparent colour
    // would change nothing and the previous row's bar would show through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bar.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    KVX_DrawSizeBar(painter, 82, dir->space, total, QString::fromUtf8(text));
    // copy() makes a deep copy, so drawing the next bar leaves this row's image as it is.
    row->setData(5, Qt::DecorationRole, bar.copy());
    rows.append(row);
  }
  painter.end();
  // Added in one call rather than row by row, which spares the view an update for each; the tree
  // now owns the rows.
  m_view->addTopLevelItems(rows);
  return 1;
}

// In Qt the current item may be unselected, for instance after a Ctrl+click on it. Such a row
// counts as none here, so an action does not hit a row that is not highlighted.
QTreeWidgetItem* KVX_SizeDirsDlg::SelectedCurrentRow() const {
  QTreeWidgetItem* row = m_view->currentItem();
  return (row != nullptr && row->isSelected()) ? row : nullptr;
}

void KVX_SizeDirsDlg::MaxDirsChanged(int index) {
  (void)index;
  // A new limit means a new search: going from 100 to 500 runs the worker again instead of
  // extending the list.
  StartUpdate();
}

int KVX_SizeDirsDlg::DirsContextEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  auto add = [&](const char* icon, const char* text, void (KVX_SizeDirsDlg::*slot)()) {
    QAction* action = icon != nullptr ? menu.addAction(QIcon(icon), text) : menu.addAction(text);
    connect(action, &QAction::triggered, this, slot);
  };
  add(":/images/folder_16px.png", "Open Directory In Explorer ...", &KVX_SizeDirsDlg::OpenInExplorer);
  menu.addSeparator();
  add(":/images/database_16px.png", "Export To SQL Database ...", &KVX_SizeDirsDlg::ExportToDatabase);
  add(nullptr, "Copy To Clipboard", &KVX_SizeDirsDlg::CopyToClipboard);
  menu.addSeparator();
  add(":/images/options_16px.png", "Properties ...", &KVX_SizeDirsDlg::ViewProperties);
  // The menu can live on the stack because exec() blocks until it is closed.
  menu.exec(event->globalPos());
  return 1;
}

int KVX_SizeDirsDlg::SelectedDirectory(char* path, size_t size) {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (row == nullptr) return 0;
  // The path comes from the name cell, not from the record. Its bytes are used within this
  // statement; do not keep the constData() pointer beyond it.
  KVX_NormalizePath(KVX_NameCell(row, 1).constData(), path, size, 1);
  if (!KVX_IsPathExists(path)) {  // file-calls: allowed, the user picked it to open with a program by its name
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", "The selected directory does not exist.");
    return 0;
  }
  return 1;
}

void KVX_SizeDirsDlg::OpenInExplorer() {
  char path[kPathSize];
  if (!SelectedDirectory(path, sizeof(path))) return;
  int error = 0;
  KVX_DialogRunner::Launch(path, nullptr, 0, &error);
}

void KVX_SizeDirsDlg::ViewProperties() {
  char path[kPathSize];
  if (!SelectedDirectory(path, sizeof(path))) return;
  KVX_FilePropDlg propDlg(this, m_config, m_user, m_options);
  // The 1 goes with a directory; the files window passes 0 for a file. The window opens only if
  // Init succeeds.
  if (propDlg.Init(path, 1)) KVX_DialogRunner::Run(propDlg);
}

int KVX_SizeDirsDlg::SaveReportFile(uint32_t format, const char* extension) {
  if (m_worker.GetDirCount() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "No data to save report file.");
    return 0;
  }
  char file[kPathSize];
  // A 0 here ends the save without a further message.
  if (!KVX_TopListAskFileName(this, m_config, "Top Directories Report", extension, file, sizeof(file))) return 0;
  if (!m_worker.SaveReport(format, file)) return 0;
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Operation Successfully Completed");
  return 1;
}

// The number selects the format the worker writes, the extension goes to the file name question,
// so each pair has to be changed together.
void KVX_SizeDirsDlg::SaveReportHtml() { SaveReportFile(0, "html"); }
void KVX_SizeDirsDlg::SaveReportText() { SaveReportFile(1, "txt"); }
void KVX_SizeDirsDlg::SaveReportCsv() { SaveReportFile(2, "csv"); }
void KVX_SizeDirsDlg::SaveReportPdf() { SaveReportFile(6, "pdf"); }
void KVX_SizeDirsDlg::SaveReportXls() { SaveReportFile(9, "xlsx"); }

void KVX_SizeDirsDlg::ExportToDatabase() {
  if (SelectedCurrentRow() == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Select one or more directories to export.");
    return;
  }
  // Copied here: the rows are written on the database step's thread.
  struct Row {
    std::string path;
    int64_t files;
    int64_t space;
    double share;
  };
  std::vector<Row> rows;
  const uint64_t total = m_worker.GetTotalSpace();
  for (QTreeWidgetItemIterator it(m_view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const tagKVX_SIZE_DIR* dir = RowDir(*it);
    if (dir == nullptr) continue;
    // The space is unsigned but the column takes a signed 64-bit value; a plain cast of anything
    // above 2^63 - 1 would come out negative.
    rows.push_back({dir->path, static_cast<int64_t>(dir->files), KVX_SatInt64(dir->space),
                    KVX_TopListShare(dir->space, total)});
  }
  uint64_t count = 0;
  // The lambda captures the rows by value, so it does not depend on this function's locals or on
  // the worker's records while it runs.
  if (!KVX_TopListExportRows(this, m_config, m_user, m_options, kDirColumns,
                             [rows](KVX_SqlTableExport& table, KVX_DatabaseWait::Step& step) {
                               for (const Row& row : rows) {
                                 // Asked before each row, so an export that was given up ends at
                                 // the next row rather than after the last.
                                 if (step.IsGivenUp()) return 0;
                                 // The numbers are positions in kDirColumns: 0 is host, 4 is
                                 // spercent. A column inserted there shifts every index here.
                                 table.SetNull(0);
                                 table.SetText(1, row.path.c_str());
                                 table.SetInt(2, row.files);
                                 table.SetInt(3, row.space);
                                 table.SetDouble(4, row.share);
                                 if (!table.AddRow()) return 0;
                               }
                               return 1;
                             },
                             &count))
    return;
  char text[128];
  // A count of 1 gives "1 Dir Exported ...", while 0 or 3 gives "Dirs".
  snprintf(text, sizeof(text), "%" PRIu64 " Dir%s Exported to the SQL Database", count, count == 1 ? "" : "s");
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", text);
}

void KVX_SizeDirsDlg::CopyToClipboard() {
  if (SelectedCurrentRow() == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Select one or more directories to copy to the clipboard.");
    return;
  }
  const uint64_t total = m_worker.GetTotalSpace();
  QString text;
  // The 128 bytes beyond the path hold three tabs, the newline and the numbers: up to 10 digits
  // for the file count, 20 for the space, and the share.
  char line[kPathSize + 128];
  for (QTreeWidgetItemIterator it(m_view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const tagKVX_SIZE_DIR* dir = RowDir(*it);
    if (dir == nullptr) continue;
    // Tabs separate the fields so that a paste into a spreadsheet falls into columns; the share
    // keeps four decimals, 12.5 becoming 12.5000.
    snprintf(line, sizeof(line), "%s\t%u\t%" PRIu64 "\t%.4f\n", dir->path, dir->files, dir->space,
             KVX_TopListShare(dir->space, total));
    text += QString::fromUtf8(line);
  }
  KVX_TopListToClipboard(this, text);
}
