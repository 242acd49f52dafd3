#pragma once
// The shared menu of top lists (results window and reports browser) and the
// file rules behind each of its modes. Mode 0 is the top directories list,
// mode 1 every file, modes 2 to 13 the filtered top files lists.
#include "libtrestleui/KVX_GuiExport.h"

class KVX_SizeConfigUser;
class KVX_SearchRuleList;
class QMenu;

// Appends an action with the image at `icon` (":/images/..."), the UTF-8
// text and the mode as its data. 1.
QVG_EXPORT int KVX_QvgAddTopFilesAction(QMenu* menu, const char* icon, const char* text, unsigned long mode);
// Appends the fifteen top-list actions in menu order with their three separators. 1.
QVG_EXPORT int KVX_QvgInitTopFilesMenu(QMenu* menu);
// Adds the rules of a mode to the caller's list: 1 when the mode has rules
// and all were added; 0 for modes without rules (0, 1, above 13) and when a
// rule cannot be added (those added before stay in the list).
QVG_EXPORT int KVX_QvgInitTopFilesRules(KVX_SizeConfigUser* user, KVX_SearchRuleList* rules, unsigned long mode);
