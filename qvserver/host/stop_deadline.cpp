#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "libplinth/KVX_Report.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "qvserver/host/host.h"

namespace {

std::atomic<int> g_armed{0};

}  // namespace

void ArmStopDeadline() {
  if (g_armed.exchange(1) != 0) return;
  try {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(KVX_SERVER_STOP_DEADLINE_MS));
      const char* step = KVX_QuorvellaCtrl::GetStopStep();
      char line[512];
      snprintf(line, sizeof(line),
               "qvserver: the stop did not end within %" PRIu32 " s (it waited for %s); the process ends now\n",
               KVX_SERVER_STOP_DEADLINE_MS / 1000, step != nullptr ? step : "its threads");
      // Written first without a lock: whatever holds the log, the line is there.
      const ssize_t written = write(STDERR_FILENO, line, strlen(line));
      (void)written;
      // The log gets it too, unless whatever is stuck holds it.
      std::thread([text = std::string(line, strlen(line) - 1)] {
        KVX_REPORT(KVX_LEVEL_WARNING, "%s", text.c_str());
      }).detach();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      fflush(nullptr);
      _exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread there is no deadline: the stop goes on as it can.
    g_armed.store(0);
  }
}
