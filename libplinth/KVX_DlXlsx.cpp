/*
 * Adds to the lazily opened XLSX table a pair of calls for saving: KVX_XlsxNewFor makes the
 * workbook at the stage path of a KVX_AtomicFile, and KVX_XlsxCloseFor closes it, then commits or
 * aborts that file.
 */
#include "libplinth/KVX_DlXlsx.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "libplinth/KVX_AtomicFile.h"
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

lxw_workbook* KVX_XlsxNewFor(KVX_AtomicFile* file, uint32_t* error) {
  const char* stage = file != nullptr ? file->GetStagePath() : "";
  lxw_workbook* workbook = stage[0] != 0 ? KVX_XlsxNew(stage) : nullptr;
  if (workbook == nullptr && error != nullptr) *error = errno != 0 ? static_cast<uint32_t>(errno) : EIO;
  return workbook;
}

int KVX_XlsxCloseFor(lxw_workbook* workbook, KVX_AtomicFile* file, uint32_t* error) {
  // Cleared first, so a nonzero errno after a failed close is no leftover of earlier code; if it
  // is still zero, EIO is reported.
  errno = 0;
  // workbook_close frees the workbook whatever its result, so the pointer is dead from here on.
  const lxw_error result = KVX_Xlsx().workbook_close(workbook);
  if (result != LXW_NO_ERROR) {
    if (error != nullptr) *error = errno != 0 ? static_cast<uint32_t>(errno) : EIO;
    // Comes after errno is read, as the abort's own calls may change it.
    file->Abort();
    return 0;
  }
  return file->Commit(error);
}
