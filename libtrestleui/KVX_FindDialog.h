#pragma once
// The search window of a loaded report: the rules files must match and the
// most results to keep. FillDialog shows the command's values; after the
// user pressed Search, GetSearchData writes them back into the command.
#include <QDialog>
#include <QVBoxLayout>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SearchCommand;
class KVX_SearchRules;
class KVX_StatusLabel;
class QSpinBox;

class QVG_EXPORT KVX_FindDialog : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // command is borrowed and must outlive the window.
  KVX_FindDialog(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                 KVX_SearchCommand* command, const char* title);
  ~KVX_FindDialog() override;

  // Shows the command's rules and limit; 0 without a command.
  int FillDialog();
  // Writes the rules and limit into the command; 0 (the rule editor says
  // why) when a rule is invalid.
  int GetSearchData();

  KVX_SearchRules* GetRulesWidget() { return m_rules; }
  QSpinBox* GetLimitBox() { return m_limit; }

 private:
  KVP_Config* m_config;
  KVX_SearchCommand* m_command;
  QVBoxLayout m_layout;
  KVX_StatusLabel* m_status = nullptr;
  KVX_SearchRules* m_rules = nullptr;
  QSpinBox* m_limit = nullptr;
};
