// The full status that every graphical client polls once a second.
//
// BM_StatusEx: the server's time for one GetStatusEx (building the three
// objects and encoding them as they go on the wire) with 1000 commands while
// a scan runs; "us_per_command" should stay at or below 20.
// BM_PollingClients: 50 clients on TLS connections, each logged in and
// polling once a second for a minute (QV_POLL_SECONDS changes the length);
// "errors" must be 0. The logins come first and take their own time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvcore/model/commands/KVX_SizeCommand.h"
#include "libqvcore/server/KVX_AgentStatusOps.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "tests/common/loopback_port.h"

namespace {

constexpr uint32_t kCommands = 1000;
constexpr int kClients = 50;
const char kPassword[] = "bench password";

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

bool MakeTree(const std::string& root, uint32_t dirs, uint32_t files) {
  if (mkdir(root.c_str(), 0755) != 0) return false;
  for (uint32_t d = 0; d < dirs; ++d) {
    const std::string dir = root + "/d" + std::to_string(d);
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    for (uint32_t f = 0; f < files; ++f) {
      const int fd = open((dir + "/f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return false;
      close(fd);
    }
  }
  return true;
}

// A whole server in this process: 1000 commands, one of them slow over a
// big tree, and the status operations of an agent of it.
struct Server {
  Server() {
    char pattern[] = "/tmp/qv_status_poll_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    home = pattern;
    setenv("QUORVELLA_HOME", home.c_str(), 1);
    KVX_SetErrorCallback(&Quiet, nullptr);
    const std::string passwordFile = home + "/admin-pw";
    FILE* file = fopen(passwordFile.c_str(), "w");
    if (file == nullptr) abort();
    fprintf(file, "%s\n", kPassword);
    fclose(file);
    port = FreePort();
    std::vector<std::string> words = {"qvserver", "-console", "-listen_address", "127.0.0.1", "-control_port",
                                      std::to_string(port), "-admin_password_file", passwordFile};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    uint32_t code = 0;
    if (!ctrl.Init(static_cast<int>(argv.size()), argv.data(), &code) || !ctrl.StartProcess()) abort();
    for (int i = 0; i < 400 && ctrl.GetTaskManager()->GetState() != 11; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));

    tree = home + "/tree";
    if (!MakeTree(tree, 200, 250)) abort();
    {
      std::lock_guard<std::mutex> hold(*ctrl.GetStateLock());
      for (uint32_t i = 0; i < kCommands; ++i) {
        auto* command = new KVX_SizeCommand(ctrl.GetUserConfig());
        command->SetName(("Command " + std::to_string(i)).c_str());
        command->AddInputDir(tree.c_str());
        command->SetPerfMode(2);
        command->SetMaxScanThreads(1);
        uint32_t id = KVX_NO_ID;
        if (!ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &id)) abort();
        if (i == 0) scanned = id;
      }
    }
    agent = std::make_unique<KVX_QuorvellaAgent>(ctrl.GetConfig(), ctrl.GetUserConfig(), ctrl.GetDebugLog(), nullptr,
                                                 nullptr, nullptr, &ctrl);
    ops = std::make_unique<KVX_AgentStatusOps>(*agent);
  }
  ~Server() {
    ops.reset();
    agent.reset();
    ctrl.StopProcess();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }

  // Starts the slow command again when its scan has ended.
  void KeepScanning() {
    {
      std::lock_guard<std::mutex> hold(*ctrl.GetStateLock());
      KVX_SizeCommand* command = nullptr;
      ctrl.GetUserConfig()->GetCommand(scanned, &command);
      KVX_SizeTask* task = command != nullptr ? ctrl.GetTaskManager()->GetTask(command->GetLastTaskId()) : nullptr;
      if (task != nullptr && task->GetStatus() == KVX_TASK_RUNNING) return;
    }
    std::shared_ptr<KVX_SizeTaskData> record;
    if (ctrl.GetTaskManager()->GetTaskData(0, &record) && ctrl.GetTaskManager()->StartTask(scanned, record))
      record->Wait(60000);
  }

  std::string home;
  std::string tree;
  uint16_t port = 0;
  uint32_t scanned = KVX_NO_ID;
  KVX_QuorvellaCtrl ctrl;
  std::unique_ptr<KVX_QuorvellaAgent> agent;
  std::unique_ptr<KVX_AgentStatusOps> ops;
};

Server& Shared() {
  static Server server;
  return server;
}

void BM_StatusEx(benchmark::State& state) {
  Server& server = Shared();
  server.KeepScanning();
  uint64_t bytes = 0;
  double spentUs = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    KVX_ConfigObj* objects[3] = {};
    tagKVX_OP_ARG args[3];
    for (int i = 0; i < 3; ++i) args[i].outObj = &objects[i];
    int served = 0;
    if (!server.ops->Serve(KVX_OPID_GetStatusEx, args, &served)) {
      state.SkipWithError("GetStatusEx failed");
      break;
    }
    std::string wire;
    for (KVX_ConfigObj* object : objects) {
      object->EncodeRecord(&wire);
      bytes += wire.size();
      object->Destroy();
    }
    spentUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    state.PauseTiming();
    server.KeepScanning();
    state.ResumeTiming();
  }
  const double iterations = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
  state.counters["us_per_command"] = spentUs / iterations / kCommands;
  state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StatusEx)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PollingClients(benchmark::State& state) {
  Server& server = Shared();
  const char* configured = getenv("QV_POLL_SECONDS");
  const int seconds = configured != nullptr && atoi(configured) > 0 ? atoi(configured) : 60;
  std::atomic<uint32_t> errors{0};
  std::atomic<uint32_t> polls{0};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        KVX_QuorvellaInterface client;
        uint32_t status = 0, userId = 0, permissions = 0;
        if (!client.Connect("127.0.0.1", server.port, 10000, &status) ||
            !client.Login("vovad", kPassword, &status, &userId, &permissions) || status != 1) {
          errors.fetch_add(1);
          return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < seconds; ++s) {
          KVX_ConfigObj* objects[3] = {};
          if (!client.GetStatusEx(&objects[0], &objects[1], &objects[2])) errors.fetch_add(1);
          polls.fetch_add(1);
          for (KVX_ConfigObj* object : objects)
            if (object != nullptr) object->Destroy();
          std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
        }
      });
    }
    for (std::thread& client : clients) client.join();
  }
  state.counters["errors"] = errors.load();
  state.counters["polls"] = polls.load();
  if (errors.load() != 0) state.SkipWithError("a client poll failed");
}
BENCHMARK(BM_PollingClients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
