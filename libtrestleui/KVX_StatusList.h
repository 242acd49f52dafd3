#pragma once
// A list of status rows: an icon (column 0), a label (column 1) and a value
// (column 2).
#include <QTreeWidget>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class QVG_EXPORT KVX_StatusList : public QTreeWidget {
  Q_OBJECT
 public:
  // labelWidth: width of the label column; header: non-zero shows the header
  // with title over the labels.
  KVX_StatusList(QWidget* parent, uint32_t labelWidth, int header, const char* title);
  ~KVX_StatusList() override;

  // A row with the icon (":/images/..." or a bare name of the bundle) and
  // label, empty value.
  QTreeWidgetItem* AddStatusItem(const char* icon, const char* label);
  // Sets the value of the row at index; 0 when there is none.
  int SetStatusValue(int index, const char* value);
  int SetStatusValue(int index, const QString& value);
  // Empties every value.
  void ClearValues();
};
