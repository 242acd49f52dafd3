#pragma once
// The server's command line: the one table of the options it takes, which
// the parser reads and the help prints. A line with anything else is
// refused before the server starts (start code 104).
#include <cstddef>
#include <cstdint>
#include <string>

class KVX_ConfigObj;

// What an option takes.
enum KVX_OPTION_KIND : uint32_t {
  KVX_OPTION_FLAG = 0,  // no value
  KVX_OPTION_TEXT = 1,  // one or more words, joined by a blank
  KVX_OPTION_PORT = 2,  // a port number, 0 to 65535 (0: the configured one)
};

struct tagKVX_SERVER_OPTION {
  const char* name;      // without the leading '-'
  uint32_t kind;         // KVX_OPTION_KIND
  const char* argument;  // the value's placeholder in the help ("" for a flag)
  const char* help;      // one line
};

// The table, in the order the help prints it.
const tagKVX_SERVER_OPTION* KVX_GetServerOptions(size_t* count);
// The options from argv[1] on into params ("-name value...", the values of
// one option joined by a blank). 0 with the reason in *why (one line) for a
// value before any option, an option not in the table or given twice, a
// flag with a value, an option without its value, a joined value over 1040
// characters (KVX_OPTION_VALUE_MAX), or a port that is not a number from 0
// to 65535.
int KVX_ParseServerOptions(int argc, char** argv, KVX_ConfigObj* params, std::string* why);
// 1 when an argument asks for the help ("-help", "--help" or "-h").
int KVX_IsServerHelpRequest(int argc, char** argv);
// What "qvserver -help" prints: the usage line, the modes, every option of
// the table with its placeholder and help, and the exit status.
std::string KVX_GetServerHelpText();
