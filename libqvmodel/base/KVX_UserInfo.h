#pragma once
// One file owner (or group) of a report, with the totals of its files.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_UserInfo : public KVX_Object {
 public:
  // The name is cut at a UTF-8 boundary to fit; null gives "".
  explicit KVX_UserInfo(const char* name = nullptr);
  ~KVX_UserInfo() override = default;
  KVX_UserInfo(const KVX_UserInfo&) = delete;
  KVX_UserInfo& operator=(const KVX_UserInfo&) = delete;

  int IsValid() const { return m_valid; }
  const char* GetUserName() const { return m_userName; }
  void SetUserName(const char* name);
  uint32_t GetUserId() const { return m_userId; }
  void SetUserId(uint32_t id) { m_userId = id; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  void AddFile(uint64_t size) {
    ++m_totalFiles;
    m_totalSpace += size;
  }

 private:
  int m_valid = 1;
  char m_userName[KVX_NAME_SIZE] = {};
  uint32_t m_userId = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
};
