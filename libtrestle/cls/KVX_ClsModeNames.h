#pragma once
// Names of the classification modes as the views of search results and of
// compression previews show them. The two differ: the search names its
// owner mode "User" and knows the domain, host and share modes, which a
// compression preview shows as "Category".
#include <cstdint>

const char* KVX_GetSearchClsModeName(uint32_t mode);
const char* KVX_GetPZipClsModeName(uint32_t mode);
