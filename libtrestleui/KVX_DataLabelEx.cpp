/*
 * Shows a figure as a framed tile with a bold title, a large value coloured by level, and smaller
 * statistics below. The printf-style setters of both classes expand their arguments through
 * Format. SetValueString shortens the text if needed, stores the level and lets ApplyLevel
 * recolour the value.
 */
#include "libtrestleui/KVX_DataLabelEx.h"

#include <QVBoxLayout>
#include <cstdarg>
#include <cstdio>

namespace {

// The result is cut at 4095 bytes, since vsnprintf keeps the last byte for the zero. A null format
// gives an empty string, because the first byte is cleared beforehand.
QString Format(const char* format, va_list args) {
  char text[4096];
  text[0] = 0;
  if (format != nullptr) vsnprintf(text, sizeof(text), format, args);
  return QString::fromUtf8(text);
}

// Levels not listed, such as 0 or 2, get the dark default colour.
const char* LevelColour(uint32_t level) {
  switch (level) {
    case 1: return "#1d6b27";
    case 3: return "#1f4e8c";
    case 4: return "#a85f00";
    case 5: return "#b3261e";
    case 7: return "#8f98a3";
    default: return "#202020";
  }
}

}  // namespace

KVX_DataLabelStats::KVX_DataLabelStats(QWidget* parent, uint32_t lines) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setWordWrap(lines > 1);
  // Keeps the row count from 1 to 20: 0 lines count as 1 and 50 as 20. With 3 lines and a line
  // spacing of 16 pixels the minimum height is 16 * 3 + 2 = 50.
  const int rows = static_cast<int>(lines == 0 ? 1 : (lines > 20 ? 20 : lines));
  setMinimumHeight(fontMetrics().lineSpacing() * rows + 2);
  setStyleSheet("color: #505050;");
}

void KVX_DataLabelStats::SetStatsString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  setText(Format(format, args));
  va_end(args);
}

KVX_DataLabelEx::KVX_DataLabelEx(QWidget* parent, const char* title, uint32_t level, uint32_t lines,
                                 uint32_t maxChars)
    : QFrame(parent), m_level(level), m_maxChars(maxChars) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(2);
  m_title = new QLabel(QString::fromUtf8(title != nullptr ? title : ""), this);
  QFont bold = m_title->font();
  bold.setBold(true);
  m_title->setFont(bold);
  // Stands in the tile until the first call of SetValueString.
  m_value = new QLabel("---", this);
  m_value->setTextFormat(Qt::PlainText);
  QFont big = m_value->font();
  big.setPixelSize(22);
  big.setBold(true);
  m_value->setFont(big);
  m_stats = new KVX_DataLabelStats(this, lines);
  layout->addWidget(m_title);
  layout->addWidget(m_value);
  layout->addWidget(m_stats);
  layout->addStretch(1);
  ApplyLevel();
}

KVX_DataLabelEx::~KVX_DataLabelEx() = default;

void KVX_DataLabelEx::ApplyLevel() {
  m_value->setStyleSheet(QString("color: %1;").arg(QLatin1String(LevelColour(m_level))));
}

void KVX_DataLabelEx::SetValueString(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  QString text = Format(format, args);
  va_end(args);
  // A limit of 0xFFFFFFFF means none. With a limit of 10, "1234567890123" becomes "1234567...", so
  // the dots count towards the limit. A limit of 3 or less has no room for them and just cuts.
  if (m_maxChars != 0xFFFFFFFFu && static_cast<uint32_t>(text.size()) > m_maxChars)
    text = m_maxChars > 3 ? text.left(static_cast<int>(m_maxChars) - 3) + "..." : text.left(static_cast<int>(m_maxChars));
  m_level = level;
  m_value->setText(text);
  m_value->setToolTip(text);
  ApplyLevel();
}

void KVX_DataLabelEx::SetTitle(const char* title) { m_title->setText(QString::fromUtf8(title != nullptr ? title : "")); }

// Gives the text as displayed, that is, after any shortening.
QString KVX_DataLabelEx::GetValueText() const { return m_value->text(); }
