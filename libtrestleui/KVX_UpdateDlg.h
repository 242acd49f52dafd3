#pragma once
// The client's update check. This system downloads and runs no update:
// updates come through the system's package manager. GetUpdate says so in an
// information box and in the log, and returns 0, so the caller never runs
// the dialog.
#include <QDialog>

#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;

class QVG_EXPORT KVX_UpdateDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_UpdateDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                const char* hostName);
  ~KVX_UpdateDlg() override;

  // Non-zero when an update is ready to install; always 0 here.
  int GetUpdate();

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  QString m_hostName;
};
