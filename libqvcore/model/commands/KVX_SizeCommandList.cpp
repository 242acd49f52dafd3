/*
 * Keeps an ordered list of commands that it owns and gives them ids. Adding, renaming, deleting,
 * moving and clearing call UpdateCommandsStatus() once the change is made. A list item and its
 * command carry matching names and ids, so both are changed together. The next-id counter is
 * carried across clearing and loading so that old ids are not handed out again, and Serialize()
 * leaves transient commands out.
 */
#include "libqvcore/model/commands/KVX_SizeCommandList.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"

namespace {

// Unnamed commands enter the list under a null name rather than an empty one.
const char* ItemName(const KVX_SizeCommand* command) {
  return command->GetName()[0] != 0 ? command->GetName() : nullptr;
}

}  // namespace

KVX_SizeCommandList::KVX_SizeCommandList() = default;

KVX_SizeCommandList::~KVX_SizeCommandList() { ClearAll(); }

int KVX_SizeCommandList::GetCommand(const char* name, KVX_SizeCommand** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

// Walks in list order and returns the first command whose shortcut matches exactly, case included.
// A null out only tests for a match.
int KVX_SizeCommandList::GetCommandByKey(const char* key, KVX_SizeCommand** out) const {
  if (key == nullptr) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    if (strcmp(item->GetPayload()->GetShortcut(), key) != 0) continue;
    if (out != nullptr) *out = item->GetPayload();
    return 1;
  }
  return 0;
}

// Takes ownership only on success; on 0 the caller still holds the command, which CopyCommand()
// relies on. A counter at KVX_NO_ID refuses the add, because that value marks a command without an
// id.
int KVX_SizeCommandList::AddCommand(KVX_SizeCommand* command, uint32_t* outId) {
  if (command == nullptr || GetNextItemId() == KVX_NO_ID) return 0;
  uint32_t id = KVX_NO_ID;
  if (!AddItemToTail(command, ItemName(command), &id)) return 0;
  command->SetId(id);
  if (outId != nullptr) *outId = id;
  UpdateCommandsStatus();
  return 1;
}

int KVX_SizeCommandList::CopyCommand(uint32_t id, const char* newName, uint32_t* outId) {
  KVX_SizeCommand* source = nullptr;
  if (newName == nullptr || newName[0] == 0 || !GetCommand(id, &source)) return 0;
  std::unique_ptr<KVX_SizeCommand> copy(source->Clone());
  if (!copy) return 0;
  copy->SetName(newName);
  // The copy has not run yet.
  copy->SetLastTaskId(KVX_NO_ID);
  copy->SetLastReportId(KVX_NO_ID);
  copy->SetLastStartDate("");
  copy->SetLastStartTime("");
  copy->SetTotalFiles(0);
  copy->SetTotalSpace(0);
  // The unique_ptr keeps the copy until the list has accepted it, so a refused copy is freed on
  // return. AddCommand() also replaces the id.
  if (!AddCommand(copy.get(), outId)) return 0;
  copy.release();
  return 1;
}

int KVX_SizeCommandList::RenameCommand(const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr || newName[0] == 0) return 0;
  Item* item = GetListItem(oldName);
  if (item == nullptr) return 0;
  item->GetPayload()->SetName(newName);
  // The item carries the stored (possibly cut) name so lookups match the command.
  if (!item->SetName(item->GetPayload()->GetName())) return 0;
  UpdateCommandsStatus();
  return 1;
}

int KVX_SizeCommandList::DeleteListCommand(Item* item) {
  if (item == nullptr) return 0;
  // Fetched first because the item cannot be used after DeleteListItem(), and destroyed only once
  // the list no longer refers to it.
  KVX_SizeCommand* command = item->GetPayload();
  DeleteListItem(item);
  command->Destroy();
  UpdateCommandsStatus();
  return 1;
}

int KVX_SizeCommandList::DeleteCommand(const char* name) {
  if (name == nullptr) return 0;
  return DeleteListCommand(GetListItem(name));
}

int KVX_SizeCommandList::DeleteCommand(uint32_t id) { return DeleteListCommand(GetListItem(id)); }

int KVX_SizeCommandList::MoveCommandUp(uint32_t id) {
  if (!MoveItemUp(id)) return 0;
  UpdateCommandsStatus();
  return 1;
}

int KVX_SizeCommandList::MoveCommandDown(uint32_t id) {
  if (!MoveItemDown(id)) return 0;
  UpdateCommandsStatus();
  return 1;
}

int KVX_SizeCommandList::ClearAll() {
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  uint32_t nextId = GetNextItemId();
  Clear();
  // Ids stay unique for the life of the profile: old reports still name them.
  SetNextItemId(nextId);
  UpdateCommandsStatus();
  return 1;
}

int KVX_SizeCommandList::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(KVX_KEY_NEXT_ID, GetNextItemId(), 0)) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetPayload()->IsTransient()) continue;
    KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_COMMAND_OBJ);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

// Replaces the list in two passes: the first adds the stored commands in order and raises the
// counter past their ids, the second numbers those left without a usable id. A null object still
// empties the list, and a failure midway keeps the commands added so far.
int KVX_SizeCommandList::Deserialize(KVP_ConfigUser* user, KVX_ConfigObj* object) {
  // Ids this list handed out before are never handed out again.
  uint32_t nextId = GetNextItemId();
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
  UpdateCommandsStatus();
  if (object == nullptr) return 0;
  uint32_t stored = 0;
  if (object->GetField(KVX_KEY_NEXT_ID, &stored) && stored > nextId) nextId = stored;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), KVX_KEY_COMMAND_OBJ) != 0) continue;
    std::unique_ptr<KVX_SizeCommand> command(new (std::nothrow) KVX_SizeCommand(user));
    if (!command || !command->Deserialize(static_cast<KVX_ConfigObj*>(field))) return 0;
    uint32_t id = command->GetId();
    // A missing or repeated id is set aside until all stored ids are known. With the counter at 5,
    // stored ids 7 and 7 become 7 and KVX_NO_ID, and the counter moves to 8.
    if (id == KVX_NO_ID || GetListItem(id) != nullptr) {
      command->SetId(KVX_NO_ID);
    } else if (id + 1 > nextId) {
      nextId = id + 1;
    }
    if (!AddItemToTail(command.get(), ItemName(command.get()), command->GetId())) return 0;
    command.release();
  }
  SetNextItemId(nextId);
  // In that example the second command gets 8 here and the counter moves to 9. Numbering inside
  // the first loop could hand out an id that a later stored command already has.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetId() != KVX_NO_ID) continue;
    if (GetNextItemId() == KVX_NO_ID) return 0;
    item->SetId(GetNextItemId());
    item->GetPayload()->SetId(GetNextItemId());
    SetNextItemId(GetNextItemId() + 1);
  }
  return 1;
}
