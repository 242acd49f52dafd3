#pragma once
// Web pages of the background tasks that other pages start, and their feed;
// this object also keeps the list of those tasks (KVX_WebTask). Reached
// through KVX_SizeWebSrv's table.
//
// The list is changed and read by pages on any worker thread, under a lock
// of its own; a page keeps the task it works on alive by its reference, so
// trimming the list never frees a task under another page.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

class KVX_SizeWebSrv;
class KVX_WebTask;
class KVX_WebTaskReport;
struct tagKVX_HTTP_WEB_DATA;

class KVX_SizeWebSrvTasks {
 public:
  // Tasks kept listed: finished ones whose end a page has shown are freed
  // beyond this, oldest first; finished ones nobody has seen yet beyond
  // kMaxTasks.
  static constexpr size_t kKeptTasks = 5;
  static constexpr size_t kMaxTasks = 100;

  explicit KVX_SizeWebSrvTasks(KVX_SizeWebSrv& web) : m_web(web) {}
  // Stops every running task and waits for it.
  ~KVX_SizeWebSrvTasks();
  KVX_SizeWebSrvTasks(const KVX_SizeWebSrvTasks&) = delete;
  KVX_SizeWebSrvTasks& operator=(const KVX_SizeWebSrvTasks&) = delete;

  // "wtask": the progress page of task "wt".
  int ShowWebTask(tagKVX_HTTP_WEB_DATA* webData);
  // "wtask_status": the state of task "wt" as XML (no answer for no task).
  int GetWebTaskStatusXml(tagKVX_HTTP_WEB_DATA* webData);

  // ---- the task list
  // A new report task of type (0 file, 1 into the database, 2 from it),
  // listed under the next id and not started. Finished tasks are freed first,
  // oldest first, wherever they stand (see kKeptTasks). 0 (logged) for an unknown type or when it cannot be made.
  // The task is the session owner's (its id): no other session finds it.
  int AddWebTask(uint32_t type, const char* owner, std::shared_ptr<KVX_WebTaskReport>* out);
  // The listed task of that id that session owner started; 0 when there is none.
  int FindWebTask(uint32_t id, const char* owner, std::shared_ptr<KVX_WebTask>* out);
  size_t GetWebTaskCount();

 private:
  // A page or the feed has shown the end of task id to its user.
  void MarkSeen(uint32_t id);

  KVX_SizeWebSrv& m_web;
  std::mutex m_lock;
  std::unordered_set<uint32_t> m_seen;
  std::list<std::shared_ptr<KVX_WebTask>> m_webTasks;
  // The session that started each listed task, by task id.
  std::map<uint32_t, std::string> m_owners;
  uint32_t m_nextTaskId = 0;
};
