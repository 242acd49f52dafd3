/*
 * Shows a connection form filled from the caller's values and hands the edited values back as
 * UTF-8. A change of host or port runs UpdateButtons, which enables Connect; a click goes through
 * Accept, which checks the lengths before it closes the dialog. The caller then calls GetData,
 * which reads the fields anew and reports whether they are usable. The host is trimmed before it
 * is measured or copied, while user name and password are taken as typed.
 */
#include "libtrestleui/KVX_ClientConnectDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Types.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

// The port as a number from 1 to 65535, else 0.
uint16_t PortOf(const QString& text) {
  // toUInt clears ok on empty text, letters or a number past 32 bits. A number that parses must
  // still be in range before the cast: 70000 would otherwise wrap to 4464.
  bool ok = false;
  const uint32_t value = text.trimmed().toUInt(&ok);
  return ok && value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

}  // namespace

KVX_ClientConnectDlg::KVX_ClientConnectDlg(QWidget* parent, const char* title, const char* icon, const char* host,
                                           uint16_t port, const char* userName, const char* password)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  auto* picture = new QLabel(this);
  picture->setPixmap(QPixmap(QString::fromUtf8(icon != nullptr ? icon : "")));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  picture->setFixedWidth(56);
  top->addWidget(picture);
  auto* form = new QFormLayout();
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  m_host = new QLineEdit(QString::fromUtf8(host != nullptr ? host : ""), this);
  m_host->setObjectName("host");
  m_port = new QLineEdit(port != 0 ? QString::number(port) : QString(), this);
  m_port->setObjectName("port");
  // The validator steers typing only; an empty field is still possible, so UpdateButtons and
  // GetData ask PortOf again.
  m_port->setValidator(new QIntValidator(1, 65535, m_port));
  m_port->setMaximumWidth(90);
  m_user = new QLineEdit(QString::fromUtf8(userName != nullptr ? userName : ""), this);
  m_user->setObjectName("user");
  // The name and password keep no length of their own (it would cut a
  // paste): Connect refuses a longer one by name, the server's limits.
  m_password = new QLineEdit(QString::fromUtf8(password != nullptr ? password : ""), this);
  m_password->setObjectName("password");
  m_password->setEchoMode(QLineEdit::Password);
  form->addRow("Server:", m_host);
  form->addRow("Port:", m_port);
  form->addRow("User Name:", m_user);
  form->addRow("Password:", m_password);
  top->addLayout(form, 1);
  layout->addLayout(top);
  layout->addStretch();
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_buttons->button(QDialogButtonBox::Ok)->setText("Connect");
  connect(m_buttons, &QDialogButtonBox::accepted, this, &KVX_ClientConnectDlg::Accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(m_buttons);
  connect(m_host, &QLineEdit::textChanged, this, &KVX_ClientConnectDlg::UpdateButtons);
  connect(m_port, &QLineEdit::textChanged, this, &KVX_ClientConnectDlg::UpdateButtons);
  // The fields were filled before textChanged was connected, so the button's first state must be
  // set by hand.
  UpdateButtons();
  setMinimumWidth(420);
  // The cursor starts in the host or user name field, whichever is empty first, otherwise in the
  // password.
  if (m_host->text().isEmpty())
    m_host->setFocus();
  else if (m_user->text().isEmpty())
    m_user->setFocus();
  else
    m_password->setFocus();
}

KVX_ClientConnectDlg::~KVX_ClientConnectDlg() = default;

void KVX_ClientConnectDlg::UpdateButtons() {
  m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_host->text().trimmed().isEmpty() &&
                                                       PortOf(m_port->text()) != 0);
}

// Checks host, user name and password in that order and stops at the first refusal; field follows
// along so that the focus lands on the value the message names.
void KVX_ClientConnectDlg::Accept() {
  // The server's name is kept in a record of 259 bytes, as the tool's -host.
  QLineEdit* field = m_host;
  QString refusal = KVX_TooLongRefusal(m_host->text().trimmed(), "The server name", KVX_NAME_SIZE - 1, "bytes");
  if (refusal.isEmpty()) {
    field = m_user;
    refusal = KVX_TooLongRefusal(m_user->text(), "The user name", KVX_NAME_SIZE - 1, "bytes");
  }
  if (refusal.isEmpty()) {
    field = m_password;
    refusal = KVX_TooLongRefusal(m_password->text(), "The password", KVX_PASSWORD_LENGTH, "characters");
  }
  if (refusal.isEmpty()) {
    accept();
    return;
  }
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
  field->setFocus();
}

// A null pointer returns 0 with nothing written. Past that test the outputs are filled even when
// the result is 0, so the caller must test the result before using them.
int KVX_ClientConnectDlg::GetData(char* host, size_t hostSize, uint16_t* port, char* userName, size_t userSize,
                                  char* password, size_t passwordSize) const {
  if (host == nullptr || port == nullptr || userName == nullptr || password == nullptr) return 0;
  const QString hostText = m_host->text().trimmed();
  *port = PortOf(m_port->text());
  // A plain & rather than &&: it does not stop at the first value that is too long, so all three
  // copies are made.
  const int fits = KVX_CopyQString(hostText, host, hostSize) & KVX_CopyQString(m_user->text(), userName, userSize) &
                   KVX_CopyQString(m_password->text(), password, passwordSize);
  return fits && !hostText.isEmpty() && *port != 0;
}
