/*
 * Fills a table of function pointers from a shared library opened at run time. Load tries the
 * stack's sonames in turn, resolves each symbol into the table at its offset, and only then
 * publishes success through m_loaded. The global generation counter ties this to the test hook:
 * raising it makes each table's m_loaded stale, so the next Load starts again.
 */
#include "libplinth/KVX_DlLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <map>

#include "libplinth/KVX_Report.h"

namespace {

std::mutex g_testLock;
std::map<std::string, std::vector<std::string>> g_testSonames;
std::atomic<uint32_t> g_generation{0};

// The sonames stack tries: the test's, else its own.
std::vector<std::string> SonamesOf(const char* stack, const std::vector<std::string>& own) {
  // Returns a copy, so the caller can loop over the names without holding the lock.
  std::lock_guard<std::mutex> lock(g_testLock);
  auto found = g_testSonames.find(stack);
  return found != g_testSonames.end() ? found->second : own;
}

static_assert(sizeof(void*) == sizeof(void (*)()), "function pointers are taken as dlsym returns them");

}  // namespace

KVX_DlTable::KVX_DlTable(const char* feature, const char* stack, std::initializer_list<const char*> sonames,
                         const tagKVX_DL_SYMBOL* symbols, size_t count, void* table)
    : m_feature(feature),
      m_stack(stack),
      m_sonames(sonames.begin(), sonames.end()),
      m_symbols(symbols),
      m_count(count),
      m_table(table) {}

int KVX_DlTable::Load(std::string* error) {
  uint32_t generation = g_generation.load(std::memory_order_acquire);
  // Acquire pairs with the release store at the end, so a thread that sees the match also sees the
  // filled table. In generation 0 a loaded table holds 1; after one test call 2 is needed.
  if (m_loaded.load(std::memory_order_acquire) == generation + 1) return 1;

  std::lock_guard<std::mutex> lock(m_lock);
  // Another thread may have filled the table while this one waited for the lock.
  generation = g_generation.load(std::memory_order_acquire);
  if (m_loaded.load(std::memory_order_relaxed) == generation + 1) return 1;
  m_loaded.store(0, std::memory_order_relaxed);

  std::string reason;
  void* handle = nullptr;
  std::string soname;
  for (const std::string& name : SonamesOf(m_stack, m_sonames)) {
    // Lazy binding: only the library's functions that run are bound, as
    // they would have been had the program linked it.
    handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle != nullptr) {
      soname = name;
      break;
    }
    const char* text = dlerror();
    if (!reason.empty()) reason += "; ";
    reason += text != nullptr ? text : name;
  }
  if (handle == nullptr && reason.empty()) reason = "no library name";
  for (size_t i = 0; handle != nullptr && i < m_count; ++i) {
    dlerror();
    void* address = dlsym(handle, m_symbols[i].name);
    if (address == nullptr) {
      // A library that opens but lacks a symbol ends the attempt; later sonames are not tried.
      reason = soname + " has no " + m_symbols[i].name;
      dlclose(handle);
      handle = nullptr;
      break;
    }
    memcpy(static_cast<char*>(m_table) + m_symbols[i].offset, &address, sizeof(address));
  }
  if (handle == nullptr) {
    m_error = std::string(m_feature) + " library cannot be loaded: " + reason;
    // Later calls try again but report only once per generation.
    if (m_reported != generation + 1) {
      m_reported = generation + 1;
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", m_error.c_str());
    }
    if (error != nullptr) *error = m_error;
    return 0;
  }
  // The library stays open: its functions may be running on other threads
  // and some keep process-wide state of their own.
  m_loaded.store(generation + 1, std::memory_order_release);
  return 1;
}

void KVX_DlSetSonamesForTest(const char* stack, const std::vector<std::string>& sonames) {
  {
    std::lock_guard<std::mutex> lock(g_testLock);
    if (sonames.empty())
      g_testSonames.erase(stack);
    else
      g_testSonames[stack] = sonames;
  }
  // Raised after the map has changed, so a Load that sees the new generation finds the new names.
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}
