/*
 * Builds and reads control frames by hand, so a test decides what goes over a KVX_NetLink. A frame
 * is an 88-byte little-endian header followed by its payload; NetRawFrame lays it out and
 * NetRawReadFrame uses the length at offset 20 to find its end. NetRawClient and NetRawServer play
 * the two ends of the set-up exchange with these helpers, the server answering under the sequence
 * number it read. After that the link belongs to the caller.
 */
#include "net_raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTls.h"

namespace {

// Lowest byte first: Put(out, 88, 2) appends 0x58, then 0x00.
void Put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// s must hold at least at + 4 bytes. The cast to unsigned char keeps a byte of 0x80 or more from
// sign-extending over the higher ones.
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

}  // namespace

std::string NetRawFrame(uint32_t sequence, uint32_t code, const char* name, const std::string& payload,
                        uint32_t length) {
  // Offsets: magic 0, the two 16-bit values 4 and 6, sequence 8, code 12, zero 16, payload length
  // 20, name 24 to 87.
  std::string out = "QVNM";
  Put(&out, 1, 2);
  Put(&out, 88, 2);
  Put(&out, sequence, 4);
  Put(&out, code, 4);
  Put(&out, 0, 4);
  Put(&out, length == UINT32_MAX ? payload.size() : length, 4);
  std::string field(64, '\0');
  // At most 63 bytes are copied, so the zero-filled field still ends in a NUL when the name is
  // longer.
  memcpy(field.data(), name, std::min<size_t>(strlen(name), 63));
  return out + field + payload;
}

std::string NetEncode(const KVX_ConfigObj& data) {
  std::string bytes;
  data.EncodeRecord(&bytes);
  return bytes;
}

bool NetRawWrite(KVX_NetLink* link, const std::string& bytes) {
  uint32_t status = 0;
  return link->Write(bytes.data(), bytes.size(), 10000, &status) == 1;
}

bool NetRawReadFrame(KVX_NetLink* link, std::string* frame, uint32_t timeoutMs, uint32_t* statusOut) {
  uint64_t deadline = KVX_NetLink::DeadlineAfter(timeoutMs);
  frame->clear();
  // Only the header is asked for at first, so no byte of a following frame is taken from the link.
  // An announced length of 10 then raises need to 98; a length of 0 leaves it at 88 and ends the
  // loop.
  size_t need = 88;
  char buffer[65536];
  while (frame->size() < need) {
    size_t got = 0;
    uint32_t status = 0;
    size_t want = std::min(sizeof(buffer), need - frame->size());
    if (!link->Read(buffer, want, &got, deadline, &status)) {
      if (statusOut) *statusOut = status;
      return false;
    }
    frame->append(buffer, got);
    if (frame->size() >= 88 && need == 88) need = 88 + Get32(*frame, 20);
  }
  return true;
}

uint32_t NetRawSequence(const std::string& frame) { return frame.size() >= 88 ? Get32(frame, 8) : 0; }

// A frame without payload gives false and leaves data untouched.
bool NetRawData(const std::string& frame, KVX_ConfigObj* data) {
  return frame.size() > 88 && data->DecodeRecord(frame.data() + 88, frame.size() - 88) == 1;
}

bool NetRawSeesClose(KVX_NetLink* link, uint32_t timeoutMs) {
  uint64_t deadline = KVX_NetLink::DeadlineAfter(timeoutMs);
  char buffer[4096];
  for (;;) {
    size_t got = 0;
    uint32_t status = 0;
    // Only a failed read ends the loop, and a timeout is the one failure that means the peer kept
    // the connection open.
    if (!link->Read(buffer, sizeof(buffer), &got, deadline, &status)) return status != ETIMEDOUT;
  }
}

std::unique_ptr<KVX_NetLink> NetRawClient(uint16_t port, bool setUp) {
  auto link = std::make_unique<KVX_NetLink>();
  uint32_t status = 0;
  if (!link->Connect("127.0.0.1", port, KVX_NetLink::DeadlineAfter(10000), &status)) return nullptr;
  if (!setUp) return link;
  KVX_ConfigObj hello;
  hello.AddField("ClientStartTime", static_cast<uint64_t>(1), 0);
  hello.AddField("ClientConnectTime", static_cast<uint64_t>(2), 0);
  std::string answer;
  // Any whole frame counts as the answer; its code and content are not looked at.
  if (!NetRawWrite(link.get(), NetRawFrame(1, KVX_NETCTL_SETUP_REQUEST, "Setup", NetEncode(hello))) ||
      !NetRawReadFrame(link.get(), &answer))
    return nullptr;
  return link;
}

NetRawServer::NetRawServer() {
  char root[4096];
  uint32_t error = 0;
  // An early return leaves m_fd at -1 and m_port at 0, and Accept then returns null.
  if (!KVX_GetAppRootDir(root, sizeof(root), &error) ||
      !KVX_NetTlsServerContext((std::string(root) + "/tls").c_str(), &m_context, &error))
    return;
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one and getsockname reads it back for Port().
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_fd, 8) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  m_port = ntohs(address.sin_port);
}

NetRawServer::~NetRawServer() {
  if (m_fd >= 0) close(m_fd);
  if (m_context) SSL_CTX_free(m_context);
}

std::unique_ptr<KVX_NetLink> NetRawServer::Accept() {
  struct pollfd pfd = {m_fd, POLLIN, 0};
  if (m_fd < 0 || poll(&pfd, 1, 10000) != 1) return nullptr;
  int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  auto link = std::make_unique<KVX_NetLink>(fd, m_context, "peer");
  uint32_t status = 0;
  std::string hello;
  if (!link->Accept(KVX_NetLink::DeadlineAfter(10000), &status) || !NetRawReadFrame(link.get(), &hello))
    return nullptr;
  KVX_ConfigObj answer;
  answer.AddField("ServerStartTime", static_cast<uint64_t>(3), 0);
  answer.AddField("ServerConnectTime", static_cast<uint64_t>(4), 0);
  answer.AddField("LoginMode", static_cast<uint32_t>(1), 0);
  if (!NetRawWrite(link.get(), NetRawFrame(NetRawSequence(hello), KVX_NETCTL_SETUP_REPLY, "Setup", NetEncode(answer))))
    return nullptr;
  return link;
}
