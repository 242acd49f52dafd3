#pragma once
// The login side of a control connection's agent: who logged in, the checks
// every operation passes before its work (the guard column of the operation
// table), and the login itself. Also the server-wide account rules: which
// login mode is announced, passwords kept only as verifiers, secrets kept
// from clients, and the administrator password of a new server.
//
// A connection's operations never overlap, so the login state needs no lock
// of its own; the user configuration is read under the server-state lock,
// which the callers of the checks and the login must not hold.
#include <cstdint>
#include <mutex>
#include <string>

#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;
class KVX_LoginBackoff;
class KVX_NetServerAgent;
class KVX_SizeConfigUser;

class KVX_AgentLogin {
 public:
  // user: the server's user configuration (accounts, login settings);
  // stateLock guards it (null: no lock); connection: the control connection
  // (session times, peer address, the file-transfer flag, its stop);
  // backoff: the server's failed logins (null: none kept). Nothing is owned.
  KVX_AgentLogin(KVX_SizeConfigUser* user, std::mutex* stateLock, KVX_NetServerAgent* connection,
                 KVX_LoginBackoff* backoff = nullptr);
  KVX_AgentLogin(const KVX_AgentLogin&) = delete;
  KVX_AgentLogin& operator=(const KVX_AgentLogin&) = delete;

  // 1 when the connection has logged in; else both authentication messages.
  int CheckLogin();
  // 1 when the logged-in user holds the permission bit now (the
  // administrator holds every bit); else the denial messages.
  int CheckPermission(uint32_t bit);
  // 1 when the login is a server account now (the administrator, or a user
  // record that still exists); else the denial messages, naming what.
  int CheckAccount(const char* what);
  // The guard of operation op (a KVX_OP_ID): nothing, the login check, or
  // the login check and then the account or permission check. 0 ends the
  // operation.
  int ApplyGuard(uint32_t op);

  // Opens the login data with the connection's request key, checks the
  // account and answers the sealed "LoginResults". 1 for an answered login,
  // accepted or refused; 0 for login data that cannot be read. Every call
  // first logs the connection out. The default account checks its own
  // verifier; a user record with a password checks that; other names go to
  // PAM when operating-system logons are on, else to a check of the same
  // cost that fails. A peer address and account that failed before may
  // have to wait (KVX_LoginBackoff); each refusal is logged at level 4 with
  // the account and address; the third refused login of a connection
  // closes it once answered.
  int LoginEx2(KVX_ConfigObj* loginData, KVX_ConfigObj** loginResults);

  int IsLoggedIn() const { return m_loggedIn; }
  int IsAdministrator() const { return m_administrator; }
  // KVX_NO_ID when the login has no user record.
  uint32_t GetClientUserId() const { return m_clientUserId; }
  uint32_t GetPermissions() const { return m_permissions; }
  const char* GetHostName() const { return m_hostName; }
  const char* GetUserName() const { return m_userName; }

  // ---- server-wide account rules

  // The login mode announced to connecting clients: 1 (the password travels
  // inside TLS and the sealed login data), or a configured mode above 2 when
  // operating-system logons are on, which every login then fails.
  static uint32_t GetAnnouncedLoginMode(KVX_SizeConfigUser* user);
  // Keeps the default account's password as a verifier only: a clear one
  // (an old profile, or a changed configuration from a client) becomes a
  // verifier. User records keep verifiers by themselves. *changed (may be
  // null) tells whether it was rewritten. The caller holds the state lock.
  static int SecureAccounts(KVX_SizeConfigUser* user, int* changed);
  // At server start: secures the accounts and gives the default account a
  // password when it has none: the first line of the file named by the
  // option "admin_password_file" (which also replaces a stored one), or 20
  // random characters shown once (console: standard output; service: the
  // file "<data root>/initial-admin-password", 0600). The option
  // "disable_os_logon" switches operating-system logons off in the stored
  // configuration (a way back in when they lock users out). Saves the user
  // configuration when it changed. 0 when the option's file cannot be read.
  static int SetupAdministrator(KVX_SizeConfigUser* user, const KVX_ConfigObj* params, int console);

 private:
  // The record of the user list with that name (name non-null) or id: its
  // id, permission mask and verifier (each output may be null).
  int FindUser(const char* name, uint32_t id, uint32_t* outId, uint32_t* outPermissions, std::string* outVerifier);

  KVX_SizeConfigUser* m_user;
  std::mutex* m_stateLock;
  KVX_NetServerAgent* m_connection;
  KVX_LoginBackoff* m_backoff;
  uint32_t m_failedLogins = 0;
  int m_loggedIn = 0;
  int m_administrator = 0;
  uint32_t m_clientUserId = KVX_NO_ID;
  uint32_t m_permissions = 0;
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_userName[KVX_NAME_SIZE] = {};
};
