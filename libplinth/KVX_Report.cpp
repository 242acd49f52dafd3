#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_ReportFilter.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "libplinth/KVX_Text.h"

namespace {

std::mutex g_callbackMutex;
std::condition_variable g_callbackIdle;
KVX_ErrorCallback g_callback = nullptr;
void* g_context = nullptr;
// Calls running outside the lock; a replaced callback's owner may free its
// context once this drops to zero.
int g_callsInFlight = 0;
// Set while this thread runs a callback, so a callback that replaces itself
// does not wait for its own call.
thread_local bool t_inCallback = false;
thread_local tagKVX_REPORT_FILTER t_filter;
thread_local bool t_filterPaused = false;

void ReportV(uint32_t level, const char* format, va_list args) {
  tagKVX_ERROR_DESCR message;
  message.level = level;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(message.date, sizeof(message.date), "%Y-%m-%d", &local);
  strftime(message.time, sizeof(message.time), "%H:%M:%S", &local);
  // Format whole, then cut at a character boundary so a long message never
  // ends in half a UTF-8 character.
  std::string text;
  va_list measure;
  va_copy(measure, args);
  int n = vsnprintf(nullptr, 0, format ? format : "", measure);
  va_end(measure);
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  if (text.size() < sizeof(message.text)) {
    KVX_StrnCpy(message.text, text.c_str(), sizeof(message.text));
  } else {
    // Too long for the record (a path near the system's limit): its start
    // and its end, where a line says why, with " ... " between them, each
    // cut at a character boundary.
    constexpr size_t kTail = 512;
    constexpr char kGap[] = " ... ";
    size_t tail = text.size() - kTail;
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
    const size_t room = sizeof(message.text) - (sizeof(kGap) - 1) - (text.size() - tail);
    KVX_StrnCpy(message.text, text.c_str(), room);
    const size_t head = strlen(message.text);
    memcpy(message.text + head, kGap, sizeof(kGap) - 1);
    memcpy(message.text + head + sizeof(kGap) - 1, text.data() + tail, text.size() - tail);
    message.text[head + sizeof(kGap) - 1 + text.size() - tail] = 0;
  }
  if (t_filter.filter != nullptr && !t_filterPaused) {
    t_filterPaused = true;
    const int taken = t_filter.filter(t_filter.context, level, format != nullptr ? format : "", message.text);
    t_filterPaused = false;
    if (taken) return;
  }

  KVX_ErrorCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    callback = g_callback;
    context = g_context;
    if (callback) ++g_callsInFlight;
  }
  if (callback) {
    bool outer = !t_inCallback;
    t_inCallback = true;
    callback(&message, context);
    if (outer) t_inCallback = false;
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    if (--g_callsInFlight == 0) g_callbackIdle.notify_all();
  } else if (level >= KVX_LEVEL_WARNING) {
    fprintf(stderr, "%s %s %s: %s\n", message.date, message.time,
            level >= KVX_LEVEL_ERROR ? "ERROR" : "WARNING", message.text);
  }
}

void Report(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportV(level, format, args);
  va_end(args);
}

}  // namespace

tagKVX_REPORT_FILTER KVX_SetThreadReportFilter(tagKVX_REPORT_FILTER filter) {
  const tagKVX_REPORT_FILTER previous = t_filter;
  t_filter = filter;
  return previous;
}

KVX_ReportFilterPause::KVX_ReportFilterPause() : m_was(t_filterPaused) { t_filterPaused = true; }
KVX_ReportFilterPause::~KVX_ReportFilterPause() { t_filterPaused = m_was; }

KVX_ReportFunc KVX_GetReportFunction(const char* /*file*/, int /*line*/) { return &Report; }

void KVX_SetErrorCallback(KVX_ErrorCallback callback, void* context) {
  std::unique_lock<std::mutex> lock(g_callbackMutex);
  g_callback = callback;
  g_context = context;
  // Calls already handed the old callback finish before the caller may free
  // what it pointed to.
  if (!t_inCallback) g_callbackIdle.wait(lock, [] { return g_callsInFlight == 0; });
}
