#pragma once
// The signatures of a finished signature run: one row per file (path, size,
// signature). Copy puts the selected rows on the clipboard and Save As writes
// all of them, each as "<signature>  <path>", the line form the usual
// checksum tools read back.
#include <QDialog>
#include <QString>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_HashReport;
class KVX_StatusLabel;
class QTreeWidget;

class QVG_EXPORT KVX_HashResultsDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // report is borrowed and must outlive the window.
  KVX_HashResultsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                     KVX_HashReport* report);
  ~KVX_HashResultsDlg() override;

  // Fills the rows from the report; 0 without a report or signatures (nothing
  // to show).
  int UpdateDialog();
  // The lines of the rows, selected ones only or all.
  QString BuildText(int selectedOnly) const;
  // Writes all lines to path; 1 when written.
  int SaveSignatures(const QString& path, uint32_t* error = nullptr) const;

  QTreeWidget* GetView() { return m_view; }
  KVX_StatusLabel* GetStatusLabel() { return m_statusLabel; }

 protected slots:
  void CopySelected();
  void SaveAs();

 private:
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_HashReport* m_report;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QTreeWidget* m_view = nullptr;
};
