/*
 * Tests the text of one EXIF tag against an operator and a text. Prepare loads both into
 * m_matcher, and Match reads the tag from the file and passes the value to it. Changing the
 * operator, the text or the tag calls for a new Prepare, as m_matcher keeps what it was given.
 */
#include "libqvmodel/rules/KVX_SearchRuleExif.h"

#include <cstdio>

#include "libplinth/KVX_Regex.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/rules/KVX_ExifReader.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"

KVX_SearchRuleExif::KVX_SearchRuleExif() : KVX_SearchRuleOp(KVX_RULE_EXIF, KVX_OP_EQ) {}

KVX_SearchRuleExif::~KVX_SearchRuleExif() = default;

void KVX_SearchRuleExif::SetText(const char* text) {
  m_text = text != nullptr ? text : "";
  m_ready = 0;
}

uint32_t KVX_SearchRuleExif::GetOpMask() const { return KVX_RuleText::GetTextOpMask(); }

int KVX_SearchRuleExif::GetFileInfoFlags(uint32_t* flags) {
  if (flags == nullptr) return 0;
  *flags |= KVX_FILE_INFO_EXIF;
  return 1;
}

int KVX_SearchRuleExif::CheckValues(char* message, size_t size) const {
  // EXIF tag numbers are 16 bits wide.
  if (m_tag > 0xFFFF) {
    snprintf(message, size, "Invalid EXIF tag - %u", m_tag);
    return 0;
  }
  if (m_op == KVX_OP_REGEX) {
    char error[KVX_NAME_SIZE] = "";
    // Compiled only to report a bad expression to the user; the result is not kept, and m_matcher
    // gets the text in Prepare.
    if (!KVX_Regex::Compile(m_text.c_str(), m_text.size(), 0, error, sizeof(error))) {
      snprintf(message, size, "Invalid regular expression: %s", error);
      return 0;
    }
  }
  return 1;
}

int KVX_SearchRuleExif::Prepare(uint64_t, KVP_ConfigUser*) {
  if (!KVX_IsExifAvailable()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: EXIF tags cannot be read in this build");
    return 0;
  }
  return m_matcher.Init(m_op, m_text.c_str(), ReadsAsOthers(), GetListCost());
}

int KVX_SearchRuleExif::Match(const KVX_FileTask* task, KVX_Event* stopEvent, uint32_t* error) const {
  std::string value;
  // A tag read that fails gives no match whatever the operator, the negated ones included.
  if (!KVX_ReadExifTag(task->GetFullName(), m_tag, stopEvent, &value, error, ReadsAsOthers())) return 0;
  return m_matcher.Test(value.data(), value.size(), stopEvent, error);
}

void KVX_SearchRuleExif::GetMatchData(const KVX_FileTask* task, std::string* out) const {
  uint32_t error = 0;
  // The value is read from the file a second time, here without a stop event. On failure the
  // output is emptied, so no partial text is shown.
  if (!KVX_ReadExifTag(task->GetFullName(), m_tag, nullptr, out, &error, ReadsAsOthers())) out->clear();
}

int KVX_SearchRuleExif::GetValues(tagKVX_RULE_VALUES* values) const {
  values->code = GetOpDescriptorEx(m_op);
  values->values = {KVX_RuleFormatU64(m_tag), m_text};
  values->hasUnit = 0;
  return 1;
}

int KVX_SearchRuleExif::SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) {
  uint32_t op = 0, tag = 0;
  if (!ReadOp(values, &op, message, size)) return 0;
  if (values.values.size() != 2 || !KVX_RuleParseU32(values.values[0], &tag) || tag > 0xFFFF) {
    snprintf(message, size, "an EXIF tag and a text expected");
    return 0;
  }
  m_op = op;
  m_tag = tag;
  SetText(values.values[1].c_str());
  return 1;
}

void KVX_SearchRuleExif::Describe(std::string* out) const {
  char tag[16];
  snprintf(tag, sizeof(tag), " 0x%04X", m_tag);
  *out = std::string("EXIF Tag") + tag + " " + (m_op < KVX_OP_COUNT ? GetOpDescriptor(m_op) : "?");
  if (m_op != KVX_OP_EMPTY && m_op != KVX_OP_NOTEMPTY) *out += " \"" + m_text + "\"";
}
