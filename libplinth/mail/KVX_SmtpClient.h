#pragma once
// SMTP client over libcurl: checks a server's settings (Connect) and sends
// mail with attachments (Send) through the settings of the last Connect or
// SetServer.
//
// Connect modes, used when the secure flag is set: 0 STARTTLS when the
// server offers it (required when a login is sent), 1 STARTTLS required, 2 TLS from the first byte
// (smtps). Without the secure flag the session stays plain. Certificates are
// always verified. The password is sent only when the login flag is set and
// is never written to a message.
//
// Each wait on the server has a bound of its own: 30 s for the connection,
// the greeting and the answer to each command (EHLO, STARTTLS with its
// handshake, each AUTH step, MAIL FROM, RCPT TO, DATA), 30 s while the
// server takes none of the message, 60 s for the answer to the message's
// end, 5 s for the answer to QUIT; and the whole exchange has the time of
// SetTimeout. A session cut at a bound fails with CURLE_OPERATION_TIMEDOUT
// and a text that names the wait ("the mail server did not answer DATA
// within 30 s"). A stop (StopWaiting, SetThreadStop) ends a session in any
// of them within a twentieth of a second.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

constexpr uint32_t KVX_SMTP_TLS_IF_AVAILABLE = 0;
constexpr uint32_t KVX_SMTP_TLS = 1;
constexpr uint32_t KVX_SMTP_SSL = 2;

class KVX_SmtpClient : public KVX_Object {
 public:
  KVX_SmtpClient();
  ~KVX_SmtpClient() override;

  // Stores the settings without contacting the server. Port 0 is the
  // standard port (25, or 465 for mode 2). 0 (EINVAL) for a server name
  // that is empty or could change the address it is sent to.
  int SetServer(const char* server, uint16_t port, const char* userName, const char* password, int login, int secure,
                uint32_t connectMode, uint32_t* error = nullptr);
  // Stores the settings, then opens a session (greeting, EHLO, TLS, AUTH),
  // sends NOOP and QUIT; no mail is sent. 1 when the server accepted all of
  // it; else 0 with the error (EINVAL, ELIBACC when the SMTP library cannot
  // be loaded, or the curl code) and GetErrorText.
  int Connect(const char* server, uint16_t port, const char* userName, const char* password, int login, int secure,
              uint32_t connectMode, uint32_t* error = nullptr);
  // Sends one message. recipients: addresses separated by ',' or ';' (blanks
  // around them ignored). The body is HTML when html is set, else plain
  // text, UTF-8. attachments: paths of files attached under their own names.
  // 1 when the server accepted the message for every recipient; else 0 with
  // the error: EINVAL for a bad address or no recipient, the errno of an
  // attachment that cannot be read (nothing is sent then), ELIBACC when the
  // SMTP library cannot be loaded, or the curl code.
  int Send(const char* sourceAddress, const char* recipients, const char* subject, const char* body, int html,
           const std::vector<std::string>& attachments = {}, uint32_t* error = nullptr);

  // Why the last Connect or Send failed ("" after a success).
  const char* GetErrorText() const { return m_errorText.c_str(); }
  // 1 when the last Connect or Send reached the server and held the login
  // back: a login goes only over TLS, and the server offered no STARTTLS or
  // refused it.
  int IsLoginHeldBack() const { return m_loginHeldBack; }
  // 1 when the login was held back because the server offers no STARTTLS
  // (not one that refused it: that is said with the server's answer).
  int OffersNoStartTls() const { return m_offersNoStartTls; }
  // What a mail test says then, at every door.
  static const char* LoginHeldBackText();
  // What a failed mail test says at every door (the web page, the client's
  // window, the server's log): the advice of LoginHeldBackText when the
  // server offers no STARTTLS, else why it failed (a GetErrorText: the
  // server's code, reason and the step it refused; "" when the one who ran
  // the test did not say, as an older server does not).
  static std::string TestFailureText(const std::string& why, int offersNoStartTls);
  std::string TestFailureText() const { return TestFailureText(m_errorText, m_offersNoStartTls); }
  // Longest wait for the whole exchange, seconds (default 60); a bound of
  // one wait past it is cut to it.
  void SetTimeout(uint32_t seconds) { m_timeout = seconds; }

  // The process is stopping: every session in progress or to come ends at
  // most ms from now, failing with ECANCELED when the server has not
  // finished by then. An earlier end stays.
  static void StopWaiting(uint32_t ms);
  // The stop of the work this thread does (a command's actions): a session
  // of this thread ends with ECANCELED once it is raised. nullptr for none;
  // the flag must outlive the work.
  static void SetThreadStop(const std::atomic<int>* stop);

 private:
  // Fails with error and text; returns 0.
  int Fail(uint32_t code, const char* text, uint32_t* error);
  // Fails with a session's library code, or ECANCELED when a stop ended it
  // (cut: a stop under way had shortened its time). watchCut: why the
  // session's watch ended it ("" when it did not), watchStop: a stop did;
  // refusal: the server's refusing answer and the step it refused ("" none).
  int Failed(int code, const char* errorBuffer, int cut, const char* watchCut, int watchStop,
             const std::string& refusal, uint32_t* error);

  std::string m_server;
  uint16_t m_port = 0;
  std::string m_userName;
  std::string m_password;
  int m_login = 0;
  int m_secure = 0;
  uint32_t m_connectMode = KVX_SMTP_TLS_IF_AVAILABLE;
  uint32_t m_timeout = 60;
  std::string m_errorText;
  int m_loginHeldBack = 0;
  int m_offersNoStartTls = 0;
};
