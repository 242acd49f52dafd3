#include "libplinth/mail/KVX_SmtpClient.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "libplinth/KVX_DlCurl.h"

namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { KVX_Curl().curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { KVX_Curl().curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { KVX_Curl().curl_mime_free(mime); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;

// The library, set up once per process; null with the error set when it
// cannot be loaded.
const tagKVX_DL_CURL* Library(std::string* error) {
  const tagKVX_DL_CURL* lib = KVX_LoadCurl(error);
  if (lib == nullptr) return nullptr;
  static std::once_flag once;
  std::call_once(once, [lib] { lib->curl_global_init(CURL_GLOBAL_DEFAULT); });
  return lib;
}

// When the process's stop ends every session, in steady-clock milliseconds;
// 0 while it is not stopping.
std::atomic<int64_t> g_stopAt{0};
thread_local const std::atomic<int>* t_stop = nullptr;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Why a session must end now, or null while it may go on.
const char* StopCause(const std::atomic<int>* stop) {
  if (stop != nullptr && stop->load()) return "the mail was given up: its work was stopped";
  const int64_t at = g_stopAt.load();
  if (at != 0 && NowMs() >= at) return "the mail was given up: the server is stopping";
  return nullptr;
}

// Called by the library while a session waits as well as while it moves
// data: a non-zero answer ends it.
int StopCheck(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return StopCause(static_cast<const std::atomic<int>*>(context)) != nullptr ? 1 : 0;
}

// Replies to NOOP and the like are not needed.
size_t DiscardOutput(char*, size_t size, size_t count, void*) { return size * count; }

// A host name or address that stays one URL authority: no user part, path,
// query, blank or control byte.
bool IsSafeHost(const std::string& host) {
  if (host.empty() || host.size() >= KVX_NAME_SIZE) return false;
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\' || c == '%') return false;
  return true;
}

// An address for the envelope and the headers: one word holding "@", nothing
// that would end a header or an SMTP command.
bool IsSafeAddress(const std::string& address) {
  if (address.empty() || address.size() >= KVX_NAME_SIZE || address.find('@') == std::string::npos) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' ||
        c == ')')
      return false;
  return true;
}

std::vector<std::string> SplitAddresses(const char* text) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    size_t b = current.find_first_not_of(" \t");
    size_t e = current.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(current.substr(b, e - b + 1));
    current.clear();
  };
  for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
    if (*p == ',' || *p == ';')
      flush();
    else
      current.push_back(*p);
  }
  flush();
  return out;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::string& in) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i < in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The longest line of a header (RFC 5322), its line end not counted.
constexpr size_t kHeaderLineBytes = 998;

// The subject as one header value: line breaks and control bytes become
// blanks (they would start a header of the sender's choosing); text beyond
// ASCII, and text too long for one header line, travels as UTF-8 encoded
// words cut at character boundaries, one to a folded line (a reader joins
// them without the folds).
std::string EncodeSubject(const char* subject) {
  std::string clean;
  bool ascii = true;
  for (const char* p = subject != nullptr ? subject : ""; *p != 0; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) c = ' ';
    if (c >= 0x80) ascii = false;
    clean.push_back(static_cast<char>(c));
  }
  if (ascii && sizeof("Subject: ") - 1 + clean.size() <= kHeaderLineBytes) return clean;
  std::string out;
  size_t start = 0;
  while (start < clean.size()) {
    // 45 bytes make 60 base64 characters: each word stays under 76.
    size_t end = std::min(clean.size(), start + 45);
    while (end < clean.size() && end > start + 1 && (static_cast<unsigned char>(clean[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(clean.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

// RFC 5322 date, independent of the locale.
std::string MailDate() {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm tmv {};
  gmtime_r(&now, &tmv);
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "Date: %s, %02d %s %04d %02d:%02d:%02d +0000", days[tmv.tm_wday], tmv.tm_mday,
           months[tmv.tm_mon], tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return buffer;
}

std::string EhloName() {
  char host[KVX_NAME_SIZE] = {};
  if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == 0) return "localhost";
  std::string name(host);
  return IsSafeHost(name) ? name : "localhost";
}

// What a session waits for from the mail server, each wait with a bound of
// its own, as a mail relay bounds each step of its client sessions: the
// greeting (a TLS handshake from the first byte included), the answer to
// each command, the message while the server takes none of it, and the
// answer to the message's end. kIdle: the session works on its own side.
enum Phase { kConnecting, kGreeting, kHello, kStartTls, kAuth, kMailFrom, kRcptTo, kData, kMessage, kDataDone,
             kQuit, kCommand, kIdle };

struct PhaseInfo {
  const char* what;  // as the text names it
  uint32_t seconds;  // 0: no bound of its own
};

const PhaseInfo kPhases[] = {
    {"", 0},  // connecting: the library's connect time-out
    {"greet", 30},
    {"answer EHLO", 30},
    {"answer STARTTLS or finish the TLS handshake", 30},
    {"answer AUTH", 30},
    {"answer MAIL FROM", 30},
    {"answer RCPT TO", 30},
    {"answer DATA", 30},
    {"take more of the message", 30},
    {"answer the end of the message (its final \".\")", 60},
    {"answer QUIT", 5},
    {"answer the command", 30},
    {"", 0},
};

// The longest bound of a phase: the library's own bound of every answer,
// behind the watch.
constexpr long kLongestPhaseSeconds = 60;
// How often the watch looks at the session.
constexpr auto kWatchTick = std::chrono::milliseconds(50);

// Watches one session from a thread of its own and ends it, by shutting its
// socket down, once a stop asks for it or the mail server keeps a phase
// waiting past its bound. The library waits for an answer in steps of a
// second at its best and, as a session ends, may wait for the answer to
// QUIT with no stop looked at: a socket shut down ends any wait at once.
class SessionWatch {
 public:
  SessionWatch(const std::atomic<int>* stop, int64_t endAt) : m_stop(stop), m_endAt(endAt), m_phaseAt(NowMs()) {}
  ~SessionWatch() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_done = 1;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  // 0 when no thread can be had: the library's own bounds are left.
  int Start() {
    try {
      m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return 0;
    }
    return 1;
  }

  // Set on the handle: sockets the watch may shut down, and the exchange
  // that tells the phase.
  void Attach(CURL* curl) {
    const tagKVX_DL_CURL& lib = KVX_Curl();
    lib.curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    lib.curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    lib.curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    lib.curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
    // The exchange reaches only the callback: nothing is printed.
    lib.curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Exchange);
    lib.curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    lib.curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  }

  // The server's last answer when it refused a step (a 4xx or 5xx code),
  // with the step it answered: "" when the last answer was no refusal.
  std::string Refusal() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_reply.size() < 3 || (m_reply[0] != '4' && m_reply[0] != '5')) return std::string();
    const char* step = "the connection";
    switch (m_replyTo) {
      case kHello: step = "EHLO"; break;
      case kStartTls: step = "STARTTLS"; break;
      case kAuth: step = "the login"; break;
      case kMailFrom: step = "MAIL FROM"; break;
      case kRcptTo: step = "RCPT TO"; break;
      case kData: step = "DATA"; break;
      case kMessage: step = "the message at its end (its final \".\")"; break;
      case kQuit: step = "QUIT"; break;
      case kCommand: step = "the command"; break;
      default: break;
    }
    return std::string("the mail server refused ") + step + ": " + m_reply;
  }

  // Why the watch ended the session ("" when it did not); *byStop: a stop
  // ended it.
  std::string Cut(int* byStop) {
    std::lock_guard<std::mutex> hold(m_lock);
    *byStop = m_cutByStop;
    return m_cut;
  }

 private:
  static curl_socket_t OpenSocket(void* context, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<SessionWatch*>(context);
    const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    std::lock_guard<std::mutex> hold(self->m_lock);
    try {
      self->m_sockets.push_back(fd);
    } catch (const std::bad_alloc&) {
      close(fd);
      return CURL_SOCKET_BAD;
    }
    // Cut already: the session gets no new connection either.
    if (!self->m_cut.empty()) shutdown(fd, SHUT_RDWR);
    if (self->m_phase == kConnecting) self->Enter(kGreeting);
    return fd;
  }

  static int CloseSocket(void* context, curl_socket_t fd) {
    auto* self = static_cast<SessionWatch*>(context);
    // Under the lock: the watch never shuts down a number reused meanwhile.
    std::lock_guard<std::mutex> hold(self->m_lock);
    self->m_sockets.erase(std::remove(self->m_sockets.begin(), self->m_sockets.end(), fd), self->m_sockets.end());
    return close(fd);
  }

  // The phase, from the commands sent and the answers read. Only the first
  // word of a command is looked at: an AUTH line's credentials stay unread.
  static int Exchange(CURL*, curl_infotype type, char* data, size_t size, void* context) {
    auto* self = static_cast<SessionWatch*>(context);
    std::lock_guard<std::mutex> hold(self->m_lock);
    if (type == CURLINFO_HEADER_OUT) {
      std::string word;
      for (size_t i = 0; i < size && i < 16 && data[i] != ' ' && data[i] != '\r' && data[i] != '\n'; ++i)
        word.push_back(static_cast<char>(toupper(static_cast<unsigned char>(data[i]))));
      Phase next = kCommand;
      if (word == "EHLO" || word == "HELO") next = kHello;
      else if (word == "STARTTLS") next = kStartTls;
      else if (word == "AUTH") next = kAuth;
      else if (word == "MAIL") next = kMailFrom;
      else if (word == "RCPT") next = kRcptTo;
      else if (word == "DATA") next = kData;
      else if (word == "QUIT") next = kQuit;
      else if (self->m_lastCommand == kAuth) next = kAuth;  // a step of the login
      self->m_lastCommand = next;
      self->Enter(next);
    } else if (type == CURLINFO_HEADER_IN) {
      // A line that goes on ("250-") leaves the bound running: a whole
      // answer, however long, comes within it.
      const bool last = size < 4 || data[3] != '-';
      if (!last) return 0;
      self->KeepReply(data, size);
      if (size >= 3 && strncmp(data, "354", 3) == 0) self->Enter(kMessage);
      // After STARTTLS's answer the handshake is the server's to finish.
      else if (self->m_phase == kStartTls) self->Enter(kStartTls);
      else self->Enter(kIdle);
    } else if (type == CURLINFO_DATA_OUT && self->m_phase == kMessage) {
      self->Enter(kMessage);  // the server takes the message
    }
    return 0;
  }

  // Under the lock: the answer's line as text to show, its step taken from
  // the phase it ends (the message's end answers in kMessage).
  void KeepReply(const char* data, size_t size) {
    // The answer to the QUIT that closes a refused session hides nothing.
    if (m_lastCommand == kQuit) return;
    m_reply.clear();
    for (size_t i = 0; i < size && i < 200 && data[i] != '\r' && data[i] != '\n'; ++i) {
      const unsigned char c = static_cast<unsigned char>(data[i]);
      m_reply.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    }
    m_replyTo = m_phase == kConnecting || m_phase == kGreeting ? kGreeting : m_phase == kMessage ? kMessage
                                                                                                   : m_lastCommand;
  }

  // Under the lock.
  void Enter(Phase phase) {
    m_phase = phase;
    m_phaseAt = NowMs();
  }

  // Under the lock: the bytes of the message the server has not taken yet.
  int Unsent() const {
    for (int fd : m_sockets) {
      int queued = 0;
      if (ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0) return 1;
    }
    return 0;
  }

  void Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_done) {
      m_wake.wait_for(hold, kWatchTick);
      if (m_done) break;
      if (m_cut.empty()) {
        const int64_t now = NowMs();
        Phase phase = m_phase;
        // The message has all gone out and nothing more comes: the session
        // waits for the answer to its end.
        if (phase == kMessage && now - m_phaseAt >= 1000 && !Unsent()) phase = kDataDone;
        const uint32_t bound = kPhases[phase].seconds;
        const int64_t at = bound != 0 ? std::min(m_phaseAt + int64_t(bound) * 1000, m_endAt) : m_endAt;
        if (const char* cause = StopCause(m_stop)) {
          m_cut = cause;
          m_cutByStop = 1;
        } else if (now >= at) {
          const int64_t waited = std::max<int64_t>(1, (at - m_phaseAt + 999) / 1000);
          char text[KVX_NAME_SIZE];
          if (kPhases[phase].what[0] != 0)
            snprintf(text, sizeof(text), "the mail server did not %s within %lld s", kPhases[phase].what,
                     static_cast<long long>(waited));
          else
            snprintf(text, sizeof(text), "the mail was not sent within %lld s",
                     static_cast<long long>((m_endAt - m_startAt + 999) / 1000));
          m_cut = text;
        }
      }
      if (!m_cut.empty())
        for (int fd : m_sockets) shutdown(fd, SHUT_RDWR);
    }
  }

  const std::atomic<int>* m_stop;
  const int64_t m_startAt = NowMs();
  const int64_t m_endAt;
  std::mutex m_lock;
  std::condition_variable m_wake;
  int m_done = 0;
  std::vector<int> m_sockets;
  Phase m_phase = kConnecting;
  Phase m_lastCommand = kIdle;
  int64_t m_phaseAt;
  std::string m_cut;
  int m_cutByStop = 0;
  std::string m_reply;
  Phase m_replyTo = kIdle;
  std::thread m_thread;
};

}  // namespace

void KVX_SmtpClient::StopWaiting(uint32_t ms) {
  const int64_t at = NowMs() + ms;
  int64_t now = g_stopAt.load();
  while ((now == 0 || at < now) && !g_stopAt.compare_exchange_weak(now, at)) {
  }
}

const char* KVX_SmtpClient::LoginHeldBackText() {
  return "Connected to the specified SMTP server, but it offers no STARTTLS: the login was held back, as it is "
         "sent over an encrypted connection only. Choose a mail server or port that offers STARTTLS or TLS, or "
         "turn the login off.";
}

std::string KVX_SmtpClient::TestFailureText(const std::string& why, int offersNoStartTls) {
  if (offersNoStartTls) return LoginHeldBackText();
  if (why.empty()) return "Unable to connect to the specified SMTP server.";
  // One sentence: a reason that ends one of its own keeps its stop.
  return "The test of the specified SMTP server failed: " + why + (why.back() == '.' ? "" : ".");
}

void KVX_SmtpClient::SetThreadStop(const std::atomic<int>* stop) { t_stop = stop; }

KVX_SmtpClient::KVX_SmtpClient() = default;

KVX_SmtpClient::~KVX_SmtpClient() = default;

int KVX_SmtpClient::Fail(uint32_t code, const char* text, uint32_t* error) {
  m_errorText = text != nullptr ? text : "";
  m_loginHeldBack = 0;
  m_offersNoStartTls = 0;
  if (error != nullptr) *error = code;
  return 0;
}

int KVX_SmtpClient::SetServer(const char* server, uint16_t port, const char* userName, const char* password,
                              int login, int secure, uint32_t connectMode, uint32_t* error) {
  std::string host = server != nullptr ? server : "";
  if (!IsSafeHost(host)) return Fail(EINVAL, "invalid SMTP server name", error);
  m_server = host;
  m_port = port;
  m_userName = userName != nullptr ? userName : "";
  m_password = password != nullptr ? password : "";
  m_login = login != 0;
  m_secure = secure != 0;
  m_connectMode = connectMode;
  m_errorText.clear();
  m_loginHeldBack = 0;
  m_offersNoStartTls = 0;
  if (error != nullptr) *error = 0;
  return 1;
}

namespace {

// A handle set up for a session with the stored settings; null on failure.
// *cut is set when a stop under way left the session less than its time.
// *watch: the session's watch, made here (null when no thread can be had).
CURL* OpenSession(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
                  int login, int secure, uint32_t mode, uint32_t timeout, char* errorBuffer, int* cut,
                  std::unique_ptr<SessionWatch>* watch) {
  const tagKVX_DL_CURL& lib = KVX_Curl();
  CURL* curl = lib.curl_easy_init();
  if (curl == nullptr) return nullptr;
  const bool smtps = secure && mode == KVX_SMTP_SSL;
  if (port == 0) port = smtps ? 465 : 25;
  std::string host = server;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = std::string(smtps ? "smtps://" : "smtp://") + host + ":" + std::to_string(port) + "/";
  char* ehlo = lib.curl_easy_escape(curl, EhloName().c_str(), 0);
  if (ehlo != nullptr) {
    url += ehlo;
    lib.curl_free(ehlo);
  }
  lib.curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  lib.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A stop of the process already under way leaves a session only the rest
  // of its time.
  long totalMs = static_cast<long>(timeout) * 1000;
  long connectMs = 30000;
  *cut = 0;
  if (const int64_t at = g_stopAt.load(); at != 0) {
    const long left = static_cast<long>(std::max<int64_t>(1, at - NowMs()));
    *cut = left < totalMs ? 1 : 0;
    totalMs = std::min(totalMs, left);
    connectMs = std::min(connectMs, left);
  }
  // The watch ends the session at its bounds and at a stop; the library's
  // own bounds, a little later, stand behind it.
  watch->reset(new (std::nothrow) SessionWatch(t_stop, NowMs() + totalMs));
  if (*watch != nullptr && (*watch)->Start()) {
    (*watch)->Attach(curl);
    totalMs += 1000;
    // The library counts the greeting, EHLO, STARTTLS and the login as its
    // connect: bound by its connect time, a greeting slow to come would be
    // cut by the library, unnamed, before the watch's bound of it.
    connectMs = totalMs;
  } else {
    watch->reset();
  }
  lib.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  lib.curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs);
  lib.curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kLongestPhaseSeconds);
  // The connection ends with the session, its QUIT within the session's
  // bounds: one left to the library would be closed at the handle's cleanup,
  // with a QUIT that no bound of the session and no stop reaches.
  lib.curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  lib.curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, StopCheck);
  lib.curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<int>*>(t_stop));
  lib.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  lib.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // "If available" sends mail in clear to a server without STARTTLS, but
  // never a login: with a login TLS is required. Only a connection that is
  // not secure at all (the administrator's choice) logs in in clear.
  if (!smtps)
    lib.curl_easy_setopt(curl, CURLOPT_USE_SSL,
                         !secure ? static_cast<long>(CURLUSESSL_NONE)
                                 : static_cast<long>(mode == KVX_SMTP_TLS_IF_AVAILABLE && !login ? CURLUSESSL_TRY
                                                                                                  : CURLUSESSL_ALL));
  if (login) {
    lib.curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    lib.curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  }
  lib.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardOutput);
  return curl;
}

std::string CurlText(CURLcode code, const char* errorBuffer) {
  return errorBuffer[0] != 0 ? std::string(errorBuffer) : std::string(KVX_Curl().curl_easy_strerror(code));
}

}  // namespace

int KVX_SmtpClient::Failed(int code, const char* errorBuffer, int cut, const char* watchCut, int watchStop,
                           const std::string& refusal, uint32_t* error) {
  // Ended by its watch: a stop, or a phase the server kept waiting too long.
  if (watchCut != nullptr && watchCut[0] != 0)
    return Fail(watchStop ? ECANCELED : static_cast<uint32_t>(CURLE_OPERATION_TIMEDOUT), watchCut, error);
  // Ended by a stop, or out of the time a stop left it: the stop is the cause.
  const char* cause = StopCause(t_stop);
  if (cause != nullptr && code == CURLE_ABORTED_BY_CALLBACK) return Fail(ECANCELED, cause, error);
  if (cut && code == CURLE_OPERATION_TIMEDOUT)
    return Fail(ECANCELED, cause != nullptr ? cause : "the mail was given up: the server is stopping", error);
  // Reached and answered, but with no STARTTLS for a login that goes over
  // TLS only: said as that, not as a server out of reach.
  // A STARTTLS the server refused is said with its answer, not as one it
  // does not offer.
  if (code == CURLE_USE_SSL_FAILED && m_login && m_secure && m_connectMode != KVX_SMTP_SSL) {
    Fail(static_cast<uint32_t>(code),
         refusal.empty()
             ? "the mail server answered but offers no STARTTLS: the login was held back, as it goes over TLS only"
             : (refusal + "; the login was held back, as it goes over TLS only").c_str(),
         error);
    m_loginHeldBack = 1;
    m_offersNoStartTls = refusal.empty() ? 1 : 0;
    return 0;
  }
  // Refused by the server: its code and reason, whichever step it refused.
  if (!refusal.empty()) return Fail(static_cast<uint32_t>(code), refusal.c_str(), error);
  return Fail(static_cast<uint32_t>(code), CurlText(static_cast<CURLcode>(code), errorBuffer).c_str(), error);
}

int KVX_SmtpClient::Connect(const char* server, uint16_t port, const char* userName, const char* password, int login,
                            int secure, uint32_t connectMode, uint32_t* error) {
  if (!SetServer(server, port, userName, password, login, secure, connectMode, error)) return 0;
  std::string loadError;
  const tagKVX_DL_CURL* library = Library(&loadError);
  if (library == nullptr) return Fail(ELIBACC, loadError.c_str(), error);
  const tagKVX_DL_CURL& lib = *library;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  int cut = 0;
  // Declared first, so it outlives the handle and sees its sockets closed.
  std::unique_ptr<SessionWatch> watch;
  CurlPtr curl(OpenSession(m_server, m_port, m_userName, m_password, m_login, m_secure, m_connectMode, m_timeout,
                           errorBuffer, &cut, &watch));
  if (curl == nullptr) return Fail(ENOMEM, "cannot create SMTP session", error);
  // A command without mail: the session runs greeting, EHLO, TLS and AUTH,
  // then NOOP and QUIT.
  lib.curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "NOOP");
  if (const char* cause = StopCause(t_stop)) return Fail(ECANCELED, cause, error);
  CURLcode code = lib.curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    int byStop = 0;
    const std::string why = watch != nullptr ? watch->Cut(&byStop) : std::string();
    return Failed(code, errorBuffer, cut, why.c_str(), byStop, watch != nullptr ? watch->Refusal() : std::string(),
                  error);
  }
  m_errorText.clear();
  if (error != nullptr) *error = 0;
  return 1;
}

int KVX_SmtpClient::Send(const char* sourceAddress, const char* recipients, const char* subject, const char* body,
                         int html, const std::vector<std::string>& attachments, uint32_t* error) {
  if (m_server.empty()) return Fail(EINVAL, "no SMTP server set", error);
  std::string from = sourceAddress != nullptr ? sourceAddress : "";
  if (!IsSafeAddress(from)) return Fail(EINVAL, "invalid source address", error);
  std::vector<std::string> to = SplitAddresses(recipients);
  if (to.empty()) return Fail(EINVAL, "no recipient", error);
  for (const std::string& address : to)
    if (!IsSafeAddress(address)) return Fail(EINVAL, "invalid recipient address", error);
  for (const std::string& path : attachments)
    if (access(path.c_str(), R_OK) != 0) {
      int e = errno;
      return Fail(static_cast<uint32_t>(e), (std::string("cannot read attachment ") + path).c_str(), error);
    }

  std::string loadError;
  const tagKVX_DL_CURL* library = Library(&loadError);
  if (library == nullptr) return Fail(ELIBACC, loadError.c_str(), error);
  const tagKVX_DL_CURL& lib = *library;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  int cut = 0;
  // Declared first, so it outlives the handle and sees its sockets closed.
  std::unique_ptr<SessionWatch> watch;
  CurlPtr curl(OpenSession(m_server, m_port, m_userName, m_password, m_login, m_secure, m_connectMode, m_timeout,
                           errorBuffer, &cut, &watch));
  if (curl == nullptr) return Fail(ENOMEM, "cannot create SMTP session", error);

  std::string envelopeFrom = "<" + from + ">";
  lib.curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, envelopeFrom.c_str());
  SlistPtr rcpt;
  std::string toHeader = "To: ";
  for (size_t i = 0; i < to.size(); ++i) {
    curl_slist* next = lib.curl_slist_append(rcpt.get(), ("<" + to[i] + ">").c_str());
    if (next == nullptr) return Fail(ENOMEM, "out of memory", error);
    (void)rcpt.release();
    rcpt.reset(next);
    toHeader += (i > 0 ? ", " : "") + to[i];
  }
  lib.curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, rcpt.get());

  SlistPtr headers;
  for (const std::string& line :
       {MailDate(), "From: " + from, toHeader, "Subject: " + EncodeSubject(subject), std::string("MIME-Version: 1.0")}) {
    curl_slist* next = lib.curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return Fail(ENOMEM, "out of memory", error);
    (void)headers.release();
    headers.reset(next);
  }
  lib.curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());

  MimePtr mime(lib.curl_mime_init(curl.get()));
  if (mime == nullptr) return Fail(ENOMEM, "out of memory", error);
  curl_mimepart* text = lib.curl_mime_addpart(mime.get());
  if (text == nullptr) return Fail(ENOMEM, "out of memory", error);
  lib.curl_mime_data(text, body != nullptr ? body : "", CURL_ZERO_TERMINATED);
  lib.curl_mime_type(text, html ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8");
  // Long lines and 8-bit text survive every relay this way.
  lib.curl_mime_encoder(text, "quoted-printable");
  for (const std::string& path : attachments) {
    curl_mimepart* part = lib.curl_mime_addpart(mime.get());
    if (part == nullptr || lib.curl_mime_filedata(part, path.c_str()) != CURLE_OK)
      return Fail(EIO, (std::string("cannot attach ") + path).c_str(), error);
    lib.curl_mime_type(part, "application/octet-stream");
    lib.curl_mime_encoder(part, "base64");
  }
  lib.curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());

  if (const char* cause = StopCause(t_stop)) return Fail(ECANCELED, cause, error);
  CURLcode code = lib.curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    int byStop = 0;
    const std::string why = watch != nullptr ? watch->Cut(&byStop) : std::string();
    return Failed(code, errorBuffer, cut, why.c_str(), byStop, watch != nullptr ? watch->Refusal() : std::string(),
                  error);
  }
  m_errorText.clear();
  if (error != nullptr) *error = 0;
  return 1;
}
