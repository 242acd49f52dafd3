/*
 * Shows a status as a small picture beside a plain text. The setters for C strings and printf-like
 * formats both end in the QString overload of SetStatusString, which records the kind, applies the
 * font, picks the picture through KindIcon and sets the text. The font settings sit in m_fontSize
 * and m_bold and reach the text label through ApplyFont. KVX_StatusLabelEx adds an active flag
 * that decides whether the picture is enabled.
 */
#include "libtrestleui/KVX_StatusLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <cstdarg>
#include <cstdio>

KVX_StatusLabel::KVX_StatusLabel(QWidget* parent) : QFrame(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(8);
  m_icon = new QLabel(this);
  m_icon->setFixedSize(16, 16);
  m_icon->setObjectName("statusIcon");
  m_text = new QLabel(this);
  m_text->setObjectName("statusText");
  m_text->setTextFormat(Qt::PlainText);
  // The ignored horizontal policy keeps a long status from forcing the window wider; a text that
  // gets cut can still be read in full in the tool tip.
  m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(m_icon, 0, Qt::AlignVCenter);
  layout->addWidget(m_text, 1, Qt::AlignVCenter);
  m_icon->hide();
}

KVX_StatusLabel::~KVX_StatusLabel() = default;

QString KVX_StatusLabel::KindIcon(uint32_t kind, int size) {
  const char* name = nullptr;
  switch (kind) {
    case 1: name = "ready"; break;
    case 3: name = "information"; break;
    case 4: name = "warning"; break;
    case 5: name = "error"; break;
    case 7: name = "idle"; break;
    default: return QString();
  }
  return QString(":/images/%1_%2px.png").arg(QLatin1String(name)).arg(size);
}

void KVX_StatusLabel::ApplyFont() {
  QFont font = m_text->font();
  // A size of 0 leaves the pixel size already in the label's font, so going from 12 back to 0
  // keeps 12.
  if (m_fontSize > 0) font.setPixelSize(m_fontSize);
  font.setBold(m_bold != 0);
  m_text->setFont(font);
}

void KVX_StatusLabel::SetStatusString(uint32_t kind, const QString& text) {
  m_kind = kind;
  ApplyFont();
  const QString icon = KindIcon(kind);
  if (icon.isEmpty()) {
    m_icon->clear();
    m_icon->hide();
  } else {
    m_icon->setPixmap(QPixmap(icon));
    m_icon->show();
  }
  m_text->setText(text);
  m_text->setToolTip(text);
}

void KVX_StatusLabel::SetStatusString(uint32_t kind, const char* text) {
  SetStatusString(kind, QString::fromUtf8(text != nullptr ? text : ""));
}

void KVX_StatusLabel::SetStatusStringEx(uint32_t kind, const char* format, ...) {
  char text[4096];
  text[0] = 0;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    // vsnprintf keeps room for the closing zero, so at most 4095 bytes of text are shown.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
  }
  SetStatusString(kind, QString::fromUtf8(text));
}

void KVX_StatusLabel::SetFontSize(int pixels) {
  m_fontSize = pixels;
  ApplyFont();
}

void KVX_StatusLabel::SetBoldFont(int bold) {
  m_bold = bold;
  ApplyFont();
}

void KVX_StatusLabel::SetWordWrap(int wrap) { m_text->setWordWrap(wrap != 0); }

QString KVX_StatusLabel::GetText() const { return m_text->text(); }

KVX_StatusLabelEx::KVX_StatusLabelEx(QWidget* parent) : KVX_StatusLabel(parent) {}

void KVX_StatusLabelEx::SetActive(int active) {
  m_active = active != 0 ? 1 : 0;
  m_icon->setEnabled(m_active != 0);
  m_text->setEnabled(true);
}
