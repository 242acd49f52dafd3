#pragma once
// Small pieces the layer's widgets and the results views share.
#include <QImage>
#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class KVX_ProgressObj;
struct KVX_RunCoverage;
class QAbstractItemView;
class QTreeWidget;
class QWidget;

class QPainter;

// Copies text as UTF-8 into buffer (size bytes, terminated), cut at a
// character boundary. Returns 1 when all of it fit, 0 when cut or when buffer
// is null or size 0 (nothing written then).
QVG_EXPORT int KVX_CopyQString(const QString& text, char* buffer, size_t size);

// The refusal of text over the limit of its value, naming field, as the
// server says it ("<field> is too long: at most 4,095 characters."); empty
// when it fits. unit "bytes" counts its UTF-8 bytes, "characters" its
// characters. A field keeps no length of its own: it would cut a paste.
QVG_EXPORT QString KVX_TooLongRefusal(const QString& text, const char* field, size_t limit, const char* unit);

// Style sheet of the views' selected rows.
QVG_EXPORT const QString& KVX_SelectionStyleSheet();

// 0: the layer draws its own look.
QVG_EXPORT int KVX_IsGuiThemed();

// The size bar of the views' "Space (%)" column: an image barWidth x 14
// pixels. The frame runs from (0, 0) to (barWidth - 2, 12); the part
// size / total of barWidth - 2 (truncated) is filled from x = 1; text (the
// percentage) is centred on barWidth / 2 with its baseline at y = 11.
QVG_EXPORT QImage KVX_MakeSizeBar(int barWidth, uint64_t size, uint64_t total, const QString& text);
QVG_EXPORT void KVX_DrawSizeBar(QPainter& painter, int barWidth, uint64_t size, uint64_t total, const QString& text);
// The filled width of that bar: size / total x (barWidth - 2), truncated; 0
// when size or total is 0 or barWidth is below 3; never past the frame.
QVG_EXPORT int KVX_SizeBarFill(int barWidth, uint64_t size, uint64_t total);
// The x of a text of textWidth pixels centred on a bar (each half truncated).
QVG_EXPORT int KVX_SizeBarTextX(int barWidth, int textWidth);

// The status list of the progress windows: icon, "Status" and "Value"
// columns, flat rows, fixed column widths.
QVG_EXPORT QTreeWidget* KVX_CreateStatusView(QWidget* parent);

// What a stopped run covered: "Stopped after 78 of 3000 files (1.2 MB of
// 40.1 MB)", or without the selection's figures when it was not counted.
QVG_EXPORT QString KVX_StoppedRunText(uint32_t files, uint64_t space, const KVX_RunCoverage& coverage);
// The same for a copy or move into destDir, and where the moved files went
// out of ("the results"): "...; the moved files are in /dest and taken out
// of the results." or "...; the copied files are in /dest.".
QVG_EXPORT QString KVX_StoppedCopyText(uint32_t files, uint64_t space, const KVX_RunCoverage& coverage, int move,
                                       const char* destDir, const char* takenOutOf);
// A row of such a list: icon, label and the row's id (0 operation, 1 elapsed
// time, 2 files, 3 space) under column 0's user role.
QVG_EXPORT void KVX_AddStatusRow(QTreeWidget* view, uint32_t id, const char* icon, const char* label);
// Column 2 of every row from the worker, by the row's id: the operation line,
// the time since the worker started (0 before it has), its file count and
// space; rows of other ids are left alone.
QVG_EXPORT void KVX_UpdateWorkerStatusRows(QTreeWidget* view, KVX_ProgressObj* worker);

// text as a person should read it: control characters and bidirectional
// controls as visible escapes (KVX_VisibleText), so a name holding U+202E
// does not show reversed.
QVG_EXPORT QString KVX_VisibleQText(const QString& text);
// Shows every text cell of view as KVX_VisibleQText does; the rows keep
// their texts byte for byte (file operations read paths from them).
QVG_EXPORT void KVX_ShowTextsVisibly(QAbstractItemView* view);
// The same for one column only, where the view's other cells hold texts of
// its own on more than one line.
QVG_EXPORT void KVX_ShowColumnVisibly(QAbstractItemView* view, int column);
