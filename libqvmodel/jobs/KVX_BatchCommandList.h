#pragma once
// The server's batch commands, looked up by name: item name = command name,
// item id = command id. The list owns its commands and never hands out an
// id it has seen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"

class KVX_ConfigObj;

class KVX_BatchCommandList : public KVX_List<KVX_BatchCommand*> {
 public:
  KVX_BatchCommandList();
  ~KVX_BatchCommandList() override;
  KVX_BatchCommandList(const KVX_BatchCommandList& other);
  KVX_BatchCommandList& operator=(const KVX_BatchCommandList& other);

  int GetCommand(uint32_t id, KVX_BatchCommand** out) const { return GetItem(id, out); }
  // Exact, case-sensitive; a null name finds nothing.
  int GetCommand(const char* name, KVX_BatchCommand** out) const;
  int IsCommandExists(const char* name) const { return GetCommand(name, nullptr); }

  // A new batch command under the next id; 0 for an empty or taken name.
  int AddCommand(const char* name, KVX_BatchCommand** out);
  int DeleteCommand(const char* name);
  // Empties the list; ids go on from where they were.
  int ClearAll();
  // The index clients list: one child per batch command, named by it, with
  // "CommandName", "CommandId", "HostCount", "ShareCount", "CommandCount",
  // "ProcessStatus", "SessionId", "SubmittedTasks", "CompletedTasks", "ErrorTasks".
  int GetCommandsInfo(KVX_ConfigObj* object) const;

  // "NextId", then one "BatchCommand" node per command.
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces the commands; ids as the job list repairs them; a command
  // without a name or with a taken one is left out.
  int Deserialize(const KVX_ConfigObj* object);

  // The server keeps the definitions (no runs) in "<data root>/batch_commands.qvx".
  static int BuildFileName(char* buffer, size_t size);
  // Written atomically; 0 with *error (the errno code) leaves the old file whole.
  int SaveFile(const char* path, uint32_t* error) const;
  // A missing file gives an empty list; a damaged one is kept aside
  // (reported) and the list starts empty. 0 only when it cannot be read. A
  // batch command this build refuses (a bound made after it was stored) is
  // set aside alone: named at level 4, not in the list, written back as it
  // was stored by the next SaveFile.
  int LoadFile(const char* path, uint32_t* error);

 private:
  // The stored records of the batch commands the last load set aside.
  std::vector<std::string> m_setAside;
  void DestroyCommands();
  int CopyCommandsFrom(const KVX_BatchCommandList& other);
};
