#pragma once
// Asks how many rows a view should show when a level holds more entries than
// the current limit. Cancelled, it keeps the limit it was given.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class QSpinBox;

class QVG_EXPORT KVX_ViewLimitDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // entries: how many there are; maximum: the highest limit offered; limit:
  // the current one; unit: what the entries are ("files"), UTF-8.
  KVX_ViewLimitDlg(QWidget* parent, uint32_t entries, uint32_t maximum, uint32_t limit, const char* unit);
  ~KVX_ViewLimitDlg() override;

  // The chosen limit (the given one when cancelled), 1 to maximum; 1.
  int GetData(uint32_t* limit) const;

 private:
  uint32_t m_initial;
  QSpinBox* m_spin = nullptr;
};
