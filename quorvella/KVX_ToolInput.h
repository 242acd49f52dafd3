#pragma once
// What the tool reads from its command line, environment and terminal
// beside the plain options: whole numbers, checked against their range, and
// secrets, which are kept off the command line where others can read them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KVX_ConfigObj;

// The range of a numeric option; its value is the decimal digits alone.
struct KVX_NumberOption {
  const char* name;
  uint32_t low;
  uint32_t high;
};

// The numeric options the tool knows, by name; null for another name.
const KVX_NumberOption* KVX_FindNumberOption(const char* name);

// Decimal digits only (no sign, blanks or suffix) of a value in [low, high].
int KVX_ParseWholeNumber(const char* text, uint32_t low, uint32_t high, uint32_t* value);

// Checks every numeric option given in params; the first bad one is said on
// standard output and fails the check (0).
int KVX_CheckNumberOptions(const KVX_ConfigObj* params);

// A text option and the longest value its record takes, in bytes: the
// same limit the server and the web keep for that value.
struct KVX_TextOption {
  const char* name;
  const char* what;  // "The command name"
  size_t limit;
};

// The text options the tool knows, by name; null for another name.
const KVX_TextOption* KVX_FindTextOption(const char* name);

// Checks every text option given in params against its limit: a longer
// value is never cut (a cut name is another command's or account's). The
// first one over is said on standard output, with its option and limit,
// and fails the check (0).
int KVX_CheckTextOptions(const KVX_ConfigObj* params);

// The hosts of the list given to option ("a;b c,d", any of "; ," between
// them), each whole and in order. A host longer than a host name's record
// is said on standard output, naming option and the limit, and fails the
// split (0): a cut one would be another host.
int KVX_SplitHostList(const char* option, const char* list, std::vector<std::string>* hosts);

// The value of a numeric option: 1 when it is given (and, checked at the
// start, valid), 0 when it is not there.
int KVX_GetNumberOption(const KVX_ConfigObj* params, const char* name, uint32_t* value);

// Where one secret may come from: "-<option>_file" (its first line), the
// environment variable, "-<option>" on the command line (warned about), then
// a prompt without echo when standard input is a terminal.
// A secret longer than its limit is refused, naming where it came from,
// never cut (limit 0: none of the tool's own).
struct KVX_SecretSource {
  const char* option;       // "password"
  const char* environment;  // "QUORVELLA_PASSWORD"
  const char* prompt;       // "Password: "
  size_t limit = 0;         // KVX_PASSWORD_LENGTH
  const char* unit = "characters";
};

// 1 when secret is within source's limit; else said on standard error with
// where it came from ("-password_file <file>", the variable, "typed").
int KVX_SecretFits(const KVX_SecretSource& source, const std::string& secret, const std::string& where);

enum class KVX_SecretFound { kFound, kNone, kFailed };

// The secret from the file, the environment or the argument, in that order.
// kNone when none of them is given; kFailed (said on standard error) when
// the file cannot be read or holds no password.
KVX_SecretFound KVX_ReadGivenSecret(const KVX_ConfigObj* params, const KVX_SecretSource& source,
                                    std::string* secret);

// 1 when standard input is a terminal that a prompt can read.
int KVX_CanPrompt();

// Asks question on standard error and reads one line of standard input: 1
// when the answer is yes ("yes", "y"), 0 for any other.
int KVX_AskYes(const std::string& question);

// Asks on the terminal with echo off and reads one line. 0 when standard
// input is not a terminal or the line cannot be read.
int KVX_PromptSecret(const char* prompt, std::string* secret);

// The given secret, else a prompt on a terminal: 1 with it; 0 when neither
// (kNone said as missingText on standard output) or the source failed.
int KVX_GetSecret(const KVX_ConfigObj* params, const KVX_SecretSource& source, const char* missingText,
                  std::string* secret);

// Decides a first contact with a server whose certificate is not in the
// known-servers file: accepted with acceptNew, else asked on a terminal,
// else refused with a hint to the option. Installed for the process.
void KVX_SetFirstContactPolicy(int acceptNew);
// After a connect refused with KVX_ERR_NET_CERT_UNKNOWN on a terminal: shows
// the certificate the server offered and asks whether to trust it, with no
// connection open. 1 on a yes: the next connect to that server goes on only
// when it offers the same certificate, and stores it once the server
// answers. 0 when nothing was asked or the answer was no.
int KVX_AskFirstContact();
// 1 (said on standard error) when the connect after a yes was refused
// because the server offered another certificate than the one shown.
int KVX_FirstContactChanged();

// 1 when path is a file with content that is not a report this product
// wrote in format (a report file begins with its magic; the text documents
// name the product as their generator near their start, a PDF as its
// creator near its end; a packed or Excel one is not looked into): a save
// replaces it only when asked (-overwrite).
int KVX_IsOtherThanReport(const char* path, uint32_t format);
