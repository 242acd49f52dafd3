#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "qvserver/host/host.h"

namespace {

// One lock for the printed lines and the object the messages go to, so a
// line is never cut by another and no message reaches a deleted object.
std::mutex g_consoleLock;
KVX_QuorvellaCtrl* g_consoleServer = nullptr;
// Debug messages are printed only with the option "-debug"; the debug log
// takes them either way.
bool g_consoleDebug = false;

const char* LevelTag(uint32_t level) {
  switch (level) {
    case KVX_LEVEL_DEBUG:
      return " D ";
    case KVX_LEVEL_INFO:
      return " I ";
    case KVX_LEVEL_WARNING:
      return " W ";
    default:
      return "ERR";
  }
}

}  // namespace

int ConsoleLogCallback(tagKVX_ERROR_DESCR* message, void* /*context*/) {
  // The log, its copies and the terminal are read by people.
  KVX_MakeReaderText(message);
  std::lock_guard<std::mutex> hold(g_consoleLock);
  // Debug records are for -debug: without it they would push the start,
  // login and warning lines out of the message console's newest 500.
  if (message->level == KVX_LEVEL_DEBUG && !g_consoleDebug) return 1;
  if (g_consoleServer != nullptr) g_consoleServer->GetDebugLog()->AddMessage(message, KVX_NO_ID, 1);
  printf("%s %s %s %s\n", LevelTag(message->level), message->date, message->time, message->text);
  fflush(stdout);
  return 1;
}

int RunConsole(int argc, char** argv, uint32_t* startCode) {
  if (startCode != nullptr) *startCode = 0;
  if (argc <= 0) {
    printf("Invalid command line\n");
    return 0;
  }
  KVX_SetAppKind(KVX_APP_KIND_DATA);
  // Ctrl+C and a termination request end the run loop like ESC: blocked in
  // every thread, they are taken by one waiting thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<KVX_QuorvellaCtrl> server(new (std::nothrow) KVX_QuorvellaCtrl());
  if (!server || !server->IsConstructed()) {
    printf("Cannot create Quorvella server\n");
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(g_consoleLock);
    g_consoleServer = server.get();
    g_consoleDebug = false;
    for (int i = 1; i < argc; ++i)
      if (argv[i] != nullptr && strcmp(argv[i], "-debug") == 0) g_consoleDebug = true;
  }
  KVX_SetErrorCallback(&ConsoleLogCallback, server.get());
  KVX_QuorvellaCtrl::SetStopHook(&ArmStopDeadline);

  std::atomic<bool> done{false};
  KVX_QuorvellaCtrl* target = server.get();
  std::thread signals([&done, target, &stopSignals] {
    const struct timespec tick = {0, 100 * 1000 * 1000};
    while (!done.load()) {
      const int received = sigtimedwait(&stopSignals, nullptr, &tick);
      if (received == SIGINT || received == SIGTERM) {
        ArmStopDeadline();
        KVX_REPORT(KVX_LEVEL_INFO, "%s: the server stops.",
                   received == SIGINT ? "Interrupted (Ctrl+C)" : "Termination requested (SIGTERM)");
        target->Unlock("signal");
      }
    }
  });

  uint32_t code = 0;
  const int ok = server->Init(argc, argv, &code) && server->Run();
  done.store(true);
  signals.join();

  // What the server's end says is printed; its debug log is gone by then.
  {
    std::lock_guard<std::mutex> hold(g_consoleLock);
    g_consoleServer = nullptr;
  }
  server.reset();
  KVX_SetErrorCallback(nullptr, nullptr);
  if (startCode != nullptr) *startCode = code;
  return ok;
}
