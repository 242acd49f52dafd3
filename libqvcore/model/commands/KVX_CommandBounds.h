#pragma once
// What one analysis command may hold, and the judge of a command object a
// peer sends before anything of it is read: counted on the object itself, so
// a request over a bound is refused at once, without the work or the server
// lock its reading would take.
#include <cstdint>
#include <string>

class KVX_ConfigObj;

// Folders a command leaves out.
constexpr uint32_t KVX_MAX_EXCLUDE_DIRS = 4096;
// Post-analysis actions of one command.
constexpr uint32_t KVX_MAX_ACTIONS = 256;
// Analysis commands of one configuration.
constexpr uint32_t KVX_MAX_COMMANDS = 4096;

// "" when the command object (the protocol's "CommandObj", a command of a
// configuration) stays within the bounds of its rules (KVX_RULE_MAX_COUNT,
// KVX_RULE_MAX_DEPTH), inputs (KVX_MAX_INPUTS), excluded folders and actions;
// else the sentence that refuses it, naming what is over and its bound.
std::string KVX_JudgeCommandObject(const KVX_ConfigObj* object);
// The same for a rule list's stored form (a "SearchRules" object, a list of a
// rule set).
std::string KVX_JudgeRuleListObject(const KVX_ConfigObj* object);

// The same for a list of commands ("CommandList": its "CommandObj" nodes),
// and for a rule set (one node per named rule list).
std::string KVX_JudgeCommandListObject(const KVX_ConfigObj* object);
std::string KVX_JudgeRuleSetObject(const KVX_ConfigObj* object);
// The same for a whole user configuration as the protocol and an import
// carry it: its command list and its custom rules.
std::string KVX_JudgeUserConfigObject(const KVX_ConfigObj* object);

// The refusal of count items of a kind past its bound ("too many inputs
// (5000): a command takes at most 4096").
std::string KVX_CountRefusal(const char* what, uint64_t count, uint64_t bound, const char* holder = "a command");
