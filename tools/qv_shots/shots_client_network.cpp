// The client's windows over a network search: the servers and NAS devices
// found, with sample servers in every state of their free space, and every
// share found with the client's actions.
#include <string>

#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "qvconsole/dialogs/KVX_SizeNetDlg.h"
#include "qvconsole/dialogs/KVX_SizeSharesDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// Space is given for the whole server and split over its shares later. A total of 0 stands for a
// server whose space was not measured.
struct Sample {
  const char* host;
  const char* comment;
  int shares;
  uint64_t totalGiB;
  uint64_t freeGiB;
};

// One search result for every shot; it outlives the windows shown.
KVX_NetEnumManager* SampleManager() {
  static KVX_NetEnumManager manager;
  // The list is filled on the first call and handed out again afterwards, so both windows work on
  // the same servers and a change made through one is seen by the other.
  if (manager.GetServerCount() != 0) return &manager;
  // The free part runs from 3 percent on NAS-BACKUP (240 of 8000) to 75 percent on ARCHIVE (12000
  // of 16000). MEDIA is the one server without a measured total.
  const Sample samples[] = {
      {"FILESRV01", "Main file server", 4, 4000, 1500},
      {"NAS-BACKUP", "Backup storage", 2, 8000, 240},
      {"PRINTSRV", "", 1, 120, 30},
      {"PROJECTS", "Engineering projects", 3, 2000, 90},
      {"ARCHIVE", "Old projects, read only", 2, 16000, 12000},
      {"MEDIA", "Video and audio", 1, 0, 0},
  };
  for (const Sample& sample : samples) {
    auto* server = new KVX_NetEnumServer();
    server->SetHostName(sample.host);
    server->SetComment(sample.comment);
    server->SetStatus(sample.totalGiB != 0 ? 1 : 4);
    for (int i = 0; i < sample.shares; ++i) {
      auto* share = new KVX_NetEnumShare();
      // The path is also the key of the share in its list; numbering from 1 keeps it unique within
      // a server.
      share->m_path = std::string("//") + sample.host + "/share" + std::to_string(i + 1);
      share->m_measured = sample.totalGiB != 0;
      // Each share gets an equal part: FILESRV01 with 4000 GiB over 4 shares gives 1000 GiB each,
      // with 375 GiB free. A server without shares skips the loop, so there is no division by
      // zero.
      share->m_totalSpace = (sample.totalGiB << 30) / static_cast<uint64_t>(sample.shares);
      share->m_freeSpace = (sample.freeGiB << 30) / static_cast<uint64_t>(sample.shares);
      // The third share of a server starts unselected, which here touches FILESRV01 and PROJECTS,
      // so the list shows both check states.
      share->m_selected = i != 2;
      server->GetShareList()->AddItemToTail(share, share->m_path.c_str());
    }
    manager.GetServerList()->AddItemToTail(server, sample.host);
  }
  return &manager;
}

KVX_SizeConfigUser* SampleUser() {
  // The user settings are built over the address of this object. Being declared first, it is also
  // destroyed last.
  static KVP_Config config(KVP_PRODUCT_TYPE);
  static KVX_SizeConfigUser user(&config, nullptr);
  user.SetDiskSpaceError(5);
  user.SetDiskSpaceWarning(10);
  return &user;
}

}  // namespace

QV_SHOT(client_network_servers) {
  auto* dialog = new KVX_SizeNetDlg(nullptr, nullptr, nullptr, SampleUser(), nullptr, SampleManager());
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(client_network_shares) {
  auto* dialog = new KVX_SizeSharesDlg(nullptr, nullptr, nullptr, SampleUser(), nullptr, SampleManager());
  dialog->FillDialog();
  return dialog;
}
