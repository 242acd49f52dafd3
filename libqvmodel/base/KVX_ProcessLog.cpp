/*
 * Collects failed and skipped operations, stamped with date and time, and passes them on as a
 * configuration object, a text report or a printed listing. One list holds both kinds, told apart
 * by the skipped flag, and one mutex guards it. The list holds plain pointers: a new entry belongs
 * to a unique_ptr until the list has taken it, and ClearAll destroys it later. Saving to a path
 * prepares a temporary file and lets the other SaveTextReport write into it.
 */
#include "libqvmodel/base/KVX_ProcessLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_File.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_VirtualFile.h"

namespace {

// Holds the mutex until the end of the scope, so the early returns in the methods below release it
// too.
class Guard {
 public:
  explicit Guard(KVX_Mutex* mutex) : m_mutex(mutex) { m_mutex->Wait(KVX_INFINITE); }
  ~Guard() { m_mutex->Release(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  KVX_Mutex* m_mutex;
};

}  // namespace

KVX_ProcessLog::KVX_ProcessLog(KVP_Config* config, KVP_ConfigUser* user)
    : m_config(config), m_user(user) {
  m_valid = m_mutex.IsValid();
}

KVX_ProcessLog::~KVX_ProcessLog() { ClearAll(); }

uint32_t KVX_ProcessLog::GetErrorCount() {
  Guard guard(&m_mutex);
  uint32_t count = 0;
  for (auto* item = m_operations.GetHead(); item != nullptr; item = item->GetNext())
    if (!item->GetPayload()->IsSkipped()) ++count;
  return count;
}

uint32_t KVX_ProcessLog::GetSkippedCount() {
  Guard guard(&m_mutex);
  uint32_t count = 0;
  for (auto* item = m_operations.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->IsSkipped()) ++count;
  return count;
}

// The entries are destroyed and their items dropped under one lock, so no other thread can meet an
// entry that is already gone.
int KVX_ProcessLog::ClearAll() {
  Guard guard(&m_mutex);
  for (auto* item = m_operations.GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->Destroy();
  return m_operations.Clear();
}

int KVX_ProcessLog::AddOperation(const char* name, const char* description) { return Add(name, description, 0); }

int KVX_ProcessLog::AddSkipped(const char* name, const char* description) { return Add(name, description, 1); }

int KVX_ProcessLog::Add(const char* name, const char* description, int skipped) {
  std::unique_ptr<KVX_ProcessOp> op(new (std::nothrow) KVX_ProcessOp);
  if (!op) return 0;
  char date[16];
  char time[16];
  op->SetDate(KVX_GetDateString(date, sizeof(date)));
  op->SetTime(KVX_GetTimeString(time, sizeof(time)));
  op->SetName(name, 0);
  op->SetDescription(description);
  op->SetSkipped(skipped);
  // The entry is filled in before the lock is taken, which keeps other threads' waits short.
  // Entries stand in the order in which their threads got the lock, so two close ones can have
  // their times reversed.
  Guard guard(&m_mutex);
  if (!m_operations.AddItemToTail(op.get())) return 0;
  op.release();
  return 1;
}

// On 0 the object may hold part of the log. "Skipped" is written for skipped entries only, as "1",
// the one value Deserialize takes as true.
int KVX_ProcessLog::Serialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  Guard guard(&m_mutex);
  for (auto* item = m_operations.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_ProcessOp* op = item->GetPayload();
    KVX_ConfigObj* node = object->AddConfigObj("Operation");
    if (node == nullptr || !node->AddField("Date", op->GetDate(), 0) ||
        !node->AddField("Time", op->GetTime(), 0) || !node->AddField("Name", op->GetName(), 0) ||
        !node->AddField("Description", op->GetDescription(), 0) ||
        (op->IsSkipped() && !node->AddField("Skipped", "1", 0)))
      return 0;
  }
  return 1;
}

// The lock is taken per entry, not for the whole read, so another thread can get in between two
// entries. On a failure the entries read so far remain.
int KVX_ProcessLog::Deserialize(const KVX_ConfigObj* object) {
  ClearAll();
  if (object == nullptr) return 0;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), "Operation") != 0) continue;
    const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
    std::unique_ptr<KVX_ProcessOp> op(new (std::nothrow) KVX_ProcessOp);
    if (!op) return 0;
    char text[16];
    if (node->GetField("Date", text, sizeof(text))) op->SetDate(text);
    if (node->GetField("Time", text, sizeof(text))) op->SetTime(text);
    // One pointer serves three lookups, so each use waits for its own lookup to succeed. The type
    // test keeps a node of the same name from being read as text.
    KVX_Field* leaf = nullptr;
    // Names and descriptions have no fixed buffer: take the whole value.
    if (node->GetFieldByName("Name", &leaf) && leaf->GetType() == KVX_FIELD_TYPE_LEAF)
      op->SetName(leaf->GetValue(), 0);
    if (node->GetFieldByName("Description", &leaf) && leaf->GetType() == KVX_FIELD_TYPE_LEAF)
      op->SetDescription(leaf->GetValue());
    if (node->GetFieldByName("Skipped", &leaf) && leaf->GetType() == KVX_FIELD_TYPE_LEAF)
      op->SetSkipped(strcmp(leaf->GetValue(), "1") == 0);
    Guard guard(&m_mutex);
    if (!m_operations.AddItemToTail(op.get())) return 0;
    op.release();
  }
  return 1;
}

// One lock spans the whole walk, so the report shows a single state of the list; threads adding
// entries wait for the writing.
int KVX_ProcessLog::SaveTextReport(KVX_File* file) {
  if (file == nullptr) return 0;
  Guard guard(&m_mutex);
  for (auto* item = m_operations.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_ProcessOp* op = item->GetPayload();
    if (!file->WriteStringEx("%s %s %s - %s", op->GetDate(), op->GetTime(), op->GetName(),
                             op->GetDescription()))
      return 0;
  }
  return 1;
}

int KVX_ProcessLog::SaveTextReport(const char* path, uint32_t* failure) {
  if (path == nullptr || path[0] == 0) return 0;
  // The log names the paths a scan met: its owner's alone.
  KVX_AtomicFile out;
  uint32_t error = 0;
  // The error can still be 0 here, as when Open succeeds but gives no temporary path; EIO then
  // keeps *failure from looking like success.
  auto told = [&]() {
    if (failure != nullptr) *failure = error != 0 ? error : EIO;
    return 0;
  };
  // A caller given the failure says it, once (a window's box); else it is
  // logged here.
  if (!out.Open(path, &error, KVX_ATOMIC_TMP_SUFFIX | KVX_ATOMIC_PRIVATE) || out.GetTempPath()[0] == 0) {
    if (failure == nullptr)
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ProcessLog::SaveTextReport: cannot create %s (ERR:%" PRIu32 ")", path, error);
    return told();
  }
  int ok = 0;
  {
    KVX_File file;
    // Flush and Close count toward success, since a write error may show only there. The block
    // ends the KVX_File before Commit, which is reached only when all three steps succeeded.
    if (file.Open(out.GetTempPath(), KVX_FILE_WRITE | KVX_FILE_CREATE | KVX_FILE_TRUNCATE, &error)) {
      ok = SaveTextReport(&file) && file.Flush() && file.Close(&error);
    }
  }
  if (ok && !out.Commit(&error)) ok = 0;
  if (!ok) {
    out.Abort();
    if (failure == nullptr)
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ProcessLog::SaveTextReport: cannot write %s (ERR:%" PRIu32 ")", path, error);
    return told();
  }
  return 1;
}

int KVX_ProcessLog::Show(FILE* out) {
  if (out == nullptr) return 0;
  // Wait and Release are paired by hand here: a return added between them would leave the log
  // locked.
  m_mutex.Wait(KVX_INFINITE);
  const uint32_t count = m_operations.Count();
  fprintf(out, "\n%" PRIu32 " Error%s:\n\n", count, count == 1 ? "" : "s");
  for (KVX_ListItem<KVX_ProcessOp*>* item = m_operations.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_ProcessOp* op = item->GetPayload();
    // The strings from KVX_VisibleText are temporaries that last until the fprintf statement ends,
    // so their c_str() pointers hold for the call.
    if (op != nullptr)
      fprintf(out, "%s %s %s - %s\n", op->GetDate(), op->GetTime(), KVX_VisibleText(op->GetName()).c_str(),
              KVX_VisibleText(op->GetDescription()).c_str());
  }
  m_mutex.Release();
  return 1;
}
