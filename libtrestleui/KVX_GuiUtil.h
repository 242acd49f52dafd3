#pragma once
// Small pieces the layer's widgets and the results views share.
#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class QPainter;

// Copies text as UTF-8 into buffer (size bytes, terminated), cut at a
// character boundary. Returns 1 when all of it fit, 0 when cut or when buffer
// is null or size 0 (nothing written then).
QVG_EXPORT int KVX_CopyQString(const QString& text, char* buffer, size_t size);

// Style sheet of the views' selected rows.
QVG_EXPORT const QString& KVX_SelectionStyleSheet();

// 0: the layer draws its own look.
QVG_EXPORT int KVX_IsGuiThemed();

// The size bar of the views: a bar of percent (0..100, clamped) of rect's
// width, framed, with text centred over the whole rectangle.
QVG_EXPORT void KVX_DrawSizeBar(QPainter& painter, const QRect& rect, uint32_t percent, const QString& text);
// Width in pixels of the filled part for a percentage over a full width.
QVG_EXPORT int KVX_SizeBarWidth(int fullWidth, uint32_t percent);
