#include "libtrestle/KVP_UpdateManager.h"

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

KVP_UpdateManager::KVP_UpdateManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

KVP_UpdateManager::~KVP_UpdateManager() = default;

int KVP_UpdateManager::CheckUpdates() {
  KVX_REPORT(KVX_LEVEL_DEBUG, "KVP_UpdateManager::CheckUpdates: product updates are off");
  return 1;
}

int KVP_UpdateManager::StopAll() { return 1; }
