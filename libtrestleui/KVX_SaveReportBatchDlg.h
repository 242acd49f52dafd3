#pragma once
// Choices for exporting a series of reports into one folder: format, detail
// and the folder.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class QComboBox;
class QLineEdit;

class QVG_EXPORT KVX_SaveReportBatchDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // flags: reserved, 1. The folder starts as the user's home.
  KVX_SaveReportBatchDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, const char* title, int flags);
  ~KVX_SaveReportBatchDlg() override;

  // Format code, detail (0 compact, 1 standard, 2 all) and the folder
  // (UTF-8, cut to size); 0 without a folder.
  int GetData(uint32_t* format, uint32_t* mode, char* directory, uint32_t size) const;

 protected slots:
  void BrowseDirectory();

 private:
  QComboBox* m_format = nullptr;
  QComboBox* m_detail = nullptr;
  QLineEdit* m_directory = nullptr;
};
