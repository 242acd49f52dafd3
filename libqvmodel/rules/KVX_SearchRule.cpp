/*
 * Supplies what search rules share whatever property they test: operator words, ids, the
 * descriptor, stored and XML forms, and the common part of a result. The forms meet in
 * tagKVX_RULE_VALUES: output starts from the derived class's GetValues, and input is parsed into
 * that struct and handed to its SetValues, which judges it. The rule type is checked before any
 * value is set, and name, id and setter change after SetValues has accepted the values. In
 * descriptors, stored ones included, the unit travels as the last value; XML has an attribute for
 * it.
 */
#include "libqvmodel/rules/KVX_SearchRule.h"

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_XmlElement.h"
#include "libplinth/KVX_XmlExporter.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_RuleDescr.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

struct OpName {
  const char* code;
  const char* shown;
};

// Indexed by the KVX_OP_* value, so the order must follow those constants: kOps[5] is KVX_OP_IN,
// "IN" and "In Range". The code words are written into descriptors and XML, so changing one makes
// rules already saved with it unreadable.
const OpName kOps[KVX_OP_COUNT] = {
    {"EQ", "Equals"},          {"LT", "Less Than"},       {"GT", "Greater Than"},
    {"LE", "Less or Equal"},   {"GE", "Greater or Equal"}, {"IN", "In Range"},
    {"NI", "Not In Range"},    {"NE", "Not Equal"},       {"BW", "Begins With"},
    {"NB", "Not Begin With"},  {"CS", "Contains"},        {"NC", "Not Contain"},
    {"EW", "Ends With"},       {"NS", "Not End With"},    {"TODAY", "Today"},
    {"WEEK", "During This Week"}, {"MONTH", "During This Month"}, {"YEAR", "During This Year"},
    {"FUTURE", "In Future"},   {"REGEX", "RegEx"},        {"WILDCARD", "Wildcard"},
    {"EMPTY", "Empty"},        {"NOTEMPTY", "Not Empty"}, {"REGEX_FILE", "RegEx File"},
};

}  // namespace

// The name array has no initializer of its own, so it is made an empty string here.
KVX_SearchRule::KVX_SearchRule(uint32_t ruleType) : m_ruleType(ruleType) { m_ruleName[0] = 0; }

KVX_SearchRule::~KVX_SearchRule() = default;

void KVX_SearchRule::SetRuleName(const char* name) { KVX_StrnCpy(m_ruleName, name, sizeof(m_ruleName)); }

// Covers the negated comparisons that pair with a positive operator. KVX_OP_NOTEMPTY is not among
// them and gives 0.
int KVX_SearchRule::IsNotOperator(uint32_t op) {
  return (op == KVX_OP_NI || op == KVX_OP_NE || op == KVX_OP_NB || op == KVX_OP_NC || op == KVX_OP_NS) ? 1 : 0;
}

const char* KVX_SearchRule::GetOpDescriptor(uint32_t op) { return op < KVX_OP_COUNT ? kOps[op].shown : ""; }

const char* KVX_SearchRule::GetOpDescriptorEx(uint32_t op) { return op < KVX_OP_COUNT ? kOps[op].code : ""; }

// Picks one bound from the rule type and operator, then holds each value to it. Types 1 to 5 are
// the named ones: a directory name (4) with EQ gets 255 bytes, a directory path (2) with EQ gets
// 4095, either with REGEX keeps 4096, and either with REGEX_FILE gets 4095. Other types keep 4096
// whatever the operator.
std::string KVX_JudgeRuleValues(uint32_t ruleType, const tagKVX_RULE_VALUES& values) {
  const uint32_t op = KVX_SearchRule::GetOpByCodeWord(values.code.c_str());
  size_t most = KVX_RULE_TEXT_MAX;
  const char* what = "a rule's text";
  const bool named = ruleType >= KVX_RULE_FILE_NAME && ruleType <= KVX_RULE_BASE_NAME;
  if (named && op == KVX_OP_REGEX_FILE) {
    most = KVX_RULE_PATH_TEXT_MAX;
    // An unknown code word gives KVX_OP_COUNT, which lands here and is bounded like a plain
    // comparison; this function does not refuse the word itself.
    what = "a path";
  } else if (named && op != KVX_OP_REGEX && op != KVX_OP_WILDCARD) {
    const bool path = ruleType == KVX_RULE_DIR_PATH || ruleType == KVX_RULE_FULL_NAME;
    most = path ? KVX_RULE_PATH_TEXT_MAX : KVX_RULE_NAME_TEXT_MAX;
    what = path ? "a path" : "a file name";
  } else if (named) {
    what = "a pattern";
  }
  for (const std::string& value : values.values) {
    // The bound is inclusive and counts bytes, not characters: with 255, a value of 255 bytes
    // passes and one of 256 is refused.
    if (value.size() <= most) continue;
    return std::string("the ") + KVX_GetRuleTypeName(ruleType) + " rule's text is too long (" +
           std::to_string(value.size()) + " bytes): " + what + " holds at most " + std::to_string(most);
  }
  return std::string();
}

// The comparison is exact and case-sensitive, so "eq" finds nothing. Callers must test for
// KVX_OP_COUNT before using the result as an index or a shift.
uint32_t KVX_SearchRule::GetOpByCodeWord(const char* word) {
  if (word == nullptr) return KVX_OP_COUNT;
  for (uint32_t op = 0; op < KVX_OP_COUNT; ++op)
    if (strcmp(kOps[op].code, word) == 0) return op;
  return KVX_OP_COUNT;
}

int KVX_SearchRule::BuildDescription(char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  std::string text;
  Describe(&text);
  KVX_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

int KVX_SearchRule::BuildDescriptorString(std::string* out) const {
  tagKVX_RULE_VALUES values;
  if (!GetValues(&values)) return 0;
  // The unit is appended as one more value: "10" with unit 2 becomes "10", "2". ReadDescriptor and
  // ReadStoredRule take it off the end again, so it has to stay last.
  if (values.hasUnit) values.values.push_back(KVX_RuleFormatU64(values.unit));
  KVX_RuleJoinDescriptor(m_ruleType, values.code, values.values, out);
  return 1;
}

int KVX_SearchRule::BuildRuleDescriptor(char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  buffer[0] = 0;
  std::string text;
  // A descriptor is refused rather than cut, since a shortened one could be read back as a
  // different rule. The >= keeps a byte for the terminator, and the buffer is already an empty
  // string on failure.
  if (!BuildDescriptorString(&text) || text.size() >= length) return 0;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

int KVX_SearchRule::BuildFullId(char* buffer, uint32_t length, uint32_t* outLength) {
  std::vector<uint32_t> ids;
  // Collects ids from this rule up through its parents, so the top list's id comes last and the
  // next loop runs backwards. Ids 7, 3, 1 gathered this way print as "1.3.7".
  for (const KVX_SearchRule* rule = this; rule != nullptr; rule = rule->m_parent) ids.push_back(rule->m_ruleId);
  std::string text;
  for (size_t i = ids.size(); i-- > 0;) {
    text += KVX_RuleFormatU64(ids[i]);
    if (i > 0) text.push_back('.');
  }
  // Set even when the buffer is null or too small, so a caller can learn the size first; the count
  // leaves out the terminator.
  if (outLength != nullptr) *outLength = static_cast<uint32_t>(text.size());
  if (buffer == nullptr || text.size() >= length) {
    if (buffer != nullptr && length > 0) buffer[0] = 0;
    return 0;
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

int KVX_SearchRule::GetRuleById(const char* text, uint32_t offset, KVX_SearchRule** out) {
  // The offset is checked against the length before the pointer is moved, so text + offset stays
  // within the string or on its terminator.
  if (text == nullptr || out == nullptr || offset > strlen(text)) return 0;
  uint32_t id = 0;
  if (!KVX_RuleParseU32(std::string(text + offset), &id) || id != m_ruleId) return 0;
  *out = this;
  return 1;
}

int KVX_SearchRule::Init(KVP_Config*, KVP_ConfigUser*, KVX_ConfigObj*) { return 1; }

int KVX_SearchRule::Init(const char* descriptor) {
  char message[KVX_NAME_SIZE] = "";
  if (!ReadDescriptor(descriptor, message, sizeof(message))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRule::Init: %s", message);
    return 0;
  }
  return 1;
}

// Works silently so that callers can choose whether to report; Init(descriptor) is the reporting
// wrapper. Every check here comes before SetValues, so a refusal leaves the rule as it was.
int KVX_SearchRule::ReadDescriptor(const char* descriptor, char* message, size_t size) {
  uint32_t type = 0;
  tagKVX_RULE_VALUES values;
  if (!KVX_RuleSplitDescriptor(descriptor, &type, &values.code, &values.values)) {
    snprintf(message, size, "invalid rule descriptor");
    return 0;
  }
  if (type != m_ruleType) {
    snprintf(message, size, "invalid rule type - %" PRIu32, type);
    return 0;
  }
  // The rule's present values are fetched just to learn whether this kind of rule carries a unit;
  // the descriptor itself does not mark its last value as one.
  tagKVX_RULE_VALUES shape;
  GetValues(&shape);
  if (shape.hasUnit) {
    if (values.values.empty() || !KVX_RuleParseU32(values.values.back(), &values.unit)) {
      snprintf(message, size, "invalid unit in rule descriptor");
      return 0;
    }
    // The unit must leave the list before SetValues sees it, or it would count as an operand.
    values.values.pop_back();
    values.hasUnit = 1;
  }
  return SetValues(values, message, size);
}

// The two setter fields are written only when they hold something, and reading turns their absence
// back into "" and 0. A failed AddField stops the chain, and fields added before it are not taken
// back here.
int KVX_SearchRule::Serialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  std::string descriptor;
  if (!BuildDescriptorString(&descriptor)) return 0;
  return (object->AddField("RuleId", m_ruleId, 0) && object->AddField("RuleType", m_ruleType, 0) &&
          object->AddField("RuleName", m_ruleName, 0) &&
          object->AddField("Descriptor", descriptor.c_str(), 0) &&
          (m_setBy.empty() || object->AddField(KVX_KEY_RULE_SET_BY, m_setBy.c_str(), 0)) &&
          (!m_setByAdministrator || object->AddField(KVX_KEY_RULE_SET_BY_ADMIN, 1u, 0)))
             ? 1
             : 0;
}

// The type is stored twice, as a field and inside the descriptor, and both must equal this rule's
// type. SetValues runs before name, id and setter are touched, so a refused object changes none of
// them.
int KVX_SearchRule::ReadStoredRule(KVX_ConfigObj* object, char* message, size_t size) {
  uint32_t type = 0;
  if (object == nullptr || !object->GetField("RuleType", &type)) {
    snprintf(message, size, "rule type missing");
    return 0;
  }
  if (type != m_ruleType) {
    snprintf(message, size, "invalid rule type - %" PRIu32, type);
    return 0;
  }
  KVX_Field* field = nullptr;
  if (!object->GetFieldByName("Descriptor", &field) || field->GetType() != KVX_FIELD_TYPE_LEAF) {
    snprintf(message, size, "rule descriptor missing");
    return 0;
  }
  uint32_t splitType = 0;
  tagKVX_RULE_VALUES values;
  if (!KVX_RuleSplitDescriptor(field->GetValue(), &splitType, &values.code, &values.values) ||
      splitType != m_ruleType) {
    snprintf(message, size, "invalid rule descriptor");
    return 0;
  }
  tagKVX_RULE_VALUES shape;
  GetValues(&shape);
  if (shape.hasUnit) {
    if (values.values.empty() || !KVX_RuleParseU32(values.values.back(), &values.unit)) {
      snprintf(message, size, "invalid unit");
      return 0;
    }
    values.values.pop_back();
    values.hasUnit = 1;
  }
  if (!SetValues(values, message, size)) return 0;
  char name[KVX_RULE_NAME_SIZE] = "";
  // A missing name clears the present one, while a missing RuleId keeps the id the rule already
  // has.
  object->GetField("RuleName", name, sizeof(name));
  SetRuleName(name);
  uint32_t id = m_ruleId;
  if (object->GetField("RuleId", &id)) m_ruleId = id;
  char setBy[KVX_NAME_SIZE] = "";
  object->GetField(KVX_KEY_RULE_SET_BY, setBy, sizeof(setBy));
  uint32_t administrator = 0;
  object->GetField(KVX_KEY_RULE_SET_BY_ADMIN, &administrator);
  // Only a stored 1 counts as the administrator; a missing field leaves 0, the less privileged
  // reading.
  SetSetBy(setBy, administrator == 1);
  return 1;
}

int KVX_SearchRule::Deserialize(KVX_ConfigObj* object) {
  char message[KVX_NAME_SIZE] = "";
  if (!ReadStoredRule(object, message, sizeof(message))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SearchRule::Deserialize: %s", message);
    return 0;
  }
  return 1;
}

// Reads type, operator, unit and values from the element. Id and setter are not taken from XML, so
// the rule keeps those it had.
int KVX_SearchRule::ImportXml(KVX_XmlElement* element) {
  auto report = KVX_REPORT;
  if (element == nullptr || strcmp(element->GetName(), "rule") != 0) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRule::ImportXml: rule element expected");
    return 0;
  }
  char text[KVX_NAME_SIZE] = "";
  uint32_t type = 0;
  if (!element->GetProperty("type", text, sizeof(text)) || !KVX_RuleParseU32(text, &type) ||
      type != m_ruleType) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRule::ImportXml: invalid rule type - %s", text);
    return 0;
  }
  tagKVX_RULE_VALUES values;
  // A missing operator becomes an empty code word and is left for SetValues to judge.
  if (!element->GetProperty("op", text, sizeof(text))) text[0] = 0;
  values.code = text;
  if (element->GetProperty("unit", text, sizeof(text))) {
    if (!KVX_RuleParseU32(text, &values.unit)) {
      report(KVX_LEVEL_ERROR, "KVX_SearchRule::ImportXml: invalid unit - %s", text);
      return 0;
    }
    values.hasUnit = 1;
  }
  // Values are taken in document order, which gives them their meaning, and children with other
  // names are skipped.
  for (auto* item = element->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_XmlElement* child = item->GetPayload();
    if (child != nullptr && strcmp(child->GetName(), "value") == 0) values.values.emplace_back(child->GetValue());
  }
  char message[KVX_NAME_SIZE] = "";
  const char* name = XmlRuleName(element, message, sizeof(message));
  // The name is judged before SetValues runs, so a name that is too long leaves the values
  // unchanged as well.
  if (name == nullptr || !SetValues(values, message, sizeof(message))) {
    report(KVX_LEVEL_ERROR, "KVX_SearchRule::ImportXml: %s", message);
    return 0;
  }
  SetRuleName(name);
  return 1;
}

// Looks up the field itself instead of copying into a fixed buffer, so the whole length can be
// measured. The returned pointer belongs to the element and must be used before the tree is
// destroyed.
const char* KVX_SearchRule::XmlRuleName(const KVX_XmlElement* element, char* message, size_t size) {
  KVX_Field* field = nullptr;
  if (!element->GetProperties()->GetFieldByName("name", &field) || field->GetValue() == nullptr) return "";
  // Taken whole or refused: a cut name would name another rule.
  if (strlen(field->GetValue()) > KVX_RULE_NAME_SIZE - 1) {
    snprintf(message, size, "%s", KVX_TooLongText("rule name", KVX_RULE_NAME_SIZE - 1, "bytes").c_str());
    return nullptr;
  }
  return field->GetValue();
}

// Writes one opening line, one line per value a level deeper, and a closing line. Attributes stand
// in single quotes, so the texts put there are escaped. The unit is an attribute and is not
// repeated among the values.
int KVX_SearchRule::ExportXml(uint32_t level, KVX_XmlExporter* exporter) {
  if (exporter == nullptr) return 0;
  tagKVX_RULE_VALUES values;
  if (!GetValues(&values)) return 0;
  std::string line = "<rule type='" + KVX_RuleFormatU64(m_ruleType) + "' op='" +
                     KVX_XmlExporter::Escape(values.code.c_str()) + "'";
  if (values.hasUnit) line += " unit='" + KVX_RuleFormatU64(values.unit) + "'";
  if (m_ruleName[0] != 0) line += " name='" + KVX_XmlExporter::Escape(m_ruleName) + "'";
  line += ">";
  if (!exporter->AddString(level, line.c_str())) return 0;
  for (const std::string& value : values.values) {
    std::string element = "<value>" + KVX_RuleXmlValue(value) + "</value>";
    if (!exporter->AddString(level + 1, element.c_str())) return 0;
  }
  return exporter->AddString(level, "</rule>");
}

void KVX_SearchRule::FillResult(tagKVX_SEARCH_RESULT* result, uint32_t state, const char* data,
                                size_t length) const {
  if (result == nullptr) return;
  result->matchState = state;
  result->ruleId = m_ruleId;
  std::string descriptor;
  if (!BuildDescriptorString(&descriptor)) descriptor.clear();
  KVX_StrnCpy(result->ruleDescriptor, descriptor.c_str(), sizeof(result->ruleDescriptor));
  // The data comes with a length and need not end in a terminator, so it is copied into a string
  // before the cut to the result's size.
  std::string value = data != nullptr ? std::string(data, length) : std::string();
  KVX_StrnCpy(result->matchData, value.c_str(), sizeof(result->matchData));
}
