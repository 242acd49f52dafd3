#pragma once
// Rows of network shares as the network dialogs list them: a check box
// bound to the share's selected flag, its path, comment, sizes and a free
// space bar.
#include <QString>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class KVX_NetEnumShare;
class QTreeWidget;
class QTreeWidgetItem;

// Headers and widths of the share columns; the first is "Network Share".
QVG_EXPORT void KVX_SetupShareColumns(QTreeWidget* view);
// Fills row from share (check state from its selected flag) and keeps the
// share pointer under column 0's user role.
QVG_EXPORT void KVX_SetShareRow(QTreeWidgetItem* row, const KVX_NetEnumShare* share);
// The share a row was filled from, null for another row.
QVG_EXPORT KVX_NetEnumShare* KVX_ShareOfRow(const QTreeWidgetItem* row);
// "%.0f %" of free in total, "NA" when total is 0.
QVG_EXPORT QString KVX_FreePercentText(uint64_t free, uint64_t total);
