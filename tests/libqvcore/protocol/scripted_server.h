#pragma once
// A protocol server on a free loopback port answered by the scripted agent,
// and a typed client connected to it in the login mode the test chose.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/protocol/KVX_QuorvellaServer.h"
#include "scripted_agent.h"

class ScriptedServer {
 public:
  ScriptedServer() { server = std::make_unique<KVX_QuorvellaServer>(&factory, 0, &error, "127.0.0.1"); }

  // A new client connected to the server; null when it cannot connect.
  std::unique_ptr<KVX_QuorvellaInterface> Connect() {
    auto client = std::make_unique<KVX_QuorvellaInterface>();
    uint32_t status = 0;
    if (!client->Connect("127.0.0.1", server->GetListenPort(), 10000, &status)) return nullptr;
    return client;
  }

  // A client logged in (LoginStatus 1) in mode 1.
  std::unique_ptr<KVX_QuorvellaInterface> LoggedIn() {
    KVX_ConfigObj results("LoginResults");
    results.AddField("LoginStatus", 1u, 0);
    results.AddField("ClientUserId", 1u, 0);
    results.AddField("Permissions", 0xFFFFFFFFu, 0);
    factory.SetLoginResults(results);
    factory.SetLoginMode(1);
    auto client = Connect();
    uint32_t status = 0, user = 0, permissions = 0;
    if (client == nullptr || !client->Login("ann", "pw", &status, &user, &permissions) || status != 1)
      return nullptr;
    return client;
  }

  // Declared in this order so the server goes first and the folder last.
  QvTempHome home;
  ScriptedFactory factory;
  uint32_t error = 0;
  std::unique_ptr<KVX_QuorvellaServer> server;
};

// The names of object's children, in order.
inline std::vector<std::string> FieldNames(const KVX_ConfigObj* object) {
  std::vector<std::string> names;
  if (object == nullptr) return names;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext())
    names.push_back(field->GetName());
  return names;
}

// The text of a leaf of object, "" when absent.
inline std::string FieldText(const KVX_ConfigObj* object, const char* name) {
  char text[4096] = {};
  if (object != nullptr) object->GetField(name, text, sizeof text);
  return text;
}
