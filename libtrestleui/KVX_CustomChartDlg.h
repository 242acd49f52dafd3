#pragma once
// Asks for a chart of one classification over chosen files: the
// classification mode, and which files count, either a ready-made filter
// mode or the user's own rules (filter mode 0) edited in the dialog.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SearchRuleList;
class KVX_SearchRules;
class QComboBox;

class QVG_EXPORT KVX_CustomChartDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // rules: the caller's list, which receives the user's own rules.
  KVX_CustomChartDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                     KVX_SearchRuleList* rules);
  ~KVX_CustomChartDlg() override;

  // Shows the caller's rules; 0 without a rule list.
  int FillDialog();
  // The chosen classification mode, the filter mode (0: the user's rules,
  // written into the caller's list when the dialog was accepted) and the
  // filter's description (UTF-8, cut to size bytes). 0 for a null argument.
  int GetData(uint32_t* chartMode, uint32_t* filterMode, char* description, uint32_t size) const;

  QComboBox* GetModeBox() const { return m_mode; }
  QComboBox* GetFilterBox() const { return m_filter; }
  KVX_SearchRules* GetRulesEditor() const { return m_editor; }

 public slots:
  // With the user's rules, writes them back first; an invalid rule keeps the
  // dialog open (the editor has said why).
  void accept() override;

 private slots:
  void FilterChanged();

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_SearchRuleList* m_rules;
  QComboBox* m_mode = nullptr;
  QComboBox* m_filter = nullptr;
  KVX_SearchRules* m_editor = nullptr;
};
