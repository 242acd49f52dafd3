#pragma once
// The user configuration of the analysis product: the shared profile
// (KVX_ListConfigUser: custom rules, sounds, periodic jobs, space monitors,
// network shares, custom settings, reports folder, loading and saving) plus
// the analysis commands and the server identity.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_ListConfigUser.h"

class KVX_SizeConfigUser : public KVX_ListConfigUser {
 public:
  // An empty configuration bound to the product configuration and the
  // program's options object ("Params").
  KVX_SizeConfigUser(KVP_Config* config, KVX_ConfigObj* options);
  ~KVX_SizeConfigUser() override;

  int GetCommandByKey(const char* key, KVP_Command** out) override;
  uint32_t GetCommandCount() override { return m_commands.Count(); }
  const char* GetKeyDescription(uint32_t commandId) override;

  // Makes this configuration what other would save, bound to the same file
  // (kept aside first when other's would be): a change made here can be
  // saved before it reaches other.
  int CopyStored(KVX_SizeConfigUser* other);
  // The same in two steps: what other would save, read into a snapshot
  // (under other's lock), and this configuration made of the snapshot
  // (without it; the snapshot is used up).
  struct StoredSnapshot {
    std::unique_ptr<KVX_ConfigObj> root;
    std::string fileName;
    uint32_t secretsSetElsewhere = 0;
    int keepAside = 0;
    KVX_StoredSetAside setAside;
  };
  static int ReadStored(KVX_SizeConfigUser* other, StoredSnapshot* snapshot);
  int CopyStored(StoredSnapshot* snapshot);
  // After a copy of this configuration (CopyStored) was saved: takes the
  // given parts of it, as Deserialize reads them, and the record of its save.
  int TakeSaved(KVX_SizeConfigUser* saved, uint32_t parts);

  // The identity a server gives its own profile: written with it (and so
  // into every copy a client gets), it tells the server's own exports from
  // other files. Empty in any other profile. A stored profile's identity is
  // taken whatever parts are read.
  const char* GetServerIdentity() const { return m_serverIdentity; }
  void SetServerIdentity(const char* identity);

  // The server's change counter of its configuration: raised by every
  // change it commits (KVX_AgentConfigChange), handed out with each copy it
  // gives a client ("ConfigStatusId"). It is a mark of the configuration as
  // the change left it (and as the start loaded it), so a restart that
  // changed nothing leaves a window's copy current; before any, a random one.
  uint32_t GetChangeId() const { return m_changeId; }
  void NextChangeId();
  // A copy read from a server carries the counter it was read at; a copy
  // sent back says so ("BasedOnStatusId"), and the server refuses it once
  // its configuration changed since. 0 for a configuration not read so.
  int HasReadChangeId() const { return m_hasReadChangeId; }
  uint32_t GetReadChangeId() const { return m_readChangeId; }
  // Set by the client's read of the server's copy ("ConfigStatusId"); any
  // other read of a configuration clears it.
  void SetReadChangeId(uint32_t id) {
    m_hasReadChangeId = 1;
    m_readChangeId = id;
  }

  KVX_SizeCommandList* GetCommandList() { return &m_commands; }
  // By exact name (first from the head; null finds nothing) or by id.
  int GetCommand(const char* name, KVX_SizeCommand** out) const { return m_commands.GetCommand(name, out); }
  int GetCommand(uint32_t id, KVX_SizeCommand** out) const { return m_commands.GetCommand(id, out); }
  int IsCommandExists(const char* name) const { return m_commands.IsCommandExists(name); }
  // A monitor action that starts a command of the list names it by id (one
  // that holds none takes the id of the command of its name); the stored
  // names stay as they are.
  void TieReferences() override;
  // The same for one monitor; with showNames, its actions take the names
  // of their commands of the moment (a copy going to a window).
  void TieMonitor(KVX_SpaceMon* monitor, int showNames) const;
  // After a load: commands read in the form of a build that stamped the
  // whole command as the administrator's (KVX_SizeCommand::
  // HasOlderAdministratorStamp), while an account holds one of the
  // permissions of mayChange (adding or editing commands): any of their
  // rules may be that account's, so none reads as his until he saves the
  // command (TakeOlderStampFromRules). The names of the commands changed.
  std::vector<std::string> JudgeOlderStamps(uint32_t mayChange);

 protected:
  int SerializeCommands(KVX_ConfigObj* node) override { return m_commands.Serialize(node); }
  int DeserializeCommands(KVX_ConfigObj* node) override { return m_commands.Deserialize(this, node); }
  void ClearCommands() override { m_commands.ClearAll(); }
  int ReadsStoredCommand(KVX_ConfigObj* node) override;
  int SerializeOwn(KVX_ConfigObj* object) override;
  void DeserializeOwn(KVX_ConfigObj* object) override;

 private:
  KVX_SizeCommandList m_commands;
  char m_serverIdentity[KVX_NAME_SIZE] = {};
  uint32_t m_changeId = 0;
  int m_hasReadChangeId = 0;
  uint32_t m_readChangeId = 0;
};
