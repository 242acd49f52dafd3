#include "libqvcore/export/KVX_ClsReporter.h"

KVX_ClsReporter::KVX_ClsReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}
KVX_ClsReporter::~KVX_ClsReporter() { StopAll(); }
int KVX_ClsReporter::IsExportFormat(uint32_t format) {
  return format == 0 || format == 1 || format == 2 || format == 5 || format == 6 || format == 9 || format == 14;
}
int KVX_ClsReporter::StartExport(KVX_ClsReport*, uint32_t, uint32_t, const char*) { return 0; }
int KVX_ClsReporter::StopAll() { return 1; }
int KVX_ClsReporter::WaitForEnd(uint32_t) { return 1; }
const char* KVX_ClsReporter::GetCatModeDescription(uint32_t) { return "Category"; }
void KVX_ClsReporter::ThreadFunc() {}
int KVX_ClsReporter::Export() { return 0; }
