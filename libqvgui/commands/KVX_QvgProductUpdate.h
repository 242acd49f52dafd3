#pragma once
// What the client does with the record of a finished update check.
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVP_Update;
class KVX_QuorvellaInterface;
class QWidget;

// Op codes 3, 4 and 5 show the update box (KVP_CheckProductUpdate) and
// return its result; any other op code returns 1 and shows nothing. server
// may be null.
QVG_EXPORT int KVX_QvgCheckProductUpdate(QWidget* parent, KVP_Config* config, KVP_ConfigUser* userConfig,
                                         KVP_Update* update, KVX_QuorvellaInterface* server);
