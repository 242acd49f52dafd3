#pragma once
// The server's space monitoring: the engine of libtrestle over the user
// configuration's monitors, whose command actions start analyses through
// the task manager. The state mutex is taken to read or add commands and
// let go before waiting for the task manager.
#include <cstdint>
#include <memory>
#include <mutex>

#include "libtrestle/KVX_SpaceMonCtrl.h"

class KVP_Config;
class KVX_ConfigObj;
class KVX_QuorvellaCtrl;
class KVX_SizeCommand;
class KVX_SizeCommandList;
class KVX_SizeConfigUser;
class KVX_SizeTaskData;
class KVX_SizeTaskManager;

class KVX_SizeSpaceMonCtrl : public KVX_SpaceMonCtrl {
 public:
  // Over the control object's task manager and state mutex. Nothing is owned.
  KVX_SizeSpaceMonCtrl(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options, KVX_QuorvellaCtrl* ctrl);
  // Over a task manager and state mutex of the caller's.
  KVX_SizeSpaceMonCtrl(KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                       KVX_SizeTaskManager* taskManager, std::mutex* stateLock);
  // Stops the engine before the members its actions use go.
  ~KVX_SizeSpaceMonCtrl() override;

  // The command named by the action.
  int ExecuteCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action) override;
  // "Disk Space Monitor - <path>": made on first use (the path, creation or
  // modification today, the action's e-mail as the report's), then reused.
  // Only a command the server made is started: one of that name it did not
  // make (stored by an older server) is taken as its own only when it is
  // what the server would make, and is otherwise left alone and not run.
  int ExecuteDefaultCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action) override;

 protected:
  // Saves the profile, which keeps the actions' alert state.
  void AlertStateChanged() override;

 private:
  // Posts the start of a command and waits for the answer (up to 60000 ms,
  // less when the engine stops). 1 when the task manager started it.
  // own: the monitor's start of the command it made for itself.
  int StartCommand(uint32_t commandId, const char* name, int own = 0);
  // The command the server makes for monitor's path (named name); null when
  // it cannot be made.
  KVX_SizeCommand* MakeDefaultCommand(KVX_SpaceMon* monitor, KVX_SpaceMonAction* action, const char* name);

  KVX_QuorvellaCtrl* m_ctrl;
  KVX_SizeConfigUser* m_sizeUser;
  KVX_SizeCommandList* m_commands;
  KVX_SizeTaskManager* m_taskManager;
};
