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
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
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
                    uint32_t permissions = 1, const std::map<std::string, uint32_t>& numbers = {}) {
  const tagKVX_OP_DESCR* op = FindOp(name);
  if (op == nullptr) return "";
  KVX_NetMessage request;
  request.Init(op->name);
  KVX_ConfigObj* data = request.GetData();
  for (uint32_t i = 0; i < op->itemCount; ++i) {
    const tagKVX_OP_ITEM& item = op->items[i];
    switch (item.kind) {
      case KVX_OPI_IN_U32: {
        const auto number = numbers.find(item.field);
        data->AddField(item.field, number != numbers.end() ? number->second : 0u, 0);
        break;
      }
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

// The server's warning of a refused field, naming the operation and the peer.
std::string Refusal(const char* op, const char* field, size_t limit) {
  return std::string(op) + ": refused from 127.0.0.1: " +
         KVX_TooLongText(field, limit, "bytes");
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
      // The folder a share is mounted on: one name of the file system.
      {"ConnectNetworkDrive", "LocalName", 255, longest.substr(0, 255), longest.substr(0, 256),
       {{"RemoteName", "not a share"}}},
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

// The names a request adds or gives (a command's, a periodic job's, a batch
// command's) and a share's password and local name, each to its record's
// limit: at the limit, the last letter of one, three or four bytes ending
// there, they arrive whole; one letter past, the request is refused by name
// (the ERR says which field and its limit, the server warns naming the
// operation and the peer) and nothing is added or renamed under a cut name.
TEST(AgentFieldLimits, NamesAreTakenWholeOrRefusedByName) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);
  uint32_t sourceId = 0;
  ASSERT_EQ(admin->AddCommand("Source", &sourceId), 1);
  // Refused before a mount is tried: the password and local name reach the
  // server's own check, past the protocol.
  const std::string share = "not a share";

  // Asks whether name is a command, a periodic job or a batch command.
  auto exists = [&](const char* op, const std::string& name) {
    uint32_t status = 0, id = 0;
    int asked = 0;
    if (std::string(op) == "AddPeriodicJobObj") asked = admin->IsPeriodicJobExists(name.c_str(), &status);
    else if (std::string(op) == "AddBatchCommandObj") asked = admin->IsBatchCommandExists(name.c_str(), &status);
    else asked = admin->IsCommandExists(name.c_str(), &status, &id);
    EXPECT_EQ(asked, 1);
    return status != 0;
  };
  // The request at the limit, through the client library; 1 when it was
  // served.
  uint32_t renamed = 0;
  auto sendWhole = [&](const char* op, const char* field, const std::string& value) {
    const std::string name = op;
    uint32_t id = 0, status = 0, code = 0;
    if (name == "AddCommand") return admin->AddCommand(value.c_str(), &id);
    if (name == "CopyCommand") return admin->CopyCommand(sourceId, value.c_str(), &id);
    if (name == "RenameCommand") {
      if (!admin->AddCommand(("Renamed " + std::to_string(renamed++)).c_str(), &id)) return 0;
      return admin->RenameCommand(id, value.c_str());
    }
    if (name == "AddPeriodicJobObj") {
      KVX_PeriodicJob job(value.c_str());
      job.AddCommand(sourceId);
      return admin->AddPeriodicJob(value.c_str(), &job);
    }
    if (name == "AddBatchCommandObj") {
      KVX_BatchCommand batch(value.c_str());
      batch.AddCommand(sourceId, "Source");
      batch.AddHost("hostA", nullptr);
      return admin->AddBatchCommand(value.c_str(), &batch);
    }
    if (std::string(field) == "Password")
      return admin->ConnectNetworkDrive("", share.c_str(), "guest", value.c_str(), &status, &code);
    return admin->ConnectNetworkDrive(value.c_str(), share.c_str(), "", "", &status, &code);
  };

  const struct {
    const char* op;
    const char* field;
    size_t limit;
    bool named;  // the value is a name the server keeps, asked for afterwards
  } doors[] = {
      {"AddCommand", "Name", 259, true},
      {"CopyCommand", "NewName", 259, true},
      {"RenameCommand", "NewName", 259, true},
      {"AddPeriodicJobObj", "JobName", 259, true},
      {"AddBatchCommandObj", "CommandName", 259, true},
      {"ConnectNetworkDrive", "Password", 259, false},
      {"ConnectNetworkDrive", "LocalName", 255, false},
  };
  const std::string letters[] = {"n", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  char tag = 'A';
  // Letter by letter, so the first round reaches the log of every door
  // before the peer's log budget is spent.
  for (const std::string& letter : letters) {
    for (const auto& door : doors) {
      SCOPED_TRACE(std::string(door.op) + " " + door.field + ", a last letter of " + std::to_string(letter.size()) +
                   " bytes");
      // Unique per row: tag, padding, the letter; past the limit the
      // letter crosses it, and a cut would leave the padding.
      const std::string prefix(1, tag++);
      const std::string whole = prefix + std::string(door.limit - 1 - letter.size(), 'n') + letter;
      const size_t overSize = door.limit + (letter.size() == 1 ? 1 : 2);
      const std::string over = prefix + std::string(overSize - 1 - letter.size(), 'n') + letter;
      const std::string cut = over.substr(0, over.size() - letter.size());
      ASSERT_EQ(whole.size(), door.limit);
      ASSERT_GT(over.size(), door.limit);
      ASSERT_LE(cut.size(), door.limit);

      KVX_NetMessage reply;
      std::map<std::string, std::string> texts = {{door.field, over}, {"RemoteName", share}};
      if (std::string(door.op) == "RenameCommand") texts["NewName"] = over;
      EXPECT_EQ(SendRaw(admin.get(), door.op, texts, &reply, 1, {{"CommandId", sourceId}}), "ERR");
      const std::string why = std::string(door.field) + " is too long: at most " + std::to_string(door.limit) +
                              " bytes.";
      EXPECT_EQ(KVX_GetRefusalReason(reply), why);
      if (door.named) {
        EXPECT_FALSE(exists(door.op, cut));
      }
      EXPECT_EQ(sendWhole(door.op, door.field, whole), 1);
      if (door.named) {
        EXPECT_TRUE(exists(door.op, whole));
      }
    }
  }
  // Warned about (written before the answer), never a server error.
  for (const auto& door : doors) {
    SCOPED_TRACE(door.op);
    const std::string warning = Refusal(door.op, door.field, door.limit);
    EXPECT_GE(QvCountLogLines(server.Process().Output(), " W ", warning), 1u) << server.Process().Output();
    EXPECT_EQ(QvCountLogLines(server.Process().Output(), "ERR", warning), 0u);
  }
  // The source command kept its name through every refused rename.
  EXPECT_TRUE(exists("AddCommand", "Source"));
}

// The texts a listing or a report lookup is matched by (a listing's filter,
// the fields that name a report, a report view's filter value) are taken
// whole or refused: cut to fit, they list other files and match another
// report. A name that names no batch command is the peer's mistake as well:
// each is a warning naming the operation and the peer, never a server error.
TEST(AgentFieldLimits, FiltersAndReportFieldsAreRefusedPastTheirLimitNotCut) {
  QvCliTree tree;
  ASSERT_TRUE(tree.Dir("listed/deepest"));
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto admin = server.Login();
  ASSERT_NE(admin, nullptr);

  const struct {
    const char* op;
    const char* field;
    std::map<std::string, std::string> others;
  } cases[] = {
      {"GetDirectory", "Filter", {{"Path", tree.At("listed")}}},
      {"IsReportExists", "Date", {}},
      {"IsReportExists", "Time", {}},
      {"IsReportExists", "HostName", {}},
      {"IsReportExists", "Label", {}},
      {"IsReportExists", "InputSignature", {}},
      {"IsReportExistsAt", "Label", {}},
      {"AddReportView", "FilterValue", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.field);
    // "deepest" and stars: at the limit it still lists the folder.
    const std::string whole = "deepest" + std::string(259 - 7, '*');
    std::map<std::string, std::string> texts = c.others;
    KVX_NetMessage reply;
    texts[c.field] = whole + "x";
    EXPECT_EQ(SendRaw(admin.get(), c.op, texts, &reply), "ERR");
    EXPECT_EQ(KVX_GetRefusalReason(reply), std::string(c.field) + " is too long: at most 259 bytes.");
    texts[c.field] = whole;
    EXPECT_EQ(SendRaw(admin.get(), c.op, texts, &reply), "OK");
    if (std::string(c.op) == "GetDirectory") {
      KVX_ConfigObj* listing = nullptr;
      ASSERT_TRUE(reply.GetData()->GetConfigObj("DirectoryObj", &listing));
      std::string bytes;
      ASSERT_EQ(listing->EncodeRecord(&bytes), 1);
      EXPECT_NE(bytes.find("deepest"), std::string::npos);
    }
  }
  KVX_NetMessage reply;
  EXPECT_EQ(SendRaw(admin.get(), "StartBatchCommand", {{"CommandName", "No Such Batch"}}, &reply), "ERR");
  EXPECT_EQ(SendRaw(admin.get(), "GetReportInfoObj", {}, &reply, 1, {{"ReportId", 4000}}), "ERR");
  EXPECT_TRUE(server.Process().WaitFor("no report of this id - 4000")) << server.Process().Output();

  const std::string log = server.Process().Output();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.field);
    const std::string warning = Refusal(c.op, c.field, 259);
    EXPECT_GE(QvCountLogLines(log, " W ", warning), 1u) << log;
    EXPECT_EQ(QvCountLogLines(log, "ERR", warning), 0u);
  }
  const std::string peer = std::string(": refused from ") + kQvAdminUser + "@127.0.0.1: ";
  for (const std::string& warning :
       {"StartBatchCommand" + peer + "no batch command of this name - No Such Batch",
        "GetReportInfoObj" + peer + "no report of this id - 4000"}) {
    SCOPED_TRACE(warning);
    EXPECT_GE(QvCountLogLines(log, " W ", warning), 1u) << log;
    EXPECT_EQ(QvCountLogLines(log, "ERR", warning), 0u);
  }
  EXPECT_EQ(QvCountLogLines(log, "ERR", "No Such Batch"), 0u) << log;
  EXPECT_EQ(QvCountLogLines(log, "ERR", "4000"), 0u) << log;
}

}  // namespace
