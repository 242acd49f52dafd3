/*
 * Shows the servers a network search found, with share counts and disk space, and starts analyses
 * or saves reports for them. The data lives in the manager's list, which m_servers points to; rows
 * only picture it, and RowServer leads from a row back to its server by host name. Changes
 * therefore go to the manager or a server first, and UpdateServerList and UpdateStatus redraw from
 * there. Sorting works alike: the manager sorts, then the rows are rebuilt in that order. A batch
 * analysis gathers servers, commands and shares into one named command, adds it through
 * m_interface and starts it.
 */
#include "qvconsole/dialogs/KVX_SizeNetDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchHost.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestle/net/KVX_NetEnumReporter.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/net/KVX_NetEnumDlg.h"
#include "libtrestleui/net/KVX_NetworkServerDlg.h"
#include "libtrestleui/net/KVX_SelectCommandDlg.h"
#include "qvconsole/dialogs/KVX_BatchProcessDlg.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

namespace {

const char* const kBatchNotDone = "The batch analysis was not started";

constexpr int kColumns = 9;
constexpr int kBarWidth = 80;
constexpr int kBarHeight = 14;

QString SizeText(uint64_t bytes) {
  char text[64] = {};
  return QString::fromUtf8(KVX_FormatSize(bytes, text, sizeof(text)));
}

// Ascending and descending sort mode of each column; column 0 sorts nothing.
struct ColumnModes {
  // In each sorting column the ascending mode is even and the descending one is that plus 1;
  // ViewSectionClicked reads the direction from the lowest bit, so new modes must keep this.
  unsigned long ascending;
  unsigned long descending;
  // Direction of the first click: ascending for the two text columns, descending for counts and
  // sizes, so the largest come first.
  bool startsAscending;
};
// Indexed by view column, so it must stay in step with the header labels: entry 5, Total, is {6,
// 7}, and entry 2, Comment, is {14, 15}.
constexpr ColumnModes kColumnModes[kColumns] = {
    {0, 0, true},    {0, 1, true},    {14, 15, true},  {2, 3, false}, {4, 5, false},
    {6, 7, false},   {8, 9, false},   {10, 11, false}, {12, 13, false}};

// The right edge of the bar's fill: free of total over 78 pixels, 0 when the
// total is 0. Quotas and sizes read at different moments can report more
// free space than the share holds: the fill stays inside the frame.
int FillWidth(uint64_t total, uint64_t free) {
  // With 250 free of 1000 the edge is 78 * 0.25 = 19.5, cut to 19; with 1200 free of 1000 it is
  // 78. The product is taken in double, as 78 times a huge byte count could overflow uint64_t.
  if (total == 0) return 0;
  const uint64_t shown = std::min(free, total);
  return static_cast<int>(78.0 * static_cast<double>(shown) / static_cast<double>(total));
}

// Rounds to a whole number within 0 to 100: 24.6 gives "25 %" and 130 gives "100 %". FreeSpaceBar
// cuts the text at the space to get the number back, so the format must keep it.
QString PercentText(double percent) {
  char text[32] = {};
  snprintf(text, sizeof(text), "%.0f %c", std::clamp(percent, 0.0, 100.0), '%');
  return QString::fromLatin1(text);
}

}  // namespace

KVX_SizeServersView::KVX_SizeServersView(KVX_SizeNetDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) { KVX_ShowTextsVisibly(this); }

void KVX_SizeServersView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

// m_servers is fetched once; later redraws walk it without asking the manager again, so they count
// on SortServers reordering that same list. Without a manager it is null and the view stays empty.
KVX_SizeNetDlg::KVX_SizeNetDlg(QWidget* parent, KVX_QuorvellaCln* window, KVP_Config* config,
                               KVX_SizeConfigUser* user, KVX_QuorvellaInterface* iface, KVX_NetEnumManager* manager)
    : QDialog(parent),
      m_window(window),
      m_config(config),
      m_user(user),
      m_manager(manager),
      m_interface(iface),
      m_servers(manager != nullptr ? manager->GetServerList() : nullptr) {
  setLayout(&m_layout);
  setWindowTitle("Network Servers and NAS Storage Devices");
  setSizeGripEnabled(true);
  setMinimumSize(720, 360);
  resize(720, 360);

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Network Servers and NAS Storage Devices");
  m_layout.addWidget(m_status);

  m_view = new KVX_SizeServersView(this, this);
  KVX_ClnInitListView(m_view, "QTreeView");
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setColumnCount(kColumns);
  m_view->setHeaderLabels({QString(), "Server", "Comment", "Shares", "Selected", "Total", "Used", "Free", "Free (%)"});
  // The Server column holds "address:port" whole.
  const int widths[kColumns] = {24, 136, 94, 60, 60, 76, 76, 76, 60};
  for (int column = 0; column < kColumns; ++column) m_view->setColumnWidth(column, widths[column]);
  m_view->setIconSize(QSize(kBarWidth, kBarHeight));
  m_view->header()->setSectionsClickable(true);
  m_view->header()->setSortIndicatorShown(false);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeNetDlg::ServerClicked);
  connect(m_view->header(), &QHeaderView::sectionClicked, this, &KVX_SizeNetDlg::ViewSectionClicked);
  m_layout.addWidget(m_view);

  KVX_ClnAddRule(this, &m_layout);

  auto* buttons = new QHBoxLayout();
  m_analyze = new KVX_ToolButton(this, 60, "Analyze ...");
  m_analyze->SetIcon(":/images/analyze_16px.png");
  m_batch = new KVX_ToolButton(this, 60, "Batch ...");
  m_batch->SetIcon(":/images/play_16px.png");
  m_save = new KVX_ToolButton(this, 60, "Save");
  m_save->SetIcon(":/images/save_16px.png");
  m_selectAll = new KVX_ToolButton(this, 80, "Select All");
  m_selectAll->SetIcon(":/images/select_16px.png");
  m_unselectAll = new KVX_ToolButton(this, 80, "Unselect All");
  m_viewLog = new KVX_ToolButton(this, 68, "View Log");
  m_close = new KVX_ToolButton(this, 60, "Close");

  m_saveMenu = new QMenu(this);
  // Each entry pairs a menu text with a member function, so a new format needs an entry here and a
  // slot; array order is menu order.
  struct SaveEntry {
    const char* text;
    const char* icon;
    void (KVX_SizeNetDlg::*slot)();
  };
  const SaveEntry servers[] = {
      {"Servers to HTML Report ...", ":/images/file_html_16px.png", &KVX_SizeNetDlg::SaveServerListHtml},
      {"Servers to PDF Report ...", ":/images/file_pdf_16px.png", &KVX_SizeNetDlg::SaveServerListPdf},
      {"Servers to Excel Report ...", ":/images/file_excel_16px.png", &KVX_SizeNetDlg::SaveServerListExcel},
      {"Servers to Text Report ...", ":/images/file_text_16px.png", &KVX_SizeNetDlg::SaveServerListText},
      {"Servers to CSV Report ...", ":/images/file_csv_16px.png", &KVX_SizeNetDlg::SaveServerListCsv}};
  const SaveEntry shares[] = {
      {"Shares to HTML Report ...", ":/images/file_html_16px.png", &KVX_SizeNetDlg::SaveShareListHtml},
      {"Shares to PDF Report ...", ":/images/file_pdf_16px.png", &KVX_SizeNetDlg::SaveShareListPdf},
      {"Shares to Excel Report ...", ":/images/file_excel_16px.png", &KVX_SizeNetDlg::SaveShareListExcel},
      {"Shares to Text Report ...", ":/images/file_text_16px.png", &KVX_SizeNetDlg::SaveShareListText},
      {"Shares to CSV Report ...", ":/images/file_csv_16px.png", &KVX_SizeNetDlg::SaveShareListCsv}};
  for (const SaveEntry& entry : servers) m_saveMenu->addAction(QIcon(entry.icon), entry.text, this, entry.slot);
  m_saveMenu->addSeparator();
  for (const SaveEntry& entry : shares) m_saveMenu->addAction(QIcon(entry.icon), entry.text, this, entry.slot);
  m_save->setMenu(m_saveMenu);
  m_save->setPopupMode(QToolButton::InstantPopup);

  connect(m_analyze, &QToolButton::clicked, this, &KVX_SizeNetDlg::AnalyzeDiskSpace);
  connect(m_batch, &QToolButton::clicked, this, &KVX_SizeNetDlg::BatchAnalyze);
  connect(m_selectAll, &QToolButton::clicked, this, &KVX_SizeNetDlg::SelectAllShares);
  connect(m_unselectAll, &QToolButton::clicked, this, &KVX_SizeNetDlg::UnselectAllShares);
  connect(m_viewLog, &QToolButton::clicked, this, &KVX_SizeNetDlg::ViewNetworkSearchLog);
  connect(m_close, &QToolButton::clicked, this, &QDialog::accept);
  buttons->addWidget(m_analyze);
  buttons->addWidget(m_batch);
  buttons->addWidget(m_save);
  buttons->addStretch();
  buttons->addWidget(m_selectAll);
  buttons->addWidget(m_unselectAll);
  buttons->addWidget(m_viewLog);
  buttons->addStretch();
  buttons->addWidget(m_close);
  m_layout.addLayout(buttons);
  m_close->setFocus();
}

KVX_SizeNetDlg::~KVX_SizeNetDlg() = default;

// Mode 7 is Total descending in kColumnModes. m_sortMode must match what the manager was given, as
// a later click compares against it: the first click on Total then turns the order to ascending,
// mode 6.
int KVX_SizeNetDlg::FillDialog() {
  m_sortMode = 7;
  if (m_manager != nullptr) m_manager->SortServers(7);
  UpdateStatus();
  UpdateServerList();
  return 1;
}

// One server without selected shares reads "1 Network Server or NAS Storage Device, No Selected
// Shares"; three servers with one share read "3 Network Servers or NAS Storage Devices, 1 Selected
// Share". A missing manager counts as zero of both.
int KVX_SizeNetDlg::UpdateStatus() {
  const unsigned long servers = m_manager != nullptr ? m_manager->GetServerCount() : 0;
  const unsigned long shares = m_manager != nullptr ? m_manager->GetSelectedShares() : 0;
  char count[32] = "No";
  if (shares != 0) snprintf(count, sizeof(count), "%lu", shares);
  const char* plural = servers == 1 ? "" : "s";
  char text[260] = {};
  snprintf(text, sizeof(text), "%lu Network Server%s or NAS Storage Device%s, %s Selected Share%s", servers, plural,
           plural, count, shares == 1 ? "" : "s");
  m_status->SetStatusString(shares > 0 ? 3 : 7, text);
  return 1;
}

// The error limit is tested first, since a value below it is normally below the warning limit too.
// Both tests are strict: with limits 5 and 10, a lowest percentage of 4 gives the error icon, 5
// gives the warning and 10 gives neither. A total of 0 or a missing user skips both, and free
// space alone picks ready or idle.
const char* KVX_SizeNetDlg::GetStateIcon(const KVX_NetEnumServer* server, const KVX_SizeConfigUser* user) {
  const uint64_t total = server->GetTotalDiskSpace(0);
  const double lowest = server->GetMinFreeSpacePercent();
  if (total != 0 && user != nullptr && static_cast<double>(user->GetDiskSpaceError()) > lowest)
    return ":/images/error_16px.png";
  if (total != 0 && user != nullptr && static_cast<double>(user->GetDiskSpaceWarning()) > lowest)
    return ":/images/warning_16px.png";
  return server->GetFreeDiskSpace(0) != 0 ? ":/images/ready_16px.png" : ":/images/idle_16px.png";
}

void KVX_SizeNetDlg::PaintFreeSpaceBar(QPainter* painter, uint64_t total, uint64_t free, double percent) {
  QLinearGradient frame(0, 0, 0, 12);
  frame.setColorAt(0, QColor("#F0F8FF"));
  frame.setColorAt(0.3, QColor("#FDFEFF"));
  frame.setColorAt(0.7, QColor("#FDFEFF"));
  frame.setColorAt(1, QColor("#F0F8FF"));
  QLinearGradient fill(0, 0, 0, 12);
  fill.setColorAt(0, QColor("#E0F0FF"));
  fill.setColorAt(0.6, QColor("#B0D0F0"));
  fill.setColorAt(1, QColor("#E0F0FF"));
  painter->setBrush(frame);
  painter->setPen(QColor("#80A0C0"));
  // The one-pixel outline of this rectangle lies on columns 0 and 79 and rows 0 and 13 of the 80
  // by 14 pixmap, which leaves columns 1 to 78 and rows 1 to 12 for the fill.
  painter->drawRect(QRect(QPoint(0, 0), QPoint(78, 12)));
  const int width = FillWidth(total, free);
  // The fill starts at column 1, so its right edge is also its width: 19 paints columns 1 to 19,
  // and 0 leaves nothing to paint.
  if (width >= 1) painter->fillRect(QRect(QPoint(1, 1), QPoint(width, 12)), fill);
  const QString label = PercentText(percent);
  const QFontMetrics metrics(painter->font());
  painter->setPen(QColor("#204060"));
  // Centres the text on column 40, half the pixmap's width: a label 30 pixels wide starts at 25.
  // The 11 is the baseline, not the top.
  painter->drawText(40 - metrics.horizontalAdvance(label) / 2, 11, label);
}

QPixmap KVX_SizeNetDlg::MakeFreeSpaceBar(uint64_t total, uint64_t free, double percent) {
  QPixmap pixmap(kBarWidth, kBarHeight);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  PaintFreeSpaceBar(&painter, total, free, percent);
  return pixmap;
}

// Bars are cached by what can be seen, not by byte counts, so servers of different size share one
// picture when edge and number agree.
QPixmap KVX_SizeNetDlg::FreeSpaceBar(uint64_t total, uint64_t free, double percent) {
  // The fill's edge and the number the text shows.
  const uint32_t shown = PercentText(percent).section(' ', 0, 0).toUInt();
  // The number is at most 100 and stays in the low 8 bits, so it cannot run into the edge above
  // it: edge 19 with 25 percent gives 19 * 256 + 25 = 4889.
  const uint32_t key = static_cast<uint32_t>(FillWidth(total, free)) << 8 | shown;
  auto found = m_bars.constFind(key);
  if (found != m_bars.constEnd()) return *found;
  QPixmap bar = MakeFreeSpaceBar(total, free, percent);
  m_bars.insert(key, bar);
  return bar;
}

// Each resource is turned into a QIcon once. The returned reference points into m_icons;
// UpdateServerList passes it straight to setIcon, which keeps its own copy.
const QIcon& KVX_SizeNetDlg::StateIcon(const char* name) {
  auto found = m_icons.find(name);
  if (found == m_icons.end()) found = m_icons.insert(name, QIcon(name));
  return *found;
}

// Selection, current row and any row pointer held by a caller are gone afterwards. The status
// label is not touched, so callers that change the share selection also call UpdateStatus.
int KVX_SizeNetDlg::UpdateServerList() {
  m_view->clear();
  // At most some 20 MB of kept bars, whatever the selections made meanwhile.
  if (m_bars.size() > 4096) m_bars.clear();
  if (m_servers == nullptr) return 0;
  // Rows are built without a parent and handed over in one addTopLevelItems call, so the view
  // takes them in one insertion instead of one per server; it owns them from then on.
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<int>(m_servers->Count()));
  for (auto* item = m_servers->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_NetEnumServer* server = item->GetPayload();
    if (server == nullptr) continue;
    auto* row = new QTreeWidgetItem();
    row->setIcon(0, StateIcon(GetStateIcon(server, m_user)));
    // A host name that is no UTF-8 reads as its escapes, so two names read
    // apart; the row finds its server by the bytes.
    KVX_SetNameCell(row, 1, server->GetHostName());
    const char* comment = server->GetComment();
    KVX_SetShownCell(row, 2, comment != nullptr && comment[0] != 0 ? comment : "NA");
    row->setText(3, QString::number(server->GetShareCount()));
    row->setText(4, QString::number(server->GetSelectedShareCount()));
    row->setText(5, SizeText(server->GetTotalDiskSpace(1)));
    row->setText(6, SizeText(server->GetUsedDiskSpace(1)));
    row->setText(7, SizeText(server->GetFreeDiskSpace(1)));
    // The bar is a pixmap in the decoration role, not text. It is drawn from the figures asked
    // with 0, as is the state icon, while the size texts ask with 1.
    row->setData(8, Qt::DecorationRole,
                 FreeSpaceBar(server->GetTotalDiskSpace(0), server->GetFreeDiskSpace(0),
                              server->GetFreeSpacePercent()));
    rows.append(row);
  }
  m_view->addTopLevelItems(rows);
  return 1;
}

// Picks the next sort mode: a newly clicked column takes its own first direction, and a second
// click flips it. Free goes 11, then 10, then 11 again; Server goes 0, then 1.
void KVX_SizeNetDlg::ViewSectionClicked(int section) {
  if (section <= 0) {
    // The icon column does not sort: the indicator the header moved on the
    // click goes back to the sorted column.
    for (int column = 1; column < kColumns; ++column)
      if (kColumnModes[column].ascending == m_sortMode || kColumnModes[column].descending == m_sortMode) {
        m_view->header()->setSortIndicator(column, (m_sortMode & 1) ? Qt::DescendingOrder : Qt::AscendingOrder);
        break;
      }
    return;
  }
  unsigned long mode = 7;
  if (section < kColumns) {
    const ColumnModes& modes = kColumnModes[section];
    if (modes.startsAscending)
      mode = m_sortMode == modes.ascending ? modes.descending : modes.ascending;
    else
      mode = m_sortMode == modes.descending ? modes.ascending : modes.descending;
  }
  m_sortMode = mode;
  QHeaderView* header = m_view->header();
  header->setSortIndicatorShown(true);
  header->setSortIndicator(section, (mode & 1) ? Qt::DescendingOrder : Qt::AscendingOrder);
  // Sorting has to come before the rebuild, which copies the list's order into the rows.
  if (m_manager != nullptr) m_manager->SortServers(mode);
  UpdateServerList();
}

// Null stands for no row, no manager, an empty name or a name the manager does not know, and each
// caller checks for it. Going by name rather than by row index keeps the lookup right after a
// sort.
KVX_NetEnumServer* KVX_SizeNetDlg::RowServer(const QTreeWidgetItem* row) const {
  if (row == nullptr || m_manager == nullptr) return nullptr;
  const QByteArray host = KVX_NameCell(row, 1);
  if (host.isEmpty()) return nullptr;
  KVX_NetEnumServer* server = nullptr;
  return m_manager->GetServer(host.constData(), &server) ? server : nullptr;
}

// The current row decides: if it is selected, the selected rows are returned, otherwise all rows.
// With five servers, two of them selected and one of these current, the result has two rows; with
// nothing selected it has five.
QList<QTreeWidgetItem*> KVX_SizeNetDlg::RowsToWorkOn() const {
  QList<QTreeWidgetItem*> rows;
  QTreeWidgetItem* current = m_view->currentItem();
  const bool selectedOnly = current != nullptr && current->isSelected();
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (!selectedOnly || row->isSelected()) rows.append(row);
  }
  return rows;
}

void KVX_SizeNetDlg::ShowMessage(const char* text) {
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", QString::fromUtf8(text));
}

void KVX_SizeNetDlg::ServerClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* current = m_view->currentItem();
  if (current == nullptr || !current->isSelected()) return;
  KVX_NetEnumServer* server = RowServer(current);
  if (server == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::ServerClicked: invalid server host name - %s",
               current->text(1).toUtf8().constData());
    return;
  }
  KVX_NetworkServerDlg dialog(this, m_config, m_user, server);
  if (dialog.FillDialog() && KVX_DialogRunner::Run(dialog) == 1) {
    // Must precede the two redraws, which read the share selection back from the server object.
    dialog.UpdateServer();
    UpdateServerList();
    UpdateStatus();
  }
}

void KVX_SizeNetDlg::SelectAllShares() {
  if (m_manager != nullptr) m_manager->SelectAllShares(1);
  UpdateServerList();
  UpdateStatus();
}

void KVX_SizeNetDlg::UnselectAllShares() {
  if (m_manager != nullptr) m_manager->SelectAllShares(0);
  UpdateServerList();
  UpdateStatus();
}

// Unlike in RowsToWorkOn, an absent selection does not mean all servers: the user is asked to
// select some. The member argument only names the calling slot in the log.
void KVX_SizeNetDlg::SelectRowsShares(int select, const char* member) {
  QTreeWidgetItem* current = m_view->currentItem();
  if (current == nullptr || !current->isSelected()) {
    ShowMessage("Select one or more servers or NAS storage devices.");
    return;
  }
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (!row->isSelected()) continue;
    KVX_NetEnumServer* server = RowServer(row);
    if (server == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::%s: invalid server host name - %s", member,
                 row->text(1).toUtf8().constData());
      return;
    }
    // Changes the server object, not the row. Redrawing has to wait until after the loop, as it
    // would delete the rows being walked.
    server->SelectAllShares(select);
  }
  UpdateServerList();
  UpdateStatus();
}

void KVX_SizeNetDlg::SelectNetworkShares() { SelectRowsShares(1, "SelectNetworkShares"); }

// Logs under the select slot's name, as both share one routine.
void KVX_SizeNetDlg::UnselectNetworkShares() { SelectRowsShares(0, "SelectNetworkShares"); }

// Adds the selected shares of the rows from RowsToWorkOn to the caller's list. The first server
// that fails ends it with 0 and a log entry; the message box appears only when all were read and
// the list is still empty.
int KVX_SizeNetDlg::GetSelectedServersShares(KVX_List<unsigned long int>* list) {
  for (QTreeWidgetItem* row : RowsToWorkOn()) {
    const QByteArray host = KVX_NameCell(row, 1);
    KVX_NetEnumServer* server = RowServer(row);
    if (server == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::GetSelectedServersShares: invalid server host name - %s",
                 host.constData());
      return 0;
    }
    if (!server->GetSelectedShares(list)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::GetSelectedServersShares: cannot get selected shares from - %s",
                 host.constData());
      return 0;
    }
  }
  if (list->Count() == 0) {
    ShowMessage("No accessible network shares in the selected servers.");
    return 0;
  }
  return 1;
}

// The list lives on this stack frame, so the pointer must not be kept past DoNetworkAnalyze's
// return.
void KVX_SizeNetDlg::AnalyzeDiskSpace() {
  KVX_List<unsigned long int> list;
  if (GetSelectedServersShares(&list) && m_window != nullptr) m_window->DoNetworkAnalyze(&list);
}

// Leaves out servers with no selected share, so the batch gets no host without shares. The items
// point at the manager's servers, which must stay in place until the batch is built.
int KVX_SizeNetDlg::GetSelectedServers(KVX_List<KVX_NetEnumServer*>* servers) {
  for (QTreeWidgetItem* row : RowsToWorkOn()) {
    KVX_NetEnumServer* server = RowServer(row);
    if (server == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::GetSelectedServers: invalid server host name - %s",
                 row->text(1).toUtf8().constData());
      return 0;
    }
    if (server->GetSelectedShareCount() != 0) servers->AddItemToTail(server, server->GetHostName());
  }
  if (servers->Count() == 0) {
    ShowMessage("Please, select one or more network shares.");
    return 0;
  }
  return 1;
}

// Runs in fixed order: servers, available commands, the user's choice, the batch object, then add,
// start and progress. Up to AddBatchCommand the batch is built locally, so a return before it
// leaves no batch on the server.
void KVX_SizeNetDlg::BatchAnalyze() {
  KVX_BatchCommand batch;
  KVX_BatchTaskList tasks;
  KVX_List<KVX_NetEnumServer*> servers;
  if (!GetSelectedServers(&servers)) return;

  KVX_List<uint32_t> info;
  if (m_interface == nullptr || !m_interface->GetCommandInfoList(&info)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::BatchAnalyze: cannot get command info list");
    return;
  }
  if (info.Count() == 0) {
    ShowMessage("Pre-configure one or more disk space analysis commands and try again.");
    return;
  }
  KVX_List<unsigned long int> commands;
  for (auto* item = info.GetHead(); item != nullptr; item = item->GetNext())
    commands.AddItemToTail(static_cast<unsigned long int>(item->GetPayload()), item->GetName());

  KVX_List<unsigned long int> chosen;
  unsigned long processMode = 0;
  {
    KVX_SelectCommandDlg dialog(this, "Select Disk Space Analysis Commands", ":/images/play_16px.png", "Start", 1);
    // The index of the chosen entry is sent as the process mode, so these two must keep their
    // order.
    dialog.GetComboBox()->addItem("Save Individual Report For Each Network Server");
    dialog.GetComboBox()->addItem("Save Individual Report For Each Network Share");
    dialog.FillDialog(&commands, ":/images/quorvl_16px.png", nullptr);
    // A server gone meanwhile that cannot be reached again is said, and the
    // choice asked again.
    do {
      // Empties the choices of an earlier round, so that commands since deselected are not carried
      // over.
      chosen.Clear();
      if (KVX_DialogRunner::Run(dialog) != 1 || !dialog.GetSelectedCommands(&chosen) || chosen.Count() == 0) return;
    } while (m_window != nullptr && m_window->LinkForChange(this, kBatchNotDone) == nullptr);
    // Read before the block ends, as the combo box goes with the dialog. An index of -1, nothing
    // selected, becomes 0.
    processMode = static_cast<unsigned long>(std::max(0, dialog.GetComboBox()->currentIndex()));
  }
  batch.SetProcessMode(static_cast<uint32_t>(processMode));
  for (auto* item = chosen.GetHead(); item != nullptr; item = item->GetNext()) {
    if (!batch.AddCommand(static_cast<uint32_t>(item->GetPayload()), item->GetName())) {
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "KVX_SizeNetDlg::BatchAnalyze: Cannot add disk space analysis command to the batch command - %s",
                 item->GetName() != nullptr ? item->GetName() : "");
      return;
    }
  }
  // The host is added first because its shares are put on the object AddHost returns. Payloads are
  // not null here: GetSelectedServers adds only servers it has found.
  for (auto* item = servers.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_NetEnumServer* server = item->GetPayload();
    KVX_BatchHost* host = nullptr;
    if (!batch.AddHost(server->GetHostName(), &host) || host == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::BatchAnalyze: cannot add server to the batch command - %s",
                 server->GetHostName());
      return;
    }
    for (auto* entry = server->GetShareList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
      const KVX_NetEnumShare* share = entry->GetPayload();
      if (share == nullptr || !share->m_selected) continue;
      if (!host->AddShare(share->m_path.c_str())) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::BatchAnalyze: cannot add share to the batch command - %s",
                   share->m_path.c_str());
        return;
      }
    }
  }
  char date[260] = {};
  KVX_GetDateTimeStringEx(date, sizeof(date), "-", "");
  char name[260] = {};
  // The date tells batches apart, and this one name links the add, the start and the progress
  // dialog.
  snprintf(name, sizeof(name), "Batch Disk Space Analysis (%s)", date);
  batch.SetCommandName(name);
  if (!m_interface->AddBatchCommand(name, &batch)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::BatchAnalyze: Cannot add batch disk space analysis command");
    return;
  }
  if (!m_interface->StartBatchCommand(name, &tasks)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeNetDlg::BatchAnalyze: Cannot start batch disk space analysis command");
    return;
  }
  KVX_BatchProcessDlg progress(this, m_config, m_user, m_interface, name);
  if (progress.FillDialog()) KVX_DialogRunner::Run(progress);
}

void KVX_SizeNetDlg::ViewNetworkSearchLog() {
  KVX_NetEnumDlg dialog(this, m_manager, nullptr, 0);
  dialog.UpdateDialog();
  KVX_DialogRunner::Run(dialog);
}

// Suggests a file in the user's directory, or on the system disk when that cannot be had, named
// after product family, title and date. Returns 0 when the user cancels or the answer does not
// normalize into path; path is usable only after 1.
int KVX_SizeNetDlg::SelectReportFile(const char* caption, const char* title, const char* ext, const char* filter,
                                     char* path, size_t size) {
  char folder[4096] = {};
  if (!KVX_GetUserDir(folder, sizeof(folder)) && !KVX_GetSystemDisk(folder, sizeof(folder))) folder[0] = 0;
  char date[260] = {};
  KVX_GetDateTimeStringEx(date, sizeof(date), "-", "");
  const char* family = KVP_GetFamilyNameEx(m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE);
  const QString suggested = QString::fromUtf8(folder) + "/" + QString::fromUtf8(family) + " " +
                            QString::fromUtf8(title) + " " + QString::fromUtf8(date) + "." + QString::fromUtf8(ext);
  const QString answer = KVX_DialogRunner::GetSaveFileName(this, QString::fromUtf8(caption), suggested,
                                                           QString::fromUtf8(filter));
  if (answer.isEmpty()) return 0;
  return KVX_NormalizePath(answer.toUtf8().constData(), path, size, 1) ? 1 : 0;
}

// Common path of the ten save slots. The whole m_servers list goes to the reporter, whatever rows
// are selected. Cancelling ends it silently, and the success message needs a return of exactly 1.
void KVX_SizeNetDlg::SaveReport(int shares, unsigned long format, const char* caption, const char* ext,
                                const char* filter) {
  KVX_NetEnumReporter reporter(m_config, m_user);
  char path[4096] = {};
  if (!SelectReportFile(caption, shares ? "Network Shares Report" : "Network Servers Report", ext, filter, path,
                        sizeof(path)))
    return;
  const int saved = shares ? reporter.SaveShareList(m_servers, format, path)
                           : reporter.SaveServerList(m_servers, format, path);
  if (saved == 1) ShowMessage("Operation Successfully Completed");
}

// Format, extension and filter must describe the same file type in each slot, as nothing here
// checks them against each other. A leading 0 asks for servers, a leading 1 for shares.
void KVX_SizeNetDlg::SaveServerListHtml() {
  SaveReport(0, KVX_NETREPORT_HTML, "Save Servers to HTML Report", "html", "HTML Files (*.html)");
}
void KVX_SizeNetDlg::SaveServerListPdf() {
  SaveReport(0, KVX_NETREPORT_PDF, "Save Servers to PDF Report", "pdf", "PDF Files (*.pdf)");
}
void KVX_SizeNetDlg::SaveServerListExcel() {
  SaveReport(0, KVX_NETREPORT_EXCEL, "Save Servers to Excel Report", "xlsx", "Excel Files (*.xlsx)");
}
void KVX_SizeNetDlg::SaveServerListText() {
  SaveReport(0, KVX_NETREPORT_TEXT, "Save Servers to Text Report", "txt", "Text Files (*.txt)");
}
void KVX_SizeNetDlg::SaveServerListCsv() {
  SaveReport(0, KVX_NETREPORT_CSV, "Save Servers to CSV Report", "csv", "CSV Files (*.csv)");
}
void KVX_SizeNetDlg::SaveShareListHtml() {
  SaveReport(1, KVX_NETREPORT_HTML, "Save Network Shares to HTML Report", "html", "HTML Files (*.html)");
}
void KVX_SizeNetDlg::SaveShareListPdf() {
  SaveReport(1, KVX_NETREPORT_PDF, "Save Network Shares to PDF Report", "pdf", "PDF Files (*.pdf)");
}
void KVX_SizeNetDlg::SaveShareListExcel() {
  SaveReport(1, KVX_NETREPORT_EXCEL, "Save Network Shares to Excel Report", "xlsx", "Excel Files (*.xlsx)");
}
void KVX_SizeNetDlg::SaveShareListText() {
  SaveReport(1, KVX_NETREPORT_TEXT, "Save Network Shares to Text Report", "txt", "Text Files (*.txt)");
}
void KVX_SizeNetDlg::SaveShareListCsv() {
  SaveReport(1, KVX_NETREPORT_CSV, "Save Network Shares to CSV Report", "csv", "CSV Files (*.csv)");
}

// The select and unselect entries act on the selected rows, whereas the buttons Select All and
// Unselect All act on all servers.
void KVX_SizeNetDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/analyze_16px.png"), "Analyze Disk Space ...", this,
                 &KVX_SizeNetDlg::AnalyzeDiskSpace);
  menu.addAction(QIcon(":/images/play_16px.png"), "Batch Disk Space Analysis ...", this,
                 &KVX_SizeNetDlg::BatchAnalyze);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/select_16px.png"), "Select Network Shares", this,
                 &KVX_SizeNetDlg::SelectNetworkShares);
  menu.addAction("Unselect Network Shares", this, &KVX_SizeNetDlg::UnselectNetworkShares);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/profile_16px.png"), "Network Search Log ...", this,
                 &KVX_SizeNetDlg::ViewNetworkSearchLog);
  menu.exec(event->globalPos());
}
