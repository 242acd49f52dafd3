/*
 * Hands on the lower-case short name, so the family in web addresses follows KVP_GetProductSName.
 */
#include "libqvmodel/base/KVP_ProductFamily.h"

#include "libqvmodel/base/KVP_Product.h"

const char* KVP_GetProductFFamily(uint32_t productType) { return KVP_GetProductSName(productType); }
