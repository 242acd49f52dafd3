#include "qvconsole/main/KVX_SizeClnApplication.h"

KVX_SizeClnApplication::KVX_SizeClnApplication(int& argc, char** argv) : QApplication(argc, argv) {}

KVX_SizeClnApplication::~KVX_SizeClnApplication() = default;

int KVX_RunReportsMode(KVX_SizeClnApplication*, KVX_ConfigObj*, uint32_t) { return 1; }

int KVX_RunMonitorsMode(KVX_SizeClnApplication*, KVX_ConfigObj*) { return 1; }
