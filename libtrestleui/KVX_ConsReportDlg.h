#pragma once
// Asks what a consolidated document over many reports holds: the
// classification modes it tabulates (a check list, named by the modes'
// descriptions), how many categories each table keeps and its title.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class QLineEdit;
class QListWidget;
class QSpinBox;

class QVG_EXPORT KVX_ConsReportDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  explicit KVX_ConsReportDlg(QWidget* parent);
  ~KVX_ConsReportDlg() override;

  // Lists the modes (item payloads) in their order, every one checked; the
  // category count (1 to 1000) and the title (UTF-8). 0 for a null or empty
  // mode list.
  int FillDialog(KVX_List<uint32_t>* modes, uint32_t count, const char* title);
  // Replaces modes by the checked ones in list order, and gives the count
  // and the title (cut to size bytes on a character boundary). 0 for a null
  // argument.
  int GetReportData(KVX_List<uint32_t>* modes, uint32_t* count, char* title, uint32_t size) const;

  QListWidget* GetModeList() const { return m_modes; }
  QSpinBox* GetCountBox() const { return m_count; }
  QLineEdit* GetTitleEdit() const { return m_title; }

 public slots:
  // Refuses (with a warning) a document without any mode.
  void accept() override;

 private:
  QListWidget* m_modes = nullptr;
  QSpinBox* m_count = nullptr;
  QLineEdit* m_title = nullptr;
};
