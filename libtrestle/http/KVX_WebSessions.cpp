/*
 * Keeps login sessions in a table keyed by id, with a second map from secret digest to id and a
 * list through the entries in order of use. Create draws the random bytes and makes room. Check
 * and FindByCookie decode and hash their input and share one lookup, which ends a stale session or
 * moves a good one to the newest end. m_lock guards the maps, the list and the queue of ended ids;
 * the state lock, where it is needed, comes first. Erasing queues the id, and the end hook is
 * called once m_lock is free.
 */
#include "libtrestle/http/KVX_WebSessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_Sha256.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

const char kHex[] = "0123456789abcdef";

// out needs 2 * count + 1 chars. The high half of each byte comes first: 0xa7 becomes 'a' (10) and
// then '7'.
void ToHex(const unsigned char* bytes, size_t count, char* out) {
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[2 * count] = 0;
}

// Capitals give -1, so an id or a secret has just one accepted spelling.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly 2 * count lower-case hex digits into bytes.
int FromHex(const char* text, unsigned char* bytes, size_t count) {
  // The length is settled before the loop, so text is never read past its end. On a bad digit
  // bytes may already be partly written; callers drop it on 0.
  if (text == nullptr || strlen(text) != 2 * count) return 0;
  for (size_t i = 0; i < count; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return 0;
    // "a7" gives 10 * 16 + 7 = 167.
    bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return 1;
}

}  // namespace

// Limits of zero become 1. MakeRoomLocked erases while mine.size() - i >= m_perAccount, and a
// limit of 0 would carry i past the end of mine.
KVX_WebSessions::KVX_WebSessions(KVX_SizeConfigUser* user, std::mutex* stateLock, size_t capacity,
                                 size_t perAccount)
    : m_user(user),
      m_stateLock(stateLock),
      m_capacity(capacity > 0 ? capacity : 1),
      m_perAccount(perAccount > 0 ? perAccount : 1) {
  // This just saves rehashing. The list's pointers would survive a rehash too, as elements of an
  // unordered_map keep their address until erased.
  m_sessions.reserve(m_capacity);
  m_bySecret.reserve(m_capacity);
}

void KVX_WebSessions::SetClock(std::function<uint64_t()> nowMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_clock = std::move(nowMs);
}

// Called with m_lock held, since SetClock replaces m_clock under it.
uint64_t KVX_WebSessions::Now() {
  if (m_clock) return m_clock();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

size_t KVX_WebSessions::KeyHash::operator()(const Key& key) const {
  // Random bytes: any eight of them spread well.
  size_t value = 0;
  memcpy(&value, key.data(), sizeof value);
  return value;
}

size_t KVX_WebSessions::DigestHash::operator()(const Digest& digest) const {
  size_t value = 0;
  memcpy(&value, digest.data(), sizeof value);
  return value;
}

void KVX_WebSessions::Unlink(tagSESSION* session) {
  // No older neighbour means the session is the head, so m_oldest moves on; the newer side mirrors
  // this with m_newest.
  if (session->older != nullptr)
    session->older->newer = session->newer;
  else
    m_oldest = session->newer;
  if (session->newer != nullptr)
    session->newer->older = session->older;
  else
    m_newest = session->older;
  session->older = nullptr;
  session->newer = nullptr;
}

void KVX_WebSessions::LinkNewest(tagSESSION* session) {
  session->older = m_newest;
  session->newer = nullptr;
  if (m_newest != nullptr)
    m_newest->newer = session;
  else
    m_oldest = session;
  m_newest = session;
}

// Takes the session out of the list, both maps and the caller's hands: the pointer is dead
// afterwards. The list and m_bySecret go first because they need fields that the last erase
// destroys.
void KVX_WebSessions::EraseLocked(tagSESSION* session) {
  Unlink(session);
  m_bySecret.erase(session->secretDigest);
  OPENSSL_cleanse(session->tokenKey, sizeof session->tokenKey);
  // A copy, because the erase below would otherwise be given a reference into the very element it
  // destroys.
  const Key id = session->id;
  // Without a hook nothing is queued, so TellEnded never calls an empty function.
  if (m_endHook) {
    char hex[KVX_WEB_SESSION_ID_LENGTH + 1];
    ToHex(id.data(), id.size(), hex);
    m_ended.emplace_back(hex);
  }
  m_sessions.erase(id);
}

void KVX_WebSessions::TellEnded() {
  std::vector<std::string> ended;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The swap hands each id to exactly one caller, though perhaps to another thread than the one
    // that ended the session. The hook then runs on a local list and may itself call methods that
    // take m_lock.
    ended.swap(m_ended);
  }
  for (const std::string& id : ended) m_endHook(id.c_str());
}

int KVX_WebSessions::ExpiredLocked(const tagSESSION& session, uint64_t now) const {
  // Both limits are inclusive. Last used at 1,000 ms, a session still holds at 3,600,999 and is
  // expired at 3,601,000, when the difference reaches 3,600,000.
  return now - session.lastUsed >= kIdleMs || now - session.created >= kLifetimeMs ? 1 : 0;
}

int KVX_WebSessions::MakeRoomLocked(uint8_t kind, const std::string& name, uint64_t now) {
  // The account's own sessions, least recently used first.
  auto own = [&] {
    // These pointers hold until their sessions are erased, so the list is gathered afresh after
    // the erasures below.
    std::vector<tagSESSION*> found;
    for (tagSESSION* session = m_oldest; session != nullptr; session = session->newer)
      if (session->stamp.kind == kind && session->stamp.name == name) found.push_back(session);
    return found;
  };
  std::vector<tagSESSION*> mine = own();
  // Leaves one place under the cap: with 16 sessions and a cap of 16, i = 0 erases one (16 >= 16)
  // and i = 1 stops (15 < 16).
  for (size_t i = 0; mine.size() - i >= m_perAccount; ++i) EraseLocked(mine[i]);
  if (m_sessions.size() < m_capacity) return 1;
  for (tagSESSION* session = m_oldest; session != nullptr;) {
    // Read before the erase, which destroys the session and its links.
    tagSESSION* next = session->newer;
    if (ExpiredLocked(*session, now)) EraseLocked(session);
    session = next;
  }
  if (m_sessions.size() < m_capacity) return 1;
  // Full of live sessions: the account gives up its own oldest, if any.
  mine = own();
  // An account without a session here is turned away rather than given another account's place.
  if (mine.empty()) return 0;
  EraseLocked(mine.front());
  return 1;
}

void KVX_WebSessions::Fill(const tagSESSION& session, tagKVX_WEB_SESSION_INFO* out) {
  if (out == nullptr) return;
  ToHex(session.id.data(), session.id.size(), out->id);
  KVX_StrnCpy(out->userName, session.stamp.name.c_str(), sizeof out->userName);
  out->administrator = session.administrator;
  out->userId = session.userId;
  out->permissions = session.permissions;
  memcpy(out->tokenKey, session.tokenKey, sizeof out->tokenKey);
}

int KVX_WebSessions::Create(const tagKVX_ACCOUNT_LOGIN& login, const char* userName, tagKVX_WEB_SESSION_INFO* out,
                            std::string* secret, uint32_t* error) {
  auto fail = [error](uint32_t code) {
    if (error != nullptr) *error = code;
    return 0;
  };
  if (!login.accepted || userName == nullptr || secret == nullptr) return fail(EINVAL);
  tagSESSION session;
  unsigned char secretBytes[KVX_WEB_SESSION_SECRET_LENGTH / 2];
  // RAND_bytes returns 1 on success; anything else refuses the login, so no session is made from
  // predictable bytes.
  if (RAND_bytes(session.id.data(), static_cast<int>(session.id.size())) != 1 ||
      RAND_bytes(secretBytes, sizeof secretBytes) != 1 ||
      RAND_bytes(session.tokenKey, sizeof session.tokenKey) != 1)
    return fail(EIO);
  char secretHex[KVX_WEB_SESSION_SECRET_LENGTH + 1];
  ToHex(secretBytes, sizeof secretBytes, secretHex);
  // The table keeps just this digest; the secret itself leaves through *secret and its local
  // copies are wiped.
  KVX_Sha256(secretBytes, sizeof secretBytes, session.secretDigest.data());
  OPENSSL_cleanse(secretBytes, sizeof secretBytes);
  session.administrator = login.administrator;
  session.userId = login.userId;
  session.permissions = login.permissions;
  session.stamp = login.stamp;
  // An operating-system logon without a record has no stamp to compare;
  // its name is kept there for the pages.
  if (session.stamp.kind == tagKVX_ACCOUNT_STAMP::kNone) session.stamp.name = userName;

  int made = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    session.created = session.lastUsed = Now();
    // The cap counts by the stamp's kind and name, so the name set above also groups the logons
    // that have no record.
    if (!MakeRoomLocked(session.stamp.kind, session.stamp.name, session.created)) {
      OPENSSL_cleanse(secretHex, sizeof secretHex);
      OPENSSL_cleanse(session.tokenKey, sizeof session.tokenKey);
      made = fail(EBUSY);
    } else {
      // The stored copy has its own address, so it is the copy, not the local session, that is
      // linked into the list.
      auto placed = m_sessions.emplace(session.id, session);
      if (!placed.second) {
        made = fail(EIO);  // 128 random bits met again: refuse rather than share
      } else {
        tagSESSION* stored = &placed.first->second;
        m_bySecret.emplace(stored->secretDigest, stored->id);
        LinkNewest(stored);
        Fill(*stored, out);
        secret->assign(secretHex);
        made = 1;
      }
      OPENSSL_cleanse(secretHex, sizeof secretHex);
    }
  }
  TellEnded();
  return made;
}

// UseLocked has released both locks by the time it returns, so the hook runs with neither held.
int KVX_WebSessions::Use(const Key* id, const Digest& secretDigest, tagKVX_WEB_SESSION_INFO* out) {
  const int used = UseLocked(id, secretDigest, out);
  TellEnded();
  return used;
}

int KVX_WebSessions::UseLocked(const Key* id, const Digest& secretDigest, tagKVX_WEB_SESSION_INFO* out) {
  // The account is compared under the state lock, taken before ours.
  std::unique_lock<std::mutex> state;
  // State lock first, then m_lock. FollowAccountLocked comes in the same order, its caller holding
  // the state lock already; the reverse anywhere could deadlock.
  if (m_stateLock != nullptr) state = std::unique_lock<std::mutex>(*m_stateLock);
  std::lock_guard<std::mutex> hold(m_lock);
  tagSESSION* session = nullptr;
  if (id != nullptr) {
    auto found = m_sessions.find(*id);
    if (found == m_sessions.end()) return 0;
    session = &found->second;
    // CRYPTO_memcmp takes the same time wherever the digests differ. A wrong secret ends nothing,
    // so knowing an id is not enough to log its owner out.
    if (CRYPTO_memcmp(session->secretDigest.data(), secretDigest.data(), secretDigest.size()) != 0) return 0;
  } else {
    // Without an id, the digest of the cookie's secret finds the session by itself.
    auto found = m_bySecret.find(secretDigest);
    if (found == m_bySecret.end()) return 0;
    auto owner = m_sessions.find(found->second);
    if (owner == m_sessions.end()) return 0;
    session = &owner->second;
  }
  const uint64_t now = Now();
  if (ExpiredLocked(*session, now) || !KVX_AccountCheck::StampHolds(m_user, session->stamp)) {
    EraseLocked(session);
    return 0;
  }
  session->lastUsed = now;
  // Moving the session to the newest end keeps the list in order of lastUsed, which MakeRoomLocked
  // relies on when it drops the front one.
  Unlink(session);
  LinkNewest(session);
  Fill(*session, out);
  return 1;
}

int KVX_WebSessions::Check(const char* id, const char* secret, tagKVX_WEB_SESSION_INFO* out) {
  Key key{};
  unsigned char secretBytes[KVX_WEB_SESSION_SECRET_LENGTH / 2];
  // Malformed or null input is refused before a lock is taken.
  if (!FromHex(id, key.data(), key.size()) || !FromHex(secret, secretBytes, sizeof secretBytes)) return 0;
  Digest digest{};
  KVX_Sha256(secretBytes, sizeof secretBytes, digest.data());
  OPENSSL_cleanse(secretBytes, sizeof secretBytes);
  return Use(&key, digest, out);
}

int KVX_WebSessions::FindByCookie(const char* secret, tagKVX_WEB_SESSION_INFO* out) {
  unsigned char secretBytes[KVX_WEB_SESSION_SECRET_LENGTH / 2];
  if (!FromHex(secret, secretBytes, sizeof secretBytes)) return 0;
  Digest digest{};
  KVX_Sha256(secretBytes, sizeof secretBytes, digest.data());
  OPENSSL_cleanse(secretBytes, sizeof secretBytes);
  return Use(nullptr, digest, out);
}

int KVX_WebSessions::End(const char* id) {
  Key key{};
  if (!FromHex(id, key.data(), key.size())) return 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_sessions.find(key);
    if (found == m_sessions.end()) return 0;
    EraseLocked(&found->second);
  }
  TellEnded();
  return 1;
}

// Takes m_lock but not the state lock, which a std::mutex would not let the same thread lock
// twice. Without this call the next Use would find the stamp changed and end the session.
int KVX_WebSessions::FollowAccountLocked(const char* id) {
  Key key{};
  if (!FromHex(id, key.data(), key.size())) return 0;
  int followed = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_sessions.find(key);
    if (found == m_sessions.end()) return 0;
    tagSESSION* session = &found->second;
    if (!KVX_AccountCheck::FollowStamp(m_user, &session->stamp)) {
      EraseLocked(session);
    } else {
      // Only a stamp taken from a record carries permissions to follow; for other kinds those of
      // the login stay.
      if (session->stamp.kind == tagKVX_ACCOUNT_STAMP::kRecord) session->permissions = session->stamp.permissions;
      followed = 1;
    }
  }
  // The caller still holds the state lock here, so the hook must not take it.
  TellEnded();
  return followed;
}

void KVX_WebSessions::EndAll() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    while (m_oldest != nullptr) EraseLocked(m_oldest);
  }
  TellEnded();
}

void KVX_WebSessions::EndExpired() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const uint64_t now = Now();
    // Walks the whole list, not just its old end: the order is by last use, and a session in
    // steady use can pass its 24 hours while being the newest.
    for (tagSESSION* session = m_oldest; session != nullptr;) {
      tagSESSION* next = session->newer;
      if (ExpiredLocked(*session, now)) EraseLocked(session);
      session = next;
    }
  }
  TellEnded();
}

// A session past its time still gives 1 until a lookup, a login needing room or EndExpired erases
// it.
int KVX_WebSessions::IsLive(const char* id) {
  Key key{};
  if (!FromHex(id, key.data(), key.size())) return 0;
  std::lock_guard<std::mutex> hold(m_lock);
  return m_sessions.count(key) != 0 ? 1 : 0;
}

std::vector<std::string> KVX_WebSessions::GetLiveIds() {
  std::vector<std::string> ids;
  std::lock_guard<std::mutex> hold(m_lock);
  // The ids come out least recently used first.
  for (tagSESSION* session = m_oldest; session != nullptr; session = session->newer) {
    char hex[KVX_WEB_SESSION_ID_LENGTH + 1];
    ToHex(session->id.data(), session->id.size(), hex);
    ids.emplace_back(hex);
  }
  return ids;
}

std::string KVX_WebSessionFileMark(const char* id) {
  char mark[65] = "";
  const std::string text = id != nullptr ? id : "";
  // The hash is of the id's text, not of its 16 bytes, so the mark must be made from the same
  // lower-case spelling.
  KVX_Sha256Hex(text.data(), text.size(), mark, sizeof(mark));
  return std::string(mark, 16);
}

size_t KVX_RemoveSessionFiles(const char* folder, const std::function<bool(const std::string& mark)>& ended) {
  constexpr size_t kMaxEntries = 100000;
  // O_NOFOLLOW refuses a link in the folder's place. The checks and removals below work through
  // this descriptor, so they concern the same folder even if its path is changed meanwhile.
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info;
  // Only the folder this process made for itself, that no one else writes.
  if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 022) != 0) {
    close(fd);
    return 0;
  }
  // closedir closes the descriptor it was given, so the stream gets a duplicate and fd stays
  // usable for fstatat and unlinkat.
  DIR* dir = fdopendir(dup(fd));
  if (dir == nullptr) {
    close(fd);
    return 0;
  }
  size_t removed = 0, seen = 0;
  for (struct dirent* entry = readdir(dir); entry != nullptr && seen < kMaxEntries; entry = readdir(dir), ++seen) {
    const std::string name = entry->d_name;
    const size_t dot = name.rfind('.');
    // In "errors_0123456789abcdef.csv" the dot is at 23 and the underscore at 23 - 17 = 6, with
    // the 16 digits between. dot < 17 is tested first, so the subtraction cannot wrap.
    if (dot == std::string::npos || dot < 17 || name[dot - 17] != '_') continue;
    const std::string mark = name.substr(dot - 16, 16);
    if (mark.find_first_not_of("0123456789abcdef") != std::string::npos || !ended(mark)) continue;
    struct stat file;
    // AT_SYMLINK_NOFOLLOW looks at a link itself, which then fails the regular file test.
    if (fstatat(fd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
        file.st_uid != geteuid())
      continue;
    if (unlinkat(fd, name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  close(fd);
  return removed;
}

size_t KVX_WebSessions::GetCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_sessions.size();
}
