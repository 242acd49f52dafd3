/*
 * Answers an update check with a log entry and a message box built from the same text, while the
 * constructor just stores its arguments, with a null host name as empty, and sets the title.
 */
#include "libtrestleui/KVX_UpdateDlg.h"

#include "libplinth/KVX_Report.h"
#include "libtrestleui/KVX_DialogRunner.h"

KVX_UpdateDlg::KVX_UpdateDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                             const char* hostName)
    : QDialog(parent),
      m_config(config),
      m_user(user),
      m_options(options),
      m_hostName(QString::fromUtf8(hostName != nullptr ? hostName : "")) {
  setWindowTitle("Check For Updates");
}

KVX_UpdateDlg::~KVX_UpdateDlg() = default;

int KVX_UpdateDlg::GetUpdate() {
  static const char kText[] = "Updates of this product come through the system's package manager.";
  KVX_REPORT(KVX_LEVEL_INFO, "KVX_UpdateDlg::GetUpdate: %s", kText);
  // The box gets this dialog's parent as its own, since the dialog itself is not shown here.
  KVX_DialogRunner::Ask(parentWidget(), KVX_DialogRunner::Information, "Message", kText, QMessageBox::Ok,
                        QMessageBox::Ok);
  return 0;
}
