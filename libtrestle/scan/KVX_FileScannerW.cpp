/*
 * Runs one walking thread of the scanner and tells other threads where it is. The walk itself is
 * the scanner's RunWorker; around it the worker publishes its thread id, a phase text and a
 * directory. DescribePlace joins these with the kernel's wait channel read from /proc. The id and
 * the phase are atomics, the directory string is guarded by m_placeLock.
 */
#include "libtrestle/scan/KVX_FileScannerW.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "libtrestle/scan/KVX_FileScanner.h"

KVX_FileScannerW::KVX_FileScannerW(KVX_FileScanner* scanner, uint32_t index)
    : m_scanner(scanner), m_index(index) {}

KVX_FileScannerW::~KVX_FileScannerW() {
  // The walk uses this worker's members: the thread must end first.
  Unlock("KVX_FileScannerW::~KVX_FileScannerW");
  Wait(KVX_INFINITE);
}

void KVX_FileScannerW::ThreadFunc() {
  m_threadId.store(static_cast<int>(gettid()));
  SetDoing("waiting for work");
  m_scanner->RunWorker(this);
  SetDoing(nullptr);
}

void KVX_FileScannerW::SetPlace(const std::string& directory) {
  std::lock_guard<std::mutex> hold(m_placeLock);
  // Keeps the first 1024 bytes at most, so a very deep path does not swell the text.
  m_place.assign(directory, 0, std::min<size_t>(directory.size(), 1024));
}

std::string KVX_FileScannerW::DescribePlace() {
  const char* doing = m_doing.load(std::memory_order_relaxed);
  if (doing == nullptr || GetThreadStatus() != kStatusRunning) return std::string();
  const int id = m_threadId.load();
  std::string text = "thread " + std::to_string(id) + " " + doing;
  {
    // The lock covers just the directory: the /proc read below happens after its release, so a
    // slow read does not hold up a walking thread in SetPlace.
    std::lock_guard<std::mutex> hold(m_placeLock);
    if (!m_place.empty()) text += " in " + m_place;
  }
  const std::string channel = KVX_ThreadWaitChannel(id);
  if (!channel.empty()) text += " (kernel wait: " + channel + ")";
  return text;
}

std::string KVX_ThreadWaitChannel(int threadId) {
  if (threadId <= 0) return std::string();
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/task/%d/wchan", threadId);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buffer[128];
  const ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  if (n <= 0) return std::string();
  std::string channel(buffer, static_cast<size_t>(n));
  while (!channel.empty() && (channel.back() == '\n' || channel.back() == ' ')) channel.pop_back();
  // "0": running, or the kernel does not say.
  for (char c : channel)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return std::string();
  return channel == "0" ? std::string() : channel;
}
