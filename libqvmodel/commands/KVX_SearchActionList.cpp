/*
 * Destroys the actions a search holds by pointer, and counts the enabled ones by comparing their
 * triggers with a value.
 */
#include "libqvmodel/commands/KVX_SearchActionList.h"

KVX_SearchActionList::KVX_SearchActionList() = default;

KVX_SearchActionList::~KVX_SearchActionList() { ClearAll(); }

int KVX_SearchActionList::ClearAll() {
  // Must run before Clear: once the items are gone, the list can no longer reach the actions.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
  return 1;
}

uint32_t KVX_SearchActionList::GetTriggeredActionCount(uint32_t value) const {
  uint32_t count = 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SearchAction* action = item->GetPayload();
    if (action->GetEnable() && action->GetActionTrigger() >= value) ++count;
  }
  return count;
}
