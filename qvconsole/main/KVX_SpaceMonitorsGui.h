#pragma once
// The client run as the space monitors window of one server
// ("-monitors_mode").
#include "qvconsole/main/KVX_ClnModeGui.h"

class KVX_SpaceMonitorsGui : public KVX_ClnModeGui {
 public:
  KVX_SpaceMonitorsGui(QApplication* application, KVX_ConfigObj* options);
  ~KVX_SpaceMonitorsGui() override;

  // Configuration, connection, then the monitors dialog when the options
  // ask for it; 1 after its window closed (or with nothing to show), 0 when
  // a step failed (reported).
  int Run();
  // The monitors dialog until it closes; 0 when its first fill fails (then
  // nothing is shown).
  int ShowMonitorsDialog();
};
