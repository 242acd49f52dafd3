// Configuration-object codec against a JSON parser on the same tree:
// 20000 nodes of 10 leaves each (200000 leaves) under one root.
// Decoding should be at least 3x faster than parsing the JSON text, and a
// loaded tree should need at most twice the heap of the parsed JSON.
// Heap use is counted by replacing the global allocation functions; the
// sizes are the blocks' usable sizes, so allocator rounding counts too.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "libplinth/KVX_ConfigObj.h"

namespace {

// Times writing and reading one tree in both formats and measures the heap a load takes. Data()
// builds the tree once and keeps it as a codec record and as JSON text. The encode benchmarks load
// it before the timed loop; the decode benchmarks load it in each pass, then once more through
// CountMemory. That reads two process-wide counters kept by the replaced operator new and delete,
// which also run while the loops are timed.
std::atomic<uint64_t> g_live{0};
// Highest g_live reached since CountMemory last set it.
std::atomic<uint64_t> g_peak{0};

void* Allocate(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  size_t usable = malloc_usable_size(p);
  uint64_t now = g_live.fetch_add(usable, std::memory_order_relaxed) + usable;
  uint64_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once the stored peak is at least now: with
  // now 500 and peak 400 it tries to store 500, but if another thread has stored 600 meanwhile,
  // 600 stays.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void Free(void* p) {
  if (!p) return;
  // Read before free, while the block is still valid; Allocate added this same figure, so the two
  // cancel out.
  g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
// The nothrow forms report failure as a null pointer; a bad_alloc leaving a noexcept function
// would terminate the process.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
// The size passed here is the requested one, not the usable one that was counted, so it is
// ignored.
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace {

constexpr int kNodes = 20000;
constexpr int kLeaves = 10;

struct Fixture {
  std::string record;  // the codec's bytes
  std::string json;    // the same tree as JSON text
};

const Fixture& Data() {
  static const Fixture fixture = [] {
    KVX_ConfigObj root("Report");
    nlohmann::json doc = nlohmann::json::object();
    nlohmann::json& top = doc["Report"];
    top = nlohmann::json::object();
    for (int i = 0; i < kNodes; ++i) {
      std::string id = std::to_string(i);
      KVX_ConfigObj* node = root.AddConfigObj(id.c_str());
      nlohmann::json& item = top[id];
      item = nlohmann::json::object();
      // Every leaf is text on both sides, so neither format gains from storing numbers. For i = 2,
      // Size is 2 * 7919 * 4096 = 64872448; later nodes pass 32 bits, hence the uint64_t casts.
      std::string leaves[kLeaves][2] = {
          {"Path", "/srv/data/projects/p" + std::to_string(i % 97) + "/folder-" + id},
          {"Size", std::to_string(uint64_t(i) * 7919ull * 4096ull)},
          {"Allocated", std::to_string(uint64_t(i) * 7919ull * 4096ull + 4096)},
          {"Files", std::to_string(i * 13 % 100000)},
          {"Folders", std::to_string(i % 250)},
          {"Owner", "user" + std::to_string(i % 40)},
          {"Group", "staff"},
          {"Modified", std::to_string(133000000000000000ull + uint64_t(i) * 10000000ull)},
          {"Attributes", std::to_string(i % 2 ? 16 : 32)},
          {"Ratio", std::to_string(double(i % 1000) / 7.0)},
      };
      for (const auto& leaf : leaves) {
        node->AddField(leaf[0].c_str(), leaf[1].c_str(), 0);
        item[leaf[0]] = leaf[1];
      }
    }
    Fixture f;
    if (!root.EncodeRecord(&f.record)) {
      fprintf(stderr, "configobj_bench: the tree cannot be written\n");
      abort();
    }
    f.json = doc.dump();
    return f;
  }();
  return fixture;
}

void Encode_ConfigObj(benchmark::State& state) {
  KVX_ConfigObj root("");
  root.DecodeRecord(Data().record.data(), Data().record.size());
  for (auto _ : state) {
    std::string out;
    root.EncodeRecord(&out);
    benchmark::DoNotOptimize(out.data());
  }
  // Each format counts its own encoded length, so bytes per second do not compare across formats;
  // the times do.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().record.size()));
}

void Encode_Json(benchmark::State& state) {
  nlohmann::json doc = nlohmann::json::parse(Data().json);
  for (auto _ : state) {
    std::string out = doc.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().json.size()));
}

// Peak and remaining heap of one load, in bytes, as counters.
template <typename Load>
void CountMemory(benchmark::State& state, Load load) {
  uint64_t before = g_live.load();
  // Restarting the peak at the current level hides the timed loop's peaks, and subtracting before
  // leaves out the fixture. If before is 100, the load climbs to 160 and settles at 130,
  // live_bytes is 30 and peak_bytes 60.
  g_peak.store(before);
  {
    auto tree = load();
    state.counters["live_bytes"] = double(g_live.load() - before);
    state.counters["peak_bytes"] = double(g_peak.load() - before);
  }
}

void Decode_ConfigObj(benchmark::State& state) {
  const std::string& record = Data().record;
  for (auto _ : state) {
    // The tree is destroyed at the end of each pass, so its release is part of the measured time,
    // as in Decode_Json.
    KVX_ConfigObj root("");
    if (!root.DecodeRecord(record.data(), record.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(root.GetFieldCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(record.size()));
  CountMemory(state, [&] {
    // Held on the heap so that the root object itself is counted too.
    auto root = std::make_unique<KVX_ConfigObj>("");
    root->DecodeRecord(record.data(), record.size());
    return root;
  });
}

void Decode_Json(benchmark::State& state) {
  const std::string& text = Data().json;
  for (auto _ : state) {
    nlohmann::json doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  CountMemory(state, [&] { return std::make_unique<nlohmann::json>(nlohmann::json::parse(text)); });
}

}  // namespace

BENCHMARK(Encode_ConfigObj)->Unit(benchmark::kMillisecond);
BENCHMARK(Encode_Json)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_ConfigObj)->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_Json)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
