#pragma once
// What the user configurations of the analysis and the classification
// programs share beyond the base profile: the custom rules, sounds, periodic
// jobs, space monitors, network shares, custom (GUI) settings and the
// reports folder, with the stored form of the whole profile, its loading and
// its saving. The kind of profile adds its commands (and any field of its
// own) through the hooks below. Stored as "<root>/profile.qvx" (or
// "<root>/<name>.qvx"), file type 1011, format 9.
#include <cstdint>
#include <memory>
#include <string>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SoundList.h"
#include "libqvmodel/config/KVX_StoredSetAside.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMonList.h"

class KVX_SearchRuleSet;

class KVX_ListConfigUser : public KVP_ConfigUser {
 public:
  // className names the profile in reports ("KVX_SizeConfigUser").
  KVX_ListConfigUser(KVP_Config* config, KVX_ConfigObj* options, const char* className);
  ~KVX_ListConfigUser() override;
  KVX_ListConfigUser(const KVX_ListConfigUser&) = delete;
  KVX_ListConfigUser& operator=(const KVX_ListConfigUser&) = delete;

  // Writes the profile atomically (0600) with its secrets (share and disk
  // passwords too) sealed under "<folder>/secret.key" (made on first need). When the profile failed to
  // load although it exists, it is first kept aside as
  // "<file>.corrupt-<time>" (reported at level 4); the save fails rather
  // than overwrite it.
  int SaveConfig(uint32_t* error) override;
  // Bytes of the profile's record as last loaded or saved (0 before either).
  uint64_t GetStoredBytes() const { return m_storedBytes; }
  void SetStoredBytes(uint64_t bytes) { m_storedBytes = bytes; }
  // The next SaveConfig refuses (EFBIG, nothing written) a profile of more
  // than most bytes that is larger than before: a change may not grow a
  // profile past its bound, and one stored past it still takes changes that
  // do not grow it. GetRefusedBytes then tells its size.
  void SetGrowthBound(uint64_t most, uint64_t before) {
    m_growthMost = most;
    m_growthBefore = before;
  }
  uint64_t GetRefusedBytes() const { return m_refusedBytes; }
  // 1 when a SaveConfig would write anything else than the profile as it
  // was last loaded or saved (always for a profile never loaded or saved,
  // and for one no longer on the disk).
  int IsChanged();
  int InitDefConfig(KVP_Config* config) override;
  // 1 when every shortcut names a known command and has a key no other
  // shortcut has; with removeInvalid the others are deleted (then 1).
  int ValidateShortcuts(uint32_t productType, int removeInvalid) override;

  // Loads the profile chosen by Init. 0 with *error 2 when it is missing,
  // 100144 when it is damaged or of another kind, 100146 when it is sound
  // but this build cannot read it (GetUnreadable says why; it is never to
  // be replaced by defaults), or the errno code; the configuration is then
  // unchanged. An object of one of its lists that this build refuses (a
  // bound made after it was stored) is set aside alone (GetSetAside), named
  // at level 4, and written back as it was at the next save. A sealed secret that cannot be opened
  // (no key file, another key) loads empty with a level-4 report naming it.
  int LoadConfig(KVP_Config* config, uint32_t* error = nullptr);

  // The whole configuration, beginning with "FileType" 1011 and "ProductType".
  int Serialize(KVX_ConfigObj* object);
  // Reads the parts of object given by the mask (KVX_CFG_PART_*, 0xFFFFFFFF
  // for all) and leaves every other part as it is.
  int Deserialize(KVP_Config* config, KVX_ConfigObj* object, uint32_t parts);
  // Reads every part of object and keeps nothing of what this configuration
  // held, its secrets included. Deserialize keeps a secret that a copy
  // without it leaves out; a client reading the server's configuration (which
  // never carries one) must not: a password typed and sent once would be sent
  // again with every later change, and would undo a newer one set elsewhere.
  int DeserializeAfresh(KVP_Config* config, KVX_ConfigObj* object);

  // Removes the secret values from a serialised configuration before it goes
  // to a client, the passwords of users, shares and disks included; the
  // "<Key>Set" and "PasswordSet" flags stay.
  static void StripSecrets(KVX_ConfigObj* object);

  KVX_SoundList* GetSoundList() { return &m_sounds; }
  KVX_PeriodicJobs* GetPeriodicJobs() { return &m_periodicJobs; }
  // Settings that GUI components keep with the profile ("SideBar", ...).
  KVX_ConfigObj* GetCustomConfigs() { return &m_customConfigs; }
  // The reports folder in use: the one the server checked and holds (its
  // real path, links resolved) once it did, else the configured one.
  const char* GetReportsDirectory() const {
    return m_reportsInUse[0] != 0 ? m_reportsInUse : m_reportsDirectory;
  }
  // The folder as configured (and saved); a server takes a new one at its
  // next start.
  const char* GetConfiguredReportsDirectory() const { return m_reportsDirectory; }
  void SetReportsDirectory(const char* path);
  void SetReportsDirectoryInUse(const char* path);
  // After LoadConfig: "" when the profile's folders are its data folder's
  // own or chosen elsewhere; else what names another data folder's folders
  // (a profile made in another data folder, restored or copied here), for a
  // server that must not use them: "the reports folder /old/reports and the
  // log folder /old/logs, which lie in the data folder /old it was made in".
  const std::string& GetForeignFolders() const { return m_foreignFolders; }
  // 1 when one of them is named through that data folder but leads out of
  // it (by ".." or a link): a start there keeps naming it so.
  int GetForeignFoldersLeadOut() const { return m_foreignLeadOut; }
  KVX_SearchRuleSet* GetCustomRules() { return m_customRules.get(); }
  // The stored objects the last load set aside, held until a change replaces
  // their list (ForgetSetAside with its parts).
  const KVX_StoredSetAside& GetSetAside() const { return m_setAside; }
  void ForgetSetAside(uint32_t parts) { m_setAside.Forget(parts); }
  // Holds more items set aside (an import's), after those held.
  void HoldSetAside(const KVX_StoredSetAside& more) { m_setAside.Take(more); }
  // Deletes the held item of list of the stored id (its next save leaves
  // it out); 0 when none is held.
  int DropSetAside(const char* list, uint32_t id) { return m_setAside.Drop(list, id); }
  // Takes out of root (a profile's stored form, an export to import) what
  // the bounds refuse, as a load would set it aside, and says each ("the
  // command \"a1\": too many rules ..."): an import takes the rest. What
  // this build cannot read for another reason stays, for the import to
  // refuse with its reason.
  // into (may be null) holds what was taken of the lists of parts, as it was.
  std::vector<std::string> TakeOutRefused(KVX_ConfigObj* root, KVX_StoredSetAside* into = nullptr,
                                          uint32_t parts = 0xFFFFFFFFu);
  // After a LoadConfig that failed with 100146: what this build cannot read.
  const std::string& GetUnreadable() const { return m_unreadable; }
  KVX_SpaceMonList* GetSpaceMonitors() { return &m_spaceMonitors; }
  KVX_NetShareList* GetNetShares() { return &m_netShares; }
  // Ties what a stored object names of another (a monitor action's command)
  // to its id (the server does so once, as it loads): the name is shown.
  virtual void TieReferences() {}

 protected:
  // The profile's commands as the node "CommandList", and back (a profile
  // without one reads an empty node); ClearCommands empties the list.
  virtual int SerializeCommands(KVX_ConfigObj* node) = 0;
  virtual int DeserializeCommands(KVX_ConfigObj* node) = 0;
  virtual void ClearCommands() = 0;
  // 1 when this kind of profile reads node as one of its commands.
  virtual int ReadsStoredCommand(KVX_ConfigObj* /*node*/) { return 1; }
  // Fields of one kind of profile, written after the reports folder and
  // read whatever the parts.
  virtual int SerializeOwn(KVX_ConfigObj* /*object*/) { return 1; }
  virtual void DeserializeOwn(KVX_ConfigObj* /*object*/) {}

  // As SetBaseDefaults; the shares (which hold secrets) only with clearSecrets.
  void SetListDefaults(uint32_t parts, int clearSecrets);

  // The bound profile exists but could not be loaded: keep it before saving.
  int m_keepAside = 0;
  KVX_StoredSetAside m_setAside;
  std::string m_unreadable;
  // The profile as last loaded or saved, secrets unsealed (IsChanged).
  std::string m_savedImage;
  uint64_t m_storedBytes = 0;
  uint64_t m_growthMost = 0;
  uint64_t m_growthBefore = 0;
  uint64_t m_refusedBytes = 0;
  int GetSavedImage(std::string* out);
  // The file's form of the folders: the default reports and log folders are
  // named relative to the data folder, so that the folder may move; and back.
  static void StoreFoldersRelative(KVX_ConfigObj* root, const std::string& dataFolder);
  void ReadStoredFolders(KVX_ConfigObj* root, const std::string& dataFolder);

 private:
  std::string m_foreignFolders;
  int m_foreignLeadOut = 0;
  // After LoadConfig: a folder inside the data folder was stored by its
  // whole path, so the next save writes it anew.
  int m_foldersStoredWhole = 0;
  const char* m_className;
  // Held by pointer: the rule headers, with names the protocol also uses,
  // stay out of every user of the profile.
  std::unique_ptr<KVX_SearchRuleSet> m_customRules;
  KVX_SoundList m_sounds;
  KVX_PeriodicJobs m_periodicJobs;
  KVX_SpaceMonList m_spaceMonitors;
  KVX_NetShareList m_netShares;
  KVX_ConfigObj m_customConfigs;
  char m_reportsDirectory[KVX_PATH_SIZE] = {};
  char m_reportsInUse[KVX_PATH_SIZE] = {};
};
