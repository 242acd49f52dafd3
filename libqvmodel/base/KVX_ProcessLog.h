#pragma once
// The error log of one command run. Workers of the run add entries from
// several threads; the log's mutex serialises them.
#include <cstdint>
#include <cstdio>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_ProcessOp.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_File;

// The start of the entry a server adds when a run's report could not be
// saved: what a client tells apart from inputs that could not be read.
constexpr const char KVX_SAVE_FAILURE_TEXT[] = "Cannot save report";
// The starts of the entries a run's end adds when its "Always Save" report
// or its task logs could not be written: no input was missed either.
constexpr const char KVX_ALWAYS_SAVE_FAILURE_TEXT[] = "Cannot save the report (Always Save)";
constexpr const char KVX_TASK_LOG_FAILURE_TEXT[] = "Cannot write the task logs";

class KVX_ProcessLog : public KVX_Object {
 public:
  KVX_ProcessLog(KVP_Config* config, KVP_ConfigUser* user);
  ~KVX_ProcessLog() override;
  KVX_ProcessLog(const KVX_ProcessLog&) = delete;
  KVX_ProcessLog& operator=(const KVX_ProcessLog&) = delete;

  int IsValid() const { return m_valid; }
  // Not to be walked while workers still add entries.
  KVX_List<KVX_ProcessOp*>* GetOperationList() { return &m_operations; }
  // Entries that are errors; GetSkippedCount the others.
  uint32_t GetErrorCount();
  uint32_t GetSkippedCount();

  // An entry with today's date and the time now. 0 when it cannot be made.
  int AddOperation(const char* name, const char* description);
  // An entry for something passed over on purpose; no error.
  int AddSkipped(const char* name, const char* description);
  // Frees every entry.
  int ClearAll();

  // One "Operation" node per entry ("Date", "Time", "Name", "Description",
  // and "Skipped" 1 for a skipped entry).
  int Serialize(KVX_ConfigObj* object);
  // Replaces the entries.
  int Deserialize(const KVX_ConfigObj* object);

  // "%s %s %s - %s" per entry (date, time, name, description). The path form
  // replaces the file atomically; 0 leaves the old file whole.
  // error (when given) receives why the save failed.
  int SaveTextReport(const char* path, uint32_t* error = nullptr);
  int SaveTextReport(KVX_File* file);
  // "\n%lu Error%s:\n\n", then "%s %s %s - %s\n" per entry as in the text
  // report.
  int Show(FILE* out = stdout);

 private:
  int m_valid = 1;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_List<KVX_ProcessOp*> m_operations;
  int Add(const char* name, const char* description, int skipped);

  uint32_t m_value = 0;
  KVX_Mutex m_mutex;
};
