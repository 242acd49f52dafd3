#include "libqvcore/server/KVX_AgentConfigOps.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Directory.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/mail/KVX_SmtpClient.h"
#include "libqvcore/protocol/KVX_OpActivity.h"
#include "libqvcore/protocol/KVX_PortsInUse.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/base/KVX_ObjectMark.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/config/KVX_ConfigCarry.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_AgentStateLock.h"
#include "libqvcore/server/KVX_ConfigImport.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_ReplyObjectDeleter.h"
#include "libqvcore/server/KVX_SettingJudge.h"
#include "libtrestle/KVP_UserPermission.h"

namespace {

// A mail server check: the clients wait for its answer this long and a
// margin (KVX_OpActivity.h).
constexpr uint32_t kSmtpCheckSeconds = KVX_SMTP_CHECK_SECONDS;

// The stored SMTP settings, copied so that a session runs without the lock.
struct SmtpSettings {
  int enabled = 0;
  std::string server;
  uint16_t port = 0;
  std::string userName;
  std::string password;
  uint32_t connectMode = 0;
  int secure = 0;
  int login = 0;
};

// The custom rules as they go to a client and their mark (the client
// reckons it alike to tell rules it left as they were).
std::string CustomRulesMark(KVX_SizeConfigUser* user) {
  KVX_ConfigObj object("RuleSetObj");
  return user->GetCustomRules()->Serialize(&object) ? KVX_ObjectMark(object) : std::string();
}

// The network shares as they go to a client (no password) and their mark.
std::string NetSharesMark(KVX_SizeConfigUser* user) {
  KVX_ConfigObj object("NetShares");
  if (!user->GetNetShares()->Serialize(&object)) return std::string();
  KVX_NetShareList::StripSecrets(&object);
  return KVX_ObjectMark(object);
}

// A whole list sent back read before another change of it (one judge for
// every object a window sends back).
int ReadBeforeAnotherChange(KVX_ConfigObj* sent, const std::string& now) {
  return KVX_AgentConfigChange::ReadBeforeAnotherChange(sent, now);
}

std::string ChangedElsewhere(const char* list) {
  return KVX_AgentConfigChange::ChangedElsewhere(std::string("the ") + list, 1);
}

SmtpSettings ReadSmtpSettings(KVX_SizeConfigUser* user) {
  SmtpSettings s;
  s.enabled = user->GetEnableEmail();
  s.server = user->GetEmailServer();
  s.port = user->GetEmailServerPort();
  s.userName = user->GetEmailAccount();
  s.password = user->GetEmailPassword();
  s.connectMode = user->GetEmailConnectMode();
  s.secure = user->GetEmailSecureConnect();
  s.login = user->GetEmailLogin();
  return s;
}

const char* ConnectModeText(uint32_t mode) {
  switch (mode) {
    case 0:
      return "TLS, If Available";
    case 1:
      return "TLS";
    case 2:
      return "SSL";
    default:
      return "INV";
  }
}

}  // namespace

int KVX_AgentConfigOps::Serve(uint32_t op, tagKVX_OP_ARG* args, int* served) {
  *served = 1;
  switch (op) {
    case KVX_OPID_GetDebugLog:
      return GetDebugLog(args[0].u32, args[1].u32, args[2].outU32, args[3].outObj);
    case KVX_OPID_ClearDebugLog:
      return ClearDebugLog();
    case KVX_OPID_GetProductConfig:
      return GetProductConfig(args[0].outObj);
    case KVX_OPID_SetProductConfig:
      return SetProductConfig(args[0].obj);
    case KVX_OPID_GetUserConfig:
      return GetUserConfig(args[0].outObj);
    case KVX_OPID_SetUserConfig:
      return SetUserConfig(args[0].obj, args[1].u32);
    case KVX_OPID_GetCustomRulesObj:
      return GetCustomRulesObj(args[0].outObj);
    case KVX_OPID_SetCustomRulesObj:
      return SetCustomRulesObj(args[0].obj);
    case KVX_OPID_SetupSmtpServer:
      return SetupSmtpServer(args[0].text, args[1].text, args[2].text, args[3].text, args[4].u32, args[5].u32,
                             args[6].u32, args[7].u32, args[8].u32, args[9].outU32);
    case KVX_OPID_GetSmtpServerSetup:
      return GetSmtpServerSetup(args[0].outObj);
    case KVX_OPID_TestSmtpServer:
      return TestSmtpServer(args[0].outU32);
    case KVX_OPID_StopServer:
      return StopServer();
    case KVX_OPID_RestartServer:
      return RestartServer();
    case KVX_OPID_Suspend:
      return Suspend();
    case KVX_OPID_StartWebServer:
      return StartWebServer();
    case KVX_OPID_StopWebServer:
      return StopWebServer();
    case KVX_OPID_GetDiskVolumeList:
      return GetDiskVolumeList(args[0].outObj);
    case KVX_OPID_GetDirectory:
      return GetDirectory(args[0].text, args[1].text, args[2].u32, args[3].u32, args[4].u32, args[5].outU32,
                          args[6].outObj);
    case KVX_OPID_ConnectNetworkDrive:
      return ConnectNetworkDrive(args[0].text, args[1].text, args[2].text, args[3].text, args[4].outU32,
                                 args[5].outU32);
    case KVX_OPID_DisconnectNetworkDrive:
      return DisconnectNetworkDrive(args[0].text, args[1].u32, args[2].outU32, args[3].outU32);
    case KVX_OPID_GetAvailableDiskLetters:
      return GetAvailableDiskLetters(args[0].outObj);
    case KVX_OPID_GetNetShareList:
      return GetNetShareList(args[0].outObj);
    case KVX_OPID_SetNetShareList:
      return SetNetShareList(args[0].obj);
    default:
      *served = 0;
      return 0;
  }
}

int KVX_AgentConfigOps::HoldsPermission(uint32_t bit) { return m_agent.HoldsPermission(bit); }

// ---- debug log

int KVX_AgentConfigOps::GetDebugLog(uint32_t lastMessageId, uint32_t count, uint32_t* logSessionId,
                                    KVX_ConfigObj** log) {
  KVX_DebugLog* debugLog = m_agent.GetDebugLog();
  if (debugLog == nullptr || log == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("DebugLog");
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create debug log object");
    return 0;
  }
  if (!debugLog->Serialize(object.get(), count, lastMessageId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot serialize debug log.");
    return 0;
  }
  if (logSessionId != nullptr) *logSessionId = debugLog->GetSessionId();
  *log = object.release();
  return 1;
}

int KVX_AgentConfigOps::ClearDebugLog() {
  KVX_DebugLog* debugLog = m_agent.GetDebugLog();
  if (debugLog == nullptr) return 0;
  debugLog->Clear();
  KVX_REPORT(KVX_LEVEL_INFO, "Clear Debug Log");
  return 1;
}

// ---- configurations

int KVX_AgentConfigOps::GetProductConfig(KVX_ConfigObj** config) {
  KVP_Config* product = m_agent.GetConfig();
  if (product == nullptr || config == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("ProductConfig");
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create config object");
    return 0;
  }
  KVX_AgentStateLock lock(m_agent);
  if (!product->Serialize(object.get())) return 0;
  *config = object.release();
  return 1;
}

int KVX_AgentConfigOps::SetProductConfig(KVX_ConfigObj* config) {
  KVP_Config* product = m_agent.GetConfig();
  if (product == nullptr || config == nullptr) return 0;
  KVX_AgentStateLock lock(m_agent);
  // Read into a copy and saved before it is used: a configuration that
  // cannot be read or saved leaves the one in use as it was.
  KVP_Config changed(*product);
  // Another product's configuration would keep this server from starting again.
  if (!changed.Deserialize(config) || changed.GetProductType() != product->GetProductType()) {
    KVX_REPORT(KVX_LEVEL_WARNING, "Cannot deserialize configuration object");
    return 0;
  }
  uint32_t error = 0;
  if (!changed.SaveConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to save product configuration.");
    return 0;
  }
  *product = changed;
  KVX_REPORT(KVX_LEVEL_INFO, "Product Configuration File Saved");
  return 1;
}

int KVX_AgentConfigOps::GetUserConfig(KVX_ConfigObj** config) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || config == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("UserConfig");
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot create config object");
    return 0;
  }
  {
    KVX_AgentStateLock lock(m_agent);
    // A command or list stored nested deeper than the message carries is
    // said by name, not cut short or failed without a word.
    const std::string uncarried = KVX_ConfigCarryRefusal(user, KVX_RULE_ENVELOPE_LEVELS);
    if (!uncarried.empty()) {
      lock.Unlock();
      KVX_REPORT(KVX_LEVEL_WARNING, "GetUserConfig: the configuration is not sent: %s", uncarried.c_str());
      KVX_SetRefusalReason(("the configuration is not sent: " + uncarried).c_str());
      return 0;
    }
    // The change counter of what the window reads: its save is refused
    // once the configuration changed since.
    // What the start set aside goes beside the lists, as stored: an export
    // carries it, and an import of that sets it aside again.
    if (!user->Serialize(object.get()) ||
        !object->AddField(KVX_KEY_CONFIG_STATUS_ID, user->GetChangeId(), 0) ||
        !user->GetSetAside().AddTo(object.get(), nullptr))
      return 0;
  }
  // The ports in use, which the command line may have given over the
  // saved ones: the window shows them beside what it edits.
  if (KVX_QuorvellaCtrl* ctrl = m_agent.GetCtrl(); ctrl != nullptr) {
    if (!object->AddField(KVX_KEY_CONTROL_PORT_IN_USE, static_cast<uint32_t>(ctrl->GetControlPortInUse()), 0) ||
        !object->AddField(KVX_KEY_WEB_PORT_IN_USE, static_cast<uint32_t>(ctrl->GetWebPortInUse()), 0) ||
        !object->AddField(KVX_KEY_CONTROL_PORT_OPTION, static_cast<uint32_t>(ctrl->GetControlPortOption()), 0) ||
        !object->AddField(KVX_KEY_WEB_PORT_OPTION, static_cast<uint32_t>(ctrl->GetWebAccessPortOption()), 0))
      return 0;
  }
  KVX_SizeConfigUser::StripSecrets(object.get());
  *config = object.release();
  return 1;
}

int KVX_AgentConfigOps::SetUserConfig(KVX_ConfigObj* config, uint32_t flags) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || config == nullptr) return 0;
  // The accounts are the user manager's: without that bit the configuration
  // bit alone would grant every permission.
  const int manager = HoldsPermission(KVP_PERMISSION_MANAGE_USERS);
  if (!manager) flags &= ~KVX_CFG_PART_USERS;
  // Counted before the server lock: an oversized configuration costs only this connection.
  const std::string over = KVX_JudgeUserConfigObject(config);
  if (!over.empty()) {
    m_agent.RefusePeerValue("SetUserConfig", over);
    return 0;
  }
  KVX_AgentStateLock lock(m_agent);
  // A copy read before another change (an account deleted, a setting
  // changed in another window or on the web) would bring back what that
  // change undid: refused whole, with the reason; the window reads again.
  // A copy of this server's own sent back as it was read (a script, an
  // older client) says its counter as "ConfigStatusId" beside this
  // server's identity: judged alike. A file says neither and is an import.
  uint32_t basedOn = 0;
  char identity[KVX_NAME_SIZE] = "";
  const bool own = config->GetField(KVX_KEY_SERVER_IDENTITY, identity, sizeof(identity)) && identity[0] != 0 &&
                   strcmp(identity, user->GetServerIdentity()) == 0;
  const bool marked = config->GetField(KVX_KEY_BASED_ON_STATUS_ID, &basedOn) ||
                      (own && config->GetField(KVX_KEY_CONFIG_STATUS_ID, &basedOn));
  auto stale = [&](KVX_SizeConfigUser* live) {
    if (!marked || basedOn == live->GetChangeId()) return 0;
    m_agent.RefusePeerValue("SetUserConfig",
                            "the server configuration was changed elsewhere (another window, session or tool) "
                            "after this window read it, and nothing was saved: open it again to see it as it is now");
    return 1;
  };
  if (stale(user)) return 0;
  KVX_AgentConfigChange change(m_agent);
  // Copied, judged and saved without the state lock; judged stale again
  // when the copy is made and when it is put in use.
  change.JudgeOutsideLock();
  change.SetPrecondition([&](KVX_SizeConfigUser* live) { return stale(live) ? 0 : 1; });
  std::string refused;
  const int done =
      KVX_ConfigImport::Import(&change, user, m_agent.GetConfig(), config, flags, manager, nullptr, &refused);
  if (!done && !refused.empty()) m_agent.RefusePeerValue("SetUserConfig", refused);
  if (!done) return 0;
  KVX_REPORT(KVX_LEVEL_INFO, "Product Configuration File Saved");
  return 1;
}

int KVX_AgentConfigOps::GetCustomRulesObj(KVX_ConfigObj** rules) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || rules == nullptr || user->GetCustomRules() == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("RuleSetObj");
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetCustomRulesObj: Cannot create config object");
    return 0;
  }
  KVX_AgentStateLock lock(m_agent);
  for (auto* item = user->GetCustomRules()->GetHead(); item != nullptr; item = item->GetNext()) {
    const std::string uncarried =
        KVX_RuleListCarryRefusal(item->GetName(), item->GetPayload(), KVX_RULE_ENVELOPE_LEVELS);
    if (uncarried.empty()) continue;
    lock.Unlock();
    KVX_REPORT(KVX_LEVEL_WARNING, "GetCustomRulesObj: %s", uncarried.c_str());
    KVX_SetRefusalReason(uncarried.c_str());
    return 0;
  }
  if (!user->GetCustomRules()->Serialize(object.get())) return 0;
  const std::string mark = CustomRulesMark(user);
  if (mark.empty() || !object->AddField(KVX_KEY_DEFINITION_MARK, mark.c_str(), 0)) return 0;
  *rules = object.release();
  return 1;
}

int KVX_AgentConfigOps::SetCustomRulesObj(KVX_ConfigObj* rules) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || rules == nullptr || user->GetCustomRules() == nullptr) return 0;
  const std::string over = KVX_JudgeRuleSetObject(rules, 1);
  if (!over.empty()) {
    m_agent.RefusePeerValue("SetCustomRulesObj", over);
    return 0;
  }
  KVX_AgentStateLock lock(m_agent);
  // A window's copy read before another change of the rules would undo it.
  if (ReadBeforeAnotherChange(rules, CustomRulesMark(user))) {
    lock.Unlock();
    m_agent.RefusePeerValue("SetCustomRulesObj", ChangedElsewhere("custom rules"));
    return 0;
  }
  if (!user->GetCustomRules()->Deserialize(rules)) {
    KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::SetCustomRulesObj: Cannot deserialize custom rules");
    return 0;
  }
  return 1;
}

// ---- e-mail

int KVX_AgentConfigOps::SetupSmtpServer(const char* serverName, const char* userName, const char* password,
                                        const char* sourceAddress, uint32_t port, uint32_t connectMode,
                                        uint32_t secureConnect, uint32_t doLogin, uint32_t doVerify,
                                        uint32_t* status) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || status == nullptr) return 0;
  *status = 0;
  const char* server = serverName != nullptr ? serverName : "";
  const char* account = userName != nullptr ? userName : "";
  const char* address = sourceAddress != nullptr ? sourceAddress : "";
  // A port past 65535 would be stored as another (70000 as 4464).
  if (port > 65535) {
    m_agent.RefusePeerValue("SetupSmtpServer", "The SMTP server port " + std::to_string(port) +
                                                   " is no port: a port is a number from 1 to 65535.");
    return 0;
  }
  // Clients never hold the stored password: an empty one means "unchanged",
  // and the stored one goes only to the server it was given for (host,
  // port, secure connection, user name); for another it is cleared.
  const bool keepPassword = password == nullptr || password[0] == 0;
  std::string effectivePassword;
  if (keepPassword) {
    KVX_AgentStateLock lock(m_agent);
    if (KVX_SettingJudge::MailEndpoint(server, static_cast<uint16_t>(port), secureConnect != 0, connectMode,
                                       account) == KVX_SettingJudge::MailEndpoint(user))
      effectivePassword = user->GetEmailPassword();
    else if (doVerify != 0 && doLogin != 0 && user->GetEmailPassword()[0] != 0)
      KVX_REPORT(KVX_LEVEL_INFO, "The stored SMTP password is not sent to another mail server than the one it was "
                                 "given for: the check logs in without it.");
  } else {
    effectivePassword = password;
  }
  if (doVerify != 0) {
    // The session runs without the state lock: it may take a while.
    KVX_SmtpClient client;
    client.SetTimeout(kSmtpCheckSeconds);
    uint32_t error = 0;
    const int connected = client.Connect(server, static_cast<uint16_t>(port), account, effectivePassword.c_str(),
                                         doLogin != 0, secureConnect != 0, connectMode, &error);
    explicit_bzero(effectivePassword.data(), effectivePassword.size());
    if (!connected) {
      // The account's settings failed their check, not the server: a
      // warning naming the account and why.
      KVX_REPORT(KVX_LEVEL_WARNING, "%s (asked by %s@%s)", client.TestFailureText().c_str(),
                 m_agent.GetLogin()->GetUserName(), m_agent.GetLogin()->PeerAddress().c_str());
      KVX_SetRefusalReason(client.GetErrorText());
      return 1;
    }
  }
  explicit_bzero(effectivePassword.data(), effectivePassword.size());
  int saved = 0;
  {
    // Made and saved as every change is: a stored password that does not
    // follow the new server is cleared there, and the log says so.
    KVX_AgentStateLock lock(m_agent);
    KVX_AgentConfigChange change(m_agent);
    change.JudgeOutsideLock();
    if (!keepPassword) change.GiveSecrets(KVX_SettingJudge::kMailSecret);
    saved = change.Commit(
        [&](KVX_SizeConfigUser* copy) {
          copy->SetEmailServer(server);
          copy->SetEmailServerPort(static_cast<uint16_t>(port));
          copy->SetEmailAccount(account);
          if (!keepPassword) copy->SetEmailPassword(password);
          copy->SetEmailAddress(address);
          copy->SetEmailConnectMode(connectMode);
          copy->SetEmailSecureConnect(secureConnect != 0);
          copy->SetEmailLogin(doLogin != 0);
          copy->SetEnableEmail(1);
          return 1;
        },
        KVX_CFG_PART_EMAIL_ODBC);
  }
  if (!saved) return 0;
  KVX_REPORT(KVX_LEVEL_INFO, "SMTP server configuration updated");
  *status = 1;
  return 1;
}

int KVX_AgentConfigOps::GetSmtpServerSetup(KVX_ConfigObj** setup) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || setup == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("Config");
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetSmtpServerSetup: cannot create config object");
    return 0;
  }
  KVX_AgentStateLock lock(m_agent);
  char port[16];
  snprintf(port, sizeof(port), "%" PRIu16, user->GetEmailServerPort());
  const int ok = object->AddField("E-Mail Notifications", user->GetEnableEmail() ? "Enabled" : "Disabled", 0) &&
                 object->AddField("Source E-Mail Address", user->GetEmailAddress(), 0) &&
                 object->AddField("SMTP Server", user->GetEmailServer(), 0) &&
                 object->AddField("SMTP Server Port", port, 0) &&
                 object->AddField("SMTP Server Login", user->GetEmailLogin() ? "Yes" : "No", 0) &&
                 object->AddField("SMTP User Name", user->GetEmailAccount(), 0) &&
                 // Only whether one is stored: the password never leaves the server.
                 object->AddField("SMTP Password", user->GetEmailPassword()[0] != 0 ? "********" : "", 0) &&
                 object->AddField("SMTP Secure Connect", user->GetEmailSecureConnect() ? "Yes" : "No", 0) &&
                 object->AddField("SMTP Connect Mode", ConnectModeText(user->GetEmailConnectMode()), 0);
  if (!ok) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetSmtpServerSetup: cannot create config object");
    return 0;
  }
  *setup = object.release();
  return 1;
}

int KVX_AgentConfigOps::TestSmtpServer(uint32_t* status) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || status == nullptr) return 0;
  *status = 0;
  SmtpSettings settings;
  {
    KVX_AgentStateLock lock(m_agent);
    settings = ReadSmtpSettings(user);
  }
  if (!settings.enabled) {
    KVX_REPORT(KVX_LEVEL_ERROR, "E-Mail Notifications are disabled");
    return 1;
  }
  KVX_SmtpClient client;
  client.SetTimeout(kSmtpCheckSeconds);
  uint32_t error = 0;
  if (!client.Connect(settings.server.c_str(), settings.port, settings.userName.c_str(), settings.password.c_str(),
                      settings.login, settings.secure, settings.connectMode, &error)) {
    // The administrator's settings, not the server, failed: a warning with
    // the reason, which the client is told too (its window says it as the
    // web page does). A server that answered without STARTTLS is status 2.
    KVX_REPORT(KVX_LEVEL_WARNING, "%s (asked by %s@%s)", client.TestFailureText().c_str(),
               m_agent.GetLogin()->GetUserName(), m_agent.GetLogin()->PeerAddress().c_str());
    KVX_SetRefusalReason(client.GetErrorText());
    if (client.OffersNoStartTls()) *status = 2;
    return 1;
  }
  *status = 1;
  return 1;
}

// ---- server control: flags and the stop event that the control loop serves

int KVX_AgentConfigOps::StopServer() {
  KVX_Event* stop = m_agent.GetStopEvent();
  if (stop == nullptr) return 0;
  stop->Set();
  return 1;
}

int KVX_AgentConfigOps::RestartServer() {
  if (m_agent.GetCtrl() == nullptr) return 0;
  m_agent.GetCtrl()->RequestRestart();
  return 1;
}

int KVX_AgentConfigOps::Suspend() {
  const uint32_t type = m_agent.GetConfig() != nullptr ? m_agent.GetConfig()->GetProductType() : KVP_PRODUCT_TYPE;
  KVX_REPORT(KVX_LEVEL_INFO, "%s Suspended", KVP_GetProductName(type));
  return 1;
}

int KVX_AgentConfigOps::StartWebServer() {
  if (m_agent.GetCtrl() == nullptr) return 0;
  m_agent.GetCtrl()->RequestWebStart();
  return 1;
}

int KVX_AgentConfigOps::StopWebServer() {
  if (m_agent.GetCtrl() == nullptr) return 0;
  m_agent.GetCtrl()->RequestWebStop();
  return 1;
}

// ---- the server machine

int KVX_AgentConfigOps::GetDiskVolumeList(KVX_ConfigObj** volumes) {
  if (volumes == nullptr) return 0;
  KVX_DiskVolumeList list;
  uint32_t error = 0;
  if (!list.Update(&error)) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("DiskList");
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetDiskVolumeList: cannot create disk volume list config object");
    return 0;
  }
  if (!list.Serialize(object.get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetDiskVolumeList: cannot serialize disk volume list");
    return 0;
  }
  *volumes = object.release();
  return 1;
}

int KVX_AgentConfigOps::GetDirectory(const char* path, const char* filter, uint32_t flags, uint32_t level,
                                     uint32_t updateAttributes, uint32_t* statusCode, KVX_ConfigObj** directory) {
  if (statusCode == nullptr || directory == nullptr) return 0;
  *statusCode = 10;
  KVX_ReplyObject object = KVX_NewReplyObject("Directory");
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetDirectory: cannot create directory config object");
    *statusCode = KVX_ERR_NO_FILE_OBJECT;
    return 0;
  }
  KVX_Directory listing;
  uint32_t error = 0;
  if (!listing.Parse(path, filter, flags, level, updateAttributes, &error)) {
    // The folder's own trouble is an answer, not a failure of the request.
    *statusCode = error;
    *directory = object.release();
    return 1;
  }
  if (!listing.Serialize(object.get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetDirectory: cannot serialize directory object");
    *statusCode = KVX_ERR_BAD_CONTENT;
    return 0;
  }
  *statusCode = 1;
  *directory = object.release();
  return 1;
}

namespace {

const char* NullWhenEmpty(const char* text) { return text != nullptr && text[0] != 0 ? text : nullptr; }

}  // namespace

// The outcome of a mount is an answer (Status, ErrorCode), not a failure.
int KVX_AgentConfigOps::ConnectNetworkDrive(const char* localName, const char* remoteName, const char* userName,
                                            const char* password, uint32_t* status, uint32_t* errorCode) {
  if (status == nullptr || errorCode == nullptr) return 0;
  uint32_t error = 0;
  const int ok = KVX_ConnectNetworkDrive(NullWhenEmpty(localName), remoteName != nullptr ? remoteName : "",
                                         NullWhenEmpty(userName), NullWhenEmpty(password), &error);
  *status = ok ? 1 : 0;
  *errorCode = ok ? 0 : error;
  return 1;
}

int KVX_AgentConfigOps::DisconnectNetworkDrive(const char* resourceName, uint32_t force, uint32_t* status,
                                               uint32_t* errorCode) {
  if (status == nullptr || errorCode == nullptr) return 0;
  uint32_t error = 0;
  const int ok = KVX_DisconnectNetworkDrive(resourceName != nullptr ? resourceName : "", force != 0, &error);
  *status = ok ? 1 : 0;
  *errorCode = ok ? 0 : error;
  return 1;
}

int KVX_AgentConfigOps::GetAvailableDiskLetters(KVX_ConfigObj** letters) {
  if (letters == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("DiskLetters");
  if (object == nullptr || !KVX_GetAvailableDiskLetters(object.get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get available disk letters.");
    return 0;
  }
  *letters = object.release();
  return 1;
}

int KVX_AgentConfigOps::GetNetShareList(KVX_ConfigObj** list) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || list == nullptr) return 0;
  KVX_ReplyObject object = KVX_NewReplyObject("NetShares");
  if (object == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetNetShareList: cannot create network shares config object");
    return 0;
  }
  std::string mark;
  {
    KVX_AgentStateLock lock(m_agent);
    if (!user->GetNetShares()->Serialize(object.get())) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::GetNetShareList: cannot serialize network shares");
      return 0;
    }
    mark = NetSharesMark(user);
  }
  KVX_NetShareList::StripSecrets(object.get());
  if (mark.empty() || !object->AddField(KVX_KEY_DEFINITION_MARK, mark.c_str(), 0)) return 0;
  *list = object.release();
  return 1;
}

int KVX_AgentConfigOps::SetNetShareList(KVX_ConfigObj* list) {
  KVX_SizeConfigUser* user = m_agent.GetUserConfig();
  if (user == nullptr || list == nullptr) return 0;
  KVX_AgentStateLock lock(m_agent);
  // A window's copy read before another change of the shares would undo it.
  if (ReadBeforeAnotherChange(list, NetSharesMark(user))) {
    lock.Unlock();
    m_agent.RefusePeerValue("SetNetShareList", ChangedElsewhere("network shares"));
    return 0;
  }
  // Read into a copy: a list that cannot be read leaves the shares as they
  // were; the copy keeps the stored passwords the object does not bring,
  // each only while its share and user name stay (KVX_SettingJudge).
  KVX_AgentConfigChange change(m_agent);
  change.JudgeOutsideLock();
  // Judged again on the configuration the copy is made of, and when put in use.
  change.SetPrecondition([&](KVX_SizeConfigUser* live) {
    if (!ReadBeforeAnotherChange(list, NetSharesMark(live))) return 1;
    m_agent.RefusePeerValue("SetNetShareList", ChangedElsewhere("network shares"));
    return 0;
  });
  return change.Commit(
      [list](KVX_SizeConfigUser* copy) {
        if (copy->GetNetShares()->Deserialize(list)) return 1;
        KVX_REPORT(KVX_LEVEL_WARNING, "KVX_QuorvellaAgent::SetNetShareList: cannot deserialize net share list");
        return 0;
      },
      KVX_CFG_PART_NET_SHARES);
}
