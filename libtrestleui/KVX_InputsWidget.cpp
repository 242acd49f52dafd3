/*
 * Keeps a command's inputs as rows of a tree, and the rows are the only store: counts and the
 * saved list are both read off them. Rows come from FillWidget, which replaces the whole list, or
 * from the choosers and the typed line, which go through AddInput and its duplicate test.
 * UpdateInputs writes the rows back in their order. Only the kind (directory or file) is stored
 * with a row; whether a location is a share or a disk is worked out from it each time. A change to
 * the rows is announced by InputsChanged.
 */
#include "libtrestleui/KVX_InputsWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStorageInfo>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_ConfigObj.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// Column 0 of a row carries its kind under this role. AddInput and FillWidget write it,
// UpdateInputs and AnalyzeInputs read it back, so a row made without it would count as a
// directory.
constexpr int kKindRole = Qt::UserRole + 1;

// Judged by the text alone, so no server is asked. Both slashes must be of one sort: "//nas/data"
// and "\\nas\data" are shares, "/nas/data" is not.
bool IsShare(const QString& location) {
  return location.startsWith("//") || location.startsWith("\\\\");
}

// Expects a location that passed IsShare, since the first two characters are dropped unseen.
// "\\nas\data" becomes "nas\data", then "nas/data", and its first section is "nas". A bare "//"
// gives an empty host.
QString ShareHost(const QString& location) {
  QString rest = location.mid(2);
  rest.replace('\\', '/');
  return rest.section('/', 0, 0);
}

// A mount point (the root of a file system) counts as a whole disk.
bool IsDisk(const QString& location) {
  // Cleaning drops a trailing slash, so "/mnt/usb/" can equal the root path "/mnt/usb".
  const QString clean = QDir::cleanPath(location);
  if (clean == "/") return true;
  // QStorageInfo describes the volume that holds the path, whatever its depth. With a volume
  // mounted at /mnt/usb, "/mnt/usb/photos" has the root "/mnt/usb", which differs from the path,
  // so it is a folder and not a disk.
  QStorageInfo storage(clean);
  return storage.isValid() && QDir::cleanPath(storage.rootPath()) == clean;
}

// The order of the tests matters: a file is settled by its kind, and a share is settled by its
// text before IsDisk would query the file system about it.
const char* IconOf(const QString& location, uint32_t kind) {
  if (kind == 1) return ":/images/file_16px.png";
  if (IsShare(location)) return ":/images/network_drive_16px.png";
  if (IsDisk(location)) return ":/images/hard_disk_16px.png";
  return ":/images/folder_16px.png";
}

}  // namespace

KVX_InputsWidget::KVX_InputsWidget(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                   KVX_ConfigObj* options, const char* title, uint32_t flags)
    : QWidget(parent), m_flags(flags) {
  Q_UNUSED(config);
  Q_UNUSED(user);
  Q_UNUSED(options);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  m_title = new QLabel(QString::fromUtf8(title != nullptr ? title : ""), this);
  layout->addWidget(m_title);
  // A hidden label takes no room in the layout, so an untitled widget begins with its list.
  if (m_title->text().isEmpty()) m_title->hide();
  m_list = new QTreeWidget(this);
  m_list->setHeaderHidden(true);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setStyleSheet(KVX_SelectionStyleSheet());
  // A location is shown as it reads; the rows keep it byte for byte.
  KVX_ShowTextsVisibly(m_list);
  layout->addWidget(m_list, 1);
  auto* typed = new QHBoxLayout;
  m_path = new QLineEdit(this);
  m_path->setPlaceholderText("Directory, file or //server/share");
  m_add = new KVX_ToolButton(this, 24, "");
  m_add->SetIcon(":/images/plus_16px.png");
  m_add->setToolTip("Add Typed Location");
  m_add->setFixedWidth(24);
  typed->addWidget(m_path, 1);
  typed->addWidget(m_add);
  layout->addLayout(typed);
  auto* row = new QHBoxLayout;
  m_addDir = new KVX_ToolButton(this, 60, "Directory");
  m_addDir->SetIcon(":/images/add_dir_16px.png");
  m_addFile = new KVX_ToolButton(this, 60, "File");
  m_addFile->SetIcon(":/images/file_16px.png");
  m_remove = new KVX_ToolButton(this, 60, "Remove");
  m_remove->SetIcon(":/images/close_16px.png");
  row->addWidget(m_addDir);
  row->addWidget(m_addFile);
  row->addWidget(m_remove);
  row->addStretch(1);
  layout->addLayout(row);
  if (m_flags & 1) m_addFile->hide();

  connect(m_add, &QToolButton::clicked, this, [this] { AddTyped(); });
  connect(m_path, &QLineEdit::returnPressed, this, [this] { AddTyped(); });
  connect(m_addDir, &QToolButton::clicked, this, [this] {
    const QString dir = KVX_DialogRunner::GetExistingDirectory(this, "Select Directory", QDir::homePath());
    if (!dir.isEmpty()) AddInput(dir, 0);
  });
  connect(m_addFile, &QToolButton::clicked, this, [this] {
    const QString file = KVX_DialogRunner::GetOpenFileName(this, "Select File", QDir::homePath());
    if (!file.isEmpty()) AddInput(file, 1);
  });
  connect(m_remove, &QToolButton::clicked, this, [this] { RemoveSelected(); });
}

KVX_InputsWidget::~KVX_InputsWidget() = default;

void KVX_InputsWidget::AddTyped() {
  const QString location = m_path->text().trimmed();
  if (location.isEmpty()) return;
  // A share is taken as a directory without a look at the file system. Elsewhere only an existing
  // file gives 1, so a path that does not exist is listed as a directory.
  const uint32_t kind = !IsShare(location) && QFileInfo(location).isFile() ? 1 : 0;
  // When AddInput refuses a duplicate, the typed text stays in the edit to be corrected.
  if (AddInput(location, kind)) m_path->clear();
}

int KVX_InputsWidget::AddInput(const QString& location, uint32_t kind) {
  if (location.isEmpty()) return 0;
  // The comparison is of exact bytes, so "/data" and "/data/" count as two inputs.
  for (int k = 0; k < m_list->topLevelItemCount(); ++k)
    if (KVX_NameCell(m_list->topLevelItem(k), 0) == location.toUtf8()) return 0;
  auto* item = new QTreeWidgetItem(m_list);
  item->setText(0, location);
  item->setData(0, kKindRole, kind);
  item->setIcon(0, QIcon(IconOf(location, kind)));
  emit InputsChanged();
  return 1;
}

int KVX_InputsWidget::RemoveSelected() {
  const auto selected = m_list->selectedItems();
  if (selected.isEmpty()) return 0;
  // Deleting a tree item also takes it out of the tree. The selection was copied into a list of
  // its own, so the deletions do not disturb the loop, and one signal covers all of them.
  qDeleteAll(selected);
  emit InputsChanged();
  return 1;
}

// Null inputs just empty the widget. Items without a name are skipped, and duplicates are not
// looked for here. The signal comes once, after the last row, so a listener sees the full list.
int KVX_InputsWidget::FillWidget(const KVX_List<uint32_t>* inputs) {
  m_list->clear();
  if (inputs != nullptr) {
    for (uint32_t k = 0; k < inputs->Count(); ++k) {
      KVX_ListItem<uint32_t>* item = nullptr;
      if (!inputs->GetListItemByPos(k, &item) || item == nullptr) continue;
      const char* bytes = item->GetName() != nullptr ? item->GetName() : "";
      if (bytes[0] == 0) continue;
      const QString location = QString::fromUtf8(bytes);
      const uint32_t kind = item->GetPayload();
      auto* row = new QTreeWidgetItem(m_list);
      // A folder that is no UTF-8 shows as its escapes; its bytes are saved back.
      KVX_SetNameCell(row, 0, bytes);
      row->setData(0, kKindRole, kind);
      row->setIcon(0, QIcon(IconOf(location, kind)));
    }
  }
  emit InputsChanged();
  return 1;
}

int KVX_InputsWidget::UpdateInputs(KVX_List<uint32_t>* inputs) {
  if (inputs == nullptr) return 0;
  // The old content goes first, so when an item cannot be added the 0 comes with inputs holding
  // only the rows before it.
  inputs->Clear();
  for (int k = 0; k < m_list->topLevelItemCount(); ++k) {
    QTreeWidgetItem* row = m_list->topLevelItem(k);
    const QByteArray location = KVX_NameCell(row, 0);
    if (!inputs->AddItemToTail(row->data(0, kKindRole).toUInt(), location.constData())) return 0;
  }
  return 1;
}

int KVX_InputsWidget::GetInputCount() const { return m_list->topLevelItemCount(); }

// Each row falls into exactly one count, tested as file, share, disk, then directory. The rows
// "//nas/a", "//nas/b", "/" and one file give shares 2, disks 1, files 1, directories 0, and
// servers gets the single field "nas".
int KVX_InputsWidget::AnalyzeInputs(KVX_ConfigObj* servers, uint32_t* dirs, uint32_t* disks, uint32_t* shares,
                                    uint32_t* files) {
  uint32_t d = 0, v = 0, s = 0, f = 0;
  for (int k = 0; k < m_list->topLevelItemCount(); ++k) {
    QTreeWidgetItem* row = m_list->topLevelItem(k);
    const QString location = QString::fromUtf8(KVX_NameCell(row, 0));
    if (row->data(0, kKindRole).toUInt() == 1) {
      ++f;
    } else if (IsShare(location)) {
      ++s;
      const QByteArray host = ShareHost(location).toUtf8();
      // The test for an existing field keeps two shares of one host from adding it twice. servers
      // is not cleared here, so fields it already has stay.
      if (servers != nullptr && !host.isEmpty() && !servers->IsFieldExists(host.constData()))
        servers->AddField(host.constData(), static_cast<const char*>(nullptr), 1);
    } else if (IsDisk(location)) {
      ++v;
    } else {
      ++d;
    }
  }
  // Each result pointer may be null when the caller has no use for that count.
  if (dirs != nullptr) *dirs = d;
  if (disks != nullptr) *disks = v;
  if (shares != nullptr) *shares = s;
  if (files != nullptr) *files = f;
  return d + v + s + f > 0 ? 1 : 0;
}
