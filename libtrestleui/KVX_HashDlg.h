#pragma once
// Picks the signature type of a signature run: MD5, SHA-1, SHA-256 (the
// default), SHA-512 or CRC-32.
#include <QDialog>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class QComboBox;

// Signature types.
constexpr uint32_t KVX_SIG_MD5 = 0;
constexpr uint32_t KVX_SIG_SHA1 = 1;
constexpr uint32_t KVX_SIG_SHA256 = 2;
constexpr uint32_t KVX_SIG_SHA512 = 3;
constexpr uint32_t KVX_SIG_CRC32 = 4;

class QVG_EXPORT KVX_HashDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  explicit KVX_HashDlg(QWidget* parent);
  ~KVX_HashDlg() override;

  // The chosen type; 0 without type.
  int GetSignatureType(uint32_t* type) const;
  // Preselects a type; 0 for an unknown one.
  int SetSignatureType(uint32_t type);

  // "SHA-256" ...; "NA" for an unknown type.
  static const char* GetSignatureName(uint32_t type);

 private:
  QComboBox* m_type = nullptr;
};
