/*
 * Builds a modal form with a subject line and a list of report formats over a borrowed options
 * object. The caller constructs it, loads the fields with FillDialog, runs the dialog and, once it
 * was accepted, stores the fields with GetOptions. OK checks the length of the subject before the
 * dialog may close, so the text GetOptions stores has already passed that limit.
 */
#include "libtrestleui/KVX_EmailOptionsDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVX_EmailOptions.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"

KVX_EmailOptionsDlg::KVX_EmailOptionsDlg(QWidget* parent, const char* title, KVX_EmailOptions* options)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_options(options) {
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  // No length of its own: 259 characters of longer letters passed it and
  // were then cut by the record; OK refuses a longer subject by name.
  m_subject = new QLineEdit(this);
  m_subject->setPlaceholderText("Default subject");
  form->addRow("Subject:", m_subject);
  m_format = new QComboBox(this);
  form->addRow("Report Format:", m_format);
  layout->addLayout(form);
  layout->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Measures the same trimmed text that GetOptions stores, so blanks around the subject do not
  // count. After a refusal accept() is not called: the dialog stays open with the typed text and
  // the focus returns to it.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    const QString refusal = KVX_TooLongRefusal(m_subject->text().trimmed(), "The subject", KVX_NAME_SIZE - 1, "bytes");
    if (refusal.isEmpty()) {
      accept();
      return;
    }
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    m_subject->setFocus();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

KVX_EmailOptionsDlg::~KVX_EmailOptionsDlg() = default;

const char* KVX_EmailOptionsDlg::GetFormatName(uint32_t format) {
  switch (format) {
    case 0: return "HTML";
    case 1: return "Text";
    case 2: return "CSV";
    case 5: return "XML";
    case 6: return "PDF";
    case 9: return "Excel (XLSX)";
    case 10: return "JSON";
    default: return nullptr;
  }
}

int KVX_EmailOptionsDlg::FillDialog() {
  if (m_options == nullptr) return 0;
  m_subject->setText(QString::fromUtf8(m_options->GetSubject()));
  m_format->clear();
  // A row number is not a format code, so the code travels as item data: with only 0 and 5
  // supported, XML sits in row 1 and carries 5. A supported code that GetFormatName does not know
  // is left out.
  for (uint32_t format = 0; format < 32; ++format) {
    const char* name = GetFormatName(format);
    if (name != nullptr && m_options->IsFormatSupported(format))
      m_format->addItem(QString::fromUtf8(name), QVariant::fromValue<uint>(format));
  }
  int current = m_format->findData(QVariant::fromValue<uint>(m_options->GetFormat()));
  // When the stored format is not offered, the first entry stays current and GetOptions writes
  // that one.
  if (current >= 0) m_format->setCurrentIndex(current);
  m_format->setEnabled(m_format->count() > 1);
  return 1;
}

int KVX_EmailOptionsDlg::GetOptions() {
  if (m_options == nullptr) return 0;
  m_options->SetSubject(m_subject->text().trimmed().toUtf8().constData());
  if (m_format->currentIndex() >= 0) m_options->SetFormat(m_format->currentData().toUInt());
  return 1;
}
