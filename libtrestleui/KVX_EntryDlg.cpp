/*
 * Shows labelled line edits above OK and Cancel and hands back their texts by position. Callers
 * add the fields with AddEntry before they run the dialog; the order of those calls gives the
 * index that GetText, GetData and TakeData take. GetData shortens a text that does not fit, while
 * TakeData refuses it.
 */
#include "libtrestleui/KVX_EntryDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstring>

#include "libplinth/KVX_Text.h"
#include "libtrestleui/KVX_GuiUtil.h"

KVX_EntryDlg::KVX_EntryDlg(QWidget* parent, const char* title, uint32_t /*flags*/)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  m_form = new QFormLayout();
  m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  layout->addLayout(m_form);
  layout->addStretch();
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(m_buttons);
  setMinimumWidth(400);
}

KVX_EntryDlg::~KVX_EntryDlg() = default;

int KVX_EntryDlg::AddEntry(const char* label, const char* text, uint32_t maxLength) {
  auto* edit = new QLineEdit(this);
  // Zero keeps QLineEdit's own limit of 32767, which is also the cap here: a huge value would turn
  // negative in the cast. The limit is set before the text, so a longer initial text is cut to it.
  if (maxLength > 0) edit->setMaxLength(static_cast<int>(maxLength > 32767 ? 32767 : maxLength));
  edit->setText(QString::fromUtf8(text != nullptr ? text : ""));
  m_form->addRow(QString::fromUtf8(label != nullptr ? label : ""), edit);
  m_entries.append(edit);
  return 1;
}

int KVX_EntryDlg::GetData(uint32_t index, char* buffer, uint32_t size) const {
  if (buffer == nullptr || size == 0 || index >= static_cast<uint32_t>(m_entries.size())) return 0;
  KVX_StrnCpy(buffer, m_entries[static_cast<int>(index)]->text().toUtf8().constData(), size);
  return 1;
}

QString KVX_EntryDlg::GetText(uint32_t index) const {
  return index < static_cast<uint32_t>(m_entries.size()) ? m_entries[static_cast<int>(index)]->text() : QString();
}

int KVX_EntryDlg::TakeData(uint32_t index, char* out, size_t size, const char* name, KVX_DialogRunner::BoxKind kind,
                           const char* title) {
  if (out == nullptr || size == 0 || index >= static_cast<uint32_t>(m_entries.size())) return 0;
  out[0] = 0;
  const QByteArray text = GetText(index).toUtf8();
  // The field limits characters, this check UTF-8 bytes: ten typed "é" make 20 bytes. With size 8,
  // 7 bytes pass and 8 are refused, as the NUL needs the last place.
  if (static_cast<size_t>(text.size()) > size - 1) {
    KVX_DialogRunner::Ask(parentWidget(), kind, QString::fromUtf8(title),
                          QString::fromUtf8(KVX_TooLongText(name, size - 1, "bytes").c_str()));
    return 0;
  }
  // The extra byte is the NUL that QByteArray keeps behind its data.
  std::memcpy(out, text.constData(), static_cast<size_t>(text.size()) + 1);
  return 1;
}

void KVX_EntryDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_entries.isEmpty()) {
    // Happens at each show, so when the dialog runs again the kept text of the first field is
    // selected and typing replaces it.
    m_entries.first()->setFocus();
    m_entries.first()->selectAll();
  }
}
