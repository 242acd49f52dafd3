#include "libqvmodel/config/KVP_MgmConfigUser.h"

KVP_MgmConfigUser::KVP_MgmConfigUser(KVP_Config* config, KVX_ConfigObj* options)
    : KVP_ConfigUser(config, options) {}

KVP_MgmConfigUser::~KVP_MgmConfigUser() = default;

int KVP_MgmConfigUser::SaveConfig(uint32_t* /*error*/) { return 1; }

int KVP_MgmConfigUser::InitDefConfig(KVP_Config* /*config*/) { return 1; }

int KVP_MgmConfigUser::ValidateShortcuts(uint32_t /*productType*/, int /*removeInvalid*/) { return 1; }
