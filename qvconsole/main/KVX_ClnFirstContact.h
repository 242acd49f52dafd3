#pragma once
// Connecting the client to a server: a server never pinned before is
// trusted only when the user says so, in a question over the given window;
// then the login and what the windows need to know of the server.
#include <cstdint>

class KVX_QuorvellaInterface;
class QWidget;

// KVX_QuorvellaInterface::Connect with that question for a first contact;
// what Connect returns, its status in *status.
int KVX_ClnConnectAsking(KVX_QuorvellaInterface* iface, QWidget* parent, const char* host, uint16_t port,
                         uint32_t timeoutMs, uint32_t* status);

// What a window keeps of the server it signed in to.
struct KVX_ClnServerFacts {
  uint32_t userId = 0xFFFFFFFFu;
  uint32_t permissions = 0;
  uint32_t productType = 0;
  char version[260] = {};
  char hostName[260] = {};
  char serviceHost[260] = {};
  char serviceAccount[260] = {};
  // 1 when the server refused the user name and password (or none was
  // given): typing them again may help, unlike a server that makes the
  // client wait or does not answer.
  int refused = 0;
};

// Login on a connected interface, then the server and service information.
// 0 when a step fails, with the step's error reported (a refused login says
// it was refused; an empty password is not sent, the servers take none);
// 1 with *facts filled.
int KVX_ClnSignIn(KVX_QuorvellaInterface* iface, const char* host, const char* userName, const char* password,
                  KVX_ClnServerFacts* facts);

// The connect dialog ("Connect to Quorvella Server") over parent with the
// values given; 1 when accepted, with the values read back (host and user
// buffers of 260, password of KVX_PASSWORD_SIZE).
int KVX_ClnAskConnection(QWidget* parent, char* host, uint16_t* port, char* user, char* password);
