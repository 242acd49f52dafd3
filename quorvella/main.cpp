#include <cstdio>
#include <cstring>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_System.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/model/KVP_Config.h"
#include "libqvcore/model/KVP_Product.h"
#include "libqvcore/model/KVX_ConfigObj.h"
#include "libqvcore/model/KVX_SizeConfigUser.h"

namespace {

// The product configuration "quorvl" and the default user profile. A missing
// profile is a first start and gets the defaults quietly; a damaged one is
// reported, kept aside by the save, and replaced by the defaults.
int LoadConfigurations(KVP_Config* config, KVX_SizeConfigUser* user) {
  uint32_t error = 0;
  if (!config->Init("quorvl", &error) || !config->LoadConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Unable to load product configuration.");
    return 0;
  }
  uint32_t productType = config->GetProductType();
  if (productType != 134 && productType != 135 && productType != 140) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Product configuration file is invalid.");
    return 0;
  }
  if (!user->Init(config, nullptr, &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load user configuration file.");
    return 0;
  }
  if (user->LoadConfig(config, &error)) return 1;
  if (error != 2)
    KVX_REPORT(KVX_LEVEL_WARNING,
               "User configuration file is corrupted.\nReseting the current user profile to the default "
               "configuration.");
  if (!user->Init(config, nullptr, &error) || !user->InitDefConfig(config) || !user->SaveConfig(&error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot reset user configuration file.");
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!KVX_InitSystem(0xFFFFFFFFu)) {
    printf("Unable to initialize KVX platform library.\n");
    return 1;
  }
  printf("\nQuorvella Version %s (%s)\n\n", KVP_PRODUCT_VERSION, KVP_PRODUCT_BUILD_DATE);
  fflush(stdout);
  KVX_SetAppKind(KVX_APP_KIND_DATA);
  KVX_ConfigObj params("Params");
  KVP_Config config(KVP_PRODUCT_TYPE);
  KVX_SizeConfigUser user(&config, &params);
  if (!LoadConfigurations(&config, &user)) return 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-v") == 0) return 0;
  }
  return 1;
}
