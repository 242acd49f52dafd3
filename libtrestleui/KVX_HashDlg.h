#pragma once
// Picks the signature type of a signature run: MD5, SHA-1, SHA-256 (the
// default), SHA-512 or CRC-32.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestle/fileops/KVX_HashCommand.h"
#include "libtrestleui/KVX_GuiExport.h"

class QComboBox;

class QVG_EXPORT KVX_HashDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  explicit KVX_HashDlg(QWidget* parent);
  ~KVX_HashDlg() override;

  // The chosen type; 0 without type.
  int GetSignatureType(uint32_t* type) const;
  // Preselects a type; 0 for an unknown one.
  int SetSignatureType(uint32_t type);

 private:
  QComboBox* m_type = nullptr;
};
