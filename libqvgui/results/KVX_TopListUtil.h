#pragma once
// What the top files and top directories windows share: the list's look,
// shares of a total, the report file name, the database table and the
// clipboard.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libtrestle/sql/KVX_SqlTableExport.h"

class KVP_Config;
class KVX_SizeConfigUser;
class KVX_SqlManager;
class QTreeWidget;
class QWidget;

// Flat rows of one height, no sorting, several rows selectable.
void KVX_TopListSetupView(QTreeWidget* view);
// part of total in percent; 0 when either is 0.
double KVX_TopListShare(uint64_t part, uint64_t total);
// Asks where to save "<home>/<family> <name> <date-time>.<extension>"; 0
// when the user cancelled or the answer does not fit.
int KVX_TopListAskFileName(QWidget* parent, KVP_Config* config, const char* name, const char* extension, char* out,
                           size_t size);
// Connects with the user's ODBC settings, asks for the table name and opens
// the table; null after telling the user why not.
KVX_SqlTableExport* KVX_TopListOpenTable(QWidget* parent, KVX_SizeConfigUser* user, KVX_SqlManager* manager,
                                         const std::vector<KVX_SqlColumn>& columns);
// Logs the connection's last error (passwords blanked).
void KVX_TopListReportSqlError(KVX_SqlManager* manager);
// Puts text on the clipboard and tells the user.
void KVX_TopListToClipboard(QWidget* parent, const QString& text);
