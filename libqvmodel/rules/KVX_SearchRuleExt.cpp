/*
 * Tests a file's extension against a short list, ignoring the case of a-z. SetExtData does the
 * costly part once: it copies the text in capitals and splits it, so Match compares lengths first
 * and then bytes. The entries of m_ext point into the buffer m_extData owns, so the two must be
 * replaced together.
 */
#include "libqvmodel/rules/KVX_SearchRuleExt.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "libplinth/KVX_Report.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleFileExt.h"

namespace {

inline unsigned char Up(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
inline int IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

KVX_SearchRuleExt::KVX_SearchRuleExt() : KVX_SearchRuleOp(KVX_RULE_EXTENSION, KVX_OP_EQ) {}

KVX_SearchRuleExt::~KVX_SearchRuleExt() = default;

int KVX_SearchRuleExt::SetExtData(const char* text) {
  m_ready = 0;
  m_extData.reset();
  // With the count at 0, the old m_ext pointers are out of use before the new buffer is allocated,
  // even if that fails.
  m_extCount = 0;
  if (text == nullptr) text = "";
  size_t size = strlen(text) + 1;
  char* copy = new (std::nothrow) char[size];
  if (copy == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRuleExt::SetExtData: Unable to alloc %ld bytes of memory",
               static_cast<long>(size));
    return 0;
  }
  for (size_t i = 0; i < size; ++i) copy[i] = static_cast<char>(Up(static_cast<unsigned char>(text[i])));
  m_extData.reset(copy);
  // Split in place: each extension ends at a blank, which becomes its terminator.
  char* p = copy;
  // "jpg  Png" becomes "JPG" and "PNG", each with length 3. Words past the eighth are ignored.
  while (*p != 0 && m_extCount < KVX_RULE_MAX_EXTENSIONS) {
    while (IsBlank(*p)) ++p;
    if (*p == 0) break;
    char* start = p;
    while (*p != 0 && !IsBlank(*p)) ++p;
    m_ext[m_extCount] = start;
    m_extLength[m_extCount] = static_cast<size_t>(p - start);
    ++m_extCount;
    // At the end of the text p stays on the terminator, which ends the outer loop.
    if (*p != 0) *p++ = 0;
  }
  return 1;
}

uint32_t KVX_SearchRuleExt::GetOpMask() const { return (1u << KVX_OP_EQ) | (1u << KVX_OP_NE); }

int KVX_SearchRuleExt::Prepare(uint64_t, KVP_ConfigUser*) { return 1; }

int KVX_SearchRuleExt::Match(const KVX_FileTask* task, KVX_Event*, uint32_t*) const {
  const char* ext = nullptr;
  size_t length = 0;
  KVX_RuleTaskExt(task, &ext, &length);
  int found = 0;
  // An empty list matches files without an extension; with KVX_OP_NE it matches those that have
  // one.
  if (m_extCount == 0) {
    found = length == 0;
  } else {
    for (uint32_t i = 0; i < m_extCount && !found; ++i) {
      if (m_extLength[i] != length) continue;
      size_t k = 0;
      while (k < length && Up(static_cast<unsigned char>(ext[k])) == static_cast<unsigned char>(m_ext[i][k])) ++k;
      found = k == length;
    }
  }
  return m_op == KVX_OP_NE ? !found : found;
}

void KVX_SearchRuleExt::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  const char* ext = nullptr;
  size_t length = 0;
  KVX_RuleTaskExt(task, &ext, &length);
  out->assign(ext, length);
}

// Gives the list in its stored form, in capitals with single blanks, so "jpg  Png" comes back as
// "JPG PNG". SetExtData splits that into the same list.
std::string KVX_SearchRuleExt::JoinExtensions() const {
  std::string text;
  for (uint32_t i = 0; i < m_extCount; ++i) {
    if (i > 0) text.push_back(' ');
    text.append(m_ext[i], m_extLength[i]);
  }
  return text;
}

int KVX_SearchRuleExt::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {JoinExtensions()};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleExt::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  if (values.values.size() != 1) {
    snprintf(message, size, "one list of extensions expected");
    return 0;
  }
  if (!SetExtData(values.values[0].c_str())) {
    snprintf(message, size, "out of memory");
    return 0;
  }
  // The operator changes only once the new list is stored.
  m_op = op;
  return 1;
}

void KVX_SearchRuleExt::Describe(std::string* out) const {
  DescribeOp(out);
  *out += m_extCount == 0 ? std::string(" (none)") : " \"" + JoinExtensions() + "\"";
}
