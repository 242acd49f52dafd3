/*
 * Browses the server's disks and folders in one list and hands the selected entries to the main
 * window for analysis. An empty m_currentPath means the disk list, any other value the folder
 * shown; columns, row data, sorting and actions all depend on that. Double clicks, Up, the
 * location line and Refresh lead to OpenDirectory, which fetches, sorts and shows a folder and
 * only then records its path. GoHome is the way back to the disk list and also reloads it after a
 * drive is connected or disconnected. FillDialog has to be called after the constructor to load
 * the first list.
 */
#include "qvconsole/dialogs/KVX_SizeServerDlg.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Volumes.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_DiskVolume.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_NameEdit.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

namespace {

// Kind of a row, kept in column 0. In the disk list it is the volume type, in a folder 0 for a
// directory and 1 for a file, so the number can only be read together with m_currentPath.
constexpr int kKindRole = Qt::UserRole;

// The QString copies the text, so the local buffer may go when the function returns.
QString SizeText(uint64_t bytes) {
  char text[64] = {};
  return QString::fromUtf8(KVX_FormatSize(bytes, text, sizeof(text)));
}

// A time that cannot be converted gives an empty string, so its cell stays blank. Day and clock
// need separate buffers, as both are filled before snprintf reads them.
QString DateText(uint64_t absTime) {
  tagKVX_DATE date{};
  tagKVX_TIME time{};
  if (!KVX_ConvertAbsTime(absTime, &date, &time)) return QString();
  char day[64] = {};
  char clock[64] = {};
  char text[160] = {};
  snprintf(text, sizeof(text), "%s %s", KVX_FormatDateString(&date, 0, "-", day, sizeof(day)),
           KVX_FormatTimeString(&time, clock, sizeof(clock)));
  return QString::fromUtf8(text);
}

// Uses the same type numbers as UsageBarText, and 4 is the network drive DisconnectNetworkShare
// asks for. Types without a picture of their own, 3 among them, get the hard disk.
const char* VolumeIcon(uint32_t type) {
  switch (type) {
    case 2: return ":/images/cdrom_disk_16px.png";
    case 4: return ":/images/network_drive_16px.png";
    case 6: return ":/images/save_16px.png";
    default: return ":/images/hard_disk_16px.png";
  }
}

}  // namespace

KVX_SizeServerDirView::KVX_SizeServerDirView(KVX_SizeServerDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) { KVX_ShowTextsVisibly(this); }

// The dialog builds the menu because the actions are its slots. The base handler is not called.
void KVX_SizeServerDirView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

KVX_SizeServerDlg::KVX_SizeServerDlg(QWidget* parent, KVX_QuorvellaCln* window, KVP_Config* config,
                                     KVP_ConfigUser* user, KVX_QuorvellaInterface* iface)
    : QDialog(parent), m_window(window), m_config(config), m_user(user), m_link(iface) {
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  // The layout is a member, not a heap object: it is destroyed before the QDialog base and takes
  // itself out of the dialog then, so Qt does not delete it a second time.
  setLayout(&m_layout);
  setWindowTitle("Server File System");
  setSizeGripEnabled(true);
  setMinimumSize(640, 344);
  resize(640, 344);

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Server File System");
  m_layout.addWidget(m_status);

  m_view = new KVX_SizeServerDirView(this, this);
  KVX_ClnInitListView(m_view, "QTreeWidget");
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The dialog starts with the disk columns; OpenDirectory changes them when the first folder
  // opens.
  InitHeader(0);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeServerDlg::ItemClicked);
  connect(m_view->header(), &QHeaderView::sectionClicked, this, &KVX_SizeServerDlg::ViewSectionClicked);
  m_layout.addWidget(m_view);

  // No length of its own: a cut path would open another folder.
  m_location = new QLineEdit(this);
  m_location->setFixedHeight(24);
  connect(m_location, &QLineEdit::returnPressed, this, &KVX_SizeServerDlg::SetLocation);
  m_layout.addWidget(m_location);

  KVX_ClnAddRule(this, &m_layout);

  auto* buttons = new QHBoxLayout();
  m_analyze = new KVX_ToolButton(this, 60, "Analyze ...");
  m_analyze->SetIcon(":/images/quorvl_16px.png");
  m_refresh = new KVX_ToolButton(this, 74, "Refresh");
  m_refresh->SetIcon(":/images/sync_16px.png");
  m_home = new KVX_ToolButton(this, 60, "Home");
  m_home->SetIcon(":/images/home_16px.png");
  m_up = new KVX_ToolButton(this, 52, "Up");
  m_up->SetIcon(":/images/gau_16px.png");
  m_connect = new KVX_ToolButton(this, 76, "Connect");
  m_connect->SetIcon(":/images/network_drive_16px.png");
  m_disconnect = new KVX_ToolButton(this, 74, "Disconnect");
  m_close = new KVX_ToolButton(this, 60, "Close");
  connect(m_analyze, &QToolButton::clicked, this, &KVX_SizeServerDlg::AnalyzeDiskSpace);
  connect(m_refresh, &QToolButton::clicked, this, &KVX_SizeServerDlg::Refresh);
  connect(m_home, &QToolButton::clicked, this, &KVX_SizeServerDlg::GoHome);
  connect(m_up, &QToolButton::clicked, this, &KVX_SizeServerDlg::GoUp);
  connect(m_connect, &QToolButton::clicked, this, &KVX_SizeServerDlg::ConnectNetworkShare);
  connect(m_disconnect, &QToolButton::clicked, this, &KVX_SizeServerDlg::DisconnectNetworkShare);
  connect(m_close, &QToolButton::clicked, this, &QDialog::accept);
  // There is nothing above the disk list. OpenDirectory enables both buttons and GoHome disables
  // them again.
  m_home->setEnabled(false);
  m_up->setEnabled(false);
  buttons->addWidget(m_analyze);
  buttons->addWidget(m_refresh);
  buttons->addWidget(m_home);
  buttons->addWidget(m_up);
  buttons->addStretch();
  buttons->addWidget(m_connect);
  buttons->addWidget(m_disconnect);
  buttons->addStretch();
  buttons->addWidget(m_close);
  m_layout.addLayout(buttons);
  m_close->setFocus();
}

KVX_SizeServerDlg::~KVX_SizeServerDlg() = default;

// Mode 0 sets the seven disk columns, mode 1 the five folder columns. Any other mode is reported
// and leaves the header as it was. The column numbers used when rows are filled and when a header
// click is handled must match the order given here.
int KVX_SizeServerDlg::InitHeader(unsigned long mode) {
  QHeaderView* header = m_view->header();
  if (mode == 0) {
    m_view->setColumnCount(7);
    m_view->setHeaderLabels({QString(), "Disk", "Label", "Type", "Total Space", "Free Space", "Disk Usage"});
    const int widths[] = {22, 80, 80, 100, 100, 100, 50};
    for (int column = 0; column < 7; ++column) m_view->setColumnWidth(column, widths[column]);
    return 1;
  }
  if (mode == 1) {
    m_view->setColumnCount(5);
    m_view->setHeaderLabels({QString(), "Name", "Type", "Size", "Last Modified"});
    const int widths[] = {22, 200, 120, 100, 60};
    for (int column = 0; column < 5; ++column) m_view->setColumnWidth(column, widths[column]);
    header->setSectionsClickable(true);
    // The sort mark stays hidden until a click on a sorting column; ViewSectionClicked then shows
    // it.
    header->setSortIndicatorShown(false);
    return 1;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeServerDlg::InitHeader: invalid view mode - %lu", mode);
  return 0;
}

int KVX_SizeServerDlg::FillDialog() {
  // Cleared first, so no name from an earlier call is left if the server cannot be asked.
  m_hostName[0] = 0;
  KVX_QuorvellaInterface* iface = m_link.Get();
  uint32_t productType = 0;
  char version[260] = {};
  if (iface == nullptr || !iface->GetServerInfo(&productType, version, m_hostName)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeServerDlg::FillDialog: cannot get server info");
    return 0;
  }
  KVX_StrToUpper(m_hostName);
  setWindowTitle(KVX_VisibleName(m_hostName) + " - Server File System");
  UpdateRootView();
  return 1;
}

// The size is tested before the read-only flag, so an optical drive without a disc reads "No
// Media" and not "Read Only". A volume of size 0 also never reaches the percentage, which would
// have no meaning for it.
QString KVX_SizeServerDlg::UsageBarText(const KVX_DiskVolume& volume) {
  const uint64_t total = volume.GetTotalDiskSpace();
  if (total == 0) {
    switch (volume.GetType()) {
      case 2:
      case 3:
      case 6: return "No Media";
      case 4: return "Disconnected";
      default: return "Offline";
    }
  }
  if (volume.IsReadOnly()) return "Read Only";
  // As df counts it: the reserved blocks are neither used nor free.
  const uint32_t percent = KVX_DiskUsedPercent(volume.GetUsedDiskSpace(), volume.GetFreeDiskSpace());
  char text[32] = {};
  snprintf(text, sizeof(text), "%" PRIu32 " %c", percent, '%');
  return QString::fromLatin1(text);
}

// Draws the picture for the Disk Usage column, 100 x 14, with the words of UsageBarText in its
// middle.
QPixmap KVX_SizeServerDlg::MakeUsageBar(const KVX_DiskVolume& volume) {
  QPixmap pixmap(100, 14);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  const QString text = UsageBarText(volume);
  const uint64_t total = volume.GetTotalDiskSpace();
  QColor textColor("#404040");
  // The same two cases in which UsageBarText gives words instead of a percentage: a plain grey
  // frame without a fill. A change to one of them has to be made in the other.
  if (total == 0 || volume.IsReadOnly()) {
    painter.setBrush(QColor("#f0f0f0"));
    painter.setPen(QColor("#a0a0a0"));
    painter.drawRect(0, 0, 98, 12);
  } else {
    const double percent = KVX_DiskUsedPercent(volume.GetUsedDiskSpace(), volume.GetFreeDiskSpace());
    const double share = percent / 100.0;
    const char* stops[3];
    const char* pen;
    // The limits are exclusive: 100 takes the red colours, 96 to 99 the amber ones, and 95 is
    // still blue.
    if (percent > 99) {
      stops[0] = "#FFF0F0", stops[1] = "#FFC8C8", stops[2] = "#FFE0E0";
      textColor = QColor("#D02010");
      pen = "#F04030";
    } else if (percent > 95) {
      stops[0] = "#FFF0C0", stops[1] = "#F0D830", stops[2] = "#F8E8B8";
      textColor = QColor("#804020");
      pen = "#B08020";
    } else {
      stops[0] = "#E0F0FF", stops[1] = "#B0D0F0", stops[2] = "#E0F0FF";
      textColor = QColor("#204060");
      pen = "#80A0C0";
    }
    QLinearGradient frame(0, 0, 0, 12);
    frame.setColorAt(0, QColor("#F0F8FF"));
    frame.setColorAt(0.3, QColor("#FDFEFF"));
    frame.setColorAt(0.7, QColor("#FDFEFF"));
    frame.setColorAt(1, QColor("#F0F8FF"));
    painter.setBrush(frame);
    painter.setPen(QColor(pen));
    painter.drawRect(0, 0, 98, 12);
    QLinearGradient fill(0, 0, 0, 12);
    fill.setColorAt(0, QColor(stops[0]));
    fill.setColorAt(0.6, QColor(stops[1]));
    fill.setColorAt(1, QColor(stops[2]));
    // At 50 percent the width is 49 and columns 1 to 49 are filled. At 2 percent 1.96 is cut to 1
    // and nothing is drawn; the fill begins at 3 percent with a width of 2.
    const int width = static_cast<int>(share * 98);
    if (width > 1) painter.fillRect(QRect(QPoint(1, 1), QPoint(width, 12)), fill);
  }
  const QFontMetrics metrics(painter.font());
  painter.setPen(textColor);
  // Centred on x 50: a text 30 pixels wide starts at 35.
  painter.drawText(50 - metrics.horizontalAdvance(text) / 2, metrics.height() / 2 + 4, text);
  return pixmap;
}

// Asks for the volumes again on each call. The view is cleared first, so it stays empty when the
// server cannot be asked. m_disks is kept afterwards because DisconnectNetworkShare looks up the
// selected disk in it.
int KVX_SizeServerDlg::UpdateRootView() {
  m_view->clear();
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr || !iface->GetDiskVolumeList(&m_disks)) return 0;
  for (auto* item = m_disks.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_DiskVolume* volume = item->GetPayload();
    if (volume == nullptr) continue;
    auto* row = new QTreeWidgetItem(m_view);
    row->setIcon(0, QIcon(VolumeIcon(volume->GetType())));
    // The volume type, not a directory or file mark; 4 here is what lets a row be disconnected.
    row->setData(0, kKindRole, QVariant::fromValue<qulonglong>(volume->GetType()));
    // A disk whose path is no UTF-8 reads as its escapes and is opened by
    // its bytes.
    KVX_SetNameCell(row, 1, volume->GetPath());
    KVX_SetShownCell(row, 2, volume->GetLabel());
    KVX_SetShownCell(row, 3, volume->GetDescription());
    row->setText(4, SizeText(volume->GetTotalDiskSpace()));
    row->setText(5, SizeText(volume->GetFreeDiskSpace()));
    row->setData(6, Qt::DecorationRole, MakeUsageBar(*volume));
  }
  char status[260] = {};
  m_disks.BuildStatusString(status, sizeof(status));
  m_status->SetStatusString(3, status);
  return 1;
}

// Rebuilds the rows from m_directory without asking the server, so a new sort order needs no
// request. Directories and files are two lists added one after the other, which keeps directories
// on top in every order.
int KVX_SizeServerDlg::UpdateDirView() {
  // One icon of each kind shared by all rows: a folder may hold many
  // thousands of entries.
  static const QIcon folderIcon(":/images/folder_16px.png");
  static const QIcon fileIcon(":/images/attr_16px.png");
  // Painting is held back while rows are removed and added, and must be turned on again before the
  // return or the list would stay frozen.
  m_view->setUpdatesEnabled(false);
  m_view->clear();
  for (auto* item = m_directory.GetDirList()->first; item != nullptr; item = item->next) {
    auto* row = new QTreeWidgetItem(m_view);
    row->setIcon(0, folderIcon);
    row->setData(0, kKindRole, QVariant::fromValue<qulonglong>(0));
    KVX_SetNameCell(row, 1, item->name);
    row->setText(2, "Directory");
    row->setText(3, "--");
    row->setText(4, DateText(item->date.modification));
  }
  for (auto* item = m_directory.GetFileList()->first; item != nullptr; item = item->next) {
    auto* row = new QTreeWidgetItem(m_view);
    row->setIcon(0, fileIcon);
    row->setData(0, kKindRole, QVariant::fromValue<qulonglong>(1));
    KVX_SetNameCell(row, 1, item->name);
    row->setText(2, "File");
    row->setText(3, SizeText(item->size));
    row->setText(4, DateText(item->date.modification));
  }
  m_view->setUpdatesEnabled(true);
  return 1;
}

void KVX_SizeServerDlg::UpdateDirStatus() {
  const uint32_t dirs = m_directory.GetDirList()->count;
  const uint32_t files = m_directory.GetFileList()->count;
  // One directory gives "1 Directory", two give "2 Directories". The size is added only when there
  // are files, so an empty folder reads "No Directories, No Files".
  QString text = dirs == 0 ? QString("No Directories")
                           : QString("%1 Director%2").arg(dirs).arg(dirs == 1 ? "y" : "ies");
  text += ", ";
  text += files == 0 ? QString("No Files") : QString("%1 File%2").arg(files).arg(files == 1 ? "" : "s");
  if (files != 0) text += ", " + SizeText(m_directory.GetTotalSize());
  m_status->SetStatusString(3, text);
}

void KVX_SizeServerDlg::ShowMessage(int warning, const QString& text) {
  KVX_DialogRunner::Ask(this, warning ? KVX_DialogRunner::Warning : KVX_DialogRunner::Information, "Message",
                        text);
}

// Shows the folder at path. The path must not point into m_currentPath, which is written from it
// below. When the request fails, the rows, the columns and the current path stay as they were.
int KVX_SizeServerDlg::OpenDirectory(const char* path) {
  KVX_QuorvellaInterface* iface = m_link.Get();
  if (iface == nullptr) return 0;
  uint32_t status = 0;
  if (!iface->GetDirectory(path, "*", 4, 0, 1, &status, &m_directory)) {
    char shortName[260] = {};
    char error[260] = {};
    KVX_BuildShortName(path, 80, shortName, sizeof(shortName));
    KVX_GetErrorDescr(status, error, sizeof(error));
    // Both texts go in with one arg() call, so a "%1" or "%2" inside the error or the folder name
    // is not replaced in turn.
    ShowMessage(1,
                QString("Cannot open directory (%1) - %2").arg(QString::fromUtf8(error), KVX_VisibleName(shortName)));
    // The location goes back to the folder the list still shows.
    KVX_SetNameEdit(m_location, m_currentPath);
    return 0;
  }
  m_directory.Sort(m_directory.GetDirList(), static_cast<uint32_t>(m_sortMode));
  m_directory.Sort(m_directory.GetFileList(), static_cast<uint32_t>(m_sortMode));
  // Has to be tested before m_currentPath is written: an empty path here means the view still has
  // the disk columns. From folder to folder the header is kept, with any width the user has set.
  if (m_currentPath[0] == 0) InitHeader(1);
  if (!UpdateDirView()) return 0;
  UpdateDirStatus();
  // Recorded only once the folder is shown, so m_currentPath and the rows belong together.
  snprintf(m_currentPath, sizeof(m_currentPath), "%s", path);
  // Shown as it reads; taken unchanged, the location is this folder's bytes.
  KVX_SetNameEdit(m_location, m_currentPath);
  m_home->setEnabled(m_currentPath[0] != 0);
  m_up->setEnabled(m_currentPath[0] != 0);
  return 1;
}

// The modes go in pairs by column: 0 and 1 for the name, 2 and 3 for the size, 4 and 5 for the
// date, the odd one marked as descending. A click on the sorted column flips its pair; a click on
// another starts with names ascending, but sizes and dates descending.
void KVX_SizeServerDlg::ViewSectionClicked(int section) {
  // The disk list has nothing to sort.
  if (m_currentPath[0] == 0) return;
  unsigned long mode = 0;
  switch (section) {
    case 0:
    case 2: {
      // These columns do not sort: the indicator the header moved on the
      // click goes back to the sorted column.
      const int sorted = m_sortMode <= 1 ? 1 : (m_sortMode <= 3 ? 3 : 4);
      m_view->header()->setSortIndicator(sorted, (m_sortMode & 1) ? Qt::DescendingOrder : Qt::AscendingOrder);
      return;
    }
    case 1: mode = m_sortMode == 0 ? 1 : 0; break;
    // From mode 3 a click on Size gives 2; from any other mode it gives 3, so the largest files
    // come first.
    case 3: mode = m_sortMode == 3 ? 2 : 3; break;
    case 4: mode = m_sortMode == 5 ? 4 : 5; break;
    default: mode = 0; break;
  }
  m_sortMode = mode;
  const int column = mode <= 1 ? 1 : (mode <= 3 ? 3 : 4);
  m_view->header()->setSortIndicatorShown(true);
  m_view->header()->setSortIndicator(column, (mode & 1) ? Qt::DescendingOrder : Qt::AscendingOrder);
  // Both lists get the same order; OpenDirectory applies it to later folders too, as m_sortMode is
  // kept.
  m_directory.Sort(m_directory.GetDirList(), static_cast<uint32_t>(mode));
  m_directory.Sort(m_directory.GetFileList(), static_cast<uint32_t>(mode));
  UpdateDirView();
}

// Builds the full path of an entry in the folder shown, from the bytes of its name rather than the
// text on screen. Only meaningful while m_currentPath is set.
void KVX_SizeServerDlg::ChildPath(const QByteArray& name, char* out, size_t size) const {
  char joined[KVX_PATH_SIZE] = {};
  KVX_JoinPath(m_currentPath, name.constData(), joined, sizeof(joined));
  // A path that cannot be normalised is passed on as joined, so out is filled either way and the
  // server gives the verdict.
  if (!KVX_NormalizePath(joined, out, size, 1)) snprintf(out, size, "%s", joined);
}

void KVX_SizeServerDlg::ItemClicked(QTreeWidgetItem* item, int /*column*/) {
  QTreeWidgetItem* current = m_view->currentItem();
  // Goes by the current row, not the clicked one, and does nothing if that row is not selected.
  if (current == nullptr || !current->isSelected()) return;
  (void)item;
  const unsigned long kind = current->data(0, kKindRole).toULongLong();
  char path[KVX_PATH_SIZE] = {};
  if (m_currentPath[0] != 0) {
    // A file has nothing to open. The test belongs inside this branch, because in the disk list a
    // 1 would be a volume type.
    if (kind == 1) return;
    ChildPath(KVX_NameCell(current, 1), path, sizeof(path));
  } else {
    if (!KVX_NormalizePath(KVX_NameCell(current, 1).constData(), path, sizeof(path), 1)) return;
  }
  OpenDirectory(path);
}

void KVX_SizeServerDlg::GoUp() {
  if (m_currentPath[0] == 0) return;
  // A disk root has no parent folder; the level above it is the disk list. A parent that cannot be
  // worked out leads there as well.
  if (KVX_IsDiskRoot(m_currentPath)) {
    GoHome();
    return;
  }
  char parent[KVX_PATH_SIZE] = {};
  if (!KVX_GetDirName(m_currentPath, parent, sizeof(parent)) || parent[0] == 0) {
    GoHome();
    return;
  }
  OpenDirectory(parent);
}

void KVX_SizeServerDlg::SetLocation() {
  // Holds the bytes for the whole method, as both calls below work on pointers into it.
  const QByteArray text = KVX_NameEditBytes(m_location, 0);
  if (text.isEmpty()) {
    GoHome();
    return;
  }
  char path[KVX_PATH_SIZE] = {};
  if (!KVX_NormalizePath(text.constData(), path, sizeof(path), 1)) {
    // Text that does not normalise is still sent as typed, so a refusal appears in the usual
    // message and OpenDirectory puts the old location back.
    OpenDirectory(text.constData());
    return;
  }
  OpenDirectory(path);
}

void KVX_SizeServerDlg::GoHome() {
  m_directory.ClearAll();
  // Emptied before the header and rows are rebuilt, since an empty path is what marks the disk
  // list for the other methods.
  m_currentPath[0] = 0;
  m_location->clear();
  InitHeader(0);
  UpdateRootView();
  m_home->setEnabled(false);
  m_up->setEnabled(false);
}

void KVX_SizeServerDlg::Refresh() {
  if (m_currentPath[0] != 0) {
    char path[KVX_PATH_SIZE];
    // OpenDirectory writes its argument into m_currentPath, and snprintf must not copy a buffer
    // onto itself, hence the copy.
    snprintf(path, sizeof(path), "%s", m_currentPath);
    OpenDirectory(path);
  } else {
    GoHome();
  }
}

void KVX_SizeServerDlg::AnalyzeDiskSpace() {
  QTreeWidgetItem* current = m_view->currentItem();
  if (current == nullptr || !current->isSelected()) {
    ShowMessage(0, "Select one or more disks or directories.");
    return;
  }
  KVX_List<unsigned long int> inputs;
  // Walks all the rows and picks the selected ones, so the inputs come in the order shown and not
  // in the order they were selected.
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (!row->isSelected()) continue;
    if (m_currentPath[0] != 0) {
      char path[KVX_PATH_SIZE] = {};
      ChildPath(KVX_NameCell(row, 1), path, sizeof(path));
      // Inside a folder the number passed with the path is the row's kind, 0 for a directory and 1
      // for a file.
      inputs.AddItemToTail(static_cast<unsigned long>(row->data(0, kKindRole).toULongLong()), path);
    } else {
      // A disk is passed as 0, like a directory. Its row data cannot be used here because it holds
      // the volume type, which would be 4 for a network drive.
      inputs.AddItemToTail(0ul, KVX_NameCell(row, 1).constData());
    }
  }
  if (inputs.Count() == 0 || m_window == nullptr) {
    ShowMessage(0, "Select one or more disks or directories.");
    return;
  }
  // The list lives on this stack frame, so the pointer is good only until the call returns.
  m_window->DoNetworkAnalyze(&inputs);
}

void KVX_SizeServerDlg::ConnectNetworkShare() {
  // A new drive shows up only in the disk list, so success returns there and reloads it, even from
  // inside a folder. Without a window, or when nothing was connected, the view stays where it is.
  if (m_window != nullptr && m_window->DoConnectNetworkDrive()) GoHome();
}

// Works only in the disk list, on the current row when it is selected and of type 4. Other
// selected rows are not touched.
void KVX_SizeServerDlg::DisconnectNetworkShare() {
  QTreeWidgetItem* current = m_view->currentItem();
  if (m_currentPath[0] != 0 || current == nullptr || !current->isSelected() ||
      current->data(0, kKindRole).toULongLong() != 4) {
    ShowMessage(0, "Select a network drive to disconnect and try again.");
    return;
  }
  const QByteArray disk = KVX_NameCell(current, 1);
  const KVX_DiskVolume* volume = nullptr;
  // The row holds only texts, so the volume is looked up again by the bytes of its path. The
  // pointer found leads into m_disks, which GoHome has filled anew; it must not be used after that
  // call.
  for (auto* item = m_disks.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr && strcmp(item->GetPayload()->GetPath(), disk.constData()) == 0) {
      volume = item->GetPayload();
      break;
    }
  if (volume == nullptr) {
    ShowMessage(0, "Cannot access disk volume information.");
    return;
  }
  KVX_QuorvellaInterface* iface = m_link.Get();
  uint32_t status = 0, error = 0;
  // Two kinds of failure are told apart: here the call itself did not get through, while below the
  // server answered with a status other than 1 and an error code.
  if (iface == nullptr || !iface->DisconnectNetworkDrive(volume->GetPath(), 0, &status, &error)) {
    ShowMessage(0, "Cannot communicate with the Quorvella Server.");
    return;
  }
  if (status == 1) {
    GoHome();
    return;
  }
  char text[260] = {};
  KVX_GetErrorDescr(error, text, sizeof(text));
  // Names the remote share rather than the local disk. As in OpenDirectory, both texts are put in
  // by one arg() call.
  ShowMessage(1, QString("Cannot disconnect network drive (%1) - %2")
                     .arg(QString::fromUtf8(text), KVX_VisibleName(volume->GetRemoteName())));
}

// Offers the same slots as the buttons. The entries are not adapted to the row under the pointer,
// because each slot checks the selection itself and tells the user what to select.
void KVX_SizeServerDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/quorvl_16px.png"), "Analyze Disk Space ...", this,
                 &KVX_SizeServerDlg::AnalyzeDiskSpace);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/network_drive_16px.png"), "Connect Network Drive ...", this,
                 &KVX_SizeServerDlg::ConnectNetworkShare);
  menu.addAction(QIcon(":/images/close_16px.png"), "Disconnect Network Drive", this,
                 &KVX_SizeServerDlg::DisconnectNetworkShare);
  // Returns when the menu has closed, so the menu can live on the stack.
  menu.exec(event->globalPos());
}
