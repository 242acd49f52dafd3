#pragma once
// Edits the options of one kind of e-mail: its subject and, among the formats
// the options allow, the report format. The edits reach the options object
// only through GetOptions, so a cancelled dialog changes nothing.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_EmailOptions;
class QComboBox;
class QLineEdit;

class QVG_EXPORT KVX_EmailOptionsDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // options is borrowed and must outlive the dialog.
  KVX_EmailOptionsDlg(QWidget* parent, const char* title, KVX_EmailOptions* options);
  ~KVX_EmailOptionsDlg() override;

  // Shows the options; 0 without options.
  int FillDialog();
  // Writes the subject and format into the options; 0 without options.
  int GetOptions();

  // Display name of a report format code ("HTML", ...); null when unknown.
  static const char* GetFormatName(uint32_t format);

 private:
  KVX_EmailOptions* m_options;
  QLineEdit* m_subject = nullptr;
  QComboBox* m_format = nullptr;
};
