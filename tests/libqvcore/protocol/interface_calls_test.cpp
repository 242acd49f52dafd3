// Typed calls between data-model objects and the protocol: each logs why it
// failed (the operation, or the conversion) and frees what it received.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>

#include "common/profile_fixture.h"
#include "common/report_fixture.h"
#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Directory.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/protocol/KVX_PortsInUse.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "scripted_server.h"

namespace {

using Call = std::function<int(KVX_QuorvellaInterface*)>;
using Maker = std::function<KVX_ConfigObj()>;

// An object with a name and no fields, used both as the smallest reply that converts and, for some
// types, as one that does not.
KVX_ConfigObj Node(const char* name) { return KVX_ConfigObj(name); }

// A report saved into its message form.
KVX_ConfigObj ReportObject() {
  // The report is only the source: Save writes it into the object, which is returned by value and
  // outlives it. GetReport needs this as its good reply because it rejects an empty node.
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvFillReport(&report);
  KVX_ConfigObj object("ReportObj");
  report.Save(&object, nullptr);
  return object;
}

// A rule set holding a list that is no rule list.
KVX_ConfigObj BadRules() {
  // The root keeps the name the client looks up, so the reply is found and only its content makes
  // the conversion fail.
  KVX_ConfigObj object("RuleSetObj");
  KVX_ConfigObj* list = object.AddConfigObj("Broken");
  KVX_ConfigObj* rule = list->AddConfigObj("Rule");
  rule->AddField("RuleType", 999u, 0);
  return object;
}

// One row per typed get. The call builds its own target object each time it runs, so nothing a
// failed run left in a target can help the next run succeed.
struct GetCase {
  const char* label;
  uint32_t op;
  const char* field;
  Call call;
  const char* failText;
  Maker good;       // null: an empty node converts
  Maker bad;        // null: no object fails to convert
  const char* badText;  // null: the conversion fails silently
};

// Each row runs through up to three replies in a fixed order: the server refuses the operation,
// the server answers with an object that cannot be converted, and the server answers with a good
// one. The first two must return 0 with different messages, so that a log tells a refused request
// from an unreadable answer.
TEST(InterfaceCalls, TypedGetsLogTheOperationOrTheConversion) {
  const GetCase cases[] = {
      {"GetProductConfig", KVX_OPID_GetProductConfig, "Config",
       [](KVX_QuorvellaInterface* c) { KVP_Config config(KVP_PRODUCT_TYPE); return c->GetProductConfig(&config); },
       "Error receiving product config object.", nullptr, nullptr, "Error deserializing config object."},
      {"GetUserConfig", KVX_OPID_GetUserConfig, "Config",
       [](KVX_QuorvellaInterface* c) {
         // The user is built on the same config that receives the answer, so both have to live
         // until the call returns.
         KVP_Config config(KVP_PRODUCT_TYPE);
         KVX_SizeConfigUser user(&config, nullptr);
         return c->GetUserConfig(&config, &user);
       },
       "Error receiving config object.", nullptr, nullptr, "Error deserializing config object."},
      {"GetCustomRules", KVX_OPID_GetCustomRulesObj, "RuleSetObj",
       [](KVX_QuorvellaInterface* c) { KVX_SearchRuleSet rules(nullptr); return c->GetCustomRules(&rules); },
       "KVX_QuorvellaInterface::GetCustomRules: Cannot get custom rules object.", nullptr, BadRules,
       "KVX_QuorvellaInterface::GetCustomRules: Cannot deserialize custom rules object."},
      {"GetDebugLog", KVX_OPID_GetDebugLog, "DebugLogObj",
       [](KVX_QuorvellaInterface* c) {
         KVX_DebugLog log(nullptr, 500);
         uint32_t session = 0;
         return c->GetDebugLog(0, 10, &session, &log);
       },
       "Cannot access remote debug log", nullptr, nullptr, nullptr},
      {"GetDiskVolumeList", KVX_OPID_GetDiskVolumeList, "DiskListObj",
       [](KVX_QuorvellaInterface* c) { KVX_DiskVolumeList volumes; return c->GetDiskVolumeList(&volumes); },
       "KVX_QuorvellaInterface::GetDiskVolumeList: Cannot get disk volume list", nullptr, nullptr, nullptr},
      {"GetCommand", KVX_OPID_GetCommandObj, "CommandObj",
       [](KVX_QuorvellaInterface* c) { KVX_SizeCommand command(nullptr); return c->GetCommand(7, &command); },
       "Cannot get command - 7", nullptr, nullptr, nullptr},
      {"GetCommandResults", KVX_OPID_GetCommandResultsObj, "ResultsObj",
       [](KVX_QuorvellaInterface* c) { KVX_ConfigObj results("Mine"); return c->GetCommandResults(7, &results); },
       "Cannot get the results of command 7: the server refused the request.", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetCommandResults: cannot deserialize results for command - 7"},
      {"GetCommandErrors", KVX_OPID_GetCommandErrorsObj, "ErrorsObj",
       [](KVX_QuorvellaInterface* c) { KVX_ProcessLog log(nullptr, nullptr); return c->GetCommandErrors(7, &log); },
       "KVX_QuorvellaInterface::GetCommandErrors: cannot get error log for command - 7", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetCommandErrors: cannot deserialize error log for command - 7"},
      {"GetReportIndex", KVX_OPID_GetReportIndexObj, "ReportIndexObj",
       [](KVX_QuorvellaInterface* c) {
         KVX_SizeConfigUser user(nullptr, nullptr);
         KVX_SizeReportIndex index(nullptr, &user, nullptr);
         uint32_t status = 0;
         return c->GetReportIndex(0, &status, &index);
       },
       "Cannot get the server's report index: the server refused the request.", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetReportIndex: cannot deserialize report index"},
      {"GetReportInfoObj", KVX_OPID_GetReportInfoObj, "ReportInfoObj",
       [](KVX_QuorvellaInterface* c) { KVX_SizeReportInfo info; return c->GetReportInfoObj(7, &info); },
       "KVX_QuorvellaInterface::GetReportInfo: cannot get report info - 7", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetReport: cannot deserialize report info - 7"},
      {"GetReport", KVX_OPID_GetReportObj, "ReportObj",
       [](KVX_QuorvellaInterface* c) {
         // A report is addressed by two numbers here, and the expected messages show both: 1 and 7
         // appear as 1:7.
         KVX_SizeReport report(nullptr, nullptr, nullptr);
         return c->GetReport(1, 7, &report);
       },
       "KVX_QuorvellaInterface::GetReport: cannot get report - 1:7", ReportObject,
       [] { return Node("ReportObj"); }, "KVX_QuorvellaInterface::GetReport: cannot deserialize report - 1:7"},
      {"GetReportView", KVX_OPID_GetReportViewObj, "ViewObj",
       [](KVX_QuorvellaInterface* c) { KVX_SizeReportView view(nullptr, 0); return c->GetReportView(7, &view); },
       "KVX_QuorvellaInterface::GetReportView: cannot get report view - 7", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetReportView: cannot deserialize report view - 7"},
      {"GetPeriodicJobs", KVX_OPID_GetPeriodicJobsObj, "PeriodicJobs",
       [](KVX_QuorvellaInterface* c) { KVX_PeriodicJobs jobs; return c->GetPeriodicJobs(&jobs); },
       "KVX_QuorvellaInterface::GetPeriodicJobs: cannot get periodic jobs config object", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetPeriodicJobs: cannot deserialize periodic jobs config object"},
      {"GetPeriodicJob", KVX_OPID_GetPeriodicJobObj, "PeriodicJob",
       [](KVX_QuorvellaInterface* c) { KVX_PeriodicJob job; return c->GetPeriodicJob(7, &job); },
       "KVX_QuorvellaInterface::GetPeriodicJob: cannot get periodic job config object", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetPeriodicJob: cannot deserialize periodic job config object"},
      {"GetNetShareList", KVX_OPID_GetNetShareList, "NetShareListObj",
       [](KVX_QuorvellaInterface* c) { KVX_NetShareList shares; return c->GetNetShareList(&shares); },
       "KVX_QuorvellaInterface::GetNetShareList: cannot get network shares config object", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetNetShareList: cannot deserialize network shares config object"},
      {"GetBatchCommand", KVX_OPID_GetBatchCommandObj, "BatchCommand",
       [](KVX_QuorvellaInterface* c) { KVX_BatchCommand command; return c->GetBatchCommand("nightly", &command); },
       "KVX_QuorvellaInterface::GetBatchCommand: cannot get batch command config object", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetBatchCommand: cannot deserialize batch command config object"},
      {"StartBatchCommand", KVX_OPID_StartBatchCommand, "TaskListObj",
       [](KVX_QuorvellaInterface* c) { KVX_BatchTaskList tasks; return c->StartBatchCommand("nightly", &tasks); },
       "KVX_QuorvellaInterface::StartBatchCommand: cannot start batch command - nightly", nullptr, nullptr,
       "KVX_QuorvellaInterface::StartBatchCommand: cannot deserialize batch task list for - nightly"},
      {"GetBatchCommandTasks", KVX_OPID_GetBatchCommandTasks, "TaskListObj",
       [](KVX_QuorvellaInterface* c) { KVX_BatchTaskList tasks; return c->GetBatchCommandTasks("nightly", &tasks); },
       "KVX_QuorvellaInterface::GetBatchCommandTasks: cannot get tasks for batch command - nightly", nullptr,
       nullptr, "KVX_QuorvellaInterface::GetBatchCommandTasks: cannot deserialize batch command tasks for - nightly"},
      {"GetSpaceMonitorList", KVX_OPID_GetSpaceMonitorListObj, "SpaceMonListObj",
       [](KVX_QuorvellaInterface* c) { KVX_SpaceMonList monitors; return c->GetSpaceMonitorList(&monitors, 1); },
       "KVX_QuorvellaInterface::GetSpaceMonList: cannot get space monitor list", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetSpaceMonList: cannot deserialize space mon list"},
      {"GetSpaceMonitor", KVX_OPID_GetSpaceMonitorObj, "SpaceMonObj",
       [](KVX_QuorvellaInterface* c) { KVX_SpaceMon monitor; return c->GetSpaceMonitor(7, 1, &monitor); },
       "KVX_QuorvellaInterface::GetSpaceMonitor: cannot get space monitor - 7", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetSpaceMonitor: cannot deserialize space monitor - 7"},
      {"GetUserList", KVX_OPID_GetUserListObj, "UserListObj",
       [](KVX_QuorvellaInterface* c) { KVX_KvpUserList users; return c->GetUserList(&users); },
       "KVX_QuorvellaInterface::GetUserList: cannot get user list", nullptr, nullptr,
       "KVX_QuorvellaInterface::GetUserList: cannot deserialize user list"},
  };
  // One server and one login serve the whole table. Results and objects are set per operation, so
  // a row has to prepare only its own operation and does not disturb the others.
  ScriptedServer server;
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The refusal is tested first, before the row has set any object for the operation.
    server.factory.SetResult(c.op, 0);
    {
      // The capture sits in a block of its own, so the refusal's message cannot be found in the
      // captures of the later steps.
      QvReportCapture capture;
      EXPECT_EQ(c.call(client.get()), 0);
      EXPECT_TRUE(capture.Contains(c.failText));
    }
    // From here on the operation itself succeeds, so a return of 0 can come only from what the
    // client makes of the object.
    server.factory.SetResult(c.op, 1);
    // Rows without a bad maker go straight from the refused call to the good one.
    if (c.bad) {
      server.factory.SetObject(c.op, c.field, c.bad());
      QvReportCapture capture;
      EXPECT_EQ(c.call(client.get()), 0);
      if (c.badText != nullptr) {
        EXPECT_TRUE(capture.Contains(c.badText));
      }
      // The operation succeeded, so its failure text must be absent: the two causes must not be
      // mixed up in the log.
      EXPECT_FALSE(capture.Contains(c.failText));
    }
    // The fallback node carries the field's own name, so one without fields is enough for each row
    // that leaves good null. This also replaces the bad object of the step before.
    server.factory.SetObject(c.op, c.field, c.good ? c.good() : Node(c.field));
    QvReportCapture capture;
    EXPECT_EQ(c.call(client.get()), 1);
    // A successful call may log below level 5 but nothing at that level or above.
    EXPECT_EQ(capture.CountAtLeast(5), 0u);
  }
}

// The ports a server listens on come with its configuration, in the same
// answer; a server that sends none (an older build) leaves them all 0, also
// over ports an earlier answer gave.
TEST(InterfaceCalls, GetUserConfigHandsThePortsSentWithIt) {
  ScriptedServer server;
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  server.factory.SetResult(KVX_OPID_GetUserConfig, 1);
  // The ports are plain fields of the Config object itself. The web port in use is 8100 while its
  // option is 0, which shows that the two are read from separate fields.
  KVX_ConfigObj withPorts("Config");
  withPorts.AddField(KVX_KEY_CONTROL_PORT_IN_USE, 4100u, 0);
  withPorts.AddField(KVX_KEY_WEB_PORT_IN_USE, 8100u, 0);
  withPorts.AddField(KVX_KEY_CONTROL_PORT_OPTION, 4100u, 0);
  withPorts.AddField(KVX_KEY_WEB_PORT_OPTION, 0u, 0);
  // Each row pairs the Config sent with the four values expected, in the order control, web,
  // control option, web option. The row with ports has to come first, as the second row depends on
  // what it leaves behind.
  const struct {
    const char* label;
    KVX_ConfigObj answer;
    tagKVX_PORTS_IN_USE ports;
  } cases[] = {{"ports sent", withPorts, {4100, 8100, 4100, 0}}, {"none sent", Node("Config"), {0, 0, 0, 0}}};
  // Declared outside the loop on purpose: the second round starts with 4100 and 8100 still in it,
  // so its zeros must have been written by the call. A fresh object inside the loop would not
  // prove that.
  tagKVX_PORTS_IN_USE ports;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.factory.SetObject(KVX_OPID_GetUserConfig, "Config", c.answer);
    KVP_Config config(KVP_PRODUCT_TYPE);
    KVX_SizeConfigUser user(&config, nullptr);
    ASSERT_EQ(client->GetUserConfig(&config, &user, &ports), 1);
    EXPECT_EQ(ports.control, c.ports.control);
    EXPECT_EQ(ports.web, c.ports.web);
    EXPECT_EQ(ports.controlOption, c.ports.controlOption);
    EXPECT_EQ(ports.webOption, c.ports.webOption);
  }
}

// One row per typed set. Each has two messages, one for an object that cannot be serialised,
// before anything is sent, and one for a server that refuses the request.
struct SetCase {
  const char* label;
  uint32_t op;
  const char* field;  // the object's name on the wire
  // With withObject false the row passes a null object, which is how the table brings about a
  // failure to serialise.
  std::function<int(KVX_QuorvellaInterface*, bool withObject)> call;
  const char* serializeText;
  const char* failText;
};

// Each row runs three times: with a null object, with a real one that the server refuses, and with
// a real one that it accepts. Only the last run looks at what reached the server.
TEST(InterfaceCalls, TypedSetsSendTheSerialisedObject) {
  const SetCase cases[] = {
      {"SetProductConfig", KVX_OPID_SetProductConfig, "Config",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVP_Config config(KVP_PRODUCT_TYPE);
         return c->SetProductConfig(with ? &config : nullptr);
       },
       "Unable to serialize product configuration.", "Error saving product configuration."},
      {"SetUserConfig", KVX_OPID_SetUserConfig, "Config",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_SizeConfigUser user(nullptr, nullptr);
         return c->SetUserConfig(with ? &user : nullptr, 0x400);
       },
       "Unable to serialize configuration.", "Error saving configuration."},
      {"SetCustomRules", KVX_OPID_SetCustomRulesObj, "RuleSetObj",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_SearchRuleSet rules(nullptr);
         return c->SetCustomRules(with ? &rules : nullptr);
       },
       "KVX_QuorvellaInterface::SetCustomRules: Cannot serialize custom rules.",
       "KVX_QuorvellaInterface::SetCustomRules: Cannot set custom rules."},
      {"SetCommand", KVX_OPID_SetCommandObj, "CommandObj",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_SizeCommand command(nullptr);
         return c->SetCommand(7, with ? &command : nullptr);
       },
       "Cannot serialize command - 7", "Cannot update command - 7"},
      {"AddReport", KVX_OPID_AddReportObj, "ReportObj",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_SizeReport report(nullptr, nullptr, nullptr);
         QvFillReport(&report);
         // Both are outputs that the row drops; the table judges the call by its return value and
         // its log.
         uint32_t status = 0, id = 0;
         return c->AddReport(0, with ? &report : nullptr, &status, &id);
       },
       "KVX_QuorvellaInterface::AddReport: cannot serialize report object",
       "KVX_QuorvellaInterface::AddReport: cannot add report"},
      {"AddPeriodicJob", KVX_OPID_AddPeriodicJobObj, "PeriodicJob",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_PeriodicJob job("nightly");
         return c->AddPeriodicJob("nightly", with ? &job : nullptr);
       },
       "KVX_QuorvellaInterface::AddPeriodicJob: cannot serialize periodic job - nightly",
       "KVX_QuorvellaInterface::AddPeriodicJob: cannot add periodic job - nightly"},
      {"SetPeriodicJob", KVX_OPID_SetPeriodicJobObj, "PeriodicJob",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_PeriodicJob job("nightly");
         return c->SetPeriodicJob(7, with ? &job : nullptr);
       },
       "KVX_QuorvellaInterface::SetPeriodicJob: cannot serialize periodic job - 7",
       "KVX_QuorvellaInterface::SetPeriodicJob: cannot set periodic job - 7"},
      {"SetNetShareList", KVX_OPID_SetNetShareList, "NetShareListObj",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_NetShareList shares;
         return c->SetNetShareList(with ? &shares : nullptr);
       },
       "KVX_QuorvellaInterface::SetNetShareList: cannot serialize network shares list object",
       "KVX_QuorvellaInterface::SetNetShareList: cannot set network shares list object"},
      {"AddBatchCommand", KVX_OPID_AddBatchCommandObj, "BatchCommand",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_BatchCommand command("nightly");
         return c->AddBatchCommand("nightly", with ? &command : nullptr);
       },
       "KVX_QuorvellaInterface::AddBatchCommand: cannot serialize batch command - nightly",
       "KVX_QuorvellaInterface::AddBatchCommand: cannot add batch command - nightly"},
      {"SetBatchCommand", KVX_OPID_SetBatchCommandObj, "BatchCommand",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_BatchCommand command("nightly");
         return c->SetBatchCommand("nightly", with ? &command : nullptr);
       },
       "KVX_QuorvellaInterface::SetBatchCommand: cannot serialize batch command - nightly",
       "KVX_QuorvellaInterface::SetBatchCommand: cannot set batch command - nightly"},
      {"AddSpaceMonitor", KVX_OPID_AddSpaceMonitorObj, "SpaceMonObj",
       [](KVX_QuorvellaInterface* c, bool with) {
         KVX_SpaceMon monitor;
         return c->AddSpaceMonitor(with ? &monitor : nullptr);
       },
       "KVX_QuorvellaInterface::AddSpaceMonitor: cannot serialize space monitor",
       "KVX_QuorvellaInterface::AddSpaceMonitor: cannot add space monitor"},
      {"SetSpaceMonitor", KVX_OPID_SetSpaceMonitorObj, "SpaceMonObj",
       [](KVX_QuorvellaInterface* c, bool with) {
         // The id travels as an argument of its own, so a default monitor is enough here, and the
         // message names 7 from that argument.
         KVX_SpaceMon monitor;
         return c->SetSpaceMonitor(7, with ? &monitor : nullptr);
       },
       "KVX_QuorvellaInterface::SetSpaceMonitor: cannot serialize space monitor - 7",
       "KVX_QuorvellaInterface::SetSpaceMonitor: cannot set space monitor - 7"},
  };
  ScriptedServer server;
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The factory's record runs on through the whole table and holds the calls of earlier rows, so
    // the check has to compare with the count at this point and not with 0.
    const size_t callsBefore = server.factory.Calls().size();
    {
      QvReportCapture capture;
      EXPECT_EQ(c.call(client.get(), false), 0);
      EXPECT_TRUE(capture.Contains(c.serializeText));
      // An unchanged count shows that the null object was caught in the client: no operation
      // reached the factory.
      EXPECT_EQ(server.factory.Calls().size(), callsBefore);
    }
    // Now the object does get serialised, and only the server's answer makes the call fail. The
    // expected message is therefore the other one of the row.
    server.factory.SetResult(c.op, 0);
    {
      QvReportCapture capture;
      EXPECT_EQ(c.call(client.get(), true), 0);
      EXPECT_TRUE(capture.Contains(c.failText));
    }
    server.factory.SetResult(c.op, 1);
    QvReportCapture capture;
    EXPECT_EQ(c.call(client.get(), true), 1);
    EXPECT_EQ(capture.CountAtLeast(5), 0u);
    // Takes the object the factory got under this operation and field name. The null check must
    // stop the test first, as the next line reads through the pointer.
    auto received = server.factory.Received(c.op, c.field);
    ASSERT_NE(received, nullptr);
    EXPECT_STREQ(received->GetName(), c.field);
  }
}

// Goes further than the table above, which checks only the object's name: here the whole content
// must match what Serialize gives.
TEST(InterfaceCalls, SetCommandSendsTheCommandAsSerialised) {
  ScriptedServer server;
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  KVX_SizeCommand command(nullptr);
  command.SetName("weekly scan");
  // No result is set for this operation, so the test relies on the scripted server accepting it by
  // default.
  ASSERT_EQ(client->SetCommand(7, &command), 1);
  // The same command is serialised again here, into a node with the name used on the wire, and
  // serves as the expected value. The test thus follows changes to the command's fields without
  // being edited.
  KVX_ConfigObj expected("CommandObj");
  ASSERT_EQ(command.Serialize(&expected), 1);
  auto received = server.factory.Received(KVX_OPID_SetCommandObj, "CommandObj");
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->IsEqual(&expected), 1);
  // The command id goes as a scalar beside the object. Scalars are compared as text, hence "7" and
  // not 7.
  EXPECT_EQ(server.factory.ReceivedScalars(KVX_OPID_SetCommandObj)["CommandId"], "7");
}

// The list starts with one job in it, so a call that returned 0 without touching it would leave a
// count of 1. Callers may rely on a failed fetch not leaving old jobs that look like the server's.
TEST(InterfaceCalls, FailedPeriodicJobsLeaveTheListEmpty) {
  ScriptedServer server;
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  KVX_PeriodicJobs jobs;
  KVX_PeriodicJob* job = nullptr;
  ASSERT_EQ(jobs.AddJobA("kept?", &job), 1);
  ASSERT_EQ(jobs.Count(), 1u);
  server.factory.SetResult(KVX_OPID_GetPeriodicJobsObj, 0);
  EXPECT_EQ(client->GetPeriodicJobs(&jobs), 0);
  EXPECT_EQ(jobs.Count(), 0u);
}

// ---- command list, directory, reports

KVX_ConfigObj CommandInfoList() {
  // Builds the reply by hand: one child per command, named by the id and holding it again as a
  // field next to the name. The ids 3 and 9 are neither adjacent nor start at 0, so an id mistaken
  // for a position would show, and one name has a space in it.
  KVX_ConfigObj list("CommandListObj");
  const struct {
    uint32_t id;
    const char* name;
  } commands[] = {{3, "home"}, {9, "srv data"}};
  for (const auto& command : commands) {
    KVX_ConfigObj* node = list.AddConfigObj(std::to_string(command.id).c_str());
    node->AddField("Id", command.id, 0);
    node->AddField("Name", command.name, 0);
  }
  return list;
}

// The call fills a list that the caller owns and may already have used, so the test reuses one
// list for the two full rounds, the empty reply and the refused one.
TEST(InterfaceCalls, CommandInfoListReplacesTheCallersItems) {
  ScriptedServer server;
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  server.factory.SetObject(KVX_OPID_GetCommandInfoList, "CommandListObj", CommandInfoList());
  // The list's next item id starts at 5, which makes visible whether filling it draws on the
  // list's own numbering.
  KVX_List<uint32_t> commands(5);
  // The second round gets the same reply with two items already in the list. Replacing them gives
  // 2 again, while appending would give 4.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(client->GetCommandInfoList(&commands), 1);
    ASSERT_EQ(commands.Count(), 2u);
    auto* first = commands.GetHead();
    // The command's id is carried as the item's payload, not as the item's id. That one stays
    // KVX_NO_ID, and the list's counter stays at 5 because no id is drawn from it. Code that wants
    // the command id must read the payload.
    EXPECT_EQ(first->GetPayload(), 3u);
    EXPECT_STREQ(first->GetName(), "home");
    EXPECT_EQ(first->GetId(), KVX_NO_ID);
    EXPECT_EQ(first->GetNext()->GetPayload(), 9u);
    EXPECT_STREQ(first->GetNext()->GetName(), "srv data");
    EXPECT_EQ(commands.GetNextItemId(), 5u);
  }
  // A server without commands is no failure: the call returns 1 and the two items of the last
  // round are gone.
  server.factory.SetObject(KVX_OPID_GetCommandInfoList, "CommandListObj", Node("CommandListObj"));
  ASSERT_EQ(client->GetCommandInfoList(&commands), 1);
  EXPECT_EQ(commands.Count(), 0u);
  server.factory.SetResult(KVX_OPID_GetCommandInfoList, 0);
  QvReportCapture capture;
  EXPECT_EQ(client->GetCommandInfoList(&commands), 0);
  EXPECT_TRUE(capture.Contains("KVX_QuorvellaInterface::GetCommandInfoList: Cannot get command info list"));
}

// Two results come back from the server here, the operation's own and a StatusCode in its reply.
// The test fixes how they combine into the return value and the caller's status.
TEST(InterfaceCalls, DirectoryStatusComesBackThroughTheStatus) {
  // The listing is taken from a real folder with one subfolder and one file of five bytes, then
  // serialised, so the reply has the form that KVX_Directory itself writes.
  QvTempHome here;
  ASSERT_EQ(mkdir(here.File("sub").c_str(), 0700), 0);
  ASSERT_TRUE(QvWriteBytes(here.File("a.txt"), "hello"));
  KVX_Directory listed;
  uint32_t error = 0;
  ASSERT_EQ(listed.Parse(here.Path().c_str(), "*", &error), 1);
  KVX_ConfigObj listing("DirectoryObj");
  ASSERT_EQ(listed.Serialize(&listing), 1);

  ScriptedServer server;
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  // The result and statusCode columns are what the server sends, expected and status what the
  // caller gets. A server status of 2 is handed on as it is with a return of 0. A status of 1 with
  // an empty object becomes KVX_ERR_BAD_CONTENT, since the client finds the fault itself. A
  // refused operation gives 0, even though a status of 1 and a good listing were set for it.
  struct {
    const char* label;
    int result;
    uint32_t statusCode;
    KVX_ConfigObj object;
    int expected;
    uint32_t status;
  } cases[] = {
      {"listed", 1, 1, listing, 1, 1},
      {"server cannot list", 1, 2, Node("DirectoryObj"), 0, 2},
      {"listing that cannot be read", 1, 1, Node("DirectoryObj"), 0, KVX_ERR_BAD_CONTENT},
      {"operation refused", 0, 1, listing, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // All three settings are renewed in each round, as otherwise those of the row before would
    // still apply.
    server.factory.SetResult(KVX_OPID_GetDirectory, c.result);
    server.factory.SetNumber(KVX_OPID_GetDirectory, "StatusCode", c.statusCode);
    server.factory.SetObject(KVX_OPID_GetDirectory, "DirectoryObj", c.object);
    KVX_Directory directory;
    // A start value that no row gives as a number shows whether the call wrote the status, above
    // all in the refused row, where an initial 0 would look right.
    uint32_t status = 12345;
    QvReportCapture capture;
    EXPECT_EQ(client->GetDirectory("/x", "*", 0, 0, 0, &status, &directory), c.expected);
    EXPECT_EQ(status, c.status);
    // Holds for the failing rows as well: unlike the gets in the table above, this call reports
    // its failure through the status and not in the log at level 5 or higher.
    EXPECT_EQ(capture.CountAtLeast(5), 0u);
    if (c.expected) {
      // The call asked for "/x", yet the path is that of the folder listed above, so it is taken
      // from the reply and not from the request.
      EXPECT_STREQ(directory.GetFullPath(), here.Path().c_str());
      EXPECT_EQ(directory.IsDirExists("sub"), 1);
      tagKVX_DIR_ITEM* file = nullptr;
      ASSERT_EQ(directory.GetFile("a.txt", &file), 1);
      EXPECT_EQ(file->size, 5u);
      // The subfolder is not counted among the files, which leaves a.txt alone.
      EXPECT_EQ(directory.GetFileList()->count, 1u);
    }
  }
  EXPECT_EQ(server.factory.ReceivedScalars(KVX_OPID_GetDirectory)["Path"], "/x");
}

// The local copy GetLocalReport makes of report id.
std::string LocalCopy(uint32_t reportId) {
  // Builds the temporary folder, the process id, an underscore and the report id: report 5 in
  // process 1234 gives 1234_5.qvx. The test's own process id fits because the client runs in this
  // process. The scheme must be kept the same as in GetLocalReport, since the tests look for the
  // copy at this path only.
  char folder[4096];
  if (!KVX_GetTempDir(folder, sizeof folder, 1)) return "";
  return std::string(folder) + "/" + std::to_string(KVX_GetProcId()) + "_" + std::to_string(reportId) + ".qvx";
}

// Follows the whole chain behind one call: command 7 gives a status with last report 5, report 5
// gives a file name, and that file is downloaded to a local copy and loaded.
TEST(InterfaceCalls, CommandReportDownloadsTheLastReport) {
  ScriptedServer server;
  KVX_SizeReport stored(nullptr, nullptr, nullptr);
  QvFillReport(&stored);
  uint32_t error = 0;
  const std::string file = server.home.File("stored.qvr");
  ASSERT_EQ(stored.Save(file.c_str(), nullptr, nullptr, &error), 1);
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  // The report id differs from the command id, so the checks below can tell which of the two was
  // sent at each step.
  server.factory.SetNumber(KVX_OPID_GetCommandStatusEx, "LastReportId", 5);
  server.factory.SetText(KVX_OPID_GetReportFileName, "ReportFileName", file);

  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  ASSERT_EQ(client->GetCommandReport(7, &loaded), 1);
  // The comparison returns a description of the differences, so an empty string means that the
  // reports are equal.
  EXPECT_EQ(QvCompareReports(&stored, &loaded), "");
  EXPECT_EQ(server.factory.ReceivedScalars(KVX_OPID_GetCommandStatusEx)["CommandId"], "7");
  EXPECT_EQ(server.factory.ReceivedScalars(KVX_OPID_GetReportFileName)["ReportId"], "5");
  // A nonzero result from access means the file is not there: the local copy is removed after a
  // successful load too.
  EXPECT_NE(access(LocalCopy(5).c_str(), F_OK), 0);
}

TEST(InterfaceCalls, CommandWithoutReportDownloadsNothing) {
  ScriptedServer server;
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  // KVX_NO_ID as the last report's id stands for a command that has no report yet. The status
  // request itself succeeds, so the client has to test the id before it goes on.
  server.factory.SetNumber(KVX_OPID_GetCommandStatusEx, "LastReportId", KVX_NO_ID);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvReportCapture capture;
  EXPECT_EQ(client->GetCommandReport(7, &report), 0);
  EXPECT_TRUE(capture.Contains("KVX_QuorvellaInterface::GetCommandReport: there are no reports for command - 7"));
  // The call must end after the status: asking for a file name with KVX_NO_ID would send the
  // server an id that belongs to no report.
  for (const std::string& call : server.factory.Calls()) EXPECT_NE(call, "GetReportFileName");

  // Now the status request fails, which has a message of its own. The capture still holds the
  // first message, which does no harm because the two texts differ.
  server.factory.SetResult(KVX_OPID_GetCommandStatusEx, 0);
  EXPECT_EQ(client->GetCommandReport(7, &report), 0);
  EXPECT_TRUE(capture.Contains("KVX_QuorvellaInterface::GetCommandReport: cannot get status for command - 7"));
}

// Fails the fetch at three stages, from the last to the first: loading the copy, downloading the
// file, and asking for the file's name. Each stage has its own message.
TEST(InterfaceCalls, LocalReportCopyIsDeletedWhenTheLoadFails) {
  ScriptedServer server;
  const std::string file = server.home.File("damaged.qvr");
  // The file exists and can be read, so the download works and the failure is put off until the
  // copy is loaded.
  ASSERT_TRUE(QvWriteBytes(file, std::string(4096, 'x')));
  auto client = server.LoggedIn();
  ASSERT_NE(client, nullptr);
  server.factory.SetText(KVX_OPID_GetReportFileName, "ReportFileName", file);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  {
    QvReportCapture capture;
    EXPECT_EQ(client->GetLocalReport(8, &report), 0);
    // One error: the report, the server and the reason; the temporary copy
    // stays in the debug log.
    ASSERT_EQ(capture.CountAtLeast(KVX_LEVEL_ERROR), 1u);
    // The loop keeps the last message at error level; the count of 1 checked before makes it the
    // only one.
    std::string said;
    for (const auto& message : capture.Messages())
      if (message.level >= KVX_LEVEL_ERROR) said = message.text;
    // The reason in brackets is read from the report after the call, so a failed load must leave
    // it there for the caller. The server is named by the client's full name.
    EXPECT_EQ(said, "KVX_QuorvellaInterface::GetLocalReport: Report 8 of Quorvella Server @ " +
                        std::string(client->GetFullName()) + " cannot be opened: its file is not a sound report (" +
                        report.GetLoadFailure() + ")");
    // Needed beside the comparison above, which would also hold with nothing between the brackets.
    EXPECT_FALSE(report.GetLoadFailure().empty());
    // The person reading the error knows the report by its id and server; the path of a temporary
    // copy that has already been deleted would only mislead.
    EXPECT_EQ(said.find(LocalCopy(8)), std::string::npos);
    EXPECT_NE(access(LocalCopy(8).c_str(), F_OK), 0);
  }
  {
    // The server still gives a name, but no file was written under it, so the download fails. The
    // message names the server's path, which is what a user can look up.
    server.factory.SetText(KVX_OPID_GetReportFileName, "ReportFileName", server.home.File("missing.qvr"));
    QvReportCapture capture;
    EXPECT_EQ(client->GetLocalReport(8, &report), 0);
    EXPECT_TRUE(capture.Contains("KVX_QuorvellaInterface::GetLocalReport: cannot download report file - " +
                                 server.home.File("missing.qvr")));
  }
  // With the name refused there is no path to report, so this message carries the report id, 8.
  server.factory.SetResult(KVX_OPID_GetReportFileName, 0);
  QvReportCapture capture;
  EXPECT_EQ(client->GetLocalReport(8, &report), 0);
  EXPECT_TRUE(capture.Contains("KVX_QuorvellaInterface::GetLocalReport: cannot get report info for - 8"));
}

}  // namespace
