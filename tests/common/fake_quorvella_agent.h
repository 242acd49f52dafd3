#pragma once
// A protocol agent for tests, made from the operation table: every
// operation records its inputs in the factory's journal and answers outputs
// that depend only on the operation and the item (FakeOutput*), so a test
// can tell what the agent received and what it sent.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtual.h"
#include "libqvcore/protocol/KVX_QuorvellaVirtualFactory.h"

class KVX_NetServerAgent;
class FakeQuorvellaFactory;

// One input as the agent received it: the number, the text (its bytes up
// to the terminator) or the object's encoded record.
struct FakeInput {
  uint8_t kind = KVX_OPI_END;
  uint32_t number = 0;
  std::string text;
};

struct FakeCall {
  uint32_t op = KVX_OPID_COUNT;
  uint32_t connectionId = KVX_NO_ID;
  std::vector<FakeInput> inputs;  // one per item; outputs stay empty
};

// What the fake agent answers for output item `item` of operation op.
uint32_t FakeOutputNumber(uint32_t op, uint32_t item);
uint64_t FakeOutputWideNumber(uint32_t op, uint32_t item);
// size - 1 bytes, so it fills a buffer of size.
std::string FakeOutputText(uint32_t op, uint32_t item, uint32_t size);
// A new object "FakeResult" with a leaf and a child node.
KVX_ConfigObj* NewFakeOutputObject(uint32_t op, uint32_t item);
// 1 when object holds what NewFakeOutputObject put in (its own name aside).
bool IsFakeOutputObject(const KVX_ConfigObj* object, uint32_t op, uint32_t item);

class FakeQuorvellaAgent : public KVX_QuorvellaVirtual {
 public:
  FakeQuorvellaAgent(FakeQuorvellaFactory* factory, KVX_NetServerAgent* connection);

  int IsInProcess() override { return 1; }

#define KVX_OP(name, guard, grant, ...) int name(KVX_OP_DECL_PARAMS(__VA_ARGS__)) override;
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

 private:
  int Serve(uint32_t op, tagKVX_OP_ARG* args);

  FakeQuorvellaFactory* m_factory;
  KVX_NetServerAgent* m_connection;
  uint32_t m_connectionId;
};

class FakeQuorvellaFactory : public KVX_QuorvellaVirtualFactory {
 public:
  FakeQuorvellaFactory() = default;
  ~FakeQuorvellaFactory() override;

  KVX_QuorvellaVirtual* CreateAgent(KVX_NetServerAgent* connection) override;
  KVX_QuorvellaVirtual* GetAgent(uint32_t connectionId) override;
  int DeleteAgent(uint32_t connectionId) override;
  uint32_t GetLoginMode() override { return m_loginMode; }

  // Result of every operation (1 unless set). Outputs are written either way.
  void SetResult(int result);
  // With 1, CreateAgent makes no agent.
  void SetRefuseAgents(int refuse);
  void SetLoginMode(uint32_t mode) { m_loginMode = mode; }
  // The path GetReportFileName and GetNextReportFileName answer ("" keeps
  // the pattern text).
  void SetReportPath(const std::string& path);

  std::vector<FakeCall> Calls();
  size_t CallCount();
  // "connect <id>", "<operation> <id>", "disconnect <id>" in the order they happened.
  std::vector<std::string> Journal();
  // Waits (at most timeoutMs) until the journal holds count entries.
  bool WaitForJournal(size_t count, uint32_t timeoutMs);
  size_t AgentCount();

 private:
  friend class FakeQuorvellaAgent;
  void Record(const std::string& entry, FakeCall* call);

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<uint32_t, std::unique_ptr<FakeQuorvellaAgent>> m_agents;
  std::vector<FakeCall> m_calls;
  std::vector<std::string> m_journal;
  int m_result = 1;
  int m_refuseAgents = 0;
  uint32_t m_loginMode = 1;
  std::string m_reportPath;
};
