// The administrator's change (add a command, delete it again) on a real
// qvserver process, with an account's commands filling part or all of its
// share of the configuration (0 to 4 commands of 2,800 "File Name equals"
// rules of 250-byte names, set by an account holding "Add Commands" and
// "Edit Commands"). Every change copies, judges and saves the whole
// configuration, so its time follows what the configuration holds: the
// argument is how many of the account's commands are filled, the counters
// the time of one change and the profile's size, so the time a change costs
// for each MiB the profile holds reads from one run (ms_per_change against
// profile_mib). Goal: with the account's share full the administrator's
// change takes at most a few times its time without. QV_BENCH_QVSERVER names
// another build of the server, to measure it before a change.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/common/bench_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_System.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

const char kPassword[] = "bench password";
const char kAccountPassword[] = "account password 7";
constexpr uint32_t kAddAndEditCommands = 128 | 256;
constexpr int kAccountCommands = 4;
constexpr uint32_t kRules = 2800;
constexpr size_t kName = 250;

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

std::unique_ptr<KVX_QuorvellaInterface> Login(uint16_t port, const char* user, const char* password) {
  auto client = std::make_unique<KVX_QuorvellaInterface>();
  uint32_t status = 0, userId = 0, permissions = 0;
  if (!client->Connect("127.0.0.1", port, 10000, &status) ||
      !client->Login(user, password, &status, &userId, &permissions) || status != 1)
    return nullptr;
  return client;
}

// The command's rules replaced by kRules rules of kName-byte names.
bool FillRules(KVX_ConfigObj* command) {
  KVX_Field* old = nullptr;
  if (command->GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && command->RemoveField(KVX_KEY_SEARCH_RULES))
    old->Destroy();
  KVX_ConfigObj* list = command->AddConfigObj(KVX_KEY_SEARCH_RULES);
  KVX_SearchRuleList empty(nullptr);
  KVX_ConfigObj* rules = nullptr;
  if (list == nullptr || !empty.Serialize(list) || !list->GetConfigObj("Rules", &rules)) return false;
  for (uint32_t k = 0; k < kRules; ++k) {
    std::string name = std::to_string(k);
    name += std::string(kName - name.size(), 'n');
    KVX_ConfigObj* node = rules->AddConfigObj("Rule");
    if (node == nullptr || !node->AddField("RuleId", k, 0) || !node->AddField("RuleType", 1u, 0) ||
        !node->AddField("RuleName", "", 0) || !node->AddField("Descriptor", ("1:EQ:" + name).c_str(), 0))
      return false;
  }
  return true;
}

struct Server {
  explicit Server(int filled) : home("config_change", kPassword) {
    if (!KVX_InitSystem(0xFFFFFFFFu)) abort();
    KVX_SetErrorCallback(&Quiet, nullptr);
    port = FreePort();
    pid = QvBenchStartServer(home, {"-control_port", std::to_string(port)}, port);
    admin = Login(port, "vovad", kPassword);
    uint32_t userId = 0;
    if (admin == nullptr || !admin->AddUser("account", kAccountPassword, kAddAndEditCommands, &userId)) abort();
    if (filled == 0) return;
    auto account = Login(port, "account", kAccountPassword);
    if (account == nullptr) abort();
    for (int i = 0; i < filled && i < kAccountCommands; ++i) {
      uint32_t id = 0;
      KVX_ConfigObj* command = nullptr;
      if (!account->AddCommand(("account " + std::to_string(i)).c_str(), &id) ||
          !account->GetCommandObj(id, &command) || command == nullptr)
        abort();
      const bool filled = FillRules(command);
      const int set = filled && account->SetCommandObj(id, command);
      command->Destroy();
      if (!set) abort();
    }
  }
  ~Server() { QvBenchStopServer(pid); }

  // The largest configuration file the server keeps: its profile.
  uint64_t ProfileBytes() const {
    uint64_t most = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path, ignored))
      if (entry.is_regular_file(ignored) && entry.path().extension() == ".qvx")
        most = std::max<uint64_t>(most, entry.file_size(ignored));
    return most;
  }

  QvBenchHome home;
  uint16_t port = 0;
  pid_t pid = -1;
  std::unique_ptr<KVX_QuorvellaInterface> admin;
};

void BM_AdministratorsChange(benchmark::State& state) {
  Server server(static_cast<int>(state.range(0)));
  double total = 0;
  int64_t changes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    uint32_t id = 0;
    if (!server.admin->AddCommand("administrator's", &id) || !server.admin->DeleteCommand(id)) {
      state.SkipWithError("the administrator's change failed");
      break;
    }
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    changes += 2;
  }
  if (changes > 0) state.counters["ms_per_change"] = total / static_cast<double>(changes);
  state.counters["profile_mib"] = static_cast<double>(server.ProfileBytes()) / (1 << 20);
}
BENCHMARK(BM_AdministratorsChange)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(kAccountCommands)
    ->ArgName("account_commands_filled")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
