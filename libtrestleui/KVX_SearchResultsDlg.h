#pragma once
// The files a search of a loaded report found: a status line with the
// count and size of the results and what was searched, and one row per
// result (full name, size, owner, the rule that matched).
#include <QDialog>
#include <QVBoxLayout>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVP_MainWindow;
class KVX_ConfigObj;
class KVX_SearchReport;
class KVX_SearchRuleSet;
class KVX_StatusLabel;
class QTreeWidget;

class QVG_EXPORT KVX_SearchResultsDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // report (and rules, which may be null) are borrowed and must outlive the
  // window.
  KVX_SearchResultsDlg(QWidget* parent, KVP_MainWindow* mainWindow, KVP_Config* config, KVP_ConfigUser* user,
                       KVX_ConfigObj* options, KVX_SearchReport* report, KVX_SearchRuleSet* rules);
  ~KVX_SearchResultsDlg() override;

  // Fills the status line and rows from the report; 0 without a report or
  // results (nothing to show).
  int UpdateDialog();

  QTreeWidget* GetView() { return m_view; }
  KVX_StatusLabel* GetStatusLabel() { return m_status; }

 private:
  KVX_SearchReport* m_report;
  QVBoxLayout m_layout;
  KVX_StatusLabel* m_status = nullptr;
  KVX_StatusLabel* m_totals = nullptr;
  QTreeWidget* m_view = nullptr;
};
