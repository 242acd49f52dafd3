/*
 * Answers with the same names and ports whatever product type it is given; only the server check
 * looks at the type, giving 1 for 135.
 */
#include "libqvmodel/base/KVP_Product.h"

const char* KVP_GetProductName(uint32_t /*productType*/) { return "Quorvella"; }

const char* KVP_GetProductSName(uint32_t /*productType*/) { return "quorvella"; }

const char* KVP_GetFamilyNameEx(uint32_t /*productType*/) { return "Quorvella"; }

int KVP_IsServer(uint32_t productType) { return productType == KVP_PRODUCT_TYPE ? 1 : 0; }

uint16_t KVP_GetControlPort(uint32_t /*productType*/) { return 8135; }

uint16_t KVP_GetWebAccessPort(uint32_t /*productType*/) { return 8136; }
