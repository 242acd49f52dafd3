#pragma once
// The messages of the calls made while it lives, kept back: a failure the
// tool says in its own words is not said again in the library's. Replay
// writes what was kept as it would have been written.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "libplinth/KVX_Report.h"

class HeldMessages {
 public:
  HeldMessages() { KVX_SetErrorCallback(&Hold, this); }
  ~HeldMessages() { KVX_SetErrorCallback(nullptr, nullptr); }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  void Replay() {
    for (const std::string& line : m_lines) fprintf(stderr, "%s\n", line.c_str());
    m_lines.clear();
  }

 private:
  static int Hold(tagKVX_ERROR_DESCR* message, void* context) {
    if (message->level < KVX_LEVEL_WARNING) return 1;
    auto* self = static_cast<HeldMessages*>(context);
    try {
      self->m_lines.push_back(std::string(message->date) + " " + message->time +
                              (message->level >= KVX_LEVEL_ERROR ? " ERROR: " : " WARNING: ") + message->text);
    } catch (const std::bad_alloc&) {
    }
    return 1;
  }
  std::vector<std::string> m_lines;
};
