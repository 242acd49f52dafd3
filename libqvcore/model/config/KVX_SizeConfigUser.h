#pragma once
// The user configuration of the analysis product: the base profile plus the
// analysis commands, custom rules, sounds, periodic jobs, space monitors,
// network shares, custom (GUI) settings and the reports folder. Stored as
// "<root>/profile.qvx" (or "<root>/<name>.qvx"), file type 1011, format 9.
#include <cstdint>
#include <memory>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/commands/KVX_SizeCommandList.h"
#include "libqvcore/model/config/KVP_ConfigUser.h"
#include "libqvcore/model/config/KVX_NetShareList.h"
#include "libqvcore/model/config/KVX_SoundList.h"
#include "libqvcore/model/jobs/KVX_PeriodicJobs.h"
#include "libqvcore/model/jobs/KVX_SpaceMonList.h"

class KVX_SearchRuleSet;

class KVX_SizeConfigUser : public KVP_ConfigUser {
 public:
  // An empty configuration bound to the product configuration and the
  // program's options object ("Params").
  KVX_SizeConfigUser(KVP_Config* config, KVX_ConfigObj* options);
  ~KVX_SizeConfigUser() override;

  // Writes the profile atomically (0600) with its secrets (share and disk
  // passwords too) sealed under "<folder>/secret.key" (made on first need). When the profile failed to
  // load although it exists, it is first kept aside as
  // "<file>.corrupt-<time>" (reported at level 4); the save fails rather
  // than overwrite it.
  int SaveConfig(uint32_t* error) override;
  int InitDefConfig(KVP_Config* config) override;
  // 1 when every shortcut names a known command and has a key no other
  // shortcut has; with removeInvalid the others are deleted (then 1).
  int ValidateShortcuts(uint32_t productType, int removeInvalid) override;
  int GetCommandByKey(const char* key, KVP_Command** out) override;
  uint32_t GetCommandCount() override { return m_commands.Count(); }
  const char* GetKeyDescription(uint32_t commandId) override;

  // Loads the profile chosen by Init. 0 with *error 2 when it is missing,
  // 100144 when it is damaged or of another kind, or the errno code; the
  // configuration is then unchanged. A sealed secret that cannot be opened
  // (no key file, another key) loads empty with a level-4 report naming it.
  int LoadConfig(KVP_Config* config, uint32_t* error = nullptr);

  // The whole configuration, beginning with "FileType" 1011 and "ProductType".
  int Serialize(KVX_ConfigObj* object);
  // Reads the parts of object given by the mask (KVX_CFG_PART_*, 0xFFFFFFFF
  // for all) and leaves every other part as it is. A server identity the
  // object holds is taken whatever the mask.
  int Deserialize(KVP_Config* config, KVX_ConfigObj* object, uint32_t parts);

  // Makes this configuration what other would save, bound to the same file
  // (kept aside first when other's would be): a change made here can be
  // saved before it reaches other.
  int CopyStored(KVX_SizeConfigUser* other);
  // After a copy of this configuration (CopyStored) was saved: takes the
  // given parts of it, as Deserialize reads them, and the record of its save.
  int TakeSaved(KVX_SizeConfigUser* saved, uint32_t parts);

  // The identity a server gives its own profile: written with it (and so
  // into every copy a client gets), it tells the server's own exports from
  // other files. Empty in any other profile.
  const char* GetServerIdentity() const { return m_serverIdentity; }
  void SetServerIdentity(const char* identity);

  // Removes the secret values from a serialised configuration before it goes
  // to a client, the passwords of users, shares and disks included; the
  // "<Key>Set" and "PasswordSet" flags stay.
  static void StripSecrets(KVX_ConfigObj* object);

  KVX_SizeCommandList* GetCommandList() { return &m_commands; }
  // By exact name (first from the head; null finds nothing) or by id.
  int GetCommand(const char* name, KVX_SizeCommand** out) const { return m_commands.GetCommand(name, out); }
  int GetCommand(uint32_t id, KVX_SizeCommand** out) const { return m_commands.GetCommand(id, out); }
  int IsCommandExists(const char* name) const { return m_commands.IsCommandExists(name); }

  KVX_SoundList* GetSoundList() { return &m_sounds; }
  KVX_PeriodicJobs* GetPeriodicJobs() { return &m_periodicJobs; }
  // Settings that GUI components keep with the profile ("SideBar", ...).
  KVX_ConfigObj* GetCustomConfigs() { return &m_customConfigs; }
  const char* GetReportsDirectory() const { return m_reportsDirectory; }
  void SetReportsDirectory(const char* path);

  // The user's named rule lists.
  KVX_SearchRuleSet* GetCustomRules() { return m_customRules.get(); }
  KVX_SpaceMonList* GetSpaceMonitors() { return &m_spaceMonitors; }
  KVX_NetShareList* GetNetShares() { return &m_netShares; }

 private:
  // As SetBaseDefaults; the shares (which hold secrets) only with clearSecrets.
  void SetSizeDefaults(uint32_t parts, int clearSecrets);

  KVX_SizeCommandList m_commands;
  // Held by pointer: the rule headers, with names the protocol also uses,
  // stay out of every user of the profile.
  std::unique_ptr<KVX_SearchRuleSet> m_customRules;
  KVX_SoundList m_sounds;
  KVX_PeriodicJobs m_periodicJobs;
  KVX_SpaceMonList m_spaceMonitors;
  KVX_NetShareList m_netShares;
  KVX_ConfigObj m_customConfigs;
  char m_reportsDirectory[KVX_PATH_SIZE] = {};
  char m_serverIdentity[KVX_NAME_SIZE] = {};
  // The bound profile exists but could not be loaded: keep it before saving.
  int m_keepAside = 0;
};
