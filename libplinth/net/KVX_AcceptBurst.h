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

// Accepts at most max connections waiting at the non-blocking listenFd
// (accept4 with flags, SOCK_CLOEXEC added; the burst ends where the queue
// does) into out and polls them once. The count; *shortage is set to the
// errno of an accept that failed for want of descriptors or memory (the
// caller lets connections end before it tries again), else 0.
size_t KVX_AcceptBurst(int listenFd, int flags, tagKVX_ACCEPTED* out, size_t max, int* shortage);

// An accept of the port named port failed with error for want of
// descriptors or memory: written under kind through the server's refusal
// log, so at most once a minute, with how many more since.
void KVX_NoteAcceptShortage(const char* kind, const char* port, int error);
