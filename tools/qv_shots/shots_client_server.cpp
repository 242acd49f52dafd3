// The client's windows over the server machine: its file system (disk list
// and a folder), the connect dialog and the network drives list. Lists that
// come from the server are filled with sample rows.
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QTreeWidget>

#include "libplinth/KVX_Format.h"
#include "libqvmodel/base/KVX_DiskVolume.h"
#include "libqvmodel/config/KVX_NetShareInfo.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_ConnectNetworkDriveDlg.h"
#include "libtrestleui/KVX_NetShareListDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "qvconsole/dialogs/KVX_SizeServerDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

QString Size(uint64_t bytes) {
  // The buffer lives only in this function; fromUtf8 copies the characters, so the returned string
  // does not depend on it.
  char text[64] = {};
  return QString::fromUtf8(KVX_FormatSize(bytes, text, sizeof(text)));
}

}  // namespace

QV_SHOT(client_server_disks) {
  // The dialog gets null for every argument and FillDialog is not called: the rows go straight
  // into its tree, so no server is needed.
  auto* dialog = new KVX_SizeServerDlg(nullptr, nullptr, nullptr, nullptr, nullptr);
  dialog->setWindowTitle("FILESRV01 - Server File System");
  const struct {
    uint32_t type;
    const char* path;
    const char* label;
    const char* description;
    uint64_t total, free;
    int readOnly;
  } disks[] = {
      {1, "/", "root", "Local Disk", 250ull << 30, 95ull << 30, 0},
      {1, "/home", "home", "Local Disk", 900ull << 30, 27ull << 30, 0},
      {1, "/var", "var", "Local Disk", 100ull << 30, 1ull << 29, 0},
      {2, "/media/cdrom", "", "Optical Disk", 0, 0, 0},
      {4, "/srv/qv/mnt/nas", "nas", "Network Drive", 4000ull << 30, 1500ull << 30, 0},
      {6, "/media/usb", "BACKUP", "Removable Disk", 64ull << 30, 60ull << 30, 1},
  };
  QTreeWidget* view = dialog->GetView();
  for (const auto& disk : disks) {
    // The volume exists just for this pass, to carry the numbers into the usage bar; the text
    // columns are filled from the table itself.
    KVX_DiskVolume volume;
    volume.SetType(disk.type);
    volume.SetTotalDiskSpace(disk.total);
    volume.SetFreeDiskSpace(disk.free);
    volume.SetReadOnly(disk.readOnly);
    auto* row = new QTreeWidgetItem(view);
    // Types 2, 4 and 6 have their own icons, and any other type, here 1, falls through to the hard
    // disk.
    row->setIcon(0, QIcon(disk.type == 2   ? ":/images/cdrom_disk_16px.png"
                          : disk.type == 4 ? ":/images/network_drive_16px.png"
                          : disk.type == 6 ? ":/images/save_16px.png"
                                           : ":/images/hard_disk_16px.png"));
    row->setText(1, disk.path);
    row->setText(2, disk.label);
    row->setText(3, disk.description);
    row->setText(4, Size(disk.total));
    row->setText(5, Size(disk.free));
    // The last column holds a picture instead of text, so it is set through the decoration role.
    row->setData(6, Qt::DecorationRole, KVX_SizeServerDlg::MakeUsageBar(volume));
  }
  // The summary is typed by hand and must follow the table: the totals add up to 5314 GiB, which
  // is 5.2 TB, and the free space to 1682.5 GiB, which is 1.6 TB.
  dialog->GetStatusLabel()->SetStatusString(3, "6 Disks, 5.2 TB Total, 1.6 TB Free");
  return dialog;
}

QV_SHOT(client_server_folder) {
  auto* dialog = new KVX_SizeServerDlg(nullptr, nullptr, nullptr, nullptr, nullptr);
  dialog->setWindowTitle("FILESRV01 - Server File System");
  // The folder rows use columns 1 to 4 for name, kind, size and time, unlike the disk rows, so the
  // header is changed before any row is added.
  dialog->InitHeader(1);
  QTreeWidget* view = dialog->GetView();
  for (const char* name : {"projects", "photos", "music"}) {
    auto* row = new QTreeWidgetItem(view);
    row->setIcon(0, QIcon(":/images/folder_16px.png"));
    row->setText(1, name);
    row->setText(2, "Directory");
    // Directories show dashes because no size is known for them, while the files below get a
    // formatted one.
    row->setText(3, "--");
    row->setText(4, "2026-12-01 09:41:07");
  }
  const struct {
    const char* name;
    uint64_t size;
  } files[] = {{"notes.txt", 2048}, {"backup.tar.gz", 734003200}, {"report.pdf", 1153434}};
  for (const auto& file : files) {
    auto* row = new QTreeWidgetItem(view);
    row->setIcon(0, QIcon(":/images/attr_16px.png"));
    row->setText(1, file.name);
    row->setText(2, "File");
    row->setText(3, Size(file.size));
    row->setText(4, "2026-12-11 17:03:52");
  }
  dialog->GetLocation()->setText("/home/anna");
  // The sizes are repeated from the table above, so a change there has to be made here too. Their
  // sum, 735158682, still fits an int; larger samples would need a 64-bit constant.
  dialog->GetStatusLabel()->SetStatusString(3, "3 Directories, 3 Files, " + Size(2048 + 734003200 + 1153434));
  return dialog;
}

QV_SHOT(client_connect_network_drive) {
  auto* dialog = new KVX_ConnectNetworkDriveDlg(nullptr, nullptr, nullptr);
  dialog->SetData("nas", "//nas.example.lan/archive", "backup", 1, 1);
  // The password is written straight into its edit once SetData has run, so that the field is not
  // shown empty.
  dialog->GetPasswordEdit()->setText("secret");
  return dialog;
}

QV_SHOT(client_network_drives) {
  // The dialog keeps working with the address of this list after the function returns, so the list
  // is static. Clearing it first keeps the rows from doubling if the shot is built again.
  static KVX_NetShareList shares;
  shares.ClearAll();
  const struct {
    const char* name;
    const char* local;
    int custom;
    const char* user;
  } rows[] = {{"//nas.example.lan/archive", "archive", 1, "backup"},
              {"//nas.example.lan/media", "", 0, ""},
              {"//10.0.4.12/projects", "projects", 1, "EXAMPLE\\qvscan"}};
  for (const auto& row : rows) {
    auto* share = new KVX_NetShareInfo();
    share->SetShareName(row.name);
    share->SetDriveLetter(row.local);
    // A local name decides whether one is assigned: the first and third rows have one, and the
    // middle row, with an empty name and no login, shows the plain case.
    share->SetAssignDriveLetter(row.local[0] != 0);
    share->SetUseCustomLogin(row.custom);
    share->SetUserName(row.user);
    shares.AddShare(share);
  }
  // The dialog must be filled after the shares are added, as it lists what it finds in the list at
  // that moment.
  auto* dialog = new KVX_NetShareListDlg(nullptr, nullptr, nullptr, &shares, nullptr, nullptr, nullptr);
  dialog->FillDialog();
  return dialog;
}
