#include <QMessageBox>
#include <cstring>

#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "qvconsole/reportsui/KVX_SizeChangeOptionsDlg.h"
#include "qvconsole/reportsui/KVX_SizeChangeReportDlg.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"

namespace {

void Tell(QWidget* parent, const char* text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", text);
}

// Yes to go on with a comparison the user was warned about.
bool Confirm(QWidget* parent, const char* text) {
  return KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

int KVX_SizeReportsDlg::CompareReports() {
  KVX_SizeChangeReport changes(m_config, m_userConfig, m_options);
  const char* const selectTwo = "Select two disk analysis reports to compare.";
  QTreeWidgetItem* current = m_view->currentItem();
  if (current == nullptr || !current->isSelected()) {
    Tell(this, selectTwo);
    return 0;
  }
  // The records stay the index's; the guard keeps them while the job runs.
  KVX_SizeReportIndex::Guard guard = m_index.GetGuard();
  KVX_List<KVX_SizeReportInfo*> reports;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (!row->isSelected()) continue;
    const uint32_t id = row->data(0, Qt::UserRole).toUInt();
    KVX_SizeReportInfo* record = nullptr;
    if (!m_index.GetReportInfo(0, id, &record)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::CompareReports: cannot access report info - %lu",
                 static_cast<unsigned long>(id));
      return 0;
    }
    reports.AddItemToTail(record, id);
  }
  if (reports.Count() != 2) {
    Tell(this, selectTwo);
    return 0;
  }
  KVX_SizeReportInfo* first = reports.GetHead()->GetPayload();
  KVX_SizeReportInfo* second = reports.GetHead()->GetNext()->GetPayload();
  if (strcmp(first->GetHostName(), second->GetHostName()) != 0 &&
      !Confirm(this,
               "The selected reports contain information from two different computers.\nAre you sure you would "
               "like to compare the selected reports?"))
    return 0;
  if (strcmp(first->GetInputSignature(), second->GetInputSignature()) != 0 &&
      !Confirm(this,
               "The selected reports contain information from different sets of disks or directories.\nAre you "
               "sure you would like to compare the selected reports?"))
    return 0;

  {
    KVX_SizeChangeOptionsDlg options(this);
    if (!options.FillDialog(&changes)) return 0;
    if (KVX_DialogRunner::Run(options) != QDialog::Accepted) return 0;
    if (!options.UpdateReport(&changes)) return 0;
  }

  if (!RunLoaderJob(
          "CompareReports", "Comparing Disk Space Analysis Reports ...", 1, 0,
          [&](KVX_SizeReportLoader* loader) { return loader->CompareReports(&reports, &changes); },
          "Cannot start operation", "Cannot compare reports"))
    return 0;
  if (changes.GetChangeCount() == 0) {
    Tell(this, "The selected reports are identical.");
    return 1;
  }
  KVX_SizeChangeReportDlg dialog(this, m_config, m_userConfig, m_options, &changes);
  if (dialog.FillDialog()) KVX_DialogRunner::Run(dialog);
  return 1;
}
