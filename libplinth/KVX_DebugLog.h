#pragma once
// A program's message log: every reported message, numbered from 1, the
// newest ones kept. Every thread reports into it and protocol threads read
// it, so it locks itself; callers that walk the list hold Lock.
#include <cstdint>
#include <cstdio>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

class KVP_ConfigUser;
class KVX_ConfigObj;

class KVX_DebugLog : public KVX_Object {
 public:
  KVX_DebugLog(KVP_ConfigUser* user, uint32_t maxMessages);
  ~KVX_DebugLog() override;
  KVX_DebugLog(const KVX_DebugLog&) = delete;
  KVX_DebugLog& operator=(const KVX_DebugLog&) = delete;

  int IsValid() const { return m_valid; }
  void Lock() { m_mutex.Wait(KVX_INFINITE); }
  void Unlock() { m_mutex.Release(); }

  // Under Lock: item id = message id, oldest at the head.
  KVX_List<tagKVX_ERROR_DESCR*>* GetMessageList() { return &m_messages; }
  int GetMessageByPos(uint32_t position, tagKVX_ERROR_DESCR** out);

  uint32_t GetMessageCount();
  uint32_t GetMaxDebugMessage();
  void SetMaxDebugMessage(uint32_t maximum);
  uint32_t GetErrorCount();
  void SetErrorCount(uint32_t count);
  uint32_t GetLastMessageId();
  uint32_t GetSessionId();
  void SetSessionId(uint32_t id);

  // Adds a copy of message. id 4294967295 takes the next number, another id
  // is kept (messages read from a server). With count nonzero a level-5
  // message raises the error count. The oldest go beyond the maximum.
  int AddMessage(const tagKVX_ERROR_DESCR* message, uint32_t id, int count);
  // Empties the log and draws a new session id.
  int Clear();

  // The messages with an id above lastId (4294967295: all), the newest count
  // of them (4294967295: no limit), oldest first, one "Message" node each
  // ("Id", "Level", "Date", "Time", "Text"), then "LastMessageId".
  int Serialize(KVX_ConfigObj* object, uint32_t count, uint32_t lastId);
  // Adds the messages of such an object that are newer than the newest held.
  int Deserialize(const KVX_ConfigObj* object);
  // One line per message, oldest first: id, date, time, level, text.
  int Show(FILE* out = stdout);
  // The log as a text file, one line per message, oldest first: date, time,
  // level, text. Written in one step (a file already at path stays whole
  // when the write fails). 1, or 0 reported.
  int SaveTextReport(const char* path);

 private:
  int AddLocked(const tagKVX_ERROR_DESCR* message, uint32_t id, int count);
  static uint32_t NewSessionId();

  int m_valid = 1;
  KVP_ConfigUser* m_user;
  KVX_List<tagKVX_ERROR_DESCR*> m_messages;
  uint32_t m_maxMessages;
  uint32_t m_errorCount = 0;
  uint32_t m_lastMessageId = 0;
  uint32_t m_sessionId = 0;
  KVX_Mutex m_mutex;
};
