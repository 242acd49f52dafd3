/*
 * Sleeps with nanosleep, which writes the unslept time back into left, so an interrupted wait
 * resumes with the remainder.
 */
#include "libplinth/KVX_Sleep.h"

#include <cerrno>
#include <ctime>

void KVX_Sleep(uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
