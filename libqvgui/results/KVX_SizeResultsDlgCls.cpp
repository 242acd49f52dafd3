// The category half of the results window: the mode panel, the category
// view, classification of the directory shown, category filters and owner
// names.
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/reports/KVX_SizeFilter.h"
#include "libqvcore/reports/KVX_SizeReportWorker.h"
#include "libqvgui/results/KVX_ClsFilterRule.h"
#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_FilterProgressDlg.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"
#include "libtrestleui/KVX_SearchRulesSetDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// Rows of the category view.
constexpr int kClsRowType = 1000;
// Column 0 of each category row carries the address of its classifier record under this role. The
// record belongs to the classifier, so a row may be read only until the classifier's next
// ClearAll; ResetCls and ClassifySizeTree therefore empty the view in the same call.
constexpr int kClsRecordRole = Qt::UserRole;
// Rows past this one take the mode's picture instead of a file-type icon.
constexpr int kClsIconRows = 100;
// Categories of this mode need the owners' names, which a report may not have loaded yet, so
// ClsModeChanged runs LoadUserNames before it classifies by it.
constexpr uint32_t kClsModeUsers = 103;
// This mode works from rules the user edits: ResetCls has the classifier set them up again, and
// the context menu offers their editor only here.
constexpr uint32_t kClsModeCustom = 113;

// Ties a mode number to its text and to two icons, one for the combo box and one for the rows of
// the view. The two differ for the hour modes, so one can't stand in for the other.
struct ClsModeEntry {
  uint32_t mode;
  const char* text;
  const char* comboIcon;
  const char* viewIcon;
};

// The modes the panel offers, in its order.
const ClsModeEntry kClsModes[] = {
    {100, "Categorize By Extension", ":/images/filter_all_16px.png", ":/images/filter_all_16px.png"},
    {102, "Categorize By File Size", ":/images/size_16px.png", ":/images/size_16px.png"},
    {104, "Categorize By Creation Time", ":/images/time_16px.png", ":/images/time_16px.png"},
    {105, "Categorize By Modification Time", ":/images/time_16px.png", ":/images/time_16px.png"},
    {106, "Categorize By Last Access Time", ":/images/time_16px.png", ":/images/time_16px.png"},
    {107, "Categorize By Creation Date", ":/images/date_16px.png", ":/images/date_16px.png"},
    {108, "Categorize By Modification Date", ":/images/date_16px.png", ":/images/date_16px.png"},
    {109, "Categorize By Last Access Date", ":/images/date_16px.png", ":/images/date_16px.png"},
    {117, "Categorize By Creation Year", ":/images/year_16px.png", ":/images/year_16px.png"},
    {118, "Categorize By Modification Year", ":/images/year_16px.png", ":/images/year_16px.png"},
    {119, "Categorize By Last Access Year", ":/images/year_16px.png", ":/images/year_16px.png"},
    {121, "Categorize By Creation Hour", ":/images/year_16px.png", ":/images/time_16px.png"},
    {122, "Categorize By Modification Hour", ":/images/year_16px.png", ":/images/time_16px.png"},
    {123, "Categorize By Last Access Hour", ":/images/year_16px.png", ":/images/time_16px.png"},
    {115, "Categorize By File Attributes", ":/images/attr_16px.png", ":/images/attr_16px.png"},
    {113, "Categorize By Custom Rules", ":/images/profile_16px.png", ":/images/profile_16px.png"},
    {103, "Categorize By User Name", ":/images/user_16px.png", ":/images/user_16px.png"},
    {101, "Categorize By File Type", ":/images/plugin_16px.png", ":/images/plugin_16px.png"},
};

// Looks the mode up by number, since the table is in display order and not in numeric order. A
// number outside the table gets the picture of the extension mode.
const char* ClsViewIcon(uint32_t mode) {
  for (const ClsModeEntry& entry : kClsModes)
    if (entry.mode == mode) return entry.viewIcon;
  return ":/images/filter_all_16px.png";
}

const char kClsIdleStyle[] =
    "QProgressBar { color: #101010; font-weight: normal; border: 1px solid #808080; text-align: center;} "
    "QProgressBar::chunk { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.0 #f8fdff, "
    "stop: 0.5 #d8dddf, stop: 0.7 #d8dddf, stop: 1.0 #f8fdff); width: 1px; }";
// Shown from the start of a classification until ClsSetIdle puts the plain style back.
const char kClsBusyStyle[] =
    "QProgressBar { color: #302010; font-weight: bold; border: 1px solid #AE912D; text-align: center;} "
    "QProgressBar::chunk { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.0 #F2EBBB, "
    "stop: 0.5 #F2DA55, stop: 1.0 #F2EBBB); width: 1px; }";
const char kClsViewStyle[] =
    "QTreeView { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";

QFrame* ClsSeparator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(18);
  return line;
}

// Returns null for a row without a record, because an empty QVariant converts to a null pointer;
// the callers test for that before they write through it.
tagKVX_CLS_CATEGORY* ClsRowRecord(QTreeWidgetItem* row) {
  return static_cast<tagKVX_CLS_CATEGORY*>(row->data(0, kClsRecordRole).value<void*>());
}

}  // namespace

// ---- the category view ----

KVX_SizeClsView::KVX_SizeClsView(QWidget* parent, KVX_SizeResultsDlg* dialog) : QTreeWidget(parent), m_dialog(dialog) {
  KVX_ShowTextsVisibly(this);
}

KVX_SizeClsView::~KVX_SizeClsView() = default;

// Every key goes to the dialog first, so Escape can drop a filter. KeyPressEventCls hands the keys
// it doesn't use back through BaseKeyPressEvent; calling keyPressEvent there instead would come
// straight back here and never end.
void KVX_SizeClsView::keyPressEvent(QKeyEvent* event) { m_dialog->KeyPressEventCls(event); }

void KVX_SizeClsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEventCls(event); }

// ---- panel and view ----

int KVX_SizeResultsDlg::CreateClsPanel() {
  m_clsPanel = new QFrame(m_splitter);
  m_clsPanel->setObjectName("clsPanel");
  m_clsPanel->setFixedHeight(24);
  auto* layout = new QHBoxLayout(m_clsPanel);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);

  m_clsMode = new QComboBox(m_clsPanel);
  m_clsMode->setObjectName("clsMode");
  m_clsMode->setFixedHeight(22);
  m_clsMode->setMaxVisibleItems(20);
  // The mode number travels as item data, so ClsCurrentMode reads the number itself and the table
  // can be reordered without touching the code that tests modes.
  for (const ClsModeEntry& entry : kClsModes)
    m_clsMode->addItem(QIcon(entry.comboIcon), QString::fromUtf8(entry.text), QVariant(entry.mode));
  // Wide enough for its longest mode with icon and arrow, in its own font.
  m_clsMode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // 200 pixels is the lower limit: a hint of 150 gives 200, a hint of 260 gives 260. The hint is
  // taken after the items are added, as it depends on their texts.
  m_clsMode->setFixedWidth(std::max(200, m_clsMode->sizeHint().width()));
  layout->addWidget(m_clsMode, 0);
  layout->addSpacing(10);
  layout->addWidget(ClsSeparator(m_clsPanel), 1);
  layout->addSpacing(10);

  m_clsStatus = new KVX_StatusLabel(m_clsPanel);
  m_clsStatus->setObjectName("clsStatus");
  m_clsStatus->setFixedHeight(20);
  m_clsStatus->setFixedWidth(220);
  m_clsStatus->SetFontSize(11);
  m_clsStatus->SetBoldFont(0);
  // The label's inner text widget is found by its object name; if there is none, the text just
  // keeps its own alignment.
  if (auto* text = m_clsStatus->findChild<QLabel*>("statusText")) text->setAlignment(Qt::AlignCenter);
  m_clsStatus->SetStatusString(0, "File Categories");
  layout->addWidget(m_clsStatus, 0);
  layout->addSpacing(10);
  layout->addWidget(ClsSeparator(m_clsPanel), 1);
  layout->addSpacing(10);

  m_clsProgress = new QProgressBar(m_clsPanel);
  m_clsProgress->setObjectName("clsProgress");
  m_clsProgress->setFixedHeight(18);
  m_clsProgress->setFixedWidth(120);
  m_clsProgress->setRange(0, 100);
  m_clsProgress->setValue(0);
  m_clsProgress->setTextVisible(true);
  m_clsProgress->setStyleSheet(kClsIdleStyle);
  layout->addWidget(m_clsProgress);
  layout->addSpacing(4);

  m_clsClear = new QToolButton(m_clsPanel);
  m_clsClear->setObjectName("clsClear");
  m_clsClear->setAutoRaise(true);
  m_clsClear->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_clsClear->setIconSize(QSize(16, 16));
  m_clsClear->setIcon(QIcon(":/images/clear_16px.png"));
  m_clsClear->setToolTip("Clear File Filter");
  // There is no filter to clear yet. ClsSetFilters enables the button once a filter has been
  // applied, and ClsClearFilters and ResetCls disable it again.
  m_clsClear->setEnabled(false);
  connect(m_clsClear, SIGNAL(clicked()), this, SLOT(ClsClearFilters()));
  layout->addWidget(m_clsClear);
  layout->addSpacing(3);

  // Connected once every item exists: the first mode is current without a signal.
  connect(m_clsMode, SIGNAL(currentIndexChanged(int)), this, SLOT(ClsModeChanged(int)));
  return 1;
}

int KVX_SizeResultsDlg::CreateClsView() {
  m_clsView = new KVX_SizeClsView(m_splitter, this);
  m_clsView->setStyleSheet(kClsViewStyle);
  m_clsView->setRootIsDecorated(false);
  m_clsView->setUniformRowHeights(true);
  // ClsUpdateView adds the rows in the order KVX_SortCategories gave them; sorting by the widget
  // would reorder them by cell text, where "10" comes before "9".
  m_clsView->setSortingEnabled(false);
  m_clsView->setItemsExpandable(false);
  m_clsView->setAllColumnsShowFocus(true);
  m_clsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_clsView->setIconSize(QSize(16, 16));
  m_clsView->setColumnCount(5);
  m_clsView->setHeaderLabels({"", "Category", "Files", "Space", "Space (%)"});
  // The last width is only nominal, because a QTreeView header stretches its last section over the
  // space that is left. That column holds the share bar.
  const int widths[] = {22, 300, 96, 98, 10};
  for (int column = 0; column < 5; ++column) m_clsView->setColumnWidth(column, widths[column]);
  m_clsView->header()->setSectionsMovable(false);
  m_clsView->header()->hide();
  connect(m_clsView, SIGNAL(itemDoubleClicked(QTreeWidgetItem*, int)), this,
          SLOT(ClsItemClicked(QTreeWidgetItem*, int)));
  return 1;
}

// Gives the mode chosen in the combo box, which may differ from the mode of the categories on
// screen; for those, ask the classifier's GetClsMode. Before the panel exists the answer is 100,
// the extension mode.
uint32_t KVX_SizeResultsDlg::ClsCurrentMode() const {
  return m_clsMode != nullptr ? m_clsMode->currentData().toUInt() : 100;
}

// Resets the label and the bar's style but leaves the bar's value alone, because the callers want
// different ones: ResetCls sets 0 and ClsUpdateCompleted sets 100.
void KVX_SizeResultsDlg::ClsSetIdle() {
  m_clsStatus->SetBoldFont(0);
  m_clsStatus->SetStatusString(0, "File Categories");
  m_clsProgress->setStyleSheet(kClsIdleStyle);
}

// ---- classification ----

void KVX_SizeResultsDlg::ClsModeChanged(int) {
  // The slot's index argument is ignored and the mode is read from the combo box, which lets
  // ClsEditFilters call this with 0 to rebuild the current mode. The old categories and filter go
  // first, then the size view is refilled without the filter, and last the directory shown is
  // classified.
  const uint32_t mode = ClsCurrentMode();
  ResetCls();
  if (m_report == nullptr) return;
  // The names are loaded only if the report doesn't show users already. When the load fails or is
  // stopped, nothing is classified and the category view stays empty.
  if (mode == kClsModeUsers && !m_report->GetShowUsers() && !LoadUserNames()) return;
  UpdateSizeView(0, 0);
  if (m_currentDir != nullptr && m_currentDir->GetTotalFiles() != 0) ClassifySizeTree(m_currentDir);
}

// Drops the categories, their rows and the filter state together. It doesn't refill the size view,
// so a caller that may have had a filter on has to call UpdateSizeView afterwards.
int KVX_SizeResultsDlg::ResetCls() {
  const uint32_t mode = ClsCurrentMode();
  // Stopping joins the classifying thread before its categories go.
  if (m_classifier.GetProcessStatus() != KVX_SizeClassifier::kStatusIdle) m_classifier.StopProcess();
  m_classifier.ClearAll();
  m_clsView->clear();
  ClsSetIdle();
  m_clsProgress->setValue(0);
  m_filterActive = 0;
  m_clsClear->setEnabled(false);
  // This has to follow ClearAll, which would otherwise empty the classifier again after its custom
  // rules were set up.
  if (mode == kClsModeCustom) m_classifier.InitCustomRules();
  return 1;
}

// Starts the classification and returns without waiting for its categories. They reach the view
// later, when ClsPoll finds the classifier finished. A run still in progress is stopped first, so
// calling this again simply starts over with the new directory or mode.
int KVX_SizeResultsDlg::ClassifySizeTree(KVX_SizeTree* tree) {
  const uint32_t mode = ClsCurrentMode();
  if (m_classifier.GetProcessStatus() != KVX_SizeClassifier::kStatusIdle) m_classifier.StopProcess();
  m_classifier.ClearAll();
  m_clsView->clear();
  m_clsStatus->SetBoldFont(1);
  m_clsStatus->SetStatusString(4, "Updating File Categories ...");
  m_clsProgress->setValue(0);
  m_clsProgress->setStyleSheet(kClsBusyStyle);
  // The ages of the categories count from this moment; the filters built
  // from them count from it too, however late they are applied.
  m_clsRefTime = KVX_GetAbsTime();
  m_classifier.SetRefTime(m_clsRefTime);
  return m_classifier.ClassifySizeTree(m_report, tree, mode, 0, nullptr);
}

// Called by the timer while a classification is under way. Status 11 means it is still running and
// only the bar moves; 1 and 0 both end it, and whatever categories were gathered are shown. With
// another status, such as idle, there is nothing to do.
int KVX_SizeResultsDlg::ClsPoll() {
  switch (m_classifier.GetProcessStatus()) {
    case 11:
      return ClsUpdateProgress();
    case 1:
    case 0:
      return ClsUpdateCompleted();
    default:
      return 1;
  }
}

int KVX_SizeResultsDlg::ClsUpdateProgress() {
  m_clsProgress->setValue(static_cast<int>(m_classifier.GetProgress()));
  return 1;
}

int KVX_SizeResultsDlg::ClsUpdateCompleted() {
  // Leaves the classifier idle, so the timer stops calling.
  m_classifier.StopProcess();
  // The hash is read only after StopProcess above has joined the thread, so no category can be
  // added or changed while the rows are built.
  ClsUpdateView();
  ClsSetIdle();
  m_clsProgress->setValue(100);
  return 1;
}

// Rebuilds the rows from the classifier's hash: the records are counted, their pointers gathered
// into one array, sorted by m_clsSortMode and turned into a row each. Only the array is freed at
// the end, as the records stay with the classifier and the rows keep pointing at them. An empty
// hash just leaves the view empty.
int KVX_SizeResultsDlg::ClsUpdateView() {
  KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* hash = m_classifier.GetCatHash();
  uint32_t count = 0;
  for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++i)
    if (KVX_List<tagKVX_CLS_CATEGORY*>* bucket = hash->GetBucket(i)) count += bucket->Count();
  const uint64_t totalSpace = m_classifier.GetTotalSpace();
  m_clsView->clear();
  if (count == 0) return 1;

  auto* records = static_cast<tagKVX_CLS_CATEGORY**>(malloc(sizeof(tagKVX_CLS_CATEGORY*) * count));
  if (records == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot alloc category list");
    return 0;
  }
  // Both loops stop at the count taken above, so the array can't be overrun, and the later steps
  // use the number actually stored.
  uint32_t filled = 0;
  for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT && filled < count; ++i) {
    KVX_List<tagKVX_CLS_CATEGORY*>* bucket = hash->GetBucket(i);
    if (bucket == nullptr) continue;
    for (auto* item = bucket->GetHead(); item != nullptr && filled < count; item = item->GetNext())
      records[filled++] = item->GetPayload();
  }
  KVX_SortCategories(records, filled, m_clsSortMode);

  // The picture follows the mode these categories were made with, not the one the combo box shows
  // now.
  const QIcon modeIcon(ClsViewIcon(m_classifier.GetClsMode()));
  QLinearGradient fill(0, 0, 0, 12);
  fill.setColorAt(0, QColor("#E0F0FF"));
  fill.setColorAt(0.6, QColor("#B0D0F0"));
  fill.setColorAt(1, QColor("#E0F0FF"));
  QLinearGradient background(0, 0, 0, 12);
  background.setColorAt(0, QColor("#F0F8FF"));
  background.setColorAt(0.3, QColor("#FDFEFF"));
  background.setColorAt(0.7, QColor("#FDFEFF"));
  background.setColorAt(1, QColor("#F0F8FF"));

  // One picture and one painter serve every bar; each row keeps a copy.
  QPixmap bar(118, 14);
  bar.fill(Qt::transparent);
  QPainter painter(&bar);
  char text[260];
  for (uint32_t i = 0; i < filled; ++i) {
    tagKVX_CLS_CATEGORY* record = records[i];
    auto* row = new QTreeWidgetItem(m_clsView, kClsRowType);
    // The icon key is an extension; the factory looks icons up by file name.
    KVX_Pixmap* icon = nullptr;
    // The tests run from cheap to costly: rows from index 100 on, and rows without an icon key,
    // never reach the icon factory. A key "pdf" is looked up as "file.pdf"; if no icon comes back,
    // the row gets the mode's picture.
    if (i < static_cast<uint32_t>(kClsIconRows) && record->iconKey != nullptr && record->iconKey[0] != 0 &&
        m_clsIcons.CreateFileTypeIconSmall(QStringLiteral("file.") + QString::fromUtf8(record->iconKey), &icon) &&
        icon != nullptr)
      row->setIcon(0, QIcon(QPixmap::fromImage(icon->m_image)));
    else
      row->setIcon(0, modeIcon);
    row->setData(0, kClsRecordRole, QVariant::fromValue(static_cast<void*>(record)));
    KVX_SetNameCell(row, 1, record->name);
    snprintf(text, sizeof(text), "%ld", static_cast<long>(record->files));
    row->setText(2, QString::fromUtf8(text));
    row->setText(3, QString::fromUtf8(KVX_FormatSize(record->space, text, sizeof(text))));

    // Without this test an empty category set would divide zero by zero, and the result could not
    // be turned into a bar width.
    const bool share = record->space != 0 && totalSpace != 0;
    const double ratio = share ? static_cast<double>(record->space) / static_cast<double>(totalSpace) : 0.0;
    painter.setBrush(background);
    painter.setPen(QColor("#80A0C0"));
    // The filled rectangle also wipes the bar and the text of the row before, since the pixmap
    // itself is cleared only once, ahead of the loop.
    painter.drawRect(0, 0, 116, 12);
    // The fraction is cut off: a share of 0.25 gives 29 pixels, columns 1 to 29. A share below
    // 1/116 gives 0, which makes the rectangle empty, so nothing is filled and only the percentage
    // shows.
    const int width = static_cast<int>(ratio * 116);
    painter.fillRect(QRect(QPoint(1, 1), QPoint(width, 12)), fill);
    KVX_FormatPercent(ratio * 100, text, sizeof(text));
    const QString percent = QString::fromUtf8(text);
    painter.setPen(QColor("#204060"));
    // Centres the text on the frame, whose middle is near column 59: a text 30 pixels wide starts
    // at 44.
    painter.drawText(59 - painter.fontMetrics().horizontalAdvance(percent) / 2, 11, percent);
    // A deep copy is needed, because the same pixmap is painted over for the next row.
    row->setData(4, Qt::DecorationRole, bar.copy());
  }
  painter.end();
  free(records);
  return 1;
}

// ---- keys and menu ----

int KVX_SizeResultsDlg::KeyPressEventCls(QKeyEvent* event) {
  // Escape acts in two steps: the first press removes an active filter, and a press with no filter
  // on only clears the selection.
  if (event->key() == Qt::Key_Escape) {
    if (m_filterActive)
      ClsClearFilters();
    else
      m_clsView->clearSelection();
    return 1;
  }
  m_clsView->BaseKeyPressEvent(event);
  return 1;
}

int KVX_SizeResultsDlg::ContextMenuEventCls(QContextMenuEvent* event) {
  const uint32_t mode = ClsCurrentMode();
  const bool categories = m_classifier.GetTotalFiles() != 0;
  QMenu menu(this);
  // The slots are given as SLOT strings, which Qt resolves at run time: a misspelt name still
  // compiles and leaves a menu entry that does nothing. The action is returned so that a caller
  // can enable or disable it in the same statement.
  auto add = [&](QMenu* into, const char* icon, const char* text, const char* slot) {
    QAction* action = icon != nullptr ? into->addAction(QIcon(icon), text) : into->addAction(text);
    action->setShortcut(QKeySequence());
    connect(action, SIGNAL(triggered()), this, slot);
    return action;
  };
  add(&menu, ":/images/folder_16px.png", "Export Reports ...", SLOT(BatchExportReports()))->setEnabled(categories);
  menu.addSeparator();
  QMenu* exports = menu.addMenu(QIcon(":/images/save_16px.png"), "Export Categories");
  exports->setEnabled(categories);
  add(exports, ":/images/file_html_16px.png", "To HTML Report ...", SLOT(ClsExportCategoriesHtml()));
  add(exports, ":/images/file_pdf_16px.png", "To PDF Report ...", SLOT(ClsExportCategoriesPdf()));
  add(exports, ":/images/file_excel_16px.png", "To Excel Report ...", SLOT(ClsExportCategoriesExcel()));
  add(exports, ":/images/file_text_16px.png", "To Text Report ...", SLOT(ClsExportCategoriesText()));
  add(exports, ":/images/file_json_16px.png", "To JSON Report ...", SLOT(ClsExportCategoriesJson()));
  add(exports, ":/images/file_csv_16px.png", "To CSV Report ...", SLOT(ClsExportCategoriesCsv()));
  add(exports, ":/images/file_xml_16px.png", "To XML Report ...", SLOT(ClsExportCategoriesXml()));
  exports->addSeparator();
  add(exports, ":/images/database_16px.png", "To SQL Database ...", SLOT(ClsExportToDatabase()));
  add(exports, nullptr, "Copy To Clipboard", SLOT(ClsCopyToClipboard()));
  menu.addSeparator();
  add(&menu, ":/images/filter_all_16px.png", "Apply Selected Filters ...", SLOT(ClsSetFilters()))
      ->setEnabled(categories);
  add(&menu, ":/images/clear_16px.png", "Clear Selected Filters", SLOT(ClsClearFilters()))
      ->setEnabled(m_filterActive != 0);
  if (mode == kClsModeCustom) {
    menu.addSeparator();
    add(&menu, ":/images/options_16px.png", "Edit Custom Filters ...", SLOT(ClsEditFilters()));
  }
  menu.exec(event->globalPos());
  return 1;
}

void KVX_SizeResultsDlg::ClsItemClicked(QTreeWidgetItem*, int) { ClsSetFilters(); }

// ---- filters ----

int KVX_SizeResultsDlg::ClsFilterSelectCategories() {
  // Copies the selection of the rows into the records, where it is no longer tied to the widget.
  // Rows not selected are written as 0, so marks from an earlier filter don't remain.
  for (QTreeWidgetItemIterator it(m_clsView); *it != nullptr; ++it)
    if (tagKVX_CLS_CATEGORY* record = ClsRowRecord(*it)) record->selected = (*it)->isSelected() ? 1 : 0;
  return 1;
}

int KVX_SizeResultsDlg::ClsFilterUnselectCategories() {
  for (QTreeWidgetItemIterator it(m_clsView); *it != nullptr; ++it)
    if (tagKVX_CLS_CATEGORY* record = ClsRowRecord(*it)) record->selected = 0;
  return 1;
}

// Adds one rule for each selected category to m_filterRules, made from the category's name and
// read according to the mode. The mode must therefore be the one the rows were classified by. The
// first name that gives no rule ends the build with 0, and ClsSetFilters then applies nothing.
int KVX_SizeResultsDlg::ClsBuildFilter(uint32_t mode, KVX_SearchRuleSet* set) {
  KVX_SearchRuleFactory factory(m_user, 1);
  for (QTreeWidgetItemIterator it(m_clsView, QTreeWidgetItemIterator::Selected); *it != nullptr; ++it) {
    const QByteArray name = KVX_NameCell(*it, 1);
    if (!KVX_ClsBuildFilterRule(mode, name.constData(), &m_filterRules, set, &factory, m_customRules)) return 0;
  }
  return 1;
}

// Turns the selected categories into rules, runs them over the current directory behind a progress
// dialog and then refills the size view with the result. It is reached from the menu and from a
// double click on a row.
void KVX_SizeResultsDlg::ClsSetFilters() {
  if (m_currentDir == nullptr || m_currentDir->GetTotalFiles() == 0 || m_classifier.GetTotalFiles() == 0) return;
  // No category chosen: nothing to filter by.
  if (m_clsView->selectedItems().isEmpty()) return;
  m_filterRules.ClearAll();
  if (!ClsBuildFilter(m_classifier.GetClsMode(), nullptr)) return;
  ClsFilterSelectCategories();
  // The reference time is that of the classification, so a category such as an age range selects
  // the same files it counted, even if the filter is applied an hour later.
  m_filterRules.SetRefTime(m_clsRefTime);
  if (!m_filterRules.Init(m_config, m_user, m_options)) return;

  KVX_SizeFilter filter(m_config, m_user, m_options);
  if (!filter.SetFilter(m_report->GetUserList(), m_currentDir, &m_filterRules)) return;
  KVX_FilterProgressDlg progress(this, &filter);
  // The dialog is run only if the filter's thread started, and only a result of 1 counts as
  // finished; otherwise the filter isn't marked active.
  const int done = progress.StartProcess() && KVX_DialogRunner::Run(progress) == 1;
  // Joins the filter's thread before its totals are read or it goes.
  filter.StopProcess();
  if (!done) return;
  m_filterActive = 1;
  // The level is kept so that LeaveRemovedLevel can tell whether a folder that was deleted is the
  // one the filter was set on.
  m_filterLevel = static_cast<int>(m_currentDir->CalcLevel());
  m_clsStatus->SetBoldFont(1);
  m_clsStatus->SetStatusString(3, "File Filter is Active");
  UpdateSizeView(0, 0);
  UpdateStatusString();
  m_clsClear->setEnabled(true);
}

// The flag goes down before UpdateSizeView, which refills the view according to it. The category
// rows stay, only their selection and the marks in their records are removed, so another filter
// can be applied without classifying again.
void KVX_SizeResultsDlg::ClsClearFilters() {
  m_filterActive = 0;
  m_clsClear->setEnabled(false);
  ClsSetIdle();
  m_clsView->clearSelection();
  m_clsView->clearFocus();
  ClsFilterUnselectCategories();
  UpdateSizeView(0, 0);
  UpdateStatusString();
}

void KVX_SizeResultsDlg::ClsEditFilters() {
  KVX_SearchRulesSetDlg dialog(this, m_config, m_user, m_options, "Custom File Filters", "Custom Filter");
  if (!dialog.FillDialog(m_customRules)) return;
  if (KVX_DialogRunner::Run(dialog) != 1) return;
  // The edited rules are taken over only after the dialog was accepted, so a cancel leaves them as
  // they were. The call below then classifies again, as the categories on screen came from the old
  // rules.
  dialog.UpdateSet(m_customRules);
  ClsModeChanged(0);
}

// ---- owners ----

int KVX_SizeResultsDlg::LoadUserNames() {
  // The worker lives on this stack frame and the dialog shows its progress until it ends or the
  // user closes it. The return value is 1 only when the names were loaded completely.
  KVX_SizeReportWorker worker(m_config, m_user, m_options, nullptr);
  worker.SetStatusString("Scanning Files User Names ...");
  if (!worker.LoadUsers(m_report)) return 0;
  KVX_ProgressDlgEx progress(this, &worker, 1, 1);
  if (!progress.StartProcess()) {
    worker.StopAll();
    return 0;
  }
  KVX_DialogRunner::Run(progress);
  switch (worker.GetProcessStatus()) {
    // The dialog was closed while the worker was still running. It has to be stopped here, before
    // the worker goes out of scope; this counts as a cancel and isn't reported as an error.
    case 11:
      worker.StopAll();
      return 0;
    case 1:
      return 1;
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeResultsDlg::LoadUserNames: Cannot load user names (ERR:%" PRIu32 ")",
                 worker.GetStatusCode());
      return 0;
  }
}
