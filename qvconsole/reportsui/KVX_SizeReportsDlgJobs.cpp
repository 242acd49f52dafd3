#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"

int KVX_SizeReportsDlg::SaveSummaryReport(uint32_t) { return 0; }
int KVX_SizeReportsDlg::SaveConsReport(uint32_t) { return 0; }
int KVX_SizeReportsDlg::ExportReports(uint32_t) { return 0; }
int KVX_SizeReportsDlg::DeleteReports() { return 0; }
int KVX_SizeReportsDlg::ViewTopDirs() { return 0; }
int KVX_SizeReportsDlg::ViewTopFiles(KVX_SearchRuleList*, uint32_t) { return 0; }
int KVX_SizeReportsDlg::ViewDiskUsageChart(uint32_t, KVX_SearchRuleList*, const char*) { return 0; }
void KVX_SizeReportsDlg::ExportReports(QAction*) {}
int KVX_SizeReportsDlg::ImportReports() { return 0; }
void KVX_SizeReportsDlg::SaveSummaryReportPdf() {}
void KVX_SizeReportsDlg::SaveSummaryReportHtml() {}
void KVX_SizeReportsDlg::SaveSummaryReportExcel() {}
void KVX_SizeReportsDlg::SaveSummaryReportText() {}
void KVX_SizeReportsDlg::SaveSummaryReportJson() {}
void KVX_SizeReportsDlg::SaveSummaryReportCsv() {}
void KVX_SizeReportsDlg::SaveSummaryReportXml() {}
void KVX_SizeReportsDlg::SaveConsReportPdf() {}
void KVX_SizeReportsDlg::SaveConsReportHtml() {}
void KVX_SizeReportsDlg::SaveConsReportExcel() {}
void KVX_SizeReportsDlg::ViewChartExtensions() {}
void KVX_SizeReportsDlg::ViewChartAttributes() {}
void KVX_SizeReportsDlg::ViewChartFileSize() {}
void KVX_SizeReportsDlg::ViewChartFileTypes() {}
void KVX_SizeReportsDlg::ViewChartCreationYear() {}
void KVX_SizeReportsDlg::ViewChartModificationYear() {}
void KVX_SizeReportsDlg::ViewChartLastAccessYear() {}
void KVX_SizeReportsDlg::ViewChartCreationWDay() {}
void KVX_SizeReportsDlg::ViewChartModificationWDay() {}
void KVX_SizeReportsDlg::ViewChartLastAccessWDay() {}
void KVX_SizeReportsDlg::ViewChartCreationHour() {}
void KVX_SizeReportsDlg::ViewChartModificationHour() {}
void KVX_SizeReportsDlg::ViewChartLastAccessHour() {}
void KVX_SizeReportsDlg::ViewChartUsers() {}
void KVX_SizeReportsDlg::ViewChartGroups() {}
void KVX_SizeReportsDlg::ViewCustomChart() {}
void KVX_SizeReportsDlg::ViewSpaceByHostMenuTriggered(QAction*) {}
void KVX_SizeReportsDlg::ViewSpaceByShareMenuTriggered(QAction*) {}
void KVX_SizeReportsDlg::TopFilesMenuTriggered(QAction*) {}
int KVX_SizeReportsDlg::AnalyzeHosts() { return 0; }
int KVX_SizeReportsDlg::AnalyzeUsers() { return 0; }
int KVX_SizeReportsDlg::AnalyzeHistory() { return 0; }
int KVX_SizeReportsDlg::SearchFiles() { return 0; }
int KVX_SizeReportsDlg::ArchiveOldReports() { return 0; }
int KVX_SizeReportsDlg::DeleteOldReports() { return 0; }
void KVX_SizeReportsDlg::DeleteAllReports() {}
