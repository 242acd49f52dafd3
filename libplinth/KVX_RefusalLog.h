#pragma once
// What a server refuses its peers (logins, connections, requests), written
// to the log so that no flood fills it: at most one line a minute for one
// address and kind of refusal; what comes after that line is counted and
// written with the next one as "(and N more since the last report)", also
// when the address goes quiet (Flush). Each line stands for one refusal and
// the N before it that were not written, so the lines account for every
// refusal.
//
// The whole log is bounded too: at most a set number of such lines a minute
// for all addresses together. Refusals of an address that has no line yet
// while that budget is spent, and the counts of addresses pushed out of the
// bounded table, are summed into one line a minute, which tells how many
// sources it knows of (those pushed out are told apart, the others not).
//
// KVX_PeerLines puts every warning and error a thread reports while it
// serves a peer through the same budget, by the peer's source.
//
// Times are monotonic milliseconds (the steady clock, or given by the
// caller). Any thread; lines are written outside the lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_ReportFilter.h"

class KVX_RefusalLog {
 public:
  static constexpr uint64_t kQuietMs = 60 * 1000;
  static constexpr uint32_t kLinesPerMinute = 120;
  static constexpr size_t kCapacity = 4096;
  // Lines one peer's source may write as they are in a minute; the rest
  // are noted by kind (the place in the code), one a minute each.
  static constexpr uint32_t kPeerLinesPerMinute = 20;
  // Such lines of all sources together in a minute.
  static constexpr uint32_t kPeerLinesAllPerMinute = 1200;

  explicit KVX_RefusalLog(size_t capacity = kCapacity, uint32_t linesPerMinute = kLinesPerMinute)
      : m_capacity(capacity > 0 ? capacity : 1), m_linesPerMinute(linesPerMinute > 0 ? linesPerMinute : 1) {}
  KVX_RefusalLog(const KVX_RefusalLog&) = delete;
  KVX_RefusalLog& operator=(const KVX_RefusalLog&) = delete;

  // The log of the server's refusals on every port.
  static KVX_RefusalLog* Server();

  // One refusal of kind from address; line says what it was, whole. 1 when
  // it was written now, 0 when it is left to a later line.
  int Note(const char* kind, const std::string& address, const std::string& line);
  int Note(const char* kind, const std::string& address, const std::string& line, uint64_t nowMs);
  // The same for a line of another level (KVX_LEVEL_...; Note's lines are
  // warnings); the line that sums it up keeps its level.
  int NoteAt(uint32_t level, const char* kind, const std::string& address, const std::string& line);
  int NoteAt(uint32_t level, const char* kind, const std::string& address, const std::string& line, uint64_t nowMs);
  // A refused login of name (a failed password check, or a try refused in
  // a wait) from source: as Note, and the line summing a source's refusals
  // names the names tried: those of existing accounts first and every one
  // of them, then others (kNamesKept, then how many more). A source that
  // tries kAccountsPerLine existing names before its next line has that
  // line written then: an account's name is never summed away, and a line
  // stays short. existing: name
  // is an existing account's: kNamedAlways, the line is written however
  // much of the whole log's budget others spent (still at most one a
  // minute for the source and kind), so no flood hides a guess at an
  // account (for checked tries and sources that logged in before, whose
  // number the login checks bound); kNamed, from a budget of its own
  // (kNamedLinesPerMinute), apart from that of other refusals (for tries
  // refused unchecked from sources never seen, which come by the thousand).
  static constexpr int kNamed = 1;
  static constexpr int kNamedAlways = 2;
  static constexpr uint32_t kNamedLinesPerMinute = 240;
  int NoteLogin(const char* kind, const std::string& source, const std::string& name, int existing,
                const std::string& line);
  int NoteLogin(const char* kind, const std::string& source, const std::string& name, int existing,
                const std::string& line, uint64_t nowMs);
  // An accepted login or its end ("Connected: ...", "Disconnected: ..."), an
  // information line: kAcceptedLinesPerMinute of each kind a minute for one
  // source (its KVX_LoginBackoff::AddressKey) and for one account are
  // written as they are, the rest at most one a minute with the count, for
  // the source that spent its lines or else for the account (so a new
  // address does not start afresh). 1 when written now.
  static constexpr uint32_t kAcceptedLinesPerMinute = 10;
  static constexpr size_t kNamesKept = 8;
  static constexpr size_t kAccountsPerLine = 32;
  int NoteAccepted(const std::string& source, const std::string& account, const std::string& line);
  int NoteAccepted(const std::string& source, const std::string& account, const std::string& line, uint64_t nowMs);
  // For KVX_PeerLines: 1 when source may write one more line as it is
  // (kPeerLinesPerMinute a minute for one source, kPeerLinesAllPerMinute
  // for all), and it is counted; 0 when the line is to be noted instead.
  int TakePeerLine(const std::string& source, uint64_t nowMs);

  // Writes the counts of addresses quiet for a minute since their last line
  // (as far as the budget goes) and the sum of those left out. Called now
  // and then by the server, and by Note at most once a second.
  void Flush();
  void Flush(uint64_t nowMs);

  // At the server's stop: every count still held back is written, whatever
  // the budget and however recent its source's last line, so none is lost.
  void FlushAll();

  // Where lines go (tests); null: the report function, as warnings.
  using Writer = void (*)(void* context, const char* line);
  void SetWriter(Writer writer, void* context);

 private:
  struct tagENTRY {
    bool written = false;
    // When its last line was written.
    uint64_t reported = 0;
    uint32_t unreported = 0;
    // The latest refusal not written, and its level.
    std::string last;
    uint32_t lastLevel = KVX_LEVEL_WARNING;
    // Names of the refusals not written (NoteLogin): of existing accounts
    // (all of them), of others (kNamesKept), and how many more.
    std::vector<std::string> accounts;
    std::vector<std::string> names;
    uint32_t moreNames = 0;
    // The most one of them was under an existing account's name (kNamed,
    // kNamedAlways): how its sum is written.
    int existing = 0;
  };
  using Lines = std::vector<std::pair<uint32_t, std::string>>;

  // Under m_lock: a line may be written in this minute (and is counted).
  bool TakeLine(uint64_t nowMs);
  // Under m_lock: the pending lines of quiet entries into out.
  void FlushLocked(uint64_t nowMs, Lines* out, bool all = false);
  void Write(const Lines& lines);
  // Under m_lock: entry's line was written at nowMs; its sum starts afresh.
  static void ClearSum(tagENTRY* entry, uint64_t nowMs);
  // Under m_lock: an existing account's name among the refusals left out.
  void KeepLeftOutAccount(const std::string& account);
  static std::string WithMore(const std::string& line, uint32_t more, const tagENTRY* names = nullptr);
  int NoteLocked(uint32_t level, const char* kind, const std::string& address, const std::string& line,
                 const std::string* name, int existing, uint64_t nowMs, Lines* lines);
  // Under m_lock: a line of a source's refusal at existing's rank may be
  // written now, beside the budget (TakeLine) when that is spent.
  bool TakeRanked(int existing, uint64_t nowMs);
  uint64_t m_namedMinuteStart = 0;
  bool m_namedStarted = false;
  uint32_t m_namedThisMinute = 0;
  // Under m_lock: one more line of key in its minute, at most perMinute.
  bool TakeCounted(const std::string& key, uint32_t perMinute, uint64_t nowMs);

  std::mutex m_lock;
  std::map<std::string, tagENTRY> m_entries;
  struct tagSOURCE {
    uint64_t minuteStart = 0;
    uint32_t lines = 0;
  };
  std::map<std::string, tagSOURCE> m_sources;
  bool m_peerStarted = false;
  uint64_t m_peerMinuteStart = 0;
  uint32_t m_peerLinesThisMinute = 0;
  size_t m_capacity;
  uint32_t m_linesPerMinute;
  bool m_started = false;
  uint64_t m_minuteStart = 0;
  uint32_t m_linesThisMinute = 0;
  uint64_t m_lastFlush = 0;
  // Refusals not written one by one: those of entries pushed out of the
  // table (each entry one source), and those of sources not told apart.
  uint32_t m_leftOutKept = 0;
  uint32_t m_leftOutSources = 0;
  uint32_t m_leftOutUntold = 0;
  // Existing accounts' names among the refusals left out: named in the sum.
  std::vector<std::string> m_leftOutAccounts;
  bool m_leftOutWritten = false;
  uint64_t m_leftOutReported = 0;
  Writer m_writer = nullptr;
  void* m_writerContext = nullptr;
};

// While it stands, the warnings and errors its thread reports go through
// the server's refusal log as lines of source (what the peer is counted by:
// KVX_LoginBackoff::AddressKey of its address, with its account once it
// has logged in): a few a minute are written as they are, then at most one
// a minute for one source and kind of line (the format it was made with),
// the rest counted; other levels pass. So no sequence of requests makes
// the server write more than a few lines a minute for one source, whatever
// the operation. Scopes nest; the inner one holds.
class KVX_PeerLines {
 public:
  explicit KVX_PeerLines(const std::string& source, KVX_RefusalLog* log = KVX_RefusalLog::Server());
  ~KVX_PeerLines();
  KVX_PeerLines(const KVX_PeerLines&) = delete;
  KVX_PeerLines& operator=(const KVX_PeerLines&) = delete;

  // The account of the scope standing on this thread, once its peer has
  // logged in (its lines are then counted by address and account).
  static void SetAccount(const char* account);

 private:
  static int Filter(void* context, uint32_t level, const char* format, const char* text);

  std::string m_source;
  std::string m_key;
  KVX_RefusalLog* m_log;
  tagKVX_REPORT_FILTER m_previous;
  KVX_PeerLines* m_outer;
};
