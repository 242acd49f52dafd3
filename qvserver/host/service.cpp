#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/sys/KVX_SystemLog.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "qvserver/host/host.h"

namespace {

// The one control object of the service and whether it is starting; the log
// callback reads both from any thread.
std::mutex g_serviceLock;
KVX_QuorvellaCtrl* g_server = nullptr;
bool g_starting = false;
// Until the first start has completed, what the server says goes to
// standard error as well: where it listens and where the first password
// is, for whoever started it (the journal under systemd).
bool g_announcing = false;
// The first error said while starting: why the start failed, which the
// code alone does not tell (101 is a folder in use as well as one refused).
std::string g_startError;

// Service controls.
constexpr int kControlStop = 1;
constexpr int kControlPause = 2;
constexpr int kControlContinue = 3;

KVX_QuorvellaCtrl* Server() {
  std::lock_guard<std::mutex> hold(g_serviceLock);
  return g_server;
}

void DeleteServer() {
  KVX_QuorvellaCtrl* server;
  {
    std::lock_guard<std::mutex> hold(g_serviceLock);
    server = g_server;
    g_server = nullptr;
  }
  delete server;
}

void ServiceControl(int control) {
  KVX_QuorvellaCtrl* server = Server();
  if (server == nullptr) return;
  switch (control) {
    case kControlStop:
      server->StopProcess();
      DeleteServer();
      break;
    case kControlPause:
      // Its runs stay for the continue.
      server->RequestPause();
      server->StopProcess();
      break;
    case kControlContinue:
      server->StartProcess();
      break;
    default:
      break;
  }
}

// What a start code means, for the line a failed start leaves.
const char* StartCodeText(uint32_t code) {
  switch (code) {
    case KVX_START_EXISTS:
      return "a server runs already, in this process or on its data folder";
    case KVX_START_NO_OBJECT:
      return "the server object could not be made";
    case KVX_START_NO_THREAD:
      return "the control thread could not start";
    case KVX_START_BAD_OPTIONS:
      return "the command line or the administrator password file cannot be used";
    case KVX_START_NO_PRODUCT_CONFIG:
      return "the product configuration cannot be loaded";
    case KVX_START_BAD_PRODUCT_CONFIG:
      return "the product configuration is invalid";
    case KVX_START_NO_USER_CONFIG:
      return "the user configuration cannot be loaded";
    case KVX_START_NO_USER_RESET:
      return "the user configuration cannot be reset";
    default:
      return "start failure";
  }
}

// The system's data sources, as unixODBC finds them: $ODBCSYSINI/odbc.ini,
// else /etc/odbc.ini.
std::string SystemOdbcIni() {
  const char* folder = getenv("ODBCSYSINI");
  return std::string(folder != nullptr && folder[0] != 0 ? folder : "/etc") + "/odbc.ini";
}

// The value of a key in one section of an odbc.ini, names compared without
// case; "" when there is none.
std::string IniValue(const std::string& file, const std::string& section, const char* key) {
  std::ifstream in(file);
  std::string line;
  bool inside = false;
  auto trim = [](std::string text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
  };
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      inside = end != std::string::npos && strcasecmp(trim(line.substr(1, end - 1)).c_str(), section.c_str()) == 0;
      continue;
    }
    const size_t equal = line.find('=');
    if (inside && equal != std::string::npos && strcasecmp(trim(line.substr(0, equal)).c_str(), key) == 0)
      return trim(line.substr(equal + 1));
  }
  return {};
}

// The service's reports database is a system data source: the user's own
// sources (root's ~/.odbc.ini, where a checkout's console server registers
// a source of its own) are never read, whatever name the settings hold.
// unixODBC takes $ODBCINI as the user's file: it names the system's here.
void UseSystemDataSourcesOnly() { setenv("ODBCINI", SystemOdbcIni().c_str(), 1); }

// Says which database the settings' data source is, read where the service
// reads it.
void AnnounceReportsDatabase(KVX_QuorvellaCtrl* server) {
  const std::string source = server->GetUserConfig()->GetOdbcDataSource();
  const std::string ini = SystemOdbcIni();
  if (source.empty()) {
    KVX_REPORT(KVX_LEVEL_INFO,
               "SQL reports database: no ODBC data source chosen (the system's sources in %s are the service's; "
               "the package registers QuorvellaService)",
               ini.c_str());
    return;
  }
  const std::string database = IniValue(ini, source, "Database");
  const std::string host = IniValue(ini, source, "Servername").empty() ? IniValue(ini, source, "Server")
                                                                         : IniValue(ini, source, "Servername");
  if (!database.empty() && host.empty())
    KVX_REPORT(KVX_LEVEL_INFO, "SQL reports database: %s, ODBC data source \"%s\" of %s", database.c_str(),
               source.c_str(), ini.c_str());
  else if (!database.empty())
    KVX_REPORT(KVX_LEVEL_INFO, "SQL reports database: %s on %s, ODBC data source \"%s\" of %s", database.c_str(),
               host.c_str(), source.c_str(), ini.c_str());
  else if (!IniValue(ini, source, "Driver").empty())
    KVX_REPORT(KVX_LEVEL_INFO, "SQL reports database: ODBC data source \"%s\" of %s", source.c_str(), ini.c_str());
  else
    KVX_REPORT(KVX_LEVEL_WARNING,
               "SQL reports database: the ODBC data source \"%s\" is not among the system's sources (%s), which "
               "alone the service reads: its SQL reports fail until it is registered there or the service's "
               "settings choose another (the package registers QuorvellaService)",
               source.c_str(), ini.c_str());
}

}  // namespace

int ServiceLogCallback(tagKVX_ERROR_DESCR* message, void* /*context*/) {
  // The log, its copies and the terminal are read by people.
  KVX_MakeReaderText(message);
  std::lock_guard<std::mutex> hold(g_serviceLock);
  // Debug records would push the start, login and warning lines out of the
  // message console's newest 500: the service keeps none.
  if (g_server != nullptr && message->level != KVX_LEVEL_DEBUG)
    g_server->GetDebugLog()->AddMessage(message, KVX_NO_ID, 1);
  // An error while starting is printed below, with the reason it keeps.
  if (g_announcing && message->level >= KVX_LEVEL_INFO && !(g_starting && message->level >= KVX_LEVEL_ERROR)) {
    fprintf(stderr, "qvserver: %s\n", message->text);
    if (message->level >= KVX_LEVEL_ERROR || strstr(message->text, " Initialization Completed") != nullptr)
      g_announcing = false;
  }
  if (g_starting && message->level >= KVX_LEVEL_ERROR) {
    // Whoever started the service reads why it did not start.
    fprintf(stderr, "qvserver: %s\n", message->text);
    if (g_startError.empty()) g_startError = message->text;
    if (g_server != nullptr)
      g_server->WriteSystemLog(message->level, "%s", message->text);
    else
      KVX_SystemLog("qvserver", 135 * 200 | 2, message->level, message->text);
  }
  return 1;
}

int CreateServerObject(int argc, char** argv, uint32_t* code) {
  if (Server() != nullptr) {
    *code = KVX_START_EXISTS;
    return 0;
  }
  // Made outside the lock: the constructor may report, and reports take it.
  KVX_QuorvellaCtrl* made = new (std::nothrow) KVX_QuorvellaCtrl();
  if (made == nullptr || !made->IsConstructed()) {
    delete made;
    *code = KVX_START_NO_OBJECT;
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(g_serviceLock);
    g_server = made;
  }
  if (!made->Init(argc, argv, code)) {
    DeleteServer();
    return 0;
  }
  AnnounceReportsDatabase(made);
  if (!made->StartProcess()) {
    DeleteServer();
    *code = KVX_START_NO_THREAD;
    return 0;
  }
  return 1;
}

int StartServiceHost(int argc, char** argv) {
  // Controls arrive as signals, taken here only: blocked before any thread.
  sigset_t controls;
  sigemptyset(&controls);
  sigaddset(&controls, SIGTERM);
  sigaddset(&controls, SIGINT);
  sigaddset(&controls, SIGUSR1);
  sigaddset(&controls, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &controls, nullptr);
  KVX_SetAppKind(KVX_APP_KIND_SERVICE);
  UseSystemDataSourcesOnly();
  KVX_SetErrorCallback(&ServiceLogCallback, nullptr);
  KVX_QuorvellaCtrl::SetStopHook(&ArmStopDeadline);

  {
    std::lock_guard<std::mutex> hold(g_serviceLock);
    g_starting = true;
    g_announcing = true;
  }
  uint32_t code = 0;
  const int created = CreateServerObject(argc, argv, &code);
  {
    std::lock_guard<std::mutex> hold(g_serviceLock);
    g_starting = false;
  }
  if (!created) {
    KVX_SetErrorCallback(nullptr, nullptr);
    std::string reason;
    {
      std::lock_guard<std::mutex> hold(g_serviceLock);
      reason = g_startError;
    }
    // The error said is the reason; the code's own text only when none was.
    if (reason.empty()) reason = StartCodeText(code);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) reason.pop_back();
    fprintf(stderr, "qvserver: the server did not start (%s; code %u)\n", reason.c_str(), static_cast<unsigned>(code));
    return static_cast<int>(code);
  }

  int paused = 0;
  int exitCode = 0;
  const struct timespec tick = {0, 100 * 1000 * 1000};
  for (;;) {
    const int received = sigtimedwait(&controls, nullptr, &tick);
    if (received == SIGTERM || received == SIGINT) {
      ArmStopDeadline();
      ServiceControl(kControlStop);
      exitCode = 0;
      break;
    }
    if (received == SIGUSR1) {
      ServiceControl(kControlPause);
      paused = 1;
      continue;
    }
    if (received == SIGUSR2) {
      ServiceControl(kControlContinue);
      paused = 0;
      continue;
    }
    // A server that stopped serving by itself ends the process, so the
    // service manager sees it.
    KVX_QuorvellaCtrl* server = Server();
    if (!paused && server != nullptr && server->GetState() != 11) {
      exitCode = server->GetState() == 1 ? 0 : 1;
      DeleteServer();
      break;
    }
  }
  KVX_SetErrorCallback(nullptr, nullptr);
  return exitCode;
}
