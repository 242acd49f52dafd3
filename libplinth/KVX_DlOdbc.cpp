/*
 * Opens the ODBC driver manager on demand through one loader object that both entry points share;
 * KVX_LoadOdbc answers a failure with null, KVX_Odbc ends the process.
 */
#include "libplinth/KVX_DlOdbc.h"

#include <cstdlib>
#include <iterator>

#include "libplinth/KVX_Report.h"

namespace {

tagKVX_DL_ODBC g_api;

#define KVX_DL_SYMBOL(name) KVX_DL_SYMBOL_OF(tagKVX_DL_ODBC, name)
// Built from the same list as the struct, so a function added there gets both its member and its
// entry.
const tagKVX_DL_SYMBOL kSymbols[] = {KVX_DL_ODBC_FUNCTIONS(KVX_DL_SYMBOL)};
#undef KVX_DL_SYMBOL

KVX_DlTable& Loader() {
  static KVX_DlTable loader("ODBC", "odbc", {"libodbc.so.2"}, kSymbols, std::size(kSymbols), &g_api);
  return loader;
}

}  // namespace

const tagKVX_DL_ODBC* KVX_LoadOdbc(std::string* error) { return Loader().Load(error) ? &g_api : nullptr; }

const tagKVX_DL_ODBC& KVX_Odbc() {
  if (Loader().Load(nullptr)) return g_api;
  // Only a caller that skipped the load check gets here.
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Odbc: called without its library");
  abort();
}
