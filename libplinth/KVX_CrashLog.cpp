/*
 * Builds the crash-log state, which is valid only if its event is.
 */
#include "libplinth/KVX_CrashLog.h"

KVX_CrashLog::KVX_CrashLog() : m_event(1, 0) { m_valid = m_event.IsValid(); }

KVX_CrashLog::~KVX_CrashLog() = default;
