#pragma once
// The threshold actions of an analysis command; item id = action id. The
// list owns its actions and keeps the next id it hands out.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/commands/KVX_SizeAction.h"

class KVX_ConfigObj;

class KVX_SizeActionList : public KVX_List<KVX_SizeAction*> {
 public:
  KVX_SizeActionList();
  ~KVX_SizeActionList() override;
  // Copies hold copies of the actions.
  KVX_SizeActionList(const KVX_SizeActionList& other);
  KVX_SizeActionList& operator=(const KVX_SizeActionList& other);

  // 0 preview the actions, 1 execute them after the analysis.
  uint32_t GetActionsMode() const { return m_actionsMode; }
  void SetActionsMode(uint32_t mode) { m_actionsMode = mode; }

  int GetAction(uint32_t id, KVX_SizeAction** out) const { return GetItem(id, out); }
  // A new empty action under the next id; the list keeps it.
  int AddAction(KVX_SizeAction** outAction);
  int DeleteAction(uint32_t id);
  int ClearAll();

  // "ActionsMode", "NextId", then one "Action" node per action.
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the list; the next id becomes max(stored, highest id + 1, this
  // list's own next id).
  int Deserialize(const KVX_ConfigObj* object);

 private:
  uint32_t m_actionsMode = 0;
  uint32_t m_reserved = 0;
};
