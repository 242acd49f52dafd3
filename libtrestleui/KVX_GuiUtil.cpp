#include "libtrestleui/KVX_GuiUtil.h"

#include <QByteArray>
#include <QPainter>
#include <cstring>

int KVX_CopyQString(const QString& text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const QByteArray bytes = text.toUtf8();
  size_t n = static_cast<size_t>(bytes.size());
  int whole = 1;
  if (n > size - 1) {
    whole = 0;
    n = size - 1;
    // Back off continuation bytes so the cut falls before a lead byte.
    while (n > 0 && (static_cast<unsigned char>(bytes[static_cast<qsizetype>(n)]) & 0xC0) == 0x80) --n;
  }
  memcpy(buffer, bytes.constData(), n);
  buffer[n] = 0;
  return whole;
}

const QString& KVX_SelectionStyleSheet() {
  static const QString sheet = QStringLiteral(
      "QTreeView::item:selected, QTableView::item:selected, QListView::item:selected {"
      " background-color: #cce4f7; color: #000000; }"
      "QTreeView::item:selected:!active, QTableView::item:selected:!active, QListView::item:selected:!active {"
      " background-color: #e5eef6; color: #000000; }");
  return sheet;
}

int KVX_IsGuiThemed() { return 0; }

int KVX_SizeBarWidth(int fullWidth, uint32_t percent) {
  if (fullWidth <= 0) return 0;
  if (percent > 100) percent = 100;
  return static_cast<int>(static_cast<int64_t>(fullWidth) * percent / 100);
}

void KVX_DrawSizeBar(QPainter& painter, const QRect& rect, uint32_t percent, const QString& text) {
  if (rect.width() < 3 || rect.height() < 3) return;
  painter.save();
  const QRect frame = rect.adjusted(1, 1, -2, -2);
  const int filled = KVX_SizeBarWidth(frame.width(), percent);
  painter.fillRect(frame, QColor(0xF4, 0xF4, 0xF4));
  if (filled > 0) painter.fillRect(QRect(frame.left(), frame.top(), filled, frame.height()), QColor(0x8C, 0xB8, 0xE8));
  painter.setPen(QColor(0x90, 0x90, 0x90));
  painter.drawRect(frame);
  if (!text.isEmpty()) {
    painter.setPen(Qt::black);
    painter.drawText(rect, Qt::AlignCenter, text);
  }
  painter.restore();
}
