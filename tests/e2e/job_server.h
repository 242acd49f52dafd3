#pragma once
// Server tests of jobs and batch commands: a data root seeded with analysis
// commands before the server starts, temporary trees to analyse, and a
// second server on the same data root after the first was killed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "common/make_tree.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"

// A monitor whose condition holds at once and runs the command the server
// makes for path.
inline KVX_SpaceMon QvDefaultCommandMonitor(const std::string& path) {
  KVX_SpaceMon monitor;
  monitor.SetPath(path.c_str());
  monitor.SetFrequency(1);
  auto* action = new KVX_SpaceMonAction();
  action->SetCondType(KVX_SPACE_COND_GREATER);
  action->SetCondValue(0);
  action->SetCondUnits(KVX_SPACE_UNITS_MB_USED);
  action->SetExecuteCommand(1);
  action->SetCommandType(KVX_SPACE_CMD_DEFAULT);
  monitor.AddAction(action);
  return monitor;
}

struct QvSeedCommand {
  std::string name;
  std::vector<std::string> inputs;
  uint32_t perfMode = 0;  // 2 with one scan thread: slow enough to stop
};

// The profile of $QUORVELLA_HOME (made when missing) with commands added;
// their ids by name in *ids; settings, when given, changes the rest.
inline bool QvSeedCommands(const std::vector<QvSeedCommand>& commands, std::map<std::string, uint32_t>* ids,
                           const std::function<void(KVX_SizeConfigUser*)>& settings = {}) {
  KVP_Config config(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error) || !user.Init(&config, nullptr, &error)) return false;
  if (!user.LoadConfig(&config, &error) && !user.InitDefConfig(&config)) return false;
  for (const QvSeedCommand& seed : commands) {
    auto* command = new KVX_SizeCommand(&user);
    command->SetName(seed.name.c_str());
    for (const std::string& input : seed.inputs) command->AddInputDir(input.c_str());
    command->SetPerfMode(seed.perfMode);
    if (seed.perfMode != 0) command->SetMaxScanThreads(1);
    uint32_t id = KVX_NO_ID;
    if (!user.GetCommandList()->AddCommand(command, &id)) {
      delete command;
      return false;
    }
    if (ids != nullptr) (*ids)[seed.name] = id;
  }
  if (settings) settings(&user);
  return user.SaveConfig(&error) != 0;
}

// The names of the commands in the saved profile of $QUORVELLA_HOME.
inline std::vector<std::string> QvSavedCommandNames() {
  KVP_Config config(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  uint32_t error = 0;
  std::vector<std::string> names;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error) || !user.Init(&config, nullptr, &error) ||
      !user.LoadConfig(&config, &error))
    return {"<no profile>"};
  for (auto* item = user.GetCommandList()->GetHead(); item != nullptr; item = item->GetNext())
    names.push_back(item->GetPayload()->GetName());
  return names;
}

// A server on the data root of an earlier one (which must have ended).
class QvNextServer {
 public:
  bool Start(const AdminServer& first) { return Start(first.Home().File("admin.pw")); }
  // On the data folder QUORVELLA_HOME names, its administrator's password
  // given by that file.
  bool Start(const std::string& passwordFile) {
    const auto args = [&](uint16_t port) {
      return std::vector<std::string>{"-console", "-listen_address", "127.0.0.1", "-control_port",
                                      std::to_string(port), "-admin_password_file", passwordFile};
    };
    return m_process.StartOnFreePort(args, "Initialization Completed", &m_port);
  }
  std::unique_ptr<KVX_QuorvellaInterface> Login() const {
    auto client = std::make_unique<KVX_QuorvellaInterface>();
    uint32_t status = 0, userId = 0, permissions = 0;
    if (!client->Connect("127.0.0.1", m_port, 10000, &status) ||
        !client->Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions) || status != 1)
      return nullptr;
    return client;
  }
  ServerProcess& Process() { return m_process; }
  uint16_t Port() const { return m_port; }

 private:
  ServerProcess m_process;
  uint16_t m_port = 0;
};

// Polls until done() holds (bounded); true when it did.
template <typename Done>
bool QvWaitUntil(Done done, uint32_t ms = 60000) {
  for (uint32_t waited = 0; waited < ms; waited += 100) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// A monitor of "/" whose action holds at once (more than 0 MB used): it
// starts command and mails address (either none when null).
inline KVX_SpaceMon QvStartingMonitor(const char* command, const char* address = nullptr) {
  KVX_SpaceMon monitor;
  monitor.SetPath("/");
  monitor.SetFrequency(1);
  auto* action = new KVX_SpaceMonAction();
  action->SetCondType(KVX_SPACE_COND_GREATER);
  action->SetCondValue(0);
  action->SetCondUnits(KVX_SPACE_UNITS_MB_USED);
  action->SetSendEmail(address != nullptr ? 1 : 0);
  action->SetEmailAddress(address != nullptr ? address : "");
  action->SetExecuteCommand(command != nullptr ? 1 : 0);
  action->SetCommandType(KVX_SPACE_CMD_NAMED);
  action->SetCommandName(command != nullptr ? command : "");
  monitor.AddAction(action);
  return monitor;
}
