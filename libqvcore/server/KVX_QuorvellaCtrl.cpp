#include "libqvcore/server/KVX_QuorvellaCtrl.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_LogFolder.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetDrive.h"
#include "libplinth/sys/KVX_Keyboard.h"
#include "libplinth/sys/KVX_SystemLog.h"
#include "libqvcore/protocol/KVX_QuorvellaServer.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_QuorvellaFact.h"
#include "libtrestle/http/KVX_HttpServer.h"

namespace {

constexpr uint32_t kProductId = 135;
constexpr uint32_t kProductIdOther = 140;
constexpr const char* kVersion = "18.4.12";

// Set once by the program before any control object starts.
KVX_WebInterfaceFactory g_webFactory = nullptr;

// Task and error logs hold the paths a scan met: their folder is checked at
// every start, where the administrator reads what went wrong, and a missing
// one is made private.
void CheckTaskLogFolder(KVX_SizeConfigUser* user, std::mutex* stateLock) {
  std::string configured;
  {
    std::lock_guard<std::mutex> hold(*stateLock);
    if (!user->GetSaveTaskLog() && !user->GetSaveErrorLog()) return;
    configured = user->GetTaskLogDirectory();
  }
  char folder[KVX_PATH_SIZE] = {};
  if (configured.empty() || !KVX_NormalizePath(configured.c_str(), folder, sizeof(folder)))
    KVX_StrnCpy(folder, configured.c_str(), sizeof(folder));
  uint32_t error = 0;
  std::string why;
  if (!KVX_CheckLogFolder(folder, 1, &error, &why)) KVX_REPORT(KVX_LEVEL_ERROR, "%s", why.c_str());
}

}  // namespace

KVX_QuorvellaCtrl::KVX_QuorvellaCtrl()
    : m_params("Params"),
      m_config(kProductId),
      m_user(&m_config, &m_params),
      m_debugLog(&m_user, 500),
      m_reportManager(&m_config, &m_user, &m_params),
      m_taskManager(&m_config, &m_user, &m_params, this, &m_reportManager, &m_stateLock),
      m_spaceMonCtrl(&m_config, &m_user, &m_params, this),
      m_updateManager(&m_config, &m_user, &m_params),
      m_accountCheck(&m_user, &m_stateLock, &m_loginBackoff),
      m_webSessions(&m_user, &m_stateLock) {
  m_constructed = KVX_ThreadObj::IsValid() && m_debugLog.IsValid() && m_taskManager.IsConstructed() ? 1 : 0;
}

KVX_QuorvellaCtrl::~KVX_QuorvellaCtrl() {
  StopProcess();
  DoStopServer();
}

// ---- options and configurations

int KVX_QuorvellaCtrl::ParseCommandLine(int argc, char** argv) {
  std::string why;
  if (ParseOptions(argc, argv, &m_params, &why)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "Invalid command line: %s", why.c_str());
  return 0;
}

const tagKVX_SERVER_OPTION* KVX_QuorvellaCtrl::GetOptionTable(size_t* count) {
  static const tagKVX_SERVER_OPTION kOptions[] = {
      {"console", KVX_OPTION_FLAG, "", "run in a console (the first argument only)"},
      {"debug", KVX_OPTION_FLAG, "", "print debug messages too (console)"},
      {"conf_name", KVX_OPTION_TEXT, "<name>", "product configuration (default: quorvl)"},
      {"control_port", KVX_OPTION_PORT, "<port>", "control port (0: the configured one)"},
      {"web_access_port", KVX_OPTION_PORT, "<port>", "web interface port (0: the configured one)"},
      {"listen_address", KVX_OPTION_TEXT, "<address>", "listen on this address only (default: all)"},
      {"web_http", KVX_OPTION_FLAG, "", "plain HTTP web interface (loopback only)"},
      {"admin_password_file", KVX_OPTION_TEXT, "<file>", "set the administrator password (first line)"},
      {"disable_os_logon", KVX_OPTION_FLAG, "", "switch operating-system logons off (stored)"},
      {"help", KVX_OPTION_FLAG, "", "print this help and exit (also --help)"},
  };
  if (count != nullptr) *count = sizeof(kOptions) / sizeof(kOptions[0]);
  return kOptions;
}

int KVX_QuorvellaCtrl::IsHelpRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && (strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "--help") == 0)) return 1;
  return 0;
}

std::string KVX_QuorvellaCtrl::GetHelpText() {
  size_t count = 0;
  const tagKVX_SERVER_OPTION* options = GetOptionTable(&count);
  std::vector<std::string> heads;
  size_t width = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string head = std::string("-") + options[i].name;
    if (options[i].argument[0] != 0) head.append(" ").append(options[i].argument);
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  std::string text =
      "Usage: qvserver [-console] [option...]\n"
      "\n"
      "The disk space analysis server. Without -console it runs in the foreground\n"
      "as a service (systemd): SIGTERM stops it, SIGUSR1 pauses it and SIGUSR2\n"
      "continues it. With -console as the first argument it prints its messages,\n"
      "and ESC or Ctrl+C stops it.\n"
      "\n"
      "Options:\n";
  for (size_t i = 0; i < count; ++i)
    text.append("  ").append(heads[i]).append(width + 2 - heads[i].size(), ' ').append(options[i].help).append("\n");
  text.append(
      "\n"
      "Exit status: 0 after an orderly stop; 1 when the server could not serve; a start\n"
      "failure ends the service with 101 to 108 (104: a command line it cannot take).\n");
  return text;
}

int KVX_QuorvellaCtrl::ParseOptions(int argc, char** argv, KVX_ConfigObj* params, std::string* why) {
  std::string scratch;
  if (why == nullptr) why = &scratch;
  why->clear();
  if (params == nullptr) return 0;
  size_t count = 0;
  const tagKVX_SERVER_OPTION* table = GetOptionTable(&count);
  const tagKVX_SERVER_OPTION* option = nullptr;
  // Checks that the option before the next one (or the end) has its value.
  auto complete = [&]() {
    if (option == nullptr || option->kind == KVX_OPTION_FLAG) return 1;
    char value[KVX_OPTION_VALUE_MAX + 1] = {};
    params->GetField(option->name, value, sizeof(value));
    if (value[0] == 0) {
      *why = std::string("the option -") + option->name + " needs a value " + option->argument;
      return 0;
    }
    if (option->kind != KVX_OPTION_PORT) return 1;
    // Digits only, at most 65535: anything else would listen somewhere
    // else than asked for.
    unsigned long port = 0;
    bool digits = strlen(value) <= 5;
    for (const char* c = value; digits && *c != 0; ++c) digits = *c >= '0' && *c <= '9';
    if (digits) port = strtoul(value, nullptr, 10);
    if (!digits || port > 65535) {
      *why = std::string("bad value of -") + option->name + ": '" + value +
             "' is not a port number from 0 to 65535 (0: the configured port)";
      return 0;
    }
    return 1;
  };
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i] != nullptr ? argv[i] : "";
    if (argument[0] == '-') {
      if (!complete()) return 0;
      option = nullptr;
      for (size_t k = 0; k < count && option == nullptr; ++k)
        if (strcmp(table[k].name, argument + 1) == 0) option = &table[k];
      if (option == nullptr) {
        *why = std::string("unknown option ") + argument;
        return 0;
      }
      if (!params->IsFieldExists(option->name)) params->AddField(option->name, "", 0);
      if (!params->IsFieldExists(option->name)) {
        printf("Internal error 1123.\n");
        *why = "internal error 1123";
        return 0;
      }
      continue;
    }
    if (option == nullptr) {
      *why = std::string("a value before any option: ") + argument;
      return 0;
    }
    if (option->kind == KVX_OPTION_FLAG) {
      *why = std::string("the option -") + option->name + " takes no value: " + argument;
      return 0;
    }
    KVX_Field* field = nullptr;
    if (!params->GetFieldByName(option->name, &field) || field == nullptr) return 0;
    std::string value = field->GetValue();
    value = value.empty() ? std::string(argument) : value + " " + argument;
    // Refused rather than cut: a shortened value names something else.
    if (value.size() > KVX_OPTION_VALUE_MAX) {
      *why = std::string("the value of the option -") + option->name + " is too long";
      return 0;
    }
    if (!field->SetValueText(value.data(), static_cast<uint32_t>(value.size()))) return 0;
  }
  return complete();
}

int KVX_QuorvellaCtrl::Init(int argc, char** argv, uint32_t* code) {
  auto fail = [code](uint32_t value) {
    if (code) *code = value;
    return 0;
  };
  if (code) *code = 0;
  KVX_GetHostName(m_hostName, sizeof(m_hostName));
  if (!ParseCommandLine(argc, argv)) return fail(KVX_START_BAD_OPTIONS);
  if (m_params.IsFieldExists("console")) m_console = 1;

  char name[KVX_NAME_SIZE] = "quorvl";
  m_params.GetField("conf_name", name, sizeof(name));
  uint32_t error = 0;
  // Reported there, with the file's name and the cause.
  if (!m_config.LoadAtStart(name, &error)) return fail(KVX_START_NO_PRODUCT_CONFIG);
  if (m_config.GetProductType() != kProductId && m_config.GetProductType() != kProductIdOther) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Product configuration file is invalid.");
    return fail(KVX_START_BAD_PRODUCT_CONFIG);
  }
  // Batch commands are kept in a file of their own, definitions only.
  char batchFile[KVX_PATH_SIZE];
  if (KVX_BatchCommandList::BuildFileName(batchFile, sizeof(batchFile))) m_batchCommands.LoadFile(batchFile, &error);
  if (!m_user.Init(&m_config, nullptr, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to load user configuration file.");
    return fail(KVX_START_NO_USER_CONFIG);
  }
  // The accounts as a server keeps them: verifiers only, an administrator password.
  auto accounts = [&]() {
    return KVX_AgentLogin::SetupAdministrator(&m_user, &m_params, m_console) ? 1 : fail(KVX_START_BAD_OPTIONS);
  };
  if (m_user.LoadConfig(&m_config, &error)) return accounts();
  // A first start has no profile yet: it gets the defaults without a warning.
  if (error != ENOENT)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "User configuration file is corrupted.\n"
               "Reseting the current user profile to the default configuration.");
  if (m_user.Init(&m_config, nullptr, &error) && m_user.InitDefConfig(&m_config) && m_user.SaveConfig(&error))
    return accounts();
  KVX_REPORT(KVX_LEVEL_ERROR, "Unable to reset user configuration file.");
  return fail(KVX_START_NO_USER_RESET);
}

// ---- control thread

int KVX_QuorvellaCtrl::StartProcess() {
  if (m_state.load() == 11) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCtrl::StartProcess: already running");
    return 0;
  }
  m_state.store(11);
  uint32_t error = 0;
  if (!Lock(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCtrl::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")",
               error);
    m_state.store(0);
    return 0;
  }
  return 1;
}

int KVX_QuorvellaCtrl::StopProcess() {
  // Callers delete the object next: the thread must have ended.
  if (m_state.load() == 11) {
    Unlock("KVX_QuorvellaCtrl::StopProcess");
    Wait(KVX_INFINITE);
  }
  return 1;
}

void KVX_QuorvellaCtrl::ThreadFunc() { m_state.store(Run() ? 1 : 0); }

int KVX_QuorvellaCtrl::Run() {
  m_updateManager.CheckUpdates();
  std::unique_ptr<KVX_Keyboard> keys;
  if (m_console) keys.reset(new (std::nothrow) KVX_Keyboard());
  if (!DoStartServer()) {
    DoStopServer();
    return 0;
  }
  KVX_Event* stop = GetStopEvent();
  while (m_factory->GetStopEvent()->Wait(100) == KVX_WAIT_TIMEOUT) {
    if (stop->Wait(0) == KVX_WAIT_OK) break;
    if (m_console && KVX_KbHit() && KVX_GetChar() == KVX_KEY_ESC) break;
    if (m_restartRequest.exchange(0)) {
      KVX_REPORT(KVX_LEVEL_WARNING, "------------ SERVER RESTART COMMAND ------------");
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      DoStopServer();
      if (!DoStartServer()) {
        DoStopServer();
        return 0;
      }
    }
    if (m_webStartRequest.exchange(0)) StartWebInterface();
    if (m_webStopRequest.exchange(0)) StopWebInterface();
  }
  DoStopServer();
  m_updateManager.StopAll();
  uint32_t error = 0;
  std::lock_guard<std::mutex> hold(m_stateLock);
  m_user.SaveConfig(&error);
  return 1;
}

uint16_t KVX_QuorvellaCtrl::GetControlPort() {
  uint16_t port = m_user.GetServerControlPort();
  if (port == 0) port = m_config.GetControlPort();
  uint16_t option = 0;
  if (m_params.GetField("control_port", &option) && option != 0) port = option;
  return port;
}

uint16_t KVX_QuorvellaCtrl::GetWebAccessPort() {
  uint16_t port = m_user.GetWebAccessPort();
  if (port == 0) port = m_config.GetWebAccessPort();
  uint16_t option = 0;
  if (m_params.GetField("web_access_port", &option) && option != 0) port = option;
  return port;
}

void KVX_QuorvellaCtrl::StartFailure(const char* format, ...) {
  char text[KVX_ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (m_console) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s", text);
    return;
  }
  WriteSystemLog(KVX_LEVEL_ERROR, "%s", text);
  // The service ends next: whoever started it reads why.
  fprintf(stderr, "qvserver: %s\n", text);
}

int KVX_QuorvellaCtrl::DoStartServer() {
  uint32_t error = 0;
  if (!m_systemMonitor.StartProcess(0, "", &error))
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCtrl::DoStartServer: cannot start the system monitor (ERR:%" PRIu32 ")",
               error);
  const uint16_t controlPort = GetControlPort();
  if (!m_reportManager.Init()) {
    StartFailure("Cannot initialize report manager.");
    return 0;
  }
  CheckTaskLogFolder(&m_user, &m_stateLock);
  if (!m_taskManager.Start()) {
    StartFailure("Cannot start task manager.");
    return 0;
  }
  m_factory.reset(new (std::nothrow) KVX_QuorvellaFact(&m_config, &m_user, &m_debugLog, this));
  if (!m_factory || !m_factory->IsConstructed()) {
    StartFailure("Cannot create server factory");
    return 0;
  }
  char address[KVX_NAME_SIZE] = {};
  m_params.GetField("listen_address", address, sizeof(address));
  m_server.reset(new (std::nothrow)
                     KVX_QuorvellaServer(m_factory.get(), controlPort, &error, address[0] != 0 ? address : nullptr));
  if (!m_server || !m_server->IsValid()) {
    StartFailure("Cannot start server on port - %" PRIu16, controlPort);
    return 0;
  }
  m_server->SetHandshakeTimeout(m_config.GetLoginTimeout() * 1000);
  m_server->SetIdleTimeout(m_config.GetIdleTimeout() * 1000);
  m_server->SetConnectionLimits(m_config.GetMaxConnections(), m_config.GetMaxPeerConnections());
  m_factory->SetServer(m_server.get());
  KVX_REPORT(KVX_LEVEL_INFO, "%s v%s Started on - %s:%" PRIu16, m_config.GetProductName(), kVersion, m_hostName,
             controlPort);
  if (m_user.GetEnableWebServer()) StartWebInterface();
  // Network shares: all idle, then the ones marked for it connected on the
  // share control's thread; mounts go under the data root.
  char dataRoot[KVX_PATH_SIZE];
  if (KVX_GetAppRootDir(dataRoot, sizeof(dataRoot), &error)) KVX_SetNetworkDriveRoot(dataRoot);
  uint32_t autoShares = 0;
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_user.GetNetShares()->SetSharesStatus(10);
    autoShares = m_user.GetNetShares()->GetAutoConnectShareCount();
  }
  m_netShareCtrl.SetStateLock(&m_stateLock);
  if (autoShares > 0) m_netShareCtrl.ConnectNetworkShares(m_user.GetNetShares(), 0);
  m_spaceMonCtrl.StartProcess(1, 1, 1);
  KVX_REPORT(KVX_LEVEL_INFO, "%s Initialization Completed", m_config.GetProductName());
  return 1;
}

int KVX_QuorvellaCtrl::DoStopServer() {
  m_spaceMonCtrl.StopAll();
  m_netShareCtrl.StopAll();
  StopWebInterface();
  // Connections end (and their agents go) before the factory that made them.
  m_server.reset();
  m_factory.reset();
  m_taskManager.Stop();
  m_taskManager.SetState(10);
  m_reportManager.ClearAll();
  m_systemMonitor.StopAll();
  return 1;
}

void KVX_QuorvellaCtrl::SetWebInterfaceFactory(KVX_WebInterfaceFactory factory) { g_webFactory = factory; }

void KVX_QuorvellaCtrl::TuneAllocator() {
  // A fixed trim threshold: the allocator's own one grows with the biggest
  // block it has freed, and a server that builds and frees report trees all
  // day would keep the memory of its largest tree for good.
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  // Each heap keeps this much free at its top when it gives memory back.
  // Every request builds and frees its answer (a status with a thousand
  // commands is a few thousand small blocks); without the cushion each one
  // handed the pages back and faulted them in again, which doubled the time
  // of a status poll. A freed report tree still goes back, all but this.
  mallopt(M_TOP_PAD, 4 * 1024 * 1024);
  // One heap per processor, not eight: every connection has a thread of its
  // own, and each thread that met a fresh heap faulted in its pages on its
  // first request (a first status poll took three times as long).
  mallopt(M_ARENA_MAX, static_cast<int>(std::max<uint32_t>(KVX_GetCpuCount(), 2)));
}

int KVX_QuorvellaCtrl::StartWebInterface() {
  StopWebInterface();
  const uint16_t port = GetWebAccessPort();
  if (g_webFactory == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start web interface on port - %" PRIu16 ": not part of this program", port);
    return 1;
  }
  std::unique_ptr<KVX_HttpServer> web(g_webFactory(this));
  if (!web) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start web interface on port - %" PRIu16, port);
    return 1;
  }
  char address[KVX_NAME_SIZE] = {};
  m_params.GetField("listen_address", address, sizeof(address));
  web->SetListenAddress(address);
  web->SetPlainHttp(m_params.IsFieldExists("web_http") ? 1 : 0);
  uint32_t error = 0;
  if (!web->StartProcess(port, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot start web interface on port - %" PRIu16 ": %s", port, web->GetStartError());
    return 1;
  }
  KVX_REPORT(KVX_LEVEL_INFO, "Web interface started on - %s://%s:%" PRIu16 "/", web->IsHttps() ? "https" : "http",
             address[0] != 0 ? address : m_hostName, web->GetListenPort());
  m_web = std::move(web);
  return 1;
}

int KVX_QuorvellaCtrl::StopWebInterface() {
  // Its workers are joined before it goes.
  m_web.reset();
  return 1;
}

int KVX_QuorvellaCtrl::ReleaseAgentTasks(uint32_t connectionId) {
  m_taskManager.ReleaseTaskData(connectionId);
  return 1;
}

int KVX_QuorvellaCtrl::WriteSystemLog(uint32_t level, const char* format, ...) {
  char text[272];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return KVX_SystemLog(m_config.GetProductName(), m_config.GetProductType() * 200 | 2, level, text);
}
