#pragma once
// The login side of a control connection's agent: who logged in, the checks
// every operation passes before its work (the guard column of the operation
// table), and the login itself. Also the server-wide account rules: which
// login mode is announced, passwords kept only as verifiers, secrets kept
// from clients, and the administrator password of a new server.
//
// A connection's operations never overlap, so the login state needs no lock
// of its own; the user configuration is read under the server-state lock,
// which the callers of the checks and the login must not hold. What a
// session knows of its account (its stamp) has a lock of its own: other
// connections compare it when they change accounts.
//
// A session stands only while its account is as it logged in with it: once
// the account is deleted or gets another password or permissions, the
// session can no longer transfer files and its next request logs it out.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/config/KVX_AccountCheck.h"

class KVX_ConfigObj;
class KVX_NetServerAgent;
class KVX_SizeConfigUser;

class KVX_AgentLogin {
 public:
  // user: the server's user configuration (accounts, login settings);
  // stateLock guards it (null: no lock); connection: the control connection
  // (session times, peer address, the file-transfer flag, its stop);
  // check: the server's account check, shared with the web interface (null:
  // one of its own, without a throttle). Nothing is owned.
  KVX_AgentLogin(KVX_SizeConfigUser* user, std::mutex* stateLock, KVX_NetServerAgent* connection,
                 KVX_AccountCheck* check = nullptr);
  KVX_AgentLogin(const KVX_AgentLogin&) = delete;
  KVX_AgentLogin& operator=(const KVX_AgentLogin&) = delete;

  // 1 when the connection has logged in and its account is as it was then
  // (a changed account logs it out); else the request what is refused
  // before a login (KVX_NetServerAgent::RefuseBeforeLogin: the refusal log,
  // and after a few the connection is closed).
  int CheckLogin(const char* what = nullptr);
  // 1 when the logged-in user holds every one of the permission bits now
  // (the administrator holds every bit); else the denial messages, naming
  // the first bit it lacks.
  int CheckPermission(uint32_t bits);
  // As CheckPermission, without a word: 1 when the login holds every bit now.
  int HoldsPermission(uint32_t bits);
  // 1 when the login is a server account now (the administrator, or a user
  // record that still exists); else the denial messages, naming what.
  int CheckAccount(const char* what);
  // The guard of operation op (a KVX_OP_ID): nothing, the login check, or
  // the login check and then the account or permission check. 0 ends the
  // operation.
  int ApplyGuard(uint32_t op);

  // Opens the login data with the connection's request key, checks the
  // account (KVX_AccountCheck) and answers the sealed "LoginResults". 1 for
  // an answered login, accepted or refused; 0 for login data that cannot be
  // read (a refused login all the same: counted for the address, in the
  // refusal log, and towards the connection's close) or an unknown logon
  // mode. Every call first logs the connection
  // out. The third refused login of a connection closes it once answered.
  int LoginEx2(KVX_ConfigObj* loginData, KVX_ConfigObj** loginResults);

  int IsLoggedIn() const { return m_loggedIn; }
  // 1 once a login of this connection was accepted.
  int HasLoggedIn() const { return m_hasLoggedIn; }
  int IsAdministrator() const { return m_administrator; }
  // KVX_NO_ID when the login has no user record.
  uint32_t GetClientUserId() const { return m_clientUserId; }
  uint32_t GetPermissions() const { return m_permissions; }
  const char* GetHostName() const { return m_hostName; }
  const char* GetUserName() const { return m_userName; }
  // The peer's source: its address, and another local user's name after it
  // ("" without a connection).
  std::string PeerAddress();

  // ---- sessions and account changes (the caller holds the state lock)

  // From any connection, after the accounts changed: when this session's
  // account is gone or has another password or permissions, its file
  // transfers stop at once and its next request logs it out.
  void CutIfAccountChanged();
  // By the connection that changed the accounts: its own session follows
  // its account's new password and permissions, and ends only when the
  // account is gone.
  void FollowAccount();

  // Logs that user, from the peer address, was denied what: "Permission to
  // '<what>' has been denied. User "<user>" from <peer>." and the reason
  // (may be null), the one form of the control port and the web interface.
  // A refusal (level 4), within the budget of the peer's lines (its
  // account and address): asked in a loop, it is summed up.
  static void ReportDenied(const char* what, const char* user, const char* peer, const char* reason = nullptr);

  // ---- server-wide account rules

  // 1 when an account holding every permission can log in to a server with
  // this configuration: the default account with a password while
  // operating-system logons are off, or a user record with every
  // permission (and a password, unless the system checks the logons).
  static int HasFullAccount(KVX_SizeConfigUser* user);

  // The login mode announced to connecting clients: 1 (the password travels
  // inside TLS and the sealed login data), or a configured mode above 2 when
  // operating-system logons are on, which every login then fails.
  static uint32_t GetAnnouncedLoginMode(KVX_SizeConfigUser* user);
  // Keeps the default account's password as a verifier only: a clear one
  // (an old profile, or a changed configuration from a client) becomes a
  // verifier. User records keep verifiers by themselves. *changed (may be
  // null) tells whether it was rewritten. The caller holds the state lock.
  static int SecureAccounts(KVX_SizeConfigUser* user, int* changed);
  // At server start: gives the server's profile its identity when it has
  // none (KVX_SizeConfigUser::GetServerIdentity), secures the accounts and
  // gives the default account a password when it has none: the first line of the file named by the
  // option "admin_password_file" (which also replaces a stored one), or 20
  // random characters, shown once on a console's standard output and kept
  // in "<data root>/initial-admin-password" (0600, the password alone on its
  // line) until the password changes: each start names the file while it
  // holds the password, and removes it once it no longer does. The option
  // "disable_os_logon" switches operating-system logons off in the stored
  // configuration (a way back in when they lock users out). Saves the user
  // configuration only when it changed. 0 when the option's file cannot be
  // read or a needed save fails (reported with the file and the cause);
  // *badOption says the first.
  static int SetupAdministrator(KVX_SizeConfigUser* user, const KVX_ConfigObj* params, int console,
                                int* badOption = nullptr);
  // Removes the made-up password's file once the administrator password
  // stored in user is no longer the one it holds (a change made while the
  // server runs), so that file never serves a login that fails.
  static void ForgetChangedInitialPassword(KVX_SizeConfigUser* user);

 private:
  // The record of the user list with that name (name non-null) or id: its
  // id, permission mask and verifier (each output may be null).
  int FindUser(const char* name, uint32_t id, uint32_t* outId, uint32_t* outPermissions, std::string* outVerifier);

  // With m_stampLock held. A session without a stamp (an operating-system
  // logon without a user record) has nothing to compare.
  void ClearStampLocked();
  // 1 while the stamped account is as stamped; the state lock held too.
  int StampHoldsLocked() const;
  // Logs the connection out: its account changed.
  void EndSession();

  KVX_SizeConfigUser* m_user;
  std::mutex* m_stateLock;
  KVX_NetServerAgent* m_connection;
  KVX_AccountCheck* m_check;
  std::unique_ptr<KVX_AccountCheck> m_ownCheck;
  uint32_t m_failedLogins = 0;
  int m_loggedIn = 0;
  int m_hasLoggedIn = 0;
  int m_administrator = 0;
  uint32_t m_clientUserId = KVX_NO_ID;
  uint32_t m_permissions = 0;
  char m_hostName[KVX_NAME_SIZE] = {};
  char m_userName[KVX_NAME_SIZE] = {};

  std::mutex m_stampLock;
  tagKVX_ACCOUNT_STAMP m_stamp;
  // Another connection found the account changed.
  int m_cut = 0;
};
