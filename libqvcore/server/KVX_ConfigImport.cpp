#include "libqvcore/server/KVX_ConfigImport.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/KVX_Unicode.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_ConfigTexts.h"
#include "libqvmodel/config/KVX_KvpUser.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SettingRules.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/config/KVX_StoredSetAside.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_AgentLogin.h"
#include "libqvcore/server/KVX_SettingJudge.h"

namespace {

// The default account of the server in use, put back into a changed copy.
void KeepDefaultAccount(KVX_SizeConfigUser* copy, KVX_SizeConfigUser* user) {
  copy->SetServerUserName(user->GetServerUserName());
  copy->SetServerPassword(user->GetServerPassword());
}

// Who can log in, and how, as the server in use has it.
void KeepAccounts(KVX_SizeConfigUser* copy, KVX_SizeConfigUser* user) {
  *copy->GetUserList() = *user->GetUserList();
  KeepDefaultAccount(copy, user);
  copy->SetEnableOsLogon(user->GetEnableOsLogon());
  copy->SetServerLogonMode(user->GetServerLogonMode());
}

// The folders the server in use writes its reports and logs in.
void KeepFolders(KVX_SizeConfigUser* copy, KVX_SizeConfigUser* user) {
  copy->SetReportsDirectory(user->GetConfiguredReportsDirectory());
  copy->SetErrorLogDirectory(user->GetErrorLogDirectory());
  copy->SetTaskLogDirectory(user->GetTaskLogDirectory());
  copy->SetMessageLogDirectory(user->GetMessageLogDirectory());
}

// Opens the sealed secrets of a stored profile's object as loading the
// profile does: with the key of the folder of the profile in use. A value
// that key cannot open becomes empty (its "set" flag kept), which
// Deserialize reads as "unchanged".
class SealedProfile : public KVX_SizeConfigUser {
 public:
  static void Open(const KVX_SizeConfigUser* user, KVX_ConfigObj* object) {
    // The analysis profile's own list with secrets, beside the base's.
    static const tagKVP_SECRET_LIST kLists[] = {
        {KVX_KEY_NET_SHARES, &KVX_NetShareList::VisitSecrets, &KVX_NetShareList::StripSecrets},
    };
    char folder[KVX_PATH_SIZE];
    const int known = user->GetConfigFileName()[0] != 0 &&
                      KVX_GetDirName(user->GetConfigFileName(), folder, sizeof(folder));
    UnsealSecrets(object, known ? folder : nullptr, kLists, sizeof(kLists) / sizeof(kLists[0]));
    // Its folders inside its data folder are named relative to it: here
    // they are this server's, as loading the profile reads them.
    if (!known) return;
    for (const char* key : {KVX_KEY_REPORTS_DIRECTORY, KVX_KEY_ERROR_LOG_DIRECTORY, KVX_KEY_TASK_LOG_DIRECTORY,
                            KVX_KEY_MESSAGE_LOG_DIRECTORY}) {
      char value[KVX_PATH_SIZE] = "";
      KVX_Field* field = nullptr;
      if (!object->GetField(key, value, sizeof(value)) || value[0] == 0 || value[0] == '/' ||
          !object->GetFieldByName(key, &field))
        continue;
      const std::string whole = std::string(folder) + "/" + value;
      field->SetValueText(whole.c_str(), static_cast<uint32_t>(whole.size()));
    }
  }
};


}  // namespace

// What every server's configuration holds: the file type and the product of
// a user configuration, and the default account with a password (a copy
// sent to a client carries only the flag that it is set). A profile of the
// command line tool has no such account.
int KVX_ConfigImport::IsServerConfiguration(const KVX_ConfigObj* config, uint32_t productType) {
  uint32_t fileType = 0;
  uint32_t product = 0;
  char name[KVX_NAME_SIZE] = {};
  char password[KVX_NAME_SIZE] = {};
  int passwordSet = 0;
  if (config == nullptr || !config->GetField(KVX_KEY_FILE_TYPE, &fileType) ||
      fileType != KVP_FILE_TYPE_USER_CONFIG || !config->GetField(KVX_KEY_PRODUCT_TYPE, &product) ||
      product != productType || !config->GetField(KVX_KEY_SERVER_USER_NAME, name, sizeof(name)) || name[0] == 0)
    return 0;
  config->GetField(KVX_KEY_SERVER_PASSWORD, password, sizeof(password));
  config->GetField(KVX_KEY_SERVER_PASSWORD KVX_KEY_SECRET_SET_SUFFIX, &passwordSet);
  const int hasPassword = password[0] != 0 || passwordSet != 0;
  explicit_bzero(password, sizeof(password));
  return hasPassword;
}

int KVX_ConfigImport::Prepare(KVX_SizeConfigUser* copy, KVX_SizeConfigUser* user, KVP_Config* product,
                              KVX_ConfigObj* config, uint32_t flags, int manager, std::string* refused,
                              std::vector<std::string>* leftOut, int hold, std::vector<std::string>* setAside) {
  // A value of the file the server will not take: the caller's to say, or
  // an error of the server's own import.
  auto refuse = [refused](const std::string& why) {
    if (refused != nullptr) *refused = why;
    else KVX_REPORT(KVX_LEVEL_ERROR, "%s", why.c_str());
    return 0;
  };
  if (copy == nullptr || user == nullptr || config == nullptr) return 0;
  // Only this server's own configuration (a copy it handed out, or its
  // export) brings accounts and folders; any other keeps this server's.
  char identity[KVX_NAME_SIZE] = {};
  config->GetField(KVX_KEY_SERVER_IDENTITY, identity, sizeof(identity));
  const int own = identity[0] != 0 && strcmp(identity, user->GetServerIdentity()) == 0;
  // A profile as this server stores it (its own data file, or a copy of
  // it) holds its secrets sealed: opened with this server's key, or left
  // as they are here when it cannot open them. Taken as they come, the
  // sealed text would become the administrator's password.
  KVX_ConfigObj opened(*config);
  SealedProfile::Open(user, &opened);
  // What a server set aside travels beside its lists: put back where it
  // stood, and judged below as everything else.
  if (!KVX_StoredSetAside().Unfold(&opened, nullptr)) return 0;
  // Texts longer than their records are refused by name, never cut.
  std::string tooLong;
  if (!KVP_CheckConfigTextLengths(&opened, &tooLong)) return refuse(tooLong);
  // Refused whole before the record takes it: a cut password would be
  // another one.
  KVX_Field* clear = nullptr;
  if (opened.GetFieldByName(KVX_KEY_SERVER_PASSWORD, &clear) && clear->GetType() == KVX_FIELD_TYPE_LEAF &&
      !KVX_IsPasswordVerifier(clear->GetValue()) && !KVX_PasswordFits(clear->GetValue()))
    return refuse(KVX_PasswordTooLongText("The administrator password"));
  // An object a newer bound refuses stays out alone; the rest comes in.
  // The administrator's import sets it aside again, as the load does.
  KVX_StoredSetAside again;
  const std::vector<std::string> out = copy->TakeOutRefused(&opened, hold ? &again : nullptr, flags);
  const std::vector<std::string> held = again.Describe();
  if (leftOut != nullptr) leftOut->clear();
  for (const std::string& one : out) {
    if (std::find(held.begin(), held.end(), one) != held.end()) continue;
    KVX_REPORT(KVX_LEVEL_WARNING, "Not imported from the configuration: %s", one.c_str());
    if (leftOut != nullptr) leftOut->push_back(one);
  }
  for (const std::string& one : held)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "Set aside from the imported configuration: %s. It stays in the profile as it was stored, not in use.",
               one.c_str());
  if (setAside != nullptr) *setAside = held;
  if (flags == KVX_CFG_PART_ALL) copy->ForgetSetAside(KVX_CFG_PART_ALL);
  copy->HoldSetAside(again);
  if (!copy->Deserialize(product, &opened, flags)) {
    KVX_REPORT(KVX_LEVEL_WARNING, "Cannot deserialize configuration object");
    return 0;
  }
  // Names that every door refuses are refused here too.
  for (auto* item = copy->GetCommandList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const char* name = item->GetPayload() != nullptr ? item->GetPayload()->GetName() : "";
    const std::string why = KVX_JudgeName("The command name", name);
    if (!why.empty()) return refuse(why + ": " + KVX_VisibleText(name));
  }
  for (auto* item = copy->GetPeriodicJobs()->GetHead(); item != nullptr; item = item->GetNext()) {
    const char* name = item->GetPayload() != nullptr ? item->GetPayload()->GetJobName() : "";
    const std::string why = KVX_JudgeName("The periodic job name", name);
    if (!why.empty()) return refuse(why + ": " + KVX_VisibleText(name));
  }
  copy->SetServerIdentity(user->GetServerIdentity());
  if (!own) {
    KeepAccounts(copy, user);
    KeepFolders(copy, user);
  } else if (!manager) {
    KeepDefaultAccount(copy, user);
  } else if (KVX_IsPasswordVerifier(copy->GetServerPassword())) {
    // A verifier is a stored state (an older copy of this server's own
    // profile), never a password a manager typed: it would bring back an old
    // administrator password. A new one comes in clear.
    copy->SetServerPassword(user->GetServerPassword());
  }
  // A default account password that came in clear is kept as a verifier.
  if (!KVX_AgentLogin::SecureAccounts(copy, nullptr)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to save configuration.");
    return 0;
  }
  if (!KVX_AgentLogin::HasFullAccount(copy) && KVX_AgentLogin::HasFullAccount(user)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "The configuration would leave no account with every permission.");
    return 0;
  }
  return 1;
}

int KVX_ConfigImport::Import(KVX_AgentConfigChange* change, KVX_SizeConfigUser* user, KVP_Config* product,
                             KVX_ConfigObj* config, uint32_t flags, int manager, std::string* accounts,
                             std::string* refused, std::vector<std::string>* leftOut,
                             std::vector<std::string>* setAside) {
  if (accounts != nullptr) accounts->clear();
  if (refused != nullptr) refused->clear();
  if (change == nullptr || user == nullptr || config == nullptr) return 0;
  if (!IsServerConfiguration(config, user->GetProductType())) {
    // The importer's file, not the server's fault.
    KVX_REPORT(KVX_LEVEL_WARNING, "The configuration is not a server configuration of this product.%s",
               change->ByWhom().c_str());
    return 0;
  }
  // What the importer may not change is kept and said, not refused.
  change->SetImport(1);
  // A secret the file or the window carries goes with the endpoint beside
  // it (a window holds none but the one typed in it).
  const struct {
    const char* key;
    uint32_t secret;
  } secrets[] = {{KVX_KEY_EMAIL_PASSWORD, KVX_SettingJudge::kMailSecret},
                 {KVX_KEY_ODBC_PASSWORD, KVX_SettingJudge::kDatabaseSecret}};
  for (const auto& entry : secrets) {
    KVX_Field* field = nullptr;
    if (config->GetFieldByName(entry.key, &field) && field != nullptr && field->GetType() == KVX_FIELD_TYPE_LEAF &&
        field->GetValue() != nullptr && field->GetValue()[0] != 0)
      change->GiveSecrets(entry.secret);
  }
  // Read of the configuration the copy is made of (which the change may
  // read without the state lock), not of the one in use meanwhile.
  KVX_KvpUserList before;
  std::string adminBefore;
  if (!change->CommitFrom(
          [&](KVX_SizeConfigUser* copy, KVX_SizeConfigUser* was) {
            before = *was->GetUserList();
            adminBefore = std::string(was->GetServerUserName()) + "\n" + was->GetServerPassword();
            return Prepare(copy, was, product, config, flags, manager, refused, leftOut,
                           change->IsAuthorAdministrator(), setAside);
          },
          flags))
    return 0;
  std::string changed = AccountChanges(before, *user->GetUserList(), user->GetServerUserName());
  if (adminBefore != std::string(user->GetServerUserName()) + "\n" + user->GetServerPassword())
    changed = KVX_MarkedAccountName(user->GetServerUserName(),
                                    KVX_AccountNames(user->GetServerUserName(), *user->GetUserList())) +
              " (administrator)" + (changed.empty() ? "" : ", ") + changed;
  if (!changed.empty()) KVX_REPORT(KVX_LEVEL_INFO, "Accounts changed by the imported configuration: %s", changed.c_str());
  if (accounts != nullptr) *accounts = changed;
  return 1;
}

std::string KVX_ConfigImport::AccountChanges(const KVX_KvpUserList& before, const KVX_KvpUserList& after,
                                             const char* administrator) {
  const std::vector<std::string> accounts = KVX_AccountNames(administrator, after);
  auto find = [](const KVX_KvpUserList& list, const char* name) -> const KVX_KvpUser* {
    for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() != nullptr && strcmp(item->GetPayload()->GetUserNameA(), name) == 0)
        return item->GetPayload();
    return nullptr;
  };
  std::string text;
  auto add = [&text, &accounts](const char* name, const char* what) {
    if (!text.empty()) text += ", ";
    text += KVX_MarkedAccountName(name, accounts) + " (" + what + ")";
  };
  for (auto* item = after.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_KvpUser* now = item->GetPayload();
    if (now == nullptr) continue;
    const KVX_KvpUser* was = find(before, now->GetUserNameA());
    if (was == nullptr) {
      add(now->GetUserNameA(), "added");
      continue;
    }
    const int password = strcmp(was->GetPassword(), now->GetPassword()) != 0;
    const int permissions = was->GetPermissions() != now->GetPermissions();
    if (password || permissions)
      add(now->GetUserNameA(), password && permissions ? "password, permissions" : password ? "password" : "permissions");
  }
  for (auto* item = before.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr && find(after, item->GetPayload()->GetUserNameA()) == nullptr)
      add(item->GetPayload()->GetUserNameA(), "removed");
  return text;
}
