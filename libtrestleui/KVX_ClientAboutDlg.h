#pragma once
// About the connected server: its picture, product name and version, and
// the product type it reported.
#include <QDialog>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class QVG_EXPORT KVX_ClientAboutDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_ClientAboutDlg(QWidget* parent, const char* icon, uint32_t productType, const char* productName,
                     const char* version);
  ~KVX_ClientAboutDlg() override;
};
