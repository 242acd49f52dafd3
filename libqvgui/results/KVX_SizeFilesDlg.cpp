/*
 * Shows the largest files of a report source, optionally filtered by rules, and runs file
 * operations on the selected rows. An Init stores the source, StartUpdate starts the worker, and
 * timerEvent fills the view once the poller says it is done. Copy, move, delete and hash follow
 * one path: collect the selection, ask in a dialog, hand the engine a listing of what the report
 * recorded, show its progress, wait for its end, read its results and destroy it. Moved and
 * deleted files then leave both the view and the worker's list. Rows hold bare pointers into that
 * list, so rows must always go first.
 */
#include "libqvgui/results/KVX_SizeFilesDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPair>
#include <QPainter>
#include <QTimerEvent>
#include <QTreeWidgetItemIterator>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVP_Command.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_TopListUtil.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/fileops/KVX_DelManager.h"
#include "libtrestle/fileops/KVX_HashCommand.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestle/sql/KVX_SqlTableExport.h"
#include "libtrestleui/KVX_CopyDlg.h"
#include "libtrestleui/KVX_DeleteDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_FileCompareDlg.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_HashDlg.h"
#include "libtrestleui/KVX_HashResultsDlg.h"
#include "libtrestleui/KVX_PixmapFactory.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

constexpr size_t kPathSize = 4096;

// The order is the contract with ExportToDatabase, which addresses these columns by position from
// 0 (fname) to 6 (spercent).
const std::vector<KVX_SqlColumn> kFileColumns = {
    {"fname", KVX_SQL_COL_TEXT, 4096}, {"uname", KVX_SQL_COL_TEXT, 64},   {"cdt", KVX_SQL_COL_DATETIME, 0},
    {"mdt", KVX_SQL_COL_DATETIME, 0},  {"adt", KVX_SQL_COL_DATETIME, 0}, {"size", KVX_SQL_COL_BIGINT, 0},
    {"spercent", KVX_SQL_COL_FLOAT, 0},
};

// Returns the record stored in column 0 by UpdateFilesView, or null when the row has none. Do not
// keep the pointer across StartUpdate or DropMovedFiles, which clear or remove records.
const tagKVX_SIZE_FILE* RowFile(const QTreeWidgetItem* row) {
  return static_cast<const tagKVX_SIZE_FILE*>(row->data(0, Qt::UserRole).value<void*>());
}

}  // namespace

// ---- view ----

KVX_SizeFilesView::KVX_SizeFilesView(KVX_SizeFilesDlg* dialog) : QTreeWidget(dialog), m_dialog(dialog) {
  KVX_ShowTextsVisibly(this);
}

KVX_SizeFilesView::~KVX_SizeFilesView() = default;

// Passed on because the menu's actions are slots of the dialog.
void KVX_SizeFilesView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->FilesContextEvent(event); }

// ---- dialog ----

KVX_SizeFilesDlg::KVX_SizeFilesDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user,
                                   KVX_ConfigObj* options, KVX_PixmapFactory* pixmaps, const char* modeTitle)
    : QDialog(parent, Qt::WindowMaximizeButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_worker(config, user, options, modeTitle),
      m_pixmaps(pixmaps),
      m_poll(this, "KVX_SizeFilesDlg") {
  setLayout(&m_layout);
  // The dialog keeps its own copy, since ShowFileCount needs the title after each search and after
  // each move or delete.
  if (modeTitle != nullptr) KVX_CopyQString(QString::fromUtf8(modeTitle), m_modeTitle, sizeof(m_modeTitle));
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Top Files");

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Top Files");
  m_layout.addWidget(m_status);

  m_view = new KVX_SizeFilesView(this);
  KVX_TopListSetupView(m_view);
  m_view->setColumnCount(5);
  m_view->setHeaderLabels({QString(), "File Name", "User Name", "File Size", "File Size (%)"});
  const int widths[] = {24, 320, 96, 96, 80};
  for (int column = 0; column < 5; ++column) m_view->header()->resizeSection(column, widths[column]);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeFilesDlg::FileClicked);
  m_layout.addWidget(m_view, 1);
  m_layout.addSpacing(4);

  m_progress = new KVX_ProgressBar(this);
  m_progress->setFixedHeight(12);
  m_layout.addWidget(m_progress);
  m_poll.SetWidgets(m_status, m_progress, [this](bool enabled) { SetControlsEnabled(enabled); });
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  auto* buttons = new QHBoxLayout();
  // Each call also appends the button to the row, so the order of the calls, with the stretches
  // and the count box between them, is the order from left to right.
  auto makeButton = [&](int width, const char* text, const char* icon) {
    auto* button = new KVX_ToolButton(this, width, text);
    button->setFixedHeight(24);
    if (icon != nullptr) button->SetIcon(icon);
    buttons->addWidget(button);
    return button;
  };
  m_btnExport = makeButton(68, "Export", ":/images/save_16px.png");
  m_btnExport->setPopupMode(QToolButton::InstantPopup);
  auto* exportMenu = new QMenu(m_btnExport);
  exportMenu->addAction(QIcon(":/images/file_html_16px.png"), "HTML Report ...", this,
                        &KVX_SizeFilesDlg::SaveReportHtml);
  exportMenu->addAction(QIcon(":/images/file_pdf_16px.png"), "PDF Report ...", this, &KVX_SizeFilesDlg::SaveReportPdf);
  exportMenu->addAction(QIcon(":/images/file_excel_16px.png"), "Excel Report ...", this,
                        &KVX_SizeFilesDlg::SaveReportXls);
  exportMenu->addAction(QIcon(":/images/file_text_16px.png"), "Text Report ...", this,
                        &KVX_SizeFilesDlg::SaveReportText);
  exportMenu->addAction(QIcon(":/images/file_csv_16px.png"), "CSV Report ...", this, &KVX_SizeFilesDlg::SaveReportCsv);
  m_btnExport->setMenu(exportMenu);
  m_btnCopy = makeButton(60, "Copy", ":/images/file_copy_16px.png");
  connect(m_btnCopy, &QToolButton::clicked, this, &KVX_SizeFilesDlg::CopyFiles);
  m_btnMove = makeButton(60, "Move", ":/images/file_move_16px.png");
  connect(m_btnMove, &QToolButton::clicked, this, &KVX_SizeFilesDlg::MoveFiles);
  m_btnDelete = makeButton(68, "Delete", ":/images/file_delete_16px.png");
  connect(m_btnDelete, &QToolButton::clicked, this, &KVX_SizeFilesDlg::DeleteFiles);
  buttons->addStretch(1);
  m_maxFiles = new QComboBox(this);
  m_maxFiles->setFixedHeight(24);
  for (unsigned count : {100u, 200u, 500u, 1000u})
    m_maxFiles->addItem(QIcon(":/images/top_files_16px.png"), QString("View Top %1 Files").arg(count),
                        QVariant::fromValue<qulonglong>(count));
  // Done before the connect below, so that filling the box does not start a search while no source
  // is set.
  m_maxFiles->setCurrentIndex(0);
  connect(m_maxFiles, &QComboBox::currentIndexChanged, this, &KVX_SizeFilesDlg::MaxFilesChanged);
  buttons->addWidget(m_maxFiles);
  buttons->addStretch(1);
  m_btnClose = makeButton(60, "Close", nullptr);
  m_btnClose->setFocus();
  connect(m_btnClose, &QToolButton::clicked, this, &QDialog::accept);
  m_layout.addLayout(buttons);

  resize(680, 362);
  setMinimumSize(680, 362);
}

KVX_SizeFilesDlg::~KVX_SizeFilesDlg() {
  // The timer is stopped before the rows and the worker go, so no late event can fill the view
  // again.
  m_poll.Stop();
  // The rows point into the worker's records.
  m_view->clear();
  m_worker.StopAll();
}

// The filteredOnly flag goes to the worker with a report only; the other two overloads reset it to
// 0. The rules are kept as a pointer and used again by each later search, so they must live as
// long as the window does. A report set here also takes precedence over a client or manager in
// StartUpdate.
int KVX_SizeFilesDlg::Init(KVX_SizeReport* report, KVX_SizeTree* tree, int filteredOnly, KVX_SearchRuleList* rules) {
  m_report = report;
  m_tree = tree;
  m_filteredOnly = filteredOnly;
  m_rules = rules;
  StartUpdate();
  return 1;
}

int KVX_SizeFilesDlg::Init(KVX_QuorvellaClient* client, KVX_List<KVX_SizeReportInfo*>* reports,
                           KVX_SearchRuleList* rules) {
  m_client = client;
  m_reports = reports;
  m_rules = rules;
  m_filteredOnly = 0;
  StartUpdate();
  return 1;
}

int KVX_SizeFilesDlg::Init(KVX_SizeReportManager* manager, KVX_List<KVX_SizeReportInfo*>* reports,
                           KVX_SearchRuleList* rules) {
  m_manager = manager;
  m_reports = reports;
  m_rules = rules;
  m_filteredOnly = 0;
  StartUpdate();
  return 1;
}

// Locks what acts on the list while a search runs. The context menu is not switched, but
// StartUpdate has emptied the view by then, so its actions find no selected row. Close stays
// usable; the destructor stops a running worker.
void KVX_SizeFilesDlg::SetControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_btnExport, m_maxFiles, m_btnCopy, m_btnMove, m_btnDelete})
    control->setEnabled(enabled);
}

int KVX_SizeFilesDlg::StartUpdate() {
  const auto limit = static_cast<uint32_t>(m_maxFiles->currentData().toULongLong());
  // Checked before anything is touched: a refused start keeps the present rows and records.
  if (!m_poll.CanStart(&m_worker)) return 0;
  // The order is fixed: first the rows, which point into the records, then the worker's run, which
  // may still write records, and last the records themselves.
  m_view->clear();
  m_worker.StopAll();
  m_worker.ClearAll();
  m_progress->SetProgress(0);
  int started = 0;
  // A report comes first, then a client, then a manager; the latter two count only together with a
  // list of reports.
  if (m_report != nullptr)
    started = m_worker.StartProcess(m_report, m_tree, limit, m_filteredOnly, m_rules);
  else if (m_reports != nullptr && m_client != nullptr)
    started = m_worker.StartProcess(m_client, m_reports, limit, m_rules);
  else if (m_reports != nullptr && m_manager != nullptr)
    started = m_worker.StartProcess(m_manager, m_reports, limit, m_rules);
  else {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeFilesDlg::StartUpdate: internal error");
    return 0;
  }
  // On failure the view stays empty and polling is not begun, so timerEvent will not report an
  // end.
  if (!started) return 0;
  return m_poll.Begin("Please Wait, Analyzing Files ...");
}

void KVX_SizeFilesDlg::timerEvent(QTimerEvent* event) {
  const KVX_TopListPoll::Step step = m_poll.Poll(event->timerId(), &m_worker);
  // A foreign timer is passed to QDialog; the line below then leaves, because kNotMine differs
  // from kDone.
  if (step == KVX_TopListPoll::kNotMine) QDialog::timerEvent(event);
  if (step != KVX_TopListPoll::kDone) return;
  // The worker is stopped before its list is read here on the window's thread.
  m_worker.StopAll();
  ShowFileCount();
  UpdateFilesView();
  SetControlsEnabled(true);
}

// Called after a search and again by DropMovedFiles, so the count follows the list. With 57 files
// and the title "Images" the line reads "Top 57 Images"; without a title it reads "Top 57 Files by
// File Size".
void KVX_SizeFilesDlg::ShowFileCount() {
  const uint32_t count = m_worker.GetFileCount();
  if (count == 0)
    m_status->SetStatusString(7, "No Top Files To Display");
  else if (m_modeTitle[0] != 0)
    m_status->SetStatusStringEx(3, "Top %lu %s", static_cast<unsigned long>(count), m_modeTitle);
  else
    m_status->SetStatusStringEx(3, "Top %lu Files by File Size", static_cast<unsigned long>(count));
}

// Builds one row per record, from the list's tail to its head, so the last record becomes the
// first row. The rows are collected first and added in one call, which also hands them to the
// tree.
int KVX_SizeFilesDlg::UpdateFilesView() {
  m_view->clear();
  const uint64_t total = m_worker.GetTotalSize();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(m_worker.GetFileList()->Count()));
  // One bar image and painter serve every row; rows whose bars look alike
  // share one copy, and rows share their type's icon.
  QImage bar(82, 14, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&bar);
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);
  // The key is all that the bar's look depends on: its filled width and its percentage text. Both
  // parts are needed, because two files may fill the same number of pixels and still show
  // different percentages.
  QHash<QPair<int, QString>, QImage> bars;
  const QImage fileIcon(":/images/file_16px.png");
  char text[260];
  for (auto* item = m_worker.GetFileList()->GetTail(); item != nullptr; item = item->GetPrev()) {
    tagKVX_SIZE_FILE* file = item->GetPayload();
    auto* row = new QTreeWidgetItem();
    KVX_Pixmap* pixmap = nullptr;
    // The checks run from left to right, so a missing factory, a failed lookup and an empty result
    // all end at the plain file icon.
    if (m_pixmaps != nullptr && m_pixmaps->CreateFileTypeIconSmall(file->path, &pixmap) && pixmap != nullptr)
      row->setData(0, Qt::DecorationRole, pixmap->m_image);
    else
      row->setData(0, Qt::DecorationRole, fileIcon);
    row->setData(0, Qt::UserRole, QVariant::fromValue<void*>(file));
    KVX_SetNameCell(row, 1, file->path);
    row->setText(2, file->owner[0] != 0 ? KVX_VisibleName(file->owner) : QString("---"));
    row->setText(3, QString::fromUtf8(KVX_FormatSize(file->size, text, sizeof(text))));
    // The size text was already copied into a QString, so the same buffer can take the percentage.
    const double percent = KVX_TopListShare(file->size, total);
    KVX_FormatPercent(percent, text, sizeof(text));
    const QPair<int, QString> key{KVX_SizeBarFill(82, file->size, total), QString::fromUtf8(text)};
    auto found = bars.constFind(key);
    if (found == bars.constEnd()) {
      // Source mode makes the transparent fill erase the previous bar; with SourceOver it would
      // leave it visible. The mode is then set back for the drawing.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(bar.rect(), Qt::transparent);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      KVX_DrawSizeBar(painter, 82, file->size, total, key.second);
      // copy() detaches the cached image from the one being redrawn, and insert() returns an
      // iterator to it, so the line after the block works for new and known bars alike.
      found = bars.insert(key, bar.copy());
    }
    row->setData(4, Qt::DecorationRole, *found);
    rows.append(row);
  }
  painter.end();
  m_view->addTopLevelItems(rows);
  return 1;
}

// A current item need not be selected in Qt, so both are asked. A null result makes the
// single-file actions do nothing and the export and clipboard actions ask for a selection.
QTreeWidgetItem* KVX_SizeFilesDlg::SelectedCurrentRow() const {
  QTreeWidgetItem* row = m_view->currentItem();
  return (row != nullptr && row->isSelected()) ? row : nullptr;
}

void KVX_SizeFilesDlg::MaxFilesChanged(int index) {
  (void)index;
  StartUpdate();
}

// ---- context menu ----

int KVX_SizeFilesDlg::FilesContextEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // Connects each entry to a slot without arguments, which is why the copy and move variants have
  // small wrapper methods around DoCopyProcess.
  auto add = [&](const char* icon, const char* text, void (KVX_SizeFilesDlg::*slot)()) {
    QAction* action = icon != nullptr ? menu.addAction(QIcon(icon), text) : menu.addAction(text);
    connect(action, &QAction::triggered, this, slot);
  };
  add(":/images/advanced_options_16px.png", "Open File With ...", &KVX_SizeFilesDlg::OpenFileWith);
  add(":/images/dir_16px.png", "Open Location in Explorer ...", &KVX_SizeFilesDlg::OpenFileLocation);
  menu.addSeparator();
  add(":/images/database_16px.png", "Export To SQL Database ...", &KVX_SizeFilesDlg::ExportToDatabase);
  add(nullptr, "Copy To Clipboard", &KVX_SizeFilesDlg::CopyToClipboard);
  menu.addSeparator();
  add(":/images/file_copy_16px.png", "Copy To Directory ...", &KVX_SizeFilesDlg::CopyFiles);
  add(":/images/file_move_16px.png", "Move To Directory ...", &KVX_SizeFilesDlg::MoveFiles);
  menu.addSeparator();
  add(":/images/gzip_copy_16px.png", "Compress and Copy To ...", &KVX_SizeFilesDlg::CopyFilesGZip);
  add(":/images/gzip_move_16px.png", "Compress and Move To ...", &KVX_SizeFilesDlg::MoveFilesGZip);
  menu.addSeparator();
  add(":/images/attr_16px.png", "Hash Signatures ...", &KVX_SizeFilesDlg::HashSignatures);
  add(":/images/select_16px.png", "Compare Files ...", &KVX_SizeFilesDlg::CompareFiles);
  add(":/images/file_delete_16px.png", "Delete Files ...", &KVX_SizeFilesDlg::DeleteFiles);
  menu.addSeparator();
  add(":/images/options_16px.png", "Properties ...", &KVX_SizeFilesDlg::FileProperties);
  // Blocks until the menu closes, so the menu and the lambda's reference to it may be locals.
  menu.exec(event->globalPos());
  return 1;
}

// ---- the current row ----

void KVX_SizeFilesDlg::OpenFileWith() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (row == nullptr) return;
  char path[kPathSize];
  // Works on the path shown in the row. The check that follows is needed because the list reflects
  // a report, and the file may have gone since.
  KVX_NormalizePath(KVX_NameCell(row, 1).constData(), path, sizeof(path), 1);
  if (!KVX_IsFileExists(path)) {  // file-calls: allowed, the user picked it to open with a program by its name
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", "The selected file does not exist.");
    return;
  }
  // The desktop's handler is the chooser of programs here.
  int error = 0;
  KVX_DialogRunner::Launch(path, nullptr, 0, &error);
}

void KVX_SizeFilesDlg::OpenFileLocation() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (row == nullptr) return;
  char dir[kPathSize] = {};
  // A path without a directory part and a directory that no longer exists end in the same warning;
  // dir is not looked at when no name was found.
  const int named = KVX_GetDirName(KVX_NameCell(row, 1).constData(), dir, sizeof(dir));
  if (!named || !KVX_IsPathExists(dir)) {  // file-calls: allowed, the user picked it to open with a program by its name
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", "The selected directory does not exist.");
    return;
  }
  int error = 0;
  KVX_DialogRunner::Launch(dir, nullptr, 0, &error);
}

void KVX_SizeFilesDlg::FileProperties() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (row == nullptr) return;
  KVX_FilePropDlg propDlg(this, m_config, m_user, m_options);
  // The 0 marks a file, where the directories window passes 1. No window appears when Init fails.
  if (propDlg.Init(KVX_NameCell(row, 1).constData(), 0)) KVX_DialogRunner::Run(propDlg);
}

void KVX_SizeFilesDlg::FileClicked(QTreeWidgetItem* item, int column) {
  (void)item;
  (void)column;
  // The column does not matter, and the item is not used either: the row is found again as the
  // selected current one.
  FileProperties();
}

// ---- file operations ----

int KVX_SizeFilesDlg::InitSelection(KVX_List<uint32_t>* inputs, const char* verb, int unused) {
  (void)unused;
  // Copies the paths out of the rows into the command's input list, which is the first step of
  // each file operation. The verb completes the message shown for an empty selection: "compare"
  // gives "Select one or more files to compare."
  for (QTreeWidgetItemIterator it(m_view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it)
    inputs->AddItemToTail(KVX_INPUT_FILE, KVX_NameCell(*it, 1).constData());
  if (inputs->Count() == 0) {
    char text[260];
    snprintf(text, sizeof(text), "Select one or more files to %s.", verb);
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", text);
    return 0;
  }
  return 1;
}

// Describes the selected files as their report recorded them, with owner, size and measure, so
// that an engine can hold the files on disk against it. The paths are gathered before the listing
// is made because m_listingSource wants them all at once.
KVX_Listing KVX_SizeFilesDlg::MakeListing() const {
  std::vector<std::string> paths;
  std::vector<const tagKVX_SIZE_FILE*> files;
  char path[kPathSize];
  for (QTreeWidgetItemIterator it(m_view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const tagKVX_SIZE_FILE* file = RowFile(*it);
    // Skipping happens before either push, so paths[i] and files[i] stay a pair for the loop that
    // fills the listing.
    if (file == nullptr || file->path == nullptr || !KVX_NormalizePath(file->path, path, sizeof(path), 1)) continue;
    paths.emplace_back(path);
    files.push_back(file);
  }
  std::string name = "the selected reports";
  if (m_report != nullptr) {
    // A report titled Weekly from host srv1 is named "Weekly" of srv1, with the quotes around the
    // title; without a host the second part is dropped.
    name = std::string("\"") + KVX_VisibleText(m_report->GetReportTitle()) + "\"";
    if (m_report->GetHostName()[0] != 0) name += std::string(" of ") + KVX_VisibleText(m_report->GetHostName());
  }
  // A source set from outside has precedence; otherwise the listing is made from the single
  // report's mode, or from 0 when there is no single report.
  KVX_Listing listing = m_listingSource ? m_listingSource(paths)
                                        : KVX_Listing::FromReport(m_report != nullptr ? m_report->GetDscMode() : 0, name);
  // Each row says of its file what its report did.
  for (size_t i = 0; i < files.size(); ++i)
    listing.Add(paths[i], 0, files[i]->owner, 1, files[i]->size, files[i]->measure);
  return listing;
}

// Runs one copy or move from selection to clean-up. Returns 0 if nothing was selected, the dialog
// was cancelled or the engine did not start, and 1 once a run took place, even one the user
// stopped.
int KVX_SizeFilesDlg::DoCopyProcess(int move, int compress) {
  char title[64];
  snprintf(title, sizeof(title), "%s%s", compress ? "Compressed " : "", move ? "Move" : "Copy");
  KVX_CopyCommand command(m_user);
  if (!InitSelection(command.GetInputs(), title, 0)) return 0;
  command.SetMove(move);
  command.SetCompressedCopy(compress);
  command.SetShowProgress(1);
  // As every copy and move window offers it: a file at the destination is
  // kept unless the user chooses otherwise.
  command.SetOverwriteMode(KVX_COPY_SKIP_EXISTING);
  KVX_CopyDlg copyDlg(this, m_config, m_user, m_options, &command, title, 14);
  if (KVX_DialogRunner::Run(copyDlg) != QDialog::Accepted) return 0;
  // Transfers the choices made in the window to the command. It must come after acceptance and
  // before the engine's Init, which reads the command.
  copyDlg.UpdateCommand();
  // The engine is released through Destroy(), not delete, so each way out from here on has to call
  // it.
  auto* engine = new KVX_CopyManager(m_config, m_user, m_options);
  // The selected rows' files are the run's totals from the start.
  uint32_t files = 0;
  uint64_t space = 0;
  for (QTreeWidgetItemIterator it(m_view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const auto* file = static_cast<const tagKVX_SIZE_FILE*>((*it)->data(0, Qt::UserRole).value<void*>());
    if (file == nullptr) continue;
    ++files;
    // A saturating sum stays at the largest value where a plain one would wrap round to a small
    // total.
    KVX_SatAddTo(&space, file->size);
  }
  engine->SetSelection(files, space);
  // Asks the engine to remember the paths it moved; DropMovedFiles needs them after the run.
  engine->SetKeepMoved(move);
  // Only what the report lists is copied or moved.
  if (!engine->Init(&command, m_options, MakeListing()) || !engine->StartProcess()) {
    engine->Destroy();
    return 0;
  }
  {
    // The block ends the window's life before the engine it was given is waited for and destroyed.
    KVX_ProcessDlg processDlg(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, m_config, m_user,
                              m_options, engine, title, 282);
    if (processDlg.StartProcess()) KVX_DialogRunner::Run(processDlg);
  }
  // The window closes once the engine ended or was stopped.
  const uint32_t status = engine->GetProcessStatus();
  // Covers a progress window that did not start or was closed early. Without the stop, a paused
  // engine would not finish and the endless wait below would hang the program.
  if (status == KVX_PROC_RUNNING || status == KVX_PROC_PAUSED) engine->StopProcess(1);
  // Wait for the thread's end before reading status, counters or paths, as the engine may change
  // them until then. The qualified name selects KVX_ThreadObj's own Wait.
  engine->KVX_ThreadObj::Wait(KVX_INFINITE);
  QString stopped;
  if (engine->GetProcessStatus() == KVX_PROC_CANCELED) {
    KVX_RunCoverage coverage;
    // The text needs both sides, what was done and what was selected, and is put together while
    // the engine and its counters still exist.
    coverage.stopped = 1;
    coverage.selectionFiles = files;
    coverage.selectionSpace = space;
    // Over a report the results window drops them too once this one closes.
    stopped = KVX_StoppedCopyText(engine->GetCopyFiles(), engine->GetCopySpace(), coverage, move,
                                  command.GetDestDir(), m_report != nullptr ? "the list and the results" : "the list");
  }
  // Done for stopped runs too, since files moved before the stop are gone from their place. It
  // must precede Destroy(), because the paths are read from the engine.
  if (move) DropMovedFiles(engine->GetMovedPaths());
  engine->Destroy();
  m_view->clearSelection();
  // Told over the list as it now is.
  if (!stopped.isEmpty())
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", stopped.toUtf8().constData());
  return 1;
}

// Takes files that left their place out of the list; DeleteFiles uses it for deleted ones as well.
// No new search follows: a list of 100 that loses 3 shows 97 and is not topped up.
void KVX_SizeFilesDlg::DropMovedFiles(const std::vector<std::string>& moved) {
  if (moved.empty()) return;
  // Adds up over all runs made in this window.
  m_moved.insert(m_moved.end(), moved.begin(), moved.end());
  // The rows point into the worker's list: they go before its entries.
  const std::unordered_set<std::string> gone(moved.begin(), moved.end());
  // Goes backwards because taking a row moves the later ones up: after removing row 2, the old row
  // 3 is the new row 2, and a forward loop would pass over it. takeTopLevelItem gives up
  // ownership, hence the delete. The path in the cell must equal the engine's path exactly.
  for (int row = m_view->topLevelItemCount() - 1; row >= 0; --row)
    if (gone.count(KVX_NameCell(m_view->topLevelItem(row), 1).toStdString()) != 0) delete m_view->takeTopLevelItem(row);
  m_worker.RemoveFiles(moved);
  ShowFileCount();
}

// The two flags are move and compress, in that order.
void KVX_SizeFilesDlg::CopyFiles() { DoCopyProcess(0, 0); }
void KVX_SizeFilesDlg::MoveFiles() { DoCopyProcess(1, 0); }
void KVX_SizeFilesDlg::CopyFilesGZip() { DoCopyProcess(0, 1); }
void KVX_SizeFilesDlg::MoveFilesGZip() { DoCopyProcess(1, 1); }

void KVX_SizeFilesDlg::HashSignatures() {
  KVX_HashCommand command(m_user);
  if (!InitSelection(command.GetInputs(), "sign", 0)) return;
  KVX_HashDlg hashDlg(this);
  if (KVX_DialogRunner::Run(hashDlg) != QDialog::Accepted) return;
  uint32_t type = 0;
  // If the window yields no type, the command keeps the one it was created with.
  if (hashDlg.GetSignatureType(&type)) command.SetSignatureType(type);
  auto* engine = new KVX_HashManager(m_config, m_user, m_options);
  // Only what the report lists is read.
  if (!engine->Init(&command, MakeListing()) || !engine->StartProcess()) {
    engine->Destroy();
    return;
  }
  {
    KVX_ProcessDlg processDlg(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, m_config, m_user,
                              m_options, engine, "Hash Signatures", 282);
    if (processDlg.StartProcess()) KVX_DialogRunner::Run(processDlg);
  }
  // The hash report is complete only when the engine has ended, so the wait comes before the
  // results window.
  engine->WaitForEnd(KVX_INFINITE);
  {
    // The results window reads the report inside the engine, which is why Destroy() follows after
    // this block.
    KVX_HashResultsDlg resultsDlg(this, m_config, m_user, m_options, engine->GetHashReport());
    if (resultsDlg.UpdateDialog()) KVX_DialogRunner::Run(resultsDlg);
  }
  engine->Destroy();
}

void KVX_SizeFilesDlg::CompareFiles() {
  KVX_List<uint32_t> files;
  // The comparison takes the plain paths: it involves no engine and no listing.
  if (!InitSelection(&files, "compare", 0)) return;
  KVX_FileCompareDlg compareDlg(this);
  if (compareDlg.CompareFiles(&files)) KVX_DialogRunner::Run(compareDlg);
}

void KVX_SizeFilesDlg::DeleteFiles() {
  KVX_DelCommand command(m_user);
  if (!InitSelection(command.GetInputs(), "delete", 0)) return;
  KVX_DeleteDlg deleteDlg(this, m_config, m_user, m_options, &command, 14);
  if (KVX_DialogRunner::Run(deleteDlg) != QDialog::Accepted) return;
  // As with a copy, the window's choices reach the command only now, before Init reads it.
  deleteDlg.UpdateCommand();
  auto* engine = new KVX_DelManager(m_config, m_user, m_options);
  // What the run deletes leaves this list and, over a report, the results
  // window, as a move's files do.
  engine->SetKeepDeleted(1);
  // A file whose owner or size is no longer the report's is not deleted.
  if (!engine->Init(&command, m_options, MakeListing()) || !engine->StartProcess()) {
    engine->Destroy();
    return;
  }
  {
    KVX_ProcessDlg processDlg(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, m_config, m_user,
                              m_options, engine, "Delete", 282);
    if (processDlg.StartProcess()) KVX_DialogRunner::Run(processDlg);
  }
  engine->WaitForEnd(KVX_INFINITE);
  // A run stopped halfway still returns the files it did delete, and those rows go too. The rows
  // and the engine's paths are both needed here, so Destroy() waits until afterwards.
  DropMovedFiles(engine->GetDeletedPaths());
  engine->Destroy();
  m_view->clearSelection();
}

// ---- saving and exporting ----

int KVX_SizeFilesDlg::SaveReportFile(uint32_t format, const char* extension) {
  if (m_worker.GetFileCount() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "No data to save report file.");
    return 0;
  }
  char file[kPathSize];
  if (!KVX_TopListAskFileName(this, m_config, "Top Files Report", extension, file, sizeof(file))) return 0;
  // The worker writes its full list, whatever is selected; rows dropped after a move or delete are
  // no longer in it.
  if (!m_worker.SaveReport(format, file)) return 0;
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Operation Successfully Completed");
  return 1;
}

// The number chooses the format and the extension goes with it into the file name question; change
// them as a pair.
void KVX_SizeFilesDlg::SaveReportHtml() { SaveReportFile(0, "html"); }
void KVX_SizeFilesDlg::SaveReportText() { SaveReportFile(1, "txt"); }
void KVX_SizeFilesDlg::SaveReportCsv() { SaveReportFile(2, "csv"); }
void KVX_SizeFilesDlg::SaveReportPdf() { SaveReportFile(6, "pdf"); }
void KVX_SizeFilesDlg::SaveReportXls() { SaveReportFile(9, "xlsx"); }

void KVX_SizeFilesDlg::ExportToDatabase() {
  if (SelectedCurrentRow() == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select one or more files to export.");
    return;
  }
  // Copied here: the rows are written on the database step's thread.
  struct Row {
    std::string path;
    std::string owner;
    uint64_t created;
    uint64_t modified;
    uint64_t accessed;
    int64_t size;
    double share;
  };
  std::vector<Row> rows;
  const uint64_t total = m_worker.GetTotalSize();
  for (QTreeWidgetItemIterator it(m_view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const tagKVX_SIZE_FILE* file = RowFile(*it);
    if (file == nullptr) continue;
    // strnlen keeps the read inside the owner array even if no zero byte ends it. The size is
    // limited to the signed range because the column is a signed 64-bit integer.
    rows.push_back({file->path, file->owner[0] != 0 ? std::string(file->owner, strnlen(file->owner, sizeof(file->owner))) : "---",
                    file->created, file->modified, file->accessed, KVX_SatInt64(file->size),
                    KVX_TopListShare(file->size, total)});
  }
  uint64_t count = 0;
  if (!KVX_TopListExportRows(this, m_config, m_user, m_options, kFileColumns,
                             [rows](KVX_SqlTableExport& table, KVX_DatabaseWait::Step& step) {
                               // Runs on the lambda's own copy of the rows, and asks before each
                               // one whether the wait was given up; a 0 from here means the export
                               // did not complete.
                               for (const Row& row : rows) {
                                 if (step.IsGivenUp()) return 0;
                                 table.SetText(0, row.path.c_str());
                                 table.SetText(1, row.owner.c_str());
                                 table.SetDateTime(2, row.created);
                                 table.SetDateTime(3, row.modified);
                                 table.SetDateTime(4, row.accessed);
                                 table.SetInt(5, row.size);
                                 table.SetDouble(6, row.share);
                                 if (!table.AddRow()) return 0;
                               }
                               return 1;
                             },
                             &count))
    return;
  char text[128];
  // One file gives "1 File Exported ...", any other count gives "Files".
  snprintf(text, sizeof(text), "%" PRIu64 " File%s Exported to the SQL Database", count, count == 1 ? "" : "s");
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", text);
}

void KVX_SizeFilesDlg::CopyToClipboard() {
  if (SelectedCurrentRow() == nullptr) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Select one or more files to copy to the clipboard.");
    return;
  }
  const uint64_t total = m_worker.GetTotalSize();
  QString text;
  // The 512 bytes beyond the path leave room for the time, the owner, the numbers and the
  // separators.
  char line[kPathSize + 512];
  char time[260];
  for (QTreeWidgetItemIterator it(m_view, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const tagKVX_SIZE_FILE* file = RowFile(*it);
    if (file == nullptr) continue;
    // KVX_FormatAbsTime writes into the time buffer, which is reused for the next row. The fields
    // are split by tabs: time, owner, path, size in bytes, share with four decimals.
    snprintf(line, sizeof(line), "%s\t%s\t%s\t%" PRIu64 "\t%.4f\n", KVX_FormatAbsTime(file->modified, time, sizeof(time)),
             file->owner[0] != 0 ? file->owner : "---", file->path, file->size, KVX_TopListShare(file->size, total));
    text += QString::fromUtf8(line);
  }
  KVX_TopListToClipboard(this, text);
}
