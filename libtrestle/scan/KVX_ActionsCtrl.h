#pragma once
// What a progress window needs of a worker that runs post-analysis actions.
#include <cstdint>

class KVX_ActionsCtrl {
 public:
  virtual ~KVX_ActionsCtrl() = default;
  virtual uint32_t GetProcessStatus() = 0;
  virtual uint32_t GetProgress() = 0;
  // Ends the work (a running command too) and waits for it.
  virtual int StopAll() = 0;
  virtual const char* GetStatusString() = 0;
  virtual void Destroy() { delete this; }
};
