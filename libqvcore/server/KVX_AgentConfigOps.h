#pragma once
// Operations of a control connection: Configurations, debug log, e-mail settings, server control and the server machine (volumes, folders, network drives, shares).
// Called by KVX_QuorvellaAgent after the operation's guard passed.
//
// Secrets never leave: configurations and share lists are stripped before
// they are sent, the SMTP password shows only as set or not, and an empty
// password on a change keeps the stored one.
//
// A configuration is changed on a copy and saved before it is used, so one
// that cannot be saved changes nothing. A user configuration is taken only
// when it is a server's (file type, product and a default account with a
// password); its accounts and the server's folders (reports, logs) only
// when it carries this server's identity (a copy this server handed out,
// or its export), else this server keeps its own; and never when no
// account with every permission could log in afterwards while one can now.
#include <cstdint>

#include "libqvcore/protocol/KVX_QuorvellaOps.h"

class KVX_ConfigObj;
class KVX_QuorvellaAgent;

class KVX_AgentConfigOps {
 public:
  explicit KVX_AgentConfigOps(KVX_QuorvellaAgent& agent) : m_agent(agent) {}

  // Serves op when it belongs to this group: sets *served to 1 and returns
  // the operation's result; otherwise sets *served to 0.
  int Serve(uint32_t op, tagKVX_OP_ARG* args, int* served);

 private:
  int GetDebugLog(uint32_t lastMessageId, uint32_t count, uint32_t* logSessionId, KVX_ConfigObj** log);
  int ClearDebugLog();
  int GetProductConfig(KVX_ConfigObj** config);
  int SetProductConfig(KVX_ConfigObj* config);
  int GetUserConfig(KVX_ConfigObj** config);
  int SetUserConfig(KVX_ConfigObj* config, uint32_t flags);
  int GetCustomRulesObj(KVX_ConfigObj** rules);
  int SetCustomRulesObj(KVX_ConfigObj* rules);
  int SetupSmtpServer(const char* serverName, const char* userName, const char* password, const char* sourceAddress,
                      uint32_t port, uint32_t connectMode, uint32_t secureConnect, uint32_t doLogin,
                      uint32_t doVerify, uint32_t* status);
  int GetSmtpServerSetup(KVX_ConfigObj** setup);
  int TestSmtpServer(uint32_t* status);
  int StopServer();
  int RestartServer();
  int Suspend();
  int StartWebServer();
  int StopWebServer();
  int GetDiskVolumeList(KVX_ConfigObj** volumes);
  int GetDirectory(const char* path, const char* filter, uint32_t flags, uint32_t level, uint32_t updateAttributes,
                   uint32_t* statusCode, KVX_ConfigObj** directory);
  int ConnectNetworkDrive(const char* localName, const char* remoteName, const char* userName, const char* password,
                          uint32_t* status, uint32_t* errorCode);
  int DisconnectNetworkDrive(const char* resourceName, uint32_t force, uint32_t* status, uint32_t* errorCode);
  int GetAvailableDiskLetters(KVX_ConfigObj** letters);
  int GetNetShareList(KVX_ConfigObj** list);
  int SetNetShareList(KVX_ConfigObj* list);

  // 1 when the logged-in user holds bit now; nothing is reported.
  int HoldsPermission(uint32_t bit);

  KVX_QuorvellaAgent& m_agent;
};
