/*
 * Defines the display record's destructor out of line; it releases nothing itself.
 */
#include "libqvcore/reports/KVX_SizeReportDisplay.h"

KVX_SizeReportDisplay::~KVX_SizeReportDisplay() = default;
