#pragma once
// A user configuration without analysis commands; it keeps nothing on disk.
#include <cstdint>

#include "libqvmodel/config/KVP_ConfigUser.h"

class KVP_MgmConfigUser : public KVP_ConfigUser {
 public:
  KVP_MgmConfigUser(KVP_Config* config, KVX_ConfigObj* options);
  ~KVP_MgmConfigUser() override;

  int SaveConfig(uint32_t* error) override;
  int InitDefConfig(KVP_Config* config) override;
  int ValidateShortcuts(uint32_t productType, int removeInvalid) override;
  uint32_t GetCommandCount() override { return 0; }
};
