#pragma once
// The server's disk space monitors: item id = monitor id, item name = path.
// The list owns its monitors, never hands out an id it has seen, and counts
// its changes so clients know when to rebuild their view.
#include <cstdint>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_List.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"

class KVX_ConfigObj;

class KVX_SpaceMonList : public KVX_List<KVX_SpaceMon*> {
 public:
  KVX_SpaceMonList();
  ~KVX_SpaceMonList() override;
  KVX_SpaceMonList(const KVX_SpaceMonList& other);
  KVX_SpaceMonList& operator=(const KVX_SpaceMonList& other);

  int IsValid() const { return m_ready.IsValid(); }
  // The change counter ("MonitorsStatusId").
  uint32_t GetMonitorsStatus() const { return m_monitorsStatus; }
  void SetMonitorsStatus(uint32_t status) { m_monitorsStatus = status; }
  void UpdateMonitorsStatus() { ++m_monitorsStatus; }
  // The list's lock: signalled while free. Wait(KVX_INFINITE) takes it, Set()
  // gives it back. The members below take it themselves, so a holder must
  // not call them.
  KVX_Event* GetReady() { return &m_ready; }

  int GetMonitor(uint32_t id, KVX_SpaceMon** out) const { return GetItem(id, out); }
  // By exact item name (the path); a null name finds nothing.
  int GetMonitor(const char* name, KVX_SpaceMon** out) const;
  int IsMonitorExists(const char* name) const { return GetMonitor(name, nullptr); }

  // A new monitor read from object (without run-time state) under the next
  // id; an id in the object is not taken over. *outId (may be null) gets it.
  int AddMonitorA(KVX_ConfigObj* object, uint32_t* outId = nullptr);
  // The monitor of that id reads object (its id and run-time state stay).
  int SetMonitor(uint32_t id, KVX_ConfigObj* object);
  int DeleteMonitorA(uint32_t id);
  // Empties the list; ids go on from where they were.
  int ClearAll();
  // The status rows clients show: one child per monitor named by its id,
  // with "Id", "Enabled", "Path", "Status", "RepStatus", "RepString",
  // "Total", "Free" and "Percent".
  int BuildStatusList(KVX_ConfigObj* object);

  // "NextId", then one "SpaceMon" node per monitor; runTime as the monitor's
  // (KVX_SPACE_MON_DEFINITION, _RUN_TIME or _STORED).
  int Serialize(KVX_ConfigObj* object, int runTime);
  // Replaces the monitors; ids as the job list repairs them.
  int Deserialize(const KVX_ConfigObj* object, int runTime);

 private:
  // Holds the list's lock for a scope.
  class Lock {
   public:
    explicit Lock(KVX_Event* ready) : m_ready(ready) { m_held = m_ready->Wait(KVX_INFINITE) == KVX_WAIT_OK; }
    ~Lock() {
      if (m_held) m_ready->Set();
    }
    bool Held() const { return m_held; }

   private:
    KVX_Event* m_ready;
    bool m_held;
  };

  void DestroyMonitors();
  int CopyMonitorsFrom(const KVX_SpaceMonList& other);
  static const char* ItemName(const KVX_SpaceMon* monitor);

  uint32_t m_monitorsStatus = 0;
  KVX_Event m_ready;
};
