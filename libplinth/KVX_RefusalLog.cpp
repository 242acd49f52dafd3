#include "libplinth/KVX_RefusalLog.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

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

std::string KVX_RefusalLog::WithMore(const std::string& line, uint32_t more) {
  if (more == 0) return line;
  return line + " (and " + std::to_string(more) + " more since the last report)";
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
  std::vector<std::string> lines;
  int written = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string key = std::string(kind != nullptr ? kind : "") + '\n' + address;
    auto found = m_entries.find(key);
    if (found != m_entries.end() && found->second.written && nowMs - found->second.reported < kQuietMs) {
      tagENTRY& entry = found->second;
      if (entry.unreported < UINT32_MAX) ++entry.unreported;
      entry.last = line;
    } else if (TakeLine(nowMs)) {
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
              m_leftOut += oldest->second.unreported;
              ++m_leftOutAddresses;
            }
            m_entries.erase(oldest);
          }
        }
        found = m_entries.emplace(std::move(key), tagENTRY()).first;
      }
      tagENTRY& entry = found->second;
      lines.push_back(WithMore(line, entry.unreported));
      entry.written = true;
      entry.reported = nowMs;
      entry.unreported = 0;
      entry.last.clear();
      written = 1;
    } else if (found != m_entries.end()) {
      // The budget is spent: the address's count waits for its next line.
      if (found->second.unreported < UINT32_MAX) ++found->second.unreported;
      found->second.last = line;
    } else {
      if (m_leftOut < UINT32_MAX) ++m_leftOut;
      // Not told apart: an address may be counted more than once.
      if (m_leftOutAddresses < UINT32_MAX) ++m_leftOutAddresses;
    }
    if (nowMs - m_lastFlush >= 1000) FlushLocked(nowMs, &lines);
  }
  Write(lines);
  return written;
}

void KVX_RefusalLog::Flush() { Flush(NowMs()); }

void KVX_RefusalLog::Flush(uint64_t nowMs) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    FlushLocked(nowMs, &lines);
  }
  Write(lines);
}

void KVX_RefusalLog::FlushLocked(uint64_t nowMs, std::vector<std::string>* out) {
  m_lastFlush = nowMs;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    tagENTRY& entry = it->second;
    if (entry.written && nowMs - entry.reported < kQuietMs) {
      ++it;
      continue;
    }
    if (entry.unreported == 0) {
      // Quiet: its next refusal is written at once.
      it = m_entries.erase(it);
      continue;
    }
    if (!TakeLine(nowMs)) {
      ++it;
      continue;
    }
    // The latest refusal stands for itself and those before it.
    out->push_back(WithMore(entry.last, entry.unreported - 1));
    entry.written = true;
    entry.reported = nowMs;
    entry.unreported = 0;
    entry.last.clear();
    ++it;
  }
  if (m_leftOut != 0 && (!m_leftOutWritten || nowMs - m_leftOutReported >= kQuietMs)) {
    char line[200];
    snprintf(line, sizeof line,
             "%" PRIu32 " refusals from %" PRIu32 " addresses were not written one by one since the last report"
             " (at most %" PRIu32 " refusal lines are written a minute)",
             m_leftOut, m_leftOutAddresses, m_linesPerMinute);
    out->push_back(line);
    m_leftOut = 0;
    m_leftOutAddresses = 0;
    m_leftOutWritten = true;
    m_leftOutReported = nowMs;
  }
}

void KVX_RefusalLog::Write(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  Writer writer = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    writer = m_writer;
    context = m_writerContext;
  }
  for (const std::string& line : lines) {
    if (writer != nullptr)
      writer(context, line.c_str());
    else
      KVX_REPORT(KVX_LEVEL_WARNING, "%s", line.c_str());
  }
}
