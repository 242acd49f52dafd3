#include "libqvmodel/config/KVX_AccountCheck.h"


#include <pwd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <string>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "libplinth/KVX_LogonUser.h"
#include "libplinth/KVX_Mutex.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Sha256.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libplinth/net/KVX_VirtualCmdServer.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

namespace {

void WipeString(std::string* text) {
  if (!text->empty()) explicit_bzero(text->data(), text->size());
  text->clear();
}

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// A name from the network as one line of the log.
std::string Printable(const char* text) {
  std::string line;
  for (const char* c = text; *c != 0; ++c)
    line.push_back(static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c);
  return line;
}

uint64_t WallMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

uint64_t SecondsUp(uint64_t ms) { return (ms + 999) / 1000; }

std::string Seconds(uint64_t ms) { return std::to_string(SecondsUp(ms)) + " s"; }

// Checks password against verifier; a text that is no verifier (an account
// without a password, or none at all) is replaced by one that no password
// matches, so that every refusal costs the same.
int CheckVerifier(const char* password, const std::string& verifier) {
  if (KVX_IsPasswordVerifier(verifier.c_str())) return KVX_CheckPasswordVerifier(password, verifier.c_str());
  std::string dummy;
  if (KVX_MakeDummyPasswordVerifier(&dummy)) KVX_CheckPasswordVerifier(password, dummy.c_str());
  return 0;
}

// Equal digests, compared in constant time.
int SameDigest(const unsigned char* a, const unsigned char* b) {
  unsigned char differ = 0;
  for (size_t i = 0; i < KVX_ACCOUNT_DIGEST_SIZE; ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0 ? 1 : 0;
}

}  // namespace

KVX_AccountCheck::KVX_AccountCheck(KVX_SizeConfigUser* user, std::mutex* stateLock, KVX_LoginBackoff* backoff)
    : m_user(user), m_stateLock(stateLock), m_backoff(backoff) {}

void KVX_AccountCheck::DigestVerifier(const char* verifier, unsigned char out[KVX_ACCOUNT_DIGEST_SIZE]) {
  if (verifier == nullptr) verifier = "";
  KVX_Sha256(verifier, strlen(verifier), out);
}

int KVX_AccountCheck::StampHolds(KVX_SizeConfigUser* user, const tagKVX_ACCOUNT_STAMP& stamp) {
  if (user == nullptr) return 1;
  unsigned char digest[KVX_ACCOUNT_DIGEST_SIZE];
  switch (stamp.kind) {
    case tagKVX_ACCOUNT_STAMP::kRecord: {
      KVX_KvpUser* record = nullptr;
      if (!user->GetUserList()->GetUser(stamp.id, &record) || record == nullptr) return 0;
      if (stamp.name != record->GetUserNameA() || stamp.permissions != record->GetPermissions()) return 0;
      if (!stamp.verifierMatters) return 1;
      DigestVerifier(record->GetPassword(), digest);
      return SameDigest(digest, stamp.verifierDigest);
    }
    case tagKVX_ACCOUNT_STAMP::kAdministrator:
      if (stamp.name != user->GetServerUserName()) return 0;
      DigestVerifier(user->GetServerPassword(), digest);
      return SameDigest(digest, stamp.verifierDigest);
    default:
      return 1;
  }
}

int KVX_AccountCheck::FollowStamp(KVX_SizeConfigUser* user, tagKVX_ACCOUNT_STAMP* stamp) {
  if (user == nullptr || stamp == nullptr) return 1;
  if (stamp->kind == tagKVX_ACCOUNT_STAMP::kRecord) {
    KVX_KvpUser* record = nullptr;
    if (!user->GetUserList()->GetUser(stamp->id, &record) || record == nullptr ||
        stamp->name != record->GetUserNameA())
      return 0;
    DigestVerifier(record->GetPassword(), stamp->verifierDigest);
    stamp->permissions = record->GetPermissions();
  } else if (stamp->kind == tagKVX_ACCOUNT_STAMP::kAdministrator) {
    if (user->GetServerUserName()[0] == 0 || !KVX_IsPasswordVerifier(user->GetServerPassword())) return 0;
    stamp->name = user->GetServerUserName();
    DigestVerifier(user->GetServerPassword(), stamp->verifierDigest);
  }
  return 1;
}

int KVX_AccountCheck::GoesFirst(const char* address, const char* account) {
  return m_backoff == nullptr || m_backoff->RankOf(address != nullptr ? address : "", account != nullptr ? account : "",
                                                   NowMs()) <= KVX_LoginBackoff::kProven
             ? 1
             : 0;
}

std::string KVX_AccountCheck::RefusalText(uint32_t refusal, uint64_t waitS) {
  const std::string when = std::to_string(waitS) + (waitS == 1 ? " second" : " seconds");
  switch (refusal) {
    case kRefusedNameWaits:
      return "Too many failed logins with this user name from your address: it can try again in " + when + ".";
    case kRefusedAddressWaits:
      return "Too many failed logins from your address: it can try again in " + when + ".";
    case kRefusedBusy:
      return "The server is under a flood of logins from new addresses (without an earlier login) and checks only " +
             std::to_string(kStrangerChecksPerSecond) +
             " of them a second: the next check is free in " + when +
             ", but the wait does not end by itself while the flood lasts. Try again later, or from an address "
             "that logged in before.";
    case kRefusedAccountFull:
      return "This account holds " + std::to_string(KVX_NET_MAX_ACCOUNT_CONNECTIONS) +
             " connections, the most one account may hold: close one of them and try again.";
    case kRefusedAdminPlaces:
      return "The server's last free connections are kept for administrators: try again once other "
             "connections have closed.";
    default:
      if (waitS == 0) return "The specified user name and/or password is incorrect.";
      return "The specified user name and/or password is incorrect. After too many failed logins the next try "
             "from your address can come in " + when + ".";
  }
}

void KVX_AccountCheck::ReportRefused(int throttled, const char* user, const char* address, const std::string& cause,
                                     int existing) {
  const std::string line = std::string("User authentication failed. User \"") + Printable(user) + "\" from " +
                           Printable(address) + cause + ".";
  KVX_RefusalLog::Server()->NoteLogin(throttled ? "login-unchecked" : "login", KVX_LoginBackoff::AddressKey(address),
                                      Printable(user), existing, line);
}

int KVX_AccountCheck::IsExistingAccount(const char* account) {
  if (account == nullptr || *account == 0 || m_user == nullptr) return 0;
  int osLogon = 0;
  {
    KVX_OptionalLock hold(m_stateLock);
    const char* admin = m_user->GetServerUserName();
    if (admin != nullptr && strcmp(admin, account) == 0) return 1;
    KVX_KvpUser* record = nullptr;
    if (m_user->GetUserList()->GetUser(account, &record) && record != nullptr) return 1;
    osLogon = m_user->GetEnableOsLogon() ? 1 : 0;
  }
  if (!osLogon) return 0;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  return getpwnam_r(account, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr ? 1 : 0;
}

void KVX_AccountCheck::SetStrangerRate(uint32_t perSecond) {
  std::lock_guard<std::mutex> hold(m_gateLock);
  m_strangerRate = perSecond;
}

int KVX_AccountCheck::TakeStrangerCheck(uint64_t nowMs, uint64_t* waitMs) {
  constexpr uint64_t kFull = static_cast<uint64_t>(kStrangerBurst) * 1000;
  if (m_strangerBudgetAt != 0 && nowMs > m_strangerBudgetAt)
    m_strangerBudget = std::min(kFull, m_strangerBudget + (nowMs - m_strangerBudgetAt) * m_strangerRate);
  m_strangerBudgetAt = nowMs;
  if (m_strangerBudget >= 1000) {
    m_strangerBudget -= 1000;
    return 1;
  }
  // Without a rate (tests) the budget does not come back: a minute.
  *waitMs = m_strangerRate != 0 ? (1000 - m_strangerBudget + m_strangerRate - 1) / m_strangerRate : 60 * 1000;
  return 0;
}

uint32_t KVX_AccountCheck::GetChecksRunning(int door) {
  std::lock_guard<std::mutex> hold(m_gateLock);
  return Gate(door).running;
}

uint32_t KVX_AccountCheck::GetChecksWaiting(int door) {
  std::lock_guard<std::mutex> hold(m_gateLock);
  const tagGATE& gate = Gate(door);
  uint32_t waiting = 0;
  for (uint32_t count : gate.waiting) waiting += count;
  return waiting;
}

void KVX_AccountCheck::SetCheckHook(int door, CheckHook hook, void* context) {
  std::lock_guard<std::mutex> hold(m_gateLock);
  Gate(door).hook = hook;
  Gate(door).hookContext = context;
}

int KVX_AccountCheck::Check(const char* address, const char* account, const char* password, int door,
                            const char* source, tagKVX_ACCOUNT_LOGIN* out) {
  return CheckOrRefuse(address, account, password, door, source, nullptr, out);
}

int KVX_AccountCheck::Refuse(const char* address, const char* account, int door, const char* source,
                             const std::string& cause, tagKVX_ACCOUNT_LOGIN* out) {
  return CheckOrRefuse(address, account, "", door, source, &cause, out);
}

int KVX_AccountCheck::CheckOrRefuse(const char* address, const char* account, const char* password, int door,
                                    const char* source, const std::string* refusal, tagKVX_ACCOUNT_LOGIN* out) {
  if (out == nullptr) return 0;
  *out = tagKVX_ACCOUNT_LOGIN();
  if (address == nullptr) address = "";
  if (account == nullptr) account = "";
  if (password == nullptr) password = "";
  if (source == nullptr) source = "KVX_AccountCheck::Check";
  if (m_user == nullptr) return 0;

  int osLogon = 0;
  uint32_t mode = KVX_NET_LOGIN_SIGNATURE;
  {
    KVX_OptionalLock hold(m_stateLock);
    osLogon = m_user->GetEnableOsLogon() ? 1 : 0;
    if (osLogon) mode = m_user->GetServerLogonMode();
  }
  if (osLogon && mode > KVX_NET_LOGIN_SIGNATURE) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s: invalid server login mode - %" PRIu32, source, mode);
    return 0;
  }

  std::string cause;
  // An IPv6 peer is counted by its /64: its waits are the network's.
  const char* counted = KVX_LoginBackoff::AddressKey(address).find('/') != std::string::npos ? "network" : "address";
  const int rank = m_backoff != nullptr ? m_backoff->RankOf(address, account, NowMs()) : KVX_LoginBackoff::kProven;
  const int stranger = rank == KVX_LoginBackoff::kStranger;
  if (stranger) {
    int taken = 0;
    {
      std::lock_guard<std::mutex> hold(m_gateLock);
      taken = TakeStrangerCheck(NowMs(), &out->waitMs);
    }
    // The line is written outside the gate: a slow log holds this try only.
    if (!taken) {
      out->throttled = 1;
      out->refusal = kRefusedBusy;
      ReportRefused(1, account, address,
                    ": refused unchecked, the checks for addresses without an earlier login are taken for the next " +
                        Seconds(out->waitMs),
                    IsExistingAccount(account) ? KVX_RefusalLog::kNamed : 0);
      return 1;
    }
  }

  uint32_t holds = 0;
  if (m_backoff != nullptr) {
    for (;;) {
      uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> hold(m_gateLock);
        seen = m_checksEnded;
      }
      int byName = 0;
      const int begun = m_backoff->Begin(address, account, NowMs(), &out->waitMs, &holds, &byName);
      if (begun == 1) break;
      if (begun == 0) {
        if (stranger) {
          // Refused without a check: the budget is not spent on it.
          std::lock_guard<std::mutex> hold(m_gateLock);
          m_strangerBudget = std::min<uint64_t>(static_cast<uint64_t>(kStrangerBurst) * 1000, m_strangerBudget + 1000);
        }
        out->throttled = 1;
        out->refusal = byName ? kRefusedNameWaits : kRefusedAddressWaits;
        ReportRefused(1, account, address,
                      std::string(": refused for another ") + Seconds(out->waitMs) + " after failed logins" +
                          (byName ? std::string(" of that user") : std::string(" from that ") + counted),
                      !IsExistingAccount(account) ? 0
                      : stranger                  ? KVX_RefusalLog::kNamed
                                                  : KVX_RefusalLog::kNamedAlways);
        return 1;
      }
      // Another try of this name or address decides whether it waits: its
      // outcome first.
      std::unique_lock<std::mutex> hold(m_gateLock);
      m_gateFree.wait(hold, [&] { return m_checksEnded != seen; });
    }
  }

  {
    // At most kMaxChecks at once through this door; a better rank first,
    // strangers in a few slots of all doors only.
    std::unique_lock<std::mutex> hold(m_gateLock);
    tagGATE& gate = Gate(door);
    ++gate.waiting[rank];
    m_gateFree.wait(hold, [&] {
      for (int better = 0; better < rank; ++better)
        if (gate.waiting[better] != 0) return false;
      return gate.running < kMaxChecks && (!stranger || m_strangersRunning < kStrangerChecks);
    });
    --gate.waiting[rank];
    ++gate.running;
    if (stranger) ++m_strangersRunning;
    CheckHook hook = gate.hook;
    void* context = gate.hookContext;
    hold.unlock();
    if (hook != nullptr) hook(context, account);
    if (refusal != nullptr) {
      // Nothing to check: refused at the cost of a check.
      CheckVerifier(password, std::string());
      cause = *refusal;
    } else {
      CheckPassword(account, password, osLogon, mode, out, &cause);
    }
    hold.lock();
    --gate.running;
    if (stranger) --m_strangersRunning;
  }

  if (m_backoff != nullptr) {
    if (out->accepted) {
      m_backoff->Succeed(address, account, NowMs(), holds,
                         out->administrator || (out->permissions & kConfigurePermission) ? 1 : 0);
    } else {
      uint32_t fromAddress = 0;
      int byName = 0;
      const uint32_t failures =
          m_backoff->Fail(address, account, NowMs(), &out->waitMs, &fromAddress, holds, &byName);
      if (out->waitMs != 0 && !byName)
        cause += ": " + std::to_string(fromAddress) + " failed logins from this " + counted + ", the next try in " +
                 Seconds(out->waitMs);
      else if (out->waitMs != 0)
        cause += ": " + std::to_string(failures) + " failed logins, the next try in " + Seconds(out->waitMs);
    }
  }
  {
    std::lock_guard<std::mutex> hold(m_gateLock);
    ++m_checksEnded;
  }
  // Every waiter looks: the next may be of any rank.
  m_gateFree.notify_all();
  // Who logged in from where outlives a restart.
  if (m_backoff != nullptr) m_backoff->SaveIfDue(NowMs(), WallMs());
  if (!out->accepted) {
    out->refusal = kRefusedPassword;
    // A checked try: their number is bounded by the checks themselves.
    ReportRefused(0, account, address, cause, IsExistingAccount(account) ? KVX_RefusalLog::kNamedAlways : 0);
    // A refused login learns nothing of the account it tried.
    out->administrator = 0;
    out->userId = KVX_NO_ID;
    out->permissions = 0;
    out->stamp = tagKVX_ACCOUNT_STAMP();
  }
  return 1;
}

int KVX_AccountCheck::CheckPassword(const char* account, const char* password, int osLogon, uint32_t mode,
                                    tagKVX_ACCOUNT_LOGIN* out, std::string* cause) {
  std::string adminName;
  std::string adminVerifier;
  std::string recordVerifier;
  uint32_t recordId = KVX_NO_ID;
  uint32_t recordPermissions = 0;
  int hasRecord = 0;
  {
    KVX_OptionalLock hold(m_stateLock);
    adminName = m_user->GetServerUserName();
    adminVerifier = m_user->GetServerPassword();
    KVX_KvpUser* record = nullptr;
    if (m_user->GetUserList()->GetUser(account, &record) && record != nullptr) {
      hasRecord = 1;
      recordId = record->GetUserId();
      recordPermissions = record->GetPermissions();
      recordVerifier = record->GetPassword();
    }
  }

  tagKVX_ACCOUNT_STAMP& stamp = out->stamp;
  if (!adminName.empty() && adminName == account) {
    // The default account checks its own verifier in every mode: it is no
    // operating-system account.
    if (CheckVerifier(password, adminVerifier)) {
      out->accepted = 1;
      out->administrator = 1;
      out->permissions = 0xFFFFFFFFu;
      stamp.kind = tagKVX_ACCOUNT_STAMP::kAdministrator;
      stamp.verifierMatters = 1;
      stamp.name = adminName;
      stamp.permissions = out->permissions;
      DigestVerifier(adminVerifier.c_str(), stamp.verifierDigest);
    }
  } else if (hasRecord && KVX_IsPasswordVerifier(recordVerifier.c_str())) {
    if (KVX_CheckPasswordVerifier(password, recordVerifier.c_str())) {
      out->accepted = 1;
      out->userId = recordId;
      out->permissions = recordPermissions;
      stamp.kind = tagKVX_ACCOUNT_STAMP::kRecord;
      stamp.verifierMatters = 1;
      stamp.id = recordId;
      stamp.name = account;
      stamp.permissions = recordPermissions;
      DigestVerifier(recordVerifier.c_str(), stamp.verifierDigest);
    }
  } else if (osLogon && mode <= KVX_NET_LOGIN_PASSWORD) {
    uint32_t error = 0;
    if (KVX_LogonUser(account, password, 0, &error)) {
      out->accepted = 1;
      if (hasRecord) {
        // A record without a password lends its permissions to the system
        // account of its name; its password does not count.
        out->userId = recordId;
        out->permissions = recordPermissions;
        stamp.kind = tagKVX_ACCOUNT_STAMP::kRecord;
        stamp.verifierMatters = 0;
        stamp.id = recordId;
        stamp.name = account;
        stamp.permissions = recordPermissions;
      }
    } else {
      char text[KVX_NAME_SIZE];
      KVX_GetErrorDescr(error, text, sizeof text);
      *cause = std::string(" (") + text + ")";
    }
  } else {
    CheckVerifier(password, std::string());
  }
  WipeString(&adminVerifier);
  WipeString(&recordVerifier);
  return out->accepted;
}
