// The analysis launchers of the window.
#include "qvconsole/main/KVX_QuorvellaCln.h"

void KVX_QuorvellaCln::CommandClicked(QTreeWidgetItem*, int) {}
void KVX_QuorvellaCln::Analyze() {}
void KVX_QuorvellaCln::StartCommand() {}
void KVX_QuorvellaCln::StartInParallel() {}
void KVX_QuorvellaCln::PauseCommand() {}
void KVX_QuorvellaCln::StopCommand() {}
void KVX_QuorvellaCln::ViewCommandErrors() {}
int KVX_QuorvellaCln::StartCommands(unsigned long) { return 0; }
int KVX_QuorvellaCln::ShowCommandProgress(unsigned long, const char*) { return 1; }
int KVX_QuorvellaCln::DoNetworkAnalyze(KVX_List<unsigned long int>*) { return 0; }
