#pragma once
#include <cstdint>
#include <string>

class KVX_SizeConfigUser;

// What a carrier of the whole configuration cannot carry of it as stored:
// the first command, then custom rule list, whose lists a carrier putting
// envelope codec levels above a command's top list cannot hold (the message
// KVX_RULE_ENVELOPE_LEVELS, the profile's file and its backup
// KVX_RULE_FILE_ENVELOPE_LEVELS); "" when it carries them all. The caller
// holds the server's state lock.
std::string KVX_ConfigCarryRefusal(KVX_SizeConfigUser* user, uint32_t envelope);
