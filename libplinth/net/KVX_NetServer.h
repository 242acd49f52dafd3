#pragma once
// A listening control server whose requests go to member handlers of an
// owner class T, found by command name in a 256-bucket table keyed by the
// byte sum of the name. T derives from KVX_NetServer<T>, registers its
// handlers in its constructor and then calls StartServing, so no connection
// is served before the table is complete; T's destructor calls StopAll.
#include <cinttypes>
#include <cstdint>
#include <type_traits>

#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetServerAgent.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"

template <typename T>
class KVX_NetServer : public KVX_VirtualCmdServer {
 public:
  typedef int (T::*Handler)(KVX_NetServerAgent* connection, KVX_NetMessage* request,
                            KVX_NetMessage* reply);
  typedef KVX_NameHashTable<Handler> CommandTable;

  // Opens the port (listenAddress null: every address); IsValid tells.
  KVX_NetServer(T* owner, const char* version, uint16_t port, uint32_t* error,
                const char* listenAddress = nullptr)
      : KVX_VirtualCmdServer(version, port, error, listenAddress), m_owner(owner) {}

  // Connections are closed and their threads joined before the table goes.
  ~KVX_NetServer() override { StopAll(); }

  // Adds name and handler; no duplicate check, the first registration wins.
  // A null handler is refused; a null name, or a bucket that cannot be made,
  // registers nothing and still answers 1.
  int RegisterCommand(const char* name, Handler handler) {
    if (handler == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Invalid callback function !!!");
      return 0;
    }
    if (name == nullptr) return 1;
    m_commands.Add(name, handler);
    return 1;
  }

  // Calls the handler of the request's name and passes its result on; an
  // unknown name is reported (before a login, as a refusal) and answered 0
  // with the reply untouched.
  int DoCommand(KVX_NetServerAgent* connection, KVX_NetMessage* request,
                KVX_NetMessage* reply) override {
    const char* name = request != nullptr ? request->GetCommandName() : "";
    KVX_ListItem<Handler>* item = m_commands.FindItem(name);
    if (item != nullptr && m_owner != nullptr)
      return (m_owner->*(item->GetPayload()))(connection, request, reply);
    // Before a login it is one more thing an anonymous peer may not do.
    if (connection != nullptr && !connection->IsAuthenticated()) {
      connection->RefuseBeforeLogin("An unknown request");
      return 0;
    }
    // A peer's mistake, not the server's: a warning, within its source's budget.
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_NetServer::DoCommand: Invalid command - %s", name);
    return 0;
  }

  int ConnectEvent(KVX_NetServerAgent* connection) override {
    static_assert(std::is_same_v<decltype(&T::ConnectEvent), int (T::*)(KVX_NetServerAgent*)>,
                  "the owner class handles its own connect events");
    return m_owner != nullptr ? m_owner->ConnectEvent(connection) : 0;
  }
  int DisconnectEvent(KVX_NetServerAgent* connection) override {
    static_assert(std::is_same_v<decltype(&T::DisconnectEvent), int (T::*)(KVX_NetServerAgent*)>,
                  "the owner class handles its own disconnect events");
    return m_owner != nullptr ? m_owner->DisconnectEvent(connection) : 0;
  }
  uint32_t GetServerLoginMode() override { return m_owner->GetLoginMode(); }

  const CommandTable& GetCommandTable() const { return m_commands; }

 protected:
  // Starts the accept thread; a server that cannot start it turns invalid.
  int StartServing() {
    if (!IsValid()) return 0;
    uint32_t error = 0;
    if (!Lock(&error)) {
      KVX_REPORT(KVX_LEVEL_ERROR,
                 "KVX_NetServer::KVX_NetServer: Cannot start process thread (ERR:%" PRIu32 ")", error);
      SetServerValid(0);
      return 0;
    }
    return 1;
  }

  T* m_owner;
  CommandTable m_commands;
};
