#pragma once
// A user's commands of one kind in display order: item id = command id, item
// name = command name. The list owns its commands, keeps the next command id
// (never handing out an id it has seen) and counts its changes. T is a
// report command (analysis, classification) with a copy constructor and a
// constructor on the user configuration.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_CommandBounds.h"
#include "libqvmodel/commands/KVX_ReportCommand.h"

class KVP_ConfigUser;

// Commands made for one run are not stored; only some kinds have them.
inline int KVX_IsTransientCommand(const KVP_Command* /*command*/) { return 0; }

template <class T>
class KVX_CommandList : public KVX_List<T*> {
 public:
  using Item = typename KVX_List<T*>::Item;

  KVX_CommandList() = default;
  ~KVX_CommandList() override { ClearAll(); }
  KVX_CommandList(const KVX_CommandList&) = delete;
  KVX_CommandList& operator=(const KVX_CommandList&) = delete;

  // The change counter ("CommandsStatusId"): raised by every change of the list.
  uint32_t GetCommandsStatus() const { return m_commandsStatus; }
  void UpdateCommandsStatus() { ++m_commandsStatus; }

  int GetCommand(uint32_t id, T** out) const { return this->GetItem(id, out); }
  // By exact item name; a null name finds nothing.
  int GetCommand(const char* name, T** out) const { return name != nullptr ? this->GetItem(name, out) : 0; }
  int IsCommandExists(const char* name) const { return GetCommand(name, nullptr); }
  // The first command whose shortcut equals key exactly; null finds nothing,
  // "" the first command without a shortcut.
  int GetCommandByKey(const char* key, T** out) const {
    if (key == nullptr) return 0;
    for (Item* item = this->GetHead(); item != nullptr; item = item->GetNext()) {
      if (strcmp(item->GetPayload()->GetShortcut(), key) != 0) continue;
      if (out != nullptr) *out = item->GetPayload();
      return 1;
    }
    return 0;
  }

  // Adds command under the next id (written to it and to *outId); the list
  // owns it from then on. On failure the caller keeps it.
  int AddCommand(T* command, uint32_t* outId) {
    if (command == nullptr || this->GetNextItemId() == KVX_NO_ID) return 0;
    uint32_t id = KVX_NO_ID;
    if (!this->AddItemToTail(command, ItemName(command), &id)) return 0;
    command->SetId(id);
    if (outId != nullptr) *outId = id;
    UpdateCommandsStatus();
    return 1;
  }
  // Adds a copy of command id named newName; the copy has not run yet.
  int CopyCommand(uint32_t id, const char* newName, uint32_t* outId) {
    T* source = nullptr;
    if (newName == nullptr || newName[0] == 0 || !GetCommand(id, &source)) return 0;
    std::unique_ptr<T> copy(new (std::nothrow) T(*source));
    if (!copy) return 0;
    copy->SetName(newName);
    copy->SetLastTaskId(KVX_NO_ID);
    copy->SetLastReportId(KVX_NO_ID);
    copy->SetLastStartDate("");
    copy->SetLastStartTime("");
    copy->SetTotalFiles(0);
    copy->SetTotalSpace(0);
    if (!AddCommand(copy.get(), outId)) return 0;
    copy.release();
    return 1;
  }
  int RenameCommand(uint32_t id, const char* newName) {
    if (newName == nullptr || newName[0] == 0) return 0;
    Item* item = this->GetListItem(id);
    if (item == nullptr || item->GetPayload() == nullptr) return 0;
    item->GetPayload()->SetName(newName);
    // The item carries the stored (possibly cut) name so lookups match the command.
    if (!item->SetName(item->GetPayload()->GetName())) return 0;
    UpdateCommandsStatus();
    return 1;
  }
  int DeleteCommand(const char* name) { return name != nullptr ? DeleteListCommand(this->GetListItem(name)) : 0; }
  int DeleteCommand(uint32_t id) { return DeleteListCommand(this->GetListItem(id)); }
  int MoveCommandUp(uint32_t id) {
    if (!this->MoveItemUp(id)) return 0;
    UpdateCommandsStatus();
    return 1;
  }
  int MoveCommandDown(uint32_t id) {
    if (!this->MoveItemDown(id)) return 0;
    UpdateCommandsStatus();
    return 1;
  }
  int ClearAll() {
    for (Item* item = this->GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
    const uint32_t nextId = this->GetNextItemId();
    this->Clear();
    // Ids stay unique for the life of the profile: old reports still name them.
    this->SetNextItemId(nextId);
    UpdateCommandsStatus();
    return 1;
  }

  // "NextId", then one "CommandObj" node per command in list order; transient
  // commands are left out.
  int Serialize(KVX_ConfigObj* object) const {
    if (object == nullptr) return 0;
    if (!object->AddField(KVX_KEY_NEXT_ID, this->GetNextItemId(), 0)) return 0;
    for (Item* item = this->GetHead(); item != nullptr; item = item->GetNext()) {
      if (KVX_IsTransientCommand(item->GetPayload())) continue;
      KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_COMMAND_OBJ);
      if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
    }
    return 1;
  }
  // Replaces the list with the stored commands (bound to user); the next id
  // becomes max(stored, highest id + 1, this list's own next id), and a
  // command without an id or with a taken one gets a fresh id.
  int Deserialize(KVP_ConfigUser* user, KVX_ConfigObj* object) {
    // Ids this list handed out before are never handed out again.
    uint32_t nextId = this->GetNextItemId();
    for (Item* item = this->GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
    this->Clear();
    UpdateCommandsStatus();
    if (object == nullptr) return 0;
    uint32_t stored = 0;
    if (object->GetField(KVX_KEY_NEXT_ID, &stored) && stored > nextId) nextId = stored;
    // Taken ids are found in a set: a long list reads in linear time.
    std::unordered_set<uint32_t> ids;
    for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), KVX_KEY_COMMAND_OBJ) != 0) continue;
      if (this->Count() >= KVX_MAX_COMMANDS) {
        KVX_REPORT(KVX_LEVEL_ERROR, "%s",
                   KVX_CountRefusal("commands", this->Count() + 1u, KVX_MAX_COMMANDS, "a configuration").c_str());
        return 0;
      }
      std::unique_ptr<T> command(new (std::nothrow) T(user));
      if (!command || !command->Deserialize(static_cast<KVX_ConfigObj*>(field))) return 0;
      const uint32_t id = command->GetId();
      if (id == KVX_NO_ID || !ids.insert(id).second) {
        command->SetId(KVX_NO_ID);
      } else if (id + 1 > nextId) {
        nextId = id + 1;
      }
      if (!this->AddItemToTail(command.get(), ItemName(command.get()), command->GetId())) return 0;
      command.release();
    }
    this->SetNextItemId(nextId);
    for (Item* item = this->GetHead(); item != nullptr; item = item->GetNext()) {
      if (item->GetId() != KVX_NO_ID) continue;
      if (this->GetNextItemId() == KVX_NO_ID) return 0;
      item->SetId(this->GetNextItemId());
      item->GetPayload()->SetId(this->GetNextItemId());
      this->SetNextItemId(this->GetNextItemId() + 1);
    }
    return 1;
  }

 private:
  static const char* ItemName(const T* command) { return command->GetName()[0] != 0 ? command->GetName() : nullptr; }
  int DeleteListCommand(Item* item) {
    if (item == nullptr) return 0;
    T* command = item->GetPayload();
    this->DeleteListItem(item);
    command->Destroy();
    UpdateCommandsStatus();
    return 1;
  }

  uint32_t m_commandsStatus = 0;
  uint32_t m_reserved = 0;
  uint64_t m_reserved64 = 0;
};
