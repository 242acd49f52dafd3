#pragma once
// The profile a benchmark's server starts with: the data root's own (its
// defaults on a first start) with the web interface on, and whatever the
// benchmark adds to it (accounts, commands) before it is saved.
#include <cstdint>
#include <cstdlib>

#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

template <class Adds>
void QvBenchWriteProfile(Adds adds) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error) || !user.Init(&config, nullptr, &error)) abort();
  if (!user.LoadConfig(&config, &error) && !user.InitDefConfig(&config)) abort();
  user.SetEnableWebServer(1);
  adds(user);
  if (!user.SaveConfig(&error)) abort();
}

inline void QvBenchWriteProfile() {
  QvBenchWriteProfile([](KVX_SizeConfigUser&) {});
}
