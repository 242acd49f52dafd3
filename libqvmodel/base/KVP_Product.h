#pragma once
// The product's identity: names, version and default ports by product type.
// Every product type of the system (116, 134, 135, 140) is this one product.
#include <cstdint>

constexpr uint32_t KVP_PRODUCT_TYPE = 135;
constexpr const char* KVP_PRODUCT_VERSION = "18.4.12";
constexpr const char* KVP_PRODUCT_BUILD_DATE = "Oct 12 2026";

// Configuration file types and the format number of both files.
constexpr uint32_t KVP_FILE_TYPE_PRODUCT_CONFIG = 1010;
constexpr uint32_t KVP_FILE_TYPE_USER_CONFIG = 1011;
constexpr uint32_t KVP_CONFIG_FILE_FORMAT = 9;

// "Quorvella".
const char* KVP_GetProductName(uint32_t productType);
// "quorvella": file names, log names.
const char* KVP_GetProductSName(uint32_t productType);
// The product family shown in report titles and default file names.
const char* KVP_GetFamilyNameEx(uint32_t productType);
// 1 for the analysis server's product type, whose paths are the server's own
// (a client cannot browse them); 0 for any other.
int KVP_IsServer(uint32_t productType);
// Default ports that replace a configured port of 0.
uint16_t KVP_GetControlPort(uint32_t productType);
uint16_t KVP_GetWebAccessPort(uint32_t productType);
