// The analysis wizard of the window.
#include "qvconsole/main/KVX_QuorvellaCln.h"

void KVX_QuorvellaCln::WizardActionTriggered(QAction*) {}
