/*
 * Asks the bounds checks about each command and then each custom rule list, and passes on the
 * first refusal text; an empty text means that nothing was refused, as does a null user.
 */
#include "libqvmodel/config/KVX_ConfigCarry.h"

#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

std::string KVX_ConfigCarryRefusal(KVX_SizeConfigUser* user, uint32_t envelope) {
  if (user == nullptr) return std::string();
  std::string uncarried;
  for (auto* item = user->GetCommandList()->GetHead(); item != nullptr && uncarried.empty(); item = item->GetNext())
    uncarried = KVX_CommandCarryRefusal(item->GetPayload(), envelope);
  KVX_SearchRuleSet* custom = user->GetCustomRules();
  // A refusal from the commands also keeps this loop from starting, so it is not overwritten.
  for (auto* item = custom != nullptr ? custom->GetHead() : nullptr; item != nullptr && uncarried.empty();
       item = item->GetNext())
    uncarried = KVX_RuleListCarryRefusal(item->GetName(), item->GetPayload(), envelope);
  return uncarried;
}
