/*
 * Adds the analysis commands, a server identity and change ids to the profile that
 * KVX_ListConfigUser loads and saves, mostly through the hooks it overrides. A whole profile is
 * copied by way of its serialised form: ReadStored writes the source into a snapshot and
 * CopyStored reads that into this object. Once such a copy has been saved, TakeSaved brings the
 * chosen parts back into the configuration it was made from. State kept in members beside the tree
 * has to be carried over separately at each of these steps.
 */
#include "libqvmodel/config/KVX_SizeConfigUser.h"

#include <new>
#include <random>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"

namespace {

// Descriptions of the shortcut commands, by command id.
const char* const kKeyDescriptions[] = {"",
                                        "Start Analysis",
                                        "Pause Analysis",
                                        "Continue Analysis",
                                        "Stop Analysis",
                                        "Save Analysis Report",
                                        "Load Analysis Report",
                                        "",
                                        "View Analysis Charts",
                                        "",
                                        "Open Database Reports Dialog",
                                        "Open Network Analysis Dialog",
                                        "Edit Analysis Command",
                                        "Copy Analysis Command",
                                        "",
                                        "Rename Analysis Command",
                                        "Delete Analysis Command",
                                        "Open Options Dialog",
                                        "Open Debug Messages Dialog",
                                        "Open Analysis Errors Dialog",
                                        "Switch GUI Layout",
                                        "Open Online Help",
                                        "Exit Quorvella",
                                        "Schedule Periodic Analysis Jobs"};

}  // namespace

KVX_SizeConfigUser::KVX_SizeConfigUser(KVP_Config* config, KVX_ConfigObj* options)
    : KVX_ListConfigUser(config, options, "KVX_SizeConfigUser") {
  m_commands.ClearAll();
  std::random_device random;
  m_changeId = static_cast<uint32_t>(random());
}

KVX_SizeConfigUser::~KVX_SizeConfigUser() = default;

void KVX_SizeConfigUser::NextChangeId() {
  std::string image;
  // Without an image there is nothing to hash, and counting up still gives an id that differs from
  // the last one.
  if (!GetSavedImage(&image)) {
    ++m_changeId;
    return;
  }
  // A hash, not a count: the same image gives the same id, so a change that is later undone can
  // bring an earlier id back.
  m_changeId = KVX_Fnv1a(image);
}

void KVX_SizeConfigUser::SetServerIdentity(const char* identity) {
  // Null is stored as an empty identity, which SerializeOwn does not write.
  KVX_StrnCpy(m_serverIdentity, identity != nullptr ? identity : "", sizeof(m_serverIdentity));
}

int KVX_SizeConfigUser::GetCommandByKey(const char* key, KVP_Command** out) {
  // The list fills a pointer to the derived type, whose address cannot be passed as a
  // KVP_Command**, so a local takes it first. With a null out the call only tells whether the key
  // is known.
  KVX_SizeCommand* command = nullptr;
  if (!m_commands.GetCommandByKey(key, &command)) return 0;
  if (out != nullptr) *out = command;
  return 1;
}

const char* KVX_SizeConfigUser::GetKeyDescription(uint32_t commandId) {
  // The id is the index, so ids without a text keep an empty entry and a new text must go at its
  // own id. Id 23 gives the last text, and 24 is past the end and gives "".
  if (commandId < sizeof(kKeyDescriptions) / sizeof(kKeyDescriptions[0])) return kKeyDescriptions[commandId];
  return "";
}

void KVX_SizeConfigUser::TieReferences() {
  for (auto* item = GetSpaceMonitors()->GetHead(); item != nullptr; item = item->GetNext())
    TieMonitor(item->GetPayload(), 0);
}

void KVX_SizeConfigUser::TieMonitor(KVX_SpaceMon* monitor, int showNames) const {
  if (monitor == nullptr) return;
  for (auto* entry = monitor->GetActionList()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    KVX_SpaceMonAction* action = entry->GetPayload();
    // An action of the default type starts no command of the list, so it has nothing to tie.
    if (action == nullptr || action->GetCommandType() == KVX_SPACE_CMD_DEFAULT) continue;
    uint32_t id = action->GetCommandId();
    char name[KVX_NAME_SIZE];
    KVX_StrnCpy(name, action->GetCommandName(), sizeof(name));
    // Works on local copies, since the call may change both id and name. The id is written back on
    // success, the name only when showNames asks for it; on 0 the action keeps both.
    if (!m_commands.TieReference(&id, name, sizeof(name))) continue;
    action->SetCommandId(id);
    if (showNames) action->SetCommandName(name);
  }
}

std::vector<std::string> KVX_SizeConfigUser::JudgeOlderStamps(uint32_t mayChange) {
  std::vector<std::string> judged;
  int accountMay = 0;
  // One account holding any of the bits is enough, and the search ends there.
  for (auto* item = GetUserList()->GetHead(); item != nullptr && !accountMay; item = item->GetNext())
    accountMay = item->GetPayload() != nullptr && (item->GetPayload()->GetPermissions() & mayChange) != 0;
  for (auto* item = m_commands.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeCommand* command = item->GetPayload();
    if (command == nullptr || !command->HasOlderAdministratorStamp()) continue;
    // accountMay is tested first because the second call changes the command. A command whose call
    // returns 0 is not listed.
    if (accountMay && command->TakeOlderStampFromRules()) judged.push_back(command->GetName());
  }
  return judged;
}

int KVX_SizeConfigUser::SerializeOwn(KVX_ConfigObj* object) {
  // Only a server's profile has one; other profiles stay as they were.
  return (m_serverIdentity[0] == 0 || object->AddField(KVX_KEY_SERVER_IDENTITY, m_serverIdentity, 0)) &&
                 (!m_hasReadChangeId || object->AddField(KVX_KEY_BASED_ON_STATUS_ID, m_readChangeId, 0))
             ? 1
             : 0;
}

void KVX_SizeConfigUser::DeserializeOwn(KVX_ConfigObj* object) {
  char identity[KVX_NAME_SIZE];
  // An object without an identity leaves the one held here as it is.
  if (object->GetField(KVX_KEY_SERVER_IDENTITY, identity, sizeof(identity))) SetServerIdentity(identity);
  // Only a copy read from a server over its connection says what it was
  // read at (SetReadChangeId); a file read here, an import, says nothing.
  m_hasReadChangeId = 0;
  // Cleared even when the object carries an id, so SetReadChangeId has to be called after the
  // read, not before it.
  m_readChangeId = 0;
}

int KVX_SizeConfigUser::ReadsStoredCommand(KVX_ConfigObj* node) {
  // A trial read into a command that is thrown away: it tells whether the node can be read and
  // adds nothing to the list.
  KVX_SizeCommand command(this);
  return command.Deserialize(node);
}

int KVX_SizeConfigUser::CopyStored(KVX_SizeConfigUser* other) {
  StoredSnapshot snapshot;
  return ReadStored(other, &snapshot) && CopyStored(&snapshot) ? 1 : 0;
}

int KVX_SizeConfigUser::ReadStored(KVX_SizeConfigUser* other, StoredSnapshot* snapshot) {
  if (other == nullptr || snapshot == nullptr) return 0;
  // Replaces any tree the snapshot held. If serialising fails, the members below keep their old
  // values, so the snapshot must not be used after a 0.
  snapshot->root.reset(new (std::nothrow) KVX_ConfigObj(KVX_KEY_USER_CONFIG_ROOT));
  if (!snapshot->root || !other->Serialize(snapshot->root.get())) return 0;
  snapshot->fileName = other->m_configFileName;
  snapshot->secretsSetElsewhere = other->m_secretsSetElsewhere;
  snapshot->keepAside = other->m_keepAside;
  snapshot->setAside = other->m_setAside;
  return 1;
}

int KVX_SizeConfigUser::CopyStored(StoredSnapshot* snapshot) {
  if (snapshot == nullptr || !snapshot->root) return 0;
  // Bound first: the defaults of the folders follow the file.
  SetConfigFileName(snapshot->fileName.c_str());
  // Defaults are set before the read, so a setting the tree lacks does not keep the value this
  // object had before.
  SetBaseDefaults(KVX_CFG_PART_ALL, 1);
  // The commands are masked out of this reset and left to the read below, which covers all parts.
  SetListDefaults(KVX_CFG_PART_ALL & ~KVX_CFG_PART_COMMANDS, 1);
  // By now the file name and the defaults have been replaced, so after a 0 this configuration no
  // longer has its former content.
  if (!Deserialize(m_config, snapshot->root.get(), KVX_CFG_PART_ALL)) return 0;
  // Set after the read, so that nothing the read does to these members lasts.
  m_secretsSetElsewhere = snapshot->secretsSetElsewhere;
  m_keepAside = snapshot->keepAside;
  m_setAside = snapshot->setAside;
  return 1;
}

int KVX_SizeConfigUser::TakeSaved(KVX_SizeConfigUser* saved, uint32_t parts) {
  if (saved == nullptr) return 0;
  // With parts of 0 the settings here stay untouched and only the record of the save is taken.
  if (parts != 0) {
    KVX_ConfigObj root(KVX_KEY_USER_CONFIG_ROOT);
    // Fails before the save time and the other records below are touched, so they go on describing
    // the earlier save.
    if (!saved->Serialize(&root) || !Deserialize(m_config, &root, parts)) return 0;
    m_secretsSetElsewhere = saved->m_secretsSetElsewhere;
  }
  // What the file now holds is the saved copy: nothing is to be kept aside.
  m_saveTime = saved->m_saveTime;
  GetSavedProductVersion(saved->m_savedProductVersion);
  SetStoredBytes(saved->GetStoredBytes());
  m_keepAside = 0;
  m_setAside = saved->m_setAside;
  return 1;
}
