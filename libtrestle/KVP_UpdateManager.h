#pragma once
// Product updates. This system never downloads or runs an update: the check
// only says so, so an administrator reading the log knows why none comes.
#include "libplinth/KVX_Object.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;

class KVP_UpdateManager : public KVX_Object {
 public:
  KVP_UpdateManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVP_UpdateManager() override;
  KVP_UpdateManager(const KVP_UpdateManager&) = delete;
  KVP_UpdateManager& operator=(const KVP_UpdateManager&) = delete;

  // Reports at the debug level that updates are off. 1.
  int CheckUpdates();
  // Nothing runs, so nothing is stopped. 1.
  int StopAll();

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
};
