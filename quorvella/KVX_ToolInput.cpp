#include "quorvella/KVX_ToolInput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"
#include "libplinth/net/KVX_NetTls.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libtrestle/KVP_ReportFiles.h"

namespace {

// Whole numbers of the command line and the values they may take.
const KVX_NumberOption kNumberOptions[] = {
    {"port", 1, UINT16_MAX},
    {"id", 0, KVX_NO_ID - 1},
    {"levels", 0, UINT32_MAX},
    {"files_per_dir", 0, UINT32_MAX},
    {"scanners", 0, UINT32_MAX},
    {"i", 1, UINT32_MAX},
    {"max_database_reports", 0, UINT32_MAX},
    {"reply_timeout", 1, 3600},
};

// Bytes of a name as its record keeps it (a command, an account, a host,
// a share, a report's title and label), and of a path.
constexpr size_t kNameBytes = KVX_NAME_SIZE - 1;

const KVX_TextOption kTextOptions[] = {
    {"server_add_command", "The command name", kNameBytes},
    {"server_command_status", "The command name", kNameBytes},
    {"server_command_debug_status", "The command name", kNameBytes},
    {"server_command_errors", "The command name", kNameBytes},
    {"server_start_command", "The command name", kNameBytes},
    {"server_pause_command", "The command name", kNameBytes},
    {"server_resume_command", "The command name", kNameBytes},
    {"server_stop_command", "The command name", kNameBytes},
    {"server_execute_command", "The command name", kNameBytes},
    {"server_delete_command", "The command name", kNameBytes},
    // A command's name or the path of a command file: the longer, a path's.
    {"execute", "The command name or file", KVX_PATH_MAX_BYTES},
    {"command", "The command name", kNameBytes},
    {"user_name", "The user name", kNameBytes},
    {"user", "The user name", kNameBytes},
    {"odbc_user", "The ODBC user name", kNameBytes},
    {"host", "The host name", kNameBytes},
    {"share_name", "The network share name", kNameBytes},
    {"share_user", "The network share user name", kNameBytes},
    // The folder the share is mounted on: one name of the file system.
    {"drive_letter", "The local name", KVX_NAME_MAX_BYTES},
    {"label", "The report label", kNameBytes},
    {"title", "The report title", kNameBytes},
    {"reports_dir", "The reports directory", KVX_PATH_MAX_BYTES},
    {"server_export_config", "The configuration file name", KVX_PATH_MAX_BYTES},
    {"server_import_config", "The configuration file name", KVX_PATH_MAX_BYTES},
    {"save_pdf_report", "The PDF report file name", KVX_PATH_MAX_BYTES},
    // A batch's report folders: one cut to fit could name another folder.
    {"save_html_reports", "The folder name", KVX_PATH_MAX_BYTES},
    {"save_pdf_reports", "The folder name", KVX_PATH_MAX_BYTES},
    {"save_text_reports", "The folder name", KVX_PATH_MAX_BYTES},
    {"save_csv_reports", "The folder name", KVX_PATH_MAX_BYTES},
    {"save_xml_reports", "The folder name", KVX_PATH_MAX_BYTES},
};

// The option's text: 1 when the option is on the command line (text may be
// empty when it has no value).
int GetOptionText(const KVX_ConfigObj* params, const char* name, std::string* text) {
  KVX_Field* field = nullptr;
  if (!params->GetFieldByName(name, &field) || field == nullptr) return 0;
  const char* value = field->GetValue();
  *text = value != nullptr ? value : "";
  return 1;
}

// Bytes a prompt keeps of a line: more than any secret's limit (4,095
// characters of up to four bytes), so a longer line is still seen as longer.
constexpr size_t kPromptBytes = 64 * 1024;

// The terminal's settings while a prompt has echo off, put back by a signal
// that ends the process during the prompt.
struct termios g_savedTerminal;
volatile sig_atomic_t g_echoOff = 0;

void RestoreTerminalAndRaise(int number) {
  if (g_echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  signal(number, SIG_DFL);
  raise(number);
}

int g_acceptNewServer = 0;

// A server met for the first time on a terminal: the certificate the refused
// connection offered, the one the user then trusted (the reconnect takes
// exactly that), and one offered instead of it.
struct Offer {
  std::string key;
  std::string fingerprint;
  std::string file;  // the known-servers file it would be stored in
};
Offer g_offered;
Offer g_trusted;
Offer g_changed;

int DecideFirstContact(const char* file, const char* key, const char* fingerprint) {
  if (g_acceptNewServer) {
    fprintf(stderr, "New server %s accepted (certificate SHA-256 %s); stored in %s once it answers.\n", key,
            fingerprint, file);
    return 1;
  }
  if (!g_trusted.key.empty() && g_trusted.key == key) {
    if (g_trusted.fingerprint == fingerprint) return 1;
    g_changed = Offer{key, fingerprint, file};
    return 0;
  }
  if (!KVX_CanPrompt()) {
    fprintf(stderr,
            "The server %s is not known yet (certificate SHA-256 %s).\n"
            "Compare the fingerprint with the server's own, then run again with -accept_new_server to trust it.\n",
            key, fingerprint);
    return 0;
  }
  // The server ends a connection whose set-up takes long: the connection is
  // refused here and the user asked once it is closed, however long he reads.
  g_offered = Offer{key, fingerprint, file};
  return 0;
}

}  // namespace

const KVX_NumberOption* KVX_FindNumberOption(const char* name) {
  for (const KVX_NumberOption& option : kNumberOptions)
    if (strcmp(option.name, name) == 0) return &option;
  return nullptr;
}

int KVX_ParseWholeNumber(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
  if (text == nullptr || *text == 0) return 0;
  uint64_t number = 0;
  for (const char* p = text; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return 0;
    number = number * 10 + static_cast<uint64_t>(*p - '0');
    if (number > UINT32_MAX) return 0;
  }
  if (number < low || number > high) return 0;
  *value = static_cast<uint32_t>(number);
  return 1;
}

int KVX_CheckNumberOptions(const KVX_ConfigObj* params) {
  for (const KVX_NumberOption& option : kNumberOptions) {
    std::string text;
    if (!GetOptionText(params, option.name, &text)) continue;
    uint32_t value = 0;
    if (KVX_ParseWholeNumber(text.c_str(), option.low, option.high, &value)) continue;
    printf("Invalid value of -%s: '%s' (a whole number from %" PRIu32 " to %" PRIu32 ").\n", option.name,
           text.c_str(), option.low, option.high);
    return 0;
  }
  return 1;
}

const KVX_TextOption* KVX_FindTextOption(const char* name) {
  for (const KVX_TextOption& option : kTextOptions)
    if (strcmp(option.name, name) == 0) return &option;
  return nullptr;
}

int KVX_CheckTextOptions(const KVX_ConfigObj* params) {
  for (const KVX_TextOption& option : kTextOptions) {
    std::string text;
    if (!GetOptionText(params, option.name, &text) || text.size() <= option.limit) continue;
    printf("-%s: %s\n", option.name, KVX_TooLongText(option.what, option.limit, "bytes").c_str());
    return 0;
  }
  return 1;
}

int KVX_SplitHostList(const char* option, const char* list, std::vector<std::string>* hosts) {
  hosts->clear();
  const KVX_TextOption* host = KVX_FindTextOption("host");
  const char* separators = "; ,";
  for (const char* p = list != nullptr ? list : ""; *p != 0;) {
    p += strspn(p, separators);
    const size_t length = strcspn(p, separators);
    if (length == 0) break;
    if (length > host->limit) {
      printf("-%s: %s\n", option, KVX_TooLongText(host->what, host->limit, "bytes").c_str());
      return 0;
    }
    const std::string one(p, length);
    // Network shares are searched by name or IPv4 address: an IPv6 address
    // would be answered as a host without shares. One colon is a host's
    // port ("host:445"); an IPv6 address has two or more, or brackets.
    if (one[0] == '[' || std::count(one.begin(), one.end(), ':') > 1) {
      printf("-%s: IPv6 host addresses are not taken - %s: give the host's name or its IPv4 address.\n", option,
             KVX_VisibleText(one.c_str()).c_str());
      return 0;
    }
    hosts->push_back(one);
    p += length;
  }
  return 1;
}

int KVX_GetNumberOption(const KVX_ConfigObj* params, const char* name, uint32_t* value) {
  const KVX_NumberOption* option = KVX_FindNumberOption(name);
  std::string text;
  if (option == nullptr || !GetOptionText(params, name, &text)) return 0;
  return KVX_ParseWholeNumber(text.c_str(), option->low, option->high, value);
}

int KVX_SecretFits(const KVX_SecretSource& source, const std::string& secret, const std::string& where) {
  if (source.limit == 0) return 1;
  const size_t length = strcmp(source.unit, "bytes") == 0 ? secret.size() : KVX_CharCount(secret.c_str());
  if (length <= source.limit) return 1;
  fprintf(stderr, "%s: %s\n", where.c_str(), KVX_TooLongText("The password", source.limit, source.unit).c_str());
  return 0;
}

KVX_SecretFound KVX_ReadGivenSecret(const KVX_ConfigObj* params, const KVX_SecretSource& source,
                                    std::string* secret) {
  const std::string fileOption = std::string(source.option) + "_file";
  std::string path;
  if (GetOptionText(params, fileOption.c_str(), &path)) {
    if (path.empty()) {
      fprintf(stderr, "-%s needs the name of a file that holds the password.\n", fileOption.c_str());
      return KVX_SecretFound::kFailed;
    }
    std::string why;
    if (!KVX_ReadSecretFile(path.c_str(), secret, &why)) {
      fprintf(stderr, "Cannot read the password file - %s\n", why.c_str());
      return KVX_SecretFound::kFailed;
    }
    if (secret->empty()) {
      fprintf(stderr, "The first line of the password file is empty - %s\n", path.c_str());
      return KVX_SecretFound::kFailed;
    }
    if (!KVX_SecretFits(source, *secret, "-" + fileOption + " " + path)) return KVX_SecretFound::kFailed;
    return KVX_SecretFound::kFound;
  }
  const char* fromEnvironment = getenv(source.environment);
  if (fromEnvironment != nullptr && *fromEnvironment != 0) {
    *secret = fromEnvironment;
    if (!KVX_SecretFits(source, *secret, source.environment)) return KVX_SecretFound::kFailed;
    return KVX_SecretFound::kFound;
  }
  if (GetOptionText(params, source.option, secret) && !secret->empty()) {
    fprintf(stderr,
            "Warning: a password given as -%s can be read by every local user; use -%s or %s instead.\n",
            source.option, fileOption.c_str(), source.environment);
    if (!KVX_SecretFits(source, *secret, std::string("-") + source.option)) return KVX_SecretFound::kFailed;
    return KVX_SecretFound::kFound;
  }
  secret->clear();
  return KVX_SecretFound::kNone;
}

int KVX_CanPrompt() { return isatty(STDIN_FILENO) ? 1 : 0; }

int KVX_PromptSecret(const char* prompt, std::string* secret) {
  secret->clear();
  if (!KVX_CanPrompt()) return 0;
  struct termios settings;
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return 0;
  g_savedTerminal = settings;
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndRaise;
  sigemptyset(&restore.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  struct sigaction oldQuit {};
  sigaction(SIGINT, &restore, &oldInt);
  sigaction(SIGTERM, &restore, &oldTerm);
  sigaction(SIGQUIT, &restore, &oldQuit);
  // Read byte by byte, not by the kernel's line: a canonical line holds
  // 4,095 bytes and drops the rest, which would cut a long password (or
  // log in with its start). Signals still come from ^C; erase, word erase,
  // kill and end of file are handled here as the line discipline would.
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  const cc_t erase = g_savedTerminal.c_cc[VERASE];
  const cc_t kill = g_savedTerminal.c_cc[VKILL];
  // The terminal erases a word only with its extensions on.
  const cc_t wordErase = (g_savedTerminal.c_lflag & IEXTEN) != 0 ? g_savedTerminal.c_cc[VWERASE] : _POSIX_VDISABLE;
  const cc_t eof = g_savedTerminal.c_cc[VEOF];
  int ok = tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings) == 0 ? 1 : 0;
  if (ok) {
    g_echoOff = 1;
    fputs(prompt, stderr);
    fflush(stderr);
    for (;;) {
      unsigned char c = 0;
      const ssize_t got = read(STDIN_FILENO, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1) {
        ok = 0;
        break;
      }
      if (c == '\n' || c == '\r') break;
      if (c == eof && eof != _POSIX_VDISABLE) {
        // End of file on an empty line gives no password; else it ends the line.
        if (secret->empty()) ok = 0;
        break;
      }
      if ((c == erase && erase != _POSIX_VDISABLE) || c == 0x7F || c == '\b') {
        // One character, with the bytes that continue it.
        while (!secret->empty() && (static_cast<unsigned char>(secret->back()) & 0xC0) == 0x80) secret->pop_back();
        if (!secret->empty()) secret->pop_back();
        continue;
      }
      if (c == wordErase && wordErase != _POSIX_VDISABLE) {
        // The blanks before the cursor, then the word before them.
        while (!secret->empty() && (secret->back() == ' ' || secret->back() == '\t')) secret->pop_back();
        while (!secret->empty() && secret->back() != ' ' && secret->back() != '\t') secret->pop_back();
        continue;
      }
      if (c == kill && kill != _POSIX_VDISABLE) {
        secret->clear();
        continue;
      }
      // Past any secret's limit the rest is not kept: the line is refused
      // as too long all the same.
      if (secret->size() < kPromptBytes) *secret += static_cast<char>(c);
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_echoOff = 0;
    fputs("\n", stderr);
    fflush(stderr);
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (!ok) secret->clear();
  return ok;
}

int KVX_GetSecret(const KVX_ConfigObj* params, const KVX_SecretSource& source, const char* missingText,
                  std::string* secret) {
  switch (KVX_ReadGivenSecret(params, source, secret)) {
    case KVX_SecretFound::kFound:
      return 1;
    case KVX_SecretFound::kFailed:
      return 0;
    case KVX_SecretFound::kNone:
      break;
  }
  if (KVX_CanPrompt() && KVX_PromptSecret(source.prompt, secret) && !secret->empty())
    return KVX_SecretFits(source, *secret, "typed");
  printf("%s", missingText);
  return 0;
}

int KVX_AskYes(const std::string& question) {
  fputs(question.c_str(), stderr);
  fflush(stderr);
  std::string answer;
  char c = 0;
  // One line, bounded: what follows a long line is not an answer.
  while (answer.size() < 64 && read(STDIN_FILENO, &c, 1) == 1 && c != '\n') answer += c;
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer == "yes" || answer == "y" || answer == "YES" || answer == "Yes" ? 1 : 0;
}

int KVX_AskFirstContact() {
  const Offer offer = g_offered;
  g_offered = Offer{};
  if (offer.key.empty()) return 0;
  if (KVX_AskYes("The server " + offer.key + " is not known yet.\nIts certificate's SHA-256 fingerprint is:\n  " +
                 offer.fingerprint + "\nTrust this server and store it in " + offer.file + "? (yes/no): ")) {
    g_trusted = offer;
    g_changed = Offer{};
    return 1;
  }
  fprintf(stderr, "The server was not trusted; nothing was sent to it.\n");
  return 0;
}

int KVX_FirstContactChanged() {
  if (g_changed.key.empty()) return 0;
  fprintf(stderr,
          "The certificate of server %s has changed since it was shown (shown %s, offered now %s); nothing was sent "
          "to it and it was not stored as known.\n",
          g_changed.key.c_str(), g_trusted.fingerprint.c_str(), g_changed.fingerprint.c_str());
  g_changed = Offer{};
  return 1;
}

void KVX_SetFirstContactPolicy(int acceptNew) {
  g_acceptNewServer = acceptNew;
  KVX_NetTlsSetFirstContact(DecideFirstContact);
}

// 1 when path is a file with content that is not a report this product
// wrote, as far as its bytes show: a report file begins with its magic, the
// text documents name the product as their generator near their start, a
// PDF names it as its creator near its end. A packed or Excel document is
// not looked into.
int KVX_IsOtherThanReport(const char* path, uint32_t format) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);  // file-calls: allowed, a save target peeked at, never taken
  if (fd < 0) return errno == ENOENT ? 0 : 1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
    close(fd);
    return 0;
  }
  constexpr size_t kHead = 64 * 1024;
  constexpr size_t kTail = 4 * 1024;
  std::string head(kHead, '\0');
  const ssize_t got = pread(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  std::string tail(kTail, '\0');
  const off_t from = info.st_size > static_cast<off_t>(kTail) ? info.st_size - static_cast<off_t>(kTail) : 0;
  const ssize_t tailGot = pread(fd, tail.data(), tail.size(), from);
  tail.resize(tailGot > 0 ? static_cast<size_t>(tailGot) : 0);
  close(fd);
  if (format == KVP_REPORT_FORMAT_NATIVE)
    return head.compare(0, sizeof(KVX_QVR_MAGIC), KVX_QVR_MAGIC, sizeof(KVX_QVR_MAGIC)) == 0 ? 0 : 1;
  const std::string generator = std::string(KVP_GetProductName(KVP_PRODUCT_TYPE)) + " v";
  const std::string creator = std::string("/Creator (") + KVP_GetProductName(KVP_PRODUCT_TYPE) + ")";
  return head.find(generator) != std::string::npos || tail.find(creator) != std::string::npos ? 0 : 1;
}
