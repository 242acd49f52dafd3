/*
 * Binds the curl function table to its loader: one macro list yields both the members of g_api and
 * the symbol names with their offsets, and Loader fills g_api from them.
 */
#include "libplinth/KVX_DlCurl.h"

#include <cstdlib>
#include <iterator>

#include "libplinth/KVX_Report.h"

namespace {

tagKVX_DL_CURL g_api;

#define KVX_DL_SYMBOL(name) KVX_DL_SYMBOL_OF(tagKVX_DL_CURL, name)
const tagKVX_DL_SYMBOL kSymbols[] = {KVX_DL_CURL_FUNCTIONS(KVX_DL_SYMBOL)};
#undef KVX_DL_SYMBOL

// Built at the first call; the library opens only in Load.
KVX_DlTable& Loader() {
  static KVX_DlTable loader("SMTP", "curl", {"libcurl.so.4"}, kSymbols, std::size(kSymbols), &g_api);
  return loader;
}

}  // namespace

const tagKVX_DL_CURL* KVX_LoadCurl(std::string* error) { return Loader().Load(error) ? &g_api : nullptr; }

const tagKVX_DL_CURL& KVX_Curl() {
  if (Loader().Load(nullptr)) return g_api;
  // Only a caller that skipped the load check gets here.
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Curl: called without its library");
  abort();
}
