#pragma once
// The actions of a file search (item id = action id). The list owns its actions.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/commands/KVX_SearchAction.h"

class KVX_SearchActionList : public KVX_List<KVX_SearchAction*> {
 public:
  KVX_SearchActionList();
  ~KVX_SearchActionList() override;
  KVX_SearchActionList(const KVX_SearchActionList&) = delete;
  KVX_SearchActionList& operator=(const KVX_SearchActionList&) = delete;

  int GetAction(uint32_t id, KVX_SearchAction** out) const { return GetItem(id, out); }
  // Enabled actions whose trigger is at least value.
  uint32_t GetTriggeredActionCount(uint32_t value) const;
  int ClearAll();

 private:
  uint32_t m_value1 = 0;
  uint32_t m_value2 = 0;
};
