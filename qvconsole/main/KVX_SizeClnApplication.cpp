/*
 * Passes the command line straight to QApplication; the window pointer starts null.
 */
#include "qvconsole/main/KVX_SizeClnApplication.h"

KVX_SizeClnApplication::KVX_SizeClnApplication(int& argc, char** argv) : QApplication(argc, argv) {}

KVX_SizeClnApplication::~KVX_SizeClnApplication() = default;
