#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_ReportFilter.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Escape.h"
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

// One conversion of spec (a whole "%...c") with its argument, appended.
template <typename T>
void AppendOne(std::string* out, const std::string& spec, T value) {
  char small[128];
  const int n = snprintf(small, sizeof(small), spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(small)) {
    out->append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  snprintf(big.data(), big.size(), spec.c_str(), value);
  out->append(big.data(), static_cast<size_t>(n));
}

// A text argument as the log writes it (KVX_VisibleText): its own
// backslashes doubled, so a value's backslash before an "n" never reads as
// the escape of a line break, and every control and format character as a
// visible escape.
std::string LogText(const char* text, size_t size) { return KVX_VisibleText(text, size); }

// True when the format's own text just before a decimal conversion is
// "ERR:", the house form of an error code; the "ERR:" is taken off out.
bool ErrorCodeHere(std::string& out, char conversion) {
  if (conversion != 'u' && conversion != 'd' && conversion != 'i') return false;
  if (out.size() < 4 || out.compare(out.size() - 4, 4, "ERR:") != 0) return false;
  out.resize(out.size() - 4);
  return true;
}

void AppendErrorWords(std::string* out, unsigned long long code) {
  char words[256];
  out->append(KVX_GetErrorDescr(static_cast<uint32_t>(code), words, sizeof(words)));
}

// The message of format with its arguments, where every control character
// of a text or character argument is written as a visible escape
// (KVX_VisibleText): a value (a command or file name) cannot start a line
// of its own or drive the terminal that shows the log. The format's own
// characters are kept.
std::string FormatVisible(const char* format, va_list args) {
  std::string out;
  const char* p = format;
  while (*p != 0) {
    const char* percent = strchr(p, '%');
    if (percent == nullptr) {
      out.append(p);
      break;
    }
    out.append(p, static_cast<size_t>(percent - p));
    p = percent + 1;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    // Flags, width and precision; "*" takes its number from the arguments.
    std::string spec = "%";
    while (*p != 0 && strchr("-+ #0'", *p) != nullptr) spec.push_back(*p++);
    if (*p == '*') {
      spec += std::to_string(va_arg(args, int));
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') spec.push_back(*p++);
    }
    int precision = -1;
    if (*p == '.') {
      spec.push_back(*p++);
      if (*p == '*') {
        precision = va_arg(args, int);
        spec += std::to_string(precision);
        ++p;
      } else {
        std::string digits;
        while (*p >= '0' && *p <= '9') digits.push_back(*p++);
        precision = digits.empty() ? 0 : atoi(digits.c_str());
        spec += digits;
      }
    }
    std::string length;
    while (*p != 0 && strchr("hlLqjzt", *p) != nullptr) length.push_back(*p++);
    const char conversion = *p;
    if (conversion == 0) break;
    ++p;
    const bool isLong = length == "l";
    const bool isLongLong = length == "ll" || length == "q";
    switch (conversion) {
      case 'd':
      case 'i':
        spec += length + conversion;
        if (ErrorCodeHere(out, conversion)) {
          long long code;
          if (isLongLong) code = va_arg(args, long long);
          else if (isLong) code = va_arg(args, long);
          else if (length == "j") code = va_arg(args, intmax_t);
          else if (length == "z") code = va_arg(args, ssize_t);
          else if (length == "t") code = va_arg(args, ptrdiff_t);
          else code = va_arg(args, int);
          AppendErrorWords(&out, static_cast<unsigned long long>(code));
          break;
        }
        if (isLongLong) AppendOne(&out, spec, va_arg(args, long long));
        else if (isLong) AppendOne(&out, spec, va_arg(args, long));
        else if (length == "j") AppendOne(&out, spec, va_arg(args, intmax_t));
        else if (length == "z") AppendOne(&out, spec, va_arg(args, ssize_t));
        else if (length == "t") AppendOne(&out, spec, va_arg(args, ptrdiff_t));
        else AppendOne(&out, spec, va_arg(args, int));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        spec += length + conversion;
        if (ErrorCodeHere(out, conversion)) {
          // "(ERR:%u)": the code's words, which a reader can place, not its number.
          unsigned long long code;
          if (isLongLong) code = va_arg(args, unsigned long long);
          else if (isLong) code = va_arg(args, unsigned long);
          else if (length == "j") code = va_arg(args, uintmax_t);
          else if (length == "z") code = va_arg(args, size_t);
          else if (length == "t") code = static_cast<unsigned long long>(va_arg(args, ptrdiff_t));
          else code = va_arg(args, unsigned int);
          AppendErrorWords(&out, code);
          break;
        }
        if (isLongLong) AppendOne(&out, spec, va_arg(args, unsigned long long));
        else if (isLong) AppendOne(&out, spec, va_arg(args, unsigned long));
        else if (length == "j") AppendOne(&out, spec, va_arg(args, uintmax_t));
        else if (length == "z") AppendOne(&out, spec, va_arg(args, size_t));
        else if (length == "t") AppendOne(&out, spec, va_arg(args, ptrdiff_t));
        else AppendOne(&out, spec, va_arg(args, unsigned int));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        spec += length + conversion;
        if (length == "L") AppendOne(&out, spec, va_arg(args, long double));
        else AppendOne(&out, spec, va_arg(args, double));
        break;
      case 'p':
        spec += conversion;
        AppendOne(&out, spec, va_arg(args, void*));
        break;
      case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        const size_t dot = spec.find('.');
        if (dot != std::string::npos) spec.erase(dot);
        spec.push_back('s');
        AppendOne(&out, spec, LogText(&c, 1).c_str());
        break;
      }
      case 's': {
        const char* value = va_arg(args, const char*);
        if (value == nullptr) value = "(null)";
        // The precision cuts the value, not its escapes.
        const size_t whole = precision >= 0 ? strnlen(value, static_cast<size_t>(precision)) : strlen(value);
        const size_t dot = spec.find('.');
        if (dot != std::string::npos) spec.erase(dot);
        spec.push_back('s');
        AppendOne(&out, spec, LogText(value, whole).c_str());
        break;
      }
      case 'n':
        (void)va_arg(args, int*);
        break;
      case 'm':
        // The error text of errno, as glibc writes it.
        spec.push_back('m');
        {
          char small[256];
          snprintf(small, sizeof(small), spec.c_str(), 0);
          out.append(small);
        }
        break;
      default:
        // Not a conversion this knows: kept as written, nothing taken.
        out += spec + length + conversion;
        break;
    }
  }
  return out;
}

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
  std::string text = FormatVisible(format != nullptr ? format : "", args);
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
            level >= KVX_LEVEL_ERROR ? "ERROR" : "WARNING", KVX_ReaderText(&message));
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

const char* KVX_ReaderText(const tagKVX_ERROR_DESCR* message) {
  if (message == nullptr) return "";
  if (message->level <= KVX_LEVEL_DEBUG) return message->text;
  return KVX_WithoutSpeaker(message->text);
}

const char* KVX_WithoutSpeaker(const char* text) {
  if (text == nullptr) return "";
  // "KVX_Class::Member: ", "KVX_Class: " or "Class::Member: " at the start.
  const char* p = text;
  const bool product = strncmp(p, "KVX_", 4) == 0 || strncmp(p, "KVP_", 4) == 0;
  bool scoped = false;
  auto word = [&p]() {
    const char* start = p;
    if (*p == '~') ++p;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_') ++p;
    return p > start;
  };
  if (!word()) return text;
  while (p[0] == ':' && p[1] == ':') {
    p += 2;
    if (!word()) return text;
    scoped = true;
  }
  if (!(product || scoped) || p[0] != ':' || p[1] != ' ') return text;
  p += 2;
  return *p != 0 ? p : text;
}

std::string KVX_ReaderWords(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  bool partStart = true;
  for (const char* p = text; *p != 0;) {
    if (partStart) {
      const char* rest = KVX_WithoutSpeaker(p);
      partStart = false;
      if (rest != p) {
        p = rest;
        continue;
      }
    }
    if (*p == '\r' || *p == '\n' || *p == '\t') {
      while (*p == '\r' || *p == '\n' || *p == '\t') ++p;
      if (!out.empty() && out.back() != ' ' && *p != 0) out.push_back(' ');
      continue;
    }
    out.push_back(*p);
    const size_t n = out.size();
    partStart = out.back() == '(' || (n >= 2 && (out.compare(n - 2, 2, ": ") == 0 || out.compare(n - 2, 2, "; ") == 0)) ||
                (n >= 3 && out.compare(n - 3, 3, " - ") == 0);
    ++p;
  }
  return out;
}

void KVX_MakeReaderText(tagKVX_ERROR_DESCR* message) {
  if (message == nullptr) return;
  const char* text = KVX_ReaderText(message);
  if (text != message->text) memmove(message->text, text, strlen(text) + 1);
}

std::string KVX_ErrorWords(uint32_t code) {
  char text[256];
  return KVX_GetErrorDescr(code, text, sizeof(text));
}
