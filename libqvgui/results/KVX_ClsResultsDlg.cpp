// The report comes before any Qt header: its name pool has a member named
// like a Qt keyword.
#include "libtrestle/cls/KVX_ClsReport.h"
#include "libqvgui/results/KVX_ClsResultsDlg.h"

#include <QColor>
#include <QContextMenuEvent>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libtrestleui/KVP_MainWindow.h"
#include "libtrestleui/KVX_ClsViewLoader.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// Also the icon width of the view, so the two change together.
constexpr int kBarWidth = 100;

// The share is a percentage of the level being shown: 512 of 2048 gives 25.0. Either number being
// zero gives 0.0, which also avoids a division by zero.
QImage RowBar(uint64_t size, uint64_t parentTotal) {
  char percent[260];
  const double share = (size == 0 || parentTotal == 0)
                           ? 0.0
                           : static_cast<double>(size) / static_cast<double>(parentTotal) * 100.0;
  KVX_FormatPercent(share, percent, sizeof(percent));
  return KVX_MakeSizeBar(kBarWidth, size, parentTotal, QString::fromUtf8(percent));
}

}  // namespace

KVX_ClsResultsView::KVX_ClsResultsView(QWidget* parent, KVX_ClsResultsDlg* dialog)
    : QTreeWidget(parent), m_dialog(dialog) {
  KVX_ShowTextsVisibly(this);
}

// The base class handler is not called, so what a right click does is decided by the dialog alone.
void KVX_ClsResultsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

// Builds the widgets but shows no results: rows, totals and the current position come with
// UpdateDialog. The report may be null, in which case the window title has no plugin name.
KVX_ClsResultsDlg::KVX_ClsResultsDlg(KVP_MainWindow* mainWindow, KVP_Config* config, KVP_ConfigUser* user,
                                     KVX_ConfigObj* params, KVX_ClsReport* report)
    : QDialog(mainWindow, Qt::WindowMaximizeButtonHint),
      m_mainWindow(mainWindow),
      m_config(config),
      m_user(user),
      m_params(params),
      m_report(report),
      m_icons(config) {
  setLayout(&m_layout);
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle(KVX_VisibleQText(QString("%1 - File Classification Results")
                                      .arg(QString::fromUtf8(m_report != nullptr ? m_report->GetPluginName() : ""))));

  m_title = new KVX_StatusLabel(this);
  m_title->SetFontSize(13);
  m_title->setFixedHeight(48);
  m_title->SetStatusString(3, "File Classification Results");
  m_layout.addWidget(m_title);

  // Adds the view to m_layout itself, so the place of this call puts it between the title and the
  // line.
  CreateClsView();

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  // Makes a button and appends it to the row, so the order of the calls is the order on screen.
  // Without an icon the button shows its text alone.
  auto button = [this](const char* text, int width, const char* icon) {
    auto* b = new KVX_ToolButton(this, width, text);
    if (icon != nullptr) {
      b->setIcon(QIcon(icon));
    } else {
      b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // Its text whole in a larger font too.
    b->setMinimumWidth(std::max(width, b->sizeHint().width()));
    m_buttons.addWidget(b);
    return b;
  };
  m_btnCharts = button("Charts", 68, ":/images/chart_16px.png");
  m_btnSave = button("Save", 60, ":/images/save_16px.png");
  m_btnCopy = button("Copy", 60, ":/images/file_copy_16px.png");
  m_btnMove = button("Move", 60, ":/images/file_move_16px.png");
  m_btnDelete = button("Delete", 66, ":/images/file_delete_16px.png");
  m_btnUp = button("Up", 48, ":/images/gau_16px.png");
  // There is no group to leave until UpdateDialog or a click opens one.
  m_btnUp->setEnabled(false);

  m_totals = new QLabel(this);
  m_totals->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_totals->setAlignment(Qt::AlignCenter);
  // Without this the label would not paint the white background set in its palette.
  m_totals->setAutoFillBackground(true);
  QPalette palette = m_totals->palette();
  palette.setBrush(QPalette::All, QPalette::Window, QColor("#FFFFFF"));
  m_totals->setPalette(palette);
  m_totals->setFixedHeight(24);
  // The stretch of 1 gives the label the spare width and so pushes Close to the right edge.
  m_buttons.addWidget(m_totals, 1);

  m_btnClose = button("Close", 60, nullptr);
  m_layout.addLayout(&m_buttons);

  connect(m_btnUp, &QToolButton::clicked, this, &KVX_ClsResultsDlg::GoUp);
  connect(m_btnCopy, &QToolButton::clicked, this, &KVX_ClsResultsDlg::CopyFiles);
  connect(m_btnMove, &QToolButton::clicked, this, &KVX_ClsResultsDlg::MoveFiles);
  connect(m_btnDelete, &QToolButton::clicked, this, &KVX_ClsResultsDlg::DeleteFiles);
  connect(m_btnSave, &QToolButton::clicked, this, &KVX_ClsResultsDlg::ExportReport);
  connect(m_btnCharts, &QToolButton::clicked, this, &KVX_ClsResultsDlg::ViewCharts);
  connect(m_btnClose, &QToolButton::clicked, this, &QDialog::accept);
  m_btnClose->setFocus();

  setMinimumSize(640, 372);
  resize(640, 372);
}

// A layout deletes the items it still holds when it is destroyed. m_buttons is a member and was
// not made with new, so it has to be taken out first.
KVX_ClsResultsDlg::~KVX_ClsResultsDlg() { m_layout.removeItem(&m_buttons); }

int KVX_ClsResultsDlg::CreateClsView() {
  m_view = new KVX_ClsResultsView(this, this);
  m_view->setStyleSheet(
      "QTreeView { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
      "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }");
  m_view->setRootIsDecorated(false);
  // Lets Qt measure one row for all of them, which holds only while the rows are equally high.
  m_view->setUniformRowHeights(true);
  // UpdateGroupList sorts the report's lists and adds the rows in that order; sorting in the
  // widget would rearrange them.
  m_view->setSortingEnabled(false);
  // Group rows have no children. Opening a group replaces the contents of the view instead of
  // unfolding a branch.
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setColumnCount(5);
  // Several rows can be selected, and the current row need not be one of them; SelectedCurrent
  // deals with that.
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->header()->setSectionsMovable(false);
  m_view->header()->setStretchLastSection(true);
  m_view->setHeaderLabels({QString(), "Name", "Files", "Size", "Size (%)"});
  m_view->setColumnWidth(0, 22);
  m_view->setColumnWidth(1, 240);
  m_view->setColumnWidth(2, 70);
  m_view->setColumnWidth(3, 92);
  // A nominal width, because the last section stretches to fill the view.
  m_view->setColumnWidth(4, 10);
  m_view->setIconSize(QSize(kBarWidth, 16));
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_ClsResultsDlg::ItemClicked);
  m_layout.addWidget(m_view);
  return 1;
}

void KVX_ClsResultsDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The name column takes up the change in width. The fixed 340 covers the other columns and the
  // margins: a 640 wide window gives 300, and the minimum width keeps it from falling below that.
  m_view->setColumnWidth(1, width() - 340);
}

// Goes back to the top level and reads the module from the report again. The filter state is left
// alone. When the module has exactly one group, that group is opened at once, and Up is enabled
// because the view already stands one level down.
int KVX_ClsResultsDlg::UpdateDialog() {
  m_module = m_report != nullptr ? m_report->GetResultsModule() : nullptr;
  m_currentGroup = nullptr;
  m_currentClass = nullptr;
  m_viewMode = 0;
  if (m_module != nullptr && m_module->GetGroupList()->Count() == 1)
    m_module->GetGroupList()->GetHeadItem(&m_currentGroup);
  m_btnUp->setEnabled(m_currentGroup != nullptr);
  UpdateClsView(0);
  UpdateStatus();
  return 1;
}

int KVX_ClsResultsDlg::UpdateClsView(int /*unused*/) {
  // 0 lists groups and classes, 1 lists the files of m_currentClass. Another value is reported and
  // leaves the rows as they are.
  switch (m_viewMode) {
    case 0:
      return UpdateGroupList();
    case 1:
      return UpdateFileList();
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsResultsDlg::UpdateClsView: Invalid view mode - %lu",
                 static_cast<unsigned long>(m_viewMode));
      return 0;
  }
}

// The row has no parent yet; the view takes it over when it is added. data is kept as a plain void
// pointer that the row does not own, so it is good only as long as the report keeps the object,
// and the row's type tells a group from a class.
QTreeWidgetItem* KVX_ClsResultsDlg::MakeRow(int type, const char* name, uint32_t files, uint64_t size,
                                            uint64_t parentTotal, void* data) {
  // Loaded on the first call and shared by the later rows.
  static const QIcon folder(":/images/folder_16px.png");
  auto* row = new QTreeWidgetItem(type);
  row->setData(0, Qt::UserRole, QVariant::fromValue(data));
  row->setIcon(0, folder);
  row->setText(1, QString::fromUtf8(name));
  char text[260];
  std::snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(files));
  row->setText(2, QString::fromLatin1(text));
  // The buffer can be used again because setText has already been given its own string of the
  // count.
  KVX_FormatSize(size, text, sizeof(text));
  row->setText(3, QString::fromUtf8(text));
  row->setData(4, Qt::DecorationRole, RowBar(size, parentTotal));
  return row;
}

int KVX_ClsResultsDlg::UpdateGroupList() {
  m_view->clear();
  // Having nothing to show counts as success and leaves an empty view.
  if (m_report == nullptr || m_module == nullptr || m_report->GetTotalFiles() == 0) return 1;
  const uint32_t sortMode = m_report->GetSortingMode();
  QList<QTreeWidgetItem*> rows;
  KVX_List<KVX_ClsResultsGroup*>* groups = nullptr;
  // The total of the level being shown. Groups and classes are measured against the same number,
  // so their bars can be compared.
  uint64_t parentTotal = 0;
  if (m_currentGroup == nullptr) {
    // Sorting works on the report's own list and has to come before the walk below, which takes
    // the rows in list order.
    m_module->SortGroupList(sortMode, m_filterActive);
    groups = m_module->GetGroupList();
    parentTotal = m_module->GetTotalSpace();
  } else {
    m_currentGroup->SortGroupList(sortMode, m_filterActive);
    m_currentGroup->SortClassList(sortMode, m_filterActive);
    groups = m_currentGroup->GetGroupList();
    parentTotal = m_currentGroup->GetTotalSize();
  }
  for (auto* item = groups->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ClsResultsGroup* group = item->GetPayload();
    // Groups without files get no row; the same goes for classes below.
    if (group->GetFileCount() == 0) continue;
    rows.append(MakeRow(kGroupRow, group->GetGroupName(), group->GetFileCount(), group->GetTotalSize(), parentTotal,
                        group));
  }
  // Classes belong to a group, so the module level shows groups only. Inside a group they follow
  // its subgroups.
  if (m_currentGroup != nullptr) {
    for (auto* item = m_currentGroup->GetClassList()->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_ClsResultsClass* cls = item->GetPayload();
      if (cls->GetFileCount() == 0) continue;
      rows.append(
          MakeRow(kClassRow, cls->GetClassNameA(), cls->GetFileCount(), cls->GetTotalSize(), parentTotal, cls));
    }
  }
  m_view->addTopLevelItems(rows);
  return 1;
}

int KVX_ClsResultsDlg::UpdateFileList() {
  m_view->clear();
  // The view has been emptied by now, so without a class or its file pool it stays blank.
  if (m_currentClass == nullptr || m_currentClass->GetFilePool() == nullptr) return 0;
  KVX_ClsViewLoader loader(&m_icons);
  return loader.UpdateFileView(this, m_view, m_report, m_currentClass, m_filterActive);
}

int KVX_ClsResultsDlg::UpdateStatus() {
  const char* name = "";
  uint32_t files = 0;
  uint64_t size = 0;
  // The innermost open level wins. The class is tested first because m_currentGroup stays set
  // while a class is open. With nothing open the name is empty and the count is 0.
  if (m_currentClass != nullptr) {
    name = m_currentClass->GetClassNameA();
    files = m_currentClass->GetFileCount();
    size = m_currentClass->GetTotalSize();
  } else if (m_currentGroup != nullptr) {
    name = m_currentGroup->GetGroupName();
    files = m_currentGroup->GetFileCount();
    size = m_currentGroup->GetTotalSize();
  } else if (m_module != nullptr) {
    name = m_module->GetModuleName();
    files = m_module->GetTotalFiles();
    size = m_module->GetTotalSpace();
  }
  char sizeText[260];
  KVX_FormatSize(size, sizeText, sizeof(sizeText));
  char text[520];
  std::snprintf(text, sizeof(text), "%lu File%s / %s", static_cast<unsigned long>(files), files == 1 ? "" : "s",
                sizeText);
  m_totals->setText(QString::fromUtf8(text));
  // Whole: the field asks for its text's width and the window grows to
  // what the row then needs (a centred text cut would lose both ends).
  const int frame = 2 * m_totals->frameWidth() + 2 * m_totals->fontMetrics().horizontalAdvance(QLatin1Char(' '));
  m_totals->setMinimumWidth(m_totals->fontMetrics().horizontalAdvance(m_totals->text()) + frame);
  m_totals->setFixedHeight(std::max(24, m_totals->fontMetrics().height() + 2 * m_totals->frameWidth() + 4));
  // Makes the layout drop its cached sizes, so the minimum asked for next includes the label's new
  // width. The window is only ever widened here and does not shrink back for a shorter text.
  m_layout.invalidate();
  const int needed = m_layout.totalMinimumSize().width();
  if (width() < needed) resize(needed, height());
  m_title->SetStatusString(3, QString::fromUtf8(name));
  return 1;
}

// A Ctrl-click can deselect a row and still leave it current, so being current is not enough.
// Returns null in that case, and the callers then do nothing.
QTreeWidgetItem* KVX_ClsResultsDlg::SelectedCurrent() const {
  QTreeWidgetItem* item = m_view->currentItem();
  return (item != nullptr && item->isSelected()) ? item : nullptr;
}

void KVX_ClsResultsDlg::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) {
  // The current row decides, not the one under the pointer.
  QTreeWidgetItem* item = SelectedCurrent();
  if (item == nullptr) return;
  // A copy of the name, needed because opening a group or class clears the view and deletes this
  // item while the name is still in use.
  const QByteArray text = KVX_NameCell(item, 1);
  switch (item->type()) {
    case kGroupRow:
      GroupClicked(text.constData());
      break;
    case kClassRow:
      ClassClicked(text.constData());
      break;
    case kFileRow:
      FileProperties(text.constData());
      break;
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ClsResultsDlg::ItemClicked: Invalid item type - %d", item->type());
      break;
  }
}

// Does for the current row what a double click does, but only when it is a group. The temporary
// byte array lives until the call returns, so the pointer stays good even though the view is
// cleared meanwhile.
void KVX_ClsResultsDlg::OpenGroup() {
  QTreeWidgetItem* item = SelectedCurrent();
  if (item != nullptr && item->type() == kGroupRow) GroupClicked(item->text(1).toUtf8().constData());
}

// The counterpart for class rows; other rows are ignored.
void KVX_ClsResultsDlg::OpenClass() {
  QTreeWidgetItem* item = SelectedCurrent();
  if (item != nullptr && item->type() == kClassRow) ClassClicked(item->text(1).toUtf8().constData());
}

// Searches by exact name among the groups of the level being shown, and the first match wins. On
// failure the current level stays as it was.
int KVX_ClsResultsDlg::GroupClicked(const char* name) {
  if (m_module == nullptr || name == nullptr) return 0;
  KVX_List<KVX_ClsResultsGroup*>* groups =
      m_currentGroup != nullptr ? m_currentGroup->GetGroupList() : m_module->GetGroupList();
  KVX_ClsResultsGroup* found = nullptr;
  for (auto* item = groups->GetHead(); item != nullptr; item = item->GetNext()) {
    if (std::strcmp(item->GetPayload()->GetGroupName(), name) == 0) {
      found = item->GetPayload();
      break;
    }
  }
  if (found == nullptr) {
    if (m_currentGroup != nullptr)
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access class group - %s", name);
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access group - %s", name);
    return 0;
  }
  // Has to be set before the refresh, since both update calls read it. m_viewMode needs no change,
  // as group rows are listed only in mode 0.
  m_currentGroup = found;
  UpdateClsView(0);
  UpdateStatus();
  m_btnUp->setEnabled(true);
  return 1;
}

// Classes are looked up in the open group, so the call fails at module level.
int KVX_ClsResultsDlg::ClassClicked(const char* name) {
  if (m_currentGroup == nullptr || name == nullptr) return 0;
  KVX_ClsResultsClass* found = nullptr;
  for (auto* item = m_currentGroup->GetClassList()->GetHead(); item != nullptr; item = item->GetNext()) {
    if (std::strcmp(item->GetPayload()->GetClassNameA(), name) == 0) {
      found = item->GetPayload();
      break;
    }
  }
  if (found == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to access class - %s", name);
    m_currentClass = nullptr;
    return 0;
  }
  m_currentClass = found;
  // The class and the mode must both be set before UpdateClsView, which chooses the file list by
  // the mode and fills it from the class.
  m_viewMode = 1;
  UpdateClsView(0);
  UpdateStatus();
  m_btnUp->setEnabled(true);
  return 1;
}

// Goes up one level per call. From the files it returns to the group the class was opened in,
// which m_currentGroup still holds; from a group it goes to the parent, where null means the
// module level.
void KVX_ClsResultsDlg::GoUp() {
  if (m_viewMode == 1) {
    m_viewMode = 0;
    m_currentClass = nullptr;
  } else if (m_currentGroup != nullptr) {
    m_currentGroup = m_currentGroup->GetParentGroup();
  }
  // Up stays enabled as long as some group is open.
  m_btnUp->setEnabled(m_currentGroup != nullptr);
  UpdateClsView(0);
  UpdateStatus();
}

// Clears the state only. Rows already shown stay until the next UpdateClsView.
int KVX_ClsResultsDlg::ClsResetFilter() {
  m_filterActive = 0;
  m_filterLevel = 0;
  m_filterClassLevel = 0;
  return 1;
}
