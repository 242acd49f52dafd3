#pragma once
// A text as the server or a report holds it (bytes), as a person should
// read it: controls and bidirectional controls as escapes, and a byte that
// is no UTF-8 as its escape (\xE9), as the tool, the web and the log show
// it, not as U+FFFD, which would make two names read alike. For texts that
// are shown only, never read back as a name or path.
#include <QString>

#include "libplinth/KVX_Escape.h"

inline QString KVX_VisibleName(const char* bytes) { return QString::fromStdString(KVX_VisibleText(bytes)); }
