// Operations of the window that come in later work: their members stand here
// with empty bodies and their menu entries stay disabled.
#include <QTimerEvent>

#include "qvconsole/main/KVX_QuorvellaCln.h"

void KVX_QuorvellaCln::AnalyzeNetwork() {}
void KVX_QuorvellaCln::ViewAllReports() {}
void KVX_QuorvellaCln::AdvancedOptions() {}
void KVX_QuorvellaCln::CheckServerUpdates() {}
