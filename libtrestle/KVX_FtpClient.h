#pragma once
// The settings of one FTP transfer: time-outs in milliseconds and the block
// size in bytes. The product downloads nothing; the settings are kept for the
// records that carry them.
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVX_FtpClient : public KVX_Object {
 public:
  KVX_FtpClient() = default;
  ~KVX_FtpClient() override = default;
  KVX_FtpClient(const KVX_FtpClient&) = default;
  KVX_FtpClient& operator=(const KVX_FtpClient&) = default;

  uint32_t GetConnectTimeout() const { return m_connectTimeout; }
  void SetConnectTimeout(unsigned long ms) { m_connectTimeout = static_cast<uint32_t>(ms); }
  uint32_t GetReplyTimeout() const { return m_replyTimeout; }
  void SetReplyTimeout(unsigned long ms) { m_replyTimeout = static_cast<uint32_t>(ms); }
  uint32_t GetFtpBlockSize() const { return m_blockSize; }
  void SetFtpBlockSize(unsigned long size) { m_blockSize = static_cast<uint32_t>(size); }

 private:
  uint32_t m_state = 0;
  char m_server[260] = {};
  char m_user[260] = {};
  char m_password[260] = {};
  char m_path[4096] = {};
  uint32_t m_connectTimeout = 30000;
  uint32_t m_replyTimeout = 60000;
  uint32_t m_blockSize = 65536;
  uint64_t m_transferred = 0;
};
