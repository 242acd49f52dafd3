#pragma once
// The check box of the option rows (height 24 like the tool buttons).
#include <QCheckBox>

#include "libtrestleui/KVX_GuiExport.h"

class QVG_EXPORT KVX_CheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit KVX_CheckBox(QWidget* parent = nullptr, const QString& text = QString());
  KVX_CheckBox(QWidget* parent, const char* text);
  // 0 or 1, as the configuration setters take it.
  int GetCheck() const { return isChecked() ? 1 : 0; }
  void SetCheck(int checked) { setChecked(checked != 0); }
};
