/*
 * Asks for one path, typed or picked, and hands it over as bytes. FillDialog sets the entry,
 * accept checks its length while the window is still open, and GetInputValue copies the result out
 * afterwards. Browse only replaces the text, so a chosen path passes through the same check on OK.
 * An empty entry can be accepted; GetInputValue then reports it with 0.
 */
#include "libtrestleui/KVX_InputDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "libplinth/KVX_PathRoom.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_NameEdit.h"

KVX_InputDlg::KVX_InputDlg(QWidget* parent, const char* title, uint32_t mode, int browse)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), m_mode(mode) {
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(m_mode == 1 ? "Directory:" : "File:", this));
  auto* row = new QHBoxLayout();
  // No length of its own: it counts characters and would cut a longer paste
  // to another path; OK refuses it by name.
  m_edit = new QLineEdit(this);
  row->addWidget(m_edit, 1);
  // Without browse, m_browse stays null.
  if (browse) {
    m_browse = new QToolButton(this);
    m_browse->setText("...");
    m_browse->setFixedSize(24, 24);
    m_browse->setToolTip(m_mode == 1 ? "Select Directory" : "Select File");
    connect(m_browse, &QToolButton::clicked, this, &KVX_InputDlg::Browse);
    row->addWidget(m_browse);
  }
  layout->addLayout(row);
  layout->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // OK is connected to this class's accept, so the length check comes before the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &KVX_InputDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(460);
}

KVX_InputDlg::~KVX_InputDlg() = default;

int KVX_InputDlg::FillDialog(const char* text) {
  KVX_SetNameEdit(m_edit, text);
  return 1;
}

int KVX_InputDlg::GetInputValue(char* buffer, uint32_t size, uint32_t /*flags*/) const {
  if (buffer == nullptr || size == 0) return 0;
  // Terminating first means that every later failure leaves an empty string in the buffer.
  buffer[0] = 0;
  const QByteArray text = KVX_NameEditBytes(m_edit, 1);
  // A cut path would name another place: refuse it instead.
  if (text.isEmpty() || static_cast<uint32_t>(text.size()) >= size) return 0;
  // size must include the terminator: a 10-byte path needs 11, and size 10 is refused above. The
  // extra byte copied is the zero that QByteArray keeps after its data.
  std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()) + 1);
  return 1;
}

void KVX_InputDlg::accept() {
  const QString refusal =
      KVX_NameEditTooLong(m_edit, 1, m_mode == 1 ? "The directory" : "The file name", KVX_PATH_MAX_BYTES);
  if (!refusal.isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    // Focus returns to the entry so that the text can be shortened right away.
    m_edit->setFocus();
    return;
  }
  QDialog::accept();
}

void KVX_InputDlg::Browse() {
  // The trimmed entry is where the chooser starts; cancelling returns an empty string and leaves
  // the entry alone.
  QString current = m_edit->text().trimmed();
  QString chosen = m_mode == 1 ? KVX_DialogRunner::GetExistingDirectory(this, windowTitle(), current)
                               : KVX_DialogRunner::GetOpenFileName(this, windowTitle(), current);
  if (!chosen.isEmpty()) m_edit->setText(chosen);
}
