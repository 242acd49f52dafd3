#pragma once
// The push buttons of the dialogs' button rows: height 24, text beside a
// 16 x 16 icon once one is set.
#include <QToolButton>

#include "libtrestleui/KVX_GuiExport.h"

class QVG_EXPORT KVX_ToolButton : public QToolButton {
  Q_OBJECT
 public:
  KVX_ToolButton(QWidget* parent, int minimumWidth, const QString& text = QString());
  KVX_ToolButton(QWidget* parent, int minimumWidth, const char* text);
  // Sets a 16 x 16 icon from a resource name (":/images/close_16px.png").
  void SetIcon(const char* resource);
};
