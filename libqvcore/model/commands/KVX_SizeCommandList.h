#pragma once
// A user's analysis commands in display order: item id = command id, item
// name = command name. The list owns its commands, keeps the next command id
// (never handing out an id it has seen) and counts its changes.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvcore/model/commands/KVX_SizeCommand.h"

class KVX_ConfigObj;
class KVP_ConfigUser;

class KVX_SizeCommandList : public KVX_List<KVX_SizeCommand*> {
 public:
  KVX_SizeCommandList();
  ~KVX_SizeCommandList() override;
  KVX_SizeCommandList(const KVX_SizeCommandList&) = delete;
  KVX_SizeCommandList& operator=(const KVX_SizeCommandList&) = delete;

  // The change counter ("CommandsStatusId"): raised by every change of the list.
  uint32_t GetCommandsStatus() const { return m_commandsStatus; }
  void UpdateCommandsStatus() { ++m_commandsStatus; }

  int GetCommand(uint32_t id, KVX_SizeCommand** out) const { return GetItem(id, out); }
  // By exact item name; a null name finds nothing.
  int GetCommand(const char* name, KVX_SizeCommand** out) const;
  int IsCommandExists(const char* name) const { return GetCommand(name, nullptr); }
  // The first command whose shortcut equals key exactly; null finds nothing,
  // "" the first command without a shortcut.
  int GetCommandByKey(const char* key, KVX_SizeCommand** out) const;

  // Adds command under the next id (written to it and to *outId); the list
  // owns it from then on. On failure the caller keeps it.
  int AddCommand(KVX_SizeCommand* command, uint32_t* outId);
  // Adds a copy of command id named newName.
  int CopyCommand(uint32_t id, const char* newName, uint32_t* outId);
  int RenameCommand(const char* oldName, const char* newName);
  int DeleteCommand(const char* name);
  int DeleteCommand(uint32_t id);
  int MoveCommandUp(uint32_t id);
  int MoveCommandDown(uint32_t id);
  int ClearAll();

  // "NextId", then one "CommandObj" node per command in list order; transient
  // commands are left out.
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the list with the stored commands (bound to user); the next id
  // becomes max(stored, highest id + 1, this list's own next id), and a
  // command without an id or with a taken one gets a fresh id.
  int Deserialize(KVP_ConfigUser* user, KVX_ConfigObj* object);

 private:
  int DeleteListCommand(Item* item);

  uint32_t m_commandsStatus = 0;
  uint32_t m_reserved = 0;
  uint64_t m_reserved64 = 0;
};
