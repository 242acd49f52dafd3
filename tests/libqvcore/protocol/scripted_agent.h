#pragma once
// A protocol agent whose answers a test sets per operation: the result, the
// reply's numbers, texts and objects by field name. It keeps what each
// operation received (objects as copies) and serves LoginEx2 as a server
// does: the login data is opened with the connection's key, the results
// set by the test are sealed with the reply key.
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
class ScriptedFactory;

class ScriptedAgent : public KVX_QuorvellaVirtual {
 public:
  ScriptedAgent(ScriptedFactory* factory, KVX_NetServerAgent* connection);
  int IsInProcess() override { return 1; }

#define KVX_OP(name, guard, grant, ...) int name(KVX_OP_DECL_PARAMS(__VA_ARGS__)) override;
#include "libqvcore/protocol/KVX_QuorvellaOps.def"
#undef KVX_OP

 private:
  int Serve(uint32_t op, tagKVX_OP_ARG* args);
  int ServeLogin(KVX_ConfigObj* loginData, KVX_ConfigObj** results);

  ScriptedFactory* m_factory;
  KVX_NetServerAgent* m_connection;
};

class ScriptedFactory : public KVX_QuorvellaVirtualFactory {
 public:
  ScriptedFactory();
  ~ScriptedFactory() override;

  KVX_QuorvellaVirtual* CreateAgent(KVX_NetServerAgent* connection) override;
  KVX_QuorvellaVirtual* GetAgent(uint32_t connectionId) override;
  int DeleteAgent(uint32_t connectionId) override;
  uint32_t GetLoginMode() override;

  void SetLoginMode(uint32_t mode);
  // Result of op (1 unless set).
  void SetResult(uint32_t op, int result);
  void SetNumber(uint32_t op, const std::string& field, uint32_t value);
  void SetText(uint32_t op, const std::string& field, const std::string& text);
  // A copy of object answers the field (an empty node unless set).
  void SetObject(uint32_t op, const std::string& field, const KVX_ConfigObj& object);
  // The fields LoginEx2 answers, before they are sealed.
  void SetLoginResults(const KVX_ConfigObj& results);

  // Names of the operations served, in order.
  std::vector<std::string> Calls();
  // A copy of the object op last received as field (LoginData opened); null
  // when none came.
  std::unique_ptr<KVX_ConfigObj> Received(uint32_t op, const std::string& field);
  // The numbers and texts op last received, by field name.
  std::map<std::string, std::string> ReceivedScalars(uint32_t op);

 private:
  friend class ScriptedAgent;
  struct Script {
    int result = 1;
    std::map<std::string, uint32_t> numbers;
    std::map<std::string, std::string> texts;
    std::map<std::string, KVX_ConfigObj> objects;
  };

  std::mutex m_lock;
  std::map<uint32_t, std::unique_ptr<ScriptedAgent>> m_agents;
  uint32_t m_loginMode = 1;
  std::map<uint32_t, Script> m_scripts;
  KVX_ConfigObj m_loginResults;
  std::vector<std::string> m_calls;
  std::map<std::pair<uint32_t, std::string>, KVX_ConfigObj> m_receivedObjects;
  std::map<uint32_t, std::map<std::string, std::string>> m_receivedScalars;
};
