#pragma once
// Takes the connections waiting at a listening socket in one go, so that a
// connection waits behind those before it only for their accept, and looks
// at all of them with one poll: a real client speaks first and waits for the
// answer, so one whose peer has closed or reset its end already is known
// before anything is asked of it (no owner lookup, no TLS set-up, no thread).
#include <sys/socket.h>

#include <cstddef>

// How many are taken in one go: enough to empty a churn's queue in a few
// bursts, few enough that one burst's look stays short.
constexpr size_t KVX_ACCEPT_BURST = 256;

struct tagKVX_ACCEPTED {
  int fd = -1;
  struct sockaddr_storage address;
  socklen_t length = 0;
  // What the one poll saw on it (POLLIN, POLLRDHUP, POLLHUP, POLLERR).
  short events = 0;
};

// 1 when the peer of an accepted connection is gone already: reset, failed,
// or closed its sending side. A peer that closed after it sent something is
// gone only where nothing it sent can be answered without more from it
// (halfCloseEnds: a TLS handshake needs more from the client).
int KVX_AcceptedGone(const tagKVX_ACCEPTED& accepted, int halfCloseEnds);

// 1 when the peer of the connected socket fd has reset, failed or closed
// its sending side by now (one look, no wait): a request it sent before
// is answered to no one.
int KVX_SocketPeerGone(int fd);

// Descriptors a burst leaves to the rest of the server: it stops before
// the process's limit, so that its own connections never take the last
// ones (a page's file, a report, a log) and the gone ends it closes give
// them back at once.
constexpr int KVX_ACCEPT_SPARE = 16;

// Accepts at most max connections waiting at the non-blocking listenFd
// (accept4 with flags, SOCK_CLOEXEC added; the burst ends where the queue
// does, or where the next descriptor would be one of the spare ones) into
// out and polls them once. The count; *shortage is set to the errno of an
// accept that failed for want of descriptors or memory, or EMFILE where
// the burst stopped at the spare ones, else 0. Then the caller closes what
// it closes of the burst and asks KVX_AcceptRoom.
size_t KVX_AcceptBurst(int listenFd, int flags, tagKVX_ACCEPTED* out, size_t max, int* shortage);

// 1 when a descriptor below the spare ones is free (the port may take a
// connection now: its own closes gave one back); 0 when the port waits
// for one to be given back elsewhere.
int KVX_AcceptRoom(int listenFd);

// An accept of the port named port failed with error for want of
// descriptors or memory: written under kind through the server's refusal
// log, so at most once a minute, with how many more since.
void KVX_NoteAcceptShortage(const char* kind, const char* port, int error);
