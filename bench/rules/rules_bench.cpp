// Evaluate of a five-rule AND list (name ends with, size, modification age,
// extension, owner) over in-memory file tasks. The target is at most 0.25 µs
// per task and no heap allocation per evaluation; the "allocs" counter must
// stay 0. Tasks are ~17 KB records, so 1,000,000 evaluations cycle over 64
// tasks (in cache) or 4096 (each evaluation waits for memory); most pass
// every rule, the slowest path.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

// Counts calls to the replaced operators below from the whole process, so a reader has to take the
// difference between two loads. Relaxed order is enough because no other data is published through
// it.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// A zero size asks malloc for one byte, since malloc(0) may return null and would then be thrown
// here as bad_alloc. The array form forwards to this one, so an array is counted once.
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The operators above take their memory from malloc, so each form of delete has to give it back
// with free.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

static void BM_EvaluateFiveRuleAnd(benchmark::State& state) {
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList list(nullptr);
  list.SetRuleLogic(KVX_LOGIC_AND);
  // The rule's id for the factory, then the text its Init parses, which begins with the same id.
  const char* const descriptors[][2] = {
      {"1", "1:EW:.log"},      {"7", "7:GT:1:0:1"}, {"10", "10:LE:30:0:0"},
      {"6", "6:EQ:LOG%20TXT"}, {"21", "21:EQ:ALICE"},
  };
  for (const auto& d : descriptors) {
    KVX_SearchRule* rule = nullptr;
    if (!list.AddRule(&factory, static_cast<uint32_t>(std::stoul(d[0])), &rule, KVX_NO_ID, KVX_NO_ID) ||
        !rule->Init(d[1])) {
      state.SkipWithError("cannot build the rules");
      return;
    }
  }
  // One clock reading serves both the rules' reference time and the tasks' dates, so ages do not
  // depend on how long the setup takes.
  const uint64_t now = KVX_GetAbsTime();
  list.SetRefTime(now);
  if (!list.Init(nullptr, nullptr, nullptr)) {
    state.SkipWithError("cannot ready the rules");
    return;
  }
  const size_t kTasks = static_cast<size_t>(state.range(0));
  std::vector<std::unique_ptr<KVX_FileTask>> tasks;
  for (size_t i = 0; i < kTasks; ++i) {
    auto task = std::make_unique<KVX_FileTask>(KVX_TASK_SCAN);
    // Among the first 64 tasks, 6 end in .dat and 9 others belong to bob, which leaves 49 with
    // .log and alice.
    std::string name = "server-" + std::to_string(i) + (i % 10 == 9 ? ".dat" : ".log");
    task->SetDirName("/var/log/app");
    task->SetFileName(name.c_str());
    task->SetFullName(("/var/log/app/" + name).c_str());
    task->ExtractFileExtension();
    task->SetSize(4096 + i);
    task->SetModificationDate(now - (i % 20) * 864000000000ull);
    task->SetUserName(i % 7 == 6 ? "bob" : "alice");
    tasks.push_back(std::move(task));
  }
  uint64_t passed = 0;
  size_t next = 0;
  // Read once the rules and tasks are built, so their allocations stay out of the count.
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    uint32_t error = 0;
    passed += list.Evaluate(tasks[next].get(), nullptr, 0, &error);
    next = (next + 1) % kTasks;
  }
  // A total, not a rate: one allocation per evaluation would show as 1,000,000.
  state.counters["allocs"] = static_cast<double>(g_allocations.load() - before);
  state.counters["passed"] = static_cast<double>(passed);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateFiveRuleAnd)->Arg(64)->Arg(4096)->Iterations(1000000);
