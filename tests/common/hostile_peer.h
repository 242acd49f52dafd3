#pragma once
// A control client that does only what a test tells it, from a loopback
// address of the test's choosing: a plain TCP connection, TLS on it (the
// server's certificate is not checked), the set-up, a login and requests
// made by hand, or any bytes at all. It talks only to 127.0.0.1 (or ::1), and every
// wait in it ends within the time it is given.
#include <cstdint>
#include <string>

#include "libplinth/KVX_ConfigObj.h"

struct ssl_st;

class QvHostilePeer {
 public:
  QvHostilePeer() = default;
  ~QvHostilePeer();
  QvHostilePeer(const QvHostilePeer&) = delete;
  QvHostilePeer& operator=(const QvHostilePeer&) = delete;

  // TCP from source (an address of 127.0.0.0/8) to 127.0.0.1:port, or from
  // an IPv6 source routed to this machine to ::1; false when the connection
  // is not made within timeoutMs.
  bool ConnectTcp(const char* source, uint16_t port, uint32_t timeoutMs = 10000);
  // The TLS handshake on the open connection.
  bool StartTls(uint32_t timeoutMs = 10000);
  // The set-up exchange; the server's two session times are kept for Login.
  bool SetUp(uint32_t timeoutMs = 10000);
  // All three.
  bool Open(const char* source, uint16_t port) { return ConnectTcp(source, port) && StartTls() && SetUp(); }

  // Writes all bytes (through TLS once it is started); false on failure.
  bool Send(const std::string& bytes, uint32_t timeoutMs = 10000);
  // Reads one whole frame within timeoutMs.
  bool ReadFrame(std::string* frame, uint32_t timeoutMs = 10000);
  // Sends a request named name with data and reads its answer's name and data.
  bool Call(const char* name, const KVX_ConfigObj& data, std::string* answerName, KVX_ConfigObj* answerData,
            uint32_t timeoutMs = 30000);
  // Logs in as a client does (the login data sealed with the session times);
  // true when the server accepted the login. *refusal (may be null): why a
  // refused one was refused, as the server said ("LoginRefusal").
  bool Login(const char* user, const char* password, uint32_t timeoutMs = 30000, uint32_t* refusal = nullptr);
  // Sends LoginEx2 with login data sealed as a client seals it, holding
  // only the fields given (null: left out); *answerName: the answer's name.
  // False when no answer came.
  bool SendLoginData(const char* host, const char* user, const char* password, std::string* answerName,
                     uint32_t timeoutMs = 30000);
  // Reads one HTTP answer: its header and the body its Content-Length
  // announces, or all that comes until the server closes. False when no
  // whole header came within timeoutMs.
  bool ReadHttp(std::string* answer, uint32_t timeoutMs = 30000);
  // True when the server ends the connection within timeoutMs; whatever it
  // sends first is read and dropped.
  bool SeesClose(uint32_t timeoutMs);
  void Close();
  int Fd() const { return m_fd; }

 private:
  bool WaitFor(short events, uint64_t deadline);
  bool ReadSome(char* buffer, size_t size, size_t* got, uint64_t deadline);

  int m_fd = -1;
  ssl_st* m_ssl = nullptr;
  uint32_t m_sequence = 1;
  uint64_t m_serverStart = 0;
  uint64_t m_serverConnect = 0;
};

// Raises this process's open file limit to at least count (up to the hard
// limit); false when it stays below.
bool QvRaiseFileLimit(uint64_t count);

// A number field of /proc/<pid>/status ("VmRSS" in KiB, "Threads"); 0 when
// it cannot be read.
uint64_t QvProcStatus(int pid, const char* field);

// Moves this thread (and what it starts from now on: servers, tools) into a
// network of its own, with loopback up and ipv6Prefix (a /64) routed to it,
// so that floods of many addresses touch nothing of the machine's. False
// when the process may not (then nothing changed).
bool QvEnterPrivateNetwork(const char* ipv6Prefix);
// True when ipv6Prefix is routed to this machine (QvEnterPrivateNetwork).
bool QvHasIpv6Route(const char* ipv6Prefix);
