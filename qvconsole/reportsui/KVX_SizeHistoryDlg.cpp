/*
 * Lists the history charts of a report view and draws the chosen one as a picture on a label. The
 * host check boxes, the input box and the label box are filters: a change in one of them rebuilds
 * the chart list, selects its first row and draws it. Rows carry only an id; the charts and hosts
 * stay in the view and are looked up there when needed. Which hosts are selected is also stored in
 * the view's hosts, not in the dialog. FillDialog has to run after construction, because the slots
 * of the three boxes do nothing before it has finished.
 */
#include "qvconsole/reportsui/KVX_SizeHistoryDlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvcore/reports/KVX_SizeHistoryChart.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "qvconsole/reportsui/KVX_SizeChartOptionsDlg.h"
#include "qvconsole/reportsui/KVX_SizeHistoryDraw.h"

namespace {

const char kListStyle[] =
    "QTreeWidget { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";
const QColor kChartBackground("#f4f4f4");

// The widths in sections go to the columns from the left, so there may be fewer widths than
// headers but not more. With sorting off, rows stay in the order they are added, which is the
// view's order.
void SetUpList(QTreeWidget* list, const QStringList& headers, std::initializer_list<int> sections) {
  list->setStyleSheet(kListStyle);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSortingEnabled(false);
  list->setItemsExpandable(false);
  list->setAllColumnsShowFocus(true);
  list->setColumnCount(headers.size());
  list->setHeaderLabels(headers);
  int column = 0;
  for (int width : sections) list->header()->resizeSection(column++, width);
}

KVX_ToolButton* Button(QWidget* parent, const char* text, const char* icon) {
  auto* button = new KVX_ToolButton(parent, 140, text);
  button->SetIcon(icon);
  return button;
}

QComboBox* Combo(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->setFixedHeight(24);
  // Inputs and labels may be long texts: the box keeps the column's width
  // (shortening its text) and its list opens as wide as the longest.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(12);
  return combo;
}

// The open list of a box shows its items whole.
void WidenList(QComboBox* combo) {
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i)
    widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
  // Only the opened list grows, not the box: a longest text of 200 pixels gives a list at least
  // 232 wide. Call this after the box is filled, since it measures the items present.
  combo->view()->setMinimumWidth(widest + 32);
}

// Both lists keep their id in the user data of column 0. The row must not be null; callers check
// that first.
uint32_t RowId(QTreeWidgetItem* row) { return row->data(0, Qt::UserRole).toUInt(); }

}  // namespace

KVX_SizeHistoryCharts::KVX_SizeHistoryCharts(KVX_SizeHistoryDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) { KVX_ShowTextsVisibly(this); }

// The chart list has no menu.
void KVX_SizeHistoryCharts::contextMenuEvent(QContextMenuEvent* event) { Q_UNUSED(event); }

KVX_SizeHistoryHosts::KVX_SizeHistoryHosts(KVX_SizeHistoryDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) { KVX_ShowTextsVisibly(this); }

// The first two entries act on the highlighted rows, the last two on the whole list. Highlighting
// a row and checking its box are separate states: only the check box stands for the host's
// selection in the view.
void KVX_SizeHistoryHosts::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(m_dialog);
  menu.addAction(QIcon(":/images/select_16px.png"), "Select Hosts", m_dialog, &KVX_SizeHistoryDlg::SelectHosts);
  menu.addAction("Unselect Hosts", m_dialog, &KVX_SizeHistoryDlg::UnselectHosts);
  menu.addSeparator();
  menu.addAction("Select All Hosts", m_dialog, &KVX_SizeHistoryDlg::SelectAllHosts);
  menu.addAction("Unselect All Hosts", m_dialog, &KVX_SizeHistoryDlg::UnselectAllHosts);
  menu.exec(event->globalPos());
}

// The config, user config and view stay the caller's and must outlive the dialog. The view may be
// null: the lists then stay empty and the chart is drawn as an empty frame. The constructor only
// builds the widgets; their contents come with FillDialog.
KVX_SizeHistoryDlg::KVX_SizeHistoryDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* userConfig,
                                       KVX_SizeReportView* view)
    : QDialog(parent), m_config(config), m_userConfig(userConfig), m_view(view) {
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setWindowTitle("Disk Space Usage History");
  setModal(true);
  setSizeGripEnabled(true);
  resize(800, 453);
  setMinimumSize(800, 453);

  m_layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  auto* right = new QVBoxLayout();
  m_layout->addLayout(left, 1);
  m_layout->addLayout(right, 0);

  m_chartLabel = new QLabel(this);
  m_chartLabel->setObjectName("chart");
  m_chartLabel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_chartLabel->setAlignment(Qt::AlignCenter);
  m_chartLabel->setAutoFillBackground(true);
  QPalette palette = m_chartLabel->palette();
  // The colour is set for each of the three groups, so the label stays white when the window loses
  // the focus or is disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::Window, QColor("#FFFFFF"));
  m_chartLabel->setPalette(palette);
  // The picture follows the label's size, not the other way round.
  m_chartLabel->setMinimumSize(1, 1);
  m_chartLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  m_chartLabel->installEventFilter(this);
  left->addWidget(m_chartLabel, 1);

  m_charts = new KVX_SizeHistoryCharts(this, this);
  m_charts->setObjectName("charts");
  SetUpList(m_charts, {"", "Command", "Host", "Reports", "Dates", "Disks and Directories"},
            {22, 140, 70, 70, 180, 100});
  m_charts->setFixedHeight(114);
  connect(m_charts, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeHistoryDlg::ChartClicked);
  connect(m_charts, &QTreeWidget::itemClicked, this, &KVX_SizeHistoryDlg::ChartSelected);
  left->addWidget(m_charts);

  m_hosts = new KVX_SizeHistoryHosts(this, this);
  m_hosts->setObjectName("hosts");
  SetUpList(m_hosts, {"", "Hosts"}, {24, 80});
  m_hosts->setFixedWidth(140);
  // Several hosts can be highlighted at once, so one menu entry can switch them together.
  m_hosts->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(m_hosts, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeHistoryDlg::HostClicked);
  connect(m_hosts, &QTreeWidget::itemClicked, this, &KVX_SizeHistoryDlg::HostSelected);
  right->addWidget(m_hosts, 1);

  m_inputCombo = Combo(this, "inputs");
  // The value -1 stands for no filter and is what FillCharts tests for. The item is added before
  // the signal is connected, so it does not call InputChanged.
  m_inputCombo->addItem("All Disks and Directories", -1);
  connect(m_inputCombo, &QComboBox::currentIndexChanged, this, &KVX_SizeHistoryDlg::InputChanged);
  right->addWidget(m_inputCombo);
  m_labelCombo = Combo(this, "labels");
  m_labelCombo->addItem("All Report Labels", -1);
  connect(m_labelCombo, &QComboBox::currentIndexChanged, this, &KVX_SizeHistoryDlg::ReportLabelChanged);
  right->addWidget(m_labelCombo);
  m_modeCombo = Combo(this, "mode");
  // The index of an item is passed to the drawing code as its mode, so the order matters: 0 must
  // stay disk space and 1 the file count.
  m_modeCombo->addItem("Show Disk Space");
  m_modeCombo->addItem("Show File Count");
  connect(m_modeCombo, &QComboBox::currentIndexChanged, this, &KVX_SizeHistoryDlg::ChartModeChanged);
  right->addWidget(m_modeCombo);

  m_optionsButton = Button(this, "Edit Chart Options ...", ":/images/options_16px.png");
  connect(m_optionsButton, &QToolButton::clicked, this, &KVX_SizeHistoryDlg::ChartOptions);
  m_copyButton = Button(this, "Copy To Clipboard ...", ":/images/image_16px.png");
  connect(m_copyButton, &QToolButton::clicked, this, &KVX_SizeHistoryDlg::CopyToClipboard);
  m_printButton = Button(this, "Print Chart Image ...", ":/images/print_16px.png");
  connect(m_printButton, &QToolButton::clicked, this, &KVX_SizeHistoryDlg::PrintChart);
  m_closeButton = Button(this, "Close History Charts", ":/images/close_16px.png");
  connect(m_closeButton, &QToolButton::clicked, this, &QDialog::accept);
  for (QToolButton* button : {m_optionsButton, m_copyButton, m_printButton, m_closeButton})
    right->addWidget(button);

  // The column is as wide as its buttons and fixed texts need in the
  // window's font, whatever the inputs and labels the boxes offer.
  int column = 140;
  for (QToolButton* button : {m_optionsButton, m_copyButton, m_printButton, m_closeButton})
    column = std::max(column, button->sizeHint().width());
  // A box's own text beside its arrow and frame.
  for (QComboBox* combo : {m_inputCombo, m_labelCombo, m_modeCombo})
    column = std::max(column, combo->fontMetrics().horizontalAdvance(combo->itemText(0)) + 44);
  // One width serves the whole column. If the widest button asks for 168 pixels and no box text
  // needs more, all of these widgets are fixed at 168; this also replaces the 140 given to the
  // host list above.
  for (QWidget* widget : std::initializer_list<QWidget*>{m_hosts, m_inputCombo, m_labelCombo, m_modeCombo,
                                                         m_optionsButton, m_copyButton, m_printButton, m_closeButton})
    widget->setFixedWidth(column);
}

KVX_SizeHistoryDlg::~KVX_SizeHistoryDlg() = default;

// The boxes are filled before UpdateView because FillCharts reads their current items as filters.
// m_filled is set last: clearing and refilling a box changes its index, and each such change would
// otherwise rebuild the charts from half-filled boxes.
int KVX_SizeHistoryDlg::FillDialog() {
  FillHosts();
  FillLabels();
  FillInputs();
  UpdateView();
  m_filled = 1;
  return 1;
}

// The check marks are taken from the hosts in the view, so a selection made earlier on the same
// view shows again. Old rows go first, even when there is no view to refill from.
void KVX_SizeHistoryDlg::FillHosts() {
  m_hosts->clear();
  if (m_view == nullptr) return;
  for (auto* item = m_view->GetHosts()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportHost* host = item->GetPayload();
    auto* row = new QTreeWidgetItem();
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, host->IsSelected() ? Qt::Checked : Qt::Unchecked);
    KVX_SetShownCell(row, 1, host->GetHostName());
    row->setData(0, Qt::UserRole, host->GetHostId());
    m_hosts->addTopLevelItem(row);
  }
}

// Refilling puts the box back on its first entry, which removes the label filter. That entry is
// there even without a view, so the box is not left empty.
void KVX_SizeHistoryDlg::FillLabels() {
  m_labelCombo->clear();
  m_labelCombo->addItem(QIcon(), "All Report Labels", -1);
  if (m_view == nullptr) return;
  for (auto* item = m_view->GetLabels()->GetHead(); item != nullptr; item = item->GetNext())
    m_labelCombo->addItem(QIcon(), QString::fromUtf8(item->GetPayload()->value),
                          static_cast<qlonglong>(item->GetPayload()->id));
  WidenList(m_labelCombo);
}

// Works as FillLabels does, with the inputs' descriptions as texts. The id stored with each entry
// is the one FillCharts compares with a chart's input id.
void KVX_SizeHistoryDlg::FillInputs() {
  m_inputCombo->clear();
  m_inputCombo->addItem(QIcon(), "All Disks and Directories", -1);
  if (m_view == nullptr) return;
  for (auto* item = m_view->GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
    m_inputCombo->addItem(QIcon(), QString::fromUtf8(item->GetPayload()->description),
                          static_cast<qlonglong>(item->GetPayload()->id));
  WidenList(m_inputCombo);
}

// A chart is listed when it passes all three filters: input, report label and host. With input 7
// chosen and the label box at -1, the charts of input 7 are kept whatever their label, provided
// their host is selected.
void KVX_SizeHistoryDlg::FillCharts() {
  // A box without a current item gives invalid data, which counts as no filter rather than as id
  // 0.
  const qlonglong labelFilter = m_labelCombo->currentData().isValid() ? m_labelCombo->currentData().toLongLong() : -1;
  const qlonglong inputFilter = m_inputCombo->currentData().isValid() ? m_inputCombo->currentData().toLongLong() : -1;
  m_charts->clear();
  if (m_view == nullptr) return;
  for (auto* item = m_view->GetHistoryCharts()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeHistoryChart* chart = item->GetPayload();
    if (inputFilter != -1 && inputFilter != chart->GetInputId()) continue;
    if (labelFilter != -1 && labelFilter != chart->GetReportLabelId()) continue;
    KVX_SizeReportHost* host = nullptr;
    // The chart's host is found by its name, compared exactly and with case, and the first match
    // is taken.
    for (auto* h = m_view->GetHosts()->GetHead(); h != nullptr; h = h->GetNext())
      if (strcmp(h->GetPayload()->GetHostName(), chart->GetHostName()) == 0) {
        host = h->GetPayload();
        break;
      }
    // A chart whose host is not in the view's host list is left out just like one whose host is
    // unselected.
    if (host == nullptr || !host->IsSelected()) continue;

    auto* row = new QTreeWidgetItem();
    row->setIcon(0, QIcon(":/images/history_16px.png"));
    KVX_SetShownCell(row, 1, chart->GetName());
    KVX_SetShownCell(row, 2, chart->GetHostName());
    KVX_List<KVX_SizeReportInfo*>* reports = chart->GetReports();
    row->setText(3, QString::number(reports->Count()));
    KVX_SizeReportInfo* first = nullptr;
    KVX_SizeReportInfo* last = nullptr;
    reports->GetHeadItem(&first);
    reports->GetTailItem(&last);
    // When the first and last report share a day, the day is shown once with both times, so a
    // single report shows its time twice. Otherwise only the two days are shown. Without reports
    // the cell stays empty.
    if (first != nullptr && last != nullptr) {
      if (strcmp(first->GetDate(), last->GetDate()) == 0)
        row->setText(4, QString::asprintf("%s %s - %s", first->GetDate(), first->GetTime(), last->GetTime()));
      else
        row->setText(4, QString::asprintf("%s - %s", first->GetDate(), last->GetDate()));
    }
    row->setText(5, QString::fromUtf8(chart->GetInputDescription()));
    // CurrentChart passes this id back to the view to find the chart of the row.
    row->setData(0, Qt::UserRole, chart->GetChartId());
    m_charts->addTopLevelItem(row);
  }
}

// The list is built anew, so the chart chosen before is not kept: the first remaining row takes
// its place. When the filters leave no row, CurrentChart gives null and UpdateChart draws the
// empty frame.
void KVX_SizeHistoryDlg::UpdateView() {
  FillCharts();
  if (m_view != nullptr && m_view->GetHistoryCharts()->Count() > 0 && m_charts->topLevelItemCount() > 0) {
    QTreeWidgetItem* first = m_charts->topLevelItem(0);
    m_charts->setCurrentItem(first);
    // CurrentChart accepts a row only when it is both current and selected.
    first->setSelected(true);
  }
  if (KVX_SizeHistoryChart* chart = CurrentChart()) chart->InitTitle();
  UpdateChart();
  m_charts->setFocus();
}

// The picture is 20 pixels smaller than the label in both directions: a label of 640 x 300 gets
// one of 620 x 280. Below 400 x 200 nothing is drawn and the last picture stays; a label 410 wide
// gives 390 and stops here.
void KVX_SizeHistoryDlg::UpdateChart() {
  const int width = m_chartLabel->width() - 20;
  const int height = m_chartLabel->height() - 20;
  if (width < 400 || height < 200) return;
  QPixmap picture(width, height);
  // At a ratio of 1 the sizes passed to the drawing are real pixels, which its faster way of
  // drawing the points also requires.
  picture.setDevicePixelRatio(1);
  // A chart that cannot be drawn still shows a clean picture.
  picture.fill(kChartBackground);
  QPainter painter(&picture);
  DrawChart(&painter, static_cast<uint32_t>(width), static_cast<uint32_t>(height), kChartBackground);
  // The painter has to release the picture before the label takes it.
  painter.end();
  m_chartLabel->setPixmap(picture);
}

// Null has two meanings, which rowWithoutChart tells apart: 0 when no selected row or no view is
// there, 1 when the row's id is not among the view's charts. DrawChart draws an empty frame for
// the first and nothing for the second.
KVX_SizeHistoryChart* KVX_SizeHistoryDlg::CurrentChart(int* rowWithoutChart) {
  if (rowWithoutChart != nullptr) *rowWithoutChart = 0;
  QTreeWidgetItem* row = m_charts->currentItem();
  if (row == nullptr || !row->isSelected() || m_view == nullptr) return nullptr;
  KVX_SizeHistoryChart* chart = nullptr;
  if (!m_view->GetHistoryCharts()->GetItem(RowId(row), &chart) || chart == nullptr) {
    if (rowWithoutChart != nullptr) *rowWithoutChart = 1;
    return nullptr;
  }
  return chart;
}

// Serves both the label and the printer, so the layout follows the size passed in and not the
// label. The chart and mode are read afresh at each call.
int KVX_SizeHistoryDlg::DrawChart(QPainter* painter, uint32_t width, uint32_t height, const QColor& background) {
  int missing = 0;
  KVX_SizeHistoryChart* chart = CurrentChart(&missing);
  if (missing) return 0;
  return KVX_SizeHistoryDraw::Draw(chart, static_cast<uint32_t>(m_modeCombo->currentIndex()), painter, width,
                                   height, background);
}

void KVX_SizeHistoryDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  UpdateChart();
}

bool KVX_SizeHistoryDlg::eventFilter(QObject* watched, QEvent* event) {
  // Not before the window is built whole: the chart reads its list and mode.
  if (watched == m_chartLabel && event->type() == QEvent::Resize && m_modeCombo != nullptr) UpdateChart();
  // The event goes on, so the label still handles its own resize.
  return QDialog::eventFilter(watched, event);
}

// The clicked item is not used; the list's current row counts. A click that unselects that row
// therefore leads to the empty frame.
void KVX_SizeHistoryDlg::ChartClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
  if (KVX_SizeHistoryChart* chart = CurrentChart()) chart->InitTitle();
  UpdateChart();
}

void KVX_SizeHistoryDlg::ChartSelected(QTreeWidgetItem* item, int column) { ChartClicked(item, column); }

// Gives null for an unknown id as well as for a missing view.
KVX_SizeReportHost* KVX_SizeHistoryDlg::FindHost(uint32_t hostId) {
  if (m_view == nullptr) return nullptr;
  for (auto* item = m_view->GetHosts()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetHostId() == hostId) return item->GetPayload();
  return nullptr;
}

// The host is flipped first and the box is then set from it. After a click on an empty check box
// the list has already checked it; the host goes from 0 to 1 and the box is set to checked again,
// so both agree. UpdateView then applies the changed filter.
void KVX_SizeHistoryDlg::ToggleHost(QTreeWidgetItem* row, int needSelected) {
  if (row == nullptr || (needSelected && !row->isSelected())) return;
  KVX_SizeReportHost* host = FindHost(RowId(row));
  if (host == nullptr) return;
  host->SetSelected(host->IsSelected() ? 0 : 1);
  row->setCheckState(0, host->IsSelected() ? Qt::Checked : Qt::Unchecked);
  UpdateView();
}

void KVX_SizeHistoryDlg::HostClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
  // A double click flips the host only while its row is still selected, hence the 1.
  ToggleHost(m_hosts->currentItem(), 1);
}

void KVX_SizeHistoryDlg::HostSelected(QTreeWidgetItem* item, int column) {
  // A click right on the check box flips it without selecting the row: the
  // host follows what the box shows.
  if (column == 0) ToggleHost(item, 0);
}

// With all set every row is taken, otherwise the highlighted ones. The hosts are changed in one
// pass and UpdateView runs once after it, so the chart list is not rebuilt for each host.
void KVX_SizeHistoryDlg::SetHosts(int all, int selected) {
  QList<QTreeWidgetItem*> rows;
  if (all) {
    for (int i = 0; i < m_hosts->topLevelItemCount(); ++i) rows << m_hosts->topLevelItem(i);
  } else {
    rows = m_hosts->selectedItems();
  }
  for (QTreeWidgetItem* row : rows) {
    KVX_SizeReportHost* host = FindHost(RowId(row));
    if (host == nullptr) return;
    host->SetSelected(selected);
    row->setCheckState(0, selected ? Qt::Checked : Qt::Unchecked);
  }
  // Dropping the highlight keeps the next menu choice from acting on the same rows again.
  m_hosts->clearSelection();
  UpdateView();
}

void KVX_SizeHistoryDlg::SelectHosts() { SetHosts(0, 1); }
void KVX_SizeHistoryDlg::UnselectHosts() { SetHosts(0, 0); }
void KVX_SizeHistoryDlg::SelectAllHosts() { SetHosts(1, 1); }
void KVX_SizeHistoryDlg::UnselectAllHosts() { SetHosts(1, 0); }

void KVX_SizeHistoryDlg::ChartOptions() {
  KVX_SizeHistoryChart* chart = CurrentChart();
  if (chart == nullptr) return;
  KVX_SizeChartOptionsDlg dialog(this);
  dialog.FillDialog(chart);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  dialog.UpdateChartData(chart);
  // This redraws without calling InitTitle first, so the texts just entered are drawn as they were
  // stored. UpdateView would also jump back to the first chart.
  UpdateChart();
}

void KVX_SizeHistoryDlg::CopyToClipboard() {
  // Before any picture was drawn the clipboard gets an empty image.
  const QPixmap picture = m_chartLabel->pixmap();
  // This copies the picture last drawn, at its size on the screen; nothing is redrawn for the
  // clipboard.
  QApplication::clipboard()->setImage(picture.toImage(), QClipboard::Clipboard);
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Chart image copied to the clipboard.");
}

void KVX_SizeHistoryDlg::PrintChart() {
  // The drawing uses fixed pixel distances, such as 14 between two lines of statistics. At screen
  // resolution they keep about the same proportion to the text as in the window; at a printer's
  // full resolution they would shrink.
  QPrinter printer(QPrinter::ScreenResolution);
  if (KVX_DialogRunner::Print(printer, this, "Print Chart") != 1) return;
  printer.setDocName("Disk Space Usage History");
  printer.setCreator(KVP_GetProductName(m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE));
  const QSize size = KVX_SizeHistoryDraw::PrintSize(printer);
  QPainter painter;
  // The chart is drawn anew for the page rather than scaled from the label's picture, and on white
  // so that the paper is not tinted. If the printer cannot be started, nothing is printed.
  if (!painter.begin(&printer)) return;
  DrawChart(&painter, static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()), Qt::white);
  painter.end();
}

// FillInputs itself changes the index while it refills the box; m_filled keeps those changes from
// rebuilding the list during the first fill.
void KVX_SizeHistoryDlg::InputChanged(int index) {
  Q_UNUSED(index);
  if (m_filled) UpdateView();
}

void KVX_SizeHistoryDlg::ReportLabelChanged(int index) {
  Q_UNUSED(index);
  if (m_filled) UpdateView();
}

// The mode changes what is drawn, not which charts are listed, so the current row is kept.
void KVX_SizeHistoryDlg::ChartModeChanged(int index) {
  Q_UNUSED(index);
  if (m_filled) UpdateChart();
}
