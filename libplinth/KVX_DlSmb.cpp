/*
 * Hands out one table of SMB client functions, and only after the loader reports success;
 * KVX_LoadSmb may return null, KVX_Smb aborts instead.
 */
#include "libplinth/KVX_DlSmb.h"

#include <cstdlib>
#include <iterator>

#include "libplinth/KVX_Report.h"

namespace {

tagKVX_DL_SMB g_api;

#define KVX_DL_SYMBOL(name) KVX_DL_SYMBOL_OF(tagKVX_DL_SMB, name)
const tagKVX_DL_SYMBOL kSymbols[] = {KVX_DL_SMB_FUNCTIONS(KVX_DL_SYMBOL)};
#undef KVX_DL_SYMBOL

// The local static is built once, at the first call, even when several threads arrive together.
KVX_DlTable& Loader() {
  static KVX_DlTable loader("SMB client", "smbclient", {"libsmbclient.so.0"}, kSymbols, std::size(kSymbols), &g_api);
  return loader;
}

}  // namespace

const tagKVX_DL_SMB* KVX_LoadSmb(std::string* error) { return Loader().Load(error) ? &g_api : nullptr; }

const tagKVX_DL_SMB& KVX_Smb() {
  if (Loader().Load(nullptr)) return g_api;
  // Only a caller that skipped the load check gets here.
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Smb: called without its library");
  abort();
}
