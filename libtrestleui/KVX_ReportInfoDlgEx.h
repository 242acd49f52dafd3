#pragma once
// Shows the header of one analysis report: what was analysed, where, when,
// how long it took, its totals and its outcome.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_SizeReportInfo;
class QTreeWidget;

class QVG_EXPORT KVX_ReportInfoDlgEx : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // title: the report's title (UTF-8), shown in the window title.
  KVX_ReportInfoDlgEx(QWidget* parent, const char* title);
  ~KVX_ReportInfoDlgEx() override;

  // Fills the rows from the report's header; 0 for null.
  int InitDialog(KVX_SizeReportInfo* info);
  // The view of the rows (label column 1, value column 2).
  QTreeWidget* GetView() const { return m_view; }

 private:
  QTreeWidget* m_view = nullptr;
};
