#pragma once
// The status line of the dialogs: a picture of the status kind beside a text.
// Kinds: 0 none, 1 ready, 3 information/active, 4 busy/warning, 5 error,
// 7 idle/empty; other values show no picture.
#include <QFrame>
#include <QString>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class QLabel;

class QVG_EXPORT KVX_StatusLabel : public QFrame {
  Q_OBJECT
 public:
  explicit KVX_StatusLabel(QWidget* parent = nullptr);
  ~KVX_StatusLabel() override;

  // Font size of the text in pixels; 0 keeps the widget's font. Read when the
  // next text is set (callers may write it directly before the first text).
  int m_fontSize = 0;

  void SetStatusString(uint32_t kind, const char* text);
  void SetStatusString(uint32_t kind, const QString& text);
  // printf-like; the text is cut at 4096 bytes.
  void SetStatusStringEx(uint32_t kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void SetFontSize(int pixels);
  void SetBoldFont(int bold);
  // 1: a text too long for one line goes on to the next instead of being cut.
  void SetWordWrap(int wrap);
  QLabel* GetTextLabel() const { return m_text; }

  uint32_t GetStatusKind() const { return m_kind; }
  QString GetText() const;

  // Resource name of the picture of a kind (":/images/ready_16px.png" ...),
  // empty for kind 0 and unknown kinds.
  static QString KindIcon(uint32_t kind, int size = 16);

 protected:
  void ApplyFont();
  QLabel* m_icon = nullptr;
  QLabel* m_text = nullptr;
  uint32_t m_kind = 0;
  int m_bold = 0;
};

// A status line that also shows whether its subject is active: while active,
// kind 3 shows the animated picture's first frame in colour, else greyed.
class QVG_EXPORT KVX_StatusLabelEx : public KVX_StatusLabel {
  Q_OBJECT
 public:
  explicit KVX_StatusLabelEx(QWidget* parent = nullptr);
  void SetActive(int active);
  int IsActive() const { return m_active; }

 private:
  int m_active = 0;
};
