#pragma once
// Message reporting: every module reports through the function returned by
// KVX_GetReportFunction(__FILE__, __LINE__), level first.
#include <cstdint>
#include "libplinth/KVX_Types.h"

constexpr size_t KVX_ERROR_TEXT_SIZE = 4096;

struct tagKVX_ERROR_DESCR {
  uint32_t level;          // 2 debug, 3 information, 4 warning, 5 error
  char date[12];           // "YYYY-MM-DD"
  char time[12];           // "HH:MM:SS"
  char text[KVX_ERROR_TEXT_SIZE];
};

typedef void (*KVX_ReportFunc)(uint32_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Callback result is ignored; it runs on the reporting thread.
typedef int (*KVX_ErrorCallback)(tagKVX_ERROR_DESCR* message, void* context);

KVX_ReportFunc KVX_GetReportFunction(const char* file, int line);
// Routes every message to callback; (nullptr, nullptr) removes it. Without a
// callback, warnings and errors go to stderr.
void KVX_SetErrorCallback(KVX_ErrorCallback callback, void* context);

#define KVX_REPORT KVX_GetReportFunction(__FILE__, __LINE__)
