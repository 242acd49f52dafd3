#pragma once
// The client's answer to an update record: an information box with what the
// record names, saying that updates come through the system's package
// manager. Nothing is downloaded or run.
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVP_Update;
class QWidget;

// Shows the box (titled "Message"); a release-notes link with an http or
// https scheme can be opened from it. 1.
QVG_EXPORT int KVP_CheckProductUpdate(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVP_Update* update);
