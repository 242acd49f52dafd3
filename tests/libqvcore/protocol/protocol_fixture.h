#pragma once
// A protocol server on a free loopback port, answered by the fake agent,
// with its own data root.
#include <gtest/gtest.h>

#include <memory>

#include "common/fake_quorvella_agent.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libqvcore/protocol/KVX_QuorvellaServer.h"
#include "common/profile_fixture.h"

class ProtocolServer {
 public:
  ProtocolServer() { server = std::make_unique<KVX_QuorvellaServer>(&factory, 0, &error, "127.0.0.1"); }

  uint16_t Port() const { return server->GetListenPort(); }
  bool Connect(KVX_QuorvellaClient* client) {
    uint32_t status = 0;
    return client->Connect("127.0.0.1", Port(), 10000, &status) == 1;
  }

  // Declared in this order so the server goes first and the folder last.
  QvTempHome home;
  FakeQuorvellaFactory factory;
  uint32_t error = 0;
  std::unique_ptr<KVX_QuorvellaServer> server;
};
