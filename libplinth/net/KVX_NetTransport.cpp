#include "libplinth/net/KVX_NetTransport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/net/KVX_NetFrameBudget.h"
#include "libplinth/net/KVX_NetHandshake.h"
#include "libplinth/net/KVX_NetLink.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTls.h"

namespace {

constexpr char kMagic[4] = {'Q', 'V', 'N', 'M'};
constexpr uint16_t kVersion = 1;
// Least time the TLS handshake and the set-up get after the TCP connect;
// a longer reply bound a user gave (KVX_SetNetHandshakeBound) stretches it,
// and the TCP connect's own bound with it (g_givenMs, 0 when none was given).
constexpr uint32_t kHandshakeMs = 5000;
std::atomic<uint32_t> g_handshakeMs{kHandshakeMs};
std::atomic<uint32_t> g_givenMs{0};
constexpr size_t kHeaderSize = 88;
constexpr size_t kNameOffset = 24;
// Frames up to this size go out as one buffer (one TLS record run, one send).
constexpr size_t kJoinLimit = 64 * 1024;
// An idle connection keeps at most this much read buffer.
constexpr size_t kIdleBuffer = 64 * 1024;
// The read buffer's first size, and its growth beyond what has arrived:
// it at most doubles per read, so a frame announced large but sent slowly
// (or never) holds only about twice the bytes it delivered.
constexpr size_t kReadStep = 1024;
// Fewest bytes a field's record takes (an empty leaf: its type, two
// separators and its end).
constexpr uint64_t kLeastFieldBytes = 4;

// When this process started, as the client's start time of its sessions.
const uint64_t g_processStart = KVX_GetAbsTime();

void Put16(char* out, uint16_t v) {
  out[0] = static_cast<char>(v & 0xFF);
  out[1] = static_cast<char>(v >> 8);
}
void Put32(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint16_t Get16(const char* in) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(in);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}
uint32_t Get32(const char* in) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(in);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) | (static_cast<uint32_t>(u[2]) << 16) |
         (static_cast<uint32_t>(u[3]) << 24);
}

void PutHeader(char* out, uint32_t sequence, uint32_t code, uint32_t flags, const char* name,
               uint32_t length) {
  memcpy(out, kMagic, 4);
  Put16(out + 4, kVersion);
  Put16(out + 6, static_cast<uint16_t>(kHeaderSize));
  Put32(out + 8, sequence);
  Put32(out + 12, code);
  Put32(out + 16, flags);
  Put32(out + 20, length);
  memset(out + kNameOffset, 0, KVX_NETMSG_NAME_SIZE);
  if (name) memcpy(out + kNameOffset, name, strnlen(name, KVX_NETMSG_NAME_SIZE - 1));
}

int SetStatus(uint32_t* status, uint32_t code) {
  if (status) *status = code;
  return 0;
}

void SetProgress(KVX_ProgressObj* progress, uint64_t done, uint64_t total) {
  if (progress) progress->SetProgress(total == 0 ? 0 : KVX_ProgressObj::CalcProgress(done, total));
}

// A download's bytes so far: its share and its count.
void ShowReceived(KVX_ProgressObj* progress, uint64_t done, uint64_t total) {
  if (progress == nullptr) return;
  SetProgress(progress, done, total);
  progress->SetTransferred(done, total);
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 1;
}

// Starts writing a received chunk to disk now, so the fsync at the end
// finds little left to do.
void StartWriteBack(int fd, uint64_t offset, uint64_t length) {
  sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

// 1 when the file system of fd has room for size more bytes and still keeps
// KVX_NET_TRANSFER_KEEP_FREE free (for an unprivileged writer).
int HasRoom(int fd, uint64_t size) {
  struct statvfs fs;
  if (fstatvfs(fd, &fs) != 0) return 1;  // nothing known: the writes tell
  const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return free >= KVX_NET_TRANSFER_KEEP_FREE && free - KVX_NET_TRANSFER_KEEP_FREE >= size;
}

// Reads up to size bytes; *got 0 at the end of the file.
int ReadSome(int fd, char* data, size_t size, size_t* got) {
  size_t total = 0;
  while (total < size) {
    ssize_t n = read(fd, data + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  *got = total;
  return 1;
}

// A fresh, unused name beside a target: ".<name>.<tag>-<random>".
std::string TempName(const char* name, const char* tag) {
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[10];
  if (getentropy(random, sizeof(random)) != 0) {
    uint64_t t = KVX_GetAbsTime();
    for (size_t i = 0; i < sizeof(random); ++i) random[i] = static_cast<unsigned char>(t >> (i % 8 * 8));
  }
  std::string out = std::string(".") + name + "." + tag + "-";
  for (unsigned char c : random) out += digits[c % 36];
  // A name over the file-system limit fails at open with ENAMETOOLONG.
  return out;
}

// The unfinished request's clock runs from its first bytes, and each read
// moves it on by the time its bytes earn at the least pace a request keeps
// (KVX_NET_REQUEST_RECEIVE_FLOOR bytes a second), never past now. So
// GetUnfinishedMs is how far the request is behind: the time since its last
// bytes while they come at that pace or faster (a slow line takes as long
// as it needs), growing for one that stops or trickles below it.
void CreditUnfinished(uint64_t* since, size_t got) {
  if (got == 0) return;
  const uint64_t now = KVX_NetLink::NowMs();
  if (*since == 0) {
    *since = now;
    return;
  }
  *since = std::min(now, *since + uint64_t(got) * 1000 / KVX_NET_REQUEST_RECEIVE_FLOOR);
}

}  // namespace

struct KVX_NetTransport::Frame {
  uint32_t sequence = 0;
  uint32_t code = 0;
  uint32_t flags = 0;
  uint32_t length = 0;
  char name[KVX_NETMSG_NAME_SIZE] = {};
  const char* payload = nullptr;  // into the read buffer, until the next read
  int refused = 0;                 // read past for want of budget: no payload
};

class KVX_NetTransport::BusyScope {
 public:
  explicit BusyScope(int* busy) : m_busy(busy) { *m_busy = 1; }
  ~BusyScope() { *m_busy = 0; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  int* m_busy;
};

// Refuses a call that would overlap one under way on the same transport.
#define KVX_NET_ONE_CALL(status)                      \
  if (m_busy) return SetStatus((status), EBUSY);      \
  BusyScope busyScope(&m_busy)

KVX_NetTransport::KVX_NetTransport(KVX_NetLink* link) : m_link(link) {}

KVX_NetTransport::~KVX_NetTransport() {
  ReleaseInput();
  ReleaseDecoded();
}

void KVX_NetTransport::SetFrameBudget(KVX_NetFrameBudget* budget) {
  ReleaseInput();
  ReleaseDecoded();
  m_budget = budget;
}

void KVX_NetTransport::SetBudgetHolder(const std::string& account, int administrator) {
  if (account == m_holder && (administrator ? 1 : 0) == m_holderAdmin) return;
  // What is drawn moves to the new holder (a login's own request is small:
  // mostly nothing is).
  const uint64_t input = m_charged;
  const uint64_t decoded = m_decodedCharge;
  if (m_budget != nullptr && input + decoded != 0) m_budget->Give(input + decoded, m_holder, m_holderAdmin);
  try {
    m_holder = account;
  } catch (const std::bad_alloc&) {
    m_holder.clear();
  }
  m_holderAdmin = administrator ? 1 : 0;
  if (m_budget != nullptr) {
    m_charged = m_budget->TakeUpTo(input, m_holder, m_holderAdmin);
    m_decodedCharge = m_budget->TakeUpTo(decoded, m_holder, m_holderAdmin);
  }
}

int KVX_NetTransport::ChargeInput(size_t size) {
  if (m_budget == nullptr) return 1;
  const uint64_t extra = size > KVX_NET_FRAME_FREE_BYTES ? size - KVX_NET_FRAME_FREE_BYTES : 0;
  if (extra <= m_charged) return 1;
  if (!m_budget->Take(extra - m_charged, m_holder, m_holderAdmin)) return 0;
  m_charged = extra;
  return 1;
}

void KVX_NetTransport::ReleaseInput() {
  std::vector<char>().swap(m_input);
  m_inputStart = m_inputEnd = 0;
  if (m_budget != nullptr && m_charged != 0) m_budget->Give(m_charged, m_holder, m_holderAdmin);
  m_charged = 0;
}

void KVX_NetTransport::NoteRefusalHolder() {
  try {
    m_refusalHolder = m_budget->GetTopHolder(&m_refusalHeld);
  } catch (const std::bad_alloc&) {
    m_refusalHolder.clear();
    m_refusalHeld = 0;
  }
}

void KVX_NetTransport::ReleaseDecoded() {
  if (m_budget != nullptr && m_decodedCharge != 0) m_budget->Give(m_decodedCharge, m_holder, m_holderAdmin);
  m_decodedCharge = 0;
}

uint64_t KVX_NetTransport::GetUnfinishedMs() const {
  if (m_unfinishedSince == 0) return 0;
  const uint64_t now = KVX_NetLink::NowMs();
  return now > m_unfinishedSince ? now - m_unfinishedSince : 0;
}

void KVX_NetTransport::Close() {
  if (m_busy) {
    Shutdown();
    return;
  }
  m_link.reset();
  m_inputStart = m_inputEnd = 0;
}

int KVX_NetTransport::IsConnected() const { return m_link && m_link->IsOpen(); }

int KVX_NetTransport::IsPeerGone() const { return !m_link || m_link->IsPeerGone(); }

int KVX_NetTransport::IsPeerGoodbye() const { return m_link && m_link->PeerSaidGoodbye(); }

int KVX_NetTransport::IsPeerIdle(uint64_t quietMs, int* sentNothing) const {
  if (sentNothing != nullptr) *sentNothing = 0;
  return !m_link || m_link->IsPeerIdle(quietMs, sentNothing);
}

uint64_t KVX_NetTransport::GetPeerOwedMs() const { return m_link ? m_link->GetPeerOwedMs() : 0; }

int KVX_NetTransport::GetSocketFd() const { return m_link ? m_link->GetFd() : -1; }

void KVX_NetTransport::Shutdown() {
  if (m_link) m_link->Shutdown();
}

const char* KVX_NetTransport::GetPeerAddress() const { return m_link ? m_link->GetPeerAddress() : ""; }

uint32_t KVX_NetTransport::NextSequence() {
  // 0 means "no request"; a wrap skips it.
  static_assert(sizeof(m_lastSequence) == 4);
  uint32_t next = m_lastSequence + 1;
  return next == 0 ? 1 : next;
}

uint32_t KVX_NetTransport::StallMs() const {
  uint64_t ms = static_cast<uint64_t>(m_blockRetryCount) * 1000u;
  return ms >= KVX_INFINITE ? KVX_INFINITE - 1 : static_cast<uint32_t>(ms);
}

int KVX_NetTransport::Fail(uint32_t code, uint32_t* status) {
  if (m_link) m_link->Close();
  m_discardLeft = 0;
  ReleaseInput();
  return SetStatus(status, code);
}

void KVX_NetTransport::TrimInput() {
  if (m_inputStart == m_inputEnd && m_input.size() > kIdleBuffer) ReleaseInput();
}

int KVX_NetTransport::SendFrame(uint32_t sequence, uint32_t code, uint32_t flags, const char* name,
                                const void* payload, size_t length, uint32_t* status) {
  if (!IsConnected()) return SetStatus(status, KVX_ERR_NET_NOT_CONNECTED);
  if (length > KVX_NET_MAX_PAYLOAD) return SetStatus(status, KVX_ERR_NET_TOO_LARGE);
  char header[kHeaderSize];
  PutHeader(header, sequence, code, flags, name, static_cast<uint32_t>(length));
  uint32_t error = 0;
  if (length <= kJoinLimit) {
    m_output.assign(header, kHeaderSize);
    if (length) m_output.append(static_cast<const char*>(payload), length);
    if (!m_link->Write(m_output.data(), m_output.size(), StallMs(), &error)) return Fail(error, status);
    if (m_output.capacity() > 2 * kJoinLimit) std::string().swap(m_output);
    return 1;
  }
  if (!m_link->Write(header, kHeaderSize, StallMs(), &error) ||
      !m_link->Write(payload, length, StallMs(), &error))
    return Fail(error, status);
  return 1;
}

int KVX_NetTransport::SendEncoded(uint32_t sequence, KVX_NetMessage* message, uint32_t* status) {
  // Measured before encoding: a message over the cap is refused without
  // building it, and the connection stays usable.
  if (message->GetData()->GetRecordSize() > KVX_NET_MAX_PAYLOAD) return SetStatus(status, KVX_ERR_NET_TOO_LARGE);
  std::string payload;
  // The codec refuses what it cannot carry (a value over its limit).
  if (!message->GetData()->EncodeRecord(&payload)) return SetStatus(status, KVX_ERR_NET_BAD_FRAME);
  return SendFrame(sequence, message->GetControlCode(), message->GetControlFlags(), message->GetCommandName(),
                   payload.data(), payload.size(), status);
}

int KVX_NetTransport::ReadFrame(uint64_t deadline, Frame* frame, uint32_t* status) {
  if (!IsConnected()) return SetStatus(status, KVX_ERR_NET_NOT_CONNECTED);
  for (;;) {
    size_t available = m_inputEnd - m_inputStart;
    if (m_discardLeft > 0) {
      // The bytes of a refused frame are read and dropped as they come.
      const size_t drop = static_cast<size_t>(std::min<uint64_t>(available, m_discardLeft));
      m_inputStart += drop;
      m_discardLeft -= drop;
      if (m_discardLeft == 0) {
        m_unfinishedSince = 0;
        m_unfinishedLength = 0;
        *frame = *m_refusedFrame;
        return 1;
      }
      m_inputStart = m_inputEnd = 0;
      // Within the connection's own share: nothing is drawn on the budget.
      if (m_input.size() < kIdleBuffer) m_input.resize(kIdleBuffer);
      size_t got = 0;
      uint32_t error = 0;
      const size_t room = static_cast<size_t>(std::min<uint64_t>(m_input.size(), m_discardLeft));
      if (!m_link->Read(m_input.data(), room, &got, deadline, &error)) {
        if (error == ETIMEDOUT) return SetStatus(status, ETIMEDOUT);
        return Fail(error, status);
      }
      CreditUnfinished(&m_unfinishedSince, got);
      m_inputEnd = got;
      continue;
    }
    size_t need = kHeaderSize;
    if (available >= kHeaderSize) {
      const char* h = m_input.data() + m_inputStart;
      uint32_t length = Get32(h + 20);
      const char* name = h + kNameOffset;
      size_t nameLength = strnlen(name, KVX_NETMSG_NAME_SIZE);
      if (memcmp(h, kMagic, 4) != 0 || Get16(h + 4) != kVersion || Get16(h + 6) != kHeaderSize ||
          nameLength >= KVX_NETMSG_NAME_SIZE)
        return Fail(KVX_ERR_NET_BAD_FRAME, status);
      for (size_t i = nameLength; i < KVX_NETMSG_NAME_SIZE; ++i)
        if (name[i] != '\0') return Fail(KVX_ERR_NET_BAD_FRAME, status);
      uint32_t code = Get32(h + 12);
      if (code < KVX_NETCTL_MESSAGE || code > KVX_NETCTL_TRANSFER_ABORT) return Fail(KVX_ERR_NET_BAD_FRAME, status);
      // Announced lengths over the limit close the connection before any allocation.
      if (length > m_payloadLimit) return Fail(KVX_ERR_NET_TOO_LARGE, status);
      m_unfinishedLength = length;
      if (available >= kHeaderSize + length) {
        // Whole: the next frame's time starts with its first byte.
        m_unfinishedSince = available > kHeaderSize + length ? KVX_NetLink::NowMs() : 0;
        m_unfinishedLength = 0;
        frame->sequence = Get32(h + 8);
        frame->code = code;
        frame->flags = Get32(h + 16);
        frame->length = length;
        memcpy(frame->name, name, nameLength + 1);
        frame->payload = h + kHeaderSize;
        m_inputStart += kHeaderSize + length;
        return 1;
      }
      need = kHeaderSize + length;
    }
    // Make room: move the unread bytes to the front, grow towards the frame
    // by at most what has arrived (or one step).
    if (m_inputStart > 0) {
      memmove(m_input.data(), m_input.data() + m_inputStart, available);
      m_inputStart = 0;
      m_inputEnd = available;
    }
    size_t want = std::min(std::max(need, kReadStep), available + std::max(available, kReadStep));
    if (m_input.size() < want && !ChargeInput(want)) {
      // All connections' unfinished frames hold the budget: this one is not
      // held but read past, and its sender is told why.
      const char* h = m_input.data();
      if (!m_refusedFrame) m_refusedFrame.reset(new (std::nothrow) Frame());
      if (!m_refusedFrame) return Fail(ENOMEM, status);
      *m_refusedFrame = Frame();
      m_refusedFrame->sequence = Get32(h + 8);
      m_refusedFrame->code = Get32(h + 12);
      m_refusedFrame->flags = Get32(h + 16);
      memcpy(m_refusedFrame->name, h + kNameOffset, strnlen(h + kNameOffset, KVX_NETMSG_NAME_SIZE - 1));
      m_refusedFrame->refused = 1;
      m_discardLeft = need - available;
      ReleaseInput();
      m_budget->NoteRefused();
      NoteRefusalHolder();
      continue;
    }
    if (m_input.size() < want) {
      try {
        m_input.resize(want);
      } catch (const std::bad_alloc&) {
        return Fail(ENOMEM, status);
      }
    }
    size_t got = 0;
    uint32_t error = 0;
    if (!m_link->Read(m_input.data() + m_inputEnd, m_input.size() - m_inputEnd, &got, deadline, &error)) {
      // A time-out keeps what has arrived; the next wait completes the frame.
      if (error == ETIMEDOUT) return SetStatus(status, ETIMEDOUT);
      return Fail(error, status);
    }
    CreditUnfinished(&m_unfinishedSince, got);
    m_inputEnd += got;
  }
}

uint64_t KVX_NetTransport::PendingPayload() const {
  const size_t available = m_inputEnd - m_inputStart;
  return available > kHeaderSize ? available - kHeaderSize : 0;
}

int KVX_NetTransport::ReadFrameFor(uint32_t sequence, uint64_t deadline, Frame* frame, uint32_t* status) {
  for (;;) {
    if (!ReadFrame(deadline, frame, status)) return 0;
    if (frame->refused) return SetStatus(status, KVX_ERR_NET_BUDGET);
    if (sequence == 0 || frame->sequence == sequence) return 1;
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_NetTransport::WaitForMessage: dropped the late answer %s to request %" PRIu32
               " (waiting for %" PRIu32 ")", frame->name, frame->sequence, sequence);
  }
}

int KVX_NetTransport::DecodeFrame(Frame* frame, KVX_NetMessage* message, uint32_t* status) {
  message->SetCommandName(frame->name);
  message->SetControlCode(frame->code);
  message->SetControlFlags(frame->flags);
  message->SetSequence(frame->sequence);
  KVX_ConfigObj* data = message->GetData();
  if (frame->length == 0) {
    data->Clear();
    return 1;
  }
  // What the frame may decode to is drawn on the budget before a field is
  // made: the fields its bytes can hold past the connection's free ones.
  uint64_t maxFields = KVX_FIELD_MAX_COUNT;
  uint64_t most = maxFields;
  if (m_budget != nullptr) {
    ReleaseDecoded();
    most = std::min<uint64_t>(KVX_FIELD_MAX_COUNT, frame->length / kLeastFieldBytes + 1);
    if (most > KVX_NET_FREE_FIELDS) {
      m_decodedCharge =
          m_budget->TakeUpTo((most - KVX_NET_FREE_FIELDS) * KVX_NET_FIELD_COST, m_holder, m_holderAdmin);
      maxFields = KVX_NET_FREE_FIELDS + m_decodedCharge / KVX_NET_FIELD_COST;
    }
  }
  if (!data->DecodeRecord(frame->payload, frame->length, maxFields)) {
    data->Clear();
    if (maxFields < most) {
      // Refused for want of room, not for its form: answered with the reason.
      ReleaseDecoded();
      m_budget->NoteRefused();
      NoteRefusalHolder();
      return SetStatus(status, KVX_ERR_NET_BUDGET);
    }
    return Fail(KVX_ERR_NET_BAD_FRAME, status);
  }
  if (m_decodedCharge != 0) {
    // Only what the fields made hold on.
    const uint64_t fields = data->GetTotalFieldCount();
    const uint64_t keep = fields > KVX_NET_FREE_FIELDS ? (fields - KVX_NET_FREE_FIELDS) * KVX_NET_FIELD_COST : 0;
    if (keep < m_decodedCharge) {
      m_budget->Give(m_decodedCharge - keep, m_holder, m_holderAdmin);
      m_decodedCharge = keep;
    }
  }
  return 1;
}

int KVX_NetTransport::Connect(const char* host, uint16_t port, uint32_t timeoutMs, uint32_t* status) {
  uint32_t localStatus = 0;
  if (!status) status = &localStatus;
  KVX_NET_ONE_CALL(status);
  if (!host || !*host) return SetStatus(status, KVX_ERR_NET_HOST);
  size_t hostLength = strnlen(host, KVX_NET_HOST_SIZE);
  if (hostLength >= KVX_NET_HOST_SIZE) return SetStatus(status, ENAMETOOLONG);
  // The host is a key of the pin file: no blanks or control bytes.
  for (size_t i = 0; i < hostLength; ++i)
    if (static_cast<unsigned char>(host[i]) <= ' ') return SetStatus(status, KVX_ERR_NET_HOST);

  // A slow line's first packets take as long as its answers: a bound the
  // user gave for them holds for the connect too.
  if (g_givenMs.load() > timeoutMs) timeoutMs = g_givenMs.load();
  uint64_t deadline = KVX_NetLink::DeadlineAfter(timeoutMs);
  uint64_t connectTime = KVX_GetAbsTime();
  uint64_t startTime = m_clientStartTime ? m_clientStartTime : g_processStart;
  m_link.reset(new (std::nothrow) KVX_NetLink());
  m_inputStart = m_inputEnd = 0;
  m_lastSequence = 0;
  m_isClient = 1;
  if (!m_link) return SetStatus(status, ENOMEM);
  // The caller's time-out bounds the TCP connect; the TLS handshake and the
  // set-up get at least kHandshakeMs after it (a short time-out meant for
  // "is the server there" must not fail a slow handshake).
  if (!m_link->Connect(host, port, deadline, g_handshakeMs.load(), &deadline, status)) return 0;

  char pinFile[KVX_PATH_SIZE];
  char key[KVX_NET_HOST_SIZE + 8];
  snprintf(key, sizeof(key), "%s:%u", host, static_cast<unsigned>(port));
  uint32_t error = 0;
  int firstContact = 0;
  if (!KVX_NetTlsPinFile(pinFile, sizeof(pinFile), &error) ||
      !KVX_NetTlsCheckPin(pinFile, key, m_link->GetPeerFingerprint(), &error, &firstContact))
    return Fail(error, status);
  // A server met for the first time is stored once it has answered the
  // set-up: a port that speaks TLS but not this protocol (the web port) is
  // said to be no control port, and nothing is kept of it.
  if (firstContact) {
    if (!SetUp(startTime, connectTime, deadline, status)) {
      // What happened is named: silence and a cut line are not an answer
      // of another protocol.
      if (*status == ETIMEDOUT) return Fail(KVX_ERR_NET_SETUP_SILENT, status);
      if (*status == KVX_ERR_NET_CLOSED || *status == ECONNRESET || *status == EPIPE)
        return Fail(KVX_ERR_NET_SETUP_CLOSED, status);
      if (*status != KVX_ERR_NET_ADDRESS_FULL && *status != KVX_ERR_NET_SERVER_FULL)
        return Fail(KVX_ERR_NET_NOT_CONTROL, status);
      return 0;
    }
    return KVX_NetTlsStorePin(pinFile, key, m_link->GetPeerFingerprint(), &error) ? 1 : Fail(error, status);
  }
  return SetUp(startTime, connectTime, deadline, status);
}

int KVX_NetTransport::SetUp(uint64_t startTime, uint64_t connectTime, uint64_t deadline, uint32_t* status) {
  KVX_NetMessage setup;
  setup.Init("Setup");
  setup.SetControlCode(KVX_NETCTL_SETUP_REQUEST);
  setup.GetData()->AddField("ClientStartTime", startTime, 0);
  setup.GetData()->AddField("ClientConnectTime", connectTime, 0);
  uint32_t sequence = NextSequence();
  if (!SendEncoded(sequence, &setup, status)) return 0;
  m_lastSequence = sequence;
  Frame frame;
  KVX_NetMessage answer;
  if (!ReadFrameFor(sequence, deadline, &frame, status)) return Fail(*status, status);
  if (frame.code != KVX_NETCTL_SETUP_REPLY) return Fail(KVX_ERR_NET_BAD_FRAME, status);
  if (!DecodeFrame(&frame, &answer, status)) return 0;
  uint64_t serverStart = 0;
  uint64_t serverConnect = 0;
  uint32_t loginMode = 0;
  KVX_ConfigObj* data = answer.GetData();
  // A full server says so instead of the session's times.
  uint32_t refused = 0;
  if (data->GetField("Refused", &refused) && refused != 0)
    return Fail(refused == KVX_ERR_NET_ADDRESS_FULL || refused == KVX_ERR_NET_SERVER_FULL ? refused
                                                                                          : KVX_ERR_NET_BAD_FRAME,
                status);
  if (!data->GetField("ServerStartTime", &serverStart) || !data->GetField("ServerConnectTime", &serverConnect) ||
      !data->GetField("LoginMode", &loginMode))
    return Fail(KVX_ERR_NET_BAD_FRAME, status);

  m_clientStartTime = startTime;
  m_clientConnectTime = connectTime;
  m_serverStartTime = serverStart;
  m_serverConnectTime = serverConnect;
  m_serverLoginMode = loginMode;
  return 1;
}

int KVX_NetTransport::Accept(uint32_t timeoutMs, uint64_t serverStartTime, uint32_t loginMode, uint32_t* status,
                             uint32_t refusal) {
  uint32_t localStatus = 0;
  if (!status) status = &localStatus;
  if (!m_link) return SetStatus(status, KVX_ERR_NET_NOT_CONNECTED);
  uint64_t deadline = KVX_NetLink::DeadlineAfter(timeoutMs);
  uint64_t connectTime = KVX_GetAbsTime();
  m_isClient = 0;
  m_payloadLimit = KVX_NET_LOGIN_MAX_PAYLOAD;
  if (!m_link->Accept(deadline, status)) return Fail(*status ? *status : KVX_ERR_NET_TLS, status);
  Frame frame;
  if (!ReadFrame(deadline, &frame, status)) return Fail(*status, status);
  if (frame.code != KVX_NETCTL_SETUP_REQUEST) return Fail(KVX_ERR_NET_BAD_FRAME, status);
  KVX_NetMessage hello;
  if (!DecodeFrame(&frame, &hello, status)) return 0;
  uint64_t clientStart = 0;
  uint64_t clientConnect = 0;
  if (!hello.GetData()->GetField("ClientStartTime", &clientStart) ||
      !hello.GetData()->GetField("ClientConnectTime", &clientConnect))
    return Fail(KVX_ERR_NET_BAD_FRAME, status);

  KVX_NetMessage answer;
  answer.Init("Setup");
  answer.SetControlCode(KVX_NETCTL_SETUP_REPLY);
  if (refusal != 0) {
    // Without the session's times: a client that does not know the field
    // still stops here.
    answer.GetData()->AddField("Refused", refusal, 0);
    SendEncoded(frame.sequence, &answer, status);
    return Fail(refusal, status);
  }
  answer.GetData()->AddField("ServerStartTime", serverStartTime, 0);
  answer.GetData()->AddField("ServerConnectTime", connectTime, 0);
  answer.GetData()->AddField("LoginMode", loginMode, 0);
  if (!SendEncoded(frame.sequence, &answer, status)) return Fail(*status, status);
  m_clientStartTime = clientStart;
  m_clientConnectTime = clientConnect;
  m_serverStartTime = serverStartTime;
  m_serverConnectTime = connectTime;
  m_serverLoginMode = loginMode;
  return 1;
}

int KVX_NetTransport::SendMessageA(uint32_t replyTo, KVX_NetMessage* message, uint32_t* status) {
  KVX_NET_ONE_CALL(status);
  if (!message) return SetStatus(status, EINVAL);
  uint32_t sequence = replyTo ? replyTo : NextSequence();
  if (!SendEncoded(sequence, message, status)) return 0;
  message->SetSequence(sequence);
  if (!replyTo) m_lastSequence = sequence;
  return 1;
}

int KVX_NetTransport::WaitForMessage(uint32_t timeoutMs, KVX_NetMessage* message, uint32_t* status) {
  KVX_NET_ONE_CALL(status);
  if (!message) return SetStatus(status, EINVAL);
  Frame frame;
  if (!ReadFrameFor(m_isClient ? m_lastSequence : 0, KVX_NetLink::DeadlineAfter(timeoutMs), &frame, status)) {
    if (*status == KVX_ERR_NET_BUDGET) {
      // Which request was refused, for the answer that says so.
      message->SetCommandName(frame.name);
      message->SetControlCode(frame.code);
      message->SetControlFlags(frame.flags);
      message->SetSequence(frame.sequence);
      message->GetData()->Clear();
    }
    return 0;
  }
  int ok = DecodeFrame(&frame, message, status);
  TrimInput();
  return ok;
}

int KVX_NetTransport::RefuseTransfer(uint32_t sequence, uint32_t code, uint32_t* status) {
  KVX_NetMessage answer;
  answer.Init("Refused");
  answer.SetControlCode(KVX_NETCTL_TRANSFER_ANSWER);
  answer.GetData()->AddField("Status", code, 0);
  return SendEncoded(sequence, &answer, status);
}

int KVX_NetTransport::DownloadFile(const char* serverPath, const char* localPath, uint32_t replace,
                                   uint32_t* status, KVX_ProgressObj* progress) {
  KVX_NET_ONE_CALL(status);
  if (!serverPath || !*serverPath || !localPath || !*localPath) return SetStatus(status, EINVAL);
  if (strnlen(serverPath, KVX_PATH_SIZE) >= KVX_PATH_SIZE || strnlen(localPath, KVX_PATH_SIZE) >= KVX_PATH_SIZE)
    return SetStatus(status, ENAMETOOLONG);
  if (!IsConnected()) return SetStatus(status, KVX_ERR_NET_NOT_CONNECTED);
  struct stat st;
  if (!replace && lstat(localPath, &st) == 0) return SetStatus(status, EEXIST);

  char folder[KVX_PATH_SIZE];
  if (!KVX_GetDirName(localPath, folder, sizeof(folder))) KVX_StrnCpy(folder, ".", sizeof(folder));
  const char* base = KVX_GetFileName(localPath);
  if (!base || !*base) return SetStatus(status, EINVAL);
  std::string temp = std::string(folder) + "/" + TempName(base, "part");
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SetStatus(status, static_cast<uint32_t>(errno));
  // Whatever fails from here, no partial file is left behind.
  auto discard = [&](uint32_t code) {
    if (fd >= 0) close(fd);
    fd = -1;
    unlink(temp.c_str());
    return SetStatus(status, code);
  };

  SetProgress(progress, 0, 0);
  KVX_NetMessage request;
  request.Init("Download");
  request.SetControlCode(KVX_NETCTL_DOWNLOAD);
  request.GetData()->AddField("Path", serverPath, 0);
  uint32_t sequence = NextSequence();
  uint32_t error = 0;
  if (!SendEncoded(sequence, &request, &error)) return discard(error);
  m_lastSequence = sequence;

  Frame frame;
  KVX_NetMessage answer;
  // The answer too is waited on in slices: a cancel is heard before it comes.
  const uint64_t answerDeadline = KVX_NetLink::DeadlineAfter(StallMs());
  for (;;) {
    if (progress != nullptr && progress->IsCancelRequested()) {
      Fail(ECANCELED, nullptr);
      return discard(ECANCELED);
    }
    const uint64_t slice = KVX_NetLink::DeadlineAfter(KVX_NET_CANCEL_POLL_MS);
    if (ReadFrameFor(sequence, std::min(slice, answerDeadline), &frame, &error)) break;
    if (error != ETIMEDOUT || KVX_NetLink::NowMs() >= answerDeadline) return discard(error);
  }
  if (frame.code != KVX_NETCTL_TRANSFER_ANSWER) {
    Fail(KVX_ERR_NET_BAD_FRAME, nullptr);
    return discard(KVX_ERR_NET_BAD_FRAME);
  }
  if (!DecodeFrame(&frame, &answer, &error)) return discard(error);
  uint32_t answerStatus = KVX_ERR_NET_BAD_FRAME;
  uint64_t size = 0;
  answer.GetData()->GetField("Status", &answerStatus);
  if (answerStatus != 0) return discard(answerStatus);
  if (!answer.GetData()->GetField("Size", &size)) return discard(KVX_ERR_NET_BAD_FRAME);
  // What the server declares is judged before a byte of it is written; the
  // data that follows can only be stopped by closing the connection.
  const uint32_t refused = size > m_transferLimit ? KVX_ERR_NET_TRANSFER_TOO_LARGE : !HasRoom(fd, size) ? ENOSPC : 0;
  if (refused != 0) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_NetTransport::DownloadFile: %s from %s declared %" PRIu64 " bytes, more than %s"
               " (%" PRIu64 " bytes): refused", serverPath, GetPeerAddress(), size,
               refused == ENOSPC ? "the free space kept here allows" : "a file sent here may be", 
               refused == ENOSPC ? KVX_NET_TRANSFER_KEEP_FREE : m_transferLimit);
    Fail(refused, nullptr);
    return discard(refused);
  }

  uint64_t received = 0;
  ShowReceived(progress, 0, size);
  uint32_t writeError = 0;
  for (;;) {
    // Waited on in slices, so a cancel is heard however slowly the data comes.
    const uint64_t frameDeadline = KVX_NetLink::DeadlineAfter(StallMs());
    int got = 0;
    for (;;) {
      if (progress != nullptr && progress->IsCancelRequested()) {
        Fail(ECANCELED, nullptr);
        return discard(ECANCELED);
      }
      const uint64_t slice = KVX_NetLink::DeadlineAfter(KVX_NET_CANCEL_POLL_MS);
      got = ReadFrameFor(sequence, std::min(slice, frameDeadline), &frame, &error);
      if (got || error != ETIMEDOUT || KVX_NetLink::NowMs() >= frameDeadline) break;
      // A piece comes slowly: what has come of it shows, not only whole pieces.
      ShowReceived(progress, received + std::min<uint64_t>(PendingPayload(), size - received), size);
    }
    if (!got) {
      // A stream cut by a time-out cannot be resumed: the rest would follow.
      if (error == ETIMEDOUT) Fail(ETIMEDOUT, nullptr);
      return discard(error);
    }
    if (frame.code == KVX_NETCTL_DATA) {
      if (frame.length > size - received) {
        Fail(KVX_ERR_NET_BAD_FRAME, nullptr);
        return discard(KVX_ERR_NET_BAD_FRAME);
      }
      // Others' writes may have taken the room meanwhile.
      if (!HasRoom(fd, frame.length)) {
        Fail(ENOSPC, nullptr);
        return discard(ENOSPC);
      }
      // After a local write error the rest is read and dropped, so the
      // connection stays in step for the next request.
      if (!writeError && !WriteAll(fd, frame.payload, frame.length)) writeError = errno ? errno : EIO;
      StartWriteBack(fd, received, frame.length);
      received += frame.length;
      ShowReceived(progress, received, size);
      continue;
    }
    if (frame.code == KVX_NETCTL_TRANSFER_ABORT) {
      KVX_NetMessage abort;
      if (!DecodeFrame(&frame, &abort, &error)) return discard(error);
      uint32_t code = EIO;
      abort.GetData()->GetField("Status", &code);
      return discard(code ? code : EIO);
    }
    if (frame.code != KVX_NETCTL_DATA_END || received != size) {
      Fail(KVX_ERR_NET_BAD_FRAME, nullptr);
      return discard(KVX_ERR_NET_BAD_FRAME);
    }
    break;
  }
  TrimInput();
  if (writeError) return discard(writeError);
  if (fsync(fd) != 0) return discard(static_cast<uint32_t>(errno));
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return discard(static_cast<uint32_t>(errno));
  int renamed = replace ? rename(temp.c_str(), localPath)
                        : renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, localPath, RENAME_NOREPLACE);
  if (renamed != 0) return discard(static_cast<uint32_t>(errno));
  SetProgress(progress, 1, 1);
  if (status) *status = 0;
  return 1;
}

int KVX_NetTransport::AbortTransfer(uint32_t sequence, uint32_t error, uint32_t* status) {
  KVX_NetMessage abort;
  abort.Init("Abort");
  abort.SetControlCode(KVX_NETCTL_TRANSFER_ABORT);
  abort.GetData()->AddField("Status", error, 0);
  SendEncoded(sequence, &abort, nullptr);
  return SetStatus(status, error);
}

int KVX_NetTransport::ServeDownload(uint32_t sequence, int fd, uint64_t size, uint32_t* status) {
  KVX_NetMessage answer;
  answer.Init("Accepted");
  answer.SetControlCode(KVX_NETCTL_TRANSFER_ANSWER);
  answer.GetData()->AddField("Status", static_cast<uint32_t>(0), 0);
  answer.GetData()->AddField("Size", size, 0);
  if (!SendEncoded(sequence, &answer, status)) return 0;

  // Header and chunk in one buffer: one write per chunk, no copy.
  std::vector<char> buffer;
  try {
    buffer.resize(kHeaderSize + static_cast<size_t>(std::min<uint64_t>(size, KVX_NET_CHUNK_SIZE)));
  } catch (const std::bad_alloc&) {
    return AbortTransfer(sequence, ENOMEM, status);
  }
  uint64_t sent = 0;
  while (sent < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - sent, KVX_NET_CHUNK_SIZE));
    size_t got = 0;
    uint32_t readError = 0;
    if (!ReadSome(fd, buffer.data() + kHeaderSize, want, &got)) readError = errno ? errno : EIO;
    else if (got == 0) readError = EIO;  // the file shrank under us
    if (readError) {
      return AbortTransfer(sequence, readError, status);
    }
    PutHeader(buffer.data(), sequence, KVX_NETCTL_DATA, 0, "Data", static_cast<uint32_t>(got));
    uint32_t error = 0;
    if (!m_link->Write(buffer.data(), kHeaderSize + got, StallMs(), &error)) return Fail(error, status);
    sent += got;
  }
  return SendFrame(sequence, KVX_NETCTL_DATA_END, 0, "End", nullptr, 0, status);
}

int KVX_NetTransport::UploadFile(const char* localPath, const char* serverPath, uint32_t replace,
                                 uint32_t* status, KVX_ProgressObj* progress) {
  KVX_NET_ONE_CALL(status);
  if (!serverPath || !*serverPath || !localPath || !*localPath) return SetStatus(status, EINVAL);
  if (strnlen(serverPath, KVX_PATH_SIZE) >= KVX_PATH_SIZE) return SetStatus(status, ENAMETOOLONG);
  if (!IsConnected()) return SetStatus(status, KVX_ERR_NET_NOT_CONNECTED);
  int fd = open(localPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return SetStatus(status, static_cast<uint32_t>(errno));
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return SetStatus(status, static_cast<uint32_t>(errno));
  if (!S_ISREG(st.st_mode)) return SetStatus(status, EINVAL);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > m_transferLimit) return SetStatus(status, KVX_ERR_NET_TRANSFER_TOO_LARGE);

  SetProgress(progress, 0, 0);
  KVX_NetMessage request;
  request.Init("Upload");
  request.SetControlCode(KVX_NETCTL_UPLOAD);
  request.GetData()->AddField("Path", serverPath, 0);
  request.GetData()->AddField("Size", size, 0);
  request.GetData()->AddField("Replace", replace, 0);
  uint32_t sequence = NextSequence();
  if (!SendEncoded(sequence, &request, status)) return 0;
  m_lastSequence = sequence;

  Frame frame;
  KVX_NetMessage answer;
  if (!ReadFrameFor(sequence, KVX_NetLink::DeadlineAfter(StallMs()), &frame, status)) return 0;
  if (frame.code != KVX_NETCTL_TRANSFER_ANSWER) return Fail(KVX_ERR_NET_BAD_FRAME, status);
  if (!DecodeFrame(&frame, &answer, status)) return 0;
  uint32_t answerStatus = KVX_ERR_NET_BAD_FRAME;
  answer.GetData()->GetField("Status", &answerStatus);
  if (answerStatus != 0) return SetStatus(status, answerStatus);

  std::vector<char> buffer;
  try {
    buffer.resize(kHeaderSize + static_cast<size_t>(std::min<uint64_t>(size, KVX_NET_CHUNK_SIZE)));
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, status);
  }
  uint64_t sent = 0;
  while (sent < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - sent, KVX_NET_CHUNK_SIZE));
    size_t got = 0;
    uint32_t readError = 0;
    if (!ReadSome(fd, buffer.data() + kHeaderSize, want, &got)) readError = errno ? errno : EIO;
    else if (got == 0) readError = EIO;
    if (readError) {
      return AbortTransfer(sequence, readError, status);
    }
    PutHeader(buffer.data(), sequence, KVX_NETCTL_DATA, 0, "Data", static_cast<uint32_t>(got));
    uint32_t error = 0;
    if (!m_link->Write(buffer.data(), kHeaderSize + got, StallMs(), &error)) return Fail(error, status);
    sent += got;
    // The last percent waits for the server's word that the file is in place.
    uint32_t percent = KVX_ProgressObj::CalcProgress(sent, size);
    if (progress) progress->SetProgress(percent > 99 ? 99 : percent);
  }
  if (!SendFrame(sequence, KVX_NETCTL_DATA_END, 0, "End", nullptr, 0, status)) return 0;

  if (!ReadFrameFor(sequence, KVX_NetLink::DeadlineAfter(StallMs()), &frame, status)) return 0;
  if (frame.code != KVX_NETCTL_TRANSFER_DONE) return Fail(KVX_ERR_NET_BAD_FRAME, status);
  KVX_NetMessage done;
  if (!DecodeFrame(&frame, &done, status)) return 0;
  uint32_t doneStatus = KVX_ERR_NET_BAD_FRAME;
  done.GetData()->GetField("Status", &doneStatus);
  TrimInput();
  if (doneStatus != 0) return SetStatus(status, doneStatus);
  SetProgress(progress, 1, 1);
  if (status) *status = 0;
  return 1;
}

int KVX_NetTransport::ServeUpload(uint32_t sequence, int dirFd, const char* name, uint64_t size,
                                  uint32_t* status) {
  uint32_t localStatus = 0;
  if (!status) status = &localStatus;
  // Judged on what the sender declares, before anything is made or written.
  const uint32_t refused = size > m_transferLimit ? KVX_ERR_NET_TRANSFER_TOO_LARGE : !HasRoom(dirFd, size) ? ENOSPC : 0;
  if (refused != 0) {
    RefuseTransfer(sequence, refused, nullptr);
    return SetStatus(status, refused);
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = TempName(name, "upload");
    fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return RefuseTransfer(sequence, errno ? static_cast<uint32_t>(errno) : EIO, status);
  auto discard = [&]() {
    if (fd >= 0) close(fd);
    fd = -1;
    unlinkat(dirFd, temp.c_str(), 0);
  };

  KVX_NetMessage answer;
  answer.Init("Accepted");
  answer.SetControlCode(KVX_NETCTL_TRANSFER_ANSWER);
  answer.GetData()->AddField("Status", static_cast<uint32_t>(0), 0);
  if (!SendEncoded(sequence, &answer, status)) {
    discard();
    return 0;
  }

  uint64_t received = 0;
  uint32_t writeError = 0;
  Frame frame;
  for (;;) {
    if (!ReadFrameFor(sequence, KVX_NetLink::DeadlineAfter(StallMs()), &frame, status)) {
      if (*status == ETIMEDOUT) Fail(ETIMEDOUT, nullptr);
      discard();
      if (*status == KVX_ERR_NET_BUDGET) {
        // The sender learns why when it asks for the outcome; what it still
        // sends of the file is read past as stray frames.
        KVX_NetMessage done;
        done.Init("Done");
        done.SetControlCode(KVX_NETCTL_TRANSFER_DONE);
        done.GetData()->AddField("Status", KVX_ERR_NET_BUDGET, 0);
        uint32_t sent = 0;
        SendEncoded(sequence, &done, &sent);
      }
      return 0;
    }
    if (frame.code == KVX_NETCTL_DATA) {
      if (frame.length > size - received) {
        discard();
        return Fail(KVX_ERR_NET_BAD_FRAME, status);
      }
      // Others' writes may have taken the room meanwhile: the rest is read past.
      if (!writeError && !HasRoom(fd, frame.length)) writeError = ENOSPC;
      if (!writeError && !WriteAll(fd, frame.payload, frame.length)) writeError = errno ? errno : EIO;
      if (!writeError) StartWriteBack(fd, received, frame.length);
      received += frame.length;
      continue;
    }
    if (frame.code == KVX_NETCTL_TRANSFER_ABORT) {
      discard();
      return SetStatus(status, KVX_ERR_NET_TRANSFER_REFUSED);
    }
    if (frame.code != KVX_NETCTL_DATA_END || received != size) {
      discard();
      return Fail(KVX_ERR_NET_BAD_FRAME, status);
    }
    break;
  }
  TrimInput();
  uint32_t result = writeError;
  if (!result && fsync(fd) != 0) result = static_cast<uint32_t>(errno);
  if (close(fd) != 0 && !result) result = static_cast<uint32_t>(errno);
  fd = -1;
  // Never over an existing file, even one that appeared during the transfer.
  if (!result && renameat2(dirFd, temp.c_str(), dirFd, name, RENAME_NOREPLACE) != 0)
    result = static_cast<uint32_t>(errno);
  if (result) discard();
  KVX_NetMessage done;
  done.Init("Done");
  done.SetControlCode(KVX_NETCTL_TRANSFER_DONE);
  done.GetData()->AddField("Status", result, 0);
  if (!SendEncoded(sequence, &done, status)) return 0;
  if (result) return SetStatus(status, result);
  return 1;
}

void KVX_SetNetHandshakeBound(uint32_t ms) {
  g_givenMs.store(ms);
  g_handshakeMs.store(ms > kHandshakeMs ? ms : kHandshakeMs);
}
