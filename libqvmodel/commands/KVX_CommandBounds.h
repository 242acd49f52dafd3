#pragma once
// What one analysis command may hold, and the judge of a command object a
// peer sends before anything of it is read: counted on the object itself, so
// a request over a bound is refused at once, without the work or the server
// lock its reading would take.
#include <cstdint>
#include <string>

class KVX_ConfigObj;
class KVP_Command;
class KVX_SearchRuleList;

// Folders a command leaves out.
constexpr uint32_t KVX_MAX_EXCLUDE_DIRS = 4096;
// Post-analysis actions of one command.
constexpr uint32_t KVX_MAX_ACTIONS = 256;
// Analysis commands of one configuration.
constexpr uint32_t KVX_MAX_COMMANDS = 4096;
// Stored bytes a change may make: of one command (and of the custom rules),
// of the commands one account other than the administrator set in a
// configuration (its share), and of the whole configuration. What is stored
// past them still loads, and a change that does not make it larger is taken.
constexpr uint64_t KVX_MAX_COMMAND_BYTES = 1024 * 1024;
constexpr uint64_t KVX_MAX_ACCOUNT_BYTES = 4 * 1024 * 1024;
constexpr uint64_t KVX_MAX_CONFIG_BYTES = 32 * 1024 * 1024;
// The accounts below the administrator leave him this part of the whole
// (1/4): their changes stop at the rest, his go on to the whole.
constexpr uint64_t KVX_CONFIG_ADMIN_ROOM = 4;
constexpr uint64_t KVX_MAX_CONFIG_BYTES_BELOW_ADMIN = KVX_MAX_CONFIG_BYTES - KVX_MAX_CONFIG_BYTES / KVX_CONFIG_ADMIN_ROOM;

// "" when the command object (the protocol's "CommandObj", a command of a
// configuration) stays within the bounds of its rules (KVX_RULE_MAX_COUNT,
// KVX_RULE_SET_MAX_DEPTH), inputs (KVX_MAX_INPUTS), excluded folders and
// actions; else the sentence that refuses it, naming what is over and its
// bound. With sized, also its rules' texts (KVX_JudgeRuleValues) and its
// stored bytes (KVX_MAX_COMMAND_BYTES).
std::string KVX_JudgeCommandObject(const KVX_ConfigObj* object, int sized = 0);
// The same for a rule list's stored form (a "SearchRules" object, a list of a
// rule set).
std::string KVX_JudgeRuleListObject(const KVX_ConfigObj* object, int sized = 0);
// A change of a command's definition, judged on the command itself: its
// rules' depth and texts and its stored bytes. What before (the command as
// stored, may be null; beforeBytes its bytes) holds already is not judged
// again: a rule of the same values, a depth or a size no greater. "" when it
// may be kept, else the refusal.
std::string KVX_JudgeCommandChange(const KVP_Command* command, uint64_t bytes, const KVP_Command* before,
                                   uint64_t beforeBytes);
// What a message cannot carry of a command as stored (lists nested past
// KVX_RULE_SET_MAX_DEPTH still load, up to KVX_RULE_MAX_DEPTH), the message
// putting envelope codec levels above its top list (the whole configuration
// KVX_RULE_ENVELOPE_LEVELS, one command 2): "" when it carries the command,
// else the sentence that names the command, its depth and the bound.
std::string KVX_CommandCarryRefusal(const KVP_Command* command, uint32_t envelope);
// The same for a named rule list of the custom rules.
std::string KVX_RuleListCarryRefusal(const char* name, const KVX_SearchRuleList* list, uint32_t envelope);
// The refusals of bytes past a bound: of one command, of an account's share
// of the configuration, of the whole configuration.
std::string KVX_CommandBytesRefusal(uint64_t bytes);
std::string KVX_AccountBytesRefusal(const char* account, uint64_t bytes);
// most: the bound the change was held to (KVX_MAX_CONFIG_BYTES, or
// KVX_MAX_CONFIG_BYTES_BELOW_ADMIN for an account's).
std::string KVX_ConfigBytesRefusal(uint64_t bytes, uint64_t most = KVX_MAX_CONFIG_BYTES);

// The same for a list of commands ("CommandList": its "CommandObj" nodes),
// and for a rule set (one node per named rule list).
std::string KVX_JudgeCommandListObject(const KVX_ConfigObj* object);
std::string KVX_JudgeRuleSetObject(const KVX_ConfigObj* object, int sized = 0);
// The same for a whole user configuration as the protocol and an import
// carry it: its command list and its custom rules.
std::string KVX_JudgeUserConfigObject(const KVX_ConfigObj* object);

// The refusal of count items of a kind past its bound ("too many inputs
// (5000): a command takes at most 4096").
std::string KVX_CountRefusal(const char* what, uint64_t count, uint64_t bound, const char* holder = "a command");
