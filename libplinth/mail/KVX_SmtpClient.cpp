#include "libplinth/mail/KVX_SmtpClient.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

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

}  // namespace

void KVX_SmtpClient::StopWaiting(uint32_t ms) {
  const int64_t at = NowMs() + ms;
  int64_t now = g_stopAt.load();
  while ((now == 0 || at < now) && !g_stopAt.compare_exchange_weak(now, at)) {
  }
}

void KVX_SmtpClient::SetThreadStop(const std::atomic<int>* stop) { t_stop = stop; }

KVX_SmtpClient::KVX_SmtpClient() = default;

KVX_SmtpClient::~KVX_SmtpClient() = default;

int KVX_SmtpClient::Fail(uint32_t code, const char* text, uint32_t* error) {
  m_errorText = text != nullptr ? text : "";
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
  if (error != nullptr) *error = 0;
  return 1;
}

namespace {

// A handle set up for a session with the stored settings; null on failure.
// *cut is set when a stop under way left the session less than its time.
CURL* OpenSession(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
                  int login, int secure, uint32_t mode, uint32_t timeout, char* errorBuffer, int* cut) {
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
  lib.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  lib.curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs);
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

int KVX_SmtpClient::Failed(int code, const char* errorBuffer, int cut, uint32_t* error) {
  // Ended by a stop, or out of the time a stop left it: the stop is the cause.
  const char* cause = StopCause(t_stop);
  if (cause != nullptr && code == CURLE_ABORTED_BY_CALLBACK) return Fail(ECANCELED, cause, error);
  if (cut && code == CURLE_OPERATION_TIMEDOUT)
    return Fail(ECANCELED, cause != nullptr ? cause : "the mail was given up: the server is stopping", error);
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
  CurlPtr curl(OpenSession(m_server, m_port, m_userName, m_password, m_login, m_secure, m_connectMode, m_timeout,
                           errorBuffer, &cut));
  if (curl == nullptr) return Fail(ENOMEM, "cannot create SMTP session", error);
  // A command without mail: the session runs greeting, EHLO, TLS and AUTH,
  // then NOOP, and QUIT when the handle goes.
  lib.curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "NOOP");
  if (const char* cause = StopCause(t_stop)) return Fail(ECANCELED, cause, error);
  CURLcode code = lib.curl_easy_perform(curl.get());
  if (code != CURLE_OK) return Failed(code, errorBuffer, cut, error);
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
  CurlPtr curl(OpenSession(m_server, m_port, m_userName, m_password, m_login, m_secure, m_connectMode, m_timeout,
                           errorBuffer, &cut));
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
  if (code != CURLE_OK) return Failed(code, errorBuffer, cut, error);
  m_errorText.clear();
  if (error != nullptr) *error = 0;
  return 1;
}
