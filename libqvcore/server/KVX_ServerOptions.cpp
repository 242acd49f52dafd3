/*
 * Keeps the table of command line options and the code built on it: a parser that fills a
 * parameter object, a test for a help request and the help text. Parser and help both read the
 * table, so a new row is accepted and printed without further change, while the paragraphs around
 * the option list are fixed text to be kept in step by hand. Nothing is remembered between calls;
 * results go to the caller's objects.
 */
#include "libqvcore/server/KVX_ServerOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"

// The table is static, so the pointer stays good after the call. count may be null.
const tagKVX_SERVER_OPTION* KVX_GetServerOptions(size_t* count) {
  static const tagKVX_SERVER_OPTION kOptions[] = {
      {"console", KVX_OPTION_FLAG, "", "run in a console (the first argument only)"},
      {"debug", KVX_OPTION_FLAG, "", "print debug messages too (console)"},
      {"conf_name", KVX_OPTION_TEXT, "<name>", "product configuration (default: quorvl)"},
      {"control_port", KVX_OPTION_PORT, "<port>", "control port (0: the configured one)"},
      {"web_access_port", KVX_OPTION_PORT, "<port>", "web interface port (0: the configured one)"},
      {"listen_address", KVX_OPTION_TEXT, "<address>", "listen on this address only (default: all)"},
      {"web_http", KVX_OPTION_FLAG, "", "plain HTTP web interface (loopback only)"},
      {"admin_password_file", KVX_OPTION_TEXT, "<file>", "set the administrator password (first line)"},
      {"disable_os_logon", KVX_OPTION_FLAG, "", "switch operating-system logons off (stored)"},
      {"check_data_folder", KVX_OPTION_FLAG, "",
       "exit 0 if no server holds the data folder, else 1"},
      {"reset_folders", KVX_OPTION_FLAG, "",
       "set reports and log folders to their defaults"},
      {"help", KVX_OPTION_FLAG, "", "print this help and exit (also --help and -h)"},
  };
  if (count != nullptr) *count = sizeof(kOptions) / sizeof(kOptions[0]);
  return kOptions;
}

// Has to be asked before the parser runs: the table knows "help" alone, so the parser would refuse
// "--help" and "-h" as unknown options. The position does not matter, even behind an option that
// waits for a value.
int KVX_IsServerHelpRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr &&
        (strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0))
      return 1;
  return 0;
}

std::string KVX_GetServerHelpText() {
  size_t count = 0;
  const tagKVX_SERVER_OPTION* options = KVX_GetServerOptions(&count);
  std::vector<std::string> heads;
  size_t width = 0;
  // The first pass builds the left column and finds its widest entry, which the padding of the
  // second pass needs.
  for (size_t i = 0; i < count; ++i) {
    std::string head = std::string("-") + options[i].name;
    if (options[i].argument[0] != 0) head.append(" ").append(options[i].argument);
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  std::string text =
      "Usage: qvserver [-console] [option...]\n"
      "\n"
      "The disk space analysis server. Without -console it runs in the foreground\n"
      "as a service (systemd): SIGTERM stops it, SIGUSR1 pauses it and SIGUSR2\n"
      "continues it. With -console as the first argument it prints its messages,\n"
      "and ESC or Ctrl+C stops it; -console anywhere else is refused.\n"
      "\n"
      "Options:\n";
  for (size_t i = 0; i < count; ++i)
    text.append("  ").append(heads[i]).append(width + 2 - heads[i].size(), ' ').append(options[i].help).append("\n");
  text.append("\nPorts: control port " + std::to_string(KVP_GetControlPort(KVP_PRODUCT_TYPE)) +
              " (TLS; quorvella and qvconsole), web interface\nport " +
              std::to_string(KVP_GetWebAccessPort(KVP_PRODUCT_TYPE)) +
              " (HTTPS); the configuration's ports, or these options, replace them.\n");
  text.append(
      "\n"
      "Data folder: $QUORVELLA_HOME, else /var/lib/quorvella as a service and\n"
      "$XDG_DATA_HOME/quorvella (~/.local/share/quorvella) with -console. It holds\n"
      "the configuration (quorvl.qvx), accounts, certificate (tls/), reports and\n"
      "logs. While the server runs, its data folder and its reports folder are\n"
      "locked, each naming the server in its qvserver.lock: a second server on\n"
      "either folder ends at once. -check_data_folder asks the same before\n"
      "anything empties the folder: 0 when no server holds it (or it is not\n"
      "there), 1 naming the process that does.\n"
      "\n"
      "Exit status: 0 after an orderly stop, 1 when the server could not serve,\n"
      "104 for a command line it cannot take (either mode), and 101 to 108 when\n"
      "the service cannot start.\n");
  return text;
}

// Runs through the arguments once, with option as the one whose value is being gathered. When it
// returns 0, params may already hold the options read so far, so the caller must not go on with
// them.
int KVX_ParseServerOptions(int argc, char** argv, KVX_ConfigObj* params, std::string* why) {
  std::string scratch;
  if (why == nullptr) why = &scratch;
  why->clear();
  if (params == nullptr) return 0;
  size_t count = 0;
  const tagKVX_SERVER_OPTION* table = KVX_GetServerOptions(&count);
  const tagKVX_SERVER_OPTION* option = nullptr;
  // Checks that the option before the next one (or the end) has its value.
  auto complete = [&]() {
    // Before the first option there is nothing to check, and a flag is complete by being there.
    if (option == nullptr || option->kind == KVX_OPTION_FLAG) return 1;
    // Room for the longest value the loop lets through and its end mark, so the check sees the
    // whole value.
    char value[KVX_OPTION_VALUE_MAX + 1] = {};
    params->GetField(option->name, value, sizeof(value));
    if (value[0] == 0) {
      *why = std::string("the option -") + option->name + " needs a value " + option->argument;
      return 0;
    }
    if (option->kind != KVX_OPTION_PORT) return 1;
    // Digits only, at most 65535: anything else would listen somewhere
    // else than asked for.
    unsigned long port = 0;
    // Five characters are enough for 65535 and keep strtoul from overflowing. "65536" passes here
    // and fails the range check; "+80" fails on its first character, and the joined "31560 31562"
    // on its length.
    bool digits = strlen(value) <= 5;
    for (const char* c = value; digits && *c != 0; ++c) digits = *c >= '0' && *c <= '9';
    if (digits) port = strtoul(value, nullptr, 10);
    if (!digits || port > 65535) {
      *why = std::string("bad value of -") + option->name + ": '" + value +
             "' is not a port number from 0 to 65535 (0: the configured port)";
      return 0;
    }
    return 1;
  };
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i] != nullptr ? argv[i] : "";
    // A leading '-' starts an option in any place, so no word of a value can begin with one. A
    // lone "-" has an empty name and is refused as unknown.
    if (argument[0] == '-') {
      // The option before is judged now that its value can grow no further; the last one is judged
      // after the loop.
      if (!complete()) return 0;
      // Reset first, because the search runs while option is null and takes a null left over as
      // not found.
      option = nullptr;
      for (size_t k = 0; k < count && option == nullptr; ++k)
        if (strcmp(table[k].name, argument + 1) == 0) option = &table[k];
      if (option == nullptr) {
        *why = std::string("unknown option ") + argument;
        return 0;
      }
      // A second value would be joined to the first and name something
      // else ("31560 31562" is no port).
      if (params->IsFieldExists(option->name)) {
        *why = std::string("the option -") + option->name + " was given twice";
        return 0;
      }
      // Added empty at once: for a flag the field alone says it was given, and the test above
      // finds a repeated option by it.
      params->AddField(option->name, "", 0);
      // Looked up again because the result of AddField is not used; this is where a failed add
      // shows.
      if (!params->IsFieldExists(option->name)) {
        printf("Internal error 1123.\n");
        *why = "internal error 1123";
        return 0;
      }
      continue;
    }
    if (option == nullptr) {
      *why = std::string("a value before any option: ") + argument;
      return 0;
    }
    if (option->kind == KVX_OPTION_FLAG) {
      *why = std::string("the option -") + option->name + " takes no value: " + argument;
      return 0;
    }
    KVX_Field* field = nullptr;
    if (!params->GetFieldByName(option->name, &field) || field == nullptr) return 0;
    std::string value = field->GetValue();
    // The shell splits at blanks, so "-conf_name my server" arrives as two words and is stored as
    // "my server". Several blanks between words come out as one.
    value = value.empty() ? std::string(argument) : value + " " + argument;
    // Refused rather than cut: a shortened value names something else.
    if (value.size() > KVX_OPTION_VALUE_MAX) {
      *why = std::string("the value of the option -") + option->name + " is too long";
      return 0;
    }
    if (!field->SetValueText(value.data(), static_cast<uint32_t>(value.size()))) return 0;
  }
  // The last option has no successor to trigger its check. With no arguments at all this gives 1.
  return complete();
}
