// Opening analysis results from the window.
#include "qvconsole/main/KVX_QuorvellaCln.h"

void KVX_QuorvellaCln::ViewCommandReport() {}
void KVX_QuorvellaCln::ViewDatabaseReports() {}
int KVX_QuorvellaCln::LoadReport(unsigned long, KVX_SizeReport*) { return 0; }
int KVX_QuorvellaCln::ViewReport(unsigned long) { return 0; }
