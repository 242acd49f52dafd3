/*
 * Tests a text against one operator and its value. Init decides how the value is kept: compiled
 * patterns for the regular expression operators, upper-case text for the others; Test then picks
 * the routine by m_op. Test is const, yet it marks patterns that reach their limits through
 * atomics, in the pattern and in the cost record behind m_cost, which several texts may share.
 * Init and Clear replace what Test reads without a lock, so neither may run during a test.
 */
#include "libqvmodel/rules/KVX_RuleText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <chrono>
#include <cstring>

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_OthersRead.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/rules/KVX_SearchRule.h"

namespace {

// Folds a-z only, whatever the locale, so the bytes of multi-byte UTF-8 characters stay unchanged.
inline unsigned char Up(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Position after the UTF-8 character that starts at i.
inline size_t NextChar(const char* text, size_t length, size_t i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  ++i;
  // Valid UTF-8 leads run from 0xC2 to 0xF4; 0xE2 0x82 0xAC moves on by 3. A character cut short
  // ends at the first byte that is no continuation, so the position moves by at least one byte and
  // not past length.
  if (lead >= 0xC2 && lead <= 0xF4) {
    size_t follow = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    while (follow-- > 0 && i < length && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

}  // namespace

KVX_RuleText::KVX_RuleText() = default;
KVX_RuleText::~KVX_RuleText() = default;

uint32_t KVX_RuleText::GetTextOpMask() {
  return (1u << KVX_OP_EQ) | (1u << KVX_OP_NE) | (1u << KVX_OP_BW) | (1u << KVX_OP_NB) |
         (1u << KVX_OP_CS) | (1u << KVX_OP_NC) | (1u << KVX_OP_EW) | (1u << KVX_OP_NS) |
         (1u << KVX_OP_REGEX) | (1u << KVX_OP_WILDCARD) | (1u << KVX_OP_EMPTY) |
         (1u << KVX_OP_NOTEMPTY) | (1u << KVX_OP_REGEX_FILE);
}

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
int KVX_RuleText::IsTextOp(uint32_t op) { return (op < 32 && (GetTextOpMask() & (1u << op))) ? 1 : 0; }

void KVX_RuleText::Clear() {
  m_ready = 0;
  m_upper.clear();
  m_label.clear();
  m_patterns.clear();
  // Only the text's own counters are reset. A shared record also holds the counts of other rules,
  // so it is left alone.
  m_ownCost.Reset();
}

int KVX_RuleText::Init(uint32_t op, const char* value, int asOthers, KVX_RuleCost* cost) {
  Clear();
  // The pointer is kept, so a record passed in must outlive the tests made with this text.
  m_cost = cost != nullptr ? cost : &m_ownCost;
  if (!IsTextOp(op)) return 0;
  m_op = op;
  if (value == nullptr) value = "";
  if (op == KVX_OP_REGEX) {
    char error[KVX_NAME_SIZE] = "";
    auto regex = KVX_Regex::Compile(value, 0, error, sizeof(error));
    if (!regex) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: invalid regular expression - %s", error);
      return 0;
    }
    auto pattern = std::make_unique<Pattern>();
    pattern->regex = std::move(regex);
    m_patterns.push_back(std::move(pattern));
    m_label = value;
  } else if (op == KVX_OP_REGEX_FILE) {
    if (!LoadPatternFile(value, asOthers)) return 0;
    m_label = value;
  } else {
    // Folding the value once here leaves only the subject to be folded in each test.
    m_upper = value;
    for (char& c : m_upper) c = static_cast<char>(Up(static_cast<unsigned char>(c)));
  }
  m_ready = 1;
  return 1;
}

// Appends one pattern for each non-empty line and relies on Init having emptied m_patterns. A file
// without patterns is accepted, and then no text matches.
int KVX_RuleText::LoadPatternFile(const char* path, int asOthers) {
  auto report = KVX_REPORT;
  int fd = -1;
  if (asOthers) {
    uint32_t code = 0;
    if (!KVX_OpenForOthers(path, 1, &fd, &code)) {
      report(KVX_LEVEL_ERROR,
             "KVX_SearchRule::Init: cannot read regular expression file %s (ERR:%" PRIu32
             "): it is read only where any local user without special rights may read it",
             path, code);
      return 0;
    }
    if (fd < 0) {
      report(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: not a regular file - %s", path);
      return 0;
    }
  } else {
    // Read as its user's own will (the administrator's, or the tool's
    // user's): only a file of his own or root's, in folders no one else
    // may write, never through a link.
    KVX_OwnFileRule rule;
    rule.what = "pattern file";
    std::string why;
    fd = KVX_OpenOwnFile(path, rule, &why);
    if (fd < 0) {
      report(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: cannot read regular expression file %s: %s", path, why.c_str());
      return 0;
    }
  }
  if (fd < 0) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: cannot read regular expression file %s (ERR:%d)", path, errno);
    return 0;
  }
  struct stat st {};
  // Checks the open descriptor and not the path, so the check and the read concern the same file.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    report(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: not a regular file - %s", path);
    return 0;
  }
  // Read one byte more than allowed so that a file grown since fstat is caught too.
  std::string content;
  content.resize(KVX_REGEX_FILE_MAX_SIZE + 1);
  size_t total = 0;
  // One read may return less than asked for, so it is repeated until the end of the file or a full
  // buffer.
  while (total < content.size()) {
    ssize_t n = read(fd, content.data() + total, content.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may change errno.
      int code = errno;
      close(fd);
      report(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: cannot read regular expression file %s (ERR:%d)", path, code);
      return 0;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  close(fd);
  if (total > KVX_REGEX_FILE_MAX_SIZE) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: regular expression file too large - %s", path);
    return 0;
  }
  content.resize(total);
  uint32_t line = 0;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    // Empty lines count too, so the number in a message is the line's place in the file, and the
    // limit is on lines, not patterns.
    ++line;
    if (line > KVX_REGEX_FILE_MAX_LINES) {
      report(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: too many lines in regular expression file - %s", path);
      m_patterns.clear();
      return 0;
    }
    size_t length = end - start;
    // Drops the carriage return of a CR LF line end, which would otherwise become part of the
    // pattern.
    if (length > 0 && content[start + length - 1] == '\r') --length;
    if (length > 0) {
      // The file's text is never quoted: it may be anything the server can read.
      auto regex = KVX_Regex::Compile(content.data() + start, length, 0, nullptr, 0);
      if (!regex) {
        report(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: invalid regular expression in %s, line %" PRIu32, path, line);
        // Drops the patterns of the earlier lines, so a refused file leaves nothing half loaded.
        m_patterns.clear();
        return 0;
      }
      auto pattern = std::make_unique<Pattern>();
      pattern->regex = std::move(regex);
      pattern->line = line;
      m_patterns.push_back(std::move(pattern));
    }
    start = end + 1;
  }
  return 1;
}

int KVX_RuleText::FindNoCase(const char* subject, size_t length) const {
  const size_t n = m_upper.size();
  // An empty value is found in every text, even an empty one: "contains" then passes and its
  // negation fails.
  if (n == 0) return 1;
  if (n > length) return 0;
  const unsigned char first = static_cast<unsigned char>(m_upper[0]);
  for (size_t i = 0; i + n <= length; ++i) {
    if (Up(static_cast<unsigned char>(subject[i])) != first) continue;
    size_t k = 1;
    while (k < n && Up(static_cast<unsigned char>(subject[i + k])) == static_cast<unsigned char>(m_upper[k])) ++k;
    if (k == n) return 1;
  }
  return 0;
}

// Walks both texts once and goes back only to the last '*', which needs no recursion. With "*AB"
// and "aab", the star first takes nothing and 'A' matches the first 'a'; 'B' then fails on the
// second 'a', so the star takes one character, p returns to 1, and "ab" matches to the end. An
// earlier '*' need not be tried again, because the last one can take up whatever it would have.
int KVX_RuleText::MatchWildcard(const char* subject, size_t length) const {
  const char* pattern = m_upper.data();
  const size_t patternLength = m_upper.size();
  size_t p = 0, s = 0;
  size_t starP = SIZE_MAX, starS = 0;
  while (s < length) {
    if (p < patternLength && pattern[p] == '*') {
      starP = ++p;
      starS = s;
    } else if (p < patternLength && pattern[p] == '?') {
      ++p;
      s = NextChar(subject, length, s);
    } else if (p < patternLength && Up(static_cast<unsigned char>(subject[s])) == static_cast<unsigned char>(pattern[p])) {
      ++p;
      ++s;
    } else if (starP != SIZE_MAX) {
      // Let the last '*' take one more character and try again after it.
      starS = NextChar(subject, length, starS);
      s = starS;
      p = starP;
    } else {
      return 0;
    }
  }
  while (p < patternLength && pattern[p] == '*') ++p;
  // Pattern left over here, such as a '?', means that the subject was too short.
  return p == patternLength ? 1 : 0;
}

uint32_t KVX_RuleText::GetGivenUpCount() const {
  uint32_t count = 0;
  for (const auto& pattern : m_patterns) count += pattern->givenUp.load(std::memory_order_relaxed) ? 1 : 0;
  return count;
}

void KVX_RuleText::GiveUp(const Pattern& pattern) const {
  // The exchange lets just one of several threads count a pattern that they all saw reach its
  // limit.
  if (pattern.givenUp.exchange(1) != 0) return;
  // One line for the list however many follow: a count ends the run.
  if (m_cost->givenUp.fetch_add(1) != 0) return;
  if (pattern.line != 0)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "KVX_SearchRule::Evaluate: regular expression limit reached - %s, line %" PRIu32
               "; the pattern is given up for this run (counted as no match)",
               m_label.c_str(), pattern.line);
  else
    KVX_REPORT(KVX_LEVEL_WARNING,
               "KVX_SearchRule::Evaluate: regular expression limit reached - %s; the pattern is given up for this "
               "run (counted as no match)",
               m_label.c_str());
}

int KVX_RuleText::TestPatterns(const char* subject, size_t length, KVX_Event* stop, uint32_t* error) const {
  using Clock = std::chrono::steady_clock;
  // A pattern may take up to its match limit on a name: the stop is looked
  // at before each, and the clock every few.
  const bool timed = m_patterns.size() > 8;
  // With 8 patterns or fewer the clock is not read and no budget applies.
  const Clock::time_point started = timed ? Clock::now() : Clock::time_point();
  uint32_t tried = 0;
  for (const auto& pattern : m_patterns) {
    if (pattern->givenUp.load(std::memory_order_relaxed)) continue;
    // Wait(0) asks without blocking. A stop returns 0 just like a failed match, so the caller must
    // look at *error, which is written only here and so has to be set beforehand.
    if (stop != nullptr && stop->Wait(0) == KVX_WAIT_OK) {
      if (error != nullptr) *error = KVX_ERR_STOPPED;
      return 0;
    }
    // Of 20 patterns not given up, the clock is read before the 8th and the 16th, so the budget
    // can be overrun by the patterns between two looks.
    if (timed && (++tried & 7) == 0 &&
        Clock::now() - started > std::chrono::milliseconds(m_cost->fileBudgetMs)) {
      if (m_cost->cutFiles.fetch_add(1) == 0)
        KVX_REPORT(KVX_LEVEL_WARNING,
                   "KVX_SearchRule::Evaluate: the patterns of %s took longer than %" PRIu32
                   " ms on one name (%.*s); the rest were not tried there, and such a name counts as no match",
                   m_label.c_str(), m_cost->fileBudgetMs, static_cast<int>(std::min<size_t>(length, 200)),
                   subject != nullptr ? subject : "");
      return 0;
    }
    const int rc = pattern->regex->Match(subject, length);
    if (rc == KVX_REGEX_MATCH) return 1;
    // Only this pattern is given up; a later one can still match the same text.
    if (rc == KVX_REGEX_LIMIT) GiveUp(*pattern);
  }
  return 0;
}

int KVX_RuleText::Test(const char* subject, size_t length, KVX_Event* stop, uint32_t* error) const {
  // A text that is not ready passes nothing, not even under the negated operators.
  if (!m_ready) return 0;
  if (subject == nullptr) length = 0;
  const size_t n = m_upper.size();
  // Reads n bytes from offset, so each use checks length first. For "ends with" that check also
  // keeps length - n from wrapping: value ".txt" has n = 4, and "A.TXT" with length 5 is compared
  // from offset 1.
  auto equalNoCase = [&](size_t offset) {
    for (size_t i = 0; i < n; ++i)
      if (Up(static_cast<unsigned char>(subject[offset + i])) != static_cast<unsigned char>(m_upper[i])) return 0;
    return 1;
  };
  switch (m_op) {
    case KVX_OP_EQ: return (length == n && equalNoCase(0)) ? 1 : 0;
    // The negated forms are exact opposites, so a subject shorter than the value passes them.
    case KVX_OP_NE: return (length == n && equalNoCase(0)) ? 0 : 1;
    case KVX_OP_BW: return (length >= n && equalNoCase(0)) ? 1 : 0;
    case KVX_OP_NB: return (length >= n && equalNoCase(0)) ? 0 : 1;
    case KVX_OP_EW: return (length >= n && equalNoCase(length - n)) ? 1 : 0;
    case KVX_OP_NS: return (length >= n && equalNoCase(length - n)) ? 0 : 1;
    case KVX_OP_CS: return FindNoCase(subject, length);
    case KVX_OP_NC: return FindNoCase(subject, length) ? 0 : 1;
    case KVX_OP_WILDCARD: return MatchWildcard(subject, length);
    case KVX_OP_EMPTY: return length == 0 ? 1 : 0;
    case KVX_OP_NOTEMPTY: return length != 0 ? 1 : 0;
    case KVX_OP_REGEX:
    case KVX_OP_REGEX_FILE:
      return TestPatterns(subject, length, stop, error);
    default: return 0;
  }
}

// Each step moves at least one byte, so the loop ends even on malformed text.
uint32_t KVX_RuleText::CountChars(const char* text, size_t length) {
  uint32_t count = 0;
  for (size_t i = 0; i < length; i = NextChar(text, length, i)) ++count;
  return count;
}
