#pragma once
// Text forms of rule values: the one-line rule descriptor
// ("<type>:<code word>:<value>:..." with every value percent-encoded), the
// number syntax of values and the escaping of values in rule XML.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Percent-encodes every byte that could break the line form: controls,
// blanks, ':', '%', DEL and every byte from 0x80 on.
void KVX_RulePercentEncode(const std::string& text, std::string* out);
// 0 for a malformed escape.
int KVX_RulePercentDecode(const char* text, size_t length, std::string* out);

// Splits a descriptor into its type, code word and decoded values. 0 when the
// line is malformed (no type, no code word, a bad escape, a line break).
int KVX_RuleSplitDescriptor(const char* descriptor, uint32_t* type, std::string* code,
                            std::vector<std::string>* values);
void KVX_RuleJoinDescriptor(uint32_t type, const std::string& code,
                            const std::vector<std::string>& values, std::string* out);

// Strict decimal numbers: digits only (a leading '-' for the signed form), no
// blanks, within range.
int KVX_RuleParseU32(const std::string& text, uint32_t* value);
int KVX_RuleParseU64(const std::string& text, uint64_t* value);
int KVX_RuleParseI64(const std::string& text, int64_t* value);
std::string KVX_RuleFormatU64(uint64_t value);
std::string KVX_RuleFormatI64(int64_t value);

// A value as element text of rule XML: escaped, and a value of blanks only
// written as character references so that a reader does not drop it.
std::string KVX_RuleXmlValue(const std::string& text);
