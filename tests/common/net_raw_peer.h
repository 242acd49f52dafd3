#pragma once
// Scripted peers for transport tests: frames built byte by byte, a TLS
// client that speaks only what a test tells it, and a one-connection TLS
// server that plays a scripted control server to a real client transport.
#include <cstdint>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/net/KVX_NetLink.h"

// An 88-byte frame header and payload; length overrides the announced
// payload length when it is not UINT32_MAX.
std::string NetRawFrame(uint32_t sequence, uint32_t code, const char* name, const std::string& payload,
                        uint32_t length = UINT32_MAX);
std::string NetEncode(const KVX_ConfigObj& data);

// Writes all bytes; false on failure.
bool NetRawWrite(KVX_NetLink* link, const std::string& bytes);
// Reads one whole frame (header and payload) within timeoutMs; false on
// failure or end. *statusOut gets the link status.
bool NetRawReadFrame(KVX_NetLink* link, std::string* frame, uint32_t timeoutMs = 10000,
                     uint32_t* statusOut = nullptr);
// Sequence number of a frame read by NetRawReadFrame.
uint32_t NetRawSequence(const std::string& frame);
// The frame's payload decoded.
bool NetRawData(const std::string& frame, KVX_ConfigObj* data);
// True when the peer ends the connection within timeoutMs (any bytes it
// sends first are read and dropped).
bool NetRawSeesClose(KVX_NetLink* link, uint32_t timeoutMs = 10000);

// TLS connection to 127.0.0.1:port that has sent the set-up and read its answer.
std::unique_ptr<KVX_NetLink> NetRawClient(uint16_t port, bool setUp = true);

// One loopback TLS listener with the certificate of the current data root.
class NetRawServer {
 public:
  NetRawServer();
  ~NetRawServer();
  uint16_t Port() const { return m_port; }
  // The next connection after its handshake and set-up answer, or null.
  std::unique_ptr<KVX_NetLink> Accept();

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
  struct ssl_ctx_st* m_context = nullptr;
};
