/*
 * Keeps one account and turns a clear password into a verifier before it is stored, whether it
 * comes from SetPassword or from a record being read. A stripped record lacks the verifier but
 * still says that there is one, and a copy read from it carries that mark through its own
 * Serialize.
 */
#include "libqvmodel/config/KVX_KvpUser.h"

#include <cstring>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

constexpr char kUserId[] = "UserId";
constexpr char kUserName[] = "UserName";
constexpr char kPassword[] = "Password";
constexpr char kPasswordSet[] = "Password" KVX_KEY_SECRET_SET_SUFFIX;
constexpr char kPermissions[] = "Permissions";

}  // namespace

// SetPassword and Deserialize copy the verifier into this field; one cut short there could no
// longer match its password.
static_assert(KVX_PASSWORD_VERIFIER_SIZE <= KVX_NAME_SIZE, "a verifier fits the password field");

KVX_KvpUser::KVX_KvpUser(const char* name) { SetUserName(name); }

KVX_KvpUser::~KVX_KvpUser() = default;

void KVX_KvpUser::SetUserName(const char* name) { KVX_StrnCpy(m_userName, name, sizeof(m_userName)); }

int KVX_KvpUser::SetPassword(const char* password) {
  if (password == nullptr || password[0] == 0) {
    m_password[0] = 0;
    m_passwordSetElsewhere = 0;
    return 1;
  }
  if (!KVX_PasswordFits(password)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_KvpUser::SetPassword: %s (%s)", KVX_PasswordTooLongText("The password").c_str(),
               m_userName);
    return 0;
  }
  // Built in a local first, so a failure leaves the stored verifier as it was.
  std::string verifier;
  if (!KVX_MakePasswordVerifier(password, &verifier)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_KvpUser::SetPassword: cannot make a password verifier for %s", m_userName);
    return 0;
  }
  KVX_StrnCpy(m_password, verifier.c_str(), sizeof(m_password));
  m_passwordSetElsewhere = 0;
  return 1;
}

int KVX_KvpUser::CheckPassword(const char* password) const {
  // Without a verifier nothing matches, not even an empty password. In a stripped copy this
  // returns 0 although IsPasswordSet returns 1.
  if (m_password[0] == 0) return 0;
  return KVX_CheckPasswordVerifier(password, m_password);
}

int KVX_KvpUser::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  return object->AddField(kUserId, m_userId, 0) && object->AddField(kUserName, m_userName, 0) &&
         object->AddField(kPassword, m_password, 0) && object->AddField(kPasswordSet, m_password[0] != 0 || m_passwordSetElsewhere ? 1 : 0, 0) &&
         object->AddField(kPermissions, m_permissions, 0);
}

int KVX_KvpUser::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // Id and name are read only into an account that has none yet. Permissions are replaced: a
  // record without them leaves the account with none.
  if (m_userId == KVX_NO_ID) object->GetField(kUserId, &m_userId);
  if (m_userName[0] == 0) object->GetField(kUserName, m_userName, sizeof(m_userName));
  m_permissions = 0;
  object->GetField(kPermissions, &m_permissions);
  KVX_Field* field = nullptr;
  const char* password = "";
  if (object->GetFieldByName(kPassword, &field) && field->GetType() == KVX_FIELD_TYPE_LEAF)
    password = field->GetValue();
  // Starts at 1 so that only a stored 0 removes the password. With an empty "Password" and
  // "PasswordSet" 1, an account holding a verifier keeps it, and one without is only marked as set
  // elsewhere.
  int isSet = 1;
  int hasFlag = object->GetField(kPasswordSet, &isSet);
  if (password[0] == 0) {
    if (hasFlag && isSet == 0) {
      m_password[0] = 0;
      m_passwordSetElsewhere = 0;
    } else if (hasFlag && m_password[0] == 0) {
      // A stripped copy (a client's): sent back, it must not read as "no
      // password", or the holder would drop its verifier.
      m_passwordSetElsewhere = 1;
    }
    return 1;
  }
  // Tested before SetPassword, which would make a verifier of the verifier, and the real password
  // would then stop matching.
  if (KVX_IsPasswordVerifier(password)) {
    KVX_StrnCpy(m_password, password, sizeof(m_password));
    m_passwordSetElsewhere = 0;
    return 1;
  }
  if (!SetPassword(password)) return 0;
  m_verifierMadeOnRead = 1;
  return 1;
}

void KVX_KvpUser::StripSecrets(KVX_ConfigObj* object) {
  if (object == nullptr) return;
  // Loops so that a repeated field goes too; each is taken out of the object before it is
  // destroyed.
  KVX_Field* field = nullptr;
  while (object->GetFieldByName(kPassword, &field) && object->RemoveField(kPassword)) field->Destroy();
}
