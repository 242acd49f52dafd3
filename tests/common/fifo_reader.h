#pragma once
// A FIFO with a reader at its other end: made at path, opened for reading
// before anything writes (so a writer never waits for it) and read on a
// thread of its own until Finish says nothing more will come. A writer that
// never opens the FIFO leaves Bytes empty; nothing hangs.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class QvFifoReader {
 public:
  explicit QvFifoReader(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) == 0) m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0) m_thread = std::thread([this] { Read(); });
  }
  ~QvFifoReader() { Finish(); }
  QvFifoReader(const QvFifoReader&) = delete;
  QvFifoReader& operator=(const QvFifoReader&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  // Call once the writers are done: the rest is read, then the reader ends.
  const std::string& Finish() {
    m_done = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    return m_bytes;
  }

 private:
  void Read() {
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(m_fd, chunk, sizeof(chunk));
      if (n > 0) {
        m_bytes.append(chunk, static_cast<size_t>(n));
      } else if (n == 0 && m_done.load()) {
        return;  // no writer left and none to come
      } else if (n == 0) {
        usleep(1000);  // no writer yet: a FIFO reports the hang-up at once, poll would not wait
      } else {
        pollfd wait{m_fd, POLLIN, 0};
        poll(&wait, 1, 100);
      }
    }
  }

  int m_fd = -1;
  std::atomic<bool> m_done{false};
  std::string m_bytes;
  std::thread m_thread;
};
