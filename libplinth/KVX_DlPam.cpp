/*
 * Keeps one table of PAM functions behind a loader that is built at the first request; KVX_LoadPam
 * hands the table out only after a successful load, otherwise null.
 */
#include "libplinth/KVX_DlPam.h"

#include <iterator>

namespace {

tagKVX_DL_PAM g_api;

#define KVX_DL_SYMBOL(name) KVX_DL_SYMBOL_OF(tagKVX_DL_PAM, name)
const tagKVX_DL_SYMBOL kSymbols[] = {KVX_DL_PAM_FUNCTIONS(KVX_DL_SYMBOL)};
#undef KVX_DL_SYMBOL

KVX_DlTable& Loader() {
  static KVX_DlTable loader("Logon", "pam", {"libpam.so.0"}, kSymbols, std::size(kSymbols), &g_api);
  return loader;
}

}  // namespace

const tagKVX_DL_PAM* KVX_LoadPam(std::string* error) { return Loader().Load(error) ? &g_api : nullptr; }
