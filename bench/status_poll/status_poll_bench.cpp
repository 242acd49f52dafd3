// The full status that every graphical client polls once a second.
//
// BM_StatusEx: the server's time for one GetStatusEx (building the three
// objects and encoding them as they go on the wire) with 1000 commands while
// a scan runs; "us_per_command" should stay at or below 20.
// BM_PollingClients: 50 clients on TLS connections, each logged in and
// polling once a second for a minute (QV_POLL_SECONDS changes the length)
// while the server scans a tree back to back, each scan storing its report
// (the store keeps 20). Reports the latency of the polls, p50_ms, p99_ms and
// max_ms (p99 should stay at or below 10 ms), the polls, the scans finished
// meanwhile and "errors", which must be 0. The logins come first and take
// their own time; the clients then poll at even offsets within the second.
// QV_POLL_TREE names the tree to scan (read only; e.g. one made by
// bench/gen_tree.py, about 200,000 entries); without it the bench scans a
// tree of its own with 50,000 files. QV_POLL_SCANNERS sets the scan threads
// (default: as the server chooses); QV_POLL_SCANS=0 polls an idle server.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvcore/server/KVX_AgentStatusOps.h"
#include "libqvcore/server/KVX_QuorvellaAgent.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
#include "bench/common/bench_server.h"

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

// A number from the environment; fallback when unset or not a number.
int EnvNumber(const char* name, int fallback) {
  const char* text = getenv(name);
  if (text == nullptr || text[0] == 0) return fallback;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  return *end == 0 && value >= 0 && value < 1000000 ? static_cast<int>(value) : fallback;
}

bool IsActive(int status) {
  return status == KVX_TASK_IDLE || status == KVX_TASK_RUNNING || status == KVX_TASK_PAUSED ||
         status == KVX_TASK_PENDING;
}

// A whole server in this process: 1000 commands, one of them slow over a
// big tree, one more at full speed over the polled tree, and the status
// operations of an agent of it.
struct Server {
  Server() : home("status_poll", kPassword) {
    // The allocator as qvserver sets it up.
    KVX_QuorvellaCtrl::TuneAllocator();
    KVX_SetErrorCallback(&Quiet, nullptr);
    port = FreePort();
    std::vector<std::string> words = {"qvserver", "-console", "-listen_address", "127.0.0.1", "-control_port",
                                      std::to_string(port), "-admin_password_file", home.passwordFile};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    uint32_t code = 0;
    if (!ctrl.Init(static_cast<int>(argv.size()), argv.data(), &code) || !ctrl.StartProcess()) abort();
    for (int i = 0; i < 400 && ctrl.GetTaskManager()->GetState() != 11; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));

    tree = home.path + "/tree";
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
      const char* given = getenv("QV_POLL_TREE");
      polledTree = given != nullptr && given[0] != 0 ? given : tree;
      auto* command = new KVX_SizeCommand(ctrl.GetUserConfig());
      command->SetName("Polled scan");
      command->AddInputDir(polledTree.c_str());
      const int scanners = EnvNumber("QV_POLL_SCANNERS", 0);
      if (scanners > 0) command->SetMaxScanThreads(static_cast<uint32_t>(scanners));
      if (!ctrl.GetUserConfig()->GetCommandList()->AddCommand(command, &polled)) abort();
      // A server that has run for a while: every new report trims the oldest.
      ctrl.GetUserConfig()->SetMaxReportsInDatabase(20);
    }
    agent = std::make_unique<KVX_QuorvellaAgent>(ctrl.GetConfig(), ctrl.GetUserConfig(), ctrl.GetDebugLog(), nullptr,
                                                 nullptr, nullptr, &ctrl);
    ops = std::make_unique<KVX_AgentStatusOps>(*agent);
  }
  ~Server() {
    ops.reset();
    agent.reset();
    ctrl.StopProcess();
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

  // The status of a task of command; -1 when it has none.
  int CommandTaskStatus(uint32_t commandId) {
    std::lock_guard<std::mutex> hold(*ctrl.GetStateLock());
    KVX_SizeCommand* command = nullptr;
    ctrl.GetUserConfig()->GetCommand(commandId, &command);
    KVX_SizeTask* task = ctrl.GetTaskManager()->GetCommandTask(command);
    return task != nullptr ? task->GetStatus() : -1;
  }

  // Stops the slow command's scan, if it runs.
  void StopSlowScan() {
    uint32_t taskId = KVX_NO_ID;
    {
      std::lock_guard<std::mutex> hold(*ctrl.GetStateLock());
      KVX_SizeCommand* command = nullptr;
      ctrl.GetUserConfig()->GetCommand(scanned, &command);
      KVX_SizeTask* task = ctrl.GetTaskManager()->GetCommandTask(command);
      if (task == nullptr || !IsActive(task->GetStatus())) return;
      taskId = task->GetTaskId();
    }
    std::shared_ptr<KVX_SizeTaskData> record;
    if (ctrl.GetTaskManager()->GetTaskData(0, &record) && ctrl.GetTaskManager()->StopTask(taskId, record))
      record->Wait(60000);
  }

  // One scan of the polled tree to its end (its report stored); 0 when it
  // could not start or did not complete.
  int ScanPolledTree() {
    std::shared_ptr<KVX_SizeTaskData> record;
    if (!ctrl.GetTaskManager()->GetTaskData(0, &record)) return 0;
    record->SetStartNow(1);
    if (!ctrl.GetTaskManager()->StartTask(polled, record) || record->Wait(60000) != KVX_WAIT_OK ||
        record->GetResult() != 1)
      return 0;
    int status = KVX_TASK_RUNNING;
    while (IsActive(status = CommandTaskStatus(polled))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return status == KVX_TASK_COMPLETED ? 1 : 0;
  }

  std::string tree;
  std::string polledTree;
  uint16_t port = 0;
  uint32_t scanned = KVX_NO_ID;
  uint32_t polled = KVX_NO_ID;
  // Made before the control object, which reads the data root.
  QvBenchHome home;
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

// The value at fraction q of sorted values (nearest rank).
double Percentile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

void BM_PollingClients(benchmark::State& state) {
  Server& server = Shared();
  server.StopSlowScan();
  const int seconds = std::max(1, EnvNumber("QV_POLL_SECONDS", 60));
  const bool scanning = EnvNumber("QV_POLL_SCANS", 1) != 0;
  std::atomic<uint32_t> errors{0};
  std::atomic<uint32_t> scans{0};
  std::vector<double> latencies;  // ms, every poll of every client
  for (auto _ : state) {
    std::mutex lock;
    std::condition_variable changed;
    int loggedIn = 0;
    bool go = false;
    std::chrono::steady_clock::time_point start;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        KVX_QuorvellaInterface client;
        uint32_t status = 0, userId = 0, permissions = 0;
        const bool ok = client.Connect("127.0.0.1", server.port, 10000, &status) &&
                        client.Login("vovad", kPassword, &status, &userId, &permissions) && status == 1;
        if (!ok) errors.fetch_add(1);
        {
          std::unique_lock<std::mutex> hold(lock);
          ++loggedIn;
          changed.notify_all();
          changed.wait(hold, [&] { return go; });
        }
        if (!ok) return;
        // Clients poll at their own offsets within the second, as
        // independent consoles do.
        const auto first = start + std::chrono::milliseconds(1000 * c / kClients);
        std::vector<double> mine;
        mine.reserve(static_cast<size_t>(seconds));
        for (int s = 0; s < seconds; ++s) {
          std::this_thread::sleep_until(first + std::chrono::seconds(s));
          KVX_ConfigObj* objects[3] = {};
          const auto begin = std::chrono::steady_clock::now();
          if (!client.GetStatusEx(&objects[0], &objects[1], &objects[2])) errors.fetch_add(1);
          mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
          for (KVX_ConfigObj* object : objects)
            if (object != nullptr) object->Destroy();
        }
        std::lock_guard<std::mutex> hold(lock);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return loggedIn == kClients; });
    }
    // The scans start before the first poll and run until the last.
    std::atomic<bool> stop{false};
    std::thread scanner;
    if (scanning)
      scanner = std::thread([&] {
        while (!stop.load()) {
          if (server.ScanPolledTree())
            scans.fetch_add(1);
          else
            errors.fetch_add(1);
        }
      });
    {
      std::lock_guard<std::mutex> hold(lock);
      start = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      go = true;
    }
    changed.notify_all();
    for (std::thread& client : clients) client.join();
    stop.store(true);
    if (scanner.joinable()) scanner.join();
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_ms"] = Percentile(latencies, 0.50);
  state.counters["p99_ms"] = Percentile(latencies, 0.99);
  state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
  state.counters["polls"] = static_cast<double>(latencies.size());
  state.counters["scans"] = scans.load();
  state.counters["errors"] = errors.load();
  if (errors.load() != 0) state.SkipWithError("a client poll or a scan failed");
}
BENCHMARK(BM_PollingClients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
