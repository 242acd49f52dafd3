/*
 * Decides whether a file's content holds a given byte sequence. The pattern is kept as the text it
 * was set with; CheckValues tests it, and Prepare turns it into m_needle, the bytes Search
 * compares. Match opens the file, lets Search report found, not found or failed, and turns the
 * result round for KVX_OP_NE and KVX_OP_NC. Prepare has to run after the last change of the
 * pattern and before Match, since Search takes m_needle to hold at least one byte.
 */
#include "libqvmodel/rules/KVX_SearchRuleContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_OthersRead.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"

namespace {

inline unsigned char Up(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int IsStopped(KVX_Event* stopEvent) { return stopEvent != nullptr && stopEvent->Wait(0) == KVX_WAIT_OK; }

// Reads up to size bytes at offset; the count read, or -1 with errno.
ssize_t ReadAt(int fd, unsigned char* buffer, size_t size, uint64_t offset) {
  size_t total = 0;
  while (total < size) {
    // pread may deliver less than asked, so the loop goes on until the buffer is full or the file
    // ends. A count below size therefore means end of file, which Search relies on for a fixed
    // position.
    ssize_t n = pread(fd, buffer + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(total);
}

}  // namespace

KVX_SearchRuleContent::KVX_SearchRuleContent(uint32_t ruleType) : KVX_SearchRuleOp(ruleType, KVX_OP_CS) {}

KVX_SearchRuleContent::~KVX_SearchRuleContent() = default;

void KVX_SearchRuleContent::SetPattern(const char* pattern) {
  m_pattern = pattern != nullptr ? pattern : "";
  m_ready = 0;
}

uint32_t KVX_SearchRuleContent::GetOpMask() const {
  return (1u << KVX_OP_EQ) | (1u << KVX_OP_NE) | (1u << KVX_OP_CS) | (1u << KVX_OP_NC);
}

int KVX_SearchRuleContent::GetFileInfoFlags(uint32_t* flags) {
  if (flags == nullptr) return 0;
  *flags |= KVX_FILE_INFO_CONTENT;
  return 1;
}

// For KVX_RULE_BINARY two hex digits make one byte: "4a6F" gives 0x4A 0x6F, while "4a6" fails for
// its odd length. Otherwise a-z become capitals, as Search does with the file's bytes for
// KVX_RULE_TEXT. The limit counts bytes, so 8192 hex digits still pass.
int KVX_SearchRuleContent::BuildNeedle(std::string* needle) const {
  needle->clear();
  if (GetRuleType() == KVX_RULE_BINARY) {
    if (m_pattern.empty() || m_pattern.size() % 2 != 0) return 0;
    for (size_t i = 0; i < m_pattern.size(); i += 2) {
      int high = HexValue(m_pattern[i]);
      int low = HexValue(m_pattern[i + 1]);
      if (high < 0 || low < 0) return 0;
      needle->push_back(static_cast<char>(high * 16 + low));
    }
  } else {
    if (m_pattern.empty()) return 0;
    for (char c : m_pattern) needle->push_back(static_cast<char>(Up(static_cast<unsigned char>(c))));
  }
  return needle->size() <= KVX_CONTENT_MAX_PATTERN ? 1 : 0;
}

int KVX_SearchRuleContent::CheckValues(char* message, size_t size) const {
  std::string needle;
  if (!BuildNeedle(&needle)) {
    snprintf(message, size,
             GetRuleType() == KVX_RULE_BINARY ? "Invalid binary pattern (hexadecimal bytes, at most 4096)"
                                              : "Invalid text (1 to 4096 bytes)");
    return 0;
  }
  if (m_position < -1) {
    snprintf(message, size, "Invalid position");
    return 0;
  }
  return 1;
}

int KVX_SearchRuleContent::Prepare(uint64_t, KVP_ConfigUser*) { return BuildNeedle(&m_needle); }

int KVX_SearchRuleContent::Search(int fd, KVX_Event* stopEvent, uint32_t* error) const {
  const size_t n = m_needle.size();
  const int text = GetRuleType() == KVX_RULE_TEXT;
  auto fold = [text](unsigned char* p, size_t count) {
    if (text)
      for (size_t i = 0; i < count; ++i) p[i] = Up(p[i]);
  };
  if (m_position >= 0) {
    if (IsStopped(stopEvent)) {
      *error = KVX_ERR_STOPPED;
      return -1;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[n]);
    if (!buffer) {
      *error = ENOMEM;
      return -1;
    }
    ssize_t got = ReadAt(fd, buffer.get(), n, static_cast<uint64_t>(m_position));
    if (got < 0) {
      *error = static_cast<uint32_t>(errno);
      return -1;
    }
    // Fewer than n bytes remain at the position, so the pattern cannot fit there; a position past
    // the end of the file also ends here.
    if (static_cast<size_t>(got) < n) return 0;
    fold(buffer.get(), n);
    return memcmp(buffer.get(), m_needle.data(), n) == 0 ? 1 : 0;
  }
  // The last n - 1 bytes of a block stay in front of the next, so a match
  // across a block border is found.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[KVX_CONTENT_BLOCK_SIZE + n]);
  if (!buffer) {
    *error = ENOMEM;
    return -1;
  }
  size_t kept = 0;
  uint64_t offset = 0;
  for (;;) {
    if (IsStopped(stopEvent)) {
      *error = KVX_ERR_STOPPED;
      return -1;
    }
    ssize_t got = ReadAt(fd, buffer.get() + kept, KVX_CONTENT_BLOCK_SIZE, offset);
    if (got < 0) {
      *error = static_cast<uint32_t>(errno);
      return -1;
    }
    if (got == 0) return 0;
    fold(buffer.get() + kept, static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
    const size_t have = kept + static_cast<size_t>(got);
    if (memmem(buffer.get(), have, m_needle.data(), n) != nullptr) return 1;
    // With n = 4 and a full first block, 3 bytes are kept and the next block lands behind them. At
    // most n - 1 bytes are kept, so tail and block fit the buffer of KVX_CONTENT_BLOCK_SIZE + n;
    // if fewer are at hand, all stay.
    kept = have < n - 1 ? have : n - 1;
    // Source and target can overlap, hence memmove: with have 5 and kept 3, bytes 2 to 4 move to 0
    // to 2.
    memmove(buffer.get(), buffer.get() + have - kept, kept);
  }
}

int KVX_SearchRuleContent::Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const {
  if (ReadsAsOthers()) {
    // Only what any local user may read; the rest is the rule's error,
    // whatever the file holds.
    int fd = -1;
    if (!KVX_OpenForOthers(task->GetFullName(), 0, &fd, error)) return 0;
    if (fd < 0) return (m_op == KVX_OP_NE || m_op == KVX_OP_NC) ? 1 : 0;
    const int found = Search(fd, stopEvent, error);
    close(fd);
    // A failed or stopped search must leave here: -1 would pass as a true value for KVX_OP_EQ and
    // KVX_OP_CS.
    if (found < 0) return 0;
    return (m_op == KVX_OP_NE || m_op == KVX_OP_NC) ? !found : found;
  }
  // Devices are never opened: opening some of them has effects of its own.
  struct stat entry {};
  if (lstat(task->GetFullName(), &entry) != 0) {
    *error = static_cast<uint32_t>(errno);
    return 0;
  }
  if (S_ISLNK(entry.st_mode)) {
    *error = ELOOP;
    return 0;
  }
  // An entry that is no regular file counts as not holding the pattern, so only the two negated
  // operators match it.
  if (!S_ISREG(entry.st_mode)) return (m_op == KVX_OP_NE || m_op == KVX_OP_NC) ? 1 : 0;
  // O_NOFOLLOW and the fstat below cover the time since lstat, in which the name may have come to
  // stand for something else. O_NONBLOCK keeps the open from waiting on a FIFO without a writer.
  int fd = open(task->GetFullName(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = static_cast<uint32_t>(errno);
    return 0;
  }
  struct stat st {};
  int found = 0;
  if (fstat(fd, &st) != 0) {
    *error = static_cast<uint32_t>(errno);
    close(fd);
    return 0;
  }
  // Only regular files have content to look at.
  if (S_ISREG(st.st_mode)) {
    found = Search(fd, stopEvent, error);
    if (found < 0) {
      close(fd);
      return 0;
    }
  }
  close(fd);
  return (m_op == KVX_OP_NE || m_op == KVX_OP_NC) ? !found : found;
}

void KVX_SearchRuleContent::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  *out = task->GetFullName();
}

int KVX_SearchRuleContent::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {m_pattern, KVX_RuleFormatI64(m_position)};
  values->hasUnit = 0;
  return 1;
}

// The input is read into locals first, so refused values leave the members as they were.
// SetPattern clears m_ready on behalf of the operator and the position too.
int KVX_SearchRuleContent::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0;
  int64_t position = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  if (values.values.size() != 2 || !KVX_RuleParseI64(values.values[1], &position) || position < -1) {
    snprintf(message, size, "a pattern and a position expected");
    return 0;
  }
  m_op = op;
  SetPattern(values.values[0].c_str());
  m_position = position;
  return 1;
}

void KVX_SearchRuleContent::Describe(std::string* out) const {
  DescribeOp(out);
  *out += " \"" + m_pattern + "\"";
  if (m_position >= 0) *out += " at " + KVX_RuleFormatI64(m_position);
}
