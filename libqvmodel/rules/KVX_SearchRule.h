#pragma once
// A search rule: tests one property of a file (a KVX_FileTask) against a value
// through an operator. Rule lists (KVX_SearchRuleList) are rules themselves and
// combine the rules they hold; the factory (KVX_SearchRuleFactory) makes rules
// by type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_Event;
class KVX_FileTask;
class KVX_SearchRuleList;
class KVX_XmlElement;
class KVX_XmlExporter;

// Operators.
constexpr uint32_t KVX_OP_EQ = 0;
constexpr uint32_t KVX_OP_LT = 1;
constexpr uint32_t KVX_OP_GT = 2;
constexpr uint32_t KVX_OP_LE = 3;
constexpr uint32_t KVX_OP_GE = 4;
constexpr uint32_t KVX_OP_IN = 5;
constexpr uint32_t KVX_OP_NI = 6;
constexpr uint32_t KVX_OP_NE = 7;
constexpr uint32_t KVX_OP_BW = 8;
constexpr uint32_t KVX_OP_NB = 9;
constexpr uint32_t KVX_OP_CS = 10;
constexpr uint32_t KVX_OP_NC = 11;
constexpr uint32_t KVX_OP_EW = 12;
constexpr uint32_t KVX_OP_NS = 13;
constexpr uint32_t KVX_OP_TODAY = 14;
constexpr uint32_t KVX_OP_WEEK = 15;
constexpr uint32_t KVX_OP_MONTH = 16;
constexpr uint32_t KVX_OP_YEAR = 17;
constexpr uint32_t KVX_OP_FUTURE = 18;
constexpr uint32_t KVX_OP_REGEX = 19;
constexpr uint32_t KVX_OP_WILDCARD = 20;
constexpr uint32_t KVX_OP_EMPTY = 21;
constexpr uint32_t KVX_OP_NOTEMPTY = 22;
constexpr uint32_t KVX_OP_REGEX_FILE = 23;
constexpr uint32_t KVX_OP_COUNT = 24;

// Rule types.
constexpr uint32_t KVX_RULE_LIST = 0;
constexpr uint32_t KVX_RULE_FILE_NAME = 1;
constexpr uint32_t KVX_RULE_DIR_PATH = 2;
constexpr uint32_t KVX_RULE_FULL_NAME = 3;
constexpr uint32_t KVX_RULE_DIR_NAME = 4;
constexpr uint32_t KVX_RULE_BASE_NAME = 5;
constexpr uint32_t KVX_RULE_EXTENSION = 6;
constexpr uint32_t KVX_RULE_SIZE = 7;
constexpr uint32_t KVX_RULE_ACCESS_AGE = 8;
constexpr uint32_t KVX_RULE_CREATION_AGE = 9;
constexpr uint32_t KVX_RULE_MODIFICATION_AGE = 10;
constexpr uint32_t KVX_RULE_ATTRIBUTES = 11;
constexpr uint32_t KVX_RULE_BINARY = 12;
constexpr uint32_t KVX_RULE_TEXT = 13;
constexpr uint32_t KVX_RULE_CATEGORY = 14;
constexpr uint32_t KVX_RULE_ACCESS_DATE = 15;
constexpr uint32_t KVX_RULE_CREATION_DATE = 16;
constexpr uint32_t KVX_RULE_MODIFICATION_DATE = 17;
constexpr uint32_t KVX_RULE_EXIF = 18;
constexpr uint32_t KVX_RULE_USER = 21;
constexpr uint32_t KVX_RULE_DIR_DEPTH = 24;
constexpr uint32_t KVX_RULE_NAME_LENGTH = 26;
constexpr uint32_t KVX_RULE_ACCESS_HOUR = 28;
constexpr uint32_t KVX_RULE_CREATION_HOUR = 29;
constexpr uint32_t KVX_RULE_MODIFICATION_HOUR = 30;

// What GetFileInfoFlags asks the scanner to read besides the status.
constexpr uint32_t KVX_FILE_INFO_OWNER = 0x1;
constexpr uint32_t KVX_FILE_INFO_DIR_OWNER = 0x2;
constexpr uint32_t KVX_FILE_INFO_CONTENT = 0x4;
constexpr uint32_t KVX_FILE_INFO_EXIF = 0x8;

constexpr size_t KVX_RULE_NAME_SIZE = KVX_DATE_SIZE;  // 63 bytes and the terminator

// Match states of a result.
constexpr uint32_t KVX_MATCH_NO = 0;
constexpr uint32_t KVX_MATCH_YES = 1;
constexpr uint32_t KVX_MATCH_UNTESTED = 2;

// What DoProcess found: whether the file passed, the descriptor of the rule
// that decided it and the file's value that rule looked at.
struct tagKVX_SEARCH_RESULT {
  uint32_t matchState;
  uint32_t ruleId;
  char ruleDescriptor[KVX_PATH_SIZE];
  char matchData[KVX_PATH_SIZE];
};

// A rule's values as its descriptor, XML and stored forms carry them: the
// operator's (for a list the logic's) code word, the value texts in order and,
// for the size and age rules, the unit.
struct tagKVX_RULE_VALUES {
  std::string code;
  std::vector<std::string> values;
  int hasUnit = 0;
  uint32_t unit = 0;
};

// What a rule's value texts may hold, by kind, for a change at every door: a
// name (the file name, a directory's or base name compared whole or in part)
// a file name's length, a path (a directory path, a full name, a regular
// expression file) a path's length, a pattern (a regular expression, a
// wildcard) and any other text 4,096 bytes. Stored rules past them still load.
constexpr size_t KVX_RULE_NAME_TEXT_MAX = 255;
constexpr size_t KVX_RULE_PATH_TEXT_MAX = 4095;
constexpr size_t KVX_RULE_TEXT_MAX = 4096;
// "" when each value text of a rule of ruleType with values stays within its
// bound; else the sentence that refuses it.
std::string KVX_JudgeRuleValues(uint32_t ruleType, const tagKVX_RULE_VALUES& values);

class KVX_SearchRule : public KVX_Object {
 public:
  explicit KVX_SearchRule(uint32_t ruleType);
  ~KVX_SearchRule() override;
  // Rules are duplicated with KVX_SearchRuleList::SetContent, never copied.
  KVX_SearchRule(const KVX_SearchRule&) = delete;
  KVX_SearchRule& operator=(const KVX_SearchRule&) = delete;

  // A readable sentence such as "File Size Greater Than 10 MB"; cut to length.
  virtual int BuildDescription(char* buffer, uint32_t length);
  // "<type>:<code word>:<values>", values percent-encoded; 0 when it does not fit.
  virtual int BuildRuleDescriptor(char* buffer, uint32_t length);
  // The rule ids from the top list down, joined by "."; 0 when it does not fit.
  virtual int BuildFullId(char* buffer, uint32_t length, uint32_t* outLength);
  // Finds the rule whose full id is text[offset...]; this rule's own id must
  // come first.
  virtual int GetRuleById(const char* text, uint32_t offset, KVX_SearchRule** out);
  // Readies the rule for evaluation: patterns compiled, files read, the
  // reference time taken. 0 (reported) when the rule cannot be used.
  virtual int Init(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  // Reads a descriptor of this rule's type; on failure (reported) the rule is unchanged.
  virtual int Init(const char* descriptor);
  // Takes the values of a descriptor of this rule's type without a report;
  // 0 with the reason in message when it is not one.
  int ReadDescriptor(const char* descriptor, char* message, size_t size);
  virtual int Serialize(KVX_ConfigObj* object);
  virtual int Deserialize(KVX_ConfigObj* object);
  virtual int ImportXml(KVX_XmlElement* element);
  virtual int ExportXml(uint32_t level, KVX_XmlExporter* exporter);

  // 1 when the file passes; 0 when it does not or when the rule cannot judge
  // it, then with *error set (errno, or 100120 when stopped). result may be null.
  virtual int DoProcess(KVX_FileTask* task, KVX_Event* stopEvent, uint32_t flags,
                        tagKVX_SEARCH_RESULT* result, uint32_t* error) = 0;
  // ORs the KVX_FILE_INFO_* bits the rule needs into *flags.
  virtual int GetFileInfoFlags(uint32_t* flags) = 0;
  // 1, or 0 with a reason in message.
  virtual int IsValid(char* message, uint32_t length) = 0;
  virtual int IsForDirsOnly() = 0;

  // The rule's values; SetValues checks everything before it changes anything.
  virtual int GetValues(tagKVX_RULE_VALUES* values) const = 0;
  virtual int SetValues(const tagKVX_RULE_VALUES& values, char* message, size_t size) = 0;

  uint32_t GetRuleId() const { return m_ruleId; }
  void SetRuleId(uint32_t id) { m_ruleId = id; }
  uint32_t GetRuleType() const { return m_ruleType; }
  void SetRuleType(uint32_t type) { m_ruleType = type; }
  const char* GetRuleName() const { return m_ruleName; }
  // Cut to 63 bytes at a character boundary.
  void SetRuleName(const char* name);
  KVX_SearchRuleList* GetParent() const { return m_parent; }
  void SetParent(KVX_SearchRuleList* parent) { m_parent = parent; }
  int IsObjectValid() const { return m_valid; }

  // Set on the rules of a command that an account below the administrator
  // set: a rule that reads a file's bytes (content, EXIF, a regular
  // expression file) reads only what any local user without privileges may
  // read (KVX_OpenForOthers), and a file it may not read is an error of the
  // rule whatever the file holds. A rule list hands it to its rules as it
  // readies them (Init).
  void SetReadsAsOthers(int flag) { m_readsAsOthers = flag ? 1 : 0; }
  // Set on the rules of a run where each rule reads as its setter may: one
  // the administrator did not set reads as others (as above).
  void SetReadsPerSetter(int flag) { m_readsPerSetter = flag ? 1 : 0; }
  int ReadsAsOthers() const { return m_readsAsOthers || (m_readsPerSetter && !m_setByAdministrator); }
  // What a rule list hands to its rules (ReadsAsOthers answers for this rule).
  int ReadsAsOthersForAll() const { return m_readsAsOthers; }
  int ReadsPerSetter() const { return m_readsPerSetter; }

  // Who set the rule: an account's name and whether it is the
  // administrator, as the server records it (KVX_AgentConfigChange). "" and
  // 0 for one stored before rules kept their own setter, which counts as
  // set below him. Stored with the rule and kept by copies.
  const char* GetSetBy() const { return m_setBy.c_str(); }
  int IsSetByAdministrator() const { return m_setByAdministrator; }
  void SetSetBy(const char* name, int administrator) {
    m_setBy = name != nullptr ? name : "";
    m_setByAdministrator = administrator ? 1 : 0;
  }

  static int IsNotOperator(uint32_t op);
  // Words shown to users, and the code words of descriptors; "" for other values.
  static const char* GetOpDescriptor(uint32_t op);
  static const char* GetOpDescriptorEx(uint32_t op);
  // The operator of a code word; KVX_OP_COUNT when there is none.
  static uint32_t GetOpByCodeWord(const char* word);

  // The descriptor as a string (no length limit).
  int BuildDescriptorString(std::string* out) const;

 protected:
  // The readable sentence of the rule.
  virtual void Describe(std::string* out) const = 0;
  // Fills the common part of a result.
  void FillResult(tagKVX_SEARCH_RESULT* result, uint32_t state, const char* data, size_t length) const;
  // Reads a leaf rule's stored form; lists override Deserialize.
  int ReadStoredRule(KVX_ConfigObj* object, char* message, size_t size);
  // The name attribute of a rule or rules element, whole ("" without one);
  // null with the refusal in message when it is longer than a rule's name
  // record keeps.
  static const char* XmlRuleName(const KVX_XmlElement* element, char* message, size_t size);

  int m_valid = 1;

 private:
  uint32_t m_ruleId = 0;
  uint32_t m_ruleType;
  char m_ruleName[KVX_RULE_NAME_SIZE];
  KVX_SearchRuleList* m_parent = nullptr;
  int m_readsAsOthers = 0;
  int m_readsPerSetter = 0;
  std::string m_setBy;
  int m_setByAdministrator = 0;
};
