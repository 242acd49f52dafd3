#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "libplinth/KVX_AppFolders.h"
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

}  // namespace

int ServiceLogCallback(tagKVX_ERROR_DESCR* message, void* /*context*/) {
  std::lock_guard<std::mutex> hold(g_serviceLock);
  if (g_server != nullptr) g_server->GetDebugLog()->AddMessage(message, KVX_NO_ID, 1);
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
  KVX_SetErrorCallback(&ServiceLogCallback, nullptr);

  {
    std::lock_guard<std::mutex> hold(g_serviceLock);
    g_starting = true;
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
