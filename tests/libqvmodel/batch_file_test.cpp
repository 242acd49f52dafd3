// What the server keeps of batch commands and temporary commands: batch
// definitions in their own file without runs, a damaged file kept aside,
// and commands made for one run never written with the configuration.
#include <gtest/gtest.h>

#include <string>

#include "common/profile_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_QvxFile.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/jobs/KVX_BatchCommandList.h"

namespace {

// A batch command in the middle of a run.
KVX_BatchCommand* AddRunning(KVX_BatchCommandList* list, const char* name) {
  KVX_BatchCommand* command = nullptr;
  EXPECT_EQ(list->AddCommand(name, &command), 1);
  command->AddCommand(4, "Data");
  KVX_BatchHost* host = nullptr;
  EXPECT_EQ(command->AddHost("hostA", &host), 1);
  host->AddShare("/srv/a");
  EXPECT_EQ(command->GetTaskList()->AddTask(0, command->GetCommandId(), 4, "Data", 0, "hostA", nullptr), 1);
  command->SetSubmittedTasks(1);
  command->SetProcessStatus(11);
  command->UpdateSessionId();
  return command;
}

TEST(BatchFile, KeepsDefinitionsNotRuns) {
  QvTempHome home;
  const std::string path = home.File("batch_commands.qvx");
  KVX_BatchCommandList list;
  AddRunning(&list, "Nightly");
  uint32_t error = 0;
  ASSERT_EQ(list.SaveFile(path.c_str(), &error), 1) << error;

  KVX_BatchCommandList loaded;
  ASSERT_EQ(loaded.LoadFile(path.c_str(), &error), 1) << error;
  KVX_BatchCommand* command = nullptr;
  ASSERT_EQ(loaded.GetCommand("Nightly", &command), 1);
  EXPECT_EQ(command->GetCommandId(), 0u);
  EXPECT_EQ(command->GetCommandList()->Count(), 1u);
  EXPECT_EQ(command->GetShareCount(), 1u);
  EXPECT_EQ(command->GetTaskList()->Count(), 0u);
  EXPECT_EQ(command->GetProcessStatus(), 10u);
  EXPECT_EQ(command->GetSubmittedTasks(), 0u);
  // Ids are not handed out twice after a restart.
  KVX_BatchCommand* added = nullptr;
  ASSERT_EQ(loaded.AddCommand("Next", &added), 1);
  EXPECT_EQ(added->GetCommandId(), 1u);

  // No file: an empty list. A damaged one: kept aside, an empty list.
  KVX_BatchCommandList none;
  EXPECT_EQ(none.LoadFile(home.File("missing.qvx").c_str(), &error), 1);
  EXPECT_EQ(none.Count(), 0u);
  ASSERT_TRUE(QvWriteBytes(path, "QVXF damaged"));
  ASSERT_EQ(loaded.LoadFile(path.c_str(), &error), 1);
  EXPECT_EQ(loaded.Count(), 0u);
  bool keptAside = false;
  for (const std::string& name : home.List()) keptAside |= name.rfind("batch_commands.qvx.corrupt-", 0) == 0;
  EXPECT_TRUE(keptAside);
}

// A batch past a bound set after it was stored (more commands than a batch
// now takes) is set aside alone: the others load, and a save writes it back
// as it stood, so the build that wrote it finds it again.
TEST(BatchFile, ABatchPastABoundIsSetAsideAloneAndWrittenBack) {
  QvTempHome home;
  const std::string path = home.File("batch_commands.qvx");
  KVX_BatchCommandList list;
  AddRunning(&list, "Nightly");
  AddRunning(&list, "Wide");
  uint32_t error = 0;
  ASSERT_EQ(list.SaveFile(path.c_str(), &error), 1) << error;
  std::string body;
  uint32_t fileType = 0, format = 0;
  ASSERT_EQ(KVX_QvxReadFile(path.c_str(), &body, &fileType, &format, &error), 1);
  KVX_ConfigObj root("BatchCommands");
  ASSERT_TRUE(root.DecodeRecord(body.data(), body.size()));
  KVX_ConfigObj* commands = nullptr;
  for (KVX_Field* field = root.GetHead(); field != nullptr; field = field->GetNext()) {
    char name[64] = "";
    if (field->GetType() == KVX_FIELD_TYPE_NODE && static_cast<KVX_ConfigObj*>(field)->GetField("CommandName", name, sizeof(name)) &&
        std::string(name) == "Wide")
      static_cast<KVX_ConfigObj*>(field)->GetConfigObj("CommandList", &commands);
  }
  ASSERT_NE(commands, nullptr);
  ASSERT_NE(commands->GetHead(), nullptr);
  const KVX_Field* one = commands->GetHead();
  for (int k = 0; k < 4096; ++k) ASSERT_TRUE(commands->AddField(one->Clone(), 0));
  ASSERT_TRUE(root.Save(path.c_str(), fileType, format, &error)) << error;
  const std::string grown = QvReadBytes(path);

  KVX_BatchCommandList loaded;
  QvReportCapture log;
  ASSERT_EQ(loaded.LoadFile(path.c_str(), &error), 1) << error;
  EXPECT_EQ(loaded.Count(), 1u);
  EXPECT_EQ(loaded.IsCommandExists("Nightly"), 1);
  EXPECT_TRUE(log.Contains("The batch command \"Wide\" is set aside: too many commands (4097): a batch takes at most "
                           "4096."));
  for (const std::string& name : home.List()) EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
  ASSERT_EQ(loaded.SaveFile(path.c_str(), &error), 1) << error;
  KVX_BatchCommandList again;
  ASSERT_EQ(again.LoadFile(path.c_str(), &error), 1) << error;
  EXPECT_EQ(again.Count(), 1u);
  EXPECT_EQ(QvReadBytes(path).size(), grown.size());
}

TEST(BatchFile, AnEditNeverTouchesTheRun) {
  KVX_BatchCommandList list;
  KVX_BatchCommand* running = AddRunning(&list, "Nightly");
  KVX_BatchCommand edit("Other name");
  edit.SetCommandId(77);
  edit.SetProcessMode(1);
  edit.AddHost("hostB", nullptr);
  KVX_ConfigObj object("BatchCommand");
  ASSERT_EQ(edit.Serialize(&object), 1);  // an idle run with no tasks
  for (uint32_t status : {11u, 1u}) {
    SCOPED_TRACE(status);
    running->SetProcessStatus(status);
    ASSERT_EQ(running->DeserializeDefinition(&object), 1);
    EXPECT_STREQ(running->GetCommandName(), "Nightly");
    EXPECT_EQ(running->GetCommandId(), 0u);
    EXPECT_EQ(running->GetProcessMode(), 1u);
    EXPECT_EQ(running->IsHostExists("hostB"), 1);
    EXPECT_EQ(running->IsHostExists("hostA"), 0);
    EXPECT_EQ(running->GetTaskList()->Count(), 1u);
    EXPECT_EQ(running->GetProcessStatus(), status);
    EXPECT_EQ(running->GetSubmittedTasks(), 1u);
    EXPECT_EQ(running->GetSessionId(), 1u);
  }
}

TEST(TransientCommands, AreNeverSerialised) {
  KVX_SizeCommandList commands;
  auto* kept = new KVX_SizeCommand(nullptr);
  kept->SetName("Data");
  ASSERT_EQ(commands.AddCommand(kept, nullptr), 1);
  uint32_t copyId = 0;
  ASSERT_EQ(commands.CopyCommand(kept->GetId(), "Data - hostA (0)", &copyId), 1);
  KVX_SizeCommand* copy = nullptr;
  ASSERT_EQ(commands.GetCommand(copyId, &copy), 1);
  copy->SetTransient(1);
  // An edit of the copy keeps it transient.
  KVX_ConfigObj edited("CommandObj");
  ASSERT_EQ(kept->Serialize(&edited), 1);
  ASSERT_EQ(copy->Deserialize(&edited), 1);
  EXPECT_EQ(copy->IsTransient(), 1);

  KVX_ConfigObj object("Commands");
  ASSERT_EQ(commands.Serialize(&object), 1);
  uint32_t nodes = 0;
  for (KVX_Field* field = object.GetHead(); field != nullptr; field = field->GetNext())
    nodes += field->GetType() == KVX_FIELD_TYPE_NODE ? 1 : 0;
  EXPECT_EQ(nodes, 1u);
  // Ids stay unique across the save: the next id is past the copy's.
  KVX_SizeCommandList loaded;
  ASSERT_EQ(loaded.Deserialize(nullptr, &object), 1);
  auto* added = new KVX_SizeCommand(nullptr);
  ASSERT_EQ(loaded.AddCommand(added, nullptr), 1);
  EXPECT_GT(added->GetId(), copyId);
}

// The names of copies made for a run, those there and those to come, as a
// batch that names them is told: a copy's own, and any "<a command> - <host>
// (<number>)" that no command holds.
TEST(TransientCommands, TheirNamesAreNoOnesToName) {
  KVX_SizeCommandList commands;
  for (const char* name : {"big", "a - b", "Weekly - fs (2)"}) {
    auto* command = new KVX_SizeCommand(nullptr);
    command->SetName(name);
    ASSERT_EQ(commands.AddCommand(command, nullptr), 1);
  }
  uint32_t copyId = 0;
  KVX_SizeCommand* big = nullptr;
  ASSERT_EQ(commands.GetCommand("big", &big), 1);
  // A copy cut short by the name buffer reads as no copy: its own name still is one.
  const std::string longName = "big - " + std::string(300, 'h') + " (0)";
  ASSERT_EQ(commands.CopyCommand(big->GetId(), longName.c_str(), &copyId), 1);
  KVX_SizeCommand* copy = nullptr;
  ASSERT_EQ(commands.GetCommand(copyId, &copy), 1);
  copy->SetTransient(1);
  const std::string cut = copy->GetName();
  const struct {
    std::string name;
    int copy;
  } cases[] = {
      {"big - localhost (0)", 1},
      {"big - localhost (79)", 1},
      {"big -  (3)", 1},
      {"a - b - host (12)", 1},
      {cut, 1},
      {"big", 0},
      {"Weekly - fs (2)", 0},  // a command of that name is there
      {"bigger - localhost (0)", 0},
      {"big - localhost ()", 0},
      {"big - localhost (1a)", 0},
      {"big - localhost 0)", 0},
      {"other - localhost (0)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands.IsRunCopyName(c.name.c_str()), c.copy);
    KVX_SizeCommand* found = nullptr;
    EXPECT_EQ(commands.GetStandingCommand(c.name.c_str(), &found), c.name == "big" || c.name == "Weekly - fs (2)");
    // No command may take one as its name; one that holds its name already is judged without itself.
    EXPECT_EQ(commands.WhyServerName(c.name.c_str(), found).empty(), c.copy == 0);
  }
  // Nor the name the server gives a space monitor's command, whatever the path.
  for (const char* name : {"Disk Space Monitor - /srv/data", "Disk Space Monitor - "})
    EXPECT_NE(commands.WhyServerName(name, nullptr), "") << name;
  EXPECT_EQ(commands.WhyServerName("Disk Space Monitor", nullptr), "");
}

// Who set a batch is kept with its definition, and a definition read anew
// holds no one's until its reader says whose it is.
TEST(BatchFile, KeepsWhoSetABatch) {
  const QvTempHome home;
  KVX_BatchCommandList list;
  KVX_BatchCommand* command = nullptr;
  ASSERT_EQ(list.AddCommand("nightly", &command), 1);
  command->SetSetBy("vovad", 1);
  const std::string path = home.File("batch_commands.qvx");
  uint32_t error = 0;
  ASSERT_EQ(list.SaveFile(path.c_str(), &error), 1) << error;
  KVX_BatchCommandList loaded;
  ASSERT_EQ(loaded.LoadFile(path.c_str(), &error), 1) << error;
  KVX_BatchCommand* read = nullptr;
  ASSERT_EQ(loaded.GetCommand("nightly", &read), 1);
  EXPECT_STREQ(read->GetSetBy(), "vovad");
  EXPECT_EQ(read->IsSetByAdministrator(), 1);
  KVX_ConfigObj definition("BatchCommand");
  KVX_BatchCommand plain("nightly");
  ASSERT_EQ(plain.SerializeDefinition(&definition), 1);
  ASSERT_EQ(read->DeserializeDefinition(&definition), 1);
  EXPECT_STREQ(read->GetSetBy(), "");
  EXPECT_EQ(read->IsSetByAdministrator(), 0);
}

}  // namespace
