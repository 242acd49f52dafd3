#pragma once
// The user configuration of the current profile with its defaults and mail
// switched on through a server on loopback, for tests of mailed actions,
// monitors and reports.
#include <cstdint>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

class QvMailUserConfig {
 public:
  QvMailUserConfig();
  QvMailUserConfig(const QvMailUserConfig&) = delete;
  QvMailUserConfig& operator=(const QvMailUserConfig&) = delete;

  // Reads the profile, fills in the defaults and sends mail from sender
  // through 127.0.0.1:port; false (error set) when the profile cannot be read.
  bool Init(uint16_t port, const char* sender, uint32_t* error);

  KVX_ConfigObj params;
  KVP_Config config;
  KVX_SizeConfigUser user;
};
