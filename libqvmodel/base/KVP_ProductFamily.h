#pragma once
#include <cstdint>

// The product family as it appears in web addresses ("quorvella"), e.g. the
// plug-in pages "<product page>/<family>_plugins.html".
const char* KVP_GetProductFFamily(uint32_t productType);
