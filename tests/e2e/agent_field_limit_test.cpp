// Paths and account names of a request are taken whole or refused, never
// cut: a cut one names another folder or another account. Requests go out
// raw, past the client library's own check, as a hostile client sends them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <map>
#include <memory>
#include <string>

#include "admin_server.h"
#include "e2e/cli_tool.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"

namespace {

const tagKVX_OP_DESCR* FindOp(const std::string& name) {
  for (const tagKVX_OP_DESCR& op : kvx_op_table)
    if (name == op.name) return &op;
  return nullptr;
}

// Sends operation name with its input items: texts from texts (else ""),
// numbers 0, objects a node holding "Permissions" = permissions. The reply
// lands in reply; its name is "OK" or "ERR" ("" when nothing came back).
std::string SendRaw(KVX_QuorvellaInterface* client, const std::string& name,
                    const std::map<std::string, std::string>& texts, KVX_NetMessage* reply,
                    uint32_t permissions = 1) {
  const tagKVX_OP_DESCR* op = FindOp(name);
  if (op == nullptr) return "";
  KVX_NetMessage request;
  request.Init(op->name);
  KVX_ConfigObj* data = request.GetData();
  for (uint32_t i = 0; i < op->itemCount; ++i) {
    const tagKVX_OP_ITEM& item = op->items[i];
    switch (item.kind) {
      case KVX_OPI_IN_U32:
        data->AddField(item.field, 0u, 0);
        break;
      case KVX_OPI_IN_TEXT:
      case KVX_OPI_IN_WTEXT: {
        const auto text = texts.find(item.field);
        data->AddField(item.field, text != texts.end() ? text->second.c_str() : "", 0);
        break;
      }
      case KVX_OPI_IN_OBJ:
        data->AddConfigObj(item.field)->AddField("Permissions", permissions, 0);
        break;
      default:
        break;
    }
  }
  reply->Init("");
  uint32_t status = 0;
  KVX_NetTransport* transport = client->GetNetTransport();
  if (!transport->SendMessageA(0, &request, &status) || !transport->WaitForMessage(60000, reply, &status)) return "";
  return reply->GetCommandName();
}

std::string Refusal(const char* op, const char* field, size_t limit) {
  return std::string("KVX_QuorvellaServer::") + op + ": " + field + " is longer than " + std::to_string(limit) +
         " bytes";
}

// A path of exactly length bytes naming folder: slashes in front.
std::string Padded(const std::string& folder, size_t length) {
  return std::string(length - folder.size(), '/') + folder;
}

TEST(AgentFieldLimits, OverLongPathsAndAccountNamesAreRefusedNotCut) {
  QvCliTree tree;
  ASSERT_FALSE(tree.Path().empty());
  const std::string outer = tree.Path() + "/outer";
  const std::string inner = outer + "/inner";
  ASSERT_EQ(mkdir(outer.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((inner + "/deepest").c_str(), 0755), 0);

  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  // The longest account name there is, and one byte more that a cut turns into it.
  const std::string name(259, 'u');
  const std::string longer = name + "u";
  const std::string longest(259, 'n');
  struct Case {
    const char* op;
    const char* field;
    size_t limit;
    std::string atLimit;
    std::string over;
    std::map<std::string, std::string> others;
  };
  // In this order: the account is added before it is used and deleted last.
  const Case cases[] = {
      // Cut to 4095 bytes, the over-long path names the folder above.
      {"GetDirectory", "Path", 4095, Padded(inner, 4095), Padded(outer, 4095) + "/inner", {{"Filter", "*"}}},
      {"AddUser", "UserName", 259, name, longer, {{"Password", "limit pw"}}},
      {"IsUserExists", "UserName", 259, name, longer, {}},
      {"GetUserObj", "UserName", 259, name, longer, {}},
      {"SetUserObj", "UserName", 259, name, longer, {}},
      {"MoveUserUp", "UserName", 259, name, longer, {}},
      {"MoveUserDown", "UserName", 259, name, longer, {}},
      {"DeleteUser", "UserName", 259, name, longer, {}},
      {"ConnectNetworkDrive", "LocalName", 259, longest, longest + "n", {{"RemoteName", "not a share"}}},
      {"ConnectNetworkDrive", "RemoteName", 259, longest, longest + "n", {}},
      {"ConnectNetworkDrive", "UserName", 259, longest, longest + "n", {{"RemoteName", "not a share"}}},
      {"DisconnectNetworkDrive", "ResourceName", 259, longest, longest + "n", {}},
      {"SetupSmtpServer", "UserName", 259, longest, longest + "n", {{"ServerName", "127.0.0.1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.field);
    ASSERT_EQ(c.atLimit.size(), c.limit);
    std::map<std::string, std::string> texts = c.others;
    KVX_NetMessage reply;
    texts[c.field] = c.over;
    // The whole field is refused, with the reason in the server's log; the
    // account keeps what the over-long request would have changed.
    EXPECT_EQ(SendRaw(admin.get(), c.op, texts, &reply, 0xFFFFFFFFu), "ERR");
    EXPECT_TRUE(server.Process().WaitFor(Refusal(c.op, c.field, c.limit))) << server.Process().Output();
    texts[c.field] = c.atLimit;
    EXPECT_EQ(SendRaw(admin.get(), c.op, texts, &reply), "OK");
    if (std::string(c.op) == "GetDirectory") {
      uint32_t code = 0;
      EXPECT_TRUE(reply.GetData()->GetField("StatusCode", &code));
      EXPECT_EQ(code, 1u);
      KVX_ConfigObj* listing = nullptr;
      ASSERT_TRUE(reply.GetData()->GetConfigObj("DirectoryObj", &listing));
      std::string bytes;
      ASSERT_EQ(listing->EncodeRecord(&bytes), 1);
      EXPECT_NE(bytes.find("deepest"), std::string::npos);
    }
    if (std::string(c.op) == "IsUserExists") {
      uint32_t exists = 0;
      EXPECT_TRUE(reply.GetData()->GetField("Status", &exists));
      EXPECT_EQ(exists, 1u);
    }
    if (std::string(c.op) == "GetUserObj") {
      KVX_ConfigObj* user = nullptr;
      ASSERT_TRUE(reply.GetData()->GetConfigObj("UserObj", &user));
      char stored[KVX_NAME_SIZE] = {};
      uint32_t permissions = 0;
      EXPECT_TRUE(user->GetField("UserName", stored, sizeof stored));
      EXPECT_EQ(stored, name);
      EXPECT_TRUE(user->GetField("Permissions", &permissions));
      EXPECT_EQ(permissions, 0u);  // as AddUser sent it
    }
  }
  uint32_t exists = 1;
  ASSERT_EQ(admin->IsUserExists(name.c_str(), &exists), 1);
  EXPECT_EQ(exists, 0u);

  // The client library refuses the same before sending, and its connection goes on.
  uint32_t id = 0;
  EXPECT_EQ(admin->AddUser(longer.c_str(), "limit pw", 1, &id), 0);
  EXPECT_EQ(admin->IsUserExists(name.c_str(), &exists), 1);
  EXPECT_EQ(exists, 0u);
}

}  // namespace
