#pragma once
// The system log of a server: messages that must outlive the process (start
// failures of a service) go to syslog, facility daemon.
#include <cstdint>

// Writes text under source at level (5 error, 4 warning, 3 information,
// 2 debug; others as information). eventId travels in the message so
// entries of one kind can be found. 1, or 0 for a null text.
int KVX_SystemLog(const char* source, uint32_t eventId, uint32_t level, const char* text);
