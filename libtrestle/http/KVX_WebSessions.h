#pragma once
// The web interface's sessions. A login makes one: a random 128-bit id (32
// hex digits) that travels as the URL parameter "sid", and a random secret
// that travels only in the HttpOnly cookie KVX_WEB_SESSION_COOKIE. A
// request belongs to a session only with both. A session ends at logout,
// after 60 minutes unused, 24 hours after its login, when its account is
// deleted or gets another password or permissions, and with the process.
// At most 16 live per account (a new login drops that account's least
// recently used one) and 1000 in all: a login that finds the table full of
// other accounts' live sessions is refused, never someone else's session
// ended.
// Each session has a random key of its own for its form tokens.
//
// Owned by the control object, so sessions outlive a restart of the web
// server. Any thread. Check and FindByCookie take the state lock to compare
// the account: their callers must not hold it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/config/KVX_AccountCheck.h"

class KVX_SizeConfigUser;

#define KVX_WEB_SESSION_COOKIE "qvsid"
// Length of a session id and of a cookie secret, in hex digits.
constexpr size_t KVX_WEB_SESSION_ID_LENGTH = 32;
constexpr size_t KVX_WEB_SESSION_SECRET_LENGTH = 64;
constexpr size_t KVX_WEB_TOKEN_KEY_SIZE = 32;

// The folder of the data folder where pages write files for one session's
// browser (saved error lists, configuration backups).
#define KVX_WEB_DOWNLOADS_FOLDER "web-downloads"

// A mark of the session id that no other session can make (its id hashed,
// 16 hex digits): the files pages write for one session are named
// "<stem>_<mark>.<extension>".
std::string KVX_WebSessionFileMark(const char* id);
// Removes from folder the files pages wrote for sessions whose mark ended
// says has ended: only regular files of this process's user named as
// above, in a folder of its own that no one else may write; a link or
// another's file stays. At most kMaxEntries names are looked at. The
// number removed.
size_t KVX_RemoveSessionFiles(const char* folder, const std::function<bool(const std::string& mark)>& ended);

// What a request learns of its session.
struct tagKVX_WEB_SESSION_INFO {
  char id[KVX_WEB_SESSION_ID_LENGTH + 1] = {};
  char userName[KVX_NAME_SIZE] = {};
  int administrator = 0;
  // The user record; KVX_NO_ID for an operating-system logon without one.
  uint32_t userId = KVX_NO_ID;
  // 0xFFFFFFFF for the administrator.
  uint32_t permissions = 0;
  unsigned char tokenKey[KVX_WEB_TOKEN_KEY_SIZE] = {};
};

class KVX_WebSessions {
 public:
  static constexpr size_t kMaxSessions = 1000;
  static constexpr size_t kMaxPerAccount = 16;
  static constexpr uint64_t kIdleMs = 60ull * 60 * 1000;
  static constexpr uint64_t kLifetimeMs = 24ull * 60 * 60 * 1000;

  // user and stateLock: the accounts the sessions are compared with (null
  // user: never compared). capacity: most sessions at once; perAccount: of
  // one account.
  KVX_WebSessions(KVX_SizeConfigUser* user, std::mutex* stateLock, size_t capacity = kMaxSessions,
                  size_t perAccount = kMaxPerAccount);
  KVX_WebSessions(const KVX_WebSessions&) = delete;
  KVX_WebSessions& operator=(const KVX_WebSessions&) = delete;

  // The clock in monotonic milliseconds (default: the steady clock); tests
  // move their own.
  void SetClock(std::function<uint64_t()> nowMs);

  // A session for an accepted login (login.accepted set) of userName. 1
  // with *out (its id among them) and *secret (the cookie's value); 0 when
  // the table is full of other accounts' live sessions (*error EBUSY) or no
  // random bytes could be had (EIO). error may be null.
  int Create(const tagKVX_ACCOUNT_LOGIN& login, const char* userName, tagKVX_WEB_SESSION_INFO* out,
             std::string* secret, uint32_t* error = nullptr);
  // 1 when id and secret name one live session whose account is as it
  // logged in; *out filled (may be null) and the session counts as used.
  // Else 0; a session found expired or with a changed account ends.
  int Check(const char* id, const char* secret, tagKVX_WEB_SESSION_INFO* out);
  // The same by the cookie alone, for the download routes whose links carry
  // no session id.
  int FindByCookie(const char* secret, tagKVX_WEB_SESSION_INFO* out);
  // Ends the session of that id; 0 when there is none.
  int End(const char* id);
  // For the session whose own request changed its account: it follows the
  // account's new password and permissions (the state lock held by the
  // caller). 0 when the account is gone (the session then ends).
  int FollowAccountLocked(const char* id);
  void EndAll();
  size_t GetCount();
  // Ends every session past its idle time or lifetime now, not at its next
  // request.
  void EndExpired();
  // 1 while the session of that id is in the table (its time not judged).
  int IsLive(const char* id);
  // The ids of the sessions in the table now.
  std::vector<std::string> GetLiveIds();
  // Called with the id of every session that ends, after the session is
  // gone and with no lock of this table held: what a session made ends
  // with it. Set before the sessions are used.
  void SetEndHook(std::function<void(const char* id)> hook) { m_endHook = std::move(hook); }

 private:
  using Key = std::array<unsigned char, 16>;
  using Digest = std::array<unsigned char, 32>;
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct DigestHash {
    size_t operator()(const Digest& digest) const;
  };
  struct tagSESSION {
    Key id{};
    Digest secretDigest{};
    unsigned char tokenKey[KVX_WEB_TOKEN_KEY_SIZE] = {};
    int administrator = 0;
    uint32_t userId = KVX_NO_ID;
    uint32_t permissions = 0;
    uint64_t created = 0;
    uint64_t lastUsed = 0;
    tagKVX_ACCOUNT_STAMP stamp;
    // Least recently used first.
    tagSESSION* older = nullptr;
    tagSESSION* newer = nullptr;
  };

  uint64_t Now();
  // Under m_lock.
  void Unlink(tagSESSION* session);
  void LinkNewest(tagSESSION* session);
  void EraseLocked(tagSESSION* session);
  // Room for one more session of account (kind and name): its own least
  // recently used ones dropped down to the cap, then, with the table full,
  // the expired ones and one more of its own. 0 when the table stays full.
  int MakeRoomLocked(uint8_t kind, const std::string& name, uint64_t now);
  int ExpiredLocked(const tagSESSION& session, uint64_t now) const;
  static void Fill(const tagSESSION& session, tagKVX_WEB_SESSION_INFO* out);
  // Finds, checks the times and the account, marks used: the lookup of
  // Check and FindByCookie.
  int Use(const Key* id, const Digest& secretDigest, tagKVX_WEB_SESSION_INFO* out);
  int UseLocked(const Key* id, const Digest& secretDigest, tagKVX_WEB_SESSION_INFO* out);
  // Tells the end hook of the sessions ended since; m_lock not held.
  void TellEnded();

  KVX_SizeConfigUser* m_user;
  std::mutex* m_stateLock;
  size_t m_capacity;
  size_t m_perAccount;
  std::function<uint64_t()> m_clock;
  std::mutex m_lock;
  std::unordered_map<Key, tagSESSION, KeyHash> m_sessions;
  std::unordered_map<Digest, Key, DigestHash> m_bySecret;
  tagSESSION* m_oldest = nullptr;
  tagSESSION* m_newest = nullptr;
  std::function<void(const char* id)> m_endHook;
  // Ids of ended sessions the hook has not been told of (under m_lock).
  std::vector<std::string> m_ended;
};
