#include "libplinth/KVX_RefusalLog.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "libplinth/KVX_Report.h"

namespace {

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

KVX_RefusalLog* KVX_RefusalLog::Server() {
  static KVX_RefusalLog log;
  return &log;
}

void KVX_RefusalLog::SetWriter(Writer writer, void* context) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_writer = writer;
  m_writerContext = context;
}

std::string KVX_RefusalLog::WithMore(const std::string& line, uint32_t more, const tagENTRY* names) {
  if (more == 0) return line;
  std::string count = " (and " + std::to_string(more) + " more since the last report";
  if (names != nullptr && names->accounts.size() + names->names.size() + names->moreNames > 1) {
    count += "; names tried: ";
    // Existing accounts' names first: those are what a reader looks for.
    bool first = true;
    for (const auto* list : {&names->accounts, &names->names}) {
      for (const std::string& name : *list) {
        count += (first ? "\"" : ", \"") + name + "\"";
        first = false;
      }
    }
    if (names->moreNames != 0) count += " and " + std::to_string(names->moreNames) + " more";
  }
  count += ")";
  // The count belongs to the sentence: it goes before its full stop.
  if (!line.empty() && line.back() == '.') return line.substr(0, line.size() - 1) + count + ".";
  return line + count;
}

void KVX_RefusalLog::ClearSum(tagENTRY* entry, uint64_t nowMs) {
  entry->written = true;
  entry->reported = nowMs;
  entry->unreported = 0;
  entry->last.clear();
  entry->accounts.clear();
  entry->names.clear();
  entry->moreNames = 0;
  entry->existing = 0;
}

void KVX_RefusalLog::KeepLeftOutAccount(const std::string& account) {
  if (std::find(m_leftOutAccounts.begin(), m_leftOutAccounts.end(), account) != m_leftOutAccounts.end()) return;
  try {
    m_leftOutAccounts.push_back(account);
  } catch (const std::bad_alloc&) {
  }
}

bool KVX_RefusalLog::TakeRanked(int existing, uint64_t nowMs) {
  if (TakeLine(nowMs)) return true;
  if (existing >= kNamedAlways) return true;
  if (existing != kNamed) return false;
  if (!m_namedStarted || nowMs - m_namedMinuteStart >= kQuietMs) {
    m_namedStarted = true;
    m_namedMinuteStart = nowMs;
    m_namedThisMinute = 0;
  }
  if (m_namedThisMinute >= kNamedLinesPerMinute) return false;
  ++m_namedThisMinute;
  return true;
}

bool KVX_RefusalLog::TakeCounted(const std::string& key, uint32_t perMinute, uint64_t nowMs) {
  auto found = m_sources.find(key);
  if (found == m_sources.end()) {
    if (m_sources.size() >= m_capacity) {
      for (auto it = m_sources.begin(); it != m_sources.end();)
        it = nowMs - it->second.minuteStart >= kQuietMs ? m_sources.erase(it) : std::next(it);
      if (m_sources.size() >= m_capacity) return false;
    }
    found = m_sources.emplace(key, tagSOURCE()).first;
    found->second.minuteStart = nowMs;
  }
  tagSOURCE& counted = found->second;
  if (nowMs - counted.minuteStart >= kQuietMs) {
    counted.minuteStart = nowMs;
    counted.lines = 0;
  }
  if (counted.lines >= perMinute) return false;
  ++counted.lines;
  return true;
}

bool KVX_RefusalLog::TakeLine(uint64_t nowMs) {
  if (!m_started || nowMs - m_minuteStart >= kQuietMs) {
    m_started = true;
    m_minuteStart = nowMs;
    m_linesThisMinute = 0;
  }
  if (m_linesThisMinute >= m_linesPerMinute) return false;
  ++m_linesThisMinute;
  return true;
}

int KVX_RefusalLog::Note(const char* kind, const std::string& address, const std::string& line) {
  return Note(kind, address, line, NowMs());
}

int KVX_RefusalLog::Note(const char* kind, const std::string& address, const std::string& line, uint64_t nowMs) {
  return NoteAt(KVX_LEVEL_WARNING, kind, address, line, nowMs);
}

int KVX_RefusalLog::NoteAt(uint32_t level, const char* kind, const std::string& address, const std::string& line) {
  return NoteAt(level, kind, address, line, NowMs());
}

int KVX_RefusalLog::NoteAt(uint32_t level, const char* kind, const std::string& address, const std::string& line,
                           uint64_t nowMs) {
  Lines lines;
  int written = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    written = NoteLocked(level, kind, address, line, nullptr, 0, nowMs, &lines);
  }
  Write(lines);
  return written;
}

int KVX_RefusalLog::NoteLogin(const char* kind, const std::string& source, const std::string& name, int existing,
                              const std::string& line) {
  return NoteLogin(kind, source, name, existing, line, NowMs());
}

int KVX_RefusalLog::NoteLogin(const char* kind, const std::string& source, const std::string& name, int existing,
                              const std::string& line, uint64_t nowMs) {
  Lines lines;
  int written = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    written = NoteLocked(KVX_LEVEL_WARNING, kind, source, line, &name, existing, nowMs, &lines);
  }
  Write(lines);
  return written;
}

int KVX_RefusalLog::NoteAccepted(const std::string& source, const std::string& account, const std::string& line) {
  return NoteAccepted(source, account, line, NowMs());
}

int KVX_RefusalLog::NoteAccepted(const std::string& source, const std::string& account, const std::string& line,
                                 uint64_t nowMs) {
  Lines lines;
  int written = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Both the source and the account must have lines left: a login loop
    // is held by its account wherever it comes from.
    // Each kind of line ("Connected", "Disconnected") counts and sums its
    // own, so the two stay in step.
    const std::string kind = "accepted " + line.substr(0, line.find(':'));
    const bool bySource = TakeCounted(kind + "\nfrom " + source, kAcceptedLinesPerMinute, nowMs);
    const bool byAccount = bySource && TakeCounted(kind + "\nuser " + account, kAcceptedLinesPerMinute, nowMs);
    if (byAccount) {
      lines.emplace_back(KVX_LEVEL_INFO, line);
      written = 1;
    } else {
      // Summed for the source that spent its lines, else for the account
      // (wherever it comes from). Logins are bounded by the accounts and
      // their checks: the sums come whatever the refusals spent.
      written = NoteLocked(KVX_LEVEL_INFO, kind.c_str(), bySource ? "user " + account : "from " + source, line,
                           nullptr, kNamedAlways, nowMs, &lines);
    }
  }
  Write(lines);
  return written;
}

int KVX_RefusalLog::NoteLocked(uint32_t level, const char* kind, const std::string& address, const std::string& line,
                               const std::string* name, int existing, uint64_t nowMs, Lines* lines) {
  int written = 0;
  std::string key = std::string(kind != nullptr ? kind : "") + '\n' + address;
  auto found = m_entries.find(key);
  auto keepName = [&](tagENTRY* entry) {
    entry->existing = std::max(entry->existing, existing);
    if (name == nullptr) return;
    // Every existing account's name is kept: there are only so many, and
    // kAccountsPerLine of them bring the line (below).
    std::vector<std::string>& list = existing != 0 ? entry->accounts : entry->names;
    if (std::find(list.begin(), list.end(), *name) != list.end()) return;
    if (existing != 0 || list.size() < kNamesKept) {
      try {
        list.push_back(*name);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    if (entry->moreNames < UINT32_MAX) ++entry->moreNames;
  };
  // The sum of entry, with this refusal, is written now: it names as many
  // existing accounts as a line may hold.
  auto writeFull = [&](tagENTRY* entry) {
    if (entry->accounts.size() < kAccountsPerLine) return;
    lines->emplace_back(entry->lastLevel, WithMore(entry->last, entry->unreported - 1, entry));
    ClearSum(entry, nowMs);
    written = 1;
  };
  if (found != m_entries.end() && found->second.written && nowMs - found->second.reported < kQuietMs) {
    tagENTRY& entry = found->second;
    if (entry.unreported < UINT32_MAX) ++entry.unreported;
    entry.last = line;
    entry.lastLevel = level;
    keepName(&entry);
    writeFull(&entry);
  } else if (TakeRanked(existing, nowMs)) {
    if (found == m_entries.end()) {
      if (m_entries.size() >= m_capacity) {
        // Quiet entries with nothing left to write go first, then the one
        // written longest ago; what it still counted is summed up.
        for (auto it = m_entries.begin(); it != m_entries.end();)
          it = it->second.unreported == 0 && nowMs - it->second.reported >= kQuietMs ? m_entries.erase(it)
                                                                                     : std::next(it);
        while (m_entries.size() >= m_capacity) {
          auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a.second.reported < b.second.reported;
          });
          if (oldest->second.unreported != 0) {
            for (const std::string& account : oldest->second.accounts) KeepLeftOutAccount(account);
            m_leftOutKept = oldest->second.unreported > UINT32_MAX - m_leftOutKept ? UINT32_MAX
                                                                                  : m_leftOutKept + oldest->second.unreported;
            if (m_leftOutSources < UINT32_MAX) ++m_leftOutSources;
          }
          m_entries.erase(oldest);
        }
      }
      found = m_entries.emplace(std::move(key), tagENTRY()).first;
    }
    tagENTRY& entry = found->second;
    // The refusals it stands for with this one, their names included.
    if (entry.unreported != 0) keepName(&entry);
    lines->emplace_back(level, WithMore(line, entry.unreported, &entry));
    ClearSum(&entry, nowMs);
    written = 1;
  } else if (found != m_entries.end()) {
    // The budget is spent: the address's count waits for its next line.
    if (found->second.unreported < UINT32_MAX) ++found->second.unreported;
    found->second.last = line;
    found->second.lastLevel = level;
    keepName(&found->second);
    writeFull(&found->second);
  } else {
    // Its source is not kept: the sum cannot tell how many there were,
    // but names the existing accounts tried.
    if (m_leftOutUntold < UINT32_MAX) ++m_leftOutUntold;
    if (name != nullptr && existing != 0) KeepLeftOutAccount(*name);
  }
  if (nowMs - m_lastFlush >= 1000 || m_leftOutAccounts.size() >= kAccountsPerLine) FlushLocked(nowMs, lines);
  return written;
}

int KVX_RefusalLog::TakePeerLine(const std::string& source, uint64_t nowMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_sources.find(source);
  if (found == m_sources.end()) {
    if (m_sources.size() >= m_capacity) {
      for (auto it = m_sources.begin(); it != m_sources.end();)
        it = nowMs - it->second.minuteStart >= kQuietMs ? m_sources.erase(it) : std::next(it);
      // Every source is busy this minute: the line is noted as a refusal.
      if (m_sources.size() >= m_capacity) return 0;
    }
    found = m_sources.emplace(source, tagSOURCE()).first;
    found->second.minuteStart = nowMs;
  }
  tagSOURCE& counted = found->second;
  if (nowMs - counted.minuteStart >= kQuietMs) {
    counted.minuteStart = nowMs;
    counted.lines = 0;
  }
  if (counted.lines >= kPeerLinesPerMinute) return 0;
  // All sources together have a budget of their own, apart from the
  // refusals' lines: a flood of refusals does not silence the lines of
  // the peers that use the server.
  if (!m_peerStarted || nowMs - m_peerMinuteStart >= kQuietMs) {
    m_peerStarted = true;
    m_peerMinuteStart = nowMs;
    m_peerLinesThisMinute = 0;
  }
  if (m_peerLinesThisMinute >= kPeerLinesAllPerMinute) return 0;
  ++m_peerLinesThisMinute;
  ++counted.lines;
  return 1;
}

void KVX_RefusalLog::Flush() { Flush(NowMs()); }

void KVX_RefusalLog::Flush(uint64_t nowMs) {
  Lines lines;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    FlushLocked(nowMs, &lines);
  }
  Write(lines);
}

void KVX_RefusalLog::FlushAll() {
  Lines lines;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    FlushLocked(NowMs(), &lines, true);
  }
  Write(lines);
}

void KVX_RefusalLog::FlushLocked(uint64_t nowMs, Lines* out, bool all) {
  m_lastFlush = nowMs;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    tagENTRY& entry = it->second;
    if (!all && entry.written && nowMs - entry.reported < kQuietMs) {
      ++it;
      continue;
    }
    if (entry.unreported == 0) {
      // Quiet: its next refusal is written at once.
      it = m_entries.erase(it);
      continue;
    }
    if (!all && !TakeRanked(entry.existing, nowMs)) {
      ++it;
      continue;
    }
    // The latest refusal stands for itself and those before it.
    out->emplace_back(entry.lastLevel, WithMore(entry.last, entry.unreported - 1, &entry));
    ClearSum(&entry, nowMs);
    ++it;
  }
  const uint64_t leftOut = static_cast<uint64_t>(m_leftOutKept) + m_leftOutUntold;
  if (leftOut != 0 && (all || !m_leftOutWritten || nowMs - m_leftOutReported >= kQuietMs ||
                       m_leftOutAccounts.size() >= kAccountsPerLine)) {
    // Says only what is known: sources pushed out of the table are told
    // apart, the others were never kept.
    std::string line = std::to_string(leftOut) + " refusals were not written one by one since the last report (";
    if (m_leftOutKept != 0)
      line += std::to_string(m_leftOutKept) + " from " + std::to_string(m_leftOutSources) +
              (m_leftOutSources == 1 ? " source" : " sources") +
              " told apart: an address, an IPv6 /64 or a local user at an address, once for each kind of refusal";
    if (m_leftOutKept != 0 && m_leftOutUntold != 0) line += "; ";
    if (m_leftOutUntold != 0) line += std::to_string(m_leftOutUntold) + " from sources not told apart";
    for (size_t i = 0; i < m_leftOutAccounts.size(); ++i)
      line += (i == 0 ? "; names of existing accounts tried: \"" : ", \"") + m_leftOutAccounts[i] + "\"";
    line += "; at most " + std::to_string(m_linesPerMinute) + " refusal lines are written a minute)";
    out->emplace_back(KVX_LEVEL_WARNING, std::move(line));
    m_leftOutKept = 0;
    m_leftOutSources = 0;
    m_leftOutUntold = 0;
    m_leftOutAccounts.clear();
    m_leftOutWritten = true;
    m_leftOutReported = nowMs;
  }
}

void KVX_RefusalLog::Write(const Lines& lines) {
  if (lines.empty()) return;
  Writer writer = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    writer = m_writer;
    context = m_writerContext;
  }
  // The lines are the budget's own: a peer's scope on this thread must not
  // take them back in.
  KVX_ReportFilterPause pause;
  for (const auto& line : lines) {
    if (writer != nullptr)
      writer(context, line.second.c_str());
    else
      KVX_REPORT(line.first, "%s", line.second.c_str());
  }
}

namespace {

thread_local KVX_PeerLines* t_peerLines = nullptr;

}  // namespace

KVX_PeerLines::KVX_PeerLines(const std::string& source, KVX_RefusalLog* log)
    : m_source(source), m_key(source), m_log(log), m_outer(t_peerLines) {
  t_peerLines = this;
  m_previous = KVX_SetThreadReportFilter({&KVX_PeerLines::Filter, this});
}

KVX_PeerLines::~KVX_PeerLines() {
  KVX_SetThreadReportFilter(m_previous);
  t_peerLines = m_outer;
}

void KVX_PeerLines::SetAccount(const char* account) {
  KVX_PeerLines* scope = t_peerLines;
  if (scope == nullptr) return;
  scope->m_key = scope->m_source;
  if (account != nullptr && *account != 0) scope->m_key.append(" user ").append(account);
}

int KVX_PeerLines::Filter(void* context, uint32_t level, const char* format, const char* text) {
  if (level < KVX_LEVEL_WARNING || context == nullptr) return 0;
  auto* scope = static_cast<KVX_PeerLines*>(context);
  if (scope->m_log == nullptr) return 0;
  const uint64_t nowMs = NowMs();
  if (scope->m_log->TakePeerLine(scope->m_key, nowMs)) return 0;
  // One kind per place in the code that reports: a peer that varies what
  // it sends still meets the same budget.
  const std::string kind = std::string("peer-line\n") + format;
  scope->m_log->NoteAt(level, kind.c_str(), scope->m_key, text, nowMs);
  return 1;
}
