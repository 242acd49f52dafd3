/*
 * Offers the signature types in a combo box whose entries carry the type value as item data. The
 * getter and setter work through that data instead of the position, so entries can be reordered
 * freely. A caller may preselect a type before showing the window and reads the choice once it is
 * accepted.
 */
#include "libtrestleui/KVX_HashDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_HashDlg::KVX_HashDlg(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setModal(true);
  setWindowTitle("Hash Signatures");
  auto* layout = new QVBoxLayout(this);
  auto* status = new KVX_StatusLabel(this);
  status->SetStatusString(3, "Select the signature to compute for the selected files");
  layout->addWidget(status);
  auto* form = new QFormLayout();
  m_type = new QComboBox(this);
  m_type->setObjectName("signatureType");
  for (uint32_t type : {KVX_SIG_MD5, KVX_SIG_SHA1, KVX_SIG_SHA256, KVX_SIG_SHA512, KVX_SIG_CRC32})
    m_type->addItem(KVX_HashCommand::GetSignatureName(type), type);
  // Looked up by value; with the list above this selects index 2.
  m_type->setCurrentIndex(m_type->findData(KVX_SIG_SHA256));
  form->addRow("Signature:", m_type);
  layout->addLayout(form);
  layout->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  KVX_AddOkCancelButtons(this, row, "OK");
  layout->addLayout(row);
  setMinimumWidth(380);
}

KVX_HashDlg::~KVX_HashDlg() = default;

int KVX_HashDlg::GetSignatureType(uint32_t* type) const {
  if (type == nullptr || m_type->currentIndex() < 0) return 0;
  *type = m_type->currentData().toUInt();
  return 1;
}

// An unknown type leaves the current selection in place.
int KVX_HashDlg::SetSignatureType(uint32_t type) {
  const int at = m_type->findData(type);
  if (at < 0) return 0;
  m_type->setCurrentIndex(at);
  return 1;
}
