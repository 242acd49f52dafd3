#pragma once
// Operations of a control connection: Server identity, status objects and counters.
// Called by KVX_QuorvellaAgent after the operation's guard passed.
#include <cstdint>
#include <string>
#include <vector>

#include "libqvcore/protocol/KVX_QuorvellaOps.h"

class KVX_ConfigObj;
class KVX_QuorvellaAgent;

class KVX_AgentStatusOps {
 public:
  explicit KVX_AgentStatusOps(KVX_QuorvellaAgent& agent) : m_agent(agent) {}

  // Serves op when it belongs to this group: sets *served to 1 and returns
  // the operation's result; otherwise sets *served to 0.
  int Serve(uint32_t op, tagKVX_OP_ARG* args, int* served);

  // What the status list shows of one command: identity, last start,
  // status and totals of its task (or of its last run), and the status code
  // and text clients show.
  struct CommandLine {
    uint32_t id = 0;
    std::string name;
    std::string lastStartDate;
    std::string lastStartTime;
    uint32_t status = 0;
    uint32_t totalFiles = 0;
    uint64_t totalSpace = 0;
    std::string performance;
    uint32_t code = 0;
    std::string codeText;
  };

  // Every command's line, in list order. The caller holds the state lock,
  // which this keeps short: the objects are built from the lines after it.
  int ReadCommandsStatus(std::vector<CommandLine>* lines);
  // One child per line, in order, named by the command's id.
  static int BuildCommandsStatus(const std::vector<CommandLine>& lines, KVX_ConfigObj* object);

 private:
  int GetStatus(uint32_t* status);
  int GetStatusObj(KVX_ConfigObj** status);
  int GetStatusEx(KVX_ConfigObj** serverStatus, KVX_ConfigObj** commandsStatus, KVX_ConfigObj** monitorsStatus);
  int GetServerInfo(uint32_t* productType, char* version, char* hostName);
  int GetServerInfoEx(uint32_t* productType, char* version, char* hostName, uint32_t* enableOsLogon,
                      uint32_t* serverLogonMode);
  int GetServerCounters(uint32_t* totalErrors, uint32_t* totalFiles, uint64_t* totalSpace);
  int GetServiceInfo(char* hostName, char* userName);
  int ResetTasksStatistics();
  int GetCommandInfoList(KVX_ConfigObj** list);
  int GetCommandStatusList(uint32_t* commandsStatusId, KVX_ConfigObj** statusList);

  // The "ServerStatus" fields of GetStatusEx.
  int BuildServerStatus(KVX_ConfigObj* object);

  KVX_QuorvellaAgent& m_agent;
};
