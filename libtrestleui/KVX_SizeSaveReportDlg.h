#pragma once
// Choices for saving one analysis report: format, sections, file, title,
// directory levels and items per level, and whether the file is zipped.
// The file name follows the format's extension; the report file and
// database formats take no compression, the database format no file.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_SizeReport;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

class QVG_EXPORT KVX_SizeSaveReportDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // flags: reserved, 1.
  KVX_SizeSaveReportDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, int flags);
  ~KVX_SizeSaveReportDlg() override;

  // Title from the report; file "<home>/<family> Report <date-time>.html".
  int InitDialog(KVX_SizeReport* report);
  // Format and sections codes and the file (UTF-8, cut to size); 0 when the
  // format needs a file and none was given.
  int GetData(uint32_t* format, uint32_t* mode, char* file, uint32_t size) const;
  // The title typed ("" when left empty).
  QString GetTitle() const;
  uint32_t GetExportLevels() const;
  uint32_t GetExportPerLevel() const;
  int GetCompress() const;

 protected slots:
  void FormatChanged(int index);
  void BrowseFile();

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  QComboBox* m_format = nullptr;
  QComboBox* m_sections = nullptr;
  QLineEdit* m_file = nullptr;
  QToolButton* m_browse = nullptr;
  QLineEdit* m_title = nullptr;
  QSpinBox* m_levels = nullptr;
  QSpinBox* m_perLevel = nullptr;
  QCheckBox* m_compress = nullptr;
};
