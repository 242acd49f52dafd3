#include "quorvella/KVX_QuorvellaSrv.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DebugLog.h"
#include "libplinth/KVX_Dir.h"
#include "libplinth/KVX_Directory.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/net/KVX_NetEnum.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/sys/KVX_Keyboard.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/export/KVX_SizeReporter.h"
#include "libqvmodel/config/KVX_StoredSetAside.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigTexts.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_BatchTaskList.h"
#include "libqvmodel/report/KVX_ReportClock.h"
#include "libtrestle/KVP_UserPermission.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "quorvella/KVX_HeldMessages.h"
#include "quorvella/KVX_Quorvella.h"
#include "quorvella/KVX_ToolInput.h"

namespace {

// A server short of CPU, or a full listen queue, answers a connect late:
// the tool waits a few seconds (the kernel's SYN retries at 1 and 3 s fit),
// then, after a pause, tries once more.
constexpr uint32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kConnectRetryPauseMs = 2000;
// Waits between status questions while a command runs: a share of the time
// it has run so far, within these bounds. A run learns of its end at most
// that share of its length late, and a long one is asked seldom.
constexpr uint32_t kFirstStatusPollMs = 5;
constexpr uint32_t kStatusPollMs = 100;
constexpr uint32_t kStatusPollShare = 20;
constexpr uint32_t kPollMs = 200;
constexpr uint32_t kBatchTestPauseMs = 1000;
// Batches of one second a tool tries names for before it gives up.
constexpr uint32_t kMaxBatchNames = 100;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
constexpr uint32_t kStatusFailed = 0;
constexpr uint32_t kStatusActive = 11;
constexpr uint32_t kStatusPaused = 12;
constexpr uint32_t kStatusCanceled = 17;
constexpr uint32_t kStatusCompletedErrors = 22;
constexpr uint32_t kReportExists = 100145;
constexpr const char* kDefaultLogin = "vovad";
constexpr const char* kDatabaseUnreachable =
    "The server cannot reach its SQL reports database: it is not set up or not available.\n";

// The server's one limit of a password, wherever it is set or sent.
const KVX_SecretSource kLoginSecret = {"password", "QUORVELLA_PASSWORD", "Password: ", KVX_PASSWORD_LENGTH,
                                       "characters"};
const KVX_SecretSource kUserSecret = {"user_password", "QUORVELLA_USER_PASSWORD", "New user's password: ",
                                      KVX_PASSWORD_LENGTH, "characters"};
// A share's password goes to the share's server, which decides; the
// server's share records keep it to a name's bytes.
const KVX_SecretSource kShareSecret = {"share_password", "QUORVELLA_SHARE_PASSWORD", "Share password: ",
                                       KVX_NAME_SIZE - 1, "bytes"};

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int IsDirectory(const char* path) { return KVX_IsPathExists(path) && !KVX_IsFileExists(path); }

int IsBusy(uint32_t status) { return status == kStatusActive || status == kStatusPaused; }

// A connect that failed for a time (no answer, or closed during the set-up).
int IsPassingConnectFailure(uint32_t status) {
  // A server whose places are all in use says so: one of them ends soon.
  return status == ETIMEDOUT || status == ECONNRESET || status == EPIPE || status == ECONNABORTED ||
         status == EAGAIN || status == KVX_ERR_NET_CLOSED || status == KVX_ERR_NET_TLS ||
         status == KVX_ERR_NET_SERVER_FULL || status == KVX_ERR_NET_ADDRESS_FULL;
}

// ESC on the terminal or Ctrl-C; only while a KVX_Keyboard lives.
int IsCancelRequested() {
  if (KVX_Keyboard::IsInterrupted()) return 1;
  while (KVX_KbHit())
    if (KVX_GetChar() == KVX_KEY_ESC) return 1;
  return 0;
}

// What a download is given to hear the tool's stop (IsCancelRequested)
// while a KVX_Keyboard lives.
class ToolStop : public KVX_ProgressObj {
 public:
  uint32_t GetProgress() override { return 0; }
  void SetProgress(uint32_t) override {}
  uint32_t GetProcessStatus() override { return 0; }
  const char* GetStatusString() override { return ""; }
  void Destroy() override {}
  int IsCancelRequested() override {
    if (!m_heard && ::IsCancelRequested()) m_heard = 1;
    return m_heard;
  }
  int Heard() const { return m_heard; }

 private:
  int m_heard = 0;
};

// "//host/share" or "\\host\share".
int IsShareName(const char* name) {
  return (name[0] == '/' && name[1] == '/') || (name[0] == '\\' && name[1] == '\\');
}

int PrintLeafFields(KVX_ConfigObj* object, const char* format) {
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
    printf(format, field->GetName(), KVX_VisibleText(field->GetValue()).c_str());
  }
  return 1;
}

// ": <reason>" when the server said why it refused the last request, else "".
std::string ReasonOf(const KVX_QuorvellaClient* peer) {
  if (peer == nullptr || peer->GetRefusalReason().empty()) return std::string();
  return ": " + KVX_VisibleText(peer->GetRefusalReason().c_str());
}

// Whether the connection has ended under a call that failed (the server
// closed it, or the tool gave up on an answer): no later call can do better.
int ConnectionLost(KVX_QuorvellaClient* peer) {
  KVX_NetTransport* transport = peer->GetNetTransport();
  return !transport->IsConnected() || transport->IsPeerGone();
}

// Said once when the connection ended a run, by what ended it (the server
// closed it, did not answer within the bound, sent what was not taken);
// rest ends the sentence.
void SayConnectionLost(const std::string& rest) {
  // Taken here: the run's end says it no second time.
  std::string failure = KVX_QuorvellaClient::TakeLastLinkFailure();
  // The sentence says the connection ended; the failure need not again.
  const std::string closed = ": the connection was closed";
  if (failure.size() > closed.size() && failure.compare(failure.size() - closed.size(), closed.size(), closed) == 0)
    failure.resize(failure.size() - closed.size());
  if (failure.empty())
    printf("The connection to the server ended%s.\n", rest.c_str());
  else
    printf("The connection to the server ended: %s%s.\n", KVX_VisibleText(failure.c_str()).c_str(), rest.c_str());
}

// What a run over numbered items (item: the word of one) left undone from
// number on: "; files 3 to 9 were not imported".
std::string LeftUndone(const char* item, uint32_t number, uint32_t count, const char* done) {
  if (count <= number) return "; " + std::string(item) + " " + std::to_string(number) + " was not " + done;
  return "; " + std::string(item) + "s " + std::to_string(number) + " to " + std::to_string(count) + " were not " + done;
}

// A step on a named object that must be in a state for it: prints the
// refusal, the failure (with the server's reason when peer gave one) or the
// done text, each a format for the name. 1 when the step was done.
template <typename Step>
int RunStep(const char* name, int ready, const char* refused, Step step, const char* failed, const char* done,
            const KVX_QuorvellaClient* peer = nullptr) {
  const std::string shown = KVX_VisibleText(name);
  name = shown.c_str();
  if (!ready) {
    printf(refused, name);
    return 0;
  }
  if (!step()) {
    char line[KVX_PATH_SIZE];
    snprintf(line, sizeof(line), failed, name);
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    printf("%s%s\n", text.c_str(), ReasonOf(peer).c_str());
    return 0;
  }
  printf(done, name);
  return 1;
}

// One line of a run over all commands: the skipped text when the command is
// not in a state for the step, else whether it was done. 0 only when the
// step failed; the run goes on and fails at the end.
template <typename Step>
int RunListedStep(const char* name, int ready, const char* skipped, Step step, const char* done, const char* failed) {
  const std::string shown = KVX_VisibleText(name);
  name = shown.c_str();
  if (!ready) {
    printf("%-28s - %s\n", name, skipped);
    return 1;
  }
  const int stepped = step() ? 1 : 0;
  printf("%-28s - %s\n", name, stepped ? done : failed);
  return stepped;
}

// Calls visit(id, name, status) for each of the server's commands, in its
// order. 0 when a command cannot be read (the rest are not visited) or a
// visit returned 0 (the rest still are).
template <typename Visit>
int ForEachCommand(KVX_QuorvellaInterface* client, uint32_t count, Visit visit) {
  int result = 1;
  for (uint32_t index = 0; index < count; ++index) {
    uint32_t id = 0;
    uint32_t status = 0;
    char name[KVX_NAME_SIZE] = "";
    if (!client->GetCommandInfo(index, &id, name, &status)) return 0;
    if (!visit(id, name, status)) result = 0;
  }
  return result;
}

// The batch command's process and tasks status; its counters are not used.
int GetBatchStatus(KVX_QuorvellaInterface* client, const char* name, uint32_t* processStatus,
                   uint32_t* tasksStatus) {
  uint32_t sessionId = 0, submitted = 0, completed = 0, errors = 0;
  return client->GetBatchCommandStatus(name, &sessionId, processStatus, tasksStatus, &submitted, &completed, &errors);
}

// Batch report formats in the order the options are tried.
struct BatchFormat {
  const char* option;
  uint32_t format;
  const char* extension;
};

const BatchFormat kBatchFormats[] = {
    {"save_html_reports", 0, "html"}, {"save_pdf_reports", 6, "pdf"}, {"save_text_reports", 1, "text"},
    {"save_csv_reports", 2, "csv"},   {"save_xml_reports", 5, "xml"},
};

}  // namespace

KVX_QuorvellaSrv::KVX_QuorvellaSrv(KVX_Quorvella* tool, KVP_Config* config, KVX_SizeConfigUser* user,
                                   KVX_InputList* inputs)
    : m_tool(tool), m_config(config), m_user(user), m_params(tool->GetParams()), m_inputs(inputs) {}

int KVX_QuorvellaSrv::GetText(const char* name, char* buffer, size_t size) const {
  buffer[0] = 0;
  return m_params->GetField(name, buffer, size) && buffer[0] != 0 ? 1 : 0;
}

int KVX_QuorvellaSrv::GetRequired(const char* name, char* buffer, size_t size, const char* missingText) const {
  if (GetText(name, buffer, size)) return 1;
  printf("%s", missingText);
  return 0;
}

int KVX_QuorvellaSrv::HasOption(const char* name) const {
  KVX_Field* field = nullptr;
  return m_params->GetFieldByName(name, &field) ? 1 : 0;
}

// ---- connection

int KVX_QuorvellaSrv::ConnectServer(KVX_QuorvellaInterface** out) {
  *out = nullptr;
  char host[KVX_NAME_SIZE];
  char user[KVX_NAME_SIZE];
  if (!GetText("host", host, sizeof(host))) KVX_StrnCpy(host, "localhost", sizeof(host));
  // The built-in login moved to the profile; an empty setting means its default.
  if (!GetText("user", user, sizeof(user))) {
    KVX_StrnCpy(user, m_user->GetConnectUserName(), sizeof(user));
    if (user[0] == 0) KVX_StrnCpy(user, kDefaultLogin, sizeof(user));
  }
  // No built-in password is ever sent: the given one, the profile's, or one
  // typed at the prompt (once per run, however often the run connects).
  static std::string typed;
  std::string password;
  const KVX_SecretFound given = KVX_ReadGivenSecret(m_params, kLoginSecret, &password);
  if (given == KVX_SecretFound::kFailed) return 0;
  if (given == KVX_SecretFound::kNone) {
    password = m_user->GetConnectPassword();
    if (!KVX_SecretFits(kLoginSecret, password, "The profile's connection")) return 0;
  }
  // Asked before the connection is opened: the server gives a login only
  // so long.
  if (password.empty()) password = typed;
  if (password.empty() && KVX_CanPrompt() && KVX_PromptSecret(kLoginSecret.prompt, &password)) {
    if (!KVX_SecretFits(kLoginSecret, password, "typed")) return 0;
    typed = password;
  }
  if (password.empty()) {
    printf("\nNo password for %s@%s: give it in a file with -password_file <file>, in the environment variable "
           "QUORVELLA_PASSWORD, or run on a terminal to be asked.\n",
           user, host);
    return 0;
  }
  uint32_t port = 0;
  if (!KVX_GetNumberOption(m_params, "port", &port)) port = m_user->GetConnectControlPort();
  if (port == 0) port = KVP_GetControlPort(m_config->GetProductType());

  std::unique_ptr<KVX_QuorvellaInterface> client(new (std::nothrow) KVX_QuorvellaInterface());
  uint32_t status = 0;
  // A port past 16 bits names no server; it is not cut to another one.
  int connected = client != nullptr && port <= UINT16_MAX &&
                  client->Connect(host, static_cast<uint16_t>(port), kConnectTimeoutMs, &status);
  // A first contact is asked with no connection open, then connected anew.
  if (!connected && client != nullptr && status == KVX_ERR_NET_CERT_UNKNOWN && KVX_AskFirstContact()) {
    connected = client->Connect(host, static_cast<uint16_t>(port), kConnectTimeoutMs, &status);
    if (!connected && status == KVX_ERR_NET_CERT_UNKNOWN && KVX_FirstContactChanged())
      status = KVX_ERR_NET_CERT_CHANGED;
  }
  // A server that did not answer in time or closed the connection at once
  // (full, or busy) may take it a little later; one that is not there, or
  // is not the server known, will not.
  if (!connected && client != nullptr && port <= UINT16_MAX && IsPassingConnectFailure(status)) {
    SleepMs(kConnectRetryPauseMs);
    connected = client->Connect(host, static_cast<uint16_t>(port), kConnectTimeoutMs, &status);
  }
  if (!connected) {
    char reason[KVX_NAME_SIZE] = "";
    if (client == nullptr) status = ENOMEM;
    else if (port > UINT16_MAX) status = EINVAL;
    // The server answered; only its certificate could not be kept.
    char server[KVX_NAME_SIZE + 32];
    snprintf(server, sizeof(server), "Quorvella Server @ %s:%" PRIu32, host, port);
    const std::string notStored = KVX_NetTlsNotStoredText(server);
    if (!notStored.empty())
      printf("\n%s\n", KVX_VisibleText(notStored.c_str()).c_str());
    else
      printf("\nCannot connect to Quorvella Server @ %s:%" PRIu32 ": %s\n", host, port,
             KVX_GetErrorDescr(status, reason, sizeof(reason)));
    return 0;
  }
  uint32_t loginStatus = 0;
  uint32_t userId = 0;
  uint32_t permissions = 0;
  if (!client->Login(user, password.c_str(), &loginStatus, &userId, &permissions)) {
    printf("\nCannot login to Quorvella Server - %s@%s\n", user, host);
    return 0;
  }
  if (loginStatus != 1) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Quorvella Server authentication failed.");
    // A wait says who waits and how long; retrying sooner changes nothing.
    if (client->IsRefusedWithReason())
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", client->GetLoginRefusal().c_str());
    else
      KVX_REPORT(KVX_LEVEL_ERROR, "Please, login with a valid user name and password.");
    return 0;
  }
  uint32_t productType = 0;
  char version[KVX_NAME_SIZE] = "";
  char serverHost[KVX_NAME_SIZE] = "";
  if (!client->GetServerInfo(&productType, version, serverHost)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get Quorvella Server info");
    return 0;
  }
  printf("Connected To: Quorvella Server v%s\n\n", KVX_VisibleText(version).c_str());
  fflush(stdout);
  *out = client.release();
  return 1;
}

std::unique_ptr<KVX_QuorvellaInterface> KVX_QuorvellaSrv::Connect() {
  KVX_QuorvellaInterface* client = nullptr;
  if (!ConnectServer(&client)) return nullptr;
  return std::unique_ptr<KVX_QuorvellaInterface>(client);
}

// ---- status and debug log

int KVX_QuorvellaSrv::ShowStatusObject(const char* format, int runs) {
  std::unique_ptr<KVX_ConfigObj> status;
  std::string leftBehind;
  std::string storesWaiting;
  {
    auto client = Connect();
    if (client == nullptr) return 0;
    KVX_ConfigObj* received = nullptr;
    if (!client->GetStatusObj(&received) || received == nullptr) return 0;
    status.reset(received);
    // The runs the system still holds after their stop, in the server's
    // words (a server that does not count them says nothing).
    KVX_ConfigObj* server = nullptr;
    KVX_ConfigObj* commands = nullptr;
    KVX_ConfigObj* monitors = nullptr;
    uint32_t count = 0;
    char words[256] = "";
    if (runs && client->GetStatusEx(&server, &commands, &monitors) && server != nullptr &&
        server->GetField("RunsLeftBehind", &count)) {
      server->GetField("RunsLeftBehindText", words, sizeof(words));
      leftBehind = count == 0 ? std::string("0") : KVX_VisibleText(words);
    }
    // The runs whose report waits on its reports disk.
    if (server != nullptr) {
      char waiting[4096] = "";
      if (server->GetField("ReportStoresWaiting", waiting, sizeof(waiting)) && waiting[0] != 0)
        storesWaiting = KVX_VisibleText(waiting);
    }
    for (KVX_ConfigObj* object : {server, commands, monitors})
      if (object != nullptr) object->Destroy();
  }
  PrintLeafFields(status.get(), format);
  if (!leftBehind.empty()) printf(format, "RunsLeftBehind", leftBehind.c_str());
  if (!storesWaiting.empty()) printf(format, "ReportStoresWaiting", storesWaiting.c_str());
  return 1;
}

int KVX_QuorvellaSrv::About() { return ShowStatusObject("%-20s %s\n", 0); }

int KVX_QuorvellaSrv::Status() { return ShowStatusObject("%-28s %s\n", 1); }

int KVX_QuorvellaSrv::DebugLog() {
  auto client = Connect();
  if (client == nullptr) return 0;
  KVX_DebugLog log(m_user, 1000);
  uint32_t sessionId = 0;
  if (!client->GetDebugLog(kAllBits, kAllBits, &sessionId, &log)) {
    printf("Cannot get server debug log%s.\n", ReasonOf(client.get()).c_str());
    return 0;
  }
  printf("Server Debug Log:\n\n");
  return log.Show(stdout);
}

int KVX_QuorvellaSrv::ClearDebugLog() {
  auto client = Connect();
  if (client == nullptr) return 0;
  if (!client->ClearDebugLog()) {
    printf("Cannot clear server debug log%s.\n", ReasonOf(client.get()).c_str());
    return 0;
  }
  return 1;
}

// ---- analysis commands

std::vector<std::pair<std::string, uint32_t>> KVX_QuorvellaSrv::SetAsideCommands(KVX_QuorvellaInterface* client) {
  KVX_ConfigObj* list = nullptr;
  if (!client->GetCommandList(&list) || list == nullptr) return {};
  std::unique_ptr<KVX_ConfigObj> owned(list);
  return KVX_StoredSetAside::ReadCommandIds(list);
}

std::unique_ptr<KVX_QuorvellaInterface> KVX_QuorvellaSrv::ConnectToCommand(const char* option, NamedCommand* command,
                                                                         int setAside) {
  if (!GetCommandName(option, command->name, sizeof(command->name))) return nullptr;
  auto client = Connect();
  if (client == nullptr) return nullptr;
  if (!client->GetCommandInfoByName(command->name, &command->id, &command->status)) {
    const auto held = setAside ? SetAsideCommands(client.get()) : std::vector<std::pair<std::string, uint32_t>>();
    for (const auto& [name, id] : held)
      if (name == command->name) {
        command->id = id;
        command->setAside = 1;
        return client;
      }
    // The server's reason when it gave one (two commands of the name).
    printf("Invalid command name - %s%s\n", KVX_VisibleText(command->name).c_str(), ReasonOf(client.get()).c_str());
    return nullptr;
  }
  return client;
}

std::unique_ptr<KVX_QuorvellaInterface> KVX_QuorvellaSrv::ConnectToCommandTask(const char* option,
                                                                             NamedCommand* command, int setAside) {
  auto client = ConnectToCommand(option, command, setAside);
  if (client == nullptr || command->setAside) return client;
  if (!client->GetCommandStatus(command->id, &command->status, &command->lastTask)) {
    printf("Cannot get command status.\n");
    return nullptr;
  }
  return client;
}

std::unique_ptr<KVX_QuorvellaInterface> KVX_QuorvellaSrv::ConnectForCommands(const char* none, uint32_t* count) {
  auto client = Connect();
  if (client == nullptr || !client->GetCommandCount(count)) return nullptr;
  if (*count == 0) printf("%s", none);
  return client;
}

int KVX_QuorvellaSrv::GetCommandName(const char* option, char* name, size_t size) const {
  return GetRequired(option, name, size, "\nCommand name is missing.\n");
}

int KVX_QuorvellaSrv::ShowCommands() {
  uint32_t count = 0;
  auto client = ConnectForCommands("No disk space analysis commands configured.\n\n", &count);
  if (client == nullptr) return 0;
  int shown = 1;
  if (count != 0) {
    printf("%" PRIu32 " Disk Space Analysis Command%s:\n\n", count, count == 1 ? "" : "s");
    shown = ForEachCommand(client.get(), count, [](uint32_t id, const char* name, uint32_t status) {
      char shortName[KVX_NAME_SIZE];
      KVX_BuildShortName(name, 36, shortName, sizeof(shortName));
      printf("%-3" PRIu32 " - %-40s %-10s\n", id, KVX_VisibleText(shortName).c_str(),
             KVX_CmdTool::GetStatusDescription(status));
      return 1;
    });
  }
  // Commands the server's start set aside stand in its profile, unused: said
  // after the list (a server of an earlier build sends none).
  KVX_ConfigObj* list = nullptr;
  if (!client->GetCommandList(&list) || list == nullptr) return shown;
  std::unique_ptr<KVX_ConfigObj> owned(list);
  const auto held = KVX_StoredSetAside::ReadCommands(list);
  if (held.empty()) return shown;
  printf("\nSet aside at the server's start (kept in its profile as stored, not in use):\n");
  for (const auto& [name, why] : held)
    printf("    %s - %s\n", KVX_VisibleText(name.c_str()).c_str(), KVX_VisibleText(why.c_str()).c_str());
  return shown;
}

int KVX_QuorvellaSrv::AddCommand() {
  char name[KVX_NAME_SIZE];
  if (!GetCommandName("server_add_command", name, sizeof(name))) return 0;
  if (m_inputs->Count() == 0) {
    printf("No input directories specified.\n");
    return 0;
  }
  // A folder no run could open is refused before it is stored.
  for (auto* item = m_inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetName() == nullptr || strlen(item->GetName()) <= KVX_PATH_MAX_BYTES) continue;
    printf("-dir: %s\n", KVX_TooLongText("The folder name", KVX_PATH_MAX_BYTES, "bytes").c_str());
    return 0;
  }
  auto client = Connect();
  if (client == nullptr) return 0;
  uint32_t exists = 0;
  uint32_t id = KVX_NO_ID;
  if (!client->IsCommandExists(name, &exists, &id)) {
    printf("Cannot check command status.\n");
    return 0;
  }
  if (exists != 0) {
    printf("%s - command already exists.\n", KVX_VisibleText(name).c_str());
    return 0;
  }
  // A file named as a folder is no folder that may come later: refused
  // before anything is added.
  for (auto* item = m_inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    uint32_t status = 0;
    KVX_Directory listing;
    if (!client->GetDirectory(item->GetName(), "\x01", 0, 0, 0, &status, &listing) && status == ENOTDIR) {
      printf("Cannot add command: %s on the server is a file, not a folder.\n",
             KVX_VisibleText(item->GetName()).c_str());
      return 0;
    }
  }
  if (!client->AddCommand(name, &id)) {
    printf("Cannot add command%s\n", ReasonOf(client.get()).c_str());
    return 0;
  }
  KVX_SizeCommand command(m_user);
  if (!client->GetCommand(id, &command)) {
    printf("Cannot access command\n");
    client->DeleteCommand(id);
    return 0;
  }
  if (!KVP_Command::CopyInputs(command.GetInputs(), m_inputs)) {
    printf("Cannot update command\n");
    client->DeleteCommand(id);
    return 0;
  }
  if (!client->SetCommand(id, &command)) {
    const std::string reason = ReasonOf(client.get());
    // No answer: the server may have taken the settings before the line
    // was lost. Asked again: the command as it stands says.
    if (reason.empty() && HoldsInputs(id, name)) {
      printf("%s - command added (the server's answer to the last step was lost; the command holds its "
             "folders).\n",
             KVX_VisibleText(name).c_str());
      return 1;
    }
    printf("Cannot update command%s\n", reason.c_str());
    client->DeleteCommand(id);
    return 0;
  }
  printf("%s - command added.\n", KVX_VisibleText(name).c_str());
  // Taken all the same (a folder may come later, a share be mounted), but a
  // folder the server cannot open now is said: every run would fail on it.
  // The filter lists nothing: only whether the folder opens is asked.
  for (auto* item = m_inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    uint32_t status = 0;
    KVX_Directory listing;
    if (client->GetDirectory(item->GetName(), "\x01", 0, 0, 0, &status, &listing) || status == 0) continue;
    char reason[KVX_NAME_SIZE];
    printf("Warning: the server cannot open the folder %s (%s): a run of the command fails while it cannot.\n",
           KVX_VisibleText(item->GetName()).c_str(), KVX_GetErrorDescr(status, reason, sizeof(reason)));
  }
  return 1;
}

int KVX_QuorvellaSrv::HoldsInputs(uint32_t id, const char* name) {
  auto client = Connect();
  uint32_t exists = 0, found = KVX_NO_ID;
  KVX_SizeCommand command(m_user);
  if (client == nullptr || !client->IsCommandExists(name, &exists, &found) || exists == 0 || found != id ||
      !client->GetCommand(id, &command) || command.GetInputs()->Count() != m_inputs->Count())
    return 0;
  auto* given = m_inputs->GetHead();
  for (auto* held = command.GetInputs()->GetHead(); held != nullptr && given != nullptr;
       held = held->GetNext(), given = given->GetNext())
    if (strcmp(held->GetName(), given->GetName()) != 0) return 0;
  return 1;
}

int KVX_QuorvellaSrv::CommandStatus() {
  NamedCommand command;
  auto client = ConnectToCommandTask("server_command_status", &command);
  if (client == nullptr) return 0;
  printf("%s - command is - %s\n\n", KVX_VisibleText(command.name).c_str(), KVX_CmdTool::GetStatusDescription(command.status));
  return 1;
}

int KVX_QuorvellaSrv::CommandDebugStatus() {
  NamedCommand command;
  auto client = ConnectToCommand("server_command_debug_status", &command);
  if (client == nullptr) return 0;
  KVX_ConfigObj* received = nullptr;
  if (!client->GetCommandDebugStatus(command.id, &received) || received == nullptr) return 0;
  std::unique_ptr<KVX_ConfigObj> object(received);
  return PrintLeafFields(object.get(), "%-20s: %s\n");
}

int KVX_QuorvellaSrv::CommandErrors() {
  NamedCommand command;
  auto client = ConnectToCommand("server_command_errors", &command);
  if (client == nullptr) return 0;
  KVX_ProcessLog log(m_config, m_user);
  if (!client->GetCommandErrors(command.id, &log)) return 0;
  return log.Show(stdout);
}

int KVX_QuorvellaSrv::ControlCommand(const char* option, Control control) {
  NamedCommand command;
  // One set aside at the server's start can only be deleted.
  auto client = ConnectToCommandTask(option, &command, control == Control::kDelete);
  if (client == nullptr) return 0;
  const char* name = command.name;
  const uint32_t status = command.status;
  const uint32_t lastTask = command.lastTask;
  const int hasTask = lastTask != KVX_NO_ID;
  const char* notActive = "%s - command is not active.\n";
  switch (control) {
    case Control::kStart: {
      uint32_t taskId = 0;
      const uint32_t startMode = HasOption("active") ? 1 : 0;
      return RunStep(name, !IsBusy(status), "%s - command is already running.\n",
                     [&] { return client->StartCommand(command.id, startMode, &taskId); },
                     "Cannot start command - %s\n", "%s - command started.\n\n", client.get());
    }
    case Control::kPause:
      return RunStep(name, status == kStatusActive && hasTask, notActive,
                     [&] { return client->PauseTask(lastTask); }, "Unable to pause command - %s\n",
                     "%s - command paused.\n\n", client.get());
    case Control::kResume:
      return RunStep(name, status == kStatusPaused && hasTask, notActive,
                     [&] { return client->ResumeTask(lastTask); }, "Unable to resume command - %s\n",
                     "%s - command resumed.\n\n", client.get());
    case Control::kStop:
      return RunStep(name, IsBusy(status) && hasTask, notActive, [&] { return client->StopTask(lastTask); },
                     "Unable to stop command: %s\n", "%s - command stopped.\n\n", client.get());
    case Control::kDelete:
      return RunStep(name, !IsBusy(status), "%s - command is active.\n",
                     [&] { return client->DeleteCommand(command.id); }, "Unable to delete command: %s\n",
                     "%s - command deleted.\n\n", client.get());
  }
  return 0;
}

int KVX_QuorvellaSrv::StartCommand() { return ControlCommand("server_start_command", Control::kStart); }
int KVX_QuorvellaSrv::PauseCommand() { return ControlCommand("server_pause_command", Control::kPause); }
int KVX_QuorvellaSrv::ResumeCommand() { return ControlCommand("server_resume_command", Control::kResume); }
int KVX_QuorvellaSrv::StopCommand() { return ControlCommand("server_stop_command", Control::kStop); }
int KVX_QuorvellaSrv::DeleteCommand() { return ControlCommand("server_delete_command", Control::kDelete); }

// A refused start or stop fails the whole run after the last line, so a
// script learns of it; commands that were merely busy or idle do not.
int KVX_QuorvellaSrv::StartAllCommands() {
  uint32_t count = 0;
  auto client = ConnectForCommands("No disk space analysis commands to start.\n\n", &count);
  if (client == nullptr) return 0;
  const uint32_t startMode = HasOption("active") ? 1 : 0;
  return ForEachCommand(client.get(), count, [&](uint32_t id, const char* name, uint32_t status) {
    uint32_t taskId = 0;
    return RunListedStep(name, !IsBusy(status), "command already active.",
                         [&] { return client->StartCommand(id, startMode, &taskId); }, "command started",
                         "cannot start command");
  });
}

int KVX_QuorvellaSrv::StopAllCommands() {
  uint32_t count = 0;
  auto client = ConnectForCommands("No disk space analysis commands to stop.\n\n", &count);
  if (client == nullptr) return 0;
  return ForEachCommand(client.get(), count, [&](uint32_t id, const char* name, uint32_t status) {
    return RunListedStep(name, IsBusy(status), "command is not active.", [&] { return client->StopCommand(id); },
                         "command stopped", "cannot stop command");
  });
}

int KVX_QuorvellaSrv::DeleteAllCommands() {
  auto client = Connect();
  if (client == nullptr) return 0;
  KVX_List<uint32_t> commands;
  if (!client->GetCommandInfoList(&commands)) return 0;
  const auto setAside = SetAsideCommands(client.get());
  if (commands.Count() == 0 && setAside.empty()) {
    printf("No disk space analysis commands to delete.\n\n");
    return 1;
  }
  int result = 1;
  for (KVX_ListItem<uint32_t>* item = commands.GetHead(); item != nullptr; item = item->GetNext()) {
    const uint32_t id = item->GetPayload();
    const char* name = item->GetName() != nullptr ? item->GetName() : "";
    uint32_t status = 0;
    uint32_t lastTask = 0;
    if (!client->GetCommandStatus(id, &status, &lastTask)) return 0;
    if (!RunListedStep(name, !IsBusy(status), "cannot delete active command.",
                       [&] { return client->DeleteCommand(id); }, "command deleted", "cannot delete command"))
      result = 0;
  }
  // So are those the server's start set aside.
  for (const auto& [name, id] : setAside)
    if (!RunListedStep(name.c_str(), 1, "", [&, id = id] { return client->DeleteCommand(id); },
                       "command deleted (set aside at the server's start)", "cannot delete command"))
      result = 0;
  return result;
}

int KVX_QuorvellaSrv::ExecuteCommand() {
  NamedCommand command;
  auto client = ConnectToCommandTask("server_execute_command", &command);
  if (client == nullptr) return 0;
  const uint32_t id = command.id;
  uint32_t taskId = 0;
  if (!RunStep(command.name, !IsBusy(command.status), "%s - command is already running.\n",
               [&] { return client->StartCommand(id, 1, &taskId); }, "Unable to start command: %s\n",
               "%s - command started.\n\n", client.get()))
    return 0;
  printf("Please Wait, Operation in Progress ... ");
  fflush(stdout);
  // The protocol tells of the end only when asked: often while the run is
  // young, so a short run ends soon too, then less and less often. Every
  // question names the run started here: a periodic job may start the
  // command again as it ends, and that run is not this one.
  const auto started = std::chrono::steady_clock::now();
  uint32_t status = 0;
  uint32_t lastTask = 0;
  do {
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const uint64_t share = static_cast<uint64_t>(ran.count()) / kStatusPollShare;
    SleepMs(static_cast<uint32_t>(std::clamp<uint64_t>(share, kFirstStatusPollMs, kStatusPollMs)));
    if (!client->GetCommandStatus(id, &status, &lastTask, taskId)) {
      printf("Cannot get command status.\n");
      return 0;
    }
  } while (status == kStatusActive);
  if (status == kStatusCanceled) {
    // Stopped while this waited (a stop of the command, the server's memory
    // guard): it has no results to show, but what it had scanned is kept.
    uint32_t reportId = KVX_NO_ID;
    uint32_t files = 0;
    uint32_t errors = 0;
    client->GetCommandStatusEx(id, &status, &lastTask, &reportId, &files, &errors, taskId);
    printf("Canceled.\n\n");
    if (reportId != KVX_NO_ID)
      printf("%s - the run was stopped; its report was kept as report %" PRIu32 ".\n",
             KVX_VisibleText(command.name).c_str(), reportId);
    else
      printf("%s - the run was stopped.\n", KVX_VisibleText(command.name).c_str());
    return 0;
  }
  printf("%s.\n\n", status == 1 ? "Ok" : "Error");
  if (status == kStatusFailed) {
    // A run that could not start its scan (an input folder that is gone)
    // has no results: its errors say why.
    KVX_ProcessLog failure(m_config, m_user);
    if (client->GetCommandErrors(id, &failure, taskId) && failure.GetErrorCount() > 0)
      m_tool->ShowProcessErrors(&failure);
    printf("%s - the run failed: it has no results.\n", KVX_VisibleText(command.name).c_str());
    return 0;
  }

  KVX_ConfigObj results("Results");
  if (!client->GetCommandResults(id, &results, taskId)) {
    printf("Cannot get command results.\n");
    return 0;
  }
  m_tool->ShowResults(&results);
  // Only the top of the tree is shown, so only that much of it is built.
  // A run whose report the server could not save has none to show: its
  // errors below say why.
  KVX_SizeReport report(m_config, m_user, m_params);
  // A stop (Esc, SIGINT, SIGTERM) ends the report's download under way and
  // leaves no partial file.
  ToolStop stop;
  int reported = 0;
  // A run with errors may have no report (one its disk could not take): its
  // errors below say why, and nothing is asked of a report that is not.
  int stored = 1;
  if (status == kStatusCompletedErrors) {
    uint32_t now = 0, files = 0, errors = 0, reportId = KVX_NO_ID;
    if (client->GetCommandStatusEx(id, &now, &lastTask, &reportId, &files, &errors, taskId) && reportId == KVX_NO_ID)
      stored = 0;
  }
  if (stored) {
    KVX_Keyboard keyboard;
    keyboard.StopOnTerminate();
    reported = client->GetCommandReport(id, &report, 1, taskId, &stop);
  }
  if (stop.Heard()) {
    printf("Operation Canceled.\n");
    return 0;
  }
  if (!reported && status != kStatusCompletedErrors) {
    printf("Cannot get command report.\n");
    return 0;
  }
  if (reported && !m_tool->ShowAnalysisResults(report.GetSizeTree())) return 0;
  if (status != kStatusCompletedErrors) return 1;
  // What the run could not read, as a local run shows it; the command then fails.
  KVX_ProcessLog log(m_config, m_user);
  // A report the server could not save is no input left unread: said so,
  // with the server's reason.
  int unread = 1;  // no entries: the status alone tells of inputs missed
  int unsaved = 0;
  int unlisted = 0;  // the report is stored, its index was not saved
  int failedAction = 0;
  std::string why;
  if (client->GetCommandErrors(id, &log, taskId) && log.GetErrorCount() > 0) {
    m_tool->ShowProcessErrors(&log);
    unread = 0;
    const size_t lead = strlen(KVX_SAVE_FAILURE_TEXT);
    for (auto* item = log.GetOperationList()->GetHead(); item != nullptr; item = item->GetNext()) {
      const char* text = item->GetPayload()->GetDescription();
      if (text != nullptr && ((strncmp(text, "Action ", 7) == 0 && strstr(text, " failed: ") != nullptr) ||
                              strncmp(text, KVX_ALWAYS_SAVE_FAILURE_TEXT, strlen(KVX_ALWAYS_SAVE_FAILURE_TEXT)) == 0 ||
                              strncmp(text, KVX_TASK_LOG_FAILURE_TEXT, strlen(KVX_TASK_LOG_FAILURE_TEXT)) == 0)) {
        // A post-analysis action ("Action <n> failed: <why>"), the "Always
        // Save" report or the task logs that failed at the run's end: shown
        // above; no input was missed.
        failedAction = 1;
      } else if (text == nullptr || strncmp(text, KVX_SAVE_FAILURE_TEXT, lead) != 0) {
        unread = 1;
      } else {
        unsaved = 1;
        const char* rest = text + lead;
        if (strncmp(rest, " index", 6) == 0) {
          unlisted = 1;
          rest += 6;
        }
        if (strncmp(rest, ": ", 2) == 0) why = rest + 2;
      }
    }
  }
  printf("\n");
  if (unsaved && unlisted) {
    printf("The report was stored on the server, but the server could not save its report index%s%s.\n",
           why.empty() ? "" : ": ", KVX_VisibleText(why.c_str()).c_str());
    m_tool->SetFailedSave();
  } else if (unsaved) {
    if (why.empty())
      printf("The report could not be saved on the server.\n");
    else
      printf("The report could not be saved on the server: %s.\n", KVX_VisibleText(why.c_str()).c_str());
    m_tool->SetFailedSave();
  }
  if (failedAction) m_tool->SetFailedSave();
  if (unread) m_tool->SetUnreadInputs();
  return 1;
}

// ---- reports

int KVX_QuorvellaSrv::GetReportsMode(uint32_t* mode) const {
  *mode = 0;
  char given[KVX_NAME_SIZE];
  // Only an absent option means the report files: an empty word names no store.
  if (!HasOption("mode")) return 1;
  GetText("mode", given, sizeof(given));
  char name[KVX_NAME_SIZE];
  KVX_StrnCpy(name, given, sizeof(name));
  KVX_StrToUpper(name);
  if (strcmp(name, "SQL") == 0) *mode = 1;
  else if (strcmp(name, "QVC") != 0) {
    printf("Invalid reports mode - %s: -mode takes QVC or SQL\n",
           given[0] != 0 ? KVX_VisibleText(given).c_str() : "\"\"");
    return 0;
  }
  return 1;
}

int KVX_QuorvellaSrv::GetReportsDirectory(const char* missingText, char* path, size_t size) const {
  if (!GetRequired("reports_dir", path, size, missingText)) return 0;
  if (!IsDirectory(path)) {
    printf("The specified reports directory does not exist.\n");
    return 0;
  }
  return 1;
}

std::unique_ptr<KVX_QuorvellaInterface> KVX_QuorvellaSrv::ConnectForReportIndex(uint32_t mode,
                                                                              KVX_SizeReportIndex* index) {
  auto client = Connect();
  if (client == nullptr) return nullptr;
  uint32_t reportsStatus = 0;
  HeldMessages held;
  if (!client->GetReportIndex(mode, &reportsStatus, index)) {
    // The server answers the database's list once the database has: a
    // database that does not answer keeps the server silent, not gone.
    if (mode == 1 && client->IsSilenceClosed()) {
      static_cast<void>(KVX_QuorvellaClient::TakeLastLinkFailure());
      printf("The server did not answer within %.0f s while it read its SQL reports database: the database it "
             "waits on may not be answering. Check the database (or give -reply_timeout more seconds).\n",
             KVX_QuorvellaClient::GetDefaultReplyBound() / 1000.0);
      return nullptr;
    }
    if (ConnectionLost(client.get())) {
      SayConnectionLost(" before it sent the report index");
      return nullptr;
    }
    // The server reads its database for the index: what failed there is
    // said once, in the tool's words, by the reason the server gave.
    const std::string reason = client->GetRefusalReason();
    // A database host that took the connection and did not answer is named
    // with its bound: a setting to mend, or a host to look at.
    const bool silent = reason.find("did not answer within") != std::string::npos;
    if (mode == 1 && !silent &&
        (reason.rfind("the database interface", 0) == 0 || reason.rfind("cannot connect", 0) == 0)) {
      printf("%s", kDatabaseUnreachable);
    } else if (mode == 1 && !reason.empty()) {
      printf("The server cannot list its SQL reports database%s.\n", ReasonOf(client.get()).c_str());
    } else {
      held.Replay();
      printf("Cannot get report index.\n");
    }
    return nullptr;
  }
  held.Replay();
  return client;
}

int KVX_QuorvellaSrv::ShowReports() {
  uint32_t mode = 0;
  if (!GetReportsMode(&mode)) return 0;
  KVX_SizeReportIndex index(m_config, m_user, m_params);
  auto client = ConnectForReportIndex(mode, &index);
  if (client == nullptr) return 0;
  // The index says so itself when it is empty.
  return index.Show(mode == 1);
}

int KVX_QuorvellaSrv::ExportReports() {
  char directory[KVX_PATH_SIZE];
  if (!GetReportsDirectory("Please, specify a directory to export reports to.\n", directory, sizeof(directory)))
    return 0;
  // The files are named here ("quorvella_report_<id>.qvr"): a folder too
  // deep for them is refused before anything is fetched, with the reason.
  constexpr size_t kExportNameBytes = sizeof("quorvella_report_4294967295.qvr") - 1;
  std::string room;
  if (!KVX_CheckFolderRoom(directory, kExportNameBytes, &room)) {
    printf("-reports_dir: the reports cannot be saved in this directory: %s.\n", room.c_str());
    return 0;
  }
  uint32_t mode = 0;
  if (!GetReportsMode(&mode)) return 0;
  KVX_SizeReportIndex index(m_config, m_user, m_params);
  auto client = ConnectForReportIndex(mode, &index);
  if (client == nullptr) return 0;
  const uint32_t count = index.Count();
  if (count == 0) {
    printf("No disk space analysis reports to export.\n");
    return 1;
  }
  printf("%" PRIu32 " - Disk Space Analysis Report%s (%s)\n\n", count, count == 1 ? "" : "s",
         mode == 1 ? "SQL" : "QVC");
  // The server sends the newest reports of its database: the rest is said.
  if (mode == 1) {
    const std::string gaps = KVX_SizeReportIndex::DescribeSqlListGaps(index.GetSqlListCounts(), count);
    if (!gaps.empty()) printf("%s\n\n", gaps.c_str());
  }
  // A report that fails is said and passed over; the run fails at the end.
  int result = 1;
  uint32_t number = 0;
  for (KVX_ListItem<KVX_SizeReportInfo*>* item = index.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* record = item->GetPayload();
    if (record == nullptr) continue;
    printf("Exporting Report %" PRIu32 " of %" PRIu32 " ... ", ++number, count);
    fflush(stdout);
    KVX_SizeReport report(m_config, m_user, m_params);
    int downloaded = 0;
    {
      // A refusal is said once, in the line below with the server's reason.
      HeldMessages held;
      downloaded = client->GetReport(mode, record->GetReportId(), &report);
      if (!downloaded && ConnectionLost(client.get())) {
        printf("Not Exported\n");
        SayConnectionLost(LeftUndone("report", number, count, "exported"));
        return 0;
      }
      if (!downloaded && client->GetRefusalReason().empty()) held.Replay();
    }
    if (!downloaded) {
      printf("Cannot download report - %" PRIu32 "%s\n", record->GetReportId(), ReasonOf(client.get()).c_str());
      result = 0;
      continue;
    }
    char name[KVX_NAME_SIZE];
    snprintf(name, sizeof(name), "quorvella_report_%.6" PRIu32 ".qvr", record->GetReportId());
    char joined[KVX_PATH_SIZE];
    char path[KVX_PATH_SIZE];
    uint32_t error = 0;
    // Saved privately, then put at the name made up here, which is never
    // replaced: another file there (an earlier export of another server's
    // report of that id) is kept and the report named. A failure is said
    // once, on the line below with its reason.
    std::string staged, why;
    int placed = KVX_SizeReportProcess::kPlaceFailed;
    {
      HeldMessages held;
      if (!KVX_JoinPath(directory, name, joined, sizeof(joined)) || !KVX_NormalizePath(joined, path, sizeof(path))) {
        why = "the name does not fit";
      } else if (!KVX_SizeReportProcess::MakeTempCopy(record->GetReportId(), "part", &staged)) {
        why = "no private temporary file can be made";
      } else if (!report.Save(staged.c_str(), nullptr, nullptr, &error, KVX_ATOMIC_MADE_UP)) {
        char reason[KVX_NAME_SIZE];
        why = error != 0 ? KVX_GetErrorDescr(error, reason, sizeof(reason)) : "";
      } else {
        placed = KVX_SizeReportProcess::PlaceFile(staged.c_str(), path, &why);
      }
      if (!staged.empty()) unlink(staged.c_str());
    }
    if (placed == KVX_SizeReportProcess::kPlaceKept) {
      printf("Not Exported: %s, which is kept as it is.\n", why.c_str());
      result = 0;
      continue;
    }
    if (placed == KVX_SizeReportProcess::kPlaceAlreadyThere) {
      printf("Already Exported\n");
      continue;
    }
    if (placed == KVX_SizeReportProcess::kPlaceFailed) {
      if (why.rfind("Cannot save report file - ", 0) == 0) why = why.substr(strlen("Cannot save report file - "));
      else why = std::string(joined) + (why.empty() ? "" : ": ") + why;
      printf("Cannot save report file - %s\n", why.c_str());
      result = 0;
      continue;
    }
    printf("OK\n");
  }
  return result;
}

int KVX_QuorvellaSrv::ImportReports() {
  char directory[KVX_PATH_SIZE];
  if (!GetReportsDirectory("Please, specify a directory to import reports from.\n", directory, sizeof(directory)))
    return 0;
  uint32_t mode = 0;
  if (!GetReportsMode(&mode)) return 0;
  KVX_Dir listing;
  uint32_t error = 0;
  if (!listing.Parse(directory, "*.qvr", 0, 0, 0, &error)) {
    printf("Cannot parse reports directory - %s\n", directory);
    return 0;
  }
  std::vector<std::string> files;
  for (KVX_ListItem<KVX_DirEntry*>* item = listing.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_DirEntry* entry = item->GetPayload();
    if (entry != nullptr && !entry->IsDirectory()) files.emplace_back(entry->GetFullPath());
  }
  if (files.empty()) {
    printf("No report files in the reports directory - %s\n", directory);
    return 0;
  }
  // Past "Keep Last Database Reports": said once, after the last file.
  uint32_t keepLast = 0, pastKeep = 0;
  // A database the server cannot reach is said before the first file.
  KVX_SizeReportIndex probe(m_config, m_user, m_params);
  auto client = mode == 1 ? ConnectForReportIndex(mode, &probe) : Connect();
  if (client == nullptr) return 0;
  const uint32_t count = static_cast<uint32_t>(files.size());
  int result = 1;
  for (uint32_t number = 1; number <= count; ++number) {
    const char* file = files[number - 1].c_str();
    printf("Importing Report %" PRIu32 " of %" PRIu32 " ... ", number, count);
    fflush(stdout);
    KVX_SizeReport report(m_config, m_user, m_params);
    // A file that fails is said and passed over; the run fails at the end.
    // Another user's report is no import of this user's own: refused by name.
    std::string why;
    if (!KVX_CheckOwnFile(file, "report file", &why)) {
      printf("Not Imported: %s\n", KVX_VisibleText(why.c_str()).c_str());
      result = 0;
      continue;
    }
    if (!report.Load(file, 1, nullptr, &error)) {  // file-calls: allowed, judged just before
      printf("Cannot load report file - %s\n", file);
      result = 0;
      continue;
    }
    // Asked in the store the report goes to, with the label it would be stored under.
    uint32_t existing = KVX_NO_ID;
    if (!client->IsReportStored(mode, report.GetDate(), report.GetTime(), report.GetHostName(),
                                report.GetStoredLabel(), report.GetInputSignature(), report.GetAbsTime(), &existing)) {
      if (ConnectionLost(client.get())) {
        printf("Not Imported\n");
        SayConnectionLost(LeftUndone("file", number, count, "imported"));
        return 0;
      }
      printf("Cannot communicate with Quorvella Server\n");
      result = 0;
      continue;
    }
    if (existing != KVX_NO_ID) {
      printf("Already Exists\n");
      continue;
    }
    uint32_t status = 0;
    uint32_t reportId = KVX_NO_ID;
    uint32_t ahead = 0, keep = 0, past = 0;
    HeldMessages held;
    if (!client->AddReport(mode, &report, &status, &reportId, &ahead, &keep, &past)) {
      const std::string reason = ReasonOf(client.get());
      // A server that stopped, or a database it cannot reach, refuses every
      // file alike: said once, on its own line, and the run ends there.
      uint32_t reportsStatus = 0;
      int unreachable = 0;
      if (mode == 1 && !ConnectionLost(client.get()))
        unreachable = !client->GetReportIndex(mode, &reportsStatus, &probe);
      if (ConnectionLost(client.get())) {
        // Sent, and the tool stopped waiting for the answer: the server (its
        // database) may store it still.
        if (client->GetStatusCode() == ETIMEDOUT || client->IsSilenceClosed()) {
          printf("May Have Been Stored\n");
          SayConnectionLost("; file " + std::to_string(number) +
                            " may have been stored: the server had it when the tool stopped waiting" +
                            (number < count ? LeftUndone("file", number + 1, count, "imported") : std::string()));
          return 0;
        }
        printf("Not Imported\n");
        SayConnectionLost(LeftUndone("file", number, count, "imported"));
        return 0;
      }
      if (unreachable) {
        // A host that took the connection and never answered is named with
        // its bound, as the server said it.
        if (reason.find("did not answer within") != std::string::npos)
          printf("Not Imported\nThe server cannot store into its SQL reports database%s.\n", reason.c_str());
        else
          printf("Not Imported\n%s", kDatabaseUnreachable);
        return 0;
      }
      // A refusal is said once, with the server's reason.
      if (reason.empty()) held.Replay();
      printf("Cannot import report file - %s%s\n", file, reason.c_str());
      result = 0;
      continue;
    }
    held.Replay();
    if (status == 1) {
      printf("OK\n");
      if (past != 0) {
        pastKeep = past;
        keepLast = keep;
      }
      // Its host's clock ran ahead: the report would count as the newest.
      if (ahead != 0)
        printf("Warning: %s (host %s, %s %s) was made %s ahead of the server's clock.\n", file,
               KVX_VisibleText(report.GetHostName()).c_str(), KVX_VisibleText(report.GetDate()).c_str(),
               KVX_VisibleText(report.GetTime()).c_str(), KVX_AheadText(ahead).c_str());
    } else if (status == kReportExists) {
      printf("Already Exists\n");
    } else {
      printf("Invalid Status Code - %" PRIu32 "\n", status);
      result = 0;
    }
  }
  if (pastKeep != 0)
    printf("%s\n", KVX_PastKeepText(keepLast, pastKeep).c_str());
  return result;
}

int KVX_QuorvellaSrv::DeleteReport() {
  uint32_t id = 0;
  if (!KVX_GetNumberOption(m_params, "id", &id)) {
    printf("Please, specify the report Id\n");
    return 0;
  }
  auto client = Connect();
  if (client == nullptr) return 0;
  // The server answers a delete of an id it does not hold as done: ask first,
  // so that a wrong id is not reported as deleted.
  KVX_ConfigObj* info = nullptr;
  const int known = client->GetReportInfoObj(id, &info) && info != nullptr;
  std::unique_ptr<KVX_ConfigObj> owned(info);
  if (!known) {
    printf("Cannot delete report - %" PRIu32 ": the server lists no report of that id.\n", id);
    return 0;
  }
  // A delete the server cannot keep (its index unsaved, the file not its
  // own) is refused there, with the reason; an older server keeps it in its log.
  if (!client->DeleteReport(0, id)) {
    const std::string reason = ReasonOf(client.get());
    printf("Cannot delete report - %" PRIu32 "%s\n", id,
           reason.empty() ? ": the server refused; its log tells why." : reason.c_str());
    return 0;
  }
  printf("Disk space analysis report %" PRIu32 " deleted.\n", id);
  return 1;
}

int KVX_QuorvellaSrv::ProcessReports(int archive, int oldOnly) {
  char directory[KVX_PATH_SIZE] = "";
  if (archive &&
      !GetReportsDirectory("Please, specify a directory to archive reports to.\n", directory, sizeof(directory)))
    return 0;
  KVX_SizeReportIndex index(m_config, m_user, m_params);
  auto client = ConnectForReportIndex(0, &index);
  if (client == nullptr) return 0;
  // Records of the index, which outlives the loader.
  KVX_List<KVX_SizeReportInfo*> reports;
  for (KVX_ListItem<KVX_SizeReportInfo*>* item = index.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    if (record == nullptr || (oldOnly && !index.IsOldReport(record))) continue;
    if (!reports.AddItemToTail(record, record->GetReportId())) return 0;
  }
  if (reports.Count() == 0) {
    if (archive)
      printf(oldOnly ? "No old disk space analysis reports to archive.\n" : "No disk space analysis reports to archive.\n");
    else
      printf(oldOnly ? "No old disk space analysis reports to delete.\n" : "No disk space analysis reports to delete.\n");
    return 1;
  }
  // Heard from before the work starts: a stop (Esc, SIGINT, SIGTERM) ends
  // the download under way and leaves no partial file.
  KVX_Keyboard keyboard;
  keyboard.StopOnTerminate();
  KVX_SizeReportLoader loader(m_config, m_user, m_params, client.get());
  if (!(archive ? loader.ArchiveReports(&reports, directory) : loader.DeleteReports(&reports))) {
    printf(archive ? "Cannot archive disk space analysis reports.\n" : "Cannot delete disk space analysis reports.\n");
    return 0;
  }
  // Each new progress text on a line of its own, so a log or a pipe reads
  // them as a terminal shows them.
  std::string shown;
  auto show = [&shown](const std::string& text) {
    if (text == shown) return;
    printf("%s\n", KVX_VisibleText(text.c_str()).c_str());
    fflush(stdout);
    shown = text;
  };
  while (loader.GetProcessStatus() == KVX_PROC_RUNNING) {
    show(loader.GetStatusString());
    SleepMs(kPollMs);
    if (IsCancelRequested()) {
      loader.StopAll();
      // Said at once: the report under way is finished before the tool ends.
      printf("Operation Canceled.\n");
      fflush(stdout);
      return 0;
    }
  }
  show(loader.GetStatusString());
  // A report whose archive name held another file stays on the server,
  // and the file there as it was: each is named, and the run fails.
  const auto kept = loader.GetKeptReports();
  for (const auto& report : kept)
    printf("Report %" PRIu32 " was not archived: %s, which is kept as it is; the report stays on the server.\n",
           report.first, KVX_VisibleText(report.second.c_str()).c_str());
  const int done = loader.GetProcessStatus() == 1;
  // A run that failed part way says which reports left the server and
  // where they are, and which stay.
  if (archive && !done) {
    const auto archived = loader.GetArchivedReports();
    for (const auto& report : archived)
      printf("Report %" PRIu32 " was archived to %s and taken off the server.\n", report.first,
             KVX_VisibleText(report.second.c_str()).c_str());
    for (KVX_ListItem<KVX_SizeReportInfo*>* item = reports.GetHead(); item != nullptr; item = item->GetNext()) {
      const uint32_t id = item->GetPayload()->GetReportId();
      auto same = [id](const std::pair<uint32_t, std::string>& report) { return report.first == id; };
      if (std::none_of(archived.begin(), archived.end(), same) && std::none_of(kept.begin(), kept.end(), same))
        printf("Report %" PRIu32 " was not archived; it stays on the server.\n", id);
    }
  }
  return done && kept.empty() ? 1 : 0;
}

int KVX_QuorvellaSrv::ArchiveOldReports() { return ProcessReports(1, 1); }
int KVX_QuorvellaSrv::ArchiveAllReports() { return ProcessReports(1, 0); }
int KVX_QuorvellaSrv::DeleteOldReports() { return ProcessReports(0, 1); }
int KVX_QuorvellaSrv::DeleteAllReports() { return ProcessReports(0, 0); }

int KVX_QuorvellaSrv::AnalyzeReports(uint32_t analysis) {
  const int hosts = analysis == KVX_VIEW_ANALYSIS_HOSTS;
  char pdf[KVX_PATH_SIZE];
  const int savePdf = GetText("save_pdf_report", pdf, sizeof(pdf));
  // Checked before the analysis: a file there that is no report of the
  // tool's is replaced only when asked.
  if (savePdf && pdf[0] != 0 && !HasOption("overwrite") && KVX_IsOtherThanReport(pdf, KVP_REPORT_FORMAT_PDF)) {
    printf("Cannot save the report (-save_pdf_report %s): it already exists and is not a %s report; give -overwrite "
           "to replace it.\n",
           pdf, KVP_GetProductName(KVP_PRODUCT_TYPE));
    return 0;
  }
  KVX_SizeReportView view(nullptr, 0);
  {
    auto client = Connect();
    if (client == nullptr) return 0;
    uint32_t viewId = KVX_NO_ID;
    if (!client->AddReportView(0, 0, 0, 0, "", &viewId)) {
      printf("Cannot create reports view.\n");
      return 0;
    }
    if (!client->AnalyzeReports(viewId, analysis)) {
      printf(hosts ? "Cannot perform hosts analysis operation.\n" : "Cannot perform users analysis operation.\n");
      client->DeleteReportView(viewId);
      return 0;
    }
    if (!client->GetReportView(viewId, &view)) {
      printf(hosts ? "Cannot get hosts analysis results.\n" : "Cannot get users analysis results.\n");
      client->DeleteReportView(viewId);
      return 0;
    }
    client->DeleteReportView(viewId);
  }
  printf(hosts ? "Hosts Analysis Operation Completed.\n\n" : "Users Analysis Operation Completed.\n\n");
  const uint32_t count = hosts ? view.GetHosts()->Count() : view.GetUsers()->Count();
  if (count <= 1) {
    if (hosts)
      printf("No hosts analysis results to display.\nPlease, analyze disk space usage in two or more hosts and try "
             "again.\n");
    else
      printf("No users analysis results to display.\nPlease, enable processing of user names and try again.\n");
    return 1;
  }
  printf(hosts ? "%" PRIu32 " - Unique Hosts In the Reports Database.\n\n"
               : "%" PRIu32 " - Unique Users In the Reports Database.\n\n",
         count);
  if (hosts)
    view.ShowHosts();
  else
    view.ShowUsers();
  if (!savePdf) return 1;
  // A document that could not be written fails the run; the writer said why.
  return hosts ? view.SaveHostsReport(m_config, m_user, pdf) : view.SaveUsersReport(m_config, m_user, pdf);
}

int KVX_QuorvellaSrv::AnalyzeHosts() { return AnalyzeReports(KVX_VIEW_ANALYSIS_HOSTS); }

int KVX_QuorvellaSrv::AnalyzeUsers() { return AnalyzeReports(KVX_VIEW_ANALYSIS_USERS); }

// ---- batch analysis

int KVX_QuorvellaSrv::StopBatch(KVX_QuorvellaInterface* client, const char* name) {
  if (!client->StopBatchCommand(name)) return 0;
  for (;;) {
    uint32_t processStatus = 0, tasksStatus = 0;
    if (!GetBatchStatus(client, name, &processStatus, &tasksStatus)) return 0;
    if (processStatus != kStatusActive) return 1;
    SleepMs(kPollMs);
  }
}

int KVX_QuorvellaSrv::BatchAnalyze(KVX_QuorvellaInterface* client, int* canceled) {
  *canceled = 0;
  char commandName[KVX_NAME_SIZE];
  if (!GetRequired("command", commandName, sizeof(commandName),
                   "Please, specify a disk space analysis command name.\n"))
    return 0;
  // The list is taken whole, however many hosts it names.
  KVX_Field* serverField = nullptr;
  const char* servers = m_params->GetFieldByName("server", &serverField) && serverField != nullptr
                            ? serverField->GetValue()
                            : "";
  std::vector<std::string> hosts;
  if (!KVX_SplitHostList("server", servers, &hosts)) return 0;
  if (hosts.empty()) {
    printf("Please, specify one or more servers to analyze disk space in.\n");
    return 0;
  }
  const BatchFormat* format = nullptr;
  char directory[KVX_PATH_SIZE] = "";
  for (const BatchFormat& candidate : kBatchFormats) {
    if (!HasOption(candidate.option)) continue;
    format = &candidate;
    // Its length was judged with the other options: it is read whole.
    if (!GetText(candidate.option, directory, sizeof(directory)) || !IsDirectory(directory)) {
      printf("Please, specify an existing directory to save report files in.\n");
      return 0;
    }
    // Each report file is named here: the folder must leave room for the names.
    char normal[KVX_PATH_SIZE];
    std::string room;
    const size_t madeName =
        sizeof("Quorvella Report 4294967295 (2026-12-16 052214).") - 1 + strlen(candidate.extension);
    if (KVX_NormalizePath(directory, normal, sizeof(normal)) && !KVX_CheckFolderRoom(normal, madeName, &room)) {
      printf("Cannot save the reports (-%s): the folder has no room for the report files' names: %s.\n",
             candidate.option, room.c_str());
      return 0;
    }
    break;
  }

  printf("Searching Network Shares ...\n\n");
  fflush(stdout);
  KVX_BatchCommand batch;
  // One task, and so one report, per share.
  batch.SetProcessMode(1);
  // A server that could not be asked (silent, refusing, unknown) is said,
  // and is no server without shares.
  uint32_t unanswered = 0;
  for (const std::string& hostName : hosts) {
    const char* host = hostName.c_str();
    KVX_ConfigObj shares("ShareList");
    uint32_t error = 0;
    if (!KVX_EnumNetworkDrives(host, 0, &shares, &error)) {
      printf("Cannot list the network shares of %s: %s\n", KVX_VisibleText(host).c_str(),
             KVX_ErrorWords(error).c_str());
      ++unanswered;
      continue;
    }
    std::vector<std::string> names;
    for (KVX_Field* field = shares.GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() == KVX_FIELD_TYPE_LEAF) continue;
      char remote[KVX_NAME_SIZE] = "";
      if (static_cast<KVX_ConfigObj*>(field)->GetField("RemoteName", remote, sizeof(remote)) && remote[0] != 0)
        names.emplace_back(remote);
    }
    const uint32_t listed = shares.GetFieldCount();
    if (listed == 0) continue;
    printf("%" PRIu32 " - network share%s detected on - %s\n", listed, listed == 1 ? "" : "s", host);
    KVX_BatchHost* batchHost = nullptr;
    if (!batch.AddHost(host, &batchHost) || batchHost == nullptr) {
      printf("Cannot add host '%s' to batch command.\n", host);
      return 0;
    }
    for (const std::string& name : names) batchHost->AddShare(name.c_str());
  }
  printf("\n");
  if (batch.GetShareCount() == 0 && unanswered != 0) {
    printf("No network shares detected: %" PRIu32 " of %zu servers could not be asked.\n", unanswered, hosts.size());
    return 0;
  }
  if (batch.GetShareCount() == 0) {
    printf("No accessible network shares detected.\n");
    return 1;
  }

  uint32_t exists = 0;
  uint32_t commandId = KVX_NO_ID;
  if (!client->IsCommandExists(commandName, &exists, &commandId)) {
    printf("Cannot check if disk space analysis command exists.\n");
    return 0;
  }
  if (exists == 0) {
    printf("Invalid disk space analysis command name - %s\n", commandName);
    return 0;
  }
  if (!batch.AddCommand(commandId, commandName)) {
    printf("Cannot add disk space analysis command to the batch command.\n");
    return 0;
  }
  char now[KVX_NAME_SIZE];
  KVX_GetDateTimeStringEx(now, sizeof(now), "-", "");
  // The name is the time to the second: batches started in the same second
  // (two cron lines) each take the first free one of "<name> (2)", "(3)" ...
  // A name another tool takes between the look and the add is passed too.
  const std::string baseName = std::string("Batch Disk Space Analysis (") + now + ")";
  char batchName[KVX_NAME_SIZE];
  int added = 0;
  for (uint32_t number = 1; number <= kMaxBatchNames && !added; ++number) {
    const std::string name = number == 1 ? baseName : baseName + " (" + std::to_string(number) + ")";
    KVX_StrnCpy(batchName, name.c_str(), sizeof(batchName));
    uint32_t taken = 0;
    if (!client->IsBatchCommandExists(batchName, &taken)) break;
    if (taken) continue;
    batch.SetCommandName(batchName);
    KVX_ConfigObj object("BatchCommand");
    if (!batch.Serialize(&object)) break;
    added = client->AddBatchCommandObj(batchName, &object);
    if (!added && (!client->IsBatchCommandExists(batchName, &taken) || !taken)) break;
  }
  if (!added) {
    printf("Cannot add batch disk space analysis command%s\n", ReasonOf(client).c_str());
    return 0;
  }
  KVX_BatchTaskList started;
  if (!client->StartBatchCommand(batchName, &started)) {
    printf("Cannot start batch disk space analysis command.");
    return 0;
  }
  printf("%s - batch disk space analysis command started (%" PRIu32 " Task%s)\n",
         KVX_VisibleText(batchName).c_str(), started.Count(),
         started.Count() == 1 ? "" : "s");
  // Ctrl-C is taken from here on: once the wait is announced, an interrupt
  // stops the batch instead of leaving it running on the server.
  KVX_Keyboard keyboard;
  printf("\nPlease Wait, Analysis In Progress ...\n\n");
  fflush(stdout);

  uint32_t processStatus = 0, tasksStatus = 0;
  if (!GetBatchStatus(client, batchName, &processStatus, &tasksStatus)) {
    printf("Cannot get batch disk space analysis command status.\n");
    return 0;
  }
  // The first round reads the tasks unless nothing has changed yet.
  uint32_t seenTasksStatus = 0;
  for (;;) {
    if (tasksStatus != seenTasksStatus) {
      seenTasksStatus = tasksStatus;
      KVX_BatchTaskList current;
      if (!client->GetBatchCommandTasks(batchName, &current)) {
        printf("Cannot get batch disk space analysis command tasks\n");
        return 0;
      }
      KVX_ListItem<KVX_BatchTask*>* item = started.GetHead();
      while (item != nullptr) {
        KVX_ListItem<KVX_BatchTask*>* next = item->GetNext();
        const uint32_t taskId = item->GetId();
        KVX_BatchTask* task = nullptr;
        if (!current.GetTask(taskId, &task) || task == nullptr) {
          printf("Invalid batch task id - %" PRIu32 "\n", taskId);
          started.DeleteTask(taskId);
          item = next;
          continue;
        }
        if (!task->IsCompleted()) {
          item = next;
          continue;
        }
        const uint32_t reportId = task->GetReportId();
        if (reportId == KVX_NO_ID) {
          printf("%" PRIu32 " - Disk Space Analysis Task Completed Without Results\n", taskId);
        } else {
          KVX_SizeReportInfo info;
          if (!client->GetReportInfoObj(reportId, &info)) {
            printf("Cannot get report info for batch task - %" PRIu32 "\n", taskId);
            return 0;
          }
          char size[KVX_DATE_SIZE];
          printf("%" PRIu32 " - Disk Space Analysis Task Completed: %" PRIu32 " Files, %s\n", taskId,
                 info.GetTotalFiles(), KVX_FormatSize(info.GetTotalSpace(), size, sizeof(size)));
          fflush(stdout);
          if (format != nullptr) {
            KVX_SizeReport report(m_config, m_user, m_params);
            if (!client->GetReport(0, reportId, &report)) {
              printf("Cannot download disk space analysis report - %" PRIu32 "\n", reportId);
              return 0;
            }
            char stamp[KVX_NAME_SIZE];
            KVX_GetDateTimeStringEx(stamp, sizeof(stamp), "-", "");
            const std::string name = "Quorvella Report " + std::to_string(taskId) + " (" + stamp + ")." +
                                     format->extension;
            char joined[KVX_PATH_SIZE];
            char path[KVX_PATH_SIZE];
            if (!KVX_JoinPath(directory, name.c_str(), joined, sizeof(joined)) ||
                !KVX_NormalizePath(joined, path, sizeof(path)))
              return 0;
            KVX_SizeReporter reporter(m_config, m_user, m_params);
            reporter.SetCompress(0);
            reporter.SetFilterActive(0);
            if (!reporter.StartExport(&report, format->format, 5, path)) return 0;
            while (reporter.GetProcessStatus() == KVX_PROC_RUNNING) SleepMs(kPollMs);
            if (reporter.GetProcessStatus() != 1) {
              printf("%s\n", reporter.GetStatusString());
              return 0;
            }
          }
        }
        started.DeleteTask(taskId);
        item = next;
      }
    }
    if (processStatus != kStatusActive) break;
    SleepMs(kPollMs);
    if (IsCancelRequested()) {
      *canceled = 1;
      // Its tasks are still the task manager's: stop them before the delete.
      if (!StopBatch(client, batchName)) {
        printf("Cannot delete batch disk space analysis command - %s\n", batchName);
        return 0;
      }
      break;
    }
    if (!GetBatchStatus(client, batchName, &processStatus, &tasksStatus)) {
      printf("Cannot get batch disk space analysis command status.\n");
      return 0;
    }
  }
  // Stopped on the server (a stop of all tasks, its memory guard): its
  // tasks that had not run never will.
  const int stopped = processStatus == kStatusCanceled && !*canceled;
  if (stopped)
    printf("\nBatch Disk Space Analysis Stopped: the server stopped its tasks before they all ran.\n\n");
  else
    printf("\nBatch Disk Space Analysis Completed\n\n");
  if (!client->DeleteBatchCommand(batchName)) {
    printf("Cannot delete batch disk space analysis command - %s\n", batchName);
    return 0;
  }
  return stopped ? 0 : 1;
}

int KVX_QuorvellaSrv::BatchAnalyzeCommand() {
  auto client = Connect();
  if (client == nullptr) return 0;
  int canceled = 0;
  return BatchAnalyze(client.get(), &canceled);
}

int KVX_QuorvellaSrv::BatchAnalyzeTest() {
  uint32_t runs = 1;
  if (!KVX_GetNumberOption(m_params, "i", &runs)) runs = 1;
  auto client = Connect();
  if (client == nullptr) return 0;
  for (uint32_t run = 0; run < runs; ++run) {
    printf("%.4" PRIu32 " ------------- Batch Search Test -------------\n\n", run);
    int canceled = 0;
    if (!BatchAnalyze(client.get(), &canceled)) return 0;
    if (canceled) break;
    SleepMs(kBatchTestPauseMs);
  }
  return 1;
}

// ---- shares

int KVX_QuorvellaSrv::MapNetworkShare() {
  char share[KVX_NAME_SIZE];
  if (!GetRequired("share_name", share, sizeof(share), "Please specify a network share to map.\n")) return 0;
  if (!IsShareName(share)) {
    printf("The specified network share is invalid.\n");
    return 0;
  }
  char letter[KVX_NAME_SIZE];
  char user[KVX_NAME_SIZE];
  GetText("drive_letter", letter, sizeof(letter));
  GetText("share_user", user, sizeof(user));
  // A share login without a password is a guest's; one with a user may be
  // asked for on a terminal.
  std::string password;
  const KVX_SecretFound given = KVX_ReadGivenSecret(m_params, kShareSecret, &password);
  if (given == KVX_SecretFound::kFailed) return 0;
  if (given == KVX_SecretFound::kNone && user[0] != 0 && KVX_CanPrompt() &&
      KVX_PromptSecret(kShareSecret.prompt, &password) && !KVX_SecretFits(kShareSecret, password, "typed"))
    return 0;
  auto client = Connect();
  if (client == nullptr) return 0;
  uint32_t status = 0;
  uint32_t errorCode = 0;
  if (!client->ConnectNetworkDrive(letter, share, user, password.c_str(), &status, &errorCode)) {
    printf("Cannot communicate with the Quorvella server.\n");
    return 0;
  }
  if (status != 1) {
    char reason[KVX_ERROR_TEXT_SIZE];
    printf("Cannot map the specified network share (%s).\n", KVX_GetErrorDescr(errorCode, reason, sizeof(reason)));
    return 0;
  }
  if (letter[0] != 0)
    printf("%s - mapped as - %s\n", KVX_VisibleText(share).c_str(), KVX_VisibleText(letter).c_str());
  else
    printf("%s - successfully connected\n", KVX_VisibleText(share).c_str());
  return 1;
}

// ---- configuration

int KVX_QuorvellaSrv::ExportConfig() {
  char file[KVX_PATH_SIZE];
  if (!GetRequired("server_export_config", file, sizeof(file), "\nConfiguration file name is missing.\n")) return 0;
  // A file already at the name is replaced only when it is a configuration
  // file (an earlier export), or when -overwrite asks for it.
  struct stat there;
  KVX_ConfigObj earlier("UserConfig");
  uint32_t loadError = 0;
  // A link is never written through, -overwrite or not: no hint that
  // would be refused too.
  if (lstat(file, &there) == 0 && S_ISLNK(there.st_mode)) {
    printf("Cannot save server configuration file - %s: it is a symbolic link, which the tool never writes "
           "through; give the name of a file of its own.\n",
           KVX_VisibleText(file).c_str());
    return 0;
  }
  if (!HasOption("overwrite") && stat(file, &there) == 0 && S_ISREG(there.st_mode) && there.st_size > 0 &&
      !earlier.Load(file, &loadError)) {  // file-calls: allowed, a save target peeked at, never taken
    printf("Cannot save server configuration file - %s: it already exists and is not a configuration file; give "
           "-overwrite to replace it.\n",
           KVX_VisibleText(file).c_str());
    return 0;
  }
  KVP_Config product(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser user(&product, m_params);
  std::unique_ptr<KVX_ConfigObj> received;
  {
    auto client = Connect();
    if (client == nullptr) return 0;
    // A refusal says why (the permission to configure the server).
    if (!client->GetProductConfig(&product)) {
      printf("Cannot get product configuration%s.\n", ReasonOf(client.get()).c_str());
      return 0;
    }
    KVX_ConfigObj* object = nullptr;
    if (!client->GetUserConfig(&object) || object == nullptr) {
      printf("Cannot get server configuration%s.\n", ReasonOf(client.get()).c_str());
      return 0;
    }
    received.reset(object);
  }
  // Read once to be sure it is a configuration; the file keeps the server's
  // own form, where every secret is only a "set" flag.
  if (!user.Deserialize(&product, received.get(), kAllBits) || !received->SetName("UserConfig")) {
    printf("Cannot serialize server configuration.\n");
    return 0;
  }
  // A file is no window's copy: the counter it was read at stays out, so
  // the server takes it back as an import, not as a copy read before a change.
  KVX_Field* counter = nullptr;
  if (received->GetFieldByName(KVX_KEY_CONFIG_STATUS_ID, &counter) && received->RemoveField(KVX_KEY_CONFIG_STATUS_ID))
    counter->Destroy();
  // What the server's start set aside stands in the file where it stood,
  // as stored: an import of the file sets it aside again.
  KVX_StoredSetAside held;
  std::vector<std::string> notCarried;
  if (!held.Unfold(received.get(), &notCarried)) {
    printf("Cannot serialize server configuration.\n");
    return 0;
  }
  uint32_t error = 0;
  if (!received->Save(file, KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, &error)) {
    char reason[KVX_ERROR_TEXT_SIZE];
    printf("Cannot save server configuration file - %s: %s\n", KVX_VisibleText(file).c_str(),
           KVX_GetErrorDescr(error, reason, sizeof(reason)));
    return 0;
  }
  printf("Quorvella configuration exported to - %s\n", file);
  for (const std::string& one : held.Describe())
    printf("Set aside on the server, exported as stored: %s.\n", KVX_VisibleText(one.c_str()).c_str());
  for (const std::string& one : notCarried)
    printf("Set aside on the server, not exported: %s.\n", KVX_VisibleText(one.c_str()).c_str());
  return 1;
}

int KVX_QuorvellaSrv::ImportConfig() {
  char file[KVX_PATH_SIZE];
  if (!GetRequired("server_import_config", file, sizeof(file), "\nConfiguration file name is missing.\n")) return 0;
  // What the server is then set to do runs as its user: only a file of
  // this user's own (or root's) that no one else may write is read,
  // judged before the server is asked anything.
  std::string why;
  if (!KVX_CheckOwnFile(file, "configuration file", &why)) {
    printf("Cannot load configuration file - %s\n", KVX_VisibleText(why.c_str()).c_str());
    return 0;
  }
  auto client = Connect();
  if (client == nullptr) return 0;
  KVP_Config product(KVP_PRODUCT_TYPE);
  if (!client->GetProductConfig(&product)) {
    printf("Cannot get product configuration.\n");
    return 0;
  }
  KVX_ConfigObj object("UserConfig");
  uint32_t error = 0;
  if (!object.Load(file, &error)) {  // file-calls: allowed, judged before the connection
    char reason[KVX_NAME_SIZE];
    printf("Cannot load configuration file - %s: %s\n", file, KVX_GetErrorDescr(error, reason, sizeof(reason)));
    return 0;
  }
  uint32_t fileType = 0;
  if (!object.GetField(KVX_KEY_FILE_TYPE, &fileType) || fileType != KVP_FILE_TYPE_USER_CONFIG) {
    printf("The specified configuration file is invalid (file type mismatch).\n");
    return 0;
  }
  uint32_t productType = 0;
  if (!object.GetField(KVX_KEY_PRODUCT_TYPE, &productType) || productType != product.GetProductType()) {
    printf("The specified configuration file is invalid (product type mismatch).\n");
    return 0;
  }
  // Read into records here: a text longer than its record is refused by
  // name, as the server refuses it, not cut.
  std::string tooLong;
  if (!KVP_CheckConfigTextLengths(&object, &tooLong)) {
    printf("The specified configuration file cannot be imported: %s\n", tooLong.c_str());
    return 0;
  }
  KVX_SizeConfigUser user(&product, m_params);
  // What this build's bounds refuse (an export of an earlier build) stays
  // out alone, said by name; the rest is imported.
  // The server holds it as stored, set aside again.
  KVX_StoredSetAside held;
  const std::vector<std::string> leftOut = user.TakeOutRefused(&object, &held);
  if (!user.Deserialize(&product, &object, kAllBits)) {
    printf("Cannot deserialize server configuration.\n");
    return 0;
  }
  // Only now that the file is known good does anything on the server change.
  if (!client->StopAllTasks()) {
    printf("Cannot stop active commands.\n");
    return 0;
  }
  if (!client->SetUserConfig(&user, kAllBits, &held)) {
    printf("Cannot import server configuration.\n");
    // The server's reason, when it gave one (a reports folder it cannot use).
    if (!client->GetRefusalReason().empty()) printf("%s\n", KVX_VisibleText(client->GetRefusalReason().c_str()).c_str());
    return 0;
  }
  printf("Quorvella configuration imported from - %s\n", file);
  SaySetAside(client.get(), leftOut);
  SayKept(client.get(), &product, &object, &user);
  return 1;
}

void KVX_QuorvellaSrv::SaySetAside(KVX_QuorvellaInterface* client, const std::vector<std::string>& taken) {
  if (taken.empty()) return;
  KVX_StoredSetAside held;
  KVX_ConfigObj* sent = nullptr;
  if (client->GetUserConfig(&sent) && sent != nullptr) {
    std::unique_ptr<KVX_ConfigObj> owned(sent);
    held.ReadFrom(sent);
  }
  const std::vector<std::string> server = held.Describe();
  for (const std::string& one : taken) {
    if (std::find(server.begin(), server.end(), one) != server.end())
      printf("Set aside again (kept in the server's profile as stored, not in use): %s.\n",
             KVX_VisibleText(one.c_str()).c_str());
    else
      printf("Not imported: %s.\n", KVX_VisibleText(one.c_str()).c_str());
  }
}

void KVX_QuorvellaSrv::SayKept(KVX_QuorvellaInterface* client, KVP_Config* product, KVX_ConfigObj* file,
                               KVX_SizeConfigUser* imported) {
  // Only the administrator changes his name and password and the log
  // folders: another account's import keeps the server's (its log says so).
  char login[KVX_NAME_SIZE];
  if (!GetText("user", login, sizeof(login))) {
    KVX_StrnCpy(login, m_user->GetConnectUserName(), sizeof(login));
    if (login[0] == 0) KVX_StrnCpy(login, kDefaultLogin, sizeof(login));
  }
  KVX_SizeConfigUser now(product, m_params);
  if (!client->GetUserConfig(product, &now) || strcmp(login, now.GetServerUserName()) == 0) return;
  std::string kept;
  char password[KVX_NAME_SIZE] = {};
  file->GetField(KVX_KEY_SERVER_PASSWORD, password, sizeof(password));
  if (strcmp(imported->GetServerUserName(), now.GetServerUserName()) != 0 ||
      (password[0] != 0 && !KVX_IsPasswordVerifier(password)))
    kept = "the administrator's name and password";
  explicit_bzero(password, sizeof(password));
  const struct {
    const char* name;
    const char* (KVP_ConfigUser::*get)() const;
  } logs[] = {{"the error log folder", &KVP_ConfigUser::GetErrorLogDirectory},
              {"the task log folder", &KVP_ConfigUser::GetTaskLogDirectory},
              {"the message log folder", &KVP_ConfigUser::GetMessageLogDirectory}};
  for (const auto& log : logs)
    if (strcmp((imported->*log.get)(), (now.*log.get)()) != 0) kept += (kept.empty() ? "" : ", ") + std::string(log.name);
  if (!kept.empty())
    printf("Kept as the server has them, as only the administrator changes them: %s.\n", kept.c_str());
}

// ---- users

std::unique_ptr<KVX_QuorvellaInterface> KVX_QuorvellaSrv::ConnectForUser(const char* name, uint32_t* exists) {
  auto client = Connect();
  if (client == nullptr) return nullptr;
  if (!client->IsUserExists(name, exists)) {
    printf("Cannot communicate with the Quorvella server.\n");
    return nullptr;
  }
  return client;
}

int KVX_QuorvellaSrv::ShowUsers() {
  auto client = Connect();
  if (client == nullptr) return 0;
  KVX_KvpUserList users;
  if (!client->GetUserList(&users)) return 0;
  return users.Show(stdout);
}

int KVX_QuorvellaSrv::AddUser() {
  char name[KVX_NAME_SIZE];
  if (!GetRequired("user_name", name, sizeof(name), "Please, specify a user name.\n")) return 0;
  std::string password;
  if (!KVX_GetSecret(m_params, kUserSecret, "Please, specify a user password.\n", &password)) return 0;
  uint32_t exists = 0;
  auto client = ConnectForUser(name, &exists);
  if (client == nullptr) return 0;
  uint32_t userId = 0;
  if (!RunStep(name, exists == 0, "The specified user name is already in use.\n",
               [&] { return client->AddUser(name, password.c_str(), kAllBits, &userId); }, "Cannot add user - %s\n",
               "User '%s' added.\n", client.get()))
    return 0;
  // Every bit is a power over the host: say which the account got.
  std::string names;
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    const char* known = KVP_GetUserPermissionName(bit);
    if (strcmp(known, "Unknown") == 0) continue;
    names += (names.empty() ? "" : ", ") + std::string(known) + " (" + std::to_string(bit) + ")";
  }
  printf("It holds every permission but the administrator's own: %s.\n"
         "To give it fewer, untick them in the client: Tools > Advanced Options ... > Users.\n",
         names.c_str());
  return 1;
}

int KVX_QuorvellaSrv::DeleteUser() {
  char name[KVX_NAME_SIZE];
  if (!GetRequired("user_name", name, sizeof(name), "Please, specify a user name.\n")) return 0;
  uint32_t exists = 0;
  auto client = ConnectForUser(name, &exists);
  if (client == nullptr) return 0;
  return RunStep(name, exists != 0, "The specified user name is invalid.\n", [&] { return client->DeleteUser(name); },
                 "Cannot delete user - %s\n", "User '%s' deleted.\n");
}

int KVX_QuorvellaSrv::DeleteAllUsers() {
  auto client = Connect();
  if (client == nullptr) return 0;
  if (!client->DeleteAllUsers()) {
    printf("Cannot delete users.\n");
    return 0;
  }
  printf("All users deleted.\n");
  return 1;
}
