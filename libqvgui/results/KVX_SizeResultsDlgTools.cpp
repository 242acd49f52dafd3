// Commands of the results window that examine or package the selected
// items: classify, hash, compare, compress, preview compression, search, and
// run the actions the analysis triggered.
#include "libqvgui/results/KVX_SizeResultsDlg.h"

void KVX_SizeResultsDlg::ClassifyFiles() {}
void KVX_SizeResultsDlg::HashSignatures() {}
void KVX_SizeResultsDlg::CompareFiles() {}
int KVX_SizeResultsDlg::DoCompress(int move) {
  (void)move;
  return 0;
}
void KVX_SizeResultsDlg::ZipPreview() {}
void KVX_SizeResultsDlg::SearchFiles() {}
void KVX_SizeResultsDlg::PreviewActions() {}
