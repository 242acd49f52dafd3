/*
 * Asks the kernel about a TCP socket in two calls and writes both results only after both have
 * succeeded, so a failure leaves the caller's variables as they were.
 */
#include "libtrestle/http/KVX_HttpSocket.h"

// The kernel's own record: the C library's lacks the counters read here.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

int KVX_HttpSendProgress(int fd, uint64_t* acked, uint32_t* unsent) {
  if (fd < 0 || acked == nullptr || unsent == nullptr) return 0;
  struct tcp_info info {};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  int notSent = 0;
  if (ioctl(fd, SIOCOUTQNSD, &notSent) != 0) return 0;
  *acked = info.tcpi_bytes_acked;
  *unsent = notSent > 0 ? static_cast<uint32_t>(notSent) : 0;
  return 1;
}
