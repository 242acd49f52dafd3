/*
 * Lets the user describe a network share and hands the entries back as C strings. A caller may
 * first offer local names with UpdateAvailableDiskLetters, then prefill the fields with SetData,
 * run the dialog and read it with GetData. The Connect button goes through Accept, which closes
 * the dialog only when a share is given and every text fits its byte limit. The custom login box
 * decides whether the account fields are enabled, measured and handed out. All entries live in the
 * widgets, with no copy beside them.
 */
#include "libtrestleui/KVX_ConnectNetworkDriveDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "libplinth/KVX_ConfigObj.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Types.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"

KVX_ConnectNetworkDriveDlg::KVX_ConnectNetworkDriveDlg(QWidget* parent, KVP_Config* /*config*/,
                                                       KVP_ConfigUser* /*user*/)
    : QDialog(parent) {
  setWindowTitle("Connect Network Drive");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel("Specify the network share to connect on the server and, when needed,\n"
                           "the account to connect with.",
                           this);
  layout->addWidget(intro);
  auto* form = new QFormLayout();
  m_localName = new QComboBox(this);
  // Must come before lineEdit() is used below: a combo box that is not editable has no line edit
  // and returns null.
  m_localName->setEditable(true);
  m_localName->setObjectName("localName");
  m_localName->lineEdit()->setPlaceholderText("(default folder)");
  // The share, user and password keep no length of their own (259
  // characters of longer letters passed and were cut by their 259-byte
  // records); Connect refuses a longer one by name.
  m_share = new QLineEdit(this);
  m_share->setObjectName("share");
  m_share->setPlaceholderText("//host/share");
  m_user = new QLineEdit(this);
  m_user->setObjectName("userName");
  m_password = new QLineEdit(this);
  m_password->setObjectName("password");
  m_password->setEchoMode(QLineEdit::Password);
  form->addRow("Local Name:", m_localName);
  form->addRow("Network Share:", m_share);
  m_reconnect = new KVX_CheckBox(this, "Reconnect when the server starts");
  m_customLogin = new KVX_CheckBox(this, "Connect using a different user name");
  form->addRow(QString(), m_reconnect);
  form->addRow(QString(), m_customLogin);
  form->addRow("User Name:", m_user);
  form->addRow("Password:", m_password);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("Connect");
  // Wired to Accept and not to QDialog::accept, so the checks run first; Accept calls accept()
  // itself once they pass.
  connect(buttons, &QDialogButtonBox::accepted, this, &KVX_ConnectNetworkDriveDlg::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(m_customLogin, &QCheckBox::toggled, this, &KVX_ConnectNetworkDriveDlg::CustomLoginChanged);
  // toggled is emitted only when the state changes, so the starting state of the account fields is
  // set by a direct call.
  CustomLoginChanged();
  setMinimumWidth(420);
}

KVX_ConnectNetworkDriveDlg::~KVX_ConnectNetworkDriveDlg() = default;

// Replaces the whole list, and a null argument just leaves it without items. With a list given,
// the text in the box is emptied too, so call this before SetData or the prefilled local name is
// lost.
int KVX_ConnectNetworkDriveDlg::UpdateAvailableDiskLetters(const KVX_ConfigObj* letters) {
  m_localName->clear();
  if (letters == nullptr) return 1;
  for (uint32_t i = 0; i < letters->GetFieldCount(); ++i) {
    KVX_Field* field = nullptr;
    // Fields with an empty value are passed over, so the list gets no blank rows.
    if (letters->GetFieldByIndex(i, &field) && field != nullptr && field->GetValue()[0] != 0)
      m_localName->addItem(QString::fromUtf8(field->GetValue()));
  }
  // Qt makes the first item added to an empty combo box the current one. Without this reset the
  // first name would look chosen; with it the box is empty, shows its placeholder and stands for
  // the default folder.
  m_localName->setCurrentIndex(-1);
  m_localName->setEditText(QString());
  return 1;
}

void KVX_ConnectNetworkDriveDlg::SetAcceptText(const QString& text) {
  // The button box is not kept as a member, so it is looked up among the children; the dialog
  // creates just one.
  if (auto* buttons = findChild<QDialogButtonBox*>()) buttons->button(QDialogButtonBox::Ok)->setText(text);
}

// Disabling keeps the typed text, so checking the box again brings the account back. Accept and
// GetData therefore ask for the box's state and do not rely on the fields being empty.
void KVX_ConnectNetworkDriveDlg::CustomLoginChanged() {
  const bool custom = m_customLogin->isChecked();
  m_user->setEnabled(custom);
  m_password->setEnabled(custom);
}

// Stops at the first entry that fails, warns about it, puts the focus there and leaves the dialog
// open. The order is: share missing, local name too long, then share, user name and password too
// long.
void KVX_ConnectNetworkDriveDlg::Accept() {
  if (m_share->text().trimmed().isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", "Specify the network share to connect.");
    m_share->setFocus();
    return;
  }
  const bool custom = m_customLogin->isChecked();
  // Holds the texts just as GetData reads them: the share trimmed, user name and password as
  // typed. Without a custom login both account texts count as empty, so what is left in a disabled
  // field cannot hold up the dialog.
  const struct {
    QLineEdit* edit;
    QString text;
    const char* name;
  } fields[] = {{m_share, m_share->text().trimmed(), "The network share name"},
                {m_user, custom ? m_user->text() : QString(), "The user name"},
                {m_password, custom ? m_password->text() : QString(), "The password"}};
  // The local name is one folder name on the server: 255 bytes.
  const QString localRefusal =
      KVX_TooLongRefusal(m_localName->currentText().trimmed(), "The local name", KVX_NAME_MAX_BYTES, "bytes");
  // An empty refusal means the text fits. The local name is checked apart from the table because
  // it sits in a combo box and has a limit of its own.
  if (!localRefusal.isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", localRefusal);
    m_localName->setFocus();
    return;
  }
  for (const auto& field : fields) {
    // One byte of the record is left for the terminating zero: in a record of 260 bytes, a text of
    // 259 passes and one of 260 is refused.
    const QString refusal = KVX_TooLongRefusal(field.text, field.name, KVX_NAME_SIZE - 1, "bytes");
    if (refusal.isEmpty()) continue;
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    field.edit->setFocus();
    return;
  }
  accept();
}

// The one size holds for all four buffers, so each must have at least that many bytes. A null
// buffer or a size of 0 returns 0 before anything is written, while reconnect and customLogin may
// be null. It reads the widgets as they are and does not check that the dialog was accepted.
int KVX_ConnectNetworkDriveDlg::GetData(char* localName, char* remoteName, char* userName, char* password,
                                        size_t size, int* reconnect, int* customLogin) const {
  if (localName == nullptr || remoteName == nullptr || userName == nullptr || password == nullptr || size == 0)
    return 0;
  const int custom = m_customLogin->isChecked() ? 1 : 0;
  KVX_CopyQString(m_localName->currentText().trimmed(), localName, size);
  KVX_CopyQString(m_share->text().trimmed(), remoteName, size);
  KVX_CopyQString(custom ? m_user->text() : QString(), userName, size);
  KVX_CopyQString(custom ? m_password->text() : QString(), password, size);
  if (reconnect != nullptr) *reconnect = m_reconnect->isChecked() ? 1 : 0;
  if (customLogin != nullptr) *customLogin = custom;
  return 1;
}

// Null strings are shown as empty ones. A password typed earlier is cleared, so it cannot end up
// with another entry's account.
void KVX_ConnectNetworkDriveDlg::SetData(const char* localName, const char* remoteName, const char* userName,
                                         int reconnect, int customLogin) {
  m_localName->setEditText(QString::fromUtf8(localName != nullptr ? localName : ""));
  m_share->setText(QString::fromUtf8(remoteName != nullptr ? remoteName : ""));
  m_user->setText(QString::fromUtf8(userName != nullptr ? userName : ""));
  m_password->clear();
  m_reconnect->setChecked(reconnect != 0);
  m_customLogin->setChecked(customLogin != 0);
  CustomLoginChanged();
}
