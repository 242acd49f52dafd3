#pragma once
// The server's network shares: connects the shares of the profile's list
// that are marked for automatic connection on a thread of its own (status
// 11 while it mounts, then 1 with the share's sizes, or 0), and unmounts
// every mount the server made when it stops. Scans find the login the
// profile keeps for a share here.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_ThreadObj.h"

class KVP_ConfigUser;
class KVX_NetShareList;

// Status of a share in the list.
constexpr uint32_t KVX_SHARE_FAILED = 0;
constexpr uint32_t KVX_SHARE_CONNECTED = 1;
constexpr uint32_t KVX_SHARE_IDLE = 10;
constexpr uint32_t KVX_SHARE_CONNECTING = 11;

class KVX_NetShareCtrl : public KVX_ThreadObj {
 public:
  KVX_NetShareCtrl();
  // StopAll.
  ~KVX_NetShareCtrl() override;

  // The lock that guards list against the server's other threads (null: none).
  void SetStateLock(std::mutex* lock) { m_stateLock = lock; }
  // Starts connecting the auto-connect shares of list (kept, not owned; it
  // must outlive StopAll). flags: unused (0). 0 while a run is going on or
  // when the thread cannot start.
  int ConnectNetworkShares(KVX_NetShareList* list, uint32_t flags);
  // Stops and joins the thread, then unmounts every mount of this process. 1.
  int StopAll();
  void ThreadFunc() override;

  // The login the profile's share list keeps for share (a "//host/share"
  // name in any form): its user name and password when the entry uses a
  // login of its own, else both empty (guest). 1 when the list has the
  // share, 0 otherwise (both empty).
  static int GetShareLogin(KVP_ConfigUser* user, const char* share, char* userName, size_t userSize, char* password,
                           size_t passwordSize);

 private:
  KVX_NetShareList* m_list = nullptr;
  std::mutex* m_stateLock = nullptr;
};
