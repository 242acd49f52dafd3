#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"

int KVX_SizeReportsDlg::CompareReports() { return 0; }
