#pragma once
// Progress interface of every long operation: dialogs, file transfers and the
// report store poll it through a pointer while a worker thread updates it.
#include <cstdint>

class KVX_ProgressObj {
 public:
  virtual ~KVX_ProgressObj() = default;

  virtual uint32_t GetProgress() = 0;
  virtual void SetProgress(uint32_t progress) = 0;
  virtual uint32_t GetProcessStatus() = 0;
  virtual void SetProcessStatus(uint32_t /*status*/) {}
  virtual const char* GetStatusString() = 0;
  virtual void SetStatusString(const char* /*text*/) {}
  virtual void Destroy() { delete this; }
  virtual int GetReserved1() { return 0; }
  virtual int GetReserved2() { return 0; }
  virtual uint64_t GetStartTime() { return 0; }
  virtual const char* GetStatusStringEx() { return ""; }
  virtual uint32_t GetTotalFiles() { return 0; }
  virtual uint64_t GetTotalSpace() { return 0; }
  virtual void AddProgressFiles() {}
  virtual void UpdateProgressFiles() {}
  // A transfer's bytes so far of the total it declared, as they come (also
  // those of a piece not yet whole): a window may show them.
  virtual void SetTransferred(uint64_t /*done*/, uint64_t /*total*/) {}
  // 1 once the work was asked to stop (a window's Cancel): long waits of the
  // work look at it.
  virtual int IsCancelRequested() { return 0; }
  virtual int IsReady() { return GetProcessStatus() == 1 ? 1 : 0; }
  virtual int IsSucceeded() { return GetProcessStatus() == 1 ? 1 : 0; }
  // Status kind of the status labels for the process status.
  virtual uint32_t GetRepStatus() { return RepStatusOf(GetProcessStatus()); }

  static uint32_t RepStatusOf(uint32_t processStatus) {
    switch (processStatus) {
      case 1: return 1;
      case 10: return 3;
      case 11:
      case 17:
      case 22: return 4;
      default: return 5;
    }
  }

  // Percentage of done out of expected, truncated; 0 when either is 0. More
  // done than expected (files that appeared during the run) stays at 100.
  static uint32_t CalcProgress(uint64_t done, uint64_t expected) {
    if (done == 0 || expected == 0) return 0;
    if (done >= expected) return 100;
    return static_cast<uint32_t>(static_cast<unsigned __int128>(done) * 100 / expected);
  }
};
