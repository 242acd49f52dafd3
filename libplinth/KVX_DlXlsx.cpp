#include "libplinth/KVX_DlXlsx.h"

#include <cstdlib>
#include <iterator>

#include "libplinth/KVX_Report.h"

namespace {

tagKVX_DL_XLSX g_api;

#define KVX_DL_SYMBOL(name) KVX_DL_SYMBOL_OF(tagKVX_DL_XLSX, name)
const tagKVX_DL_SYMBOL kSymbols[] = {KVX_DL_XLSX_FUNCTIONS(KVX_DL_SYMBOL)};
#undef KVX_DL_SYMBOL

KVX_DlTable& Loader() {
  static KVX_DlTable loader("XLSX", "xlsxwriter", {"libxlsxwriter.so.4"}, kSymbols, std::size(kSymbols), &g_api);
  return loader;
}

}  // namespace

const tagKVX_DL_XLSX* KVX_LoadXlsx(std::string* error) { return Loader().Load(error) ? &g_api : nullptr; }

const tagKVX_DL_XLSX& KVX_Xlsx() {
  if (Loader().Load(nullptr)) return g_api;
  // Only a caller that skipped the load check gets here.
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_Xlsx: called without its library");
  abort();
}

lxw_workbook* KVX_XlsxNew(const char* path) {
  const tagKVX_DL_XLSX* api = KVX_LoadXlsx();
  return api != nullptr ? api->workbook_new(path) : nullptr;
}
