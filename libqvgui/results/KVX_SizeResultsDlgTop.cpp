// The top files and top directories lists of the results window.
#include <QAction>
#include <QVariant>

#include "libqvcore/model/config/KVX_SizeConfigUser.h"
#include "libqvcore/model/rules/KVX_SearchRuleList.h"
#include "libqvgui/results/KVX_QvgTopFiles.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"

void KVX_SizeResultsDlg::TopFilesMenuTriggered(QAction* action) {
  if (action == nullptr) return;
  const unsigned long mode = action->data().toULongLong();
  if (mode == 0) {
    ViewTopDirs();
    return;
  }
  KVX_SearchRuleList rules(m_user);
  if (KVX_QvgInitTopFilesRules(m_user, &rules, mode))
    ViewTopFiles(&rules, mode);
  else
    ViewTopFiles(nullptr, mode);
}

// The lists themselves come with their dialogs.
int KVX_SizeResultsDlg::ViewTopDirs() { return 0; }

int KVX_SizeResultsDlg::ViewTopFiles(KVX_SearchRuleList* rules, unsigned long mode) {
  (void)rules;
  (void)mode;
  return 0;
}
