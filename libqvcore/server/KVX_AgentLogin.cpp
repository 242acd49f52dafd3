#include "libplinth/KVX_FolderLock.h"
#include "libqvcore/server/KVX_AgentLogin.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/net/KVX_NetServerAgent.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SettingRules.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/protocol/KVX_QuorvellaOps.h"
#include "libplinth/net/KVX_NetMessage.h"
#include "libtrestle/KVP_UserPermission.h"

namespace {

constexpr const char* kAdminPasswordOption = "admin_password_file";
constexpr const char* kInitialPasswordFile = "initial-admin-password";
constexpr const char* kDisableOsLogonOption = "disable_os_logon";
constexpr size_t kGeneratedPasswordLength = 20;
// Refused logins after which a connection is closed.
constexpr uint32_t kFailuresPerConnection = 3;

// A password or key text that is wiped when it goes.
template <size_t kSize>
class SecretText {
 public:
  SecretText() { m_text[0] = 0; }
  ~SecretText() { explicit_bzero(m_text, sizeof m_text); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  char* Data() { return m_text; }
  static constexpr size_t Size() { return kSize; }

 private:
  char m_text[kSize];
};
using SecretBuffer = SecretText<KVX_NAME_SIZE>;
// One byte more than a password may take: a longer one is seen, never cut.
using PasswordBuffer = SecretText<KVX_PASSWORD_SIZE + 1>;

void WipeString(std::string* text) {
  if (!text->empty()) explicit_bzero(text->data(), text->size());
  text->clear();
}

int FormatKey(SecretBuffer* key, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  const int length = snprintf(key->Data(), SecretBuffer::Size(), "%" PRIu64 "%" PRIu64 "%" PRIu64 "%" PRIu64, a,
                              b, c, d);
  return length > 0 && static_cast<size_t>(length) < SecretBuffer::Size() ? 1 : 0;
}

// A non-empty text leaf of object, whole within the buffer.
int ReadText(const KVX_ConfigObj* object, const char* name, char* buffer, size_t size) {
  buffer[0] = 0;
  return object->GetField(name, buffer, size) && buffer[0] != 0 ? 1 : 0;
}

// A name from the network as one line of the log.
std::string Printable(const char* text) {
  std::string line;
  for (const char* c = text; *c != 0; ++c)
    line.push_back(static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c);
  return line;
}

// Letters and digits from the system's random source, without bias.
int GeneratePassword(std::string* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kCount = sizeof(kAlphabet) - 1;  // 62
  constexpr unsigned kLimit = 256 - 256 % kCount;      // 248
  out->clear();
  while (out->size() < kGeneratedPasswordLength) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return 0;
    for (unsigned char byte : bytes)
      if (byte < kLimit && out->size() < kGeneratedPasswordLength) out->push_back(kAlphabet[byte % kCount]);
    explicit_bzero(bytes, sizeof bytes);
  }
  return 1;
}

// Writes text to path readable by the owner only, replacing what was there.
int WritePrivateFile(const char* path, const std::string& text) {
  unlink(path);
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);  // file-calls: allowed, a new file written
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t done = write(fd, text.data() + written, text.size() - written);
    if (done <= 0) {
      close(fd);
      unlink(path);
      return 0;
    }
    written += static_cast<size_t>(done);
  }
  const int synced = fsync(fd) == 0;
  return close(fd) == 0 && synced ? 1 : 0;
}

// Where a made-up administrator password is kept until it is changed;
// empty when the data root is unknown.
std::string InitialPasswordPath() {
  char root[KVX_PATH_SIZE];
  uint32_t error = 0;
  if (!KVX_GetAppRootDir(root, sizeof root, &error)) return {};
  return std::string(root) + "/" + kInitialPasswordFile;
}

// The first line of the made-up password's file: a regular file only, never
// through a link. 0 when there is none or it cannot be read.
int ReadInitialPassword(const char* path, std::string* line) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);  // file-calls: allowed, the data folder's own
  if (fd < 0) return 0;
  struct stat st;
  char buffer[256];
  ssize_t got = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return 0;
  line->assign(buffer, static_cast<size_t>(got));
  explicit_bzero(buffer, sizeof buffer);
  const size_t end = line->find_first_of("\r\n");
  if (end != std::string::npos) line->resize(end);
  return 1;
}

// A random identity for a server's profile: 32 hexadecimal digits.
int MakeServerIdentity(std::string* out) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return 0;
  static const char kHex[] = "0123456789abcdef";
  out->clear();
  for (unsigned char byte : bytes) {
    out->push_back(kHex[byte >> 4]);
    out->push_back(kHex[byte & 15]);
  }
  return 1;
}

// Every permission a user record can hold.
constexpr uint32_t kAllPermissions =
    KVP_PERMISSION_READ_REPORTS | KVP_PERMISSION_ADD_REPORTS | KVP_PERMISSION_DELETE_REPORTS |
    KVP_PERMISSION_CONFIGURE_SERVER | KVP_PERMISSION_MANAGE_USERS | KVP_PERMISSION_ADD_COMMANDS |
    KVP_PERMISSION_EDIT_COMMANDS | KVP_PERMISSION_DELETE_COMMANDS | KVP_PERMISSION_RUN_COMMANDS |
    KVP_PERMISSION_ADD_JOBS | KVP_PERMISSION_CHANGE_JOBS | KVP_PERMISSION_DELETE_JOBS;

// Stores a verifier of password as the default account's password.
int SetAdministratorPassword(KVX_SizeConfigUser* user, const char* password) {
  std::string verifier;
  if (!KVX_MakePasswordVerifier(password, &verifier)) return 0;
  user->SetServerPassword(verifier.c_str());
  return 1;
}

static_assert(KVX_AccountCheck::kConfigurePermission == KVP_PERMISSION_CONFIGURE_SERVER,
              "logins of accounts that may configure are remembered first");

}  // namespace

KVX_AgentLogin::KVX_AgentLogin(KVX_SizeConfigUser* user, std::mutex* stateLock, KVX_NetServerAgent* connection,
                               KVX_AccountCheck* check)
    : m_user(user), m_stateLock(stateLock), m_connection(connection), m_check(check) {
  if (m_check == nullptr) {
    m_ownCheck = std::make_unique<KVX_AccountCheck>(user, stateLock, nullptr);
    m_check = m_ownCheck.get();
  }
}

int KVX_AgentLogin::FindUser(const char* name, uint32_t id, uint32_t* outId, uint32_t* outPermissions,
                             std::string* outVerifier) {
  if (m_user == nullptr) return 0;
  KVX_OptionalLock hold(m_stateLock);
  const KVX_KvpUserList* users = m_user->GetUserList();
  KVX_KvpUser* record = nullptr;
  if (name != nullptr ? !users->GetUser(name, &record) : !users->GetUser(id, &record)) return 0;
  if (record == nullptr) return 0;
  if (outId != nullptr) *outId = record->GetUserId();
  if (outPermissions != nullptr) *outPermissions = record->GetPermissions();
  if (outVerifier != nullptr) *outVerifier = record->GetPassword();
  return 1;
}

void KVX_AgentLogin::ClearStampLocked() { m_stamp = tagKVX_ACCOUNT_STAMP(); }

int KVX_AgentLogin::StampHoldsLocked() const { return KVX_AccountCheck::StampHolds(m_user, m_stamp); }

void KVX_AgentLogin::EndSession() {
  {
    std::lock_guard<std::mutex> stamp(m_stampLock);
    ClearStampLocked();
    m_cut = 0;
    if (m_connection != nullptr) m_connection->SetAuthenticated(0);
  }
  m_loggedIn = 0;
  m_administrator = 0;
  m_clientUserId = KVX_NO_ID;
  m_permissions = 0;
  KVX_PeerLines::SetAccount(nullptr);
  KVX_REPORT(KVX_LEVEL_INFO, "Session ended: %s@%s (its account was deleted or changed)", m_userName, m_hostName);
}

void KVX_AgentLogin::CutIfAccountChanged() {
  std::lock_guard<std::mutex> stamp(m_stampLock);
  if (m_stamp.kind == tagKVX_ACCOUNT_STAMP::kNone || m_cut || StampHoldsLocked()) return;
  m_cut = 1;
  if (m_connection != nullptr) m_connection->SetAuthenticated(0);
}

void KVX_AgentLogin::FollowAccount() {
  if (!m_loggedIn || m_user == nullptr) return;
  int gone = 0;
  {
    std::lock_guard<std::mutex> stamp(m_stampLock);
    if (!KVX_AccountCheck::FollowStamp(m_user, &m_stamp))
      gone = 1;
    else if (m_stamp.kind == tagKVX_ACCOUNT_STAMP::kRecord)
      m_permissions = m_stamp.permissions;
  }
  if (gone) EndSession();
}

int KVX_AgentLogin::CheckLogin(const char* what) {
  if (m_loggedIn) {
    int holds = 1;
    {
      KVX_OptionalLock hold(m_stateLock);
      std::lock_guard<std::mutex> stamp(m_stampLock);
      holds = !m_cut && StampHoldsLocked();
    }
    if (holds) return 1;
    EndSession();
  }
  // Anyone may send these without a login, as often as they like: summed up
  // by address like every refusal, never counted as the server's errors,
  // and the connection is closed after a few.
  if (m_connection != nullptr) {
    m_connection->RefuseBeforeLogin(what);
    return 0;
  }
  KVX_REPORT(KVX_LEVEL_ERROR, "Quorvella Server authentication failed.");
  KVX_REPORT(KVX_LEVEL_ERROR, "Please, login with a valid user name and password.");
  return 0;
}

void KVX_AgentLogin::ReportDenied(const char* what, const char* user, const char* peer, const char* reason) {
  // One line, a refusal and no server error; asked in a loop, the peer's
  // budget (KVX_PeerLines: its account and address) sums it up.
  KVX_REPORT(KVX_LEVEL_WARNING, "Permission to '%s' has been denied. User \"%s\" from %s.%s%s",
             what != nullptr ? what : "", Printable(user != nullptr ? user : "").c_str(),
             Printable(peer != nullptr ? peer : "").c_str(), reason != nullptr && *reason != 0 ? " " : "",
             reason != nullptr ? reason : "");
}

std::string KVX_AgentLogin::PeerAddress() {
  return m_connection != nullptr ? m_connection->GetHost() : std::string();
}

int KVX_AgentLogin::CheckPermission(uint32_t bits) {
  if (m_administrator) return 1;
  // Of several bits, the refusal names the first one the account lacks.
  uint32_t bit = bits & (~bits + 1);
  const char* name = KVP_GetUserPermissionName(bit);
  // A login without a user record holds no bit: only records grant them.
  uint32_t permissions = 0;
  if (m_clientUserId == KVX_NO_ID || !FindUser(nullptr, m_clientUserId, nullptr, &permissions, nullptr)) {
    ReportDenied(name, m_userName, PeerAddress().c_str(), "The client user ID is invalid.");
    KVX_SetRefusalReason((std::string("the login has no server account, and so not the permission \"") + name +
                          "\"").c_str());
    return 0;
  }
  if ((permissions & bits) == bits) return 1;
  bit = (bits & ~permissions) & (~(bits & ~permissions) + 1);
  name = KVP_GetUserPermissionName(bit);
  ReportDenied(name, m_userName, PeerAddress().c_str(),
               "The client user has not enough permissions to perform the requested operation.");
  // The peer learns which right it lacks.
  KVX_SetRefusalReason((std::string("the account lacks the permission \"") + name + "\"").c_str());
  return 0;
}

int KVX_AgentLogin::HoldsPermission(uint32_t bits) {
  if (m_administrator) return 1;
  uint32_t permissions = 0;
  return m_clientUserId != KVX_NO_ID && FindUser(nullptr, m_clientUserId, nullptr, &permissions, nullptr) &&
                 (permissions & bits) == bits
             ? 1
             : 0;
}

int KVX_AgentLogin::CheckAccount(const char* what) {
  if (m_administrator) return 1;
  // An operating-system logon without a user record is no server account.
  if (m_clientUserId != KVX_NO_ID && FindUser(nullptr, m_clientUserId, nullptr, nullptr, nullptr)) return 1;
  ReportDenied(what, m_userName, PeerAddress().c_str(), "The client user ID is invalid.");
  KVX_SetRefusalReason("the login has no server account");
  return 0;
}

int KVX_AgentLogin::ApplyGuard(uint32_t op) {
  if (op >= KVX_OPID_COUNT) return 0;
  const uint32_t guard = kvx_op_table[op].guard;
  if (guard == KVX_OP_GUARD_NONE) return 1;
  if (!CheckLogin(kvx_op_table[op].name)) return 0;
  if (guard == KVX_OP_GUARD_LOGIN) return 1;
  return guard == KVX_OP_GUARD_ACCOUNT ? CheckAccount(kvx_op_table[op].name) : CheckPermission(guard);
}

int KVX_AgentLogin::LoginEx2(KVX_ConfigObj* loginData, KVX_ConfigObj** loginResults) {
  // Whatever happens next, the connection is logged out until this login is accepted.
  m_loggedIn = 0;
  m_administrator = 0;
  m_clientUserId = KVX_NO_ID;
  m_permissions = 0;
  {
    std::lock_guard<std::mutex> stamp(m_stampLock);
    ClearStampLocked();
    m_cut = 0;
    if (m_connection != nullptr) m_connection->SetAuthenticated(0);
  }
  KVX_PeerLines::SetAccount(nullptr);
  if (loginResults != nullptr) *loginResults = nullptr;
  if (loginResults == nullptr || m_connection == nullptr || m_user == nullptr) return 0;

  KVX_NetTransport* transport = m_connection->GetTransport();
  const uint64_t clientStart = transport->GetClientStartTime();
  const uint64_t clientConnect = transport->GetClientConnectTime();
  const uint64_t serverStart = transport->GetServerStartTime();
  const uint64_t serverConnect = transport->GetServerConnectTime();
  // The peer's source: its address, and another local user's name after it.
  const std::string peer = m_connection->GetHost();
  // Login data that cannot be read is a refused login as a wrong password
  // is: counted for the address (and the name, when it has one), summed up
  // in the refusal log, and the connection is closed after a few.
  auto refuseUnreadable = [&](const char* why) {
    tagKVX_ACCOUNT_LOGIN refused;
    // The line ends the sentence: a reason that is one of its own loses its stop.
    std::string reason = why;
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    m_check->Refuse(peer.c_str(), m_userName, KVX_AccountCheck::kControlPort, "KVX_QuorvellaAgent::LoginEx2",
                    " (the login data cannot be used: " + reason + ")", &refused);
    m_hostName[0] = 0;
    m_userName[0] = 0;
    if (++m_failedLogins >= kFailuresPerConnection) m_connection->Unlock("KVX_AgentLogin::LoginEx2");
    return 0;
  };
  m_hostName[0] = 0;
  m_userName[0] = 0;
  if (loginData == nullptr) return refuseUnreadable("none was sent");
  {
    SecretBuffer key;
    if (!FormatKey(&key, clientStart, clientConnect, serverStart, serverConnect) ||
        !loginData->Decrypt(key.Data(), 0, 0))
      return refuseUnreadable("not sealed with this connection's key");
  }
  const int hasHost = ReadText(loginData, "HostName", m_hostName, sizeof m_hostName);
  const int hasUser = ReadText(loginData, "UserName", m_userName, sizeof m_userName);
  if (!hasHost) return refuseUnreadable("no host name");
  if (!hasUser) return refuseUnreadable("no user name");

  // Every mode carries the password, inside TLS and the sealed login data:
  // the server never takes an account the client checked by itself.
  PasswordBuffer password;
  const int havePassword = ReadText(loginData, "Password", password.Data(), PasswordBuffer::Size());
  // Its length is judged on what was sent: the copy cuts at a whole letter.
  size_t sentBytes = 0;
  // The decrypted password lives no longer than needed.
  {
    KVX_Field* field = nullptr;
    if (loginData->GetFieldByName("Password", &field) && field != nullptr && field->GetValue() != nullptr)
      sentBytes = strlen(field->GetValue());
    while (loginData->GetFieldByName("Password", &field) && loginData->RemoveField("Password")) field->Destroy();
  }
  if (!havePassword) return refuseUnreadable("no password");
  if (sentBytes != strlen(password.Data()) || sentBytes >= KVX_PASSWORD_SIZE || !KVX_PasswordFits(password.Data()))
    return refuseUnreadable(KVX_PasswordTooLongText("the password").c_str());

  tagKVX_ACCOUNT_LOGIN login;
  if (!m_check->Check(peer.c_str(), m_userName, password.Data(), KVX_AccountCheck::kControlPort,
                      "KVX_QuorvellaAgent::LoginEx2", &login))
    return 0;
  int accepted = login.accepted;
  if (accepted) {
    m_administrator = login.administrator;
    m_clientUserId = login.userId;
    m_permissions = login.permissions;
  }
  if (accepted && login.stamp.kind != tagKVX_ACCOUNT_STAMP::kNone) {
    // The session holds the account as it was checked; an account changed
    // since it was read is not logged in with what it was.
    KVX_OptionalLock hold(m_stateLock);
    std::lock_guard<std::mutex> stamp(m_stampLock);
    m_stamp = login.stamp;
    if (!StampHoldsLocked()) {
      ClearStampLocked();
      accepted = 0;
      m_administrator = 0;
      KVX_RefusalLog::Server()->Note("login", KVX_LoginBackoff::AddressKey(peer),
                                     "User authentication failed. User \"" + Printable(m_userName) + "\" from " +
                                         peer + " (the account changed during the login).");
    }
  }
  // A login takes a place of its account; the last places are kept for
  // administrators (the default account, or the right to configure).
  uint32_t placeRefused = 0;
  if (accepted && !m_connection->TakeLoginPlace(
                      m_userName, m_administrator || (m_permissions & KVP_PERMISSION_CONFIGURE_SERVER), &placeRefused)) {
    accepted = 0;
    m_administrator = 0;
    login.refusal = placeRefused == KVX_NET_PLACE_ACCOUNT_FULL ? KVX_AccountCheck::kRefusedAccountFull
                                                               : KVX_AccountCheck::kRefusedAdminPlaces;
    login.waitMs = 0;
  }
  // A connection that keeps guessing is closed once the refusal has been answered.
  if (!accepted && ++m_failedLogins >= kFailuresPerConnection) {
    KVX_RefusalLog::Server()->Note("login-close", KVX_LoginBackoff::AddressKey(peer),
                                   "Connection from " + peer + " closed after " + std::to_string(m_failedLogins) +
                                       " failed logins.");
    m_connection->Unlock("KVX_AgentLogin::LoginEx2");
  }

  std::unique_ptr<KVX_ConfigObj> results(new KVX_ConfigObj("LoginResults"));
  // A refused login learns nothing of the account it tried.
  if (!accepted) {
    m_clientUserId = KVX_NO_ID;
    m_permissions = 0;
  }
  // A refusal tells why and how long the client waits: the client says so.
  const uint32_t waitS = static_cast<uint32_t>(std::min<uint64_t>((login.waitMs + 999) / 1000, UINT32_MAX));
  if (!results->AddField("LoginStatus", static_cast<uint32_t>(accepted), 0) ||
      !results->AddField("ClientUserId", m_clientUserId, 0) || !results->AddField("Permissions", m_permissions, 0) ||
      (!accepted && (!results->AddField("LoginRefusal", login.refusal, 0) ||
                     !results->AddField("LoginWait", waitS, 0)))) {
    m_clientUserId = KVX_NO_ID;
    m_administrator = 0;
    m_permissions = 0;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::LoginEx2: cannot create login results object");
    return 0;
  }
  {
    SecretBuffer key;
    if (!FormatKey(&key, serverStart, serverConnect, clientStart, clientConnect) ||
        !results->Encrypt(key.Data(), 0, 0)) {
      m_clientUserId = KVX_NO_ID;
      m_administrator = 0;
      m_permissions = 0;
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaAgent::LoginEx2: cannot format login results");
      return 0;
    }
  }
  *loginResults = results.release();
  if (accepted) {
    {
      // A change of the account meanwhile has cut the session already.
      std::lock_guard<std::mutex> stamp(m_stampLock);
      if (!m_cut) m_connection->SetAuthenticated(1);
    }
    // Accepted logins are bounded too: a loop of them writes a few lines a
    // minute for its source and account, then their count.
    // A name that reads as another account's is marked as every door marks it.
    std::string shown = m_userName;
    if (m_user != nullptr) {
      KVX_OptionalLock hold(m_stateLock);
      shown = KVX_MarkedAccountName(m_userName, KVX_AccountNames(m_user->GetServerUserName(), *m_user->GetUserList()));
    }
    KVX_RefusalLog::Server()->NoteAccepted(KVX_LoginBackoff::AddressKey(peer), m_userName,
                                           "Connected: " + Printable(shown.c_str()) + "@" + Printable(m_hostName) +
                                               " from " + peer);
    // From now on its lines are counted by its account too.
    KVX_PeerLines::SetAccount(m_userName);
    m_loggedIn = 1;
    m_hasLoggedIn = 1;
  }
  return 1;
}

// ---- server-wide account rules

uint32_t KVX_AgentLogin::GetAnnouncedLoginMode(KVX_SizeConfigUser* user) {
  // Clients send the password inside TLS; the server checks it itself. A
  // configured mode it does not know is announced, so clients refuse it too.
  if (user != nullptr && user->GetEnableOsLogon() && user->GetServerLogonMode() > KVX_NET_LOGIN_SIGNATURE)
    return user->GetServerLogonMode();
  return KVX_NET_LOGIN_PASSWORD;
}

int KVX_AgentLogin::HasFullAccount(KVX_SizeConfigUser* user) {
  if (user == nullptr) return 0;
  const int osLogon = user->GetEnableOsLogon() ? 1 : 0;
  // A logon mode the server does not know fails every login.
  if (osLogon && user->GetServerLogonMode() > KVX_NET_LOGIN_SIGNATURE) return 0;
  const KVX_KvpUserList* users = user->GetUserList();
  const char* admin = user->GetServerUserName();
  // The default account checks its own verifier in every mode, before any
  // record of the same name.
  if (admin[0] != 0 && KVX_IsPasswordVerifier(user->GetServerPassword())) return 1;
  // A record without a password logs in only through the system's logon.
  const int systemLogon = osLogon && user->GetServerLogonMode() <= KVX_NET_LOGIN_PASSWORD;
  for (auto* item = users->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_KvpUser* record = item->GetPayload();
    if ((record->GetPermissions() & kAllPermissions) == kAllPermissions &&
        (systemLogon || KVX_IsPasswordVerifier(record->GetPassword())))
      return 1;
  }
  return 0;
}

int KVX_AgentLogin::SecureAccounts(KVX_SizeConfigUser* user, int* changed) {
  int scratch = 0;
  if (changed == nullptr) changed = &scratch;
  *changed = 0;
  if (user == nullptr) return 0;
  // User records make their verifiers themselves; the default account's
  // password is a plain setting.
  const char* stored = user->GetServerPassword();
  if (stored[0] == 0 || KVX_IsPasswordVerifier(stored)) return 1;
  std::string clear = stored;
  const int made = SetAdministratorPassword(user, clear.c_str());
  WipeString(&clear);
  if (!made) return 0;
  *changed = 1;
  return 1;
}

namespace {

// Says at every start where the made-up password is, while it is the
// administrator's password; its file goes once the password was changed.
void AnnounceInitialPassword(KVX_SizeConfigUser* user, int generated) {
  const std::string path = InitialPasswordPath();
  if (path.empty()) return;
  std::string password;
  if (!ReadInitialPassword(path.c_str(), &password)) return;
  const int current = !password.empty() && KVX_CheckPasswordVerifier(password.c_str(), user->GetServerPassword());
  WipeString(&password);
  if (current) {
    KVX_REPORT(KVX_LEVEL_INFO, "The password of the administrator account %s is in %s%s", user->GetServerUserName(),
               path.c_str(), generated ? "" : " (until it is changed)");
    return;
  }
  if (unlink(path.c_str()) == 0)
    KVX_REPORT(KVX_LEVEL_INFO, "The administrator password was changed: %s is removed.", path.c_str());
}

}  // namespace

void KVX_AgentLogin::ForgetChangedInitialPassword(KVX_SizeConfigUser* user) {
  const std::string path = InitialPasswordPath();
  std::string password;
  if (path.empty() || !ReadInitialPassword(path.c_str(), &password)) return;
  const int current = !password.empty() && KVX_CheckPasswordVerifier(password.c_str(), user->GetServerPassword());
  WipeString(&password);
  if (!current && unlink(path.c_str()) == 0)
    KVX_REPORT(KVX_LEVEL_INFO, "The administrator password was changed: %s is removed.", path.c_str());
}

int KVX_AgentLogin::SetupAdministrator(KVX_SizeConfigUser* user, const KVX_ConfigObj* params, int console,
                                       int* badOption) {
  if (badOption != nullptr) *badOption = 0;
  if (user == nullptr) return 0;
  // Clear user passwords of an older profile became verifiers as it loaded;
  // writing it now leaves none on disk. A profile that holds none is not
  // written again: a start needs no room on its disk.
  int changed = 0;
  for (auto* item = user->GetUserList()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload() != nullptr && item->GetPayload()->IsVerifierMadeOnRead()) changed = 1;
  int secured = 0;
  if (!SecureAccounts(user, &secured)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot secure the server accounts.");
    return 0;
  }
  changed |= secured;
  if (params != nullptr && params->IsFieldExists(kDisableOsLogonOption)) {
    if (user->GetEnableOsLogon()) {
      user->SetEnableOsLogon(0);
      changed = 1;
    }
    KVX_REPORT(KVX_LEVEL_WARNING, "Operating-system logons are switched off (option -%s).", kDisableOsLogonOption);
  }
  if (user->GetServerIdentity()[0] == 0) {
    std::string identity;
    if (!MakeServerIdentity(&identity)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot make the server's identity.");
      return 0;
    }
    user->SetServerIdentity(identity.c_str());
    changed = 1;
  }
  const int hasPassword = KVX_IsPasswordVerifier(user->GetServerPassword());
  int generated = 0;
  int passwordChanged = 0;  // told only once the change is saved
  char file[KVX_PATH_SIZE] = {};
  if (params != nullptr && params->GetField(kAdminPasswordOption, file, sizeof file) && file[0] != 0) {
    std::string password, why;
    if (!KVX_ReadSecretFile(file, &password, &why) || password.empty()) {
      WipeString(&password);
      if (why.empty()) KVX_REPORT(KVX_LEVEL_ERROR, "Cannot read the administrator password from %s", file);
      else KVX_REPORT(KVX_LEVEL_ERROR, "Cannot read the administrator password from %s: %s", file, why.c_str());
      if (badOption != nullptr) *badOption = 1;
      return 0;
    }
    // Refused, never cut: a cut one would log in nowhere.
    if (!KVX_PasswordFits(password.c_str())) {
      WipeString(&password);
      KVX_REPORT(KVX_LEVEL_ERROR, "-%s %s: %s", kAdminPasswordOption, file,
                 KVX_PasswordTooLongText("The administrator password").c_str());
      if (badOption != nullptr) *badOption = 1;
      return 0;
    }
    // The same password again changes nothing (and needs no new salt).
    if (!hasPassword || !KVX_CheckPasswordVerifier(password.c_str(), user->GetServerPassword())) {
      const int made = SetAdministratorPassword(user, password.c_str());
      WipeString(&password);
      if (!made) return 0;
      passwordChanged = hasPassword;
      changed = 1;
    }
    WipeString(&password);
  } else if (!hasPassword) {
    std::string password;
    if (!GeneratePassword(&password) || !SetAdministratorPassword(user, password.c_str())) {
      WipeString(&password);
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot make an administrator password.");
      return 0;
    }
    changed = 1;
    // Kept in a private file until the password is changed, so a start that
    // fails after this one (a busy port) does not lose it; the file holds the
    // password alone, so it serves as the tool's -password_file.
    const std::string path = InitialPasswordPath();
    std::string line = password + "\n";
    errno = 0;
    const int written = !path.empty() && WritePrivateFile(path.c_str(), line);
    const int cause = errno != 0 ? errno : ENOENT;
    WipeString(&line);
    if (!written) {
      WipeString(&password);
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot write the administrator password file %s: %s", path.c_str(),
                 strerror(cause));
      return 0;
    }
    // Shown once and never through the report function, which feeds the logs.
    if (console) {
      line = std::string("Administrator account: ") + user->GetServerUserName() + ", password: " + password + "\n";
      fputs(line.c_str(), stdout);
      fflush(stdout);
      WipeString(&line);
    }
    WipeString(&password);
    generated = 1;
  }
  if (changed) {
    uint32_t error = 0;
    if (!user->SaveConfig(&error)) {
      char text[KVX_NAME_SIZE];
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save the user configuration %s: %s", user->GetConfigFileName(),
                 KVX_GetErrorDescr(error, text, sizeof text));
      return 0;
    }
  }
  AnnounceInitialPassword(user, generated);
  if (passwordChanged) KVX_REPORT(KVX_LEVEL_INFO, "Administrator password changed.");
  return 1;
}
