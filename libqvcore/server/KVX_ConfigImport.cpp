#include "libqvcore/server/KVX_ConfigImport.h"

#include <strings.h>

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/model/base/KVP_Product.h"
#include "libqvcore/model/base/KVX_ConfigKeys.h"
#include "libqvcore/model/config/KVX_KvpUserList.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_AgentConfigChange.h"
#include "libqvcore/server/KVX_AgentLogin.h"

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
  copy->SetReportsDirectory(user->GetReportsDirectory());
  copy->SetErrorLogDirectory(user->GetErrorLogDirectory());
  copy->SetTaskLogDirectory(user->GetTaskLogDirectory());
  copy->SetMessageLogDirectory(user->GetMessageLogDirectory());
}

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
                              KVX_ConfigObj* config, uint32_t flags, int manager) {
  if (copy == nullptr || user == nullptr || config == nullptr) return 0;
  // Only this server's own configuration (a copy it handed out, or its
  // export) brings accounts and folders; any other keeps this server's.
  char identity[KVX_NAME_SIZE] = {};
  config->GetField(KVX_KEY_SERVER_IDENTITY, identity, sizeof(identity));
  const int own = identity[0] != 0 && strcmp(identity, user->GetServerIdentity()) == 0;
  if (!copy->Deserialize(product, config, flags)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot deserialize configuration object");
    return 0;
  }
  copy->SetServerIdentity(user->GetServerIdentity());
  if (!own) {
    KeepAccounts(copy, user);
    KeepFolders(copy, user);
  } else if (!manager) {
    KeepDefaultAccount(copy, user);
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
                             KVX_ConfigObj* config, uint32_t flags, int manager) {
  if (change == nullptr || user == nullptr || config == nullptr) return 0;
  if (!IsServerConfiguration(config, user->GetProductType())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "The configuration is not a server configuration of this product.");
    return 0;
  }
  return change->Commit(
      [&](KVX_SizeConfigUser* copy) { return Prepare(copy, user, product, config, flags, manager); }, flags);
}
