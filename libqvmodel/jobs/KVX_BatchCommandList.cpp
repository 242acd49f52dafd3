/*
 * Keeps batch commands in a list that owns them, keyed by name and id, and stores their
 * definitions in one file. AddCommand, Deserialize and CopyCommandsFrom fill the list, and
 * DestroyCommands empties it. LoadFile tries each stored command on its own first, puts the
 * unreadable ones into m_setAside as encoded records and passes the rest to Deserialize; SaveFile
 * writes the live definitions and then those records back. The next id is carried through
 * clearing, copying and loading, so that ids are not handed out twice.
 */
#include "libqvmodel/jobs/KVX_BatchCommandList.h"

#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"

namespace {

// NextId and BatchCommand are used for writing and for reading alike. Nodes of another name are
// passed over on reading, so a changed node name would make stored commands vanish without an
// error.
constexpr char kNextId[] = "NextId";
constexpr char kCommandNode[] = "BatchCommand";
constexpr char kFileRoot[] = "BatchCommands";
constexpr char kFileName[] = "batch_commands";
constexpr char kFileExtension[] = ".qvx";
constexpr uint32_t kFileType = 1019;
constexpr uint32_t kFileFormat = 1;

}  // namespace

KVX_BatchCommandList::KVX_BatchCommandList() = default;

KVX_BatchCommandList::~KVX_BatchCommandList() { DestroyCommands(); }

KVX_BatchCommandList::KVX_BatchCommandList(const KVX_BatchCommandList& other) : KVX_List<KVX_BatchCommand*>() {
  CopyCommandsFrom(other);
}

KVX_BatchCommandList& KVX_BatchCommandList::operator=(const KVX_BatchCommandList& other) {
  if (this != &other) {
    DestroyCommands();
    CopyCommandsFrom(other);
  }
  return *this;
}

void KVX_BatchCommandList::DestroyCommands() {
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  Clear();
}

// Appends to what is there, so assignment destroys the old commands first. The set-aside records
// go along, so that saving the copy writes them too.
int KVX_BatchCommandList::CopyCommandsFrom(const KVX_BatchCommandList& other) {
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_BatchCommand> copy(new (std::nothrow) KVX_BatchCommand(*item->GetPayload()));
    if (!copy || !copy->IsValid() || !AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copy.release();
  }
  SetNextItemId(other.GetNextItemId());
  m_setAside = other.m_setAside;
  return 1;
}

int KVX_BatchCommandList::GetCommand(const char* name, KVX_BatchCommand** out) const {
  if (name == nullptr) return 0;
  return GetItem(name, out);
}

// The new command is built before the duplicate test, because the test needs its stored name: two
// long names that differ only beyond the cut are the same key, and the second returns 0. The list
// gives out the id, which is then written into the command.
int KVX_BatchCommandList::AddCommand(const char* name, KVX_BatchCommand** out) {
  if (name == nullptr || name[0] == 0 || GetNextItemId() == KVX_NO_ID) return 0;
  std::unique_ptr<KVX_BatchCommand> command(new (std::nothrow) KVX_BatchCommand(name));
  // The stored (possibly cut) name is the key.
  if (!command || IsCommandExists(command->GetCommandName())) return 0;
  uint32_t id = KVX_NO_ID;
  if (!AddItemToTail(command.get(), command->GetCommandName(), &id)) return 0;
  command->SetCommandId(id);
  if (out != nullptr) *out = command.get();
  command.release();
  return 1;
}

int KVX_BatchCommandList::DeleteCommand(const char* name) {
  if (name == nullptr) return 0;
  Item* item = GetListItem(name);
  if (item == nullptr) return 0;
  // The payload is fetched before the item is deleted, as the item is the only way to it here.
  KVX_BatchCommand* command = item->GetPayload();
  DeleteListItem(item);
  command->Destroy();
  return 1;
}

int KVX_BatchCommandList::ClearAll() {
  // Put back after clearing, so that new commands do not get the ids of the cleared ones.
  uint32_t nextId = GetNextItemId();
  DestroyCommands();
  SetNextItemId(nextId);
  return 1;
}

// A summary for listing: lists appear as counts and the tasks are left out. Nodes are named after
// the command, unlike in Serialize, so Deserialize cannot read this form.
int KVX_BatchCommandList::GetCommandsInfo(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_BatchCommand* command = item->GetPayload();
    KVX_ConfigObj* node = object->AddConfigObj(command->GetCommandName());
    if (node == nullptr) return 0;
    int ok = node->AddField("CommandName", command->GetCommandName(), 0) &&
             node->AddField("CommandId", command->GetCommandId(), 0) &&
             node->AddField("HostCount", command->GetHostList()->Count(), 0) &&
             node->AddField("ShareCount", command->GetShareCount(), 0) &&
             node->AddField("CommandCount", command->GetCommandList()->Count(), 0) &&
             node->AddField("ProcessStatus", command->GetProcessStatus(), 0) &&
             node->AddField("SessionId", command->GetSessionId(), 0) &&
             node->AddField("SubmittedTasks", command->GetSubmittedTasks(), 0) &&
             node->AddField("CompletedTasks", command->GetCompletedTasks(), 0) &&
             node->AddField("ErrorTasks", command->GetErrorTasks(), 0);
    if (!ok) return 0;
  }
  return 1;
}

int KVX_BatchCommandList::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(kNextId, GetNextItemId(), 0)) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(kCommandNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

// Empties the list first, even for a null object. The first command of a name wins, and a skipped
// one does not affect the ids. With NextId 10 and commands 3 and 12, the next id becomes 13; with
// 3 alone it stays 10, which keeps ids above 3 that were given out before from returning.
int KVX_BatchCommandList::Deserialize(const KVX_ConfigObj* object) {
  DestroyCommands();
  if (object == nullptr) return 0;
  uint32_t nextId = 0;
  object->GetField(kNextId, &nextId);
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kCommandNode) != 0) continue;
    std::unique_ptr<KVX_BatchCommand> command(new (std::nothrow) KVX_BatchCommand());
    if (!command || !command->Deserialize(static_cast<const KVX_ConfigObj*>(field))) return 0;
    // Commands are addressed by name: one without a name, or a second of a name, is unreachable.
    if (command->GetCommandName()[0] == 0 || IsCommandExists(command->GetCommandName())) continue;
    uint32_t id = command->GetCommandId();
    // The first holder keeps a repeated id. The later one is marked and numbered in the loop
    // below, once the highest stored id is known.
    if (id == KVX_NO_ID || GetListItem(id) != nullptr) {
      command->SetCommandId(KVX_NO_ID);
    } else if (id + 1 > nextId) {
      nextId = id + 1;
    }
    if (!AddItemToTail(command.get(), command->GetCommandName(), command->GetCommandId())) return 0;
    command.release();
  }
  SetNextItemId(nextId);
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    if (item->GetId() != KVX_NO_ID) continue;
    // Here running out of ids fails the read, whereas DeserializeDefinition lets a host go without
    // one.
    if (GetNextItemId() == KVX_NO_ID) return 0;
    item->SetId(GetNextItemId());
    item->GetPayload()->SetCommandId(GetNextItemId());
    SetNextItemId(GetNextItemId() + 1);
  }
  return 1;
}

int KVX_BatchCommandList::BuildFileName(char* buffer, size_t size) {
  uint32_t error = 0;
  return KVX_BuildAppFilePath(kFileName, kFileExtension, buffer, size, &error);
}

// Writes definitions without tasks or counters, so progress of a run does not reach the file.
// Nothing is saved unless the whole tree was built; a null path or a failed node gives
// KVX_ERR_NO_FILE_OBJECT.
int KVX_BatchCommandList::SaveFile(const char* path, uint32_t* error) const {
  if (error != nullptr) *error = 0;
  KVX_ConfigObj root(kFileRoot);
  int ok = path != nullptr && root.AddField(kNextId, GetNextItemId(), 0);
  for (Item* item = GetHead(); ok && item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = root.AddConfigObj(kCommandNode);
    ok = node != nullptr && item->GetPayload()->SerializeDefinition(node);
  }
  // Records set aside by LoadFile return as ordinary command nodes, behind the live ones. Without
  // this step the next save would lose them.
  for (const std::string& record : m_setAside) {
    KVX_ConfigObj* node = root.AddConfigObj(kCommandNode);
    ok = ok && node != nullptr && node->DecodeRecord(record.data(), record.size());
  }
  if (!ok) {
    if (error != nullptr) *error = KVX_ERR_NO_FILE_OBJECT;
    return 0;
  }
  return root.Save(path, kFileType, kFileFormat, error);
}

// A missing file counts as an empty list and returns 1. A file that cannot be read returns 0 and
// stays in place, while damaged content is kept aside and gives an empty list with 1.
int KVX_BatchCommandList::LoadFile(const char* path, uint32_t* error) {
  if (error != nullptr) *error = 0;
  if (path == nullptr) return 0;
  uint32_t nextId = GetNextItemId();
  if (!KVX_IsPathExists(path)) return ClearAll();
  KVX_ConfigObj root(kFileRoot);
  uint32_t code = 0;
  const int loaded = root.Load(path, &code);
  // A batch command a newer bound refuses is set aside alone; the others load.
  std::vector<std::string> setAside;
  std::vector<uint32_t> positions;
  uint32_t position = 0;
  for (KVX_Field* field = loaded ? root.GetHead() : nullptr; field != nullptr; field = field->GetNext(), ++position) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kCommandNode) != 0) continue;
    const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
    std::string why = KVX_BatchCommand::JudgeDefinition(node);
    // A trial read into a temporary command: Deserialize gives up on the whole list at the first
    // command that fails, so such a command has to be found and removed beforehand.
    if (why.empty() && !KVX_BatchCommand().Deserialize(node)) why = "this version cannot read it";
    std::string record;
    // Without a record the node could not be written back later, so it is left in root and not
    // counted as set aside.
    if (why.empty() || !node->EncodeRecord(&record)) continue;
    char name[KVX_NAME_SIZE] = "";
    node->GetField("CommandName", name, sizeof(name));
    KVX_REPORT(KVX_LEVEL_WARNING,
               "The batch command \"%s\" is set aside: %s. It is kept in %s as it was stored, but not in use; "
               "every other batch command is.",
               KVX_VisibleText(name).c_str(), why.c_str(), path);
    setAside.push_back(std::move(record));
    positions.push_back(position);
  }
  // Deleted from the back, because each removal moves the later fields down. With positions 2 and
  // 5, deleting 2 first would shift the field at 5 to 4.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) root.DeleteFieldByIndex(*it);
  if (loaded && Deserialize(&root)) {
    m_setAside = std::move(setAside);
    // The file may hold an older next id than the one in memory; the higher one stays, so loading
    // again does not bring back ids already given out.
    if (GetNextItemId() < nextId) SetNextItemId(nextId);
    return 1;
  }
  ClearAll();
  // A code of 0 means the file loaded but Deserialize refused it, which is handled as damage like
  // KVX_ERR_BAD_CONTENT. Other codes say nothing about the content, so the file is not touched.
  if (code != 0 && code != KVX_ERR_BAD_CONTENT) {
    if (error != nullptr) *error = code;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandList::LoadFile: cannot read batch commands file - %s", path);
    return 0;
  }
  // Damaged: kept for inspection rather than overwritten by the next save.
  if (!KVX_KeepFileAside(path, nullptr, 0)) {
    if (error != nullptr) *error = KVX_ERR_BAD_CONTENT;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommandList::LoadFile: cannot keep the damaged file aside - %s", path);
    return 0;
  }
  return 1;
}
