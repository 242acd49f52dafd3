#include "libtrestleui/KVX_ToolButton.h"

#include <QIcon>

KVX_ToolButton::KVX_ToolButton(QWidget* parent, int minimumWidth, const QString& text) : QToolButton(parent) {
  setMinimumWidth(minimumWidth);
  setFixedHeight(24);
  setText(text);
  setIconSize(QSize(16, 16));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

KVX_ToolButton::KVX_ToolButton(QWidget* parent, int minimumWidth, const char* text)
    : KVX_ToolButton(parent, minimumWidth, QString::fromUtf8(text != nullptr ? text : "")) {}

void KVX_ToolButton::SetIcon(const char* resource) {
  setIcon(QIcon(QString::fromUtf8(resource != nullptr ? resource : "")));
}
