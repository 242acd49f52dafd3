#pragma once
// A filter of this thread's reported messages (KVX_Report.h): it sees each
// one (its level, the format it was made with and its text) before the
// callback and returns 1 when it took it, which then goes no further.
// Messages reported while the filter runs, or while a KVX_ReportFilterPause
// stands on the thread, pass it by.
#include <cstdint>

typedef int (*KVX_ReportFilter)(void* context, uint32_t level, const char* format, const char* text);
struct tagKVX_REPORT_FILTER {
  KVX_ReportFilter filter = nullptr;
  void* context = nullptr;
};
// Sets this thread's filter ({nullptr, nullptr} removes it); the previous
// one is returned.
tagKVX_REPORT_FILTER KVX_SetThreadReportFilter(tagKVX_REPORT_FILTER filter);

class KVX_ReportFilterPause {
 public:
  KVX_ReportFilterPause();
  ~KVX_ReportFilterPause();
  KVX_ReportFilterPause(const KVX_ReportFilterPause&) = delete;
  KVX_ReportFilterPause& operator=(const KVX_ReportFilterPause&) = delete;

 private:
  bool m_was;
};
