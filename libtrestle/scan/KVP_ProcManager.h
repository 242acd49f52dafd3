#pragma once
// What every engine shows to a reader that does not know its class: progress,
// status, totals and a set of status items with labels, icons and values.
#include <cstdint>

#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;
class KVX_ProcessLog;
class KVP_Command;

// Status items: one bit each.
constexpr uint32_t KVX_STATUS_CURRENT_DIR = 0x1;
constexpr uint32_t KVX_STATUS_TOTAL_DIRS = 0x2;
constexpr uint32_t KVX_STATUS_TOTAL_FILES = 0x4;
constexpr uint32_t KVX_STATUS_TOTAL_SPACE = 0x8;
constexpr uint32_t KVX_STATUS_PROCESSED_DIRS = 0x10;
constexpr uint32_t KVX_STATUS_PROCESSED_FILES = 0x20;
constexpr uint32_t KVX_STATUS_PROCESSED_SPACE = 0x40;
constexpr uint32_t KVX_STATUS_PROCESS_TIME = 0x400;
constexpr uint32_t KVX_STATUS_PERFORMANCE = 0x800;
constexpr uint32_t KVX_STATUS_EXCLUDED_DIRS = 0x1000;
constexpr uint32_t KVX_STATUS_EXCLUDED_FILES = 0x2000;
constexpr uint32_t KVX_STATUS_EXCLUDED_SPACE = 0x4000;
constexpr uint32_t KVX_STATUS_COMPRESSED_SPACE = 0x8000;
constexpr uint32_t KVX_STATUS_SAVED_SPACE = 0x10000;
constexpr uint32_t KVX_STATUS_ERRORS = 0x20000;
constexpr uint32_t KVX_STATUS_LIMIT_FILES = 0x100000;
constexpr uint32_t KVX_STATUS_LIMIT_SPACE = 0x200000;

// Process status codes of the engines.
constexpr uint32_t KVX_PROC_FAILED = 0;
constexpr uint32_t KVX_PROC_COMPLETED = 1;
constexpr uint32_t KVX_PROC_IDLE = 10;
constexpr uint32_t KVX_PROC_RUNNING = 11;
constexpr uint32_t KVX_PROC_PAUSED = 12;
constexpr uint32_t KVX_PROC_CANCELED = 17;
constexpr uint32_t KVX_PROC_COMPLETED_ERRORS = 22;
constexpr uint32_t KVX_PROC_COMPLETED_CHANGES = 23;
constexpr uint32_t KVX_PROC_ABORTED = 24;

class KVP_ProcManager {
 public:
  virtual ~KVP_ProcManager() = default;

  virtual int StartProcess() = 0;
  virtual int Pause() = 0;
  virtual int Continue() = 0;
  // stopped: 1 when a user asked for the stop.
  virtual int StopProcess(int stopped) = 0;
  virtual int IsProgressReported() = 0;
  virtual uint32_t GetProgress() = 0;
  virtual uint32_t GetProcessStatus() = 0;
  virtual const char* GetStatusString() = 0;
  virtual int UpdateStatusString() = 0;
  virtual KVX_ProcessLog* GetProcessLog() = 0;
  virtual KVP_Command* GetCommand() = 0;
  virtual KVX_ConfigObj* GetResults() = 0;
  virtual uint32_t GetTotalFiles() = 0;
  virtual uint64_t GetTotalSpace() = 0;
  virtual uint32_t GetSupportedStatuses() = 0;
  // Writes the default items in display order, at most capacity of them,
  // and returns their full count.
  virtual uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) = 0;
  virtual const char* GetStatusName(uint32_t id) = 0;
  virtual const char* GetStatusIcon(uint32_t id) = 0;
  // The value text of an item, cut to length (at a UTF-8 boundary); an item
  // without a value writes "NA" and returns 0.
  virtual int GetStatusValue(uint32_t id, char* buffer, uint32_t length) = 0;
  virtual void Destroy() { delete this; }
  // Asks for the stop without waiting for the engine's threads (windows
  // follow the end through GetProcessStatus). Engines whose StopProcess
  // returns at once keep this default.
  virtual int RequestStop(int stopped) { return StopProcess(stopped); }

  // Label and icon of an item of the shared vocabulary: "NA" and
  // "ask_16px.png" for anything else (an engine may answer for less).
  static const char* GetItemName(uint32_t id);
  static const char* GetItemIcon(uint32_t id);

  // Helpers of the engines' readers' side. Copies text into buffer, cut to
  // length - 1 bytes at a UTF-8 character boundary; 0 without room.
  static int CopyStatusText(char* buffer, uint32_t length, const char* text);
  // Writes at most capacity ids of list; returns count, the list's length.
  static uint32_t CopyStatusIds(uint32_t* ids, uint32_t capacity, const uint32_t* list, uint32_t count);
};

// Most worker threads an engine may run: four per processor, at most 128.
uint32_t KVP_GetMaxProcThreads(uint32_t productType);
