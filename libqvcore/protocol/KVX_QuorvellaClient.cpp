#include "libqvcore/protocol/KVX_QuorvellaClient.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"
#include "libqvmodel/report/KVX_QvrReader.h"
#include "libqvcore/protocol/KVX_OpActivity.h"

namespace {

// The first child of that name when it is a text leaf, or null.
const KVX_Field* FindLeaf(const KVX_ConfigObj* data, const char* name) {
  KVX_Field* field = nullptr;
  if (!data->GetFieldByName(name, &field) || field == nullptr) return nullptr;
  return field->GetType() == KVX_FIELD_TYPE_LEAF ? field : nullptr;
}

std::atomic<uint32_t> g_defaultReplyBound{0};
std::atomic<int> g_reportLinkFailures{1};
// The last call of this thread that failed for want of a whole answer.
thread_local std::string t_lastLinkFailure;

// The calls of this thread waiting for an answer, innermost last: a wait
// whose bound passed while a window's own event loop held it finds its call
// here (see KVX_NetLink::SetWaitExpiredHook).
struct tagPENDING_CALL {
  KVX_QuorvellaClient* client;
  uint32_t op;
};
thread_local std::vector<tagPENDING_CALL> t_pending;

// What a connection the server closed under a big request that had been on
// its way a while says of the line: the server closes a request whose bytes
// stop coming or come slower than its floor, not one that is merely slow,
// so the line to it is the likely cause. "" otherwise.
std::string SlowLineNote(uint64_t bytes, uint64_t elapsedMs) {
  if (bytes < 64 * 1024 || elapsedMs < 5000) return std::string();
  char note[320];
  snprintf(note, sizeof note,
           "; its request of %" PRIu64 " bytes had been on its way for %" PRIu64 " s (%" PRIu64
           " bytes a second at most): the server closes a request whose bytes stop coming for a while or come "
           "slower than %" PRIu64 " bytes a second, so the line to the server is the likely cause",
           bytes, elapsedMs / 1000, bytes * 1000 / elapsedMs, KVX_NET_REQUEST_RECEIVE_FLOOR);
  return note;
}

}  // namespace

void KVX_QuorvellaClient::SetLinkFailureReports(int on) { g_reportLinkFailures.store(on); }

std::string KVX_QuorvellaClient::TakeLastLinkFailure() {
  std::string failure;
  failure.swap(t_lastLinkFailure);
  return failure;
}

void KVX_QuorvellaClient::WaitExpired(int fd) {
  for (auto it = t_pending.rbegin(); it != t_pending.rend(); ++it) {
    KVX_QuorvellaClient* client = it->client;
    if (client->m_transport.GetSocketFd() != fd) continue;
    // The bound passed under a window's own wait (a dialog opened during
    // the call): said now, and the connection ends now; the call itself
    // fails once that window returns.
    if (client->m_replyBound != 0 && !client->m_silenceClosed) client->CloseSilent(it->op);
    return;
  }
}

KVX_QuorvellaClient::KVX_QuorvellaClient() : m_transport(nullptr) {
  KVX_NetLink::SetWaitExpiredHook(&KVX_QuorvellaClient::WaitExpired);
  SetReplyBound(g_defaultReplyBound.load());
  m_valid = 1;
}

void KVX_QuorvellaClient::SetDefaultReplyBound(uint32_t ms) { g_defaultReplyBound.store(ms); }

uint32_t KVX_QuorvellaClient::GetDefaultReplyBound() { return g_defaultReplyBound.load(); }

void KVX_QuorvellaClient::SetReplyBound(uint32_t ms) {
  m_replyBound = ms;
  m_replyTimeout = ms != 0 ? ms : 60000;
  // A send blocked on a server that does not read is bound alike (whole seconds).
  m_transport.SetBlockRetryCount(ms != 0 ? (ms + 999) / 1000 : 60);
}

void KVX_QuorvellaClient::CloseSilent(uint32_t op) {
  const uint32_t waited = KVX_GetOpReplyWaitMs(op, m_replyBound);
  CloseSilent(KVX_GetOpActivity(op), waited);
}

void KVX_QuorvellaClient::GiveUpTransfer(const char* activity, uint32_t status) {
  if (m_replyBound != 0 && status == ETIMEDOUT && !m_silenceClosed) {
    CloseSilent(activity, m_replyBound);
    return;
  }
  if (status == ETIMEDOUT) {
    t_lastLinkFailure = std::string("Quorvella Server @ ") + m_fullName + " did not answer within " +
                        std::to_string((m_replyTimeout + 999) / 1000) + " s while " + activity;
    return;
  }
  NoteLinkFailure(KVX_OPID_COUNT, status);
  if (!t_lastLinkFailure.empty()) {
    const size_t at = t_lastLinkFailure.rfind(" while ");
    if (at != std::string::npos) t_lastLinkFailure.replace(at + 7, std::string::npos, activity);
  }
}

void KVX_QuorvellaClient::CloseSilent(const char* activity, uint32_t waited) {
  m_silenceClosed = 1;
  // Closed before it is said: the line is true when a person reads it (a
  // message box waits for them). A window that tells a lost server once
  // takes this line as that once (IsReportingSilence).
  m_transport.Close();
  char line[KVX_NET_HOST_SIZE + 256];
  snprintf(line, sizeof line, "Quorvella Server @ %s did not answer within %" PRIu32 " s while %s: the connection was closed",
           m_fullName, (waited + 999) / 1000, activity);
  t_lastLinkFailure = line;
  if (!g_reportLinkFailures.load()) return;
  m_reportingSilence = 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s", line);
  m_reportingSilence = 0;
}

void KVX_QuorvellaClient::NoteLinkFailure(uint32_t op, uint32_t status) {
  char reason[KVX_NAME_SIZE] = "";
  std::string what;
  if (status == KVX_ERR_NET_CLOSED || status == ECONNRESET || status == EPIPE)
    what = "closed the connection";
  else if (status == KVX_ERR_NET_TOO_LARGE)
    what = "sent an answer larger than the " + std::to_string(m_transport.GetPayloadLimit() / (1024 * 1024)) +
           " MiB one answer may hold, which was not taken";
  else if (status == KVX_ERR_NET_TRANSFER_TOO_LARGE)
    what = std::string("sent a file that was not taken (") + KVX_GetErrorDescr(status, reason, sizeof reason) + ")";
  else if (status == KVX_ERR_NET_BAD_FRAME || status == KVX_ERR_NET_TLS)
    what = std::string("sent an answer that cannot be read (") + KVX_GetErrorDescr(status, reason, sizeof reason) + ")";
  else if (status == ETIMEDOUT)
    what = "did not answer within " + std::to_string((m_replyTimeout + 999) / 1000) + " s";
  else
    what = std::string("could not be reached (") + KVX_GetErrorDescr(status, reason, sizeof reason) + ")";
  t_lastLinkFailure = std::string("Quorvella Server @ ") + m_fullName + " " + what + " while " + KVX_GetOpActivity(op);
}

KVX_QuorvellaClient::~KVX_QuorvellaClient() = default;

int KVX_QuorvellaClient::Connect(const char* host, uint16_t port, uint32_t timeoutMs,
                                 uint32_t* status) {
  uint32_t scratch = 0;
  if (status == nullptr) status = &scratch;
  if (host == nullptr || strlen(host) >= sizeof m_hostName) {
    *status = KVX_ERR_NET_HOST;
    return 0;
  }
  // Every file a server sends is a report file: none may be larger than a
  // report may decode to.
  m_transport.SetTransferLimit(KVX_QvrGetDecodeLimit());
  if (!m_transport.Connect(host, port, timeoutMs, status)) return 0;
  m_silenceClosed = 0;
  KVX_StrnCpy(m_hostName, host, sizeof m_hostName);
  snprintf(m_fullName, sizeof m_fullName, "%s:%u", m_hostName, static_cast<unsigned>(port));
  m_port = port;
  return 1;
}

int KVX_QuorvellaClient::Exchange(uint32_t op, tagKVX_OP_ARG* args) {
  if (op >= KVX_OPID_COUNT) return 0;
  // The request and reply messages are shared: a call made while one waits
  // (a window's event) must not touch them.
  if (m_inExchange) {
    m_statusCode = EBUSY;
    return 0;
  }
  struct Scope {
    int* flag;
    ~Scope() { *flag = 0; }
  } scope{&m_inExchange};
  m_inExchange = 1;
  m_statusCode = 0;
  const tagKVX_OP_DESCR& descr = kvx_op_table[op];
  // Object results stay null unless the whole reply is there.
  for (uint32_t i = 0; i < descr.itemCount; ++i)
    if (descr.items[i].kind == KVX_OPI_OUT_OBJ && args[i].outObj != nullptr) *args[i].outObj = nullptr;

  m_request.Init(descr.name);
  m_reply.Init("ERR");
  // A request the server bounds itself (a mail server's session) is given
  // that bound and a margin, not cut short by the client's own.
  const uint32_t wait = KVX_GetOpReplyWaitMs(op, m_replyTimeout);
  int linked = 0;
  int result = 0;
  const int built = BuildRequest(descr, args);
  const uint64_t requestBytes = built ? m_request.GetData()->GetRecordSize() : 0;
  const uint64_t sentAt = KVX_NetLink::NowMs();
  if (built && m_transport.SendMessageA(0, &m_request, &m_statusCode)) {
    t_pending.push_back({this, op});
    linked = m_transport.WaitForMessage(wait, &m_reply, &m_statusCode);
    t_pending.pop_back();
    result = linked && strcmp(m_reply.GetCommandName(), "ERR") != 0 && ReadReply(descr, args);
  }
  if (!linked && m_statusCode != EBUSY && m_statusCode != 0) {
    if (m_silenceClosed) {
      // Said when its bound passed; what is left is the close.
      m_transport.Close();
    } else if (m_replyBound != 0 && m_statusCode == ETIMEDOUT) {
      CloseSilent(op);
    } else {
      NoteLinkFailure(op, m_statusCode);
      if (m_statusCode == KVX_ERR_NET_CLOSED || m_statusCode == ECONNRESET || m_statusCode == EPIPE)
        t_lastLinkFailure += SlowLineNote(requestBytes, KVX_NetLink::NowMs() - sentAt);
    }
  }
  // An answer may say why its check failed; a reply that never came says nothing.
  m_refusalReason = linked ? KVX_GetRefusalReason(m_reply) : std::string();
  UnlinkArguments(descr, args);
  return result;
}

int KVX_QuorvellaClient::BuildRequest(const tagKVX_OP_DESCR& op, tagKVX_OP_ARG* args) {
  KVX_ConfigObj* data = m_request.GetData();
  for (uint32_t i = 0; i < op.itemCount; ++i) {
    const tagKVX_OP_ITEM& item = op.items[i];
    switch (item.kind) {
      case KVX_OPI_IN_U32:
        if (!data->AddField(item.field, args[i].u32, 0)) return 0;
        break;
      case KVX_OPI_IN_OPT_U32:
        // Left out when not given: the request is the one earlier servers know.
        if (args[i].u32 != KVX_NO_ID && !data->AddField(item.field, args[i].u32, 0)) return 0;
        break;
      case KVX_OPI_IN_WTEXT:
        // The server would have to cut it; a path cut short names another file.
        if (args[i].text != nullptr && strlen(args[i].text) >= item.size) {
          KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaClient::%s: %s is longer than %" PRIu32 " bytes", op.name,
                     item.field, item.size - 1);
          return 0;
        }
        [[fallthrough]];
      case KVX_OPI_IN_TEXT:
        if (!data->AddField(item.field, args[i].text, 0)) return 0;
        break;
      case KVX_OPI_IN_OBJ:
        // An object linked elsewhere cannot be linked here without breaking that tree.
        if (args[i].obj == nullptr || args[i].obj->GetParent() != nullptr) return 0;
        if (!data->AddField(item.field, args[i].obj, 0)) return 0;
        break;
      default:
        break;
    }
  }
  return 1;
}

int KVX_QuorvellaClient::ReadReply(const tagKVX_OP_DESCR& op, tagKVX_OP_ARG* args) {
  const KVX_ConfigObj* data = m_reply.GetData();
  for (uint32_t i = 0; i < op.itemCount; ++i) {
    const tagKVX_OP_ITEM& item = op.items[i];
    switch (item.kind) {
      case KVX_OPI_OUT_U32: {
        uint32_t value = 0;
        if (!data->GetField(item.field, &value)) return 0;
        if (args[i].outU32 != nullptr) *args[i].outU32 = value;
        break;
      }
      case KVX_OPI_OUT_OPT_U32: {
        // An earlier server does not answer it.
        uint32_t value = 0;
        if (!data->GetField(item.field, &value)) value = 0;
        if (args[i].outU32 != nullptr) *args[i].outU32 = value;
        break;
      }
      case KVX_OPI_OUT_U64: {
        uint64_t value = 0;
        if (!data->GetField(item.field, &value)) return 0;
        if (args[i].outU64 != nullptr) *args[i].outU64 = value;
        break;
      }
      case KVX_OPI_OUT_TEXT: {
        const KVX_Field* leaf = FindLeaf(data, item.field);
        if (leaf == nullptr) return 0;
        if (args[i].outText != nullptr) KVX_StrnCpy(args[i].outText, leaf->GetValue(), item.size);
        break;
      }
      case KVX_OPI_OUT_WTEXT: {
        const KVX_Field* leaf = FindLeaf(data, item.field);
        if (leaf == nullptr) return 0;
        const uint32_t length = leaf->GetValueLength();
        if (length >= item.size || memchr(leaf->GetValue(), 0, length) != nullptr) return 0;
        if (args[i].outText != nullptr) {
          memcpy(args[i].outText, leaf->GetValue(), length);
          args[i].outText[length] = 0;
        }
        break;
      }
      default:
        break;
    }
  }

  // Every object must be there before any is taken out of the reply: one
  // handed over before a later one turns out missing would be lost.
  KVX_ConfigObj* found[KVX_OP_MAX_ITEMS] = {};
  for (uint32_t i = 0; i < op.itemCount; ++i)
    if (op.items[i].kind == KVX_OPI_OUT_OBJ && !data->GetField(op.items[i].field, &found[i])) return 0;
  KVX_ConfigObj* owner = m_reply.GetData();
  for (uint32_t i = 0; i < op.itemCount; ++i) {
    if (op.items[i].kind != KVX_OPI_OUT_OBJ || args[i].outObj == nullptr) continue;
    owner->RemoveField(op.items[i].field);
    *args[i].outObj = found[i];
  }
  return 1;
}

void KVX_QuorvellaClient::UnlinkArguments(const tagKVX_OP_DESCR& op, tagKVX_OP_ARG* args) {
  KVX_ConfigObj* data = m_request.GetData();
  for (uint32_t i = 0; i < op.itemCount; ++i)
    if (op.items[i].kind == KVX_OPI_IN_OBJ && args[i].obj != nullptr && args[i].obj->GetParent() == data)
      data->RemoveField(op.items[i].field);
}

#define KVX_OP(name, guard, grant, ...)                                  \
  int KVX_QuorvellaClient::name(KVX_OP_PARAMS(__VA_ARGS__)) {            \
    KVX_OP_PACK(args, __VA_ARGS__);                                      \
    return Exchange(KVX_OPID_##name, args);                              \
  }
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

int KVX_QuorvellaClient::IsStaleCopyRefused() const {
  // As the server says it of a configuration, a command or a whole list.
  return m_refusalReason.find("changed elsewhere") != std::string::npos &&
                 m_refusalReason.find("nothing was saved") != std::string::npos
             ? 1
             : 0;
}

std::string KVX_QuorvellaClient::RefusedReportText(uint32_t reportId, const std::string& failure,
                                                   uint32_t code) const {
  const std::string why = !failure.empty() ? "its file is not a sound report (" + failure + ")"
                                           : KVX_ErrorWords(code != 0 ? code : KVX_ERR_BAD_CONTENT);
  return "Report " + std::to_string(reportId) + " of Quorvella Server @ " + m_fullName + " cannot be opened: " + why;
}
