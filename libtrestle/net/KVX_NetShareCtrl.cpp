/*
 * Mounts the network shares marked for automatic connection, one after another on a background
 * thread, and looks up the login a user's profile keeps for a share. The starting call stores the
 * list and starts the thread. The thread copies what it needs under the state lock, mounts without
 * that lock, and takes it again to write each result back by share id. The list is borrowed, so it
 * has to outlive the thread.
 */
#include "libtrestle/net/KVX_NetShareCtrl.h"

#include <strings.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <string>
#include <vector>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

// What the thread needs of one share, copied so that the list may change
// while a mount takes its time.
struct ShareJob {
  uint32_t id = KVX_NO_ID;
  std::string name;
  std::string localName;
  std::string userName;
  std::string password;
};

}  // namespace

KVX_NetShareCtrl::KVX_NetShareCtrl() = default;

// Joins the thread here, while ThreadFunc and the members it uses still exist; by the time the
// base destructor runs they are gone.
KVX_NetShareCtrl::~KVX_NetShareCtrl() { StopAll(); }

int KVX_NetShareCtrl::ConnectNetworkShares(KVX_NetShareList* list, uint32_t /*flags*/) {
  if (list == nullptr) return 0;
  if (GetThreadStatus() == kStatusRunning) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_NetShareCtrl::ConnectNetworkShares: already running");
    return 0;
  }
  // Set before the thread starts, because ThreadFunc reads it without a null check.
  m_list = list;
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_NetShareCtrl::ConnectNetworkShares: cannot start the thread (ERR:%" PRIu32 ")",
               error);
    return 0;
  }
  return 1;
}

int KVX_NetShareCtrl::StopAll() {
  Unlock("KVX_NetShareCtrl::StopAll");
  // Joined before the unmount, or a mount still going on could finish after it and stay behind.
  Wait(KVX_INFINITE);
  KVX_DisconnectAllNetworkDrives(1);
  return 1;
}

void KVX_NetShareCtrl::ThreadFunc() {
  std::vector<ShareJob> jobs;
  {
    KVX_OptionalLock guard(m_stateLock);
    for (auto* item = m_list->GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_NetShareInfo* share = item->GetPayload();
      if (share == nullptr || !share->GetAutoConnect()) continue;
      ShareJob job;
      job.id = share->GetShareId();
      job.name = share->GetShareName();
      if (share->GetAssignDriveLetter()) job.localName = share->GetDriveLetter();
      if (share->GetUseCustomLogin()) {
        job.userName = share->GetUserNameA();
        job.password = share->GetPassword();
      }
      // Shares whose turn comes much later show as connecting from here on too, which is why a
      // stop has to reset the rest.
      share->SetStatus(KVX_SHARE_CONNECTING);
      jobs.push_back(std::move(job));
    }
  }
  KVX_Event* stop = GetStopEvent();
  for (size_t next = 0; next < jobs.size(); ++next) {
    ShareJob& job = jobs[next];
    // A zero wait only looks at the event, so a stop is noticed between shares and not during a
    // mount.
    if (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK) {
      // Stopped first: the shares not tried are idle again, not "connecting".
      KVX_OptionalLock guard(m_stateLock);
      for (size_t rest = next; rest < jobs.size(); ++rest) {
        KVX_NetShareInfo* share = nullptr;
        if (m_list->GetShare(jobs[rest].id, &share) && share != nullptr) share->SetStatus(KVX_SHARE_IDLE);
      }
      break;
    }
    uint32_t error = 0;
    const char* local = job.localName.empty() ? nullptr : job.localName.c_str();
    const char* user = job.userName.empty() ? nullptr : job.userName.c_str();
    const char* password = job.password.empty() ? nullptr : job.password.c_str();
    const int connected = KVX_ConnectNetworkDrive(local, job.name.c_str(), user, password, &error);
    job.password.assign(job.password.size(), 0);
    // Both sizes stay 0 when the mount or the size query fails; a failed size query alone does not
    // mark the share as failed.
    uint64_t total = 0;
    uint64_t free = 0;
    char path[KVX_PATH_SIZE];
    struct statvfs sizes;
    if (connected && KVX_GetNetworkDrivePath(local != nullptr ? local : job.name.c_str(), path, sizeof(path)) &&
        statvfs(path, &sizes) == 0) {
      // The block counts are in units of f_frsize: 262144 blocks of 4096 bytes make 1 GiB.
      total = static_cast<uint64_t>(sizes.f_blocks) * sizes.f_frsize;
      free = static_cast<uint64_t>(sizes.f_bavail) * sizes.f_frsize;
    }
    if (!connected) {
      char reason[KVX_NAME_SIZE];
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_NetShareCtrl::ConnectNetworkShares: cannot connect %s (%s)", job.name.c_str(),
                 KVX_GetErrorDescr(error, reason, sizeof(reason)));
    }
    KVX_OptionalLock guard(m_stateLock);
    KVX_NetShareInfo* share = nullptr;
    // The list may have been replaced meanwhile: only a share still there is updated.
    if (m_list->GetShare(job.id, &share) && share != nullptr) {
      share->SetStatus(connected ? KVX_SHARE_CONNECTED : KVX_SHARE_FAILED);
      share->SetTotalDiskSpace(total);
      share->SetFreeDiskSpace(free);
    }
  }
}

int KVX_NetShareCtrl::GetShareLogin(KVP_ConfigUser* user, const char* share, char* userName, size_t userSize,
                                    char* password, size_t passwordSize) {
  // Cleared first, so every return leaves an empty login unless a matching entry fills it.
  if (userName != nullptr && userSize > 0) userName[0] = 0;
  if (password != nullptr && passwordSize > 0) password[0] = 0;
  auto* sizeUser = dynamic_cast<KVX_SizeConfigUser*>(user);
  char wanted[KVX_PATH_SIZE];
  if (sizeUser == nullptr || !KVX_NormalizeShareName(share, wanted, sizeof(wanted))) return 0;
  for (auto* item = sizeUser->GetNetShares()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_NetShareInfo* entry = item->GetPayload();
    char name[KVX_PATH_SIZE];
    if (entry == nullptr || !KVX_NormalizeShareName(entry->GetShareName(), name, sizeof(name))) continue;
    // Both names are normalised before they are compared without regard to case. The first match
    // decides; later duplicates are not looked at.
    if (strcasecmp(name, wanted) != 0) continue;
    if (entry->GetUseCustomLogin()) {
      if (userName != nullptr && userSize > 0) KVX_StrnCpy(userName, entry->GetUserNameA(), userSize);
      if (password != nullptr && passwordSize > 0) KVX_StrnCpy(password, entry->GetPassword(), passwordSize);
    }
    return 1;
  }
  return 0;
}
