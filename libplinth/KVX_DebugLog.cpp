/*
 * Keeps a bounded, numbered list of message copies behind one mutex, and turns it into config
 * nodes, terminal lines or a text file. New entries from AddMessage and Deserialize both pass
 * through AddLocked, which assigns or keeps the number, counts errors and drops the oldest
 * entries. The list holds bare pointers, so whatever removes an item here also deletes its
 * message. Serialize and Deserialize use the last id to carry over only what the receiver does not
 * yet hold, which relies on ids rising from head to tail.
 */
#include "libplinth/KVX_DebugLog.h"

#include <sys/random.h>

#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Text.h"

namespace {

// Holds the log's lock for a scope, so that every early return still releases it.
class Guard {
 public:
  explicit Guard(KVX_DebugLog* log) : m_log(log) { m_log->Lock(); }
  ~Guard() { m_log->Unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  KVX_DebugLog* m_log;
};

// Deletes the messages before the items, since the items hold the only pointers to them. The
// caller must hold the lock or be the last user of the list.
void FreeMessages(KVX_List<tagKVX_ERROR_DESCR*>* list) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  list->Clear();
}

}  // namespace

KVX_DebugLog::KVX_DebugLog(KVP_ConfigUser* user, uint32_t maxMessages)
    : m_user(user), m_maxMessages(maxMessages), m_sessionId(NewSessionId()) {
  m_valid = m_mutex.IsValid();
}

KVX_DebugLog::~KVX_DebugLog() { FreeMessages(&m_messages); }

// A short or failed getrandom falls back to random_device, so a partly filled id is never
// returned.
uint32_t KVX_DebugLog::NewSessionId() {
  uint32_t id = 0;
  if (getrandom(&id, sizeof(id), 0) != static_cast<ssize_t>(sizeof(id))) {
    std::random_device device;
    id = device();
  }
  return id;
}

// Takes no lock itself: *out points at the log's own message, which a later add or Clear may
// delete, so the caller holds Lock for as long as it uses the pointer.
int KVX_DebugLog::GetMessageByPos(uint32_t position, tagKVX_ERROR_DESCR** out) {
  tagKVX_ERROR_DESCR* message = nullptr;
  int found = m_messages.GetItemByPos(position, &message);
  if (out != nullptr) *out = found ? message : nullptr;
  return found;
}

uint32_t KVX_DebugLog::GetMessageCount() {
  Guard guard(this);
  return m_messages.Count();
}

uint32_t KVX_DebugLog::GetMaxDebugMessage() {
  Guard guard(this);
  return m_maxMessages;
}

// A lower maximum drops nothing at once; the surplus goes when the next message is added.
void KVX_DebugLog::SetMaxDebugMessage(uint32_t maximum) {
  Guard guard(this);
  m_maxMessages = maximum;
}

uint32_t KVX_DebugLog::GetErrorCount() {
  Guard guard(this);
  return m_errorCount;
}

void KVX_DebugLog::SetErrorCount(uint32_t count) {
  Guard guard(this);
  m_errorCount = count;
}

uint32_t KVX_DebugLog::GetLastMessageId() {
  Guard guard(this);
  return m_lastMessageId;
}

uint32_t KVX_DebugLog::GetSessionId() {
  Guard guard(this);
  return m_sessionId;
}

void KVX_DebugLog::SetSessionId(uint32_t id) {
  Guard guard(this);
  m_sessionId = id;
}

// The caller holds the lock. A kept id also becomes the last id, so the next automatic number
// continues from it: after a kept 40 comes 41.
int KVX_DebugLog::AddLocked(const tagKVX_ERROR_DESCR* message, uint32_t id, int count) {
  std::unique_ptr<tagKVX_ERROR_DESCR> copy(new (std::nothrow) tagKVX_ERROR_DESCR);
  if (!copy) return 0;
  copy->level = message->level;
  KVX_StrnCpy(copy->date, message->date, sizeof(copy->date));
  KVX_StrnCpy(copy->time, message->time, sizeof(copy->time));
  KVX_StrnCpy(copy->text, message->text, sizeof(copy->text));
  if (id == KVX_NO_ID) {
    // Numbers wrap past 4294967294 back to 1; 0 and the no-id value are never used.
    id = m_lastMessageId + 1;
    if (id == KVX_NO_ID || id == 0) id = 1;
  }
  // The copy stays owned here until the list has taken it, so a failed add frees it and leaves the
  // last id and error count as they were.
  if (!m_messages.AddItemToTail(copy.get(), id)) return 0;
  copy.release();
  m_lastMessageId = id;
  if (count && message->level == KVX_LEVEL_ERROR) ++m_errorCount;
  // Runs after the add, so with a maximum of 0 the new message is dropped at once, yet its id and
  // error count remain. Dropping an error does not lower the error count.
  while (m_messages.Count() > m_maxMessages) {
    tagKVX_ERROR_DESCR* oldest = nullptr;
    m_messages.GetHeadItem(&oldest);
    delete oldest;
    m_messages.DeleteHeadItem();
  }
  return 1;
}

int KVX_DebugLog::AddMessage(const tagKVX_ERROR_DESCR* message, uint32_t id, int count) {
  if (message == nullptr) return 0;
  Guard guard(this);
  return AddLocked(message, id, count);
}

// Numbering restarts at 1 and the last id of 0 lets Deserialize accept any valid id again.
int KVX_DebugLog::Clear() {
  Guard guard(this);
  FreeMessages(&m_messages);
  m_errorCount = 0;
  m_lastMessageId = 0;
  uint32_t old = m_sessionId;
  // Draws until the id differs, so that a cleared log can be told from the one before it.
  do m_sessionId = NewSessionId();
  while (m_sessionId == old);
  return 1;
}

// When a node or field cannot be added, the result is 0 and the nodes added so far stay in object.
int KVX_DebugLog::Serialize(KVX_ConfigObj* object, uint32_t count, uint32_t lastId) {
  if (object == nullptr) return 0;
  Guard guard(this);
  // Walk back from the newest to find where the answer starts.
  uint32_t taken = 0;
  KVX_ListItem<tagKVX_ERROR_DESCR*>* start = nullptr;
  for (auto* item = m_messages.GetTail(); item != nullptr && taken < count; item = item->GetPrev()) {
    // Ids rise towards the tail, so the first one at or below lastId ends the walk. With ids 5 to
    // 9, lastId 6 and count 2, it takes 9 and 8 and start ends at 8; with lastId 9 it takes
    // nothing and start stays null.
    if (lastId != KVX_NO_ID && item->GetId() <= lastId) break;
    start = item;
    ++taken;
  }
  for (auto* item = start; item != nullptr && taken > 0; item = item->GetNext(), --taken) {
    const tagKVX_ERROR_DESCR* message = item->GetPayload();
    KVX_ConfigObj* node = object->AddConfigObj("Message");
    if (node == nullptr || !node->AddField("Id", item->GetId(), 0) ||
        !node->AddField("Level", message->level, 0) || !node->AddField("Date", message->date, 0) ||
        !node->AddField("Time", message->time, 0) || !node->AddField("Text", message->text, 0))
      return 0;
  }
  return object->AddField("LastMessageId", m_lastMessageId, 0);
}

// Stops with 0 at the first message that has a missing or reserved id or cannot be added; messages
// added before it stay.
int KVX_DebugLog::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  Guard guard(this);
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), "Message") != 0) continue;
    const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
    uint32_t id = 0;
    if (!node->GetField("Id", &id) || id == 0 || id == KVX_NO_ID) return 0;
    // AddLocked raises the last id with each message, so this also skips repeats and out-of-order
    // ids within the same object.
    if (id <= m_lastMessageId) continue;
    // Zeroed first because a failed GetField leaves its output unchanged: absent fields end up as
    // level 0 and empty texts.
    tagKVX_ERROR_DESCR message{};
    node->GetField("Level", &message.level);
    node->GetField("Date", message.date, sizeof(message.date));
    node->GetField("Time", message.time, sizeof(message.time));
    node->GetField("Text", message.text, sizeof(message.text));
    if (!AddLocked(&message, id, 1)) return 0;
  }
  return 1;
}

namespace {

// Any level other than the three named ones, including the 0 of a message read without a level,
// shows as Debug.
const char* LevelName(uint32_t level) {
  switch (level) {
    case KVX_LEVEL_ERROR:
      return "Error";
    case KVX_LEVEL_WARNING:
      return "Warning";
    case KVX_LEVEL_INFO:
      return "Info";
    default:
      return "Debug";
  }
}

}  // namespace

int KVX_DebugLog::Show(FILE* out) {
  if (out == nullptr) return 0;
  Lock();
  for (KVX_ListItem<tagKVX_ERROR_DESCR*>* item = m_messages.GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_ERROR_DESCR* message = item->GetPayload();
    if (message == nullptr) continue;
    // The texts come from a server: a terminal shows them, never obeys them.
    fprintf(out, "%-6" PRIu32 " %s %s %-7s %s\n", item->GetId(), KVX_VisibleText(message->date).c_str(),
            KVX_VisibleText(message->time).c_str(), LevelName(message->level), KVX_VisibleText(message->text).c_str());
  }
  Unlock();
  return 1;
}

int KVX_DebugLog::SaveTextReport(const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  // Formatted under the lock, written after it: writers keep reporting.
  std::string text;
  {
    // The scope ends the lock before the file is touched, and so also before a failure is
    // reported.
    Guard guard(this);
    for (auto* item = m_messages.GetHead(); item != nullptr; item = item->GetNext()) {
      const tagKVX_ERROR_DESCR* message = item->GetPayload();
      if (message == nullptr) continue;
      text.append(KVX_VisibleText(message->date)).append(" ").append(KVX_VisibleText(message->time)).append(" ");
      text.append(LevelName(message->level)).append(" ").append(KVX_VisibleText(message->text)).append("\n");
    }
  }
  KVX_AtomicFile file;
  uint32_t error = 0;
  // The steps stop at the first failure, and error then holds that step's code for the report.
  if (!file.Open(path, &error) || !file.Write(text.data(), text.size(), &error) || !file.Commit(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_DebugLog::SaveTextReport: cannot write %s (ERR:%" PRIu32 ")", path, error);
    return 0;
  }
  return 1;
}
