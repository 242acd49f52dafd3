#pragma once
// What the dialog runner knows beyond its windows: whether one of them is
// open now, and the default button of a box that has none.
#include <QMessageBox>

#include "libtrestleui/KVX_GuiExport.h"

// How many dialogs, boxes and choosers the runner has open now: each waits
// for the user (or a test's script) and runs events meanwhile.
QVG_EXPORT int KVX_DialogOpenCount();

// Given to KVX_DialogRunner::Ask as the default button: the box has none,
// so Return answers nothing and the user has to pick a button. A handler
// sees this value as the default button.
inline constexpr QMessageBox::StandardButton KVX_BOX_NO_DEFAULT = QMessageBox::FlagMask;
