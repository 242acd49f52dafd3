#pragma once
// A throwaway SMB server on loopback for tests of share browsing, mounting
// and analysis: smbd on a free port with its own configuration and state in
// a temporary folder, one guest share per name over a folder of its own.
//
//   QvSambaServer samba;
//   if (!samba.Start({"one", "two"})) GTEST_SKIP() << samba.Reason();
//   ... "//127.0.0.1:" + std::to_string(samba.Port()) + "/one", samba.SharePath("one") ...
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class QvSambaServer {
 public:
  QvSambaServer() = default;
  // Stops smbd and its helpers and removes the folder.
  ~QvSambaServer();
  QvSambaServer(const QvSambaServer&) = delete;
  QvSambaServer& operator=(const QvSambaServer&) = delete;

  // Starts smbd and waits until it answers; false (with Reason) where it
  // cannot run here.
  bool Start(const std::vector<std::string>& shares);
  // From the next Start on, every share reports this size and free space
  // (in KiB) instead of the disk's.
  void SetDiskFree(uint64_t totalKiB, uint64_t freeKiB) {
    m_dfreeTotal = totalKiB;
    m_dfreeFree = freeKiB;
  }
  void Stop();
  const std::string& Reason() const { return m_reason; }
  uint16_t Port() const { return m_port; }
  // The folder behind a share (empty for an unknown name).
  std::string SharePath(const std::string& share) const;
  // "//127.0.0.1:<port>/<share>".
  std::string ShareName(const std::string& share) const;

 private:
  std::string m_dir;
  std::string m_reason;
  std::vector<std::string> m_shares;
  uint16_t m_port = 0;
  uint64_t m_dfreeTotal = 0;
  uint64_t m_dfreeFree = 0;
  pid_t m_pid = -1;
};
