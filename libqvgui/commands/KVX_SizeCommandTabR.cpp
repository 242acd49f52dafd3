/*
 * Hosts a rule editor that receives its rule list once, in the constructor. FillTab has the editor
 * refresh its display and UpdateCommand has it take over the edits, so unsaved edits depend on
 * UpdateCommand being called.
 */
#include "libqvgui/commands/KVX_SizeCommandTabR.h"

#include "libtrestleui/KVX_SearchRules.h"

KVX_SizeCommandTabR::KVX_SizeCommandTabR(QWidget* parent, KVP_Config* config, KVP_ConfigUser* /*user*/,
                                         KVX_ConfigObj* /*options*/, KVX_SearchRuleList* rules)
    : KVX_SizeCommandTab(parent) {
  setLayout(&m_layout);
  m_layout.setContentsMargins(0, 0, 0, 0);
  m_rules = new KVX_SearchRules(this, config, rules, "Analyze Files Matching Criteria", 1);
  m_layout.addWidget(m_rules, 1);
}

KVX_SizeCommandTabR::~KVX_SizeCommandTabR() { setLayout(nullptr); }

int KVX_SizeCommandTabR::FillTab(KVX_SizeCommand* /*command*/) {
  m_rules->UpdateWidget();
  return 1;
}

int KVX_SizeCommandTabR::UpdateCommand(KVX_SizeCommand* /*command*/) {
  m_rules->UpdateSearchOperation();
  return 1;
}
