#pragma once
// One request of one caller to the task manager: its inputs, its answer and
// the event that tells the caller the answer is there. Shared between the
// caller and the queued command (std::shared_ptr), so a caller that gave up
// after its time-out can drop its reference without freeing a record the
// task manager still writes, and its next request gets a record of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_SizeTaskData : public KVX_Object {
 public:
  explicit KVX_SizeTaskData(uint32_t callerId);
  ~KVX_SizeTaskData() override;
  KVX_SizeTaskData(const KVX_SizeTaskData&) = delete;
  KVX_SizeTaskData& operator=(const KVX_SizeTaskData&) = delete;

  // 0 when the done event could not be made: such a record cannot be waited on.
  int IsConstructed() const { return m_constructed; }
  // In use, result open (-1), inputs and outputs cleared, event reset.
  void Reset();

  uint32_t GetCallerId() const { return m_callerId; }
  int IsInUse() const { return m_inUse.load(); }
  void SetInUse(int inUse) { m_inUse.store(inUse); }
  // -1 while open, then 1 or 0.
  int GetResult() const { return m_result.load(); }
  uint32_t GetTaskId() const { return m_taskId; }
  void SetTaskId(uint32_t id) { m_taskId = id; }
  int GetStartNow() const { return m_startNow; }
  void SetStartNow(int startNow) { m_startNow = startNow; }
  // A start asked by a space monitor for the command it made itself: the
  // only start such a command takes (KVX_SizeCommand::IsMadeByServer).
  int IsMonitorStart() const { return m_monitorStart; }
  void SetMonitorStart(int flag) { m_monitorStart = flag ? 1 : 0; }

  // Output objects travel with the record: the caller hands one in (the
  // record owns it from then on) and takes it back after a successful
  // answer, so an answer that comes after the time-out never writes into
  // an object the caller has freed.
  void SetOutputObj(KVX_ConfigObj* object) { m_output.reset(object); }
  KVX_ConfigObj* GetOutputObj() const { return m_output.get(); }
  KVX_ConfigObj* TakeOutputObj() { return m_output.release(); }
  void SetBatchOutputObj(KVX_ConfigObj* object) { m_batchOutput.reset(object); }
  KVX_ConfigObj* GetBatchOutputObj() const { return m_batchOutput.get(); }
  KVX_ConfigObj* TakeBatchOutputObj() { return m_batchOutput.release(); }

  // Why the task manager refused the request, for the caller's peer; set
  // before the answer, read after it.
  void SetRefusal(const char* text) { m_refusal = text != nullptr ? text : ""; }
  const std::string& GetRefusal() const { return m_refusal; }

  KVX_Event* GetDoneEvent() { return &m_doneEvent; }
  // Waits for the answer: 1 when it came, 15 on time-out.
  uint32_t Wait(uint32_t ms) { return m_doneEvent.Wait(ms); }
  // Stores the result and wakes the caller.
  void Answer(int result);

 private:
  int m_constructed = 0;
  uint32_t m_callerId;
  std::atomic<int> m_inUse{1};
  std::atomic<int> m_result{-1};
  uint32_t m_taskId = KVX_NO_ID;
  int m_startNow = 0;
  int m_monitorStart = 0;
  std::unique_ptr<KVX_ConfigObj> m_batchOutput;
  std::unique_ptr<KVX_ConfigObj> m_output;
  std::string m_refusal;
  KVX_Event m_doneEvent;
};
