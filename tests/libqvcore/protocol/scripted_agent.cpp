/*
 * Answers protocol operations from scripts instead of doing any work. The methods generated from
 * KVX_QuorvellaOps.def pack their arguments into an array for Serve, which records the inputs and
 * then fills the outputs; a login turns off to ServeLogin. Scripts, records and agents all live in
 * the factory under its m_lock, so a test sets the script before it sends a request and reads the
 * records after the reply.
 */
#include "scripted_agent.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "libplinth/net/KVX_NetServerAgent.h"
#include "libplinth/net/KVX_NetTransport.h"

namespace {

// Joins the four numbers in decimal with nothing between them, so 1, 2, 3, 4 gives "1234" and the
// order of the arguments matters. Four 64-bit values take at most 80 digits, which fits the
// buffer.
std::string Key(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  char text[128];
  snprintf(text, sizeof text, "%" PRIu64 "%" PRIu64 "%" PRIu64 "%" PRIu64, a, b, c, d);
  return text;
}

}  // namespace

ScriptedAgent::ScriptedAgent(ScriptedFactory* factory, KVX_NetServerAgent* connection)
    : m_factory(factory), m_connection(connection) {
  m_valid = 1;
}

// Returns 0, with *results untouched, when opening or sealing fails. A LoginStatus other than 1
// still returns 1: the operation was served, but the connection is not marked as authenticated.
int ScriptedAgent::ServeLogin(KVX_ConfigObj* loginData, KVX_ConfigObj** results) {
  KVX_NetTransport* transport = m_connection->GetTransport();
  const uint64_t cs = transport->GetClientStartTime();
  const uint64_t cc = transport->GetClientConnectTime();
  const uint64_t ss = transport->GetServerStartTime();
  const uint64_t sc = transport->GetServerConnectTime();
  KVX_ConfigObj opened(*loginData);
  // The request's key puts the client's times first, the reply's key the server's. With cs=1,
  // cc=2, ss=3, sc=4, "1234" opens the login data and "3412" seals the results.
  if (!opened.Decrypt(Key(cs, cc, ss, sc).c_str(), 0, 0)) return 0;
  auto reply = std::make_unique<KVX_ConfigObj>("LoginResults");
  uint32_t status = 0;
  {
    std::lock_guard<std::mutex> hold(m_factory->m_lock);
    m_factory->m_receivedObjects[{KVX_OPID_LoginEx2, "LoginData"}] = opened;
    *reply = m_factory->m_loginResults;
  }
  // Read before Encrypt, while the reply's fields are still plain.
  reply->GetField("LoginStatus", &status);
  if (!reply->Encrypt(Key(ss, sc, cs, cc).c_str(), 0, 0)) return 0;
  if (status == 1) m_connection->SetAuthenticated(1);
  *results = reply.release();
  return 1;
}

// Expects args in the order of the operation's item table, since args[i] is read and written by
// the kind of items[i]. Outputs are filled even when the scripted result is 0.
int ScriptedAgent::Serve(uint32_t op, tagKVX_OP_ARG* args) {
  const tagKVX_OP_DESCR& descr = kvx_op_table[op];
  ScriptedFactory::Script script;
  {
    // The script is copied so that the outputs can be filled without the lock. The block must end
    // before ServeLogin is called, because that takes the same non-recursive mutex.
    std::lock_guard<std::mutex> hold(m_factory->m_lock);
    m_factory->m_calls.push_back(descr.name);
    script = m_factory->m_scripts[op];
    auto& scalars = m_factory->m_receivedScalars[op];
    // Scalars describe the last call alone, whereas a received object stays until another replaces
    // it.
    scalars.clear();
    for (uint32_t i = 0; i < descr.itemCount; ++i) {
      const tagKVX_OP_ITEM& item = descr.items[i];
      if (item.kind == KVX_OPI_IN_U32 || item.kind == KVX_OPI_IN_OPT_U32)
        scalars[item.field] = std::to_string(args[i].u32);
      else if (item.kind == KVX_OPI_IN_TEXT || item.kind == KVX_OPI_IN_WTEXT)
        scalars[item.field] = args[i].text;
      else if (item.kind == KVX_OPI_IN_OBJ && op != KVX_OPID_LoginEx2)
        m_factory->m_receivedObjects[{op, item.field}] = *args[i].obj;
    }
  }
  // A scripted result of 0 refuses the login before its data is opened, so nothing is recorded as
  // LoginData.
  if (op == KVX_OPID_LoginEx2) return script.result && ServeLogin(args[0].obj, args[1].outObj);

  for (uint32_t i = 0; i < descr.itemCount; ++i) {
    const tagKVX_OP_ITEM& item = descr.items[i];
    switch (item.kind) {
      case KVX_OPI_OUT_U32:
      case KVX_OPI_OUT_OPT_U32: {
        auto found = script.numbers.find(item.field);
        *args[i].outU32 = found != script.numbers.end() ? found->second : 0;
        break;
      }
      case KVX_OPI_OUT_U64:
        *args[i].outU64 = 0;
        break;
      case KVX_OPI_OUT_TEXT:
      case KVX_OPI_OUT_WTEXT: {
        auto found = script.texts.find(item.field);
        const std::string text = found != script.texts.end() ? found->second : std::string();
        // Text longer than the field is cut: with a size of 4, "abcdef" is answered as "abc".
        snprintf(args[i].outText, item.size, "%s", text.c_str());
        break;
      }
      case KVX_OPI_OUT_OBJ: {
        auto found = script.objects.find(item.field);
        *args[i].outObj = found != script.objects.end() ? new KVX_ConfigObj(found->second)
                                                        : new KVX_ConfigObj(item.field);
        break;
      }
      default:
        break;
    }
  }
  return script.result;
}

// Defines one method per entry of the operation list, ignoring guard and grant. The header expands
// the same list into the declarations, so the two stay in step.
#define KVX_OP(name, guard, grant, ...)                      \
  int ScriptedAgent::name(KVX_OP_PARAMS(__VA_ARGS__)) {      \
    KVX_OP_PACK(args, __VA_ARGS__);                          \
    return Serve(KVX_OPID_##name, args);                     \
  }
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

ScriptedFactory::ScriptedFactory() : m_loginResults("LoginResults") {}

ScriptedFactory::~ScriptedFactory() = default;

// The factory owns the agent; the returned pointer is good until DeleteAgent is called for this id
// or a new agent takes its place.
KVX_QuorvellaVirtual* ScriptedFactory::CreateAgent(KVX_NetServerAgent* connection) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto agent = std::make_unique<ScriptedAgent>(this, connection);
  ScriptedAgent* raw = agent.get();
  m_agents[connection->GetId()] = std::move(agent);
  return raw;
}

KVX_QuorvellaVirtual* ScriptedFactory::GetAgent(uint32_t connectionId) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_agents.find(connectionId);
  return found != m_agents.end() ? found->second.get() : nullptr;
}

int ScriptedFactory::DeleteAgent(uint32_t connectionId) {
  // Declared before the lock so that it is destroyed after it: the agent's destructor runs with
  // m_lock already released.
  std::unique_ptr<ScriptedAgent> agent;
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_agents.find(connectionId);
  if (found == m_agents.end()) return 0;
  agent = std::move(found->second);
  m_agents.erase(found);
  return 1;
}

uint32_t ScriptedFactory::GetLoginMode() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_loginMode;
}

void ScriptedFactory::SetLoginMode(uint32_t mode) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_loginMode = mode;
}

void ScriptedFactory::SetResult(uint32_t op, int result) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_scripts[op].result = result;
}

void ScriptedFactory::SetNumber(uint32_t op, const std::string& field, uint32_t value) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_scripts[op].numbers[field] = value;
}

void ScriptedFactory::SetText(uint32_t op, const std::string& field, const std::string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_scripts[op].texts[field] = text;
}

void ScriptedFactory::SetObject(uint32_t op, const std::string& field, const KVX_ConfigObj& object) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_scripts[op].objects[field] = object;
}

void ScriptedFactory::SetLoginResults(const KVX_ConfigObj& results) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_loginResults = results;
}

std::vector<std::string> ScriptedFactory::Calls() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_calls;
}

std::unique_ptr<KVX_ConfigObj> ScriptedFactory::Received(uint32_t op, const std::string& field) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_receivedObjects.find({op, field});
  if (found == m_receivedObjects.end()) return nullptr;
  return std::make_unique<KVX_ConfigObj>(found->second);
}

std::map<std::string, std::string> ScriptedFactory::ReceivedScalars(uint32_t op) {
  std::lock_guard<std::mutex> hold(m_lock);
  // An operation that was never served gets an empty entry here, so the caller sees an empty map.
  return m_receivedScalars[op];
}
