#pragma once
// The names of the classification modes: one table for every window and
// document that names a mode. Each view names only the modes it knows and
// reads "Category" for the others: the charts and category reports name
// every mode; the search names its owner mode "User" and knows the domain,
// host and share modes, which a compression preview shows as "Category";
// the classification reporter names the modes of its category export only.
#include <cstdint>

enum KVX_ClsModeView : uint32_t {
  KVX_CLS_NAMES_CHART = 1,     // charts, category reports, slide shows
  KVX_CLS_NAMES_SEARCH = 2,    // search results
  KVX_CLS_NAMES_PZIP = 4,      // compression previews
  KVX_CLS_NAMES_REPORTER = 8,  // the classification reporter's category export
};

// The mode's name in that view, "Category" where the view has none.
const char* KVX_GetClsModeName(uint32_t mode, uint32_t view);
const char* KVX_GetSearchClsModeName(uint32_t mode);
const char* KVX_GetPZipClsModeName(uint32_t mode);
