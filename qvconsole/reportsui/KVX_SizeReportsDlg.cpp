#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"

#include <QContextMenuEvent>
#include <cstring>

#include <cstdio>

KVX_SizeReportsView::KVX_SizeReportsView(KVX_SizeReportsDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) {}

void KVX_SizeReportsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

KVX_SizeReportsDlg::KVX_SizeReportsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* userConfig,
                                       KVP_ConfigUser* clientConfig, KVX_ConfigObj* options,
                                       const char* configName, KVX_QuorvellaInterface* server,
                                       const char* serverName)
    : QDialog(parent),
      m_parent(parent),
      m_config(config),
      m_userConfig(userConfig),
      m_clientConfig(clientConfig),
      m_options(options),
      m_server(server),
      m_index(config, userConfig, options) {
  (void)serverName;
  std::snprintf(m_configName, sizeof(m_configName), "%s", configName != nullptr ? configName : "");
}

KVX_SizeReportsDlg::~KVX_SizeReportsDlg() = default;

int KVX_SizeReportsDlg::FillDialog() { return 0; }
int KVX_SizeReportsDlg::InitReportsView() { return 0; }
int KVX_SizeReportsDlg::FillReportsView() { return 0; }
int KVX_SizeReportsDlg::LoadReport(unsigned long, unsigned long, KVX_SizeReport*) { return 0; }
int KVX_SizeReportsDlg::OpenReportDetached(unsigned long) { return 0; }
int KVX_SizeReportsDlg::ContextMenuEvent(QContextMenuEvent*) { return 0; }

void KVX_SizeReportsDlg::FilterModeChanged(int) {}
void KVX_SizeReportsDlg::FilterOperatorChanged(int) {}
void KVX_SizeReportsDlg::FilterReports() {}
void KVX_SizeReportsDlg::SelectFilter() {}
void KVX_SizeReportsDlg::ResetFilter() {}
void KVX_SizeReportsDlg::ItemClicked(QTreeWidgetItem*, int) {}
void KVX_SizeReportsDlg::OpenReport() {}
void KVX_SizeReportsDlg::OpenReportDetached() {}
void KVX_SizeReportsDlg::OpenReportDetached(QAction*) {}
void KVX_SizeReportsDlg::RefreshView() {}

int InitChartsMenu(QObject*, QMenu*) { return 1; }
int InitSpaceMenu(QObject*, QMenu*) { return 1; }
int InitExportMenu(QObject*, QMenu*) { return 1; }
int AddFilterAction(QObject*, QMenu*, uint32_t) { return 1; }
