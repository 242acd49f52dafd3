/*
 * Exercises disk-space monitors and the list that holds them, from a client's definition through
 * ids, status rows and encoding to copies. Most tests turn a definition into a config object with
 * MonitorObject, add it to a list, then set run-time state through the pointer GetMonitor hands
 * out, as the engine would. The last argument of Serialize and Deserialize picks how much of that
 * state travels: none, all of it, or the stored form with just the trigger state of fired actions.
 * Each test builds its own objects, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/model_codec.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"

namespace {

// A client's monitor object: the definition, no run-time state.
KVX_ConfigObj MonitorObject(const char* path, uint32_t claimedId) {
  // claimedId goes into the object as a client would send it, so that a test can show the list
  // does not use it.
  KVX_SpaceMon monitor;
  monitor.SetMonitorId(claimedId);
  monitor.SetPath(path);
  monitor.SetFrequency(15);
  // The action is handed over by pointer; nothing here deletes it after AddAction.
  auto* action = new KVX_SpaceMonAction();
  action->SetCondValue(5);
  action->SetSendEmail(1);
  action->SetEmailAddress("ops@example.org");
  EXPECT_EQ(monitor.AddAction(action), 1);
  KVX_ConfigObj object("SpaceMonObj");
  EXPECT_EQ(monitor.Serialize(&object, 0), 1);
  return object;
}

// Ids count up from 0 in the order of adding, whatever the object claims. Each expectation raises
// the local counter by exactly one, so a change that counted twice, or a refused call that counted
// at all, would fail the next comparison.
TEST(SpaceMonitors, AddIgnoresTheObjectsIdAndEveryChangeRaisesTheCounter) {
  KVX_SpaceMonList list;
  uint32_t counter = list.GetMonitorsStatus();
  // Starts at a value the list would not give, so that reading 0 below proves AddMonitorA wrote
  // the id.
  uint32_t id = 12345;
  KVX_ConfigObj first = MonitorObject("/srv/data", 77);
  ASSERT_EQ(list.AddMonitorA(&first, &id), 1);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(list.GetMonitorsStatus(), ++counter);
  KVX_ConfigObj second = MonitorObject("/home", 0);
  ASSERT_EQ(list.AddMonitorA(&second, &id), 1);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(list.GetMonitorsStatus(), ++counter);
  KVX_SpaceMon* monitor = nullptr;
  ASSERT_EQ(list.GetMonitor("/home", &monitor), 1);
  EXPECT_EQ(monitor->GetMonitorId(), 1u);
  EXPECT_EQ(monitor->GetFrequency(), 15u);
  EXPECT_EQ(monitor->GetActionCount(), 1u);

  // Stands in for the result of a check, to see whether the edit below wipes it.
  monitor->SetStatus(1);
  monitor->SetTotalDiskSpace(1000);
  KVX_ConfigObj changed = MonitorObject("/home/ann", 0);
  // The edit works on the monitor in place: the pointer fetched before it is still used
  // afterwards. The object claims id 0, yet the monitor keeps 1.
  ASSERT_EQ(list.SetMonitor(1, &changed), 1);
  EXPECT_EQ(list.GetMonitorsStatus(), ++counter);
  EXPECT_EQ(monitor->GetMonitorId(), 1u);         // not taken from the object
  EXPECT_EQ(monitor->GetTotalDiskSpace(), 1000u);  // the engine's state stays
  EXPECT_EQ(list.IsMonitorExists("/home"), 0);
  EXPECT_EQ(list.IsMonitorExists("/home/ann"), 1);
  // An unknown id is refused and must leave the counter alone, which the check after the next
  // deletion shows.
  EXPECT_EQ(list.SetMonitor(9, &changed), 0);

  EXPECT_EQ(list.DeleteMonitorA(0), 1);
  EXPECT_EQ(list.GetMonitorsStatus(), ++counter);
  EXPECT_EQ(list.DeleteMonitorA(0), 0);
  EXPECT_EQ(list.ClearAll(), 1);
  EXPECT_EQ(list.GetMonitorsStatus(), ++counter);
  EXPECT_EQ(list.Count(), 0u);
  // The object still claims 77. Ids 0 and 1 were given out before, so this one gets 2: neither
  // deleting nor clearing makes an id free again.
  ASSERT_EQ(list.AddMonitorA(&first, &id), 1);
  EXPECT_EQ(id, 2u);
}

// Adds the same object twice, so two monitors may watch one path; the rows are told apart by their
// names, which are the monitor ids as text.
TEST(SpaceMonitors, StatusRowsHoldTheElevenFields) {
  KVX_SpaceMonList list;
  KVX_ConfigObj object = MonitorObject("/srv/data", 0);
  ASSERT_EQ(list.AddMonitorA(&object), 1);
  ASSERT_EQ(list.AddMonitorA(&object), 1);
  KVX_SpaceMon* monitor = nullptr;
  ASSERT_EQ(list.GetMonitor(1u, &monitor), 1);
  monitor->SetEnabled(0);
  monitor->SetStatus(1);
  monitor->SetRepStatus(4);
  monitor->SetStatusString("Low disk space");
  // The sizes are above 4294967295 where possible, so a field cut to 32 bits would show. The
  // percentage fits them, 400000000 of 8000000000 being 5, but it is set by hand and not derived
  // by the list.
  monitor->SetTotalDiskSpace(8000000000ull);
  monitor->SetFreeDiskSpace(400000000ull);
  monitor->SetUsedDiskSpace(7200000000ull);  // 400 MB reserved: neither used nor free
  monitor->SetFreeSpacePercent(5.0);
  monitor->SetDevice(2049);

  KVX_ConfigObj status("MonitorsStatus");
  ASSERT_EQ(list.BuildStatusList(&status), 1);
  EXPECT_EQ(status.GetFieldCount(), 2u);
  KVX_ConfigObj* row = nullptr;
  ASSERT_EQ(status.GetConfigObj("1", &row), 1);
  EXPECT_EQ(row->GetFieldCount(), 11u);
  uint32_t number = 0;
  // Preset to 1 so that the 0 expected for Enabled has to come from the row.
  int flag = 1;
  uint64_t size = 0;
  double percent = 0;
  char text[4096];
  EXPECT_EQ(row->GetField("Id", &number), 1);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(row->GetField("Enabled", &flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(row->GetField("Path", text, sizeof(text)), 1);
  EXPECT_STREQ(text, "/srv/data");
  EXPECT_EQ(row->GetField("Status", &number), 1);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(row->GetField("RepStatus", &number), 1);
  EXPECT_EQ(number, 4u);
  EXPECT_EQ(row->GetField("RepString", text, sizeof(text)), 1);
  EXPECT_STREQ(text, "Low disk space");
  EXPECT_EQ(row->GetField("Total", &size), 1);
  EXPECT_EQ(size, 8000000000ull);
  EXPECT_EQ(row->GetField("Free", &size), 1);
  EXPECT_EQ(size, 400000000ull);
  EXPECT_EQ(row->GetField("Used", &size), 1);
  EXPECT_EQ(size, 7200000000ull);
  // The file system measured: monitors of one count its space once.
  EXPECT_EQ(row->GetField("Device", &size), 1);
  EXPECT_EQ(size, 2049u);
  EXPECT_EQ(row->GetField("Percent", &percent), 1);
  EXPECT_DOUBLE_EQ(percent, 5.0);
}

TEST(SpaceMonitors, RunTimeStateTravelsOnlyWhenAskedFor) {
  KVX_SpaceMonList list;
  KVX_ConfigObj object = MonitorObject("/srv/data", 0);
  ASSERT_EQ(list.AddMonitorA(&object), 1);
  KVX_SpaceMon* monitor = nullptr;
  // GetMonitor also takes a path, and a plain 0 could be read as a null pointer; the suffix
  // selects the lookup by id.
  ASSERT_EQ(list.GetMonitor(0u, &monitor), 1);
  monitor->SetStatus(1);
  monitor->SetTotalDiskSpace(123456789012ull);
  monitor->SetFreeDiskSpace(98765432ull);
  monitor->SetUpdateTime(133000000000000000ull);
  monitor->AddError();
  KVX_SpaceMonAction* action = nullptr;
  ASSERT_EQ(monitor->GetAction(0, &action), 1);
  action->SetTriggered(1);
  action->AddTrigger();

  // Both texts come from the same list in the same state, so they differ just by what the last
  // argument lets through.
  std::string plain = QvEncodeWith([&](KVX_ConfigObj* o) { return list.Serialize(o, 0); });
  std::string full = QvEncodeWith([&](KVX_ConfigObj* o) { return list.Serialize(o, 1); });
  const char* const runTimeFields[] = {"Status", "RepStatus", "StatusString", "UpdateTime", "TotalDiskSpace",
                                       "FreeDiskSpace", "UsedDiskSpace", "FreeSpacePercent", "ErrorCount",
                                       "ReadOnly"};
  const char* const triggerFields[] = {"Triggered", "TriggerTime", "TriggerCount"};
  // runTime picks the text and is also the expected answer of IsFieldExists: 0 for the plain form,
  // 1 for the full one.
  for (int runTime = 0; runTime < 2; ++runTime) {
    std::unique_ptr<KVX_ConfigObj> decoded = QvDecode(runTime ? full : plain);
    KVX_ConfigObj* node = nullptr;
    KVX_ConfigObj* actions = nullptr;
    KVX_ConfigObj* actionNode = nullptr;
    ASSERT_EQ(decoded->GetConfigObj("SpaceMon", &node), 1);
    ASSERT_EQ(node->GetConfigObj("ActionList", &actions), 1);
    ASSERT_EQ(actions->GetConfigObj("SpaceMonAction", &actionNode), 1);
    for (const char* key : runTimeFields) EXPECT_EQ(node->IsFieldExists(key), runTime) << key;
    for (const char* key : triggerFields) EXPECT_EQ(actionNode->IsFieldExists(key), runTime) << key;
    EXPECT_EQ(node->IsFieldExists("Path"), 1);
  }
  // Searches the whole text for the total set above, so it would also be found under a field name
  // the lists do not mention.
  EXPECT_FALSE(QvBytesHold(plain, "123456789012"));

  KVX_SpaceMonList loaded;
  // The decoded object lives until the end of this statement, so the loaded list must not keep
  // pointers into it.
  ASSERT_EQ(loaded.Deserialize(QvDecode(full).get(), 1), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o, 1); }), full);
  // Here the input does hold run-time state, and the reader has to skip it: the total stays 0 and
  // the status is 10, not the 1 that was sent. Encoding the result gives the plain form again.
  KVX_SpaceMonList definitions;
  ASSERT_EQ(definitions.Deserialize(QvDecode(full).get(), 0), 1);
  ASSERT_EQ(definitions.GetMonitor(0u, &monitor), 1);
  EXPECT_EQ(monitor->GetTotalDiskSpace(), 0u);
  EXPECT_EQ(monitor->GetStatus(), 10u);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return definitions.Serialize(o, 0); }), plain);
}

// The stored form lies between the other two: after a restart an alert already sent must still
// count as sent, while the figures of the last check are left to be measured anew.
TEST(SpaceMonitors, TheStoredFormKeepsWhichAlertsWereSent) {
  KVX_SpaceMonList list;
  KVX_ConfigObj object = MonitorObject("/srv/data", 0);
  ASSERT_EQ(list.AddMonitorA(&object), 1);
  KVX_SpaceMon* monitor = nullptr;
  ASSERT_EQ(list.GetMonitor(0u, &monitor), 1);
  ASSERT_EQ(monitor->AddAction(new KVX_SpaceMonAction()), 1);  // never fires
  monitor->SetStatus(1);
  monitor->SetRepStatus(4);
  monitor->SetTotalDiskSpace(123456789012ull);
  KVX_SpaceMonAction* fired = nullptr;
  ASSERT_EQ(monitor->GetAction(0, &fired), 1);
  fired->SetTriggered(1);
  fired->SetTriggerTime(133000000000000000ull);
  fired->AddTrigger();

  // The fired action carries its trigger state, the other one is stored as
  // before; the monitor's last check is not stored.
  const std::string stored = QvEncodeWith([&](KVX_ConfigObj* o) { return list.Serialize(o, KVX_SPACE_MON_STORED); });
  std::unique_ptr<KVX_ConfigObj> decoded = QvDecode(stored);
  KVX_ConfigObj *node = nullptr, *actions = nullptr;
  ASSERT_EQ(decoded->GetConfigObj("SpaceMon", &node), 1);
  EXPECT_EQ(node->IsFieldExists("Status"), 0);
  EXPECT_FALSE(QvBytesHold(stored, "123456789012"));
  ASSERT_EQ(node->GetConfigObj("ActionList", &actions), 1);
  std::vector<int> hasTrigger;
  // Both actions sit under the same field name, so the loop walks the fields in order instead of
  // looking them up. The cast holds because the entries of ActionList are themselves config
  // objects.
  for (KVX_Field* field = actions->GetHead(); field != nullptr; field = field->GetNext())
    hasTrigger.push_back(static_cast<KVX_ConfigObj*>(field)->IsFieldExists("Triggered"));
  EXPECT_EQ(hasTrigger, (std::vector<int>{1, 0}));

  KVX_SpaceMonList loaded;
  ASSERT_EQ(loaded.Deserialize(decoded.get(), KVX_SPACE_MON_STORED), 1);
  ASSERT_EQ(loaded.GetMonitor(0u, &monitor), 1);
  EXPECT_EQ(monitor->GetStatus(), 10u);
  EXPECT_EQ(monitor->GetTotalDiskSpace(), 0u);
  KVX_SpaceMonAction* action = nullptr;
  ASSERT_EQ(monitor->GetAction(0, &action), 1);
  EXPECT_EQ(action->IsTriggered(), 1);
  EXPECT_EQ(action->GetTriggerTime(), 133000000000000000ull);
  EXPECT_EQ(action->GetTriggerCount(), 1u);
  ASSERT_EQ(monitor->GetAction(1, &action), 1);
  EXPECT_EQ(action->IsTriggered(), 0);
  // Storing what was loaded gives the same text, so repeated restarts do not alter the file.
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o, KVX_SPACE_MON_STORED); }), stored);

  // A file stored before the trigger state was kept: nothing was sent.
  const std::string older = QvEncodeWith([&](KVX_ConfigObj* o) { return list.Serialize(o, KVX_SPACE_MON_DEFINITION); });
  KVX_SpaceMonList upgraded;
  // The list that wrote this text has a fired action, so the zeros below come from the absent
  // fields and not from an untouched action.
  ASSERT_EQ(upgraded.Deserialize(QvDecode(older).get(), KVX_SPACE_MON_STORED), 1);
  ASSERT_EQ(upgraded.GetMonitor(0u, &monitor), 1);
  ASSERT_EQ(monitor->GetAction(0, &action), 1);
  EXPECT_EQ(action->IsTriggered(), 0);
  EXPECT_EQ(action->GetTriggerTime(), 0u);
}

// Deserialize on a monitor in use matches the incoming actions to its own by id. The edited object
// is written without run-time state, so the trigger values found afterwards can only come from the
// action the monitor already had.
TEST(SpaceMonitors, EditKeepsTheTriggerStateOfActionsStillThere) {
  KVX_SpaceMon monitor;
  monitor.SetMonitorId(3);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(monitor.AddAction(new KVX_SpaceMonAction()), 1);
  KVX_SpaceMonAction* action = nullptr;
  ASSERT_EQ(monitor.GetAction(1, &action), 1);
  action->SetTriggered(1);
  action->SetTriggerCount(4);
  KVX_ConfigObj edited("SpaceMonObj");
  ASSERT_EQ(monitor.Serialize(&edited, 0), 1);
  KVX_ConfigObj* actions = nullptr;
  ASSERT_EQ(edited.GetConfigObj("ActionList", &actions), 1);
  ASSERT_EQ(actions->DeleteFieldByIndex(0), 1);  // the client removed action 0
  ASSERT_EQ(monitor.Deserialize(&edited, 0), 1);
  EXPECT_EQ(monitor.GetActionCount(), 1u);
  // Looks up by id, not by position: one action is left, and it still answers to 1. The pointer is
  // fetched again because the load may have replaced the action.
  ASSERT_EQ(monitor.GetAction(1, &action), 1);
  EXPECT_EQ(action->IsTriggered(), 1);
  EXPECT_EQ(action->GetTriggerCount(), 4u);
  // A new action added after a load does not take a stored id.
  ASSERT_EQ(monitor.AddAction(new KVX_SpaceMonAction()), 1);
  // The next id follows the highest in use, 1 + 1 = 2. Numbering by count would give 1 and clash
  // with the action that stayed.
  EXPECT_EQ(monitor.GetActionList()->GetTail()->GetId(), 2u);
}

// The path has 5 + 3000 = 3005 characters and must come back whole, both from the lookup and from
// the monitor.
TEST(SpaceMonitors, LongPathsAndTheListLock) {
  KVX_SpaceMonList list;
  std::string path = "/srv/" + std::string(3000, 'p');
  KVX_ConfigObj object = MonitorObject(path.c_str(), 0);
  ASSERT_EQ(list.AddMonitorA(&object), 1);
  EXPECT_EQ(list.IsMonitorExists(path.c_str()), 1);
  KVX_SpaceMon* monitor = nullptr;
  ASSERT_EQ(list.GetMonitor(0u, &monitor), 1);
  EXPECT_EQ(std::string(monitor->GetPath()), path);

  // The lock is free between calls; a holder keeps others out until it gives it back.
  ASSERT_EQ(list.GetReady()->Wait(0), KVX_WAIT_OK);
  // Even the thread that holds the lock cannot take it twice. A wait of 0 reports this at once
  // instead of blocking.
  EXPECT_EQ(list.GetReady()->Wait(0), KVX_WAIT_TIMEOUT);
  // This call and MoveItemDown are made while the lock is held, so neither may wait for it without
  // limit: the test would hang here.
  ASSERT_EQ(list.GetMonitorsStatus(), 1u);
  list.MoveItemDown(0u);
  ASSERT_EQ(list.GetReady()->Set(), 1);
  EXPECT_EQ(list.DeleteMonitorA(0), 1);
  // Succeeds only if DeleteMonitorA gave the lock back on its way out.
  EXPECT_EQ(list.GetReady()->Wait(0), KVX_WAIT_OK);
  list.GetReady()->Set();
}

// Checks the copy at each level, monitor and action, since a shared pointer in either would let a
// change to one list reach the other.
TEST(SpaceMonitors, CopiesShareNothing) {
  KVX_SpaceMonList list;
  KVX_ConfigObj object = MonitorObject("/srv", 0);
  ASSERT_EQ(list.AddMonitorA(&object), 1);
  KVX_SpaceMonList copy(list);
  KVX_SpaceMon* original = nullptr;
  KVX_SpaceMon* copied = nullptr;
  ASSERT_EQ(list.GetMonitor(0u, &original), 1);
  ASSERT_EQ(copy.GetMonitor(0u, &copied), 1);
  EXPECT_NE(original, copied);
  KVX_SpaceMonAction* action = nullptr;
  KVX_SpaceMonAction* copiedAction = nullptr;
  ASSERT_EQ(original->GetAction(0, &action), 1);
  ASSERT_EQ(copied->GetAction(0, &copiedAction), 1);
  EXPECT_NE(action, copiedAction);
  copied->SetPath("/other");
  EXPECT_STREQ(original->GetPath(), "/srv");
  KVX_SpaceMonList assigned;
  assigned = copy;
  EXPECT_EQ(assigned.Count(), 1u);
  // The assigned list has a lock that can be taken straight away.
  EXPECT_EQ(assigned.GetReady()->Wait(0), KVX_WAIT_OK);
  assigned.GetReady()->Set();
}

}  // namespace
