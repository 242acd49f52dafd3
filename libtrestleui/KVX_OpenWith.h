#pragma once
// "Open File With ...": the user picks a program, which gets the file as its
// one argument as its bytes (no shell between), started in dir.
#include "libtrestleui/KVX_GuiExport.h"

class QWidget;

// 0 when the user cancelled the choice or the program did not start.
QVG_EXPORT int KVX_OpenFileWith(QWidget* parent, const char* path, const char* dir);
