#pragma once
// The push buttons of the dialogs' button rows: height 24, text beside a
// 16 x 16 icon once one is set.
#include <QToolButton>

class QDialog;
class QHBoxLayout;

#include "libtrestleui/KVX_GuiExport.h"

class QVG_EXPORT KVX_ToolButton : public QToolButton {
  Q_OBJECT
 public:
  KVX_ToolButton(QWidget* parent, int minimumWidth, const QString& text = QString());
  KVX_ToolButton(QWidget* parent, int minimumWidth, const char* text);
  // Sets a 16 x 16 icon from a resource name (":/images/close_16px.png").
  void SetIcon(const char* resource);
};

// Appends the dialog's closing pair to a button row: okText (with the ok
// icon; object name "ok") accepts the dialog, "Cancel" (object name
// "cancel") rejects it. The buttons go back through ok and cancel when given.
QVG_EXPORT void KVX_AddOkCancelButtons(QDialog* dialog, QHBoxLayout* row, const char* okText = "Ok",
                                       KVX_ToolButton** ok = nullptr, KVX_ToolButton** cancel = nullptr);
