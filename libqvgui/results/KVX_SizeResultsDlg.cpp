// The frame of the results window: toolbar, splitter, status bar, the first
// fill, the timer that follows the classifier, and the question asked before
// commands touch the disk items of a report made elsewhere or on another day.
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libqvgui/results/KVX_QvgTopFiles.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTimerEvent>
#include <QToolButton>
#include <algorithm>
#include <cstdio>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvgui/results/KVX_SizeView.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ReportInfoDlgEx.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

// Each widget is built here, in the order it appears on screen, but the report gives up only its
// flags, command name and sorting mode. The rows come later, from UpdateDialog. The configuration,
// options and rules are kept as plain pointers, some of them in the classifier too, so they must
// outlive the window.
KVX_SizeResultsDlg::KVX_SizeResultsDlg(QWidget* parent, KVP_MainWindow* mainWindow, KVP_Config* config,
                                       KVX_SizeConfigUser* user, KVX_ConfigObj* options, KVX_SizeReport* report,
                                       KVX_SearchRuleSet* customRules)
    : QDialog(parent, mainWindow != nullptr ? Qt::WindowMaximizeButtonHint : Qt::WindowMinMaxButtonsHint),
      m_mainWindow(mainWindow),
      m_config(config),
      m_user(user),
      m_options(options),
      m_customRules(customRules),
      m_report(report),
      m_filterRules(user),
      m_classifier(config, user, options, customRules),
      m_viewIcons(config),
      m_clsIcons(config),
      m_mainLayout(QBoxLayout::TopToBottom, this),
      m_toolLayout(QBoxLayout::LeftToRight) {
  m_filterRules.SetRuleLogic(0);
  m_clsIcons.SetFileSpecificIcons(0);
  setSizeGripEnabled(true);
  // The flag is 1 only when the report is both from this day and from this computer;
  // CheckReportValid then never asks. Without a report the defaults stay: 0, an empty command name
  // and sort mode 0.
  if (m_report != nullptr) {
    m_localReport = (m_report->IsCurrent() != 0 && m_report->IsLocal() != 0) ? 1 : 0;
    m_commandName = m_report->GetCommandName();
    m_clsSortMode = m_report->GetSortingMode();
  }
  setWindowTitle(KVX_VisibleName(m_commandName));

  m_mainLayout.setContentsMargins(0, 0, 0, 0);
  m_mainLayout.setSpacing(0);
  m_mainLayout.addSpacing(2);
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(4);
  // The stretch of 1 is harmless here: the fixed height of 4 keeps the line from taking space that
  // belongs to the splitter.
  m_mainLayout.addWidget(line, 1);
  m_mainLayout.addSpacing(1);
  m_mainLayout.addLayout(&m_toolLayout);

  m_toolLayout.setSpacing(2);
  m_btnClassify = AddToolBarButton("Classify", ":/images/tamvor_32px.png", 58);
  connect(m_btnClassify, &QToolButton::clicked, this, &KVX_SizeResultsDlg::ClassifyFiles);
  m_btnSearch = AddToolBarButton("Search", ":/images/search_32px.png", 58);
  connect(m_btnSearch, &QToolButton::clicked, this, &KVX_SizeResultsDlg::SearchFiles);
  AddToolBarSeparator();
  m_btnUp = AddToolBarButton("Up", ":/images/up_32px.png", 58);
  connect(m_btnUp, &QToolButton::clicked, this, &KVX_SizeResultsDlg::GoUp);
  AddToolBarSeparator();
  m_btnSlides = AddToolBarButton("Slides", ":/images/slides_32px.png", 58);
  connect(m_btnSlides, &QToolButton::clicked, this, &KVX_SizeResultsDlg::ViewSlides);
  m_btnCharts = AddToolBarButton("Charts", ":/images/chart_32px.png", 58);
  // With an instant popup a press opens the menu, so the button's own click is left unconnected.
  // The work hangs on the menu's triggered signal, whose action carries the mode.
  m_btnCharts->setPopupMode(QToolButton::InstantPopup);
  auto* chartsMenu = new QMenu(m_btnCharts);
  InitChartsMenu(chartsMenu);
  m_btnCharts->setMenu(chartsMenu);
  connect(chartsMenu, &QMenu::triggered, this, &KVX_SizeResultsDlg::ChartsMenuTriggered);
  m_btnTopFiles = AddToolBarButton("Top Files", ":/images/reports_32px.png", 58);
  m_btnTopFiles->setPopupMode(QToolButton::InstantPopup);
  // setMenu does not take ownership; the button as parent is what frees the menu.
  auto* topMenu = new QMenu(m_btnTopFiles);
  KVX_QvgInitTopFilesMenu(topMenu);
  m_btnTopFiles->setMenu(topMenu);
  connect(topMenu, &QMenu::triggered, this, &KVX_SizeResultsDlg::TopFilesMenuTriggered);
  AddToolBarSeparator();
  m_btnSave = AddToolBarButton("Save", ":/images/save_32px.png", 58);
  connect(m_btnSave, &QToolButton::clicked, this, &KVX_SizeResultsDlg::SaveReport);
  m_btnExport = AddToolBarButton("Export", ":/images/database_32px.png", 61);
  connect(m_btnExport, &QToolButton::clicked, this, &KVX_SizeResultsDlg::ExportToDatabase);
  AddToolBarSeparator();
  m_btnCopy = AddToolBarButton("Copy", ":/images/file_copy_32px.png", 62);
  connect(m_btnCopy, &QToolButton::clicked, this, &KVX_SizeResultsDlg::CopyFiles);
  m_btnMove = AddToolBarButton("Move", ":/images/file_move_32px.png", 63);
  connect(m_btnMove, &QToolButton::clicked, this, &KVX_SizeResultsDlg::MoveFiles);
  m_btnDelete = AddToolBarButton("Delete", ":/images/file_delete_32px.png", 63);
  connect(m_btnDelete, &QToolButton::clicked, this, &KVX_SizeResultsDlg::DeleteFiles);
  AddToolBarSeparator();
  m_btnInfo = AddToolBarButton("Info", ":/images/options_32px.png", 58);
  connect(m_btnInfo, &QToolButton::clicked, this, &KVX_SizeResultsDlg::ViewReportInfo);
  m_btnActions = AddToolBarButton("Actions", ":/images/action_32px.png", 58);
  connect(m_btnActions, &QToolButton::clicked, this, &KVX_SizeResultsDlg::PreviewActions);
  // Off until UpdateDialog has seen that the report holds actions.
  m_btnActions->setEnabled(false);
  // The stretch at the tail takes the spare width and keeps the buttons packed to the left. A
  // button added after it would land at the right edge.
  m_toolLayout.addStretch(1);

  auto* line2 = new QFrame(this);
  line2->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line2->setFixedHeight(4);
  m_mainLayout.addWidget(line2, 1);
  m_mainLayout.addSpacing(3);
  m_splitter = new QSplitter(Qt::Vertical, this);
  m_splitter->setChildrenCollapsible(false);
  m_splitter->setHandleWidth(3);
  m_mainLayout.addWidget(m_splitter, 1);

  CreateSizeView();
  CreateClsPanel();
  CreateClsView();
  // The heights go to the panes from top to bottom, size view, category panel, category view, and
  // a value without a pane is ignored. So all three must be in the splitter by now.
  m_splitter->setSizes({400, 20, 164});

  auto* status = new QStatusBar(this);
  // The dialog already has a size grip of its own, switched on above; the status bar would show a
  // second one.
  status->setSizeGripEnabled(false);
  m_statusIcon = new QLabel(status);
  m_statusIcon->setFixedSize(18, 18);
  m_statusIcon->setAlignment(Qt::AlignCenter);
  m_statusIcon->setPixmap(QPixmap(":/images/ready_16px.png"));
  status->addWidget(m_statusIcon, 0);
  m_statusCount = new QLabel(status);
  // Only a starting width: UpdateStatusString sets it again for each text, with 140 as the floor.
  m_statusCount->setFixedSize(140, 18);
  m_statusCount->setIndent(6);
  status->addWidget(m_statusCount, 0);
  m_statusPath = new QLabel(status);
  m_statusPath->setFixedHeight(18);
  m_statusPath->setIndent(6);
  m_statusPath->setText("Storage Analysis Results");
  status->addWidget(m_statusPath, 1);
  m_mainLayout.addWidget(status, 0);

  setMinimumSize(808, 542);
  resize(808, 542);
}

// A classification may still be walking the report's tree, so it is stopped before the report can
// go. Deletion happens only on request through SetDeleteReport, and then the report must come from
// new; otherwise it stays with the caller.
KVX_SizeResultsDlg::~KVX_SizeResultsDlg() {
  m_classifier.StopProcess();
  if (m_deleteReport != 0 && m_report != nullptr) {
    delete m_report;
    m_report = nullptr;
  }
  // The layouts are members and go before the dialog; the main layout must
  // not delete the nested one as its item.
  m_mainLayout.removeItem(&m_toolLayout);
}

// Adds the button at the tail of the tool layout, so the order of the calls is the order on
// screen. The dialog is the parent and frees the button; the returned pointer is for connecting
// and enabling only.
QToolButton* KVX_SizeResultsDlg::AddToolBarButton(const char* text, const char* icon, unsigned long minWidth) {
  auto* button = new QToolButton(this);
  button->setText(QString::fromUtf8(text));
  button->setAutoRaise(true);
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIcon(QIcon(QString::fromUtf8(icon)));
  button->setMinimumWidth(static_cast<int>(minWidth));
  m_toolLayout.addWidget(button, 0);
  return button;
}

int KVX_SizeResultsDlg::AddToolBarSeparator() {
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
  line->setFixedWidth(6);
  m_toolLayout.addWidget(line);
  return 1;
}

// Without a report it returns 0 before touching anything. When the timer fails it also returns 0,
// but by then the view and the status bar are filled.
int KVX_SizeResultsDlg::UpdateDialog() {
  if (m_report == nullptr) return 0;
  KVX_SizeTree* level = m_report->GetSizeTree();
  // Walks down while a level lists exactly one item and that item has a subtree. If the root lists
  // only C:, C: lists only Data and Data lists three items, the walk ends at Data. An empty level,
  // or one with a lone item without a subtree, ends it too.
  for (;;) {
    const tagKVX_SIZE_LIST* list = level->GetItemList();
    if (list->count != 1 || list->first == nullptr || list->first->subtree == nullptr) break;
    level = list->first->subtree;
  }
  m_currentDir = level;
  // An entry belongs to the level it was picked from, so none may be carried over to the new one.
  m_currentEntry = nullptr;
  m_btnUp->setEnabled(m_currentDir->GetParentTree() != nullptr);
  m_btnSave->setEnabled(true);
  m_btnActions->setEnabled(m_report->GetActionCount() != 0);
  // The caller shows this window only after UpdateDialog has succeeded, so the loading windows are
  // sent to the main window instead. The level is classified in the same go.
  UpdateSizeView(1, 1);
  UpdateStatusString();
  // A second call keeps the timer that is already running instead of adding another. startTimer
  // gives 0 on failure, which is why 0 can stand for "no timer".
  if (m_updateTimer == 0) m_updateTimer = startTimer(100);
  if (m_updateTimer == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start update timer");
    return 0;
  }
  return 1;
}

// Works from m_currentDir and m_filterActive alone, so it has to be called again whenever either
// changes. While a filter is active both the count and the size are those of the filtered files.
int KVX_SizeResultsDlg::UpdateStatusString() {
  if (m_currentDir == nullptr) {
    m_statusCount->clear();
    m_statusPath->clear();
    return 1;
  }
  unsigned long files = m_filterActive ? m_currentDir->GetFilterFiles() : m_currentDir->GetTotalFiles();
  uint64_t space = m_filterActive ? m_currentDir->GetFilterSpace() : m_currentDir->GetTotalSpace();
  char sizeText[260];
  KVX_FormatSize(space, sizeText, sizeof(sizeText));
  char count[400];
  // Only a count of 1 drops the plural: "1 File", but "0 Files" and "2 Files".
  std::snprintf(count, sizeof(count), "%lu File%s, %s", files, files == 1 ? "" : "s", sizeText);
  m_statusCount->setText(QString::fromUtf8(count));
  // As wide as its text in the label's font: the counts of a big folder
  // never lose their unit.
  const int needed = m_statusCount->fontMetrics().horizontalAdvance(m_statusCount->text()) +
                     m_statusCount->indent() + 2 * m_statusCount->margin() + 6;
  // A text 150 pixels wide with indent 6 and no margin needs 150 + 6 + 0 + 6 = 162 and gets it;
  // one of 60 needs 72 and gets 140. The label therefore shrinks back after a wide count.
  m_statusCount->setFixedWidth(std::max(140, needed));

  char path[4096];
  uint32_t length = 0;
  // A name that cannot be built is treated like an empty one, and both show the general title
  // below.
  if (m_currentDir->BuildFullNameEx(path, sizeof(path), &length) == 0) path[0] = 0;
  if (path[0] == 0) {
    m_statusPath->setText("Disk Space Analysis Results");
  } else {
    QString text = KVX_VisibleName(path);
    // A drive name such as C: shows as C:\ .
    if (text.size() > 1 && text.endsWith(QLatin1Char(':'))) text += QLatin1Char('\\');
    m_statusPath->setText(text);
  }
  return 1;
}

// Qt may deliver ticks of other timers here, so only the own id leads to ClsPoll and the rest go
// to the base class. Ticks arrive through the event loop, so the poll runs on the window's thread.
void KVX_SizeResultsDlg::timerEvent(QTimerEvent* event) {
  if (m_updateTimer == 0 || event->timerId() != m_updateTimer) {
    QDialog::timerEvent(event);
    return;
  }
  ClsPoll();
}

void KVX_SizeResultsDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Column 1 takes what is left after a fixed share for the rest of the row. At the starting width
  // of 808 that is 342 here and 438 in the category view; the minimum width keeps both from
  // falling lower. A change to the other columns' widths has to be matched in these numbers.
  if (m_sizeView != nullptr) m_sizeView->header()->resizeSection(1, width() - 466);
  if (m_clsView != nullptr) m_clsView->header()->resizeSection(1, width() - 370);
}

void KVX_SizeResultsDlg::ViewReportInfo() {
  if (m_report == nullptr) return;
  KVX_ReportInfoDlgEx dialog(this, m_report->GetReportTitle());
  dialog.InitDialog(m_report);
  KVX_DialogRunner::Run(dialog);
}

// Three cases pass without a question: a report of this computer and day, an earlier "Yes to All",
// and no report at all.
int KVX_SizeResultsDlg::CheckReportValid() {
  if (m_localReport != 0 || m_confirm == 0 || m_report == nullptr) return 1;
  QString question;
  // head serves as the format string, so it must be a literal with exactly one %s; a null value
  // prints as nothing. Each call replaces the question instead of adding to it.
  auto build = [&question](const char* head, const char* value) {
    char first[600];
    std::snprintf(first, sizeof(first), head, value != nullptr ? value : "");
    question = QString::fromUtf8(first) +
               QString::fromUtf8("currenttly displayed files and directories may be not available.\n") +
               QString::fromUtf8("Are you sure you want to perform the selected operation?");
  };
  if (m_report->IsLocal() == 0) build("The report was created on a different computer (%s) and\nthe ", m_report->GetHostName());
  if (m_report->IsCurrent() == 0) build("The report was created on a different date (%s) and\nthe ", m_report->GetDate());
  // m_localReport was taken in the constructor. If the report passes both checks by now, there is
  // nothing left to ask.
  if (question.isEmpty()) return 1;
  QMessageBox::StandardButton answer =
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", question,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, QMessageBox::NoButton);
  if (answer == QMessageBox::Yes) return 1;
  // Remembered in this window only: m_confirm starts at 1 again in the next one.
  if (answer == QMessageBox::YesToAll) {
    m_confirm = 0;
    return 1;
  }
  return 0;
}
