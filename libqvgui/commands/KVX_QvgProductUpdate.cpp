/*
 * Passes a finished update check on to the shared update box by op code; a null record counts as
 * nothing to show and returns 1.
 */
#include "libqvgui/commands/KVX_QvgProductUpdate.h"

#include "libtrestle/KVP_Update.h"
#include "libtrestleui/KVP_CheckProductUpdate.h"

int KVX_QvgCheckProductUpdate(QWidget* parent, KVP_Config* config, KVP_ConfigUser* userConfig, KVP_Update* update,
                              KVX_QuorvellaInterface* server) {
  (void)server;
  if (update == nullptr) return 1;
  switch (update->GetOpCode()) {
    case 3:
    case 4:
    case 5: return KVP_CheckProductUpdate(parent, config, userConfig, update);
    default: return 1;
  }
}
