#include "libtrestle/scan/KVX_FileScannerW.h"

#include "libtrestle/scan/KVX_FileScanner.h"

KVX_FileScannerW::KVX_FileScannerW(KVX_FileScanner* scanner, uint32_t index)
    : m_scanner(scanner), m_index(index) {}

KVX_FileScannerW::~KVX_FileScannerW() {
  // The walk uses this worker's members: the thread must end first.
  Unlock("KVX_FileScannerW::~KVX_FileScannerW");
  Wait(KVX_INFINITE);
}

void KVX_FileScannerW::ThreadFunc() { m_scanner->RunWorker(this); }
