#pragma once
// The results of a compression preview: the run's totals (files, space, what
// compression would leave and save, time, rate) above the files that would
// save the most, largest saving first, each with its size, compressed size,
// saving and saved share.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_PZipReport;
class KVX_SearchRuleSet;
class KVX_StatusLabel;
class KVX_StatusList;
class QTreeWidget;

class QVG_EXPORT KVX_PZipResultsDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // report (and rules, which may be null) are borrowed and must outlive the
  // window.
  KVX_PZipResultsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                     KVX_PZipReport* report, KVX_SearchRuleSet* rules);
  ~KVX_PZipResultsDlg() override;

  // Fills the totals and rows from the report; 0 without a report or files.
  int UpdateDialog();

  KVX_StatusList* GetTotals() { return m_totals; }
  QTreeWidget* GetView() { return m_view; }
  KVX_StatusLabel* GetStatusLabel() { return m_statusLabel; }

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_PZipReport* m_report;
  KVX_SearchRuleSet* m_rules;
  KVX_StatusLabel* m_statusLabel = nullptr;
  KVX_StatusList* m_totals = nullptr;
  QTreeWidget* m_view = nullptr;
};
