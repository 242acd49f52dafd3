/*
 * Slows repeated wrong logins by counting failures twice, for the address with the account (a
 * pair) and for the address alone, and by doubling a wait once the free failures are used up. A
 * caller asks Begin before it checks the password and then reports to Fail or Succeed, handing
 * back the holds Begin gave; a hold kept back would leave later tries busy. Succeed also remembers
 * the pair and the address, which earns them a rank and milder treatment, and Save and Load carry
 * that memory over a restart. m_lock guards the tables and m_saveLock the store file; where both
 * are needed, m_saveLock is taken first.
 */
#include "libplinth/KVX_LoginBackoff.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Report.h"

namespace {

// Load takes no file that starts otherwise, so a change of the line format needs a new header.
constexpr char kStoreHeader[] = "QVLOGINS 1";
// A file larger than the bounded tables could make is not read.
constexpr size_t kStoreLimit = 8u << 20;
// These bits are written to the store file, so their values must stay; 3 means both.
constexpr uint32_t kPrivilegedFlag = 1;
constexpr uint32_t kFailedSinceFlag = 2;
// A login seen again within this long is not worth a save of its own.
constexpr uint64_t kRefreshMs = 60 * 60 * 1000;

// Names are stored as hex so that a space or line break in one cannot split a line's fields: "a b"
// becomes "612062". Empty text becomes "-", since an empty field would vanish when read.
std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out.empty() ? "-" : out;
}

// The reverse of Hex, and as strict: capital digits, an odd length or a zero byte make it fail.
// out may then hold the part read so far.
int Unhex(const std::string& text, std::string* out) {
  out->clear();
  if (text == "-") return 1;
  if (text.empty() || text.size() % 2 != 0) return 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const char c = text[j];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return 0;
      value = value * 16 + digit;
    }
    if (value == 0) return 0;
    out->push_back(static_cast<char>(value));
  }
  return 1;
}

}  // namespace

// Gives the text under which a source is counted. IPv4 and anything that does not parse stay as
// they are, IPv6 is cut to its first 64 bits, and IPv6 that wraps an IPv4 address becomes that
// address, so a client counts the same over either kind of socket.
std::string KVX_LoginBackoff::AddressKey(const std::string& source) {
  // A local peer of another user is that user's source: the address is
  // keyed, the user kept (KVX_PeerSource).
  // Every loopback address is this machine: one user's connections from
  // 127.0.0.2, 127.0.0.9 or ::1 are one source, counted as 127.0.0.1.
  const size_t user = source.find(" (local user ");
  if (user != std::string::npos) {
    // The part before the first match holds no further match, so this goes one level deep.
    const std::string key = AddressKey(source.substr(0, user));
    in_addr four{};
    // The IPv6 loopback arrives here as "::/64", its last bit cleared with the lower half.
    const bool loopback = key == "::/64" || (inet_pton(AF_INET, key.c_str(), &four) == 1 &&
                                             (ntohl(four.s_addr) >> 24) == 127);
    return (loopback ? std::string("127.0.0.1") : key) + source.substr(user);
  }
  const std::string& address = source;
  in6_addr six{};
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &six) != 1) return address;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  char text[INET6_ADDRSTRLEN] = "";
  if (memcmp(six.s6_addr, kMapped, sizeof kMapped) == 0) {
    in_addr four{};
    memcpy(&four, six.s6_addr + 12, 4);
    return inet_ntop(AF_INET, &four, text, sizeof text) != nullptr ? std::string(text) : address;
  }
  // One host can commonly choose freely among the addresses of its /64, so counting each alone
  // would give it new free failures every time.
  memset(six.s6_addr + 8, 0, 8);
  if (inet_ntop(AF_INET6, &six, text, sizeof text) == nullptr) return address;
  return std::string(text) + "/64";
}

// With free at 3, the fourth failure gives kFirstWaitMs, the fifth twice that and the sixth four
// times. The loop stops at the bound, so a huge count costs no extra rounds.
uint64_t KVX_LoginBackoff::WaitAfter(uint32_t failures, uint32_t free) {
  if (failures <= free) return 0;
  const uint32_t doublings = failures - free - 1;
  uint64_t wait = kFirstWaitMs;
  for (uint32_t i = 0; i < doublings && wait < kLongestWaitMs; ++i) wait *= 2;
  return std::min(wait, kLongestWaitMs);
}

uint64_t KVX_LoginBackoff::WaitOfAddress(uint32_t failures) {
  return std::min(WaitAfter(failures, kFreeAddressFailures), kLongestAddressWaitMs);
}

// Taking the later of the two makes the time to forget run from the end of a wait, so an entry
// cannot be forgotten while it still holds someone off.
uint64_t KVX_LoginBackoff::LastUse(const tagPAIR& pair) { return std::max(pair.lastFailure, pair.waitUntil); }

// Needs m_lock, and the pointer is good only while it is held. Login times are kept on the scale
// of Inner(nowMs), unlike the failure times, which are plain nowMs; the two must not be mixed. A
// login that is too old is passed over, not erased.
KVX_LoginBackoff::tagLOGIN* KVX_LoginBackoff::FindLoginLocked(const Key& key, uint64_t nowMs) {
  auto proven = m_provenPairs.find(key);
  return proven != m_provenPairs.end() && proven->second.at + kKnownMs > Inner(nowMs) ? &proven->second : nullptr;
}

bool KVX_LoginBackoff::IsProvenLocked(const Key& key, uint64_t nowMs) { return FindLoginLocked(key, nowMs) != nullptr; }

KVX_LoginBackoff::Rank KVX_LoginBackoff::RankOf(const std::string& address, const std::string& account,
                                                uint64_t nowMs) {
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  // A pair keeps its rank through failures: its own wait (Begin) is what
  // holds it, and says so.
  const tagLOGIN* login = FindLoginLocked(Key(where, account), nowMs);
  if (login != nullptr) return login->privileged ? kPrivileged : kProven;
  auto known = m_knownAddresses.find(where);
  // Reached when the pair itself has no recent login: another account's login from the same
  // address still lifts it above a stranger.
  return known != m_knownAddresses.end() && known->second.at + kKnownMs > Inner(nowMs) ? kKnown : kStranger;
}

// Returns 1 to go ahead, 0 while a wait runs (waitMs tells how long, byName whether the pair's own
// wait decided) and kBusy while another try's outcome is awaited. The last two leave no hold
// behind.
int KVX_LoginBackoff::Begin(const std::string& address, const std::string& account, uint64_t nowMs,
                            uint64_t* waitMs, uint32_t* holds, int* byName) {
  if (waitMs != nullptr) *waitMs = 0;
  if (holds != nullptr) *holds = 0;
  if (byName != nullptr) *byName = 0;
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  const bool proven = IsProvenLocked(Key(where, account), nowMs);
  tagPAIR* byAddress = nullptr;
  tagPAIR* pair = nullptr;
  // Failures of other names never hold a proven pair.
  auto address_ = proven ? m_addresses.end() : m_addresses.find(where);
  if (address_ != m_addresses.end()) {
    // A forgotten count is dropped here, so the next failure starts from one. A held entry stays,
    // because a running try has still to give its hold back.
    if (LastUse(address_->second) + kForgetMs <= nowMs && !address_->second.held)
      m_addresses.erase(address_);
    else
      byAddress = &address_->second;
  }
  auto pair_ = m_pairs.find(Key(where, account));
  if (pair_ != m_pairs.end()) {
    if (LastUse(pair_->second) + kForgetMs <= nowMs && !pair_->second.held)
      m_pairs.erase(pair_);
    else
      pair = &pair_->second;
  }
  uint64_t until = 0;
  int own = 0;
  if (byAddress != nullptr && nowMs < byAddress->waitUntil) until = byAddress->waitUntil;
  // The longer wait decides, and a tie goes to the pair.
  if (pair != nullptr && nowMs < pair->waitUntil && pair->waitUntil >= until) {
    until = pair->waitUntil;
    own = 1;
  }
  if (until != 0) {
    if (waitMs != nullptr) *waitMs = until - nowMs;
    if (byName != nullptr) *byName = own;
    return 0;
  }
  // A try that would bring a wait runs alone: the next one learns its
  // outcome first.
  const bool pairRisks = pair != nullptr && WaitAfter(pair->failures + 1) != 0;
  const bool addressRisks = byAddress != nullptr && WaitOfAddress(byAddress->failures + 1) != 0;
  // Both holds are tested before either is taken, so a busy answer cannot leave half of them set.
  if ((pairRisks && pair->held) || (addressRisks && byAddress->held)) return kBusy;
  uint32_t held = 0;
  if (pairRisks) {
    pair->held = true;
    held |= kHoldsPair;
  }
  if (addressRisks) {
    byAddress->held = true;
    held |= kHoldsAddress;
  }
  if (holds != nullptr) *holds = held;
  return 1;
}

// Adds one failure and sets the wait that follows from the new count. An address has its own free
// count and bound, so free matters only when address is false.
uint64_t KVX_LoginBackoff::Count(tagPAIR* entry, uint32_t free, uint64_t nowMs, bool address) {
  if (LastUse(*entry) + kForgetMs <= nowMs) {
    const bool held = entry->held;
    *entry = tagPAIR();
    // Starting afresh must not release a hold that a running try still has.
    entry->held = held;
  }
  // Stops at the top; wrapping to 0 would hand out free failures again.
  if (entry->failures < UINT32_MAX) ++entry->failures;
  entry->lastFailure = nowMs;
  const uint64_t wait = address ? WaitOfAddress(entry->failures) : WaitAfter(entry->failures, free);
  entry->waitUntil = wait != 0 ? nowMs + wait : 0;
  return wait;
}

// Counts the failure for the pair and the address, sets both waits and returns the pair's count.
// waitMs gets the longer of the two, or the pair's alone for a proven pair, matching what Begin
// will enforce.
uint32_t KVX_LoginBackoff::Fail(const std::string& address, const std::string& account, uint64_t nowMs,
                                uint64_t* waitMs, uint32_t* addressFailures, uint32_t holds, int* byName) {
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  Key key(where, account);
  tagLOGIN* login = FindLoginLocked(key, nowMs);
  const bool proven = login != nullptr;
  // Marked once until the next success, so a run of failures asks for one save. The value 2 marks
  // a privileged login, which SaveIfDue writes without delay; 1 can wait.
  if (login != nullptr && !login->failedSince) {
    login->failedSince = true;
    m_changed |= login->privileged ? 2 : 1;
  }
  auto pair = m_pairs.find(key);
  if (pair == m_pairs.end()) {
    // Room is made before the insert, so the new entry cannot be the one thrown out.
    MakeRoom(&m_pairs, nowMs);
    pair = m_pairs.emplace(std::move(key), tagPAIR()).first;
  }
  auto byAddress = m_addresses.find(where);
  if (byAddress == m_addresses.end()) {
    MakeRoom(&m_addresses, nowMs);
    byAddress = m_addresses.emplace(where, tagPAIR()).first;
  }
  // Given back only if this try took it; a try let in without holds must not release another's.
  if (holds & kHoldsPair) pair->second.held = false;
  if (holds & kHoldsAddress) byAddress->second.held = false;
  uint64_t pairWait = Count(&pair->second, kFreeFailures, nowMs, false);
  // A name that logged in there before is slowed, never held long: its
  // right password gets in within a short wait.
  if (proven && pairWait > kLongestKnownPairWaitMs) {
    pairWait = kLongestKnownPairWaitMs;
    // Begin reads waitUntil, so it has to be shortened along with the wait that is reported.
    pair->second.waitUntil = nowMs + pairWait;
  }
  // A proven pair's failures still count against its address and so slow other names tried from
  // there.
  const uint64_t addressWait = Count(&byAddress->second, kFreeAddressFailures, nowMs, true);
  const uint64_t wait = proven ? pairWait : std::max(pairWait, addressWait);
  if (waitMs != nullptr) *waitMs = wait;
  if (byName != nullptr) *byName = wait != 0 && wait == pairWait ? 1 : 0;
  if (addressFailures != nullptr) *addressFailures = byAddress->second.failures;
  return pair->second.failures;
}

void KVX_LoginBackoff::Succeed(const std::string& address, const std::string& account, uint64_t nowMs,
                               uint32_t holds, int privileged) {
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  Key key(where, account);
  // Erasing the pair clears its failures, wait and hold together. The address loses just its hold:
  // its failures stay, so one good login does not wipe out guesses at other names.
  m_pairs.erase(key);
  if (holds & kHoldsAddress) {
    auto byAddress = m_addresses.find(where);
    if (byAddress != m_addresses.end()) byAddress->second.held = false;
  }
  const uint64_t at = Inner(nowMs);
  // What a restart must not forget: a new login, a privilege, a stranger
  // proven again; a login seen again soon changes little.
  auto learn = [&](tagLOGIN* login, bool fresh, bool mighty) {
    // A login seen ten minutes after the last, with the same privilege and no failure between,
    // moves the time in memory but asks for no save.
    const bool matters = fresh || login->privileged != mighty || login->failedSince || login->at + kRefreshMs <= at;
    // Has to come before the assignments below, which overwrite the old privilege: losing it is as
    // urgent to save as gaining it.
    if (matters) m_changed |= mighty || login->privileged ? 2 : 1;
    login->at = at;
    login->privileged = mighty;
    login->failedSince = false;
  };
  const bool mighty = privileged != 0;
  auto pair = m_provenPairs.find(key);
  if (pair != m_provenPairs.end())
    learn(&pair->second, false, mighty);
  else if (MakeRoomKnown(&m_provenPairs, mighty))
    learn(&m_provenPairs.emplace(std::move(key), tagLOGIN()).first->second, true, mighty);
  // key may have been moved from by now, so only where is used from here on.
  auto known = m_knownAddresses.find(where);
  if (known != m_knownAddresses.end()) {
    // An address keeps the highest rank of the logins it saw lately.
    const bool was = known->second.privileged && known->second.at + kKnownMs > at;
    learn(&known->second, false, mighty || was);
  } else if (MakeRoomKnown(&m_knownAddresses, mighty)) {
    learn(&m_knownAddresses.emplace(where, tagLOGIN()).first->second, true, mighty);
  }
}

size_t KVX_LoginBackoff::GetRememberedCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_provenPairs.size() + m_knownAddresses.size();
}

void KVX_LoginBackoff::SetStoreFile(const std::string& path) {
  std::lock_guard<std::mutex> save(m_saveLock);
  m_storeFile = path;
}

// Returns 1 when the file was read, even if lines in it were passed over. 0 with *error 0 means
// that no store file is set.
int KVX_LoginBackoff::Load(uint64_t nowMs, uint64_t wallMs, uint32_t* error) {
  uint32_t scratch = 0;
  if (error == nullptr) error = &scratch;
  *error = 0;
  std::string path;
  {
    // The path is copied so that the reading below runs without either lock.
    std::lock_guard<std::mutex> save(m_saveLock);
    path = m_storeFile;
  }
  if (path.empty()) return 0;
  const int fd = KVX_OpenToRead(path.c_str(), KVX_ATOMIC_STORE, error);
  if (fd < 0) return 0;
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // errno is saved before close, which may change it.
    if (got < 0) {
      *error = static_cast<uint32_t>(errno);
      close(fd);
      return 0;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kStoreLimit) {
      close(fd);
      *error = EFBIG;
      return 0;
    }
  }
  close(fd);
  // Another kind of file (or none written whole) is not read at all.
  const std::string header = std::string(kStoreHeader) + "\n";
  if (text.compare(0, header.size(), header) != 0) {
    *error = EINVAL;
    return 0;
  }
  size_t start = header.size();
  // The server writes at most a line for each pair and address it keeps: a
  // longer file is none of its own, and reading on would only cost the
  // start its time (each line past the bound makes room in a full table).
  const size_t mostLines = 2 * m_capacity;
  size_t lines = 0;
  size_t skipped = 0;
  std::lock_guard<std::mutex> hold(m_lock);
  const uint64_t inner = Inner(nowMs);
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line break is still read.
    if (end == std::string::npos) end = text.size();
    // Lines past the bound are only counted, for the warning; empty ones are left out of that
    // number.
    if (lines >= mostLines) {
      if (end > start) ++skipped;
      start = end + 1;
      continue;
    }
    ++lines;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    char kind = 0;
    uint64_t when = 0;
    uint32_t flags = 0;
    // Room for 1024 hex digits and the closing zero; the widths in the sscanf format must stay one
    // below these sizes.
    char where[2 * 512 + 1] = "";
    char who[2 * 512 + 1] = "";
    const int fields = sscanf(line.c_str(), "%c %" SCNu64 " %" SCNu32 " %1024s %1024s", &kind, &when, &flags, where,
                              who);
    std::string address;
    std::string account;
    if (fields < 4 || !Unhex(where, &address) || address.empty()) continue;
    // The file holds wall clock times, which are turned into an age and then into a time on the
    // inner scale: saved at 2000000 and read at 5000000, a login is 3000000 ms old and gets inner
    // - 3000000. A time ahead of the clock counts as age 0.
    const uint64_t age = wallMs > when ? wallMs - when : 0;
    if (age >= kKnownMs) continue;
    tagLOGIN login;
    login.at = inner - age;
    login.privileged = (flags & kPrivilegedFlag) != 0;
    login.failedSince = (flags & kFailedSinceFlag) != 0;
    if (kind == 'P' && fields == 5 && Unhex(who, &account) && !account.empty()) {
      Key key(address, account);
      auto found = m_provenPairs.find(key);
      if (found != m_provenPairs.end()) {
        // Of two records for one pair the later login wins, whether the other came from the file
        // or from a login made before loading.
        if (found->second.at < login.at) found->second = login;
      } else if (MakeRoomKnown(&m_provenPairs, login.privileged)) {
        m_provenPairs.emplace(std::move(key), login);
      }
    } else if (kind == 'A') {
      auto found = m_knownAddresses.find(address);
      if (found != m_knownAddresses.end()) {
        if (found->second.at < login.at) found->second = login;
      } else if (MakeRoomKnown(&m_knownAddresses, login.privileged)) {
        m_knownAddresses.emplace(address, login);
      }
    }
  }
  if (skipped != 0)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "The remembered logins file %s holds more lines than the server writes: the first %zu were read, "
               "%zu more skipped",
               path.c_str(), mostLines, skipped);
  return 1;
}

// m_saveLock is held to the end, so two saves cannot overlap and leave the older text in place.
// m_lock is held just while the text is built, so logins do not wait for the disk.
int KVX_LoginBackoff::Save(uint64_t nowMs, uint64_t wallMs, uint32_t* error) {
  uint32_t scratch = 0;
  if (error == nullptr) error = &scratch;
  *error = 0;
  std::lock_guard<std::mutex> save(m_saveLock);
  if (m_storeFile.empty()) return 0;
  std::string text = std::string(kStoreHeader) + "\n";
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const uint64_t inner = Inner(nowMs);
    auto line = [&](char kind, const tagLOGIN& login, const std::string& address, const std::string* account) {
      if (login.at + kKnownMs <= inner) return;
      const uint64_t age = inner > login.at ? inner - login.at : 0;
      const uint32_t flags = (login.privileged ? kPrivilegedFlag : 0) | (login.failedSince ? kFailedSinceFlag : 0);
      char head[64];
      // The reverse of what Load does: an age of 3000000 at wall time 5000000 is written as
      // 2000000.
      snprintf(head, sizeof head, "%c %" PRIu64 " %" PRIu32 " ", kind, wallMs > age ? wallMs - age : 0, flags);
      text += head;
      text += Hex(address);
      if (account != nullptr) text += " " + Hex(*account);
      text += "\n";
    };
    for (const auto& pair : m_provenPairs) line('P', pair.second, pair.first.first, &pair.first.second);
    for (const auto& known : m_knownAddresses) line('A', known.second, known.first, nullptr);
    // Cleared under the same lock as the copy, so a login that changes something during the write
    // sets it again and is not lost.
    m_changed = 0;
    m_savedAt = nowMs;
  }
  KVX_AtomicFile file;
  if (!file.Open(m_storeFile.c_str(), error, KVX_ATOMIC_STORE) || !file.Write(text.data(), text.size(), error) ||
      !file.Commit(error)) {
    {
      // Tried again with the next change, or kSaveEveryMs later.
      std::lock_guard<std::mutex> hold(m_lock);
      m_changed |= 1;
    }
    // One warning for a run of failed saves; the next good save arms it again.
    if (!m_saveFailing) {
      char reason[KVX_NAME_SIZE] = "";
      KVX_REPORT(KVX_LEVEL_WARNING, "Cannot save the earlier logins to %s: %s", m_storeFile.c_str(),
                 KVX_GetErrorDescr(*error, reason, sizeof reason));
    }
    m_saveFailing = 1;
    return 0;
  }
  m_saveFailing = 0;
  return 1;
}

// Returns 1 when nothing is due as well as after a good save. A privileged change (2 or 3) or
// force saves at once, and a lesser one waits until kSaveEveryMs after the last attempt.
int KVX_LoginBackoff::SaveIfDue(uint64_t nowMs, uint64_t wallMs, int force) {
  {
    // Let go before Save is called: Save takes m_lock itself, and after m_saveLock, so holding it
    // here would lock up.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_changed == 0) return 1;
    if (!force && m_changed < 2 && m_savedAt != 0 && nowMs < m_savedAt + kSaveEveryMs) return 1;
  }
  return Save(nowMs, wallMs);
}

// Uses the same time to forget as Begin, but leaves an old entry in place. A good login does not
// turn the answer to 0, since Succeed keeps the address's failures.
int KVX_LoginBackoff::HasFailed(const std::string& address, uint64_t nowMs) {
  const std::string where = AddressKey(address);
  std::lock_guard<std::mutex> hold(m_lock);
  auto byAddress = m_addresses.find(where);
  return byAddress != m_addresses.end() && byAddress->second.failures != 0 &&
                 LastUse(byAddress->second) + kForgetMs > nowMs
             ? 1
             : 0;
}

size_t KVX_LoginBackoff::GetCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_pairs.size();
}

template <typename Table>
void KVX_LoginBackoff::MakeRoom(Table* table, uint64_t nowMs) {
  // The full sweep runs only when the table is at its bound, so most inserts below that cost
  // nothing extra.
  if (table->size() < m_capacity) return;
  for (auto it = table->begin(); it != table->end();) {
    if (LastUse(it->second) + kForgetMs <= nowMs && !it->second.held)
      it = table->erase(it);
    else
      ++it;
  }
  // Still full: the one that would be let go soonest goes first, so a flood
  // of new names does not free one that is held long.
  while (table->size() >= m_capacity) {
    // Ordered by LastUse: an entry whose wait ends at 9000 outlives one that last failed at 5000
    // without a wait.
    auto first = std::min_element(table->begin(), table->end(), [](const auto& a, const auto& b) {
      return LastUse(a.second) < LastUse(b.second);
    });
    table->erase(first);
  }
}

// Returns 0 when the table is full of privileged logins and the new one is not; the caller then
// leaves it unremembered. m_capacity must be at least 1, or there would be nothing to erase.
template <typename Table>
int KVX_LoginBackoff::MakeRoomKnown(Table* table, bool privileged) {
  // The login longest ago makes room; a privileged one only for another.
  while (table->size() >= m_capacity) {
    auto oldest = table->end();
    auto oldestPrivileged = table->end();
    for (auto it = table->begin(); it != table->end(); ++it) {
      // One pass finds the oldest login of each class; slot names whichever of the two this entry
      // competes for.
      auto& slot = it->second.privileged ? oldestPrivileged : oldest;
      if (slot == table->end() || it->second.at < slot->second.at) slot = it;
    }
    if (oldest == table->end() && !privileged) return 0;
    // A plain login goes first even if every privileged one is older.
    table->erase(oldest != table->end() ? oldest : oldestPrivileged);
  }
  return 1;
}
