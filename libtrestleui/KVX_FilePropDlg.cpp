/*
 * Reads the metadata of one directory entry and shows it as label and value rows in a two-column
 * tree. The constructor builds an empty view; Init fills it, and GetValue finds rows once Init has
 * returned 1. Init holds the parent folder, takes the status of the entry with statx, formats the
 * fields with the helpers here and appends each through AddRow. The link target and the entry
 * count are looked up by name in that same held folder, not by walking the path again.
 */
#include "libtrestleui/KVX_FilePropDlg.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_SafePath.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// The exact count stands beside the rounded text; the C locale keeps its digits the same whatever
// the user's locale is.
QString FormatSizeText(uint64_t bytes) {
  char buffer[260];
  KVX_FormatSize(bytes, buffer, sizeof buffer);
  return QString("%1 (%2 bytes)").arg(QString::fromUtf8(buffer)).arg(QLocale::c().toString(qulonglong(bytes)));
}

// Shown in local time. Nanoseconds are cut to milliseconds, not rounded: 10 s and 999999999 ns
// give 10999 ms, which still reads as second 10.
QString FormatTime(const struct statx_timestamp& t) {
  const qint64 ms = static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss");
}

const char* TypeName(mode_t mode) {
  if (S_ISREG(mode)) return "File";
  if (S_ISDIR(mode)) return "Directory";
  if (S_ISLNK(mode)) return "Symbolic Link";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "Socket";
  if (S_ISCHR(mode)) return "Character Device";
  if (S_ISBLK(mode)) return "Block Device";
  return "Unknown";
}

// Ten characters in the style of ls, then the permission bits in octal: a regular file with mode
// 0644 gives "-rw-r--r-- (0644)".
QString ModeText(mode_t mode) {
  char text[11];
  text[0] = S_ISDIR(mode) ? 'd' : S_ISLNK(mode) ? 'l' : S_ISREG(mode) ? '-' : S_ISCHR(mode) ? 'c'
            : S_ISBLK(mode) ? 'b' : S_ISFIFO(mode) ? 'p' : S_ISSOCK(mode) ? 's' : '?';
  const char* rwx = "rwxrwxrwx";
  // 0400 >> i walks from owner read (i = 0) down to execute for others (i = 8, value 1), in step
  // with the letters of rwx.
  for (int i = 0; i < 9; ++i) text[1 + i] = (mode & (0400 >> i)) != 0 ? rwx[i] : '-';
  // The three special bits share the execute places, so they are written after the loop. Lower
  // case means that execute is set too: 04755 gives "rwsr-xr-x", 04644 gives "rwSr--r--".
  if (mode & S_ISUID) text[3] = (mode & S_IXUSR) ? 's' : 'S';
  if (mode & S_ISGID) text[6] = (mode & S_IXGRP) ? 's' : 'S';
  if (mode & S_ISVTX) text[9] = (mode & S_IXOTH) ? 't' : 'T';
  text[10] = 0;
  // 07777 drops the file type bits and keeps the special ones; the field is padded to four octal
  // digits.
  return QString("%1 (%2)").arg(QString::fromLatin1(text)).arg(mode & 07777, 4, 8, QChar('0'));
}

// The strings of entry lie in buffer, which must live until the name has been converted. An
// unknown uid returns 0 with found null, hence both tests; then the bare number is shown.
QString OwnerText(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return QString("%1 (%2)").arg(KVX_VisibleName(found->pw_name)).arg(uid);
  return QString::number(uid);
}

// Works like OwnerText; the buffer also has to hold the group's member list, and a failed lookup
// falls back to the number.
QString GroupText(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return QString("%1 (%2)").arg(KVX_VisibleName(found->gr_name)).arg(gid);
  return QString::number(gid);
}

// Entries directly in the directory name of the folder held (not "." and
// ".."); -1 when unreadable.
long CountEntries(int folder, const char* name) {
  // O_NOFOLLOW with O_DIRECTORY makes this fail if the name has become a link or a file since
  // statx, so no other directory is counted.
  const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return -1;
  }
  long count = 0;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // Skips exactly "." and ".."; hidden names such as ".x" are counted.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace

KVX_FilePropDlg::KVX_FilePropDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config),
      m_user(user),
      m_options(options) {
  setModal(true);
  setWindowTitle("Properties");
  auto* layout = new QVBoxLayout(this);
  m_statusLabel = new KVX_StatusLabel(this);
  layout->addWidget(m_statusLabel);
  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  // Unsorted, so rows stay in the order Init adds them.
  m_view->setSortingEnabled(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setColumnCount(2);
  m_view->setHeaderLabels({"Property", "Value"});
  m_view->header()->setSectionsMovable(false);
  m_view->header()->resizeSection(0, 150);
  layout->addWidget(m_view, 1);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* close = new KVX_ToolButton(this, 80, "Close");
  close->SetIcon(":/images/close_16px.png");
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  row->addWidget(close);
  layout->addLayout(row);
  resize(560, 380);
}

KVX_FilePropDlg::~KVX_FilePropDlg() = default;

// The view owns the item and appends it at the end; the clear in Init deletes it. The tooltip
// repeats the value for when the column is too narrow.
void KVX_FilePropDlg::AddRow(const char* icon, const QString& label, const QString& value) {
  auto* item = new QTreeWidgetItem(m_view);
  item->setIcon(0, QIcon(QString::fromUtf8(icon)));
  item->setText(0, label);
  item->setText(1, value);
  item->setToolTip(1, value);
}

// A return of 0 leaves the view empty and the title as it was. The second argument is ignored: the
// mode from statx decides the type.
int KVX_FilePropDlg::Init(const char* path, uint32_t /*kind*/) {
  m_view->clear();
  if (path == nullptr || path[0] == 0) return 0;
  // Everything shown is read in the folder the walk holds (no link another
  // user made followed on the way, the entry itself never followed).
  KVX_SafePath held;
  struct statx st;
  // The order matters: the descriptor and name exist for statx once OpenParent has succeeded.
  if (!held.OpenParent(path) ||
      statx(held.GetFd(), held.GetName(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return 0;
  const mode_t mode = st.stx_mode;
  // Split as bytes and shown as escapes where no UTF-8: two names that
  // differ in such a byte read apart (U+FFFD would make them alike).
  const std::string bytes(path);
  // "/a/b" splits into "b" and "/a", "/b" into "b" and "/", and "b" has an empty location. With
  // nothing after the last slash, the whole path serves as name.
  const size_t slash = bytes.rfind('/');
  const std::string nameBytes =
      slash != std::string::npos && slash + 1 < bytes.size() ? bytes.substr(slash + 1) : bytes;
  const std::string locationBytes = slash == std::string::npos ? std::string()
                                    : slash == 0              ? std::string("/")
                                                              : bytes.substr(0, slash);
  const QString full = KVX_VisibleName(path);
  const QString name = KVX_VisibleName(nameBytes.c_str());
  const QString location = KVX_VisibleName(locationBytes.c_str());

  setWindowTitle(QString("Properties - %1").arg(name));
  m_statusLabel->SetStatusString(3, full);
  const char* typeIcon = S_ISDIR(mode) ? ":/images/folder_16px.png" : S_ISLNK(mode) ? ":/images/link_16px.png"
                                                                                    : ":/images/file_16px.png";
  AddRow(typeIcon, "Name", name);
  AddRow(":/images/folder_16px.png", "Location", location);
  AddRow(typeIcon, "Type", TypeName(mode));
  if (S_ISLNK(mode)) {
    std::string target(4096, '\0');
    // readlinkat writes no terminating null; the returned length marks the end of the target.
    const ssize_t length = readlinkat(held.GetFd(), held.GetName(), target.data(), target.size() - 1);
    AddRow(":/images/link_16px.png", "Link Target",
           length >= 0 ? KVX_VisibleName(target.substr(0, static_cast<size_t>(length)).c_str()) : QString("NA"));
  }
  AddRow(":/images/size_16px.png", "Size", FormatSizeText(st.stx_size));
  // stx_blocks counts units of 512 bytes whatever the block size of the file system: 8 blocks are
  // 4096 bytes.
  AddRow(":/images/hard_disk_16px.png", "Size on Disk", FormatSizeText(static_cast<uint64_t>(st.stx_blocks) * 512));
  if (S_ISDIR(mode)) {
    const long entries = CountEntries(held.GetFd(), held.GetName());
    AddRow(":/images/file_attr_16px.png", "Entries", entries >= 0 ? QString::number(entries) : QString("NA"));
  }
  AddRow(":/images/user_16px.png", "Owner", OwnerText(st.stx_uid));
  AddRow(":/images/profiles_16px.png", "Group", GroupText(st.stx_gid));
  AddRow(":/images/lock_center_16px.png", "Permissions", ModeText(mode));
  // Not every file system records a creation time; the mask tells whether stx_btime was filled in.
  AddRow(":/images/date_16px.png", "Created", (st.stx_mask & STATX_BTIME) != 0 ? FormatTime(st.stx_btime) : "NA");
  AddRow(":/images/date_16px.png", "Modified", FormatTime(st.stx_mtime));
  AddRow(":/images/date_16px.png", "Accessed", FormatTime(st.stx_atime));
  return 1;
}

// Labels must match exactly, case included; the first matching row wins.
QString KVX_FilePropDlg::GetValue(const QString& label) const {
  for (int i = 0; i < m_view->topLevelItemCount(); ++i)
    if (m_view->topLevelItem(i)->text(0) == label) return m_view->topLevelItem(i)->text(1);
  return QString();
}
