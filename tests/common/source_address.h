#pragma once
// While an object lives, the IPv4 connections its thread opens leave from a
// loopback address of the test's choosing (127.0.0.0/8), so that a server on
// loopback sees a client from another address. It works below the client
// library: connect() in a test program that uses this binds the socket
// first. Other threads and other families are not touched.
#include <netinet/in.h>

class QvSourceAddress {
 public:
  // address: dotted IPv4 within 127.0.0.0/8; IsReady() is false otherwise.
  explicit QvSourceAddress(const char* address);
  ~QvSourceAddress();
  QvSourceAddress(const QvSourceAddress&) = delete;
  QvSourceAddress& operator=(const QvSourceAddress&) = delete;

  bool IsReady() const { return m_ready; }

 private:
  bool m_ready = false;
};
