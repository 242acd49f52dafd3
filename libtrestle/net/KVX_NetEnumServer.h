#pragma once
// One SMB server found by the network enumeration and the disk shares it
// offers, each with its size and free space as the server reported them.
#include <cstdint>
#include <string>

#include "libplinth/KVX_List.h"

// A disk share of a server. Selected when found.
class KVX_NetEnumShare {
 public:
  int m_selected = 1;
  std::string m_path;  // "//host[:port]/share"
  std::string m_comment;
  int m_measured = 0;  // 1 when the sizes below could be read
  uint64_t m_totalSpace = 0;
  uint64_t m_freeSpace = 0;
};

// The shares of a server; frees them.
class KVX_NetEnumShares : public KVX_List<KVX_NetEnumShare*> {
 public:
  KVX_NetEnumShares() = default;
  ~KVX_NetEnumShares() override { DeleteAll(); }
  KVX_NetEnumShares(const KVX_NetEnumShares&) = delete;
  KVX_NetEnumShares& operator=(const KVX_NetEnumShares&) = delete;
  // Frees every share and empties the list.
  void DeleteAll();
  virtual void Destroy() { delete this; }
};

// Server status.
constexpr uint32_t KVX_NETSERVER_LISTED = 1;
constexpr uint32_t KVX_NETSERVER_PARTIAL = 4;  // listed, a share could not be measured
constexpr uint32_t KVX_NETSERVER_NO_ANSWER = 5;

class KVX_NetEnumServer {
 public:
  KVX_NetEnumServer() = default;
  virtual ~KVX_NetEnumServer() = default;
  KVX_NetEnumServer(const KVX_NetEnumServer&) = delete;
  KVX_NetEnumServer& operator=(const KVX_NetEnumServer&) = delete;
  virtual void Destroy() { delete this; }

  uint32_t GetStatus() const { return m_status; }
  void SetStatus(uint32_t status) { m_status = status; }
  int IsSelected() const { return m_selected; }
  void SetSelected(int selected) { m_selected = selected; }
  const char* GetHostName() const { return m_hostName; }
  void SetHostName(const char* text) { Copy(m_hostName, text); }
  const char* GetProvider() const { return m_provider; }
  void SetProvider(const char* text) { Copy(m_provider, text); }
  const char* GetComment() const { return m_comment; }
  void SetComment(const char* text) { Copy(m_comment, text); }

  KVX_NetEnumShares* GetShareList() { return &m_shares; }
  uint32_t GetShareCount() const { return m_shares.Count(); }

  // Byte counts over the selected shares (selectedOnly 1) or all shares (0).
  // A free space above the size counts as the size.
  uint64_t GetTotalDiskSpace(int selectedOnly) const;
  uint64_t GetUsedDiskSpace(int selectedOnly) const;
  uint64_t GetFreeDiskSpace(int selectedOnly) const;
  // Free space of all shares in percent of their size (0 when nothing was
  // measured); the smallest free percent of one measured share (0 when none).
  double GetFreeSpacePercent() const;
  double GetMinFreeSpacePercent() const;

  uint32_t GetSelectedShareCount() const;
  void SelectAllShares(int select);
  // Appends one item per selected share: name its path, value 0. 1, or 0
  // when list is null or an item cannot be added.
  int GetSelectedShares(KVX_List<unsigned long int>* list) const;

 private:
  static void Copy(char* buffer, const char* text);

  uint32_t m_status = 0;
  int m_selected = 0;
  char m_hostName[260] = {};
  char m_provider[260] = {};
  char m_comment[260] = {};
  KVX_NetEnumShares m_shares;
};
