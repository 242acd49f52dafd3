#pragma once
// The one check of a server account's name and password, for the control
// port and the web interface alike. Which check an account gets: the
// default account its own verifier in every mode (it is no operating-system
// account), a user record with a password its verifier, other names PAM when
// operating-system logons are on; a name with no account gets a check of the
// same cost that fails. A configured logon mode the server does not know
// refuses every login.
//
// The throttle of failed logins (KVX_LoginBackoff, per peer address and
// account, and per address) is shared by both doors: failures on one count
// on the other. Logins rank by who logged in before: a name that may
// configure the server accepted from its address recently first, then any
// name accepted from its address, then an address with a recent login of
// any name, then strangers. Each door runs at most kMaxChecks password checks
// at once and a waiting login of a better rank goes first; strangers take
// at most kStrangerChecks of them, all doors together, and share a budget
// of kStrangerChecksPerSecond (kStrangerBurst at once): over it, a
// stranger's login is refused unchecked and told when to come again. So a
// flood from fresh addresses costs its sender, not the administrator. Tries
// of one address or name in parallel wait for each other's outcome where it
// decides a wait; they are not refused for each other.
//
// Each refusal is logged as a warning with the account and address through
// the server's refusal log (KVX_RefusalLog): one line a minute for an
// address and kind.
//
// What was checked is kept as a stamp (tagKVX_ACCOUNT_STAMP): a session
// stands only while its account is as stamped (StampHolds), so it ends when
// the account is deleted or gets another password or permissions.
//
// Any thread. The user configuration is read under the state lock, which
// callers of Check must not hold; StampHolds and FollowStamp want it held.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "libplinth/KVX_Types.h"

class KVX_LoginBackoff;
class KVX_SizeConfigUser;

// Size of a stamp's digest of the account's verifier.
constexpr size_t KVX_ACCOUNT_DIGEST_SIZE = 32;

// The account a login was accepted for, as it was then.
struct tagKVX_ACCOUNT_STAMP {
  enum Kind : uint8_t { kNone = 0, kRecord = 1, kAdministrator = 2 };
  // kNone: an operating-system logon without a user record (nothing to
  // compare; such a login holds no permission bit).
  uint8_t kind = kNone;
  // The password counts (not for operating-system logons).
  uint8_t verifierMatters = 0;
  // The user record's id (kRecord), else KVX_NO_ID.
  uint32_t id = KVX_NO_ID;
  uint32_t permissions = 0;
  std::string name;
  // SHA-256 of the stored verifier text.
  unsigned char verifierDigest[KVX_ACCOUNT_DIGEST_SIZE] = {};
};

// The outcome of one check.
struct tagKVX_ACCOUNT_LOGIN {
  // 1 accepted, else 0.
  int accepted = 0;
  // 1 when the throttle refused the try without a password check.
  int throttled = 0;
  // Why a login was refused (kRefused...); who waits for waitMs.
  uint32_t refusal = 0;
  // 1 for the default account (every permission bit).
  int administrator = 0;
  // The user record's id; KVX_NO_ID without one (also when refused).
  uint32_t userId = KVX_NO_ID;
  // 0xFFFFFFFF for the administrator, the record's mask, else 0.
  uint32_t permissions = 0;
  // How long the pair must still wait (throttled) or waits after this
  // failure (0 while failures are free).
  uint64_t waitMs = 0;
  tagKVX_ACCOUNT_STAMP stamp;
};

class KVX_AccountCheck {
 public:
  // Password checks running at once through one door.
  static constexpr uint32_t kMaxChecks = 4;
  static constexpr uint32_t kMaxWebChecks = kMaxChecks;
  // Which door a check comes through (each has its kMaxChecks slots).
  static constexpr int kControlPort = 0;
  static constexpr int kWeb = 1;
  // Checks of strangers at once (every door), and their budget.
  static constexpr uint32_t kStrangerChecks = 2;
  static constexpr uint32_t kStrangerChecksPerSecond = 8;
  static constexpr uint32_t kStrangerBurst = 16;

  // Why a login was refused, as the control port tells its client
  // ("LoginRefusal", with "LoginWait" in seconds).
  static constexpr uint32_t kRefusedPassword = 0;
  // The name waits at this address after its own failed logins.
  static constexpr uint32_t kRefusedNameWaits = 1;
  // The address waits after failed logins of several names.
  static constexpr uint32_t kRefusedAddressWaits = 2;
  // The budget of checks for logins from new addresses is spent.
  static constexpr uint32_t kRefusedBusy = 3;
  // The account holds the most connections one account may hold.
  static constexpr uint32_t kRefusedAccountFull = 4;
  // The places left on the control port are kept for administrators.
  static constexpr uint32_t kRefusedAdminPlaces = 5;
  // The permission bit to configure the server: its accounts' logins are
  // remembered before any other's.
  static constexpr uint32_t kConfigurePermission = 32;
  // What a person is told of a refused login: why, and when to try again
  // (waitS 0: no wait).
  static std::string RefusalText(uint32_t refusal, uint64_t waitS);

  // user: the server's user configuration; stateLock guards it (null: no
  // lock); backoff: failed logins (null: none kept). Nothing is owned.
  KVX_AccountCheck(KVX_SizeConfigUser* user, std::mutex* stateLock, KVX_LoginBackoff* backoff);
  KVX_AccountCheck(const KVX_AccountCheck&) = delete;
  KVX_AccountCheck& operator=(const KVX_AccountCheck&) = delete;

  // Checks account and password tried from address (the peer's address
  // without port). 1 with *out filled (accepted or refused, see
  // out->accepted and out->throttled); 0 when the configured logon mode is
  // unknown (logged at level 5 with source as the class and member name),
  // nothing counted.
  int Check(const char* address, const char* account, const char* password, int door, const char* source,
            tagKVX_ACCOUNT_LOGIN* out);
  // A login whose data cannot be read (no password, or none readable) is a
  // refused login like a wrong password: counted for the address and
  // account (which may be empty), waits and ranks as Check does, and logged
  // in the refusal log with cause (" (...)"). Costs what a check costs.
  int Refuse(const char* address, const char* account, int door, const char* source, const std::string& cause,
             tagKVX_ACCOUNT_LOGIN* out);

  // With the state lock held: 1 while the stamped account is as stamped (a
  // stamp of kind kNone always holds).
  static int StampHolds(KVX_SizeConfigUser* user, const tagKVX_ACCOUNT_STAMP& stamp);
  // With the state lock held, for the session that changed its own account:
  // the stamp takes the account's new password and permissions. 0 when the
  // account is gone (the session ends).
  static int FollowStamp(KVX_SizeConfigUser* user, tagKVX_ACCOUNT_STAMP* stamp);
  // The digest a stamp keeps of a verifier text.
  static void DigestVerifier(const char* verifier, unsigned char out[KVX_ACCOUNT_DIGEST_SIZE]);

  KVX_LoginBackoff* GetBackoff() { return m_backoff; }
  // 1 when a login of account from address goes ahead of others waiting
  // for a slot: that name was accepted from that address recently.
  int GoesFirst(const char* address, const char* account);
  // Checks of a door running now and waiting for a slot (for tests).
  uint32_t GetChecksRunning(int door);
  uint32_t GetChecksWaiting(int door);
  uint32_t GetWebChecksRunning() { return GetChecksRunning(kWeb); }
  uint32_t GetWebChecksWaiting() { return GetChecksWaiting(kWeb); }

  // Tests only: called inside every password check through door, in its
  // slot, before the password is compared, with the account tried. Null:
  // none.
  using CheckHook = void (*)(void* context, const char* account);
  void SetCheckHook(int door, CheckHook hook, void* context);
  void SetWebCheckHook(CheckHook hook, void* context) { SetCheckHook(kWeb, hook, context); }
  // Tests only: how many checks a second the strangers' budget regains.
  void SetStrangerRate(uint32_t perSecond);

 private:
  // The slots of one door.
  struct tagGATE {
    uint32_t running = 0;
    // Waiting, by rank (KVX_LoginBackoff::Rank).
    uint32_t waiting[4] = {0, 0, 0, 0};
    CheckHook hook = nullptr;
    void* hookContext = nullptr;
  };
  tagGATE& Gate(int door) { return door == kWeb ? m_web : m_control; }

  // The account's kind, verifier and record under the state lock, then the
  // password compared outside it.
  int CheckPassword(const char* account, const char* password, int osLogon, uint32_t mode,
                    tagKVX_ACCOUNT_LOGIN* out, std::string* cause);
  // Check, or Refuse when refusal is non-null (its cause).
  int CheckOrRefuse(const char* address, const char* account, const char* password, int door, const char* source,
                    const std::string* refusal, tagKVX_ACCOUNT_LOGIN* out);

  KVX_SizeConfigUser* m_user;
  std::mutex* m_stateLock;
  KVX_LoginBackoff* m_backoff;

  // Under m_gateLock: takes one of the strangers' budget; else 0 with the
  // time until the next in *waitMs.
  int TakeStrangerCheck(uint64_t nowMs, uint64_t* waitMs);
  // Logs a refused login.
  // existing: user is an existing account's name, how its line holds
  // against other sources' floods (KVX_RefusalLog::NoteLogin).
  static void ReportRefused(int throttled, const char* user, const char* address, const std::string& cause,
                            int existing);
  // 1 when account names the default account, a user record or (with
  // operating-system logons) a system account.
  int IsExistingAccount(const char* account);

  std::mutex m_gateLock;
  std::condition_variable m_gateFree;
  tagGATE m_web;
  tagGATE m_control;
  uint32_t m_strangersRunning = 0;
  // Strangers' budget: checks left (thousandths) when last counted.
  uint64_t m_strangerBudget = static_cast<uint64_t>(kStrangerBurst) * 1000;
  uint64_t m_strangerBudgetAt = 0;
  uint32_t m_strangerRate = kStrangerChecksPerSecond;
  // Counts checks ended: a try told to wait for another's outcome waits
  // for it to move.
  uint64_t m_checksEnded = 0;
};
