#include "libqvcore/protocol/KVX_QuorvellaServer.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetTransport.h"

namespace {

// Objects the agent handed over that did not reach the reply.
void DestroyObjects(KVX_ConfigObj** objects, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (objects[i] != nullptr) objects[i]->Destroy();
    objects[i] = nullptr;
  }
}

// The refusal of a text past its item's limit, in the words every other
// door uses for that value; a password's limit is in characters.
std::string TooLongText(const tagKVX_OP_ITEM& item) {
  if (item.size == KVX_PASSWORD_SIZE) return KVX_PasswordTooLongText(item.field);
  return KVX_TooLongText(item.field, item.size - 1, "bytes");
}

}  // namespace

KVX_QuorvellaServer::KVX_QuorvellaServer(KVX_QuorvellaVirtualFactory* factory, uint16_t port,
                                         uint32_t* error, const char* listenAddress)
    : KVX_NetServer<KVX_QuorvellaServer>(this, "18.4.12", port, error, listenAddress) {
  if (!IsValid()) return;
  // Factory and table first: the accept thread may serve a connection at once.
  m_factory = factory;
#define KVX_OP(name, guard, grant, ...) RegisterCommand(#name, &KVX_QuorvellaServer::name);
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP
  StartServing();
}

KVX_QuorvellaServer::~KVX_QuorvellaServer() {
  // Connection threads call this object's handlers until they are joined.
  StopAll();
}

int KVX_QuorvellaServer::ConnectEvent(KVX_NetServerAgent* connection) {
  if (m_factory != nullptr && connection != nullptr) m_factory->CreateAgent(connection);
  return 1;
}

int KVX_QuorvellaServer::DisconnectEvent(KVX_NetServerAgent* connection) {
  if (m_factory != nullptr && connection != nullptr) m_factory->DeleteAgent(connection->GetId());
  return 1;
}

uint32_t KVX_QuorvellaServer::GetLoginMode() {
  return m_factory != nullptr ? m_factory->GetLoginMode() : KVX_NET_LOGIN_SIGNATURE;
}

int KVX_QuorvellaServer::Handle(uint32_t op, KVX_NetServerAgent* connection,
                                KVX_NetMessage* request, KVX_NetMessage* reply) {
  if (op >= KVX_OPID_COUNT || request == nullptr || reply == nullptr) return 0;
  const tagKVX_OP_DESCR& descr = kvx_op_table[op];
  const uint32_t count = descr.itemCount;
  const KVX_ConfigObj* in = request->GetData();

  tagKVX_OP_ARG args[KVX_OP_MAX_ITEMS + 1] = {};
  // Results start at 0, so a result the agent leaves alone is still defined.
  uint32_t numbers[KVX_OP_MAX_ITEMS] = {};
  uint64_t wideNumbers[KVX_OP_MAX_ITEMS] = {};
  KVX_ConfigObj* objects[KVX_OP_MAX_ITEMS] = {};
  char texts[KVX_OP_MAX_TEXT_BYTES];
  char* textOf[KVX_OP_MAX_ITEMS] = {};
  size_t textUsed = 0;

  // Inputs that cannot be read, before a login, are one more request an
  // anonymous peer may not make: refused as the agent's guard would.
  auto badInput = [&]() {
    if (descr.guard != KVX_OP_GUARD_NONE && connection != nullptr && !connection->IsAuthenticated())
      connection->RefuseBeforeLogin(descr.name);
    return 0;
  };
  // Every input must be there before the agent is asked.
  for (uint32_t i = 0; i < count; ++i) {
    const tagKVX_OP_ITEM& item = descr.items[i];
    if (KVX_OpIsText(item.kind)) {
      textOf[i] = texts + textUsed;
      textOf[i][0] = 0;
      textUsed += item.size;
    }
    switch (item.kind) {
      case KVX_OPI_IN_U32:
        if (!in->GetField(item.field, &numbers[i])) return badInput();
        args[i].u32 = numbers[i];
        break;
      case KVX_OPI_IN_OPT_U32:
        // An earlier peer does not send it.
        if (!in->GetField(item.field, &numbers[i])) numbers[i] = KVX_NO_ID;
        args[i].u32 = numbers[i];
        break;
      case KVX_OPI_IN_TEXT:
        if (!in->GetField(item.field, textOf[i], item.size)) return badInput();
        args[i].text = textOf[i];
        break;
      case KVX_OPI_IN_WTEXT: {
        // Refused rather than cut: a shortened path names another file.
        KVX_Field* leaf = nullptr;
        if (!in->GetFieldByName(item.field, &leaf) || leaf == nullptr ||
            leaf->GetType() != KVX_FIELD_TYPE_LEAF)
          return badInput();
        const uint32_t length = leaf->GetValueLength();
        if (length >= item.size || memchr(leaf->GetValue(), 0, length) != nullptr) {
          if (connection == nullptr || !connection->IsAuthenticated()) return badInput();
          // The peer's mistake: a warning naming the operation and the
          // peer, within its source's budget; the peer is told why.
          const std::string why = length >= item.size ? TooLongText(item) : std::string(item.field) +
                                                                                 " holds a zero byte.";
          KVX_REPORT(KVX_LEVEL_WARNING, "%s: refused from %s: %s", descr.name,
                     connection->GetHost().c_str(), why.c_str());
          KVX_SetRefusalReason(why.c_str());
          return 0;
        }
        memcpy(textOf[i], leaf->GetValue(), length);
        textOf[i][length] = 0;
        args[i].text = textOf[i];
        break;
      }
      case KVX_OPI_IN_OBJ:
        if (!in->GetField(item.field, &args[i].obj)) {
          // A login without its data is a refused login: the agent counts it.
          if (op != KVX_OPID_LoginEx2) return badInput();
          args[i].obj = nullptr;
        }
        break;
      case KVX_OPI_OUT_U32:
      case KVX_OPI_OUT_OPT_U32:
        args[i].outU32 = &numbers[i];
        break;
      case KVX_OPI_OUT_U64:
        args[i].outU64 = &wideNumbers[i];
        break;
      case KVX_OPI_OUT_TEXT:
      case KVX_OPI_OUT_WTEXT:
        args[i].outText = textOf[i];
        break;
      case KVX_OPI_OUT_OBJ:
        args[i].outObj = &objects[i];
        break;
      default:
        return 0;
    }
  }

  // A connection whose agent could not be made is refused, never called through.
  KVX_QuorvellaVirtual* agent =
      m_factory != nullptr && connection != nullptr ? m_factory->GetAgent(connection->GetId()) : nullptr;
  if (agent == nullptr) return 0;
  if (!KVX_QuorvellaVirtual::CallOperation(agent, op, args)) {
    DestroyObjects(objects, count);
    return 0;
  }

  KVX_ConfigObj* out = reply->GetData();
  const char* grantedPath = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const tagKVX_OP_ITEM& item = descr.items[i];
    int added = 1;
    switch (item.kind) {
      case KVX_OPI_OUT_U32:
      case KVX_OPI_OUT_OPT_U32:
        added = out->AddField(item.field, numbers[i], 0);
        break;
      case KVX_OPI_OUT_U64:
        added = out->AddField(item.field, wideNumbers[i], 0);
        break;
      case KVX_OPI_OUT_TEXT:
      case KVX_OPI_OUT_WTEXT:
        textOf[i][item.size - 1] = 0;
        added = out->AddField(item.field, textOf[i], 0);
        if (item.kind == KVX_OPI_OUT_WTEXT) grantedPath = textOf[i];
        break;
      default:
        break;
    }
    if (!added) {
      DestroyObjects(objects, count);
      return 0;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (descr.items[i].kind != KVX_OPI_OUT_OBJ) continue;
    if (objects[i] == nullptr || !out->AddField(descr.items[i].field, objects[i], 0)) {
      DestroyObjects(objects, count);
      return 0;
    }
    objects[i] = nullptr;  // the reply owns it now
  }

  if (grantedPath != nullptr && descr.grant != KVX_OP_GRANT_NONE) {
    int allowed = descr.grant == KVX_OP_GRANT_DOWNLOAD ? connection->AllowDownload(grantedPath)
                                                       : connection->AllowUpload(grantedPath);
    if (!allowed)
      KVX_REPORT(KVX_LEVEL_WARNING, "%s: Cannot allow the transfer of %s",
                 descr.name, grantedPath);
  }
  reply->SetCommandName("OK");
  return 1;
}

#define KVX_OP(name, guard, grant, ...)                                                        \
  int KVX_QuorvellaServer::name(KVX_NetServerAgent* connection, KVX_NetMessage* request,       \
                                KVX_NetMessage* reply) {                                        \
    return Handle(KVX_OPID_##name, connection, request, reply);                                \
  }
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP
