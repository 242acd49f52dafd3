#pragma once
// The "Rules" page of the analysis options: the rule editor on the command's
// own file rule list; only files the rules match are analysed.
#include <QVBoxLayout>

#include "libqvgui/commands/KVX_SizeCommandTab.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SearchRuleList;
class KVX_SearchRules;

class KVX_SizeCommandTabR : public KVX_SizeCommandTab {
 public:
  // rules is the command's own list; the editor writes back into it.
  KVX_SizeCommandTabR(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                      KVX_SearchRuleList* rules);
  ~KVX_SizeCommandTabR() override;

  // The editor already holds the command's list: the command is not used.
  int FillTab(KVX_SizeCommand* command) override;
  int UpdateCommand(KVX_SizeCommand* command) override;

  KVX_SearchRules* GetEditor() const { return m_rules; }

 protected:
  QVBoxLayout m_layout;
  KVX_SearchRules* m_rules = nullptr;
};
