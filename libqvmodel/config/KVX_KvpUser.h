#pragma once
// A server user account. Its password is never kept: the password field holds
// a salted slow verifier ("pbkdf2-sha256$..."), which never goes to a client.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_KvpUser : public KVX_Object {
 public:
  explicit KVX_KvpUser(const char* name = nullptr);
  ~KVX_KvpUser() override;

  int IsValid() const { return m_valid; }
  uint32_t GetUserId() const { return m_userId; }
  void SetUserId(uint32_t id) { m_userId = id; }
  const char* GetUserNameA() const { return m_userName; }
  void SetUserName(const char* name);
  // The verifier; "" when the account has no password.
  const char* GetPassword() const { return m_password; }
  // Stores a verifier of password ("" removes the password). 0 when the
  // verifier cannot be made; the old one then stays.
  int SetPassword(const char* password);
  // 1 when the account has a password, here or in the copy this one was
  // read from.
  int IsPasswordSet() const { return m_password[0] != 0 || m_passwordSetElsewhere != 0; }
  // 1 when password matches the verifier; 0 without a password.
  int CheckPassword(const char* password) const;
  uint32_t GetPermissions() const { return m_permissions; }
  void SetPermissions(uint32_t mask) { m_permissions = mask; }

  // "UserId", "UserName", "Password" (the verifier), "PasswordSet" (also 1 in
  // a copy read from a stripped object), "Permissions".
  int Serialize(KVX_ConfigObj* object) const;
  // An id or name already held stays. A verifier is taken as it is, any
  // other password text (a new password, or a clear one in an old file)
  // becomes a verifier; an absent or empty one keeps the stored verifier,
  // unless "PasswordSet" is 0, which removes it.
  int Deserialize(const KVX_ConfigObj* object);
  // 1 when Deserialize made the verifier of a password that came in clear:
  // the record is not yet stored as it is now.
  int IsVerifierMadeOnRead() const { return m_verifierMadeOnRead; }
  // Removes the password values from a serialised user ("PasswordSet" stays).
  static void StripSecrets(KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  uint32_t m_userId = KVX_NO_ID;
  char m_userName[KVX_NAME_SIZE] = {};
  char m_password[KVX_NAME_SIZE] = {};
  uint32_t m_permissions = 0;
  // Read from a stripped copy: the holder has a password this copy lacks.
  int m_passwordSetElsewhere = 0;
  int m_verifierMadeOnRead = 0;
};
