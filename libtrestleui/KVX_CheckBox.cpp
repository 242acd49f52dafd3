/*
 * Sets the check box's height and turns null text into an empty label.
 */
#include "libtrestleui/KVX_CheckBox.h"

KVX_CheckBox::KVX_CheckBox(QWidget* parent, const QString& text) : QCheckBox(text, parent) { setMinimumHeight(24); }

KVX_CheckBox::KVX_CheckBox(QWidget* parent, const char* text)
    : KVX_CheckBox(parent, QString::fromUtf8(text != nullptr ? text : "")) {}
