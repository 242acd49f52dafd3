// The network search dialogs over a sample search: three servers of an
// office network, their shares measured.
#include <QComboBox>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestleui/net/KVX_NetEnumDlg.h"
#include "libtrestleui/net/KVX_NetEnumModeDlg.h"
#include "libtrestleui/net/KVX_NetworkServerDlg.h"
#include "libtrestleui/net/KVX_SelectCommandDlg.h"
#include "libtrestleui/net/KVX_SharesDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Builds the dialogs of a network search on made-up results, one for each QV_SHOT body, which
// returns the dialog it made. SampleManager turns a small table of hosts and shares into server
// and share objects and writes a matching search log. It makes a new manager on each call, so a
// shot can unselect a share or set a status without changing what another shot sees. Shots that
// need state on the manager or its shares set it before they fill or update the dialog.
constexpr uint64_t kGiB = 1ull << 30;

// Sizes are whole GiB here and become bytes only when SampleManager builds the share.
struct SampleShare {
  const char* name;
  const char* comment;
  uint64_t totalGiB;
  uint64_t freeGiB;
};

// Kept for the life of the program: the dialogs borrow them.
KVX_NetEnumManager* SampleManager(bool ended = true) {
  // Growing the vector moves the unique_ptrs and not the managers, so pointers returned by earlier
  // calls stay valid.
  static std::vector<std::unique_ptr<KVX_NetEnumManager>> managers;
  managers.push_back(std::make_unique<KVX_NetEnumManager>());
  KVX_NetEnumManager* manager = managers.back().get();
  // The log text further down repeats these counts by hand: 3 + 2 + 1 makes 6 shares on 3 servers.
  // A row added or removed here needs the same change there. One share and one server have an
  // empty comment on purpose of the table, so both cases appear in the lists.
  const struct {
    const char* host;
    const char* comment;
    std::vector<SampleShare> shares;
  } servers[] = {
      {"fileserver", "Main file server",
       {{"projects", "Engineering projects", 4096, 1210}, {"public", "", 512, 402}, {"scans", "Scanned mail", 256, 9}}},
      {"nas-2", "Backup NAS", {{"backup", "Nightly backups", 8192, 2700}, {"media", "Photos and video", 2048, 1900}}},
      {"10.0.4.12:1445", "", {{"archive", "Old projects", 1024, 70}}},
  };
  for (const auto& spec : servers) {
    auto* server = new KVX_NetEnumServer();
    server->SetHostName(spec.host);
    server->SetComment(spec.comment);
    server->SetStatus(KVX_NETSERVER_LISTED);
    for (const SampleShare& s : spec.shares) {
      auto* share = new KVX_NetEnumShare();
      // The path is built as "//host/share", for example "//fileserver/projects", and the same
      // text is the share's key in the list.
      share->m_path = std::string("//") + spec.host + "/" + s.name;
      share->m_comment = s.comment;
      share->m_measured = 1;
      // The product needs 64 bits: 4096 GiB is 4398046511104 bytes.
      share->m_totalSpace = s.totalGiB * kGiB;
      share->m_freeSpace = s.freeGiB * kGiB;
      server->GetShareList()->AddItemToTail(share, share->m_path.c_str());
    }
    // The host text is the key here, and the shots below ask GetServer for a server by that same
    // text.
    manager->GetServerList()->AddItemToTail(server, spec.host);
  }
  KVX_NetEnumLog* log = manager->GetNetEnumLog();
  log->AddLine("Searching 3 hosts");
  // A search still running gets only the first log line, though its server list is already full.
  if (!ended) return manager;
  log->AddLine("fileserver: 3 shares");
  log->AddLine("nas-2: 2 shares");
  log->AddLine("10.0.4.12:1445: 1 share");
  log->AddLine("Search completed: 3 servers, 6 shares");
  return manager;
}

}  // namespace

QV_SHOT(net_enum_mode) {
  // Static because the dialog is given its address and is still in use after this function
  // returns.
  static KVX_SizeConfigUser profile(nullptr, nullptr);
  // The hosts are stored in the profile before the dialog is built on it.
  KVX_NetEnumModeDlg::SaveHostList(profile.GetCustomConfigs(), {"fileserver", "nas-2", "10.0.4.12:1445"});
  auto* dialog = new KVX_NetEnumModeDlg(nullptr, &profile, nullptr);
  dialog->SetData(KVX_NETENUM_VIEW_SERVERS, KVX_NETENUM_HOSTS);
  return dialog;
}

QV_SHOT(net_enum_progress) {
  // Just started: nothing counted yet.
  KVX_NetEnumManager* manager = SampleManager(false);
  // Status and text are put on the manager first, so they are in place when UpdateDialog runs.
  manager->SetProcessStatus(11);
  manager->SetStatusString("Searching fileserver ...");
  auto* dialog = new KVX_NetEnumDlg(nullptr, manager, nullptr, 1);
  dialog->UpdateDialog();
  return dialog;
}

QV_SHOT(net_enum_log) {
  // The default argument gives a finished search, whose log has five lines.
  auto* dialog = new KVX_NetEnumDlg(nullptr, SampleManager(), nullptr, 0);
  dialog->UpdateDialog();
  return dialog;
}

QV_SHOT(net_server_shares) {
  KVX_NetEnumManager* manager = SampleManager();
  KVX_NetEnumServer* server = nullptr;
  // The name must be a host from SampleManager's table, since the pointer is used at once.
  manager->GetServer("fileserver", &server);
  // The tail is the share added last, "scans", so this one row differs from the other two.
  server->GetShareList()->GetTail()->GetPayload()->m_selected = 0;
  auto* dialog = new KVX_NetworkServerDlg(nullptr, nullptr, nullptr, server);
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(net_shares) {
  KVX_NetEnumManager* manager = SampleManager();
  KVX_NetEnumServer* server = nullptr;
  manager->GetServer("nas-2", &server);
  // The head is the share added first, "backup", which leaves "media" as it was built.
  server->GetShareList()->GetHead()->GetPayload()->m_selected = 0;
  auto* dialog = new KVX_SharesDlg(nullptr, nullptr, nullptr, manager, ":/images/analyze_16px.png", "Analyze ...",
                                   "Analyze Disk Space ...");
  // The extra button is added before the dialog is filled, with an action id next to its icon and
  // text.
  dialog->AddControlButton(":/images/play_16px.png", "Batch ...", KVX_SHARES_BUTTON_ACTION);
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(net_select_command) {
  KVX_List<unsigned long int> commands;
  commands.AddItemToTail(1UL, "Home Directories");
  commands.AddItemToTail(2UL, "Engineering Projects");
  commands.AddItemToTail(3UL, "Media Library");
  KVX_List<unsigned long int> checked;
  // Repeats the second command with the same number and text, so one of the three rows is to be
  // checked.
  checked.AddItemToTail(2UL, "Engineering Projects");
  auto* dialog =
      new KVX_SelectCommandDlg(nullptr, "Select Disk Space Analysis Commands", ":/images/play_16px.png", "Start", 1);
  // The combo box entries come from the caller and not from FillDialog's arguments.
  dialog->GetComboBox()->addItem("Save Individual Report For Each Network Server");
  dialog->GetComboBox()->addItem("Save Individual Report For Each Network Share");
  dialog->FillDialog(&commands, ":/images/quorvl_16px.png", &checked);
  return dialog;
}
