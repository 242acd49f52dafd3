#include "libqvmodel/config/KVX_ListConfigUser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_BuildRevision.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_KeyCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

namespace {

int Fail(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
  return 0;
}

// The revision of the build that saved the profile (KVP_BUILD_REVISION).
constexpr char kSavedBuild[] = "SavedBuild";
constexpr uint32_t kFormatVersion = 1;

// The lists of this profile whose stored forms hold secrets (beside the base's).
const tagKVP_SECRET_LIST kSecretLists[] = {
    {KVX_KEY_NET_SHARES, &KVX_NetShareList::VisitSecrets, &KVX_NetShareList::StripSecrets},
};
constexpr size_t kSecretListCount = sizeof(kSecretLists) / sizeof(kSecretLists[0]);

}  // namespace

KVX_ListConfigUser::KVX_ListConfigUser(KVP_Config* config, KVX_ConfigObj* options, const char* className)
    : KVP_ConfigUser(config, options),
      m_className(className),
      m_customRules(std::make_unique<KVX_SearchRuleSet>(this)),
      m_customConfigs(KVX_KEY_CUSTOM_CONFIGS) {
  SetListDefaults(KVX_CFG_PART_ALL & ~KVX_CFG_PART_COMMANDS, 1);
}

KVX_ListConfigUser::~KVX_ListConfigUser() = default;

namespace {

// The folders a profile names, with the name each has by default in its
// data folder.
struct StoredFolder {
  const char* key;
  const char* defaultName;
  const char* what;
};
const StoredFolder kStoredFolders[] = {
    {KVX_KEY_REPORTS_DIRECTORY, "reports", "the reports folder"},
    {KVX_KEY_ERROR_LOG_DIRECTORY, "logs", "the error log folder"},
    {KVX_KEY_TASK_LOG_DIRECTORY, "logs", "the task log folder"},
    {KVX_KEY_MESSAGE_LOG_DIRECTORY, "logs", "the message log folder"},
};

std::string TextField(KVX_ConfigObj* root, const char* key) {
  char value[KVX_PATH_SIZE] = "";
  return root->GetField(key, value, sizeof(value)) ? std::string(value) : std::string();
}

void SetTextField(KVX_ConfigObj* root, const char* key, const std::string& value) {
  KVX_Field* field = nullptr;
  while (root->GetFieldByName(key, &field) && root->RemoveField(key)) field->Destroy();
  root->AddField(key, value.c_str(), 0);
}

// One folder under two names (a link) is the same folder.
int SameFolder(const std::string& a, const std::string& b) {
  if (a == b) return 1;
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The name below dataFolder of the folder path names, when it lies inside
// the data folder where its names lead; else "". A ".." or a link on the
// way below it ("<data>/../shared", "<data>/<link to /big>/x") leads out:
// named relative, a copy of the data folder would take that folder for a
// folder of its own.
std::string NameInside(const std::string& path, const std::string& dataFolder) {
  const std::string inside = dataFolder + "/";
  if (dataFolder.empty() || path.size() <= inside.size() || path.compare(0, inside.size(), inside) != 0)
    return std::string();
  std::string name, at = dataFolder;
  int missing = 0;
  for (size_t begin = inside.size(); begin <= path.size();) {
    const size_t slash = std::min(path.find('/', begin), path.size());
    const std::string part = path.substr(begin, slash - begin);
    begin = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::string();
    at += "/" + part;
    // What is not there yet is made as a folder, no link.
    struct stat st;
    if (!missing && lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::string();
      missing = 1;
    }
    if (!missing && S_ISLNK(st.st_mode)) return std::string();
    name += (name.empty() ? "" : "/") + part;
  }
  return name;
}

}  // namespace

// Every folder inside the data folder (the default ones and any chosen
// there) is stored relative to it, so that a copy of the data folder at
// another path names its own; a folder elsewhere, or named through the data
// folder but leading out of it, is stored as it is named.
void KVX_ListConfigUser::StoreFoldersRelative(KVX_ConfigObj* root, const std::string& dataFolder) {
  for (const StoredFolder& folder : kStoredFolders) {
    const std::string name = NameInside(TextField(root, folder.key), dataFolder);
    if (!name.empty()) SetTextField(root, folder.key, name);
  }
  SetTextField(root, KVX_KEY_DATA_FOLDER, dataFolder);
}

void KVX_ListConfigUser::ReadStoredFolders(KVX_ConfigObj* root, const std::string& dataFolder) {
  m_foreignFolders.clear();
  m_foreignLeadOut = 0;
  m_foldersStoredWhole = 0;
  // Stored relative but leading out of the data folder (saved so by an
  // earlier version): named whole at the next save in the folder it was
  // made in; anywhere else it is no folder of this data folder.
  std::vector<std::pair<const StoredFolder*, std::string>> leading;
  for (const StoredFolder& folder : kStoredFolders) {
    const std::string value = TextField(root, folder.key);
    if (!value.empty() && value[0] != '/') {
      SetTextField(root, folder.key, dataFolder + "/" + value);
      if (!dataFolder.empty() && NameInside(dataFolder + "/" + value, dataFolder).empty())
        leading.emplace_back(&folder, value);
    }
    // Named by its whole path inside this data folder (by an older version):
    // stored relative at the next save.
    if (value[0] == '/' && !NameInside(value, dataFolder).empty()) m_foldersStoredWhole = 1;
  }
  // The data folder the profile was saved in; an older profile did not say,
  // and names its default folders by the whole path: "<its folder>/reports"
  // whose folder is gone or holds a profile of its own is another data
  // folder's.
  std::string madeIn = TextField(root, KVX_KEY_DATA_FOLDER);
  if (madeIn.empty()) {
    const std::string reports = TextField(root, KVX_KEY_REPORTS_DIRECTORY);
    const size_t slash = reports.rfind('/');
    struct stat st;
    if (slash != std::string::npos && slash > 0 && reports.compare(slash, std::string::npos, "/reports") == 0) {
      const std::string parent = reports.substr(0, slash);
      if (stat(parent.c_str(), &st) != 0 || stat((parent + "/profile.qvx").c_str(), &st) == 0) madeIn = parent;
    }
  }
  if (madeIn.empty() || dataFolder.empty()) return;
  if (SameFolder(madeIn, dataFolder)) {
    if (!leading.empty()) m_foldersStoredWhole = 1;
    return;
  }
  // Those inside the data folder it was made in, and those named through it
  // that lead out of it (by ".." or a link): each said as it is.
  std::string named, out;
  auto add = [](std::string* list, const std::string& text) { *list += (list->empty() ? "" : ", ") + text; };
  for (const auto& [folder, value] : leading) add(&out, std::string(folder->what) + " " + madeIn + "/" + value);
  for (const StoredFolder& folder : kStoredFolders) {
    const std::string value = TextField(root, folder.key);
    if (value.compare(0, madeIn.size() + 1, madeIn + "/") != 0 && value != madeIn) continue;
    if (std::any_of(leading.begin(), leading.end(), [&](const auto& entry) { return entry.first == &folder; }))
      continue;
    add(value == madeIn || !NameInside(value, madeIn).empty() ? &named : &out,
        std::string(folder.what) + " " + value);
  }
  if (!named.empty()) named += ", which lie in the data folder " + madeIn + " it was made in";
  if (!out.empty()) {
    const int one = out.find(", ") == std::string::npos;
    out += std::string(one ? ", which is" : ", which are") + " named through the data folder " + madeIn +
           " it was made in but " + (one ? "leads" : "lead") + " out of it";
  }
  m_foreignLeadOut = out.empty() ? 0 : 1;
  m_foreignFolders = named + (named.empty() || out.empty() ? "" : "; and ") + out;
}

void KVX_ListConfigUser::SetReportsDirectory(const char* path) {
  KVX_StrnCpy(m_reportsDirectory, path, sizeof(m_reportsDirectory));
}

void KVX_ListConfigUser::SetReportsDirectoryInUse(const char* path) {
  KVX_StrnCpy(m_reportsInUse, path != nullptr ? path : "", sizeof(m_reportsInUse));
}

void KVX_ListConfigUser::SetListDefaults(uint32_t parts, int clearSecrets) {
  if (parts & KVX_CFG_PART_GENERAL) {
    char folder[KVX_PATH_SIZE];
    if (GetProfileFolder(folder, sizeof(folder)))
      SetReportsDirectory((std::string(folder) + "/reports").c_str());
    else
      SetReportsDirectory("");
  }
  if (parts & KVX_CFG_PART_COMMANDS) ClearCommands();
  if (parts & KVX_CFG_PART_SOUNDS) m_sounds.Init(m_config);
  if (parts & KVX_CFG_PART_PERIODIC_JOBS) m_periodicJobs.ClearAll();
  if (parts & KVX_CFG_PART_CUSTOM_RULES) m_customRules->ClearAll();
  if (parts & KVX_CFG_PART_SPACE_MONITORS) m_spaceMonitors.ClearAll();
  if (clearSecrets && (parts & KVX_CFG_PART_NET_SHARES)) m_netShares.ClearAll();
  if (parts & KVX_CFG_PART_CUSTOM_CONFIGS) m_customConfigs.Clear();
}

int KVX_ListConfigUser::InitDefConfig(KVP_Config* config) {
  if (config != nullptr) m_config = config;
  SetBaseDefaults(KVX_CFG_PART_ALL, 1);
  SetListDefaults(KVX_CFG_PART_ALL, 1);
  return 1;
}

int KVX_ListConfigUser::ValidateShortcuts(uint32_t /*productType*/, int removeInvalid) {
  int valid = 1;
  KVX_KeyCommandList* shortcuts = GetKeyboardShortcuts();
  KVX_KeyCommandList::Item* item = shortcuts->GetHead();
  while (item != nullptr) {
    KVX_KeyCommandList::Item* next = item->GetNext();
    KVX_KeyCommand* shortcut = item->GetPayload();
    int ok = shortcut->GetKey()[0] != 0 && (strcmp(KVX_KeyCommand::GetCmdName(shortcut->GetCmdId()), "INV") != 0 ||
                                            GetKeyDescription(shortcut->GetCmdId())[0] != 0);
    // A key bound twice starts only the first command.
    for (KVX_KeyCommandList::Item* earlier = shortcuts->GetHead(); ok && earlier != item;
         earlier = earlier->GetNext())
      if (strcmp(earlier->GetPayload()->GetKey(), shortcut->GetKey()) == 0) ok = 0;
    if (!ok) {
      valid = 0;
      if (removeInvalid) {
        shortcuts->DeleteListItem(item);
        shortcut->Destroy();
      }
    }
    item = next;
  }
  return removeInvalid ? 1 : valid;
}

int KVX_ListConfigUser::Serialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  if (!object->AddField(KVX_KEY_FILE_TYPE, KVP_FILE_TYPE_USER_CONFIG, 0) ||
      !object->AddField(KVX_KEY_PRODUCT_TYPE, GetProductType(), 0) ||
      !object->AddField(KVX_KEY_VERSION, kFormatVersion, 0) || !SerializeBase(object) ||
      !object->AddField(KVX_KEY_REPORTS_DIRECTORY, m_reportsDirectory, 0) || !SerializeOwn(object))
    return 0;
  KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_COMMAND_LIST);
  if (node == nullptr || !SerializeCommands(node)) return 0;
  node = object->AddConfigObj(KVX_KEY_SOUND_LIST);
  if (node == nullptr || !m_sounds.Serialize(node)) return 0;
  node = object->AddConfigObj(KVX_KEY_PERIODIC_JOBS);
  if (node == nullptr || !m_periodicJobs.Serialize(node)) return 0;
  node = object->AddConfigObj(KVX_KEY_CUSTOM_RULES);
  if (node == nullptr || !m_customRules->Serialize(node)) return 0;
  // The profile keeps what a monitor watches and which alerts it has sent,
  // not what it last saw.
  node = object->AddConfigObj(KVX_KEY_SPACE_MONITORS);
  if (node == nullptr || !m_spaceMonitors.Serialize(node, KVX_SPACE_MON_STORED)) return 0;
  node = object->AddConfigObj(KVX_KEY_NET_SHARES);
  if (node == nullptr || !m_netShares.Serialize(node)) return 0;
  KVX_ConfigObj* copy = new (std::nothrow) KVX_ConfigObj(m_customConfigs);
  if (copy == nullptr || !object->AddField(copy)) {
    if (copy != nullptr) copy->Destroy();
    return 0;
  }
  return 1;
}

int KVX_ListConfigUser::Deserialize(KVP_Config* config, KVX_ConfigObj* object, uint32_t parts) {
  if (object == nullptr) return 0;
  if (config != nullptr) m_config = config;
  if (!DeserializeBase(object, parts)) return 0;
  SetListDefaults(parts & ~KVX_CFG_PART_COMMANDS, 0);
  if (parts & KVX_CFG_PART_GENERAL) {
    char path[KVX_PATH_SIZE];
    if (object->GetField(KVX_KEY_REPORTS_DIRECTORY, path, sizeof(path))) SetReportsDirectory(path);
  }
  DeserializeOwn(object);
  KVX_ConfigObj* node = nullptr;
  if (parts & KVX_CFG_PART_COMMANDS) {
    // Without a stored list the commands go (defaults), but ids stay unique.
    KVX_ConfigObj empty(KVX_KEY_COMMAND_LIST);
    if (!object->GetConfigObj(KVX_KEY_COMMAND_LIST, &node)) node = &empty;
    if (!DeserializeCommands(node)) return 0;
  }
  if ((parts & KVX_CFG_PART_SOUNDS) && object->GetConfigObj(KVX_KEY_SOUND_LIST, &node))
    m_sounds.Deserialize(m_config, node);
  if ((parts & KVX_CFG_PART_PERIODIC_JOBS) && object->GetConfigObj(KVX_KEY_PERIODIC_JOBS, &node) &&
      !m_periodicJobs.Deserialize(node))
    return 0;
  if ((parts & KVX_CFG_PART_CUSTOM_RULES) && object->GetConfigObj(KVX_KEY_CUSTOM_RULES, &node) &&
      !m_customRules->Deserialize(node))
    return 0;
  if ((parts & KVX_CFG_PART_SPACE_MONITORS) && object->GetConfigObj(KVX_KEY_SPACE_MONITORS, &node) &&
      !m_spaceMonitors.Deserialize(node, KVX_SPACE_MON_STORED))
    return 0;
  // Shares keep the passwords a stripped copy does not bring back.
  if (parts & KVX_CFG_PART_NET_SHARES) {
    if (!object->GetConfigObj(KVX_KEY_NET_SHARES, &node)) m_netShares.ClearAll();
    else if (!m_netShares.Deserialize(node)) return 0;
  }
  if ((parts & KVX_CFG_PART_CUSTOM_CONFIGS) && object->GetConfigObj(KVX_KEY_CUSTOM_CONFIGS, &node)) {
    m_customConfigs = *node;
    m_customConfigs.SetName(KVX_KEY_CUSTOM_CONFIGS);
  }
  return 1;
}

int KVX_ListConfigUser::DeserializeAfresh(KVP_Config* config, KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  if (config != nullptr) m_config = config;
  SetBaseDefaults(KVX_CFG_PART_ALL, 1);
  SetListDefaults(KVX_CFG_PART_ALL & ~KVX_CFG_PART_COMMANDS, 1);
  return Deserialize(config, object, KVX_CFG_PART_ALL);
}

void KVX_ListConfigUser::StripSecrets(KVX_ConfigObj* object) {
  StripSecretFields(object, kSecretLists, kSecretListCount);
}

int KVX_ListConfigUser::LoadConfig(KVP_Config* config, uint32_t* error) {
  if (config != nullptr) m_config = config;
  if (m_configFileName[0] == 0) return Fail(error, EINVAL);
  std::string body;
  uint32_t fileType = 0;
  uint32_t code = 0;
  if (!KVX_QvxReadFile(m_configFileName, &body, &fileType, nullptr, &code)) {
    // Only a file that was read and is damaged is kept aside at the next
    // save; one that could not be read (a link, another user's) is not the
    // profile's to move.
    m_keepAside = code == KVX_ERR_BAD_CONTENT ? 1 : 0;
    return Fail(error, code);
  }
  KVX_ConfigObj root(KVX_KEY_USER_CONFIG_ROOT);
  uint32_t storedType = 0;
  if (fileType != KVP_FILE_TYPE_USER_CONFIG || !root.DecodeRecord(body.data(), body.size()) ||
      !root.GetField(KVX_KEY_FILE_TYPE, &storedType) || storedType != KVP_FILE_TYPE_USER_CONFIG) {
    m_keepAside = 1;
    return Fail(error, KVX_ERR_BAD_CONTENT);
  }
  char folder[KVX_PATH_SIZE];
  const int inFolder = GetProfileFolder(folder, sizeof(folder));
  UnsealSecrets(&root, inFolder ? folder : nullptr, kSecretLists, kSecretListCount);
  ReadStoredFolders(&root, inFolder ? folder : "");
  const int namesItsFolder = !TextField(&root, KVX_KEY_DATA_FOLDER).empty();
  uint32_t savedBuild = 0;
  if (root.GetField(kSavedBuild, &savedBuild) && savedBuild > KVP_BUILD_REVISION)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "The profile %s was saved by a later build of this version (%s+%" PRIu32 ") than this one (%s+%" PRIu32
               "): what only that build knows is not kept when this one saves the profile.",
               m_configFileName, KVP_PRODUCT_VERSION, savedBuild, KVP_PRODUCT_VERSION, KVP_BUILD_REVISION);
  // What a newer bound refuses goes aside alone; the rest is read.
  KVX_StoredSetAside setAside;
  setAside.Separate(&root, this, [this](KVX_ConfigObj* node) { return ReadsStoredCommand(node); }, 1, 1);
  // The file is the only source: nothing held before survives into it.
  SetBaseDefaults(KVX_CFG_PART_ALL, 1);
  SetListDefaults(KVX_CFG_PART_ALL & ~KVX_CFG_PART_COMMANDS, 1);
  if (!Deserialize(config, &root, KVX_CFG_PART_ALL)) {
    // The file passed its checks: it is this program's own, only not
    // readable by this build. Defaults must never replace it.
    m_unreadable = "the profile " + std::string(m_configFileName) +
                   " is sound, but this version cannot read a setting of it (the messages above name it); it is "
                   "left as it is";
    m_keepAside = 1;
    return Fail(error, KVX_ERR_UNREADABLE);
  }
  m_setAside = setAside;
  m_unreadable.clear();
  // The file is the holder itself: a secret it could not open is gone.
  m_secretsSetElsewhere = 0;
  m_keepAside = 0;
  GetSavedImage(&m_savedImage);
  m_storedBytes = m_savedImage.size();
  // A profile of an older version names its default folders by the whole
  // path: written again at the next save, so that its data folder may move.
  if (!namesItsFolder || m_foldersStoredWhole) m_savedImage.clear();
  return 1;
}

std::vector<std::string> KVX_ListConfigUser::TakeOutRefused(KVX_ConfigObj* root) {
  KVX_StoredSetAside none;
  return none.Separate(root, this, [this](KVX_ConfigObj* node) { return ReadsStoredCommand(node); }, 0, 0);
}

int KVX_ListConfigUser::GetSavedImage(std::string* out) {
  out->clear();
  GetSavedProductVersion(KVP_PRODUCT_VERSION);
  KVX_ConfigObj root(KVX_KEY_USER_CONFIG_ROOT);
  return Serialize(&root) && root.EncodeRecord(out) ? 1 : 0;
}

int KVX_ListConfigUser::IsChanged() {
  if (m_keepAside || m_savedImage.empty()) return 1;
  // A profile that went from the disk is written again, changed or not.
  if (m_configFileName[0] != 0 && !KVX_IsPathExists(m_configFileName)) return 1;
  std::string image;
  return !GetSavedImage(&image) || image != m_savedImage ? 1 : 0;
}

int KVX_ListConfigUser::SaveConfig(uint32_t* error) {
  if (m_configFileName[0] == 0) return Fail(error, EINVAL);
  m_saveTime = KVX_GetAbsTime();
  GetSavedProductVersion(KVP_PRODUCT_VERSION);
  KVX_ConfigObj root(KVX_KEY_USER_CONFIG_ROOT);
  std::string image;
  if (!Serialize(&root) || !root.EncodeRecord(&image)) return Fail(error, ENOMEM);
  m_refusedBytes = 0;
  if (m_growthMost != 0 && image.size() > m_growthMost && image.size() > m_growthBefore) {
    m_refusedBytes = image.size();
    return Fail(error, EFBIG);
  }
  if (m_keepAside && KVX_IsPathExists(m_configFileName)) {
    char kept[KVX_PATH_SIZE];
    if (!KVX_KeepFileAside(m_configFileName, kept, sizeof(kept))) {
      uint32_t code = errno != 0 ? static_cast<uint32_t>(errno) : EIO;
      KVX_REPORT(KVX_LEVEL_ERROR, "%s::SaveConfig: cannot keep the damaged profile aside - %s", m_className,
                 m_configFileName);
      return Fail(error, code);
    }
  }
  m_keepAside = 0;
  // What was set aside at the load stands where it stood; the build that
  // saved the profile is recorded beside its version.
  if (!m_setAside.PutBack(&root) || !root.AddField(kSavedBuild, KVP_BUILD_REVISION, 0)) return Fail(error, ENOMEM);
  char folder[KVX_PATH_SIZE];
  if (!GetProfileFolder(folder, sizeof(folder)) || !SealSecrets(&root, folder, kSecretLists, kSecretListCount)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::SaveConfig: cannot seal the profile's secrets - %s", m_className,
               m_configFileName);
    return Fail(error, EIO);
  }
  StoreFoldersRelative(&root, folder);
  if (!root.Save(m_configFileName, KVP_FILE_TYPE_USER_CONFIG, KVP_CONFIG_FILE_FORMAT, error)) return 0;
  m_storedBytes = image.size();
  m_savedImage = std::move(image);
  return 1;
}
