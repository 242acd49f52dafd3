#pragma once
// The wait of the GUI thread on a server: while a call waits for the
// server's answer, the windows keep handling their events (repaint, menus,
// Close), so a server that holds an answer back never freezes them.
//
// Handling events in the middle of a call lets a handler start another
// call; what may not overlap refuses that itself (a transport in a call
// answers EBUSY), and the pollers skip their tick while IsWaiting.
#include "libtrestleui/KVX_GuiExport.h"

class QVG_EXPORT KVX_NetWaitPump {
 public:
  // Makes this the wait of every network link of the process; waits of
  // other threads stay plain. Idempotent.
  static void Install();
  // 1 while a wait of the GUI thread is handling events; a wait past its
  // bound that a dialog opened above it still holds no longer counts (its
  // call was given up at the bound).
  static int IsWaiting();
};
