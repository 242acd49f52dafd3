/*
 * Signs a user in to the server and carries typed objects to and from it. Login comes first and
 * encrypts its data with keys made from the four session times. A get call fetches a generic
 * KVX_ConfigObj through an untyped call and lets the caller's object read it; set and add calls go
 * the other way. Several get calls keep the mark an object was read at, and the matching set call
 * sends it back, so that a save over a later change can be refused. Reports can also come as
 * files, through a temporary copy.
 */
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Directory.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_LogonUser.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/base/KVX_ObjectMark.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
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
#include "libqvcore/reports/KVX_SizeReportTop.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestle/KVX_CalcSigSHA256.h"

namespace {

// A received object, freed on every path.
class Received {
 public:
  Received() = default;
  ~Received() {
    if (m_object != nullptr) m_object->Destroy();
  }
  Received(const Received&) = delete;
  // A copy would hold the same pointer, and both destructors would destroy the one object.
  Received& operator=(const Received&) = delete;
  // Meant to be filled once per holder: a second fill would overwrite the pointer and the first
  // object would not be destroyed.
  KVX_ConfigObj** Out() { return &m_object; }
  KVX_ConfigObj* Get() const { return m_object; }

 private:
  KVX_ConfigObj* m_object = nullptr;
};

// Why the last request of client failed, in plain words for its user.
std::string WhyFailed(KVX_QuorvellaInterface* client) {
  KVX_NetTransport* transport = client->GetNetTransport();
  // The connection is looked at first, so a refusal reason is quoted only while the link still
  // stands. The last line covers a refusal that came without a reason.
  if (!transport->IsConnected() || transport->IsPeerGone())
    return std::string("the connection to Quorvella Server @ ") + client->GetFullName() + " was lost";
  if (!client->GetRefusalReason().empty()) return client->GetRefusalReason();
  return "the server refused the request";
}

// The server's mark of a whole list it sent ("" from a server without one).
std::string ReadMark(KVX_ConfigObj* object) {
  char mark[KVX_NAME_SIZE] = "";
  object->GetField(KVX_KEY_DEFINITION_MARK, mark, sizeof(mark));
  return mark;
}

// A list sent back says the mark it was read at, when it was read so.
int SaysReadMark(KVX_ConfigObj* object, const std::string& mark) {
  // Without a mark nothing is added and the answer is still 1, so an object that was not read from
  // a marking server can be sent. 0 means that the field could not be added.
  return mark.empty() || object->AddField(KVX_KEY_BASED_ON_MARK, mark.c_str(), 0) ? 1 : 0;
}

// A key or signature text that is wiped when it goes.
class SecretText {
 public:
  // Makes an unfilled buffer a valid empty string.
  SecretText() { m_text[0] = 0; }
  // A plain memset just before the memory goes may be dropped by the compiler as useless;
  // explicit_bzero is not.
  ~SecretText() { explicit_bzero(m_text, sizeof m_text); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  char* Data() { return m_text; }
  static constexpr size_t Size() { return KVX_NAME_SIZE; }

 private:
  char m_text[KVX_NAME_SIZE];
};

// The four session times in decimal, one after the other.
int FormatKey(SecretText* key, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  // The times 12, 34, 56 and 78 give "12345678". Nothing separates them, so both ends must join
  // the same times in the same order. Four 64-bit numbers need at most 80 digits; a key that does
  // not fit is reported as a failure and not used in its cut form.
  const int length = snprintf(key->Data(), SecretText::Size(), "%" PRIu64 "%" PRIu64 "%" PRIu64 "%" PRIu64, a, b,
                              c, d);
  return length > 0 && static_cast<size_t>(length) < SecretText::Size() ? 1 : 0;
}

}  // namespace

KVX_QuorvellaInterface::KVX_QuorvellaInterface() { m_valid = 1; }

KVX_QuorvellaInterface::~KVX_QuorvellaInterface() = default;

// Gathers the login data, proves the user in the way the server's mode asks for, encrypts the
// data, sends it and decrypts the answer. A return of 1 means that a complete answer was read, not
// that the user was let in: a refusal also returns 1, with a *loginStatus other than 1. Callers
// must look at both. On a return of 0 some of the outputs may already be set, as they are written
// one by one.
int KVX_QuorvellaInterface::Login(const char* userName, const char* password, uint32_t* loginStatus,
                                  uint32_t* clientUserId, uint32_t* permissions) {
  if (userName == nullptr) userName = "";
  if (password == nullptr) password = "";
  // Clears what an earlier attempt left, so a login that fails before an answer arrives does not
  // show the old refusal or its waiting time.
  m_loginRefusal.clear();
  m_loginWaits = 0;
  m_loginWaitS = 0;
  KVX_NetTransport* transport = GetNetTransport();
  KVX_ConfigObj loginData("LoginData");
  char hostName[KVX_NAME_SIZE] = {};
  // The result is not checked: the host name goes along as information, and the zeroed buffer is
  // sent as it stands.
  KVX_GetHostName(hostName, sizeof hostName);
  if (!loginData.AddField("HostName", hostName, 0) || !loginData.AddField("UserName", userName, 0)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: login data error");
    return 0;
  }

  // The transport already knows the mode at this point, so the connection has to be made before
  // Login is called. The mode decides which proof is added to the login data: none, the password
  // or a signature.
  const uint32_t mode = transport->GetServerLoginMode();
  switch (mode) {
    case KVX_NET_LOGIN_CLIENT_CHECKED: {
      // Nothing secret leaves the client: it checks the account itself.
      uint32_t error = 0;
      if (!KVX_LogonUser(userName, password, 0, &error)) {
        char text[KVX_NAME_SIZE];
        KVX_GetErrorDescr(error, text, sizeof text);
        KVX_REPORT(KVX_LEVEL_ERROR, "User authentication error (%s)", text);
        return 0;
      }
      break;
    }
    case KVX_NET_LOGIN_PASSWORD:
      // The password travels inside loginData, which is encrypted as a whole further down before
      // it is sent.
      if (!loginData.AddField("Password", password, 0)) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: login data error");
        return 0;
      }
      break;
    case KVX_NET_LOGIN_SIGNATURE: {
      SecretText text;
      SecretText signature;
      // For user ann, server times 100 and 200 and password pw the signed text is "ann_100200_pw".
      // The session times make the signature differ from one connection to the next. The text
      // holds the password, which is why it lives in a SecretText that is wiped at the end of this
      // block.
      const int length = snprintf(text.Data(), SecretText::Size(), "%s_%" PRIu64 "%" PRIu64 "_%s", userName,
                                  transport->GetServerStartTime(), transport->GetServerConnectTime(), password);
      // A text that does not fit would sign something else than the server checks.
      if (length <= 0 || static_cast<size_t>(length) >= SecretText::Size() ||
          !KVX_CalcSigSHA256(text.Data(), static_cast<uint32_t>(length), signature.Data(), SecretText::Size()) ||
          !loginData.AddField("AuthSig", signature.Data(), 0)) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: login data error");
        return 0;
      }
      break;
    }
    default:
      // A mode this client does not know ends the login before anything is sent.
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: invalid server login mode - %" PRIu32, mode);
      return 0;
  }

  {
    // The request's key has the client's times first and the server's after them; the answer's key
    // below has them the other way round. Swapping either order makes the other end's key differ.
    // The block ends right after the use, so the key is wiped before the network call.
    SecretText key;
    if (!FormatKey(&key, transport->GetClientStartTime(), transport->GetClientConnectTime(),
                   transport->GetServerStartTime(), transport->GetServerConnectTime()) ||
        !loginData.Encrypt(key.Data(), 0, 0)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: login data error");
      return 0;
    }
  }

  Received results;
  // A call that succeeds but brings no object counts as a failure too, since the lines below use
  // the object unchecked.
  if (!LoginEx2(&loginData, results.Out()) || results.Get() == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: cannot communicate with the server");
    return 0;
  }

  {
    // Server times first here, the reverse of the request's key, so the two directions do not
    // share one key.
    SecretText key;
    if (!FormatKey(&key, transport->GetServerStartTime(), transport->GetServerConnectTime(),
                   transport->GetClientStartTime(), transport->GetClientConnectTime()) ||
        !results.Get()->Decrypt(key.Data(), 0, 0)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: login results error");
      return 0;
    }
  }
  uint32_t value = 0;
  if (!results.Get()->GetField("LoginStatus", &value)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: cannot get login status");
    return 0;
  }
  // Written as soon as it is known, so the caller has it even when a later field is missing.
  if (loginStatus != nullptr) *loginStatus = value;
  if (value != 1) {
    // A server that does not say why refused the user name or password.
    uint32_t refusal = KVX_AccountCheck::kRefusedPassword;
    uint32_t waitS = 0;
    // The reason and the wait count only as a pair. If the reason was read but the wait is
    // missing, both go back to their defaults, so no half-read answer is shown.
    if (!results.Get()->GetField("LoginRefusal", &refusal) || !results.Get()->GetField("LoginWait", &waitS)) {
      refusal = KVX_AccountCheck::kRefusedPassword;
      waitS = 0;
    }
    m_loginRefusal = KVX_AccountCheck::RefusalText(refusal, waitS);
    // Tells a caller that trying another password at once is not the remedy. A refused password
    // with no wait gives 0; the same with a wait of 30 seconds gives 1, and so does any other
    // reason.
    m_loginWaits = waitS != 0 || refusal != KVX_AccountCheck::kRefusedPassword ? 1 : 0;
    m_loginWaitS = waitS;
  }
  // Read after a refusal as well, so the answer must hold both this and the permissions whatever
  // the status, or the whole call fails. value is used again; the status in it was handed out
  // above.
  if (!results.Get()->GetField("ClientUserId", &value)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: cannot get client user ID");
    return 0;
  }
  if (clientUserId != nullptr) *clientUserId = value;
  if (!results.Get()->GetField("Permissions", &value)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::Login: cannot get user permissions");
    return 0;
  }
  if (permissions != nullptr) *permissions = value;
  return 1;
}

// ---- typed get calls

int KVX_QuorvellaInterface::GetProductConfig(KVP_Config* config) {
  // The pattern of the typed get calls: the overload that takes a KVX_ConfigObj pointer asks the
  // server, the caller's object reads the result, and object destroys it on return. A null target
  // is noticed only after the request was made, and then fails like unreadable data.
  Received object;
  if (!GetProductConfig(object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Error receiving product config object.");
    return 0;
  }
  if (config == nullptr || !config->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Error deserializing config object.");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetUserConfig(KVP_Config* productConfig, KVX_SizeConfigUser* user,
                                          tagKVX_PORTS_IN_USE* ports) {
  // Emptied first, so a failed call does not leave the ports of an earlier one.
  if (ports != nullptr) *ports = tagKVX_PORTS_IN_USE();
  Received object;
  if (!GetUserConfig(object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Error receiving config object.");
    return 0;
  }
  // The server's copy is the whole of it: no secret sent from here before stays.
  if (user == nullptr || !user->DeserializeAfresh(productConfig, object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Error deserializing config object.");
    return 0;
  }
  // What it was read at goes back with it: a save over a later change is refused.
  uint32_t read = 0;
  // An answer without this field leaves the user's read id to what DeserializeAfresh made of it;
  // the call still succeeds.
  if (object.Get()->GetField(KVX_KEY_CONFIG_STATUS_ID, &read)) user->SetReadChangeId(read);
  if (ports != nullptr) *ports = KVX_ReadPortsInUse(object.Get());
  return 1;
}

int KVX_QuorvellaInterface::GetCustomRules(KVX_SearchRuleSet* rules) {
  Received object;
  if (!GetCustomRulesObj(object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetCustomRules: Cannot get custom rules object.");
    return 0;
  }
  if (rules == nullptr || !rules->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetCustomRules: Cannot deserialize custom rules object.");
    return 0;
  }
  // What it was read at goes back with it: a save over a later change is refused.
  rules->SetReadMark(ReadMark(object.Get()));
  return 1;
}

int KVX_QuorvellaInterface::GetDebugLog(uint32_t lastMessageId, uint32_t count, uint32_t* logSessionId,
                                        KVX_DebugLog* log) {
  Received object;
  uint32_t session = 0;
  if (!GetDebugLog(lastMessageId, count, &session, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot access remote debug log");
    return 0;
  }
  // Set once the log has arrived, even if reading it into log then fails. On a failed request the
  // caller's session id keeps its old value.
  if (logSessionId != nullptr) *logSessionId = session;
  return log != nullptr && log->Deserialize(object.Get()) ? 1 : 0;
}

int KVX_QuorvellaInterface::GetDiskVolumeList(KVX_DiskVolumeList* volumes) {
  Received object;
  if (!GetDiskVolumeList(object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetDiskVolumeList: Cannot get disk volume list");
    return 0;
  }
  // Unlike a failed request, unreadable data or a null target gives 0 here without a line in the
  // log.
  return volumes != nullptr && volumes->Deserialize(object.Get()) ? 1 : 0;
}

int KVX_QuorvellaInterface::GetCommand(uint32_t commandId, KVX_SizeCommand* command) {
  Received object;
  if (!GetCommandObj(commandId, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command - %" PRIu32, commandId);
    return 0;
  }
  return command != nullptr && command->Deserialize(object.Get()) ? 1 : 0;
}

int KVX_QuorvellaInterface::GetCommandResults(uint32_t commandId, KVX_ConfigObj* results, uint32_t taskId) {
  Received object;
  if (!GetCommandResultsObj(commandId, object.Out(), taskId)) {
    // WhyFailed describes the client's last request, so it has to be called before another one is
    // made.
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get the results of command %" PRIu32 ": %s.", commandId,
               WhyFailed(this).c_str());
    return 0;
  }
  // The caller needs a copy of its own, since the received object is destroyed when this method
  // returns.
  if (results == nullptr || !results->CopyFrom(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::GetCommandResults: cannot deserialize results for command - %" PRIu32,
               commandId);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetCommandErrors(uint32_t commandId, KVX_ProcessLog* errors, uint32_t taskId) {
  Received object;
  if (!GetCommandErrorsObj(commandId, object.Out(), taskId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetCommandErrors: cannot get error log for command - %" PRIu32,
               commandId);
    return 0;
  }
  if (errors == nullptr || !errors->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::GetCommandErrors: cannot deserialize error log for command - %" PRIu32,
               commandId);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetReportIndex(uint32_t reportsMode, uint32_t* reportsStatus,
                                           KVX_SizeReportIndex* index) {
  Received object;
  uint32_t status = 0;
  if (!GetReportIndexObj(reportsMode, &status, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get the %s report index: %s.", reportsMode != 0 ? "database's" : "server's",
               WhyFailed(this).c_str());
    return 0;
  }
  // Handed out before the index is read, so a caller can have the status of the reports although
  // the call returns 0.
  if (reportsStatus != nullptr) *reportsStatus = status;
  if (index == nullptr || !index->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetReportIndex: cannot deserialize report index");
    return 0;
  }
  return 1;
}

// Shares its name with the untyped call it uses; the type of the second argument picks between
// them. Here the caller's info is filled and nothing is left to destroy.
int KVX_QuorvellaInterface::GetReportInfoObj(uint32_t reportId, KVX_SizeReportInfo* info) {
  Received object;
  if (!GetReportInfoObj(reportId, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetReportInfo: cannot get report info - %" PRIu32, reportId);
    return 0;
  }
  if (info == nullptr || !info->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetReport: cannot deserialize report info - %" PRIu32,
               reportId);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetReport(uint32_t reportsMode, uint32_t reportId, KVX_SizeReport* report) {
  Received object;
  if (!GetReportObj(reportsMode, reportId, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetReport: cannot get report - %" PRIu32 ":%" PRIu32,
               reportsMode, reportId);
    return 0;
  }
  if (report == nullptr || !report->Load(object.Get(), nullptr)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetReport: cannot deserialize report - %" PRIu32 ":%" PRIu32,
               reportsMode, reportId);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetReportView(uint32_t viewId, KVX_SizeReportView* view) {
  Received object;
  if (!GetReportViewObj(viewId, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetReportView: cannot get report view - %" PRIu32, viewId);
    return 0;
  }
  if (view == nullptr || !view->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetReportView: cannot deserialize report view - %" PRIu32,
               viewId);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetPeriodicJobs(KVX_PeriodicJobs* jobs) {
  // Cleared before the request, so a failure to fetch leaves an empty list instead of jobs from an
  // earlier read.
  if (jobs != nullptr) jobs->ClearAll();
  Received object;
  if (!GetPeriodicJobsObj(object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetPeriodicJobs: cannot get periodic jobs config object");
    return 0;
  }
  if (jobs == nullptr || !jobs->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::GetPeriodicJobs: cannot deserialize periodic jobs config object");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetPeriodicJob(uint32_t jobId, KVX_PeriodicJob* job) {
  Received object;
  if (!GetPeriodicJobObj(jobId, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetPeriodicJob: cannot get periodic job config object");
    return 0;
  }
  if (job == nullptr || !job->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetPeriodicJob: cannot deserialize periodic job config object");
    return 0;
  }
  // What it was read at goes back with it: a save over a later change is refused.
  job->SetReadMark(ReadMark(object.Get()));
  return 1;
}

int KVX_QuorvellaInterface::GetNetShareList(KVX_NetShareList* shares) {
  Received object;
  if (!GetNetShareList(object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetNetShareList: cannot get network shares config object");
    return 0;
  }
  if (shares == nullptr || !shares->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::GetNetShareList: cannot deserialize network shares config object");
    return 0;
  }
  // SetNetShareList sends this mark back. It is set after the list was read in full, so a failed
  // read does not pair old shares with a new mark.
  shares->SetReadMark(ReadMark(object.Get()));
  return 1;
}

int KVX_QuorvellaInterface::GetBatchCommand(const char* name, KVX_BatchCommand* command) {
  Received object;
  if (!GetBatchCommandObj(name, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetBatchCommand: cannot get batch command config object");
    return 0;
  }
  if (command == nullptr || !command->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::GetBatchCommand: cannot deserialize batch command config object");
    return 0;
  }
  // Kept for SetBatchCommand; AddBatchCommand does not send it.
  command->SetReadMark(ReadMark(object.Get()));
  return 1;
}

int KVX_QuorvellaInterface::StartBatchCommand(const char* name, KVX_BatchTaskList* tasks) {
  // Stands in for a null name in the log lines, where %s needs a string. The request itself gets
  // name as it was passed.
  const char* shown = name != nullptr ? name : "";
  Received object;
  if (!StartBatchCommand(name, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::StartBatchCommand: cannot start batch command - %s", shown);
    return 0;
  }
  // By now the server has accepted the start. A 0 from here on means only that the task list could
  // not be read, so starting again on it may run the command twice.
  if (tasks == nullptr || !tasks->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::StartBatchCommand: cannot deserialize batch task list for - %s", shown);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetBatchCommandTasks(const char* name, KVX_BatchTaskList* tasks) {
  const char* shown = name != nullptr ? name : "";
  Received object;
  if (!GetBatchCommandTasks(name, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::GetBatchCommandTasks: cannot get tasks for batch command - %s", shown);
    return 0;
  }
  if (tasks == nullptr || !tasks->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::GetBatchCommandTasks: cannot deserialize batch command tasks for - %s", shown);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetSpaceMonitorList(KVX_SpaceMonList* monitors, int addRunTimeData) {
  Received object;
  // Any nonzero flag is sent as 1. The same flag goes to Deserialize below, so what is asked for
  // and what is read agree.
  if (!GetSpaceMonitorListObj(object.Out(), addRunTimeData ? 1u : 0u)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetSpaceMonList: cannot get space monitor list");
    return 0;
  }
  if (monitors == nullptr || !monitors->Deserialize(object.Get(), addRunTimeData)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetSpaceMonList: cannot deserialize space mon list");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::GetSpaceMonitor(uint32_t monitorId, int addRunTimeData, KVX_SpaceMon* monitor) {
  Received object;
  if (!GetSpaceMonitorObj(monitorId, addRunTimeData ? 1u : 0u, object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetSpaceMonitor: cannot get space monitor - %" PRIu32,
               monitorId);
    return 0;
  }
  if (monitor == nullptr || !monitor->Deserialize(object.Get(), addRunTimeData)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetSpaceMonitor: cannot deserialize space monitor - %" PRIu32,
               monitorId);
    return 0;
  }
  // Kept for SetSpaceMonitor. GetSpaceMonitorList sets no marks itself, so a monitor meant for
  // editing is best fetched through this call.
  monitor->SetReadMark(ReadMark(object.Get()));
  return 1;
}

int KVX_QuorvellaInterface::GetUserList(KVX_KvpUserList* users) {
  Received object;
  if (!GetUserListObj(object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetUserList: cannot get user list");
    return 0;
  }
  if (users == nullptr || !users->Deserialize(object.Get())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetUserList: cannot deserialize user list");
    return 0;
  }
  return 1;
}

// ---- typed set and add calls
// The local object's name never travels: the operation names it.

int KVX_QuorvellaInterface::SetProductConfig(KVP_Config* config) {
  KVX_ConfigObj object("");
  // The pattern of the set and add calls: the caller's object is written into a local one, which
  // an untyped call then sends. A null or unwritable object ends the call before anything reaches
  // the server, so the stored state is untouched.
  if (config == nullptr || !config->Serialize(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to serialize product configuration.");
    return 0;
  }
  if (!SetProductConfig(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Error saving product configuration.");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::SetUserConfig(KVX_SizeConfigUser* user, uint32_t flags,
                                          const KVX_StoredSetAside* setAside) {
  KVX_ConfigObj object("");
  // setAside is optional. When given, it is written into the same object as the configuration, so
  // both travel in one request; if it cannot be added, neither is sent.
  if (user == nullptr || !user->Serialize(&object) || (setAside != nullptr && !setAside->AddTo(&object, nullptr))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to serialize configuration.");
    return 0;
  }
  if (!SetUserConfig(&object, flags)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Error saving configuration.");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::SetCustomRules(KVX_SearchRuleSet* rules) {
  KVX_ConfigObj object("");
  if (rules == nullptr || !rules->Serialize(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetCustomRules: Cannot serialize custom rules.");
    return 0;
  }
  // The results windows send the rules back when they close: rules left as
  // they were read are not sent, so another's later change is neither
  // undone nor refused for nothing.
  KVX_ConfigObj asRead("RuleSetObj");
  // The rules are written a second time under this name, and the mark of that is compared with the
  // one they were read at. If they are equal the call succeeds without a request. Rules without a
  // mark, or a second writing that fails, go on to be sent, so in doubt the server gets them.
  if (!rules->GetReadMark().empty() && rules->Serialize(&asRead) && KVX_ObjectMark(asRead) == rules->GetReadMark())
    return 1;
  // The mark goes into object after the comparison, which used the separate asRead, so the added
  // field cannot disturb it. This failure returns 0 without a line in the log.
  if (!SaysReadMark(&object, rules->GetReadMark())) return 0;
  if (!SetCustomRulesObj(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetCustomRules: Cannot set custom rules.");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::SetCommand(uint32_t commandId, KVX_SizeCommand* command) {
  KVX_ConfigObj object("CommandObj");
  if (command == nullptr || !command->Serialize(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot serialize command - %" PRIu32, commandId);
    return 0;
  }
  if (!SetCommandObj(commandId, &object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot update command - %" PRIu32, commandId);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::AddReport(uint32_t reportsMode, KVX_SizeReport* report, uint32_t* status,
                                      uint32_t* reportId, uint32_t* aheadSeconds, uint32_t* keepLast,
                                      uint32_t* pastKeep) {
  KVX_ConfigObj object("Report");
  if (report == nullptr || !report->Save(&object, nullptr)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::AddReport: cannot serialize report object");
    return 0;
  }
  uint32_t statusValue = 0;
  uint32_t idValue = KVX_NO_ID;
  // Local values take the place of a null status or reportId, so the call below gets a valid
  // pointer for both. The last three pointers are passed on as they are, null included.
  if (!AddReportObj(reportsMode, &object, status != nullptr ? status : &statusValue,
                    reportId != nullptr ? reportId : &idValue, aheadSeconds, keepLast, pastKeep)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::AddReport: cannot add report");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::AddPeriodicJob(const char* name, KVX_PeriodicJob* job) {
  const char* shown = name != nullptr ? name : "";
  KVX_ConfigObj object("PeriodicJob");
  if (job == nullptr || !job->Serialize(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::AddPeriodicJob: cannot serialize periodic job - %s", shown);
    return 0;
  }
  // A new job was not read from the server, so unlike in SetPeriodicJob no mark goes with it.
  if (!AddPeriodicJobObj(name, &object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::AddPeriodicJob: cannot add periodic job - %s", shown);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::SetPeriodicJob(uint32_t jobId, KVX_PeriodicJob* job) {
  KVX_ConfigObj object("PeriodicJob");
  // The order matters: Serialize fills the object first and the mark is added to it after that. If
  // either step fails, nothing is sent, so a job that has a mark is not saved without it.
  if (job == nullptr || !job->Serialize(&object) || !SaysReadMark(&object, job->GetReadMark())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetPeriodicJob: cannot serialize periodic job - %" PRIu32,
               jobId);
    return 0;
  }
  if (!SetPeriodicJobObj(jobId, &object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetPeriodicJob: cannot set periodic job - %" PRIu32, jobId);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::SetNetShareList(KVX_NetShareList* shares) {
  KVX_ConfigObj object("NetShares");
  // The whole list is sent, not single shares, so without the mark a save could undo a share
  // someone else added since the list was read.
  if (shares == nullptr || !shares->Serialize(&object) || !SaysReadMark(&object, shares->GetReadMark())) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::SetNetShareList: cannot serialize network shares list object");
    return 0;
  }
  if (!SetNetShareList(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetNetShareList: cannot set network shares list object");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::AddBatchCommand(const char* name, KVX_BatchCommand* command) {
  const char* shown = name != nullptr ? name : "";
  KVX_ConfigObj object("BatchCommand");
  if (command == nullptr || !command->Serialize(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::AddBatchCommand: cannot serialize batch command - %s", shown);
    return 0;
  }
  if (!AddBatchCommandObj(name, &object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::AddBatchCommand: cannot add batch command - %s", shown);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::SetBatchCommand(const char* name, KVX_BatchCommand* command) {
  const char* shown = name != nullptr ? name : "";
  KVX_ConfigObj object("BatchCommand");
  // An empty mark adds no field, so a command that was built locally and not fetched by
  // GetBatchCommand can still pass this step.
  if (command == nullptr || !command->Serialize(&object) || !SaysReadMark(&object, command->GetReadMark())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetBatchCommand: cannot serialize batch command - %s", shown);
    return 0;
  }
  if (!SetBatchCommandObj(name, &object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetBatchCommand: cannot set batch command - %s", shown);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::AddSpaceMonitor(KVX_SpaceMon* monitor) {
  KVX_ConfigObj object("SpaceMon");
  if (monitor == nullptr || !monitor->Serialize(&object, 0)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::AddSpaceMonitor: cannot serialize space monitor");
    return 0;
  }
  if (!AddSpaceMonitorObj(&object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::AddSpaceMonitor: cannot add space monitor");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaInterface::SetSpaceMonitor(uint32_t monitorId, KVX_SpaceMon* monitor) {
  KVX_ConfigObj object("SpaceMon");
  // monitorId alone says which stored monitor is replaced; the mark says which state of it the
  // change was made from.
  if (monitor == nullptr || !monitor->Serialize(&object, 0) || !SaysReadMark(&object, monitor->GetReadMark())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetSpaceMonitor: cannot serialize space monitor - %" PRIu32,
               monitorId);
    return 0;
  }
  if (!SetSpaceMonitorObj(monitorId, &object)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::SetSpaceMonitor: cannot set space monitor - %" PRIu32,
               monitorId);
    return 0;
  }
  return 1;
}

// ---- further calls

int KVX_QuorvellaInterface::GetDirectory(const char* path, const char* filter, uint32_t flags, uint32_t level,
                                         uint32_t updateAttributes, uint32_t* status, KVX_Directory* directory) {
  uint32_t scratch = 0;
  // Lets the lines below write *status without asking each time whether the caller wanted it.
  if (status == nullptr) status = &scratch;
  uint32_t listingStatus = 0;
  Received object;
  // A listing counts only when the request worked and its status is 1. Otherwise that status is
  // handed on as the reason; it is 0 if the request failed before setting one.
  if (!GetDirectory(path, filter, flags, level, updateAttributes, &listingStatus, object.Out()) ||
      listingStatus != 1) {
    *status = listingStatus;
    return 0;
  }
  // The server's status was 1 here, so the caller gets a code of its own for a listing that cannot
  // be read. A null directory ends here as well.
  if (directory == nullptr || !directory->Deserialize(object.Get())) {
    *status = KVX_ERR_BAD_CONTENT;
    return 0;
  }
  *status = listingStatus;
  return 1;
}

// Fetches a report as a file: asks the server for the file's name, downloads it to the temp
// folder, loads it and deletes the copy. With topOnly the quick load of the top is tried first and
// the whole report is the fallback. stop is handed to the download alone, so it does not cut short
// the loading that follows.
int KVX_QuorvellaInterface::GetLocalReport(uint32_t reportId, KVX_SizeReport* report, int topOnly,
                                           KVX_ProgressObj* stop) {
  char serverFile[KVX_PATH_SIZE] = {};
  if (!GetReportFileName(reportId, serverFile)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetLocalReport: cannot get report info for - %" PRIu32,
               reportId);
    return 0;
  }
  char folder[KVX_PATH_SIZE] = {};
  if (!KVX_GetTempDir(folder, sizeof folder, 1)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetLocalReport: cannot access temp directory");
    return 0;
  }
  // The name adds at most 26 characters to the folder: a slash, two numbers of up to 10 digits, an
  // underscore and the ending. With the closing zero that fits in the 32 extra bytes, so joined is
  // not cut.
  char joined[KVX_PATH_SIZE + 32];
  char localFile[KVX_PATH_SIZE] = {};
  // Process 4321 fetching report 17 uses 4321_17.qvx. The process id keeps two running clients
  // apart; within one process, two fetches of the same report at once would share the file.
  const int length = snprintf(joined, sizeof joined, "%s/%" PRIu32 "_%" PRIu32 ".qvx", folder, KVX_GetProcId(),
                              reportId);
  // Measured against KVX_PATH_SIZE and not the larger joined, because the result has to fit
  // localFile.
  if (length <= 0 || static_cast<size_t>(length) >= KVX_PATH_SIZE ||
      !KVX_NormalizePath(joined, localFile, sizeof localFile, 1)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetLocalReport: cannot access temp directory");
    return 0;
  }
  uint32_t error = 0;
  // Fetched in place, with no window to follow or cancel it, only for the
  // reports the caller judged small: a server that sends more for one is
  // refused at once, as a long download belongs under a progress window.
  KVX_NetTransport* transport = GetNetTransport();
  const uint64_t limit = transport->GetTransferLimit();
  // The smaller of the two limits holds, so a stricter one already set on the transport is not
  // loosened.
  transport->SetTransferLimit(std::min<uint64_t>(limit, KVX_IN_PLACE_REPORT_MAX));
  const int downloaded = transport->DownloadFile(serverFile, localFile, 1, &error, stop);
  // Put back before the outcome is looked at, so no return below can leave the low limit in force
  // for later transfers on this connection.
  transport->SetTransferLimit(limit);
  if (!downloaded) {
    // A cancel is the caller's own wish: it is logged as information, and GiveUpTransfer is left
    // to real failures.
    if (error == ECANCELED) {
      KVX_REPORT(KVX_LEVEL_INFO, "KVX_QuorvellaInterface::GetLocalReport: the download of %s was canceled", serverFile);
      return 0;
    }
    GiveUpTransfer("receiving the report file", error);
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetLocalReport: cannot download report file - %s",
               serverFile);
    return 0;
  }
  int loaded = 0;
  if (report != nullptr && topOnly) {
    loaded = KVX_LoadReportTop(localFile, report, &error);
    if (!loaded)
      KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_QuorvellaInterface::GetLocalReport: loading the whole report (ERR:%" PRIu32
                 ") - %s", error, localFile);
  }
  // Reached when the whole report was asked for or the top could not be loaded. With a null report
  // loaded stays 0, so the call reports a failure although the download worked.
  if (report != nullptr && !loaded) loaded = report->LoadCopy(localFile, 1, nullptr, &error);
  // error comes from the last load tried, so after a failed top load the text speaks of the whole
  // report's load.
  if (!loaded)
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetLocalReport: %s",
               RefusedReportText(reportId, report != nullptr ? report->GetLoadFailure() : std::string(), error).c_str());
  // Done whether or not the load worked, and last, because both loads read from this file.
  KVX_DeleteFile(localFile);
  return loaded ? 1 : 0;
}

// Finds the command's latest report through its status and fetches it with GetLocalReport, so the
// size limit and the temporary copy there apply here too.
int KVX_QuorvellaInterface::GetCommandReport(uint32_t commandId, KVX_SizeReport* report, int topOnly,
                                             uint32_t taskId, KVX_ProgressObj* stop) {
  uint32_t status = 0;
  uint32_t lastTaskId = KVX_NO_ID;
  // Starts as no id, so an answer that leaves it alone is taken as a command without reports and
  // not as report 0.
  uint32_t lastReportId = KVX_NO_ID;
  uint32_t totalFiles = 0;
  uint32_t errorCount = 0;
  if (!GetCommandStatusEx(commandId, &status, &lastTaskId, &lastReportId, &totalFiles, &errorCount, taskId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetCommandReport: cannot get status for command - %" PRIu32,
               commandId);
    return 0;
  }
  if (lastReportId == KVX_NO_ID) {
    KVX_REPORT(KVX_LEVEL_ERROR,
               "KVX_QuorvellaInterface::GetCommandReport: there are no reports for command - %" PRIu32, commandId);
    return 0;
  }
  // stop reaches only this download; the status request above runs without it.
  return GetLocalReport(lastReportId, report, topOnly, stop);
}

int KVX_QuorvellaInterface::GetCommandInfoList(KVX_List<uint32_t>* commands) {
  // Emptied before the request, so after a failure the caller does not see the commands of an
  // earlier call.
  if (commands != nullptr) commands->Clear();
  Received object;
  if (!GetCommandInfoList(object.Out())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaInterface::GetCommandInfoList: Cannot get command info list");
    return 0;
  }
  // Without a list the call still asks the server, and its result tells only whether the request
  // worked.
  if (commands == nullptr) return 1;
  for (KVX_Field* field = object.Get()->GetHead(); field != nullptr; field = field->GetNext()) {
    // The cast below is unchecked and holds only for node fields, so plain fields must be passed
    // over first.
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    const auto* command = static_cast<const KVX_ConfigObj*>(field);
    // Neither read below is checked, so a command that lacks an id or a name is still listed.
    // Fresh values for each command keep it from taking over those of the one before.
    uint32_t id = KVX_NO_ID;
    char name[KVX_NAME_SIZE] = {};
    command->GetField("Id", &id);
    command->GetField("Name", name, sizeof name);
    // Items keep the no-id value; the list's next id does not move.
    commands->AddItemToTail(id, name);
  }
  return 1;
}
