#pragma once
// Options of a classification report export: format, sections, file name,
// title, levels, files per class and compression. The choices are read back
// through GetData and the public members once the dialog was accepted.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_CheckBox;
class KVX_ClsReport;
class KVX_ConfigObj;
class QComboBox;
class QLineEdit;
class QSpinBox;

class QVG_EXPORT KVX_ClsSaveReportDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // Sections: the level shown in the results and below it, or the whole report.
  static constexpr uint32_t kModeCurrentLevel = 0;
  static constexpr uint32_t kModeWholeReport = 5;

  KVX_ClsSaveReportDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params,
                       uint32_t flags);
  ~KVX_ClsSaveReportDlg() override;

  // Fills the fields from the report (title, levels, files per class); 0
  // without a report.
  int InitDialog(KVX_ClsReport* report);
  // Format code, section mode and file name (UTF-8, when it fits length
  // bytes with its end); 0 and nothing written when it does not fit.
  int GetData(uint32_t* format, uint32_t* reportMode, char* fileName, unsigned long length);

  // The formats offered, in list order, and their names.
  static const uint32_t kFormats[7];
  static const char* GetFormatName(uint32_t format);

  // Read after the dialog was accepted.
  char m_reportTitle[KVX_NAME_SIZE] = {};
  uint32_t m_exportLevels = 0;
  uint32_t m_filesPerClass = 0;
  int m_compress = 0;

 protected slots:
  void Browse();
  void Accept();

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  uint32_t m_flags;
  QComboBox* m_format = nullptr;
  QComboBox* m_sections = nullptr;
  QLineEdit* m_file = nullptr;
  QLineEdit* m_title = nullptr;
  QSpinBox* m_levels = nullptr;
  QSpinBox* m_files = nullptr;
  KVX_CheckBox* m_zip = nullptr;
};
