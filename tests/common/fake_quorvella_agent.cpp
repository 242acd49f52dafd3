/*
 * Plays the server side of the protocol without doing any work: each operation is recorded and
 * answered with values computed from its operation and item numbers. The factory makes one agent
 * per connection and owns it. Every operation method packs its arguments and goes through Serve(),
 * which copies the inputs, fills the outputs and hands the call to the factory's Record(). A test
 * can compute the same values to check what arrived, and can wait on the journal for calls made on
 * other threads. The factory's mutex guards the journal, the calls, the agents and the settings.
 */
#include "common/fake_quorvella_agent.h"

#include <chrono>
#include <cstring>

#include "libplinth/net/KVX_NetServerAgent.h"

// Operation 3, item 2 gives 0x80000302. Items have to stay below 256 or they run into the
// operation's bits.
uint32_t FakeOutputNumber(uint32_t op, uint32_t item) {
  // The top bit set: a value that would go wrong as a signed number.
  return 0x80000000u | (op << 8) | item;
}

uint64_t FakeOutputWideNumber(uint32_t op, uint32_t item) {
  // Adding 1 keeps the upper half from being zero for operation 0, so a value cut to 32 bits
  // shows. Operation 3, item 2 gives 0x00000400FFFFFF02.
  return (static_cast<uint64_t>(op + 1) << 40) | 0xFFFFFF00u | item;
}

// size counts the terminator and has to be at least 1; the text fills the buffer to its last byte.
// Operation 1, item 2, size 5 starts at digit 13 and gives "nopq".
std::string FakeOutputText(uint32_t op, uint32_t item, uint32_t size) {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text(size - 1, ' ');
  for (uint32_t k = 0; k < size - 1; ++k) text[k] = kDigits[(op * 7 + item * 3 + k) % 36];
  return text;
}

KVX_ConfigObj* NewFakeOutputObject(uint32_t op, uint32_t item) {
  auto* object = new KVX_ConfigObj("FakeResult");
  object->AddField("Operation", kvx_op_table[op].name, 0);
  KVX_ConfigObj* child = object->AddConfigObj("Child");
  child->AddField("Item", item, 0);
  return object;
}

// The inverse of NewFakeOutputObject(): the two have to change together. The child counts as a
// field, so exactly two are expected and an extra one fails.
bool IsFakeOutputObject(const KVX_ConfigObj* object, uint32_t op, uint32_t item) {
  if (object == nullptr || object->GetFieldCount() != 2) return false;
  char name[64] = {};
  KVX_ConfigObj* child = nullptr;
  uint32_t value = 0;
  return object->GetField("Operation", name, sizeof name) && strcmp(name, kvx_op_table[op].name) == 0 &&
         object->GetField("Child", &child) && child->GetField("Item", &value) && value == item;
}

FakeQuorvellaAgent::FakeQuorvellaAgent(FakeQuorvellaFactory* factory, KVX_NetServerAgent* connection)
    : m_factory(factory), m_connection(connection), m_connectionId(connection->GetId()) {
  m_valid = 1;
}

// items[i], args[i] and inputs[i] belong together. Output items get an input entry too, with only
// its kind set, so the indexes stay aligned. Outputs are filled even when the result is 0.
int FakeQuorvellaAgent::Serve(uint32_t op, tagKVX_OP_ARG* args) {
  const tagKVX_OP_DESCR& descr = kvx_op_table[op];
  FakeCall call;
  call.op = op;
  call.connectionId = m_connectionId;
  call.inputs.resize(descr.itemCount);
  int result;
  std::string reportPath;
  {
    // Held only for this copy: Record() locks the same mutex at the end and would deadlock if it
    // were still held.
    std::lock_guard<std::mutex> hold(m_factory->m_lock);
    result = m_factory->m_result;
    reportPath = m_factory->m_reportPath;
  }

  for (uint32_t i = 0; i < descr.itemCount; ++i) {
    const tagKVX_OP_ITEM& item = descr.items[i];
    FakeInput& input = call.inputs[i];
    input.kind = item.kind;
    switch (item.kind) {
      case KVX_OPI_IN_U32:
      case KVX_OPI_IN_OPT_U32:
        input.number = args[i].u32;
        break;
      case KVX_OPI_IN_TEXT:
      case KVX_OPI_IN_WTEXT:
        input.text = args[i].text;
        break;
      // Objects are kept in encoded form, in the same field as texts.
      case KVX_OPI_IN_OBJ:
        args[i].obj->EncodeRecord(&input.text);
        break;
      case KVX_OPI_OUT_U32:
      case KVX_OPI_OUT_OPT_U32:
        *args[i].outU32 = FakeOutputNumber(op, i);
        break;
      case KVX_OPI_OUT_U64:
        *args[i].outU64 = FakeOutputWideNumber(op, i);
        break;
      case KVX_OPI_OUT_TEXT:
      case KVX_OPI_OUT_WTEXT: {
        std::string text = FakeOutputText(op, i, item.size);
        // A set report path replaces every wide text output, whatever the operation.
        if (item.kind == KVX_OPI_OUT_WTEXT && !reportPath.empty()) text = reportPath;
        memcpy(args[i].outText, text.c_str(), text.size() + 1);
        break;
      }
      case KVX_OPI_OUT_OBJ:
        *args[i].outObj = NewFakeOutputObject(op, i);
        break;
      default:
        break;
    }
  }
  // An accepted login opens file transfers on the connection, as the real agent does.
  if (op == KVX_OPID_LoginEx2 && result) m_connection->SetAuthenticated(1);
  // Comes last, so whoever waits for this entry finds the outputs written and an accepted login
  // already marked on the connection. The call is moved from here.
  m_factory->Record(std::string(descr.name) + " " + std::to_string(m_connectionId), &call);
  return result;
}

// The included list expands this once per operation, which defines all the methods. The arguments
// have to be packed in the order of the operation's items, since Serve() reads them by position.
#define KVX_OP(name, guard, grant, ...)                              \
  int FakeQuorvellaAgent::name(KVX_OP_PARAMS(__VA_ARGS__)) {         \
    KVX_OP_PACK(args, __VA_ARGS__);                                  \
    return Serve(KVX_OPID_##name, args);                             \
  }
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

FakeQuorvellaFactory::~FakeQuorvellaFactory() = default;

// The attempt is journaled even when it is then refused with null. The factory keeps ownership;
// the returned pointer ends with DeleteAgent(), or when another connection with the same id
// replaces the agent.
KVX_QuorvellaVirtual* FakeQuorvellaFactory::CreateAgent(KVX_NetServerAgent* connection) {
  std::lock_guard<std::mutex> hold(m_lock);
  const uint32_t id = connection->GetId();
  m_journal.push_back("connect " + std::to_string(id));
  m_changed.notify_all();
  if (m_refuseAgents) return nullptr;
  auto agent = std::make_unique<FakeQuorvellaAgent>(this, connection);
  FakeQuorvellaAgent* raw = agent.get();
  m_agents[id] = std::move(agent);
  return raw;
}

KVX_QuorvellaVirtual* FakeQuorvellaFactory::GetAgent(uint32_t connectionId) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_agents.find(connectionId);
  return found != m_agents.end() ? found->second.get() : nullptr;
}

// Journals the disconnect even for an id without an agent, such as a refused one, and then returns
// 0.
int FakeQuorvellaFactory::DeleteAgent(uint32_t connectionId) {
  // Declared before the lock because locals are destroyed in reverse order: the mutex is free by
  // the time the agent goes.
  std::unique_ptr<FakeQuorvellaAgent> agent;
  std::lock_guard<std::mutex> hold(m_lock);
  m_journal.push_back("disconnect " + std::to_string(connectionId));
  m_changed.notify_all();
  auto found = m_agents.find(connectionId);
  if (found == m_agents.end()) return 0;
  agent = std::move(found->second);  // deleted after the lock is released
  m_agents.erase(found);
  return 1;
}

void FakeQuorvellaFactory::SetResult(int result) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_result = result;
}

// Affects later connections only; agents already made stay.
void FakeQuorvellaFactory::SetRefuseAgents(int refuse) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_refuseAgents = refuse;
}

void FakeQuorvellaFactory::SetReportPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_reportPath = path;
}

// Returns a copy, so a test can walk it while other threads go on recording.
std::vector<FakeCall> FakeQuorvellaFactory::Calls() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_calls;
}

size_t FakeQuorvellaFactory::CallCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_calls.size();
}

std::vector<std::string> FakeQuorvellaFactory::Journal() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_journal;
}

// count is the total since the start, connects and disconnects included, not the number of new
// entries. After one connect and one operation, 2 is met at once. False means the time ran out.
bool FakeQuorvellaFactory::WaitForJournal(size_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_journal.size() >= count; });
}

size_t FakeQuorvellaFactory::AgentCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_agents.size();
}

// Entry and call are added under one lock, so neither is seen without the other. Their indexes
// differ, since connects and disconnects are journaled without a call.
void FakeQuorvellaFactory::Record(const std::string& entry, FakeCall* call) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_journal.push_back(entry);
  m_calls.push_back(std::move(*call));
  m_changed.notify_all();
}
