/*
 * Holds the results of a run and owns the file entries in its list, which are allocated singly and
 * deleted here when displaced, cleared or destroyed with the report.
 */
#include "libtrestle/fileops/KVX_PZipReport.h"

KVX_PZipReport::KVX_PZipReport() : m_results("Results") {}

KVX_PZipReport::~KVX_PZipReport() { FreeFiles(); }

void KVX_PZipReport::FreeFiles() {
  for (auto* item = m_files.GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  m_files.Clear();
}

// The descriptive texts, such as host name and title, are kept.
void KVX_PZipReport::ClearAll() {
  FreeFiles();
  m_inputs.Clear();
  m_results.GetFieldList()->Clear();
  m_users.ClearAll();
  m_totalDirs = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_compressedFiles = 0;
  m_compressedSpace = 0;
  m_savedDiskSpace = 0;
  m_processTime = 0;
  m_mbPerSec = 0;
  m_coverage = KVX_RunCoverage();
}

// With max 3 and savings 50, 30, 30, another 30 is refused, while 40 goes in behind 50 and pushes
// out the last 30.
int KVX_PZipReport::AddFile(tagKVX_PZIP_FILE* file, uint32_t max) {
  if (file == nullptr) return 0;
  const uint64_t saved = file->GetSaved();
  if (max == 0 || (m_files.Count() >= max && m_files.GetTail()->GetPayload()->GetSaved() >= saved)) {
    delete file;
    return 0;
  }
  // Sorted by saving, largest first; a new file goes behind its equals.
  KVX_List<tagKVX_PZIP_FILE*>::Item* at = m_files.GetHead();
  while (at != nullptr && at->GetPayload()->GetSaved() >= saved) at = at->GetNext();
  const int added = at != nullptr ? m_files.AddItemBefore(file, at) : m_files.AddItemToTail(file);
  if (!added) {
    delete file;
    return 0;
  }
  if (m_files.Count() > max) {
    delete m_files.GetTail()->GetPayload();
    m_files.DeleteTailItem();
  }
  return 1;
}
