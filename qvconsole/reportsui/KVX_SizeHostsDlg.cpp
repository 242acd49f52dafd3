/*
 * Builds a modal chart dialog on top of a report view that it borrows and edits in place: the host
 * marks, display names, inputs and labels are kept in the view, not in the widgets. Slots that
 * change the view end in UpdateChart(1), which rebuilds the list and m_chart from the view and
 * then redraws; slots that change only the look call UpdateChart(0). Screen and printer share
 * DrawChart, which reads m_chart, while the PDF report is written from the view. FillDialog has to
 * run after construction, because the two combo boxes are ignored until it sets m_ready.
 */
#include "qvconsole/reportsui/KVX_SizeHostsDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestleui/KVX_ChartOptionsDlg.h"
#include "libtrestleui/KVX_ChartPainter.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "qvconsole/reportsui/KVX_SizeHistoryDraw.h"
#include "qvconsole/reportsui/KVX_SizeInputsDlg.h"
#include "qvconsole/reportsui/KVX_SizeLabelsDlg.h"

namespace {

// Fills the screen pixmap and is also passed to the chart painter, so both agree on the colour.
// Printing passes white instead.
const QColor kChartBackground("#f4f4f4");

const char kPickerButtonStyle[] =
    "QToolButton { border: 1px solid #88A4B8; border-radius: 2px; background-color: qlineargradient(x1: 0, y1: 0, "
    "x2: 0, y2: 1, stop: 0.0 #f8fdff, stop: 0.5 #d8dddf, stop: 0.7 #d8dddf, stop: 1.0 #f8fdff); } "
    "QToolButton:hover { background-color: #f4f8fd; } "
    "QToolButton:disabled { background-color: #d0d0d0; border: 1px solid #a0a0a0; }";

KVX_ToolButton* Button(QWidget* parent, const char* text, const char* icon) {
  auto* button = new KVX_ToolButton(parent, 140, text);
  button->SetIcon(icon);
  return button;
}

QToolButton* PickerButton(QWidget* parent, const char* name, const char* tip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText("...");
  button->setFixedSize(24, 24);
  button->setToolTip(tip);
  // The gradient style is set only when KVX_IsGuiThemed reports no theme; otherwise the button
  // keeps the look it gets from the theme.
  if (!KVX_IsGuiThemed()) button->setStyleSheet(kPickerButtonStyle);
  return button;
}

// Read-only, because the text only reports a choice made in a picker dialog. The text given here
// lasts until UpdateSelectionTexts replaces it.
QLineEdit* SummaryText(QWidget* parent, const char* name, const char* text) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setFixedHeight(24);
  edit->setReadOnly(true);
  edit->setText(text);
  return edit;
}

}  // namespace

KVX_SizeHostsView::KVX_SizeHostsView(KVX_SizeHostsDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) { KVX_ShowTextsVisibly(this); }

// The menu's actions are slots of the dialog, so the event is handed over instead of being handled
// in the tree.
void KVX_SizeHostsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ShowHostsMenu(event); }

// Builds and connects the widgets but reads nothing from the view. The view may be null: the slots
// that need it return early and the host list stays empty.
KVX_SizeHostsDlg::KVX_SizeHostsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* userConfig,
                                   KVX_SizeReportView* view)
    : QDialog(parent), m_config(config), m_userConfig(userConfig), m_view(view) {
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Number of Files Per Host");

  m_layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  // Kept in a protected member, so a derived dialog can put widgets of its own into this column.
  auto* right = m_rightColumn = new QVBoxLayout();
  auto* bottom = new QHBoxLayout();
  m_layout->addLayout(top);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout->addWidget(line);
  m_layout->addLayout(bottom);

  m_chartLabel = new QLabel(this);
  m_chartLabel->setObjectName("chart");
  m_chartLabel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_chartLabel->setAlignment(Qt::AlignCenter);
  m_chartLabel->setAutoFillBackground(true);
  QPalette palette = m_chartLabel->palette();
  // All three groups are set so that the label stays white when the window loses focus or is
  // disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::Window, QColor("#FFFFFF"));
  m_chartLabel->setPalette(palette);
  // The picture follows the label's size, not the other way round.
  m_chartLabel->setMinimumSize(1, 1);
  m_chartLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  top->addWidget(m_chartLabel, 1);
  top->addLayout(right);

  m_hosts = new KVX_SizeHostsView(this, this);
  m_hosts->setObjectName("hosts");
  m_hosts->setFixedWidth(140);
  m_hosts->setRootIsDecorated(false);
  m_hosts->setUniformRowHeights(true);
  // Rows stay in the order of the view's host list.
  m_hosts->setSortingEnabled(false);
  m_hosts->setItemsExpandable(false);
  m_hosts->setAllColumnsShowFocus(true);
  m_hosts->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Column 0 holds the check mark and the host id, column 1 the display name. HostSelected relies
  // on this order.
  m_hosts->setColumnCount(2);
  m_hosts->setHeaderLabels({"", "Hosts"});
  m_hosts->header()->resizeSection(0, 24);
  m_hosts->header()->resizeSection(1, 80);
  connect(m_hosts, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeHostsDlg::HostClicked);
  connect(m_hosts, &QTreeWidget::itemClicked, this, &KVX_SizeHostsDlg::HostSelected);
  right->addWidget(m_hosts, 1);

  m_typeBox = new QComboBox(this);
  m_typeBox->setObjectName("type");
  m_typeBox->setFixedHeight(24);
  // The order matters: DrawChart takes index 1 as bars and any other index as pie.
  m_typeBox->addItems({"Show Pie Chart", "Show Bars Chart"});
  right->addWidget(m_typeBox);
  m_modeBox = new QComboBox(this);
  m_modeBox->setObjectName("mode");
  m_modeBox->setFixedHeight(24);
  // The order matters here too: StartChartData takes index 1 as file count and any other index as
  // disk space.
  m_modeBox->addItems({"Show Disk Space", "Show File Count"});
  right->addWidget(m_modeBox);
  // Connected after addItems, because filling an empty box moves its index from -1 to 0 and would
  // already send the signal.
  connect(m_typeBox, &QComboBox::currentIndexChanged, this, &KVX_SizeHostsDlg::ChartTypeChanged);
  connect(m_modeBox, &QComboBox::currentIndexChanged, this, &KVX_SizeHostsDlg::ChartModeChanged);

  m_optionsButton = Button(this, "Edit Chart Options ...", ":/images/options_16px.png");
  m_copyButton = Button(this, "Copy To Clipboard ...", ":/images/image_16px.png");
  m_printButton = Button(this, "Print Chart Image ...", ":/images/print_16px.png");
  m_saveButton = Button(this, "Save PDF Report ...", ":/images/file_pdf_16px.png");
  connect(m_optionsButton, &QToolButton::clicked, this, &KVX_SizeHostsDlg::ChartOptions);
  connect(m_copyButton, &QToolButton::clicked, this, &KVX_SizeHostsDlg::CopyToClipboard);
  connect(m_printButton, &QToolButton::clicked, this, &KVX_SizeHostsDlg::PrintChart);
  connect(m_saveButton, &QToolButton::clicked, this, &KVX_SizeHostsDlg::SaveReport);
  for (QToolButton* button : {m_optionsButton, m_copyButton, m_printButton, m_saveButton}) {
    // The column is as wide as the widest button shows its whole text.
    button->setMinimumWidth(std::max(140, button->sizeHint().width()));
    right->addWidget(button);
  }

  m_inputsText = SummaryText(this, "inputs", "All Disks and Directories");
  m_inputsButton = PickerButton(this, "pickInputs", "Select Disks and Directories");
  m_labelsText = SummaryText(this, "labels", "All Report Labels");
  m_labelsButton = PickerButton(this, "pickLabels", "Select Report Labels");
  connect(m_inputsButton, &QToolButton::clicked, this, &KVX_SizeHostsDlg::SelectInputs);
  connect(m_labelsButton, &QToolButton::clicked, this, &KVX_SizeHostsDlg::SelectLabels);
  m_closeButton = new KVX_ToolButton(this, 60, "Close");
  // Closing has nothing to apply or undo, as each choice went into the view when it was made.
  connect(m_closeButton, &QToolButton::clicked, this, &QDialog::accept);
  bottom->addWidget(m_inputsText, 1);
  bottom->addWidget(m_inputsButton);
  bottom->addWidget(m_labelsText, 1);
  bottom->addWidget(m_labelsButton);
  bottom->addWidget(m_closeButton);

  resize(800, 453);
  setMinimumSize(800, 453);
}

// Only the chart data is cleared here. The configurations and the view belong to the caller and
// must outlive the dialog.
KVX_SizeHostsDlg::~KVX_SizeHostsDlg() { m_chart.ClearAll(); }

int KVX_SizeHostsDlg::FillDialog() {
  UpdateSelectionTexts();
  UpdateChart(1);
  // Set last, so that a change of the combo boxes before the first fill does not start a redraw.
  m_ready = 1;
  m_closeButton->setFocus(Qt::OtherFocusReason);
  return 1;
}

void KVX_SizeHostsDlg::FillHostsView() {
  // Deletes the row objects, so a row pointer taken before a refill must not be used after it.
  m_hosts->clear();
  if (m_view == nullptr) return;
  for (auto* item = m_view->GetHosts()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportHost* host = item->GetPayload();
    auto* row = new QTreeWidgetItem();
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, host->IsSelected() ? Qt::Checked : Qt::Unchecked);
    KVX_SetShownCell(row, 1, host->GetDisplayName());
    // The row carries the id, not a host pointer, and FindHost looks the host up again. The cast
    // to int loses nothing for a 32-bit id: 0xFFFFFFFF is stored as -1 and turns back into
    // 4294967295 there.
    row->setData(0, Qt::UserRole, static_cast<int>(host->GetHostId()));
    m_hosts->addTopLevelItem(row);
  }
}

uint32_t KVX_SizeHostsDlg::StartChartData(const char* spaceTitle, const char* filesTitle) {
  m_chart.ClearAll();
  // An index of -1, when nothing is chosen, also gives mode 0.
  const uint32_t mode = m_modeBox->currentIndex() == 1 ? 1 : 0;
  const char* title = mode == 0 ? spaceTitle : filesTitle;
  setWindowTitle(KVX_VisibleQText(title));
  m_chart.SetTitle(title);
  m_chart.SetHeader(title);
  char date[KVX_NAME_SIZE];
  char time[KVX_NAME_SIZE];
  char footer[KVX_NAME_SIZE];
  // snprintf cuts a footer that is too long for the buffer and still ends it with a zero byte.
  snprintf(footer, sizeof footer, "Date: %s | Time: %s | %s", KVX_GetDateString(date, sizeof date),
           KVX_GetTimeString(time, sizeof time), title);
  m_chart.SetFooter(footer);
  m_chart.SetChartMode(mode);
  return mode;
}

// Rebuilds m_chart from nothing on each call. Without a view the chart keeps its titles but has no
// values.
void KVX_SizeHostsDlg::FillChartData() {
  const uint32_t mode = StartChartData("Disk Space Usage Per Host", "Number of Files Per Host");
  if (m_view == nullptr) return;
  // The view's own selection, the one its PDF report is written from.
  for (auto* item = m_view->GetHosts()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportHost* host = item->GetPayload();
    uint64_t files = 0, space = 0;
    // A result of 0 leaves the host out of the chart, while its row stays in the list and can be
    // checked again.
    if (!m_view->SumSelectedHost(host, &files, &space)) continue;
    // A selected host is charted also with nothing counted.
    if (!m_chart.AddValue(host->GetDisplayName(), mode == 0 ? space : files, 0.0)) return;
  }
  // Runs once, after the last value is in. When a value cannot be added, the method has already
  // returned and this step is skipped.
  m_chart.CalcChartData(0xFFFFFFFF, 1);
}

void KVX_SizeHostsDlg::FillLists() { FillHostsView(); }

// Uses the view without a check; SaveReport, which calls it, returns first when there is none.
int KVX_SizeHostsDlg::WriteReport(const char* path) {
  return m_view->SaveHostsReport(m_config, m_userConfig, path);
}

void KVX_SizeHostsDlg::UpdateChart(int refill) {
  // The picture is 20 pixels smaller than the label in both directions, and the centred alignment
  // splits that into a rim of about 10 on each side. A label of 640 x 400 gets a picture of 620 x
  // 380.
  const int width = m_chartLabel->width() - 20;
  const int height = m_chartLabel->height() - 20;
  // Comes before the size test, so the list and chart values are current even when there is no
  // room to draw; PrintChart uses the same values.
  if (refill) {
    FillLists();
    FillChartData();
  }
  // A label narrower than 520 or lower than 320 keeps the picture it has. The test also rules out
  // negative sizes, which the casts to unsigned below would turn into huge ones.
  if (width < 500 || height < 300) return;
  QPixmap picture(width, height);
  picture.setDevicePixelRatio(1);
  picture.fill(kChartBackground);
  QPainter painter(&picture);
  DrawChart(&painter, static_cast<uint32_t>(width), static_cast<uint32_t>(height), kChartBackground);
  // The painter has to let go of the pixmap before the label takes its copy.
  painter.end();
  m_chartLabel->setPixmap(picture);
}

int KVX_SizeHostsDlg::DrawChart(QPainter* painter, uint32_t width, uint32_t height, const QColor& background) {
  // metaObject() gives the class of the actual object, so a derived dialog with its own Q_OBJECT
  // passes its own name.
  KVX_ChartPainter chartPainter(metaObject()->className());
  return m_typeBox->currentIndex() == 1 ? chartPainter.DrawBarsChart(&m_chart, painter, width, height, background)
                                        : chartPainter.DrawPieChart(&m_chart, painter, width, height, background);
}

void KVX_SizeHostsDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The layout has already given the label its new size at this point. The values do not depend on
  // the size, so no refill is needed.
  UpdateChart(0);
}

// Searches the view's list from the head for the id stored in the row. Null when there is no row,
// no view or no host with that id, so callers have to test the result.
KVX_SizeReportHost* KVX_SizeHostsDlg::FindHost(QTreeWidgetItem* row) {
  if (row == nullptr || m_view == nullptr) return nullptr;
  const uint32_t id = static_cast<uint32_t>(row->data(0, Qt::UserRole).toInt());
  for (auto* item = m_view->GetHosts()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetHostId() == id) return item->GetPayload();
  return nullptr;
}

void KVX_SizeHostsDlg::ToggleHost(QTreeWidgetItem* row) {
  // A row that is in no tree or is not highlighted is ignored.
  if (row == nullptr || row->treeWidget() == nullptr || !row->isSelected()) return;
  KVX_SizeReportHost* host = FindHost(row);
  if (host == nullptr) return;
  host->SetSelected(host->IsSelected() ? 0 : 1);
  // The mark is read back from the host, so it shows the view's state whatever the click itself
  // did to the check box.
  row->setCheckState(0, host->IsSelected() ? Qt::Checked : Qt::Unchecked);
  // Has to come last: the refill deletes row.
  UpdateChart(1);
}

void KVX_SizeHostsDlg::HostClicked(QTreeWidgetItem* item, int column) {
  Q_UNUSED(item);
  Q_UNUSED(column);
  // A double click in either column toggles the host, so the column is not looked at.
  ToggleHost(m_hosts->currentItem());
}

void KVX_SizeHostsDlg::HostSelected(QTreeWidgetItem* item, int column) {
  // A click on the name only highlights the row; a click in the check mark column toggles the
  // host.
  if (column == 0) ToggleHost(item);
}

// Marks the rows first and refills once at the end, so ten highlighted rows cost one redraw, not
// ten. The collected row pointers are invalid after that refill.
int KVX_SizeHostsDlg::SelectHostItems(int select, int all) {
  QList<QTreeWidgetItem*> rows;
  if (all) {
    for (int i = 0; i < m_hosts->topLevelItemCount(); ++i) rows << m_hosts->topLevelItem(i);
  } else {
    rows = m_hosts->selectedItems();
  }
  for (QTreeWidgetItem* row : rows) {
    if (KVX_SizeReportHost* host = FindHost(row)) host->SetSelected(select);
    row->setCheckState(0, select ? Qt::Checked : Qt::Unchecked);
  }
  m_hosts->clearSelection();
  UpdateChart(1);
  return 1;
}

// The first argument is the new mark, the second chooses between the highlighted rows (0) and the
// whole list (1).
void KVX_SizeHostsDlg::SelectHosts() { SelectHostItems(1, 0); }
void KVX_SizeHostsDlg::UnselectHosts() { SelectHostItems(0, 0); }
void KVX_SizeHostsDlg::SelectAllHosts() { SelectHostItems(1, 1); }
void KVX_SizeHostsDlg::UnselectAllHosts() { SelectHostItems(0, 1); }

void KVX_SizeHostsDlg::ShowHostsMenu(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/select_16px.png"), "Select Hosts", this, &KVX_SizeHostsDlg::SelectHosts);
  menu.addAction("Unselect Hosts", this, &KVX_SizeHostsDlg::UnselectHosts);
  menu.addSeparator();
  menu.addAction("Select All Hosts", this, &KVX_SizeHostsDlg::SelectAllHosts);
  menu.addAction("Unselect All Hosts", this, &KVX_SizeHostsDlg::UnselectAllHosts);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/options_16px.png"), "Edit Display Name ...", this,
                 &KVX_SizeHostsDlg::SetHostDisplayName);
  // exec returns only after the menu has closed, so the menu can live on the stack.
  menu.exec(event->globalPos());
}

void KVX_SizeHostsDlg::SetHostDisplayName() {
  QTreeWidgetItem* row = m_hosts->currentItem();
  if (row == nullptr || row->treeWidget() == nullptr || !row->isSelected()) return;
  KVX_SizeReportHost* host = FindHost(row);
  if (host == nullptr) return;
  KVX_EntryDlg entry(this, "Enter Host Display Name", 0);
  entry.AddEntry("Host Display Name", host->GetDisplayName(), 130);
  if (KVX_DialogRunner::Run(entry) != QDialog::Accepted) return;
  char name[KVX_NAME_SIZE] = {};
  // An empty name is refused with a message and the host keeps its old one.
  if (!entry.GetData(0, name, sizeof name) || name[0] == '\0') {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", m_hostNameMessage);
    return;
  }
  host->SetDisplayName(name);
  // The list and the chart both read the name from the host, so one refill updates the two of
  // them.
  UpdateChart(1);
}

void KVX_SizeHostsDlg::UpdateSelectionTexts() {
  if (m_view == nullptr) return;
  const uint32_t inputs = m_view->GetSelectedInputCount();
  // With 5 inputs, 1 selected gives "1 Directory Selected", 3 give "3 Directories Selected" and 5
  // give the text for all. An empty list compares 0 with 0 and also reads as all.
  if (inputs == m_view->GetInputs()->Count())
    m_inputsText->setText("All Disks and Directories");
  else
    m_inputsText->setText(QString::asprintf("%ld Director%s Selected", static_cast<long>(inputs),
                                            inputs == 1 ? "y" : "ies"));
  const uint32_t labels = m_view->GetSelectedLabelCount();
  QString text = labels == m_view->GetLabels()->Count()
                     ? QString("All Report Labels")
                     : QString::asprintf("%ld Label%s Selected", static_cast<long>(labels), labels == 1 ? "" : "s");
  // Reports without a label never count: the user learns why they are missing.
  const uint32_t unlabelled = m_view->GetUnlabelledReportCount();
  // Added to either text, for example "All Report Labels, 1 Report Without a Label Not Counted".
  if (unlabelled != 0)
    text += QString::asprintf(", %ld Report%s Without a Label Not Counted", static_cast<long>(unlabelled),
                              unlabelled == 1 ? "" : "s");
  m_labelsText->setText(text);
  // The full text stays readable when the field is too narrow for it.
  m_labelsText->setToolTip(text);
}

void KVX_SizeHostsDlg::SelectInputs() {
  if (m_view == nullptr) return;
  KVX_SizeInputsDlg picker(this, m_view->GetInputs());
  if (!picker.FillDialog()) return;
  // The result is not looked at: the picker was given the view's own list, so texts and chart are
  // refreshed however it was closed.
  KVX_DialogRunner::Run(picker);
  UpdateSelectionTexts();
  UpdateChart(1);
}

void KVX_SizeHostsDlg::SelectLabels() {
  if (m_view == nullptr) return;
  KVX_SizeLabelsDlg picker(this, m_view->GetLabels());
  if (!picker.FillDialog()) return;
  KVX_DialogRunner::Run(picker);
  UpdateSelectionTexts();
  UpdateChart(1);
}

void KVX_SizeHostsDlg::ChartOptions() {
  KVX_ChartOptionsDlg dialog(this);
  dialog.FillDialog(&m_chart);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  dialog.UpdateChartData(&m_chart);
  // No refill here: it would go through StartChartData, which clears the chart data the options
  // were just written to.
  UpdateChart(0);
}

void KVX_SizeHostsDlg::CopyToClipboard() {
  // Before any picture was drawn the clipboard gets an empty image.
  QApplication::clipboard()->setImage(m_chartLabel->pixmap().toImage(), QClipboard::Clipboard);
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Chart image copied to the clipboard.");
}

// Draws the chart anew at the page size instead of scaling the screen picture, with the values
// already in m_chart.
void KVX_SizeHostsDlg::PrintChart() {
  QPrinter printer(QPrinter::ScreenResolution);
  if (KVX_DialogRunner::Print(printer, this, "Print Chart") != 1) return;
  printer.setDocName(QString::fromUtf8(m_chart.GetTitle()));
  printer.setCreator(KVP_GetProductName(m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE));
  // In portrait the height is 0.6 of the width, so a page 1000 wide gets a picture of 1000 x 600.
  const QSize size = KVX_SizeHistoryDraw::PrintSize(printer);
  QPainter painter;
  if (!painter.begin(&printer)) return;
  DrawChart(&painter, static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()), Qt::white);
  painter.end();
}

void KVX_SizeHostsDlg::SaveReport() {
  if (m_view == nullptr) return;
  char folder[4096];
  // The system disk is the fallback when no user folder can be found. Either one is only a
  // suggestion that the user can change in the file dialog.
  if (!KVX_GetUserDir(folder, sizeof folder)) KVX_GetSystemDisk(folder, sizeof folder);
  char stamp[KVX_NAME_SIZE];
  KVX_GetDateTimeStringEx(stamp, sizeof stamp, "-", "");
  const QString suggested = QString::asprintf("%s/%s %s", folder, m_reportName, stamp);
  QString filter = "*.pdf";
  const QString answer =
      KVX_DialogRunner::GetSaveFileName(this, "Save PDF Report", suggested, "*.pdf", &filter);
  // An empty answer means the user cancelled.
  if (answer.isEmpty()) return;
  char path[4096];
  if (!KVX_NormalizePath(answer.toUtf8().constData(), path, sizeof path, 1)) return;
  if (WriteReport(path) == 1) KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", m_savedMessage);
}

void KVX_SizeHostsDlg::ChartModeChanged(int index) {
  Q_UNUSED(index);
  // Disk space and file count are different values, so the chart data has to be rebuilt.
  if (m_ready) UpdateChart(1);
}

void KVX_SizeHostsDlg::ChartTypeChanged(int index) {
  Q_UNUSED(index);
  // Pie and bars are drawn from the same values, so a redraw is enough.
  if (m_ready) UpdateChart(0);
}
