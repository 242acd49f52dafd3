/*
 * Builds seven pages of the options dialog and moves values between their widgets and a
 * KVP_ConfigUser. A page's constructor only creates widgets; Fill loads them from the
 * configuration, Check returns a refusal text or an empty string, and Update writes them back.
 * Check has to pass before Update, because Update does not validate again and would, for example,
 * store an unreadable port as 0. The page's widgets are the only place where edits live between
 * Fill and Update. Small helpers shared by the pages create the fields, convert ports and text,
 * and phrase refusals, so that what is checked is what gets stored.
 */
#include "libtrestleui/options/KVP_OptionsPages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <initializer_list>

#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/net/KVX_NetTransport.h"
#include "libplinth/sql/KVX_SqlInterface.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

// What the profile's records keep of a host, an account, an address or a
// password of the e-mail and database settings, as the web refuses it.
constexpr size_t kTextBytes = KVX_NAME_SIZE - 1;
// These two texts are only ever placeholders, never the content of a field, so Update cannot
// mistake them for a typed password.
constexpr const char* kSecretSet = "(set)";
constexpr const char* kSecretNotSet = "(not set)";

// length 0: no length of the field's own, which would cut a paste; the
// page's Check refuses a longer value by name.
QLineEdit* TextEdit(QWidget* parent, const char* name, int length = 0) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  if (length > 0) edit->setMaxLength(length);
  return edit;
}

// Twelve characters leave room for spaces around the five digits of 65535; KVP_CheckPortText trims
// them. An empty field shows "(default)" and is stored as port 0.
QLineEdit* PortEdit(QWidget* parent, const char* name) {
  QLineEdit* edit = TextEdit(parent, name, 12);
  edit->setPlaceholderText("(default)");
  edit->setMaximumWidth(100);
  return edit;
}

// Under a port field: the port the server listens on now, which its
// command line may have given over the saved one; hidden where the server
// did not say (an older server, a web interface not running).
QLabel* PortInUseLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Stays hidden until SayPortInUse gets a port other than 0.
  label->setVisible(false);
  return label;
}

// Two lines of its own, so no option name is broken at its hyphen.
void SayPortInUse(QLabel* label, uint16_t inUse, uint16_t option, const char* optionName) {
  label->setVisible(inUse != 0);
  if (inUse == 0) return;
  // inUse is not 0 here, so an option of 0, no port given on the command line, never matches. With
  // inUse 9000 and option 9000 the long text names the option; with inUse 9000 and option 0 only
  // the port is shown.
  if (option == inUse)
    label->setText(QString("In use now: port %1, from the server's command line\n(%2), which overrides the saved "
                           "port at each start.")
                       .arg(inUse)
                       .arg(QString::fromUtf8(optionName)));
  else
    label->setText(QString("In use now: port %1.").arg(inUse));
}

// A password field: never filled; its placeholder says whether one is set.
QLineEdit* SecretEdit(QWidget* parent, const char* name) {
  QLineEdit* edit = TextEdit(parent, name);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// Clearing also drops a password that was typed but not saved. Empty text later tells Update to
// keep the stored password, so these fields can replace a password but cannot remove one.
void ShowSecret(QLineEdit* edit, int isSet) {
  edit->clear();
  edit->setPlaceholderText(isSet ? kSecretSet : kSecretNotSet);
}

// For names, paths and addresses, where outer spaces mean nothing. Password fields are converted
// without it, since a space may belong to the password. The result is a temporary: the constData()
// pointer callers take from it is valid only until the end of that statement.
QByteArray Utf8(const QLineEdit* edit) { return edit->text().trimmed().toUtf8(); }

// QSpinBox clamps what setValue gives it, so a stored value outside low to high is shown as the
// nearest bound, and the next Update saves that bound. With a range of 10 to 100000, a stored 5
// appears as 10 and is written back as 10.
QSpinBox* SpinBox(QWidget* parent, const char* name, int low, int high, const QString& suffix = QString()) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setRange(low, high);
  spin->setSuffix(suffix);
  spin->setMaximumWidth(120);
  return spin;
}

QVBoxLayout* PageLayout(QWidget* page, const QString& intro) {
  // Passing the page as parent installs the layout on it, so a page must call this once and add
  // its rows to the returned layout.
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(intro, page);
  label->setWordWrap(true);
  layout->addWidget(label);
  return layout;
}

// An empty field passes, as it stands for the default port. A refusal is prefixed with what, for
// instance "Control port: the port must be a number from 1 to 65535."
QString CheckPortEdit(QLineEdit* edit, const QString& what, QWidget** focus) {
  const QString message = KVP_CheckPortText(edit->text());
  if (message.isEmpty()) return {};
  if (focus != nullptr) *focus = edit;
  return QString("%1: %2").arg(what, message);
}

// Hands the message back unchanged so that a Check can set the focus field and return in one
// statement. focus may be null when the caller wants only the text.
QString Refuse(QWidget* field, const QString& message, QWidget** focus) {
  if (focus != nullptr) *focus = field;
  return message;
}

// The first of the fields over its limit, refused by name; empty when all fit.
struct tagLIMITED_FIELD {
  // Held as const because the page's Check is const; RefuseTooLong casts that away only to hand
  // the widget out for focus.
  const QLineEdit* edit;
  const char* name;
  size_t limit;
  const char* unit;
  bool trimmed;  // the page stores it trimmed
};

QString RefuseTooLong(std::initializer_list<tagLIMITED_FIELD> fields, QWidget** focus) {
  for (const tagLIMITED_FIELD& field : fields) {
    // The length is measured on the text as it will be stored: "  host  " counts as four
    // characters in a trimmed field, while in a password the outer spaces count too.
    const QString text = field.trimmed ? field.edit->text().trimmed() : field.edit->text();
    const QString refusal = KVX_TooLongRefusal(text, field.name, field.limit, field.unit);
    // Fields are tried in the order given, so list them as they appear on the page to send the
    // user to the topmost one first.
    if (!refusal.isEmpty()) return Refuse(const_cast<QLineEdit*>(field.edit), refusal, focus);
  }
  return {};
}

}  // namespace

QString KVP_CheckPortText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  bool ok = false;
  // Parsed into a wide type so that the range test sees the real number. Cut to 16 bits first,
  // 65616 would pass as port 80.
  const qulonglong value = trimmed.toULongLong(&ok);
  // "1" and "65535" pass; "0", "65536" and "abc" are refused. 0 cannot be typed because it is the
  // stored form of an empty field.
  if (!ok || value == 0 || value > 65535) return "the port must be a number from 1 to 65535.";
  return {};
}

// Returns 0 both for an empty field and for a refused text, so a caller that must tell them apart
// has to ask KVP_CheckPortText. " 443 " gives 443.
uint16_t KVP_PortFromText(const QString& text) {
  if (!KVP_CheckPortText(text).isEmpty()) return 0;
  return static_cast<uint16_t>(text.trimmed().toUInt());
}

// The counterpart of KVP_PortFromText: 0 becomes empty text, which lets the "(default)"
// placeholder show, and Update turns it into 0 again.
QString KVP_PortToText(uint16_t port) { return port == 0 ? QString() : QString::number(port); }

// ---- general

KVP_GeneralPage::KVP_GeneralPage(QWidget* parent)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_GENERAL, "General", ":/images/options_16px.png") {
  QVBoxLayout* layout = PageLayout(this, "Where the server keeps its reports, and when a disk counts as short of "
                                         "free space.");
  auto* form = new QFormLayout();
  m_reportsFolder = TextEdit(this, "reportsFolder");
  m_diskError = SpinBox(this, "diskSpaceError", 0, 100, " %");
  m_diskWarning = SpinBox(this, "diskSpaceWarning", 0, 100, " %");
  form->addRow("Reports Folder:", m_reportsFolder);
  form->addRow("Error Below Free Space:", m_diskError);
  form->addRow("Warning Below Free Space:", m_diskWarning);
  layout->addLayout(form);
  // The stretch takes the spare height, keeping the form at the top of the page.
  layout->addStretch(1);
}

void KVP_GeneralPage::Fill(KVP_ConfigUser* user) {
  // Only a KVX_SizeConfigUser has a reports folder. With another kind of configuration the field
  // is emptied and disabled, and that disabled state is what makes Check and Update pass over it.
  // user itself must not be null, as the disk values are read from it directly.
  auto* size = dynamic_cast<KVX_SizeConfigUser*>(user);
  m_reportsFolder->setEnabled(size != nullptr);
  m_reportsFolder->setText(size != nullptr ? QString::fromUtf8(size->GetReportsDirectory()) : QString());
  m_diskError->setValue(static_cast<int>(user->GetDiskSpaceError()));
  m_diskWarning->setValue(static_cast<int>(user->GetDiskSpaceWarning()));
}

QString KVP_GeneralPage::Check(QWidget** focus) const {
  const QString folder = m_reportsFolder->text().trimmed();
  // An enabled but empty field is refused here as well, since it does not start with a slash.
  if (m_reportsFolder->isEnabled() && !folder.startsWith('/'))
    return Refuse(m_reportsFolder, "Specify the reports folder as a full path on the server.", focus);
  // Free space falls through the warning level before the error level, so error 5 with warning 10
  // is accepted, equal values too, and error 10 with warning 5 is refused.
  if (m_diskError->value() > m_diskWarning->value())
    return Refuse(m_diskError, "The free space of an error must not be above that of a warning.", focus);
  return RefuseTooLong({{m_reportsFolder, "The reports folder", KVX_PATH_MAX_BYTES, "bytes", true}}, focus);
}

void KVP_GeneralPage::Update(KVP_ConfigUser* user) {
  // The cast is repeated because Update gets its own user pointer; the folder is written only if
  // this object has one and Fill left the field enabled.
  if (auto* size = dynamic_cast<KVX_SizeConfigUser*>(user); size != nullptr && m_reportsFolder->isEnabled())
    size->SetReportsDirectory(Utf8(m_reportsFolder).constData());
  user->SetDiskSpaceError(static_cast<uint32_t>(m_diskError->value()));
  user->SetDiskSpaceWarning(static_cast<uint32_t>(m_diskWarning->value()));
}

// ---- logs and notifications

KVP_LogsPage::KVP_LogsPage(QWidget* parent)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_LOGS, "Logs and Notifications", ":/images/errors_16px.png") {
  QVBoxLayout* layout = PageLayout(this, "The logs the server writes and the e-mail notifications it sends.");
  auto* logs = new QGroupBox("Logs", this);
  auto* logForm = new QFormLayout(logs);
  // Each row holds the caption, the object name and the wording for refusals. The row order is a
  // contract: Fill and Update reach the rows by index, so a reordering here must be made there
  // too, or the folders of two logs would be swapped.
  const char* logNames[3][3] = {{"Save Error Log", "errorLog", "error log"},
                                {"Save Task Log", "taskLog", "task log"},
                                {"Save Message Log", "messageLog", "message log"}};
  for (int i = 0; i < 3; ++i) {
    // The wording kept in the row is a string literal, so it stays valid after this local array is
    // gone.
    m_logs[i] = {new KVX_CheckBox(logs, logNames[i][0]), TextEdit(logs, logNames[i][1], 4095), logNames[i][2]};
    m_logs[i].enabled->setObjectName(QString(logNames[i][1]) + "Enabled");
    m_logs[i].text->setPlaceholderText("Folder");
    logForm->addRow(m_logs[i].enabled, m_logs[i].text);
  }
  m_maxMessages = SpinBox(logs, "maxLogMessages", 10, 100000);
  m_debugLevel = SpinBox(logs, "debugLevel", 0, 9);
  logForm->addRow("Messages Kept:", m_maxMessages);
  logForm->addRow("Debug Level:", m_debugLevel);
  layout->addWidget(logs);

  auto* mail = new QGroupBox("Notifications", this);
  auto* mailForm = new QFormLayout(mail);
  // Same layout as logNames, and the same index contract with Fill and Update: errors, status,
  // reports.
  const char* mailNames[3][3] = {{"Send Error Notifications", "errorNotifications", "error notifications"},
                                 {"Send Status Notifications", "statusNotifications", "status notifications"},
                                 {"Send Status Reports", "statusReports", "status reports"}};
  for (int i = 0; i < 3; ++i) {
    m_notifications[i] = {new KVX_CheckBox(mail, mailNames[i][0]), TextEdit(mail, mailNames[i][1]),
                          mailNames[i][2]};
    m_notifications[i].enabled->setObjectName(QString(mailNames[i][1]) + "Enabled");
    m_notifications[i].text->setPlaceholderText("E-Mail Address");
    mailForm->addRow(m_notifications[i].enabled, m_notifications[i].text);
  }
  // At most 720 hours, which is 30 days; at least 1, so a stored interval of 0 shows as 1.
  m_reportsInterval = SpinBox(mail, "statusReportsInterval", 1, 720, " hours");
  mailForm->addRow("Status Reports Every:", m_reportsInterval);
  layout->addWidget(mail);
  layout->addStretch(1);
}

void KVP_LogsPage::Fill(KVP_ConfigUser* user) {
  // The arrays here follow the row order set up in the constructor.
  const int saved[3] = {user->GetSaveErrorLog(), user->GetSaveTaskLog(), user->GetSaveMessageLog()};
  const char* folders[3] = {user->GetErrorLogDirectory(), user->GetTaskLogDirectory(),
                            user->GetMessageLogDirectory()};
  for (int i = 0; i < 3; ++i) {
    m_logs[i].enabled->SetCheck(saved[i]);
    // The folder is shown even when its log is off, so it can be seen and edited before the log is
    // turned on.
    m_logs[i].text->setText(QString::fromUtf8(folders[i]));
  }
  const int sent[3] = {user->GetSendErrorNotifications(), user->GetSendStatusNotifications(),
                       user->GetSendStatusReports()};
  const char* addresses[3] = {user->GetErrorNotificationsAddress(), user->GetStatusNotificationsAddress(),
                              user->GetStatusReportsAddress()};
  for (int i = 0; i < 3; ++i) {
    m_notifications[i].enabled->SetCheck(sent[i]);
    m_notifications[i].text->setText(QString::fromUtf8(addresses[i]));
  }
  m_maxMessages->setValue(static_cast<int>(user->GetMaxLogMessage()));
  m_debugLevel->setValue(static_cast<int>(user->GetDebugLevel()));
  m_reportsInterval->setValue(static_cast<int>(user->GetStatusReportsInterval()));
}

// Only rows that are switched on need a folder or an address. Texts are tested trimmed, as Update
// stores them, so an address of spaces counts as missing. Logs come before notifications, and the
// first failing row is the one reported.
QString KVP_LogsPage::Check(QWidget** focus) const {
  for (const Row& row : m_logs)
    if (row.enabled->isChecked() && !row.text->text().trimmed().startsWith('/'))
      return Refuse(row.text, QString("Specify the folder of the %1 as a full path on the server.").arg(row.what),
                    focus);
  for (const Row& row : m_notifications)
    if (row.enabled->isChecked() && row.text->text().trimmed().isEmpty())
      return Refuse(row.text, QString("Specify the e-mail address of the %1.").arg(row.what), focus);
  return {};
}

// Folders and addresses are written for rows that are off as well, so turning a log off and on
// again does not lose its folder.
void KVP_LogsPage::Update(KVP_ConfigUser* user) {
  user->SetSaveErrorLog(m_logs[0].enabled->GetCheck());
  user->SetErrorLogDirectory(Utf8(m_logs[0].text).constData());
  user->SetSaveTaskLog(m_logs[1].enabled->GetCheck());
  user->SetTaskLogDirectory(Utf8(m_logs[1].text).constData());
  user->SetSaveMessageLog(m_logs[2].enabled->GetCheck());
  user->SetMessageLogDirectory(Utf8(m_logs[2].text).constData());
  user->SetSendErrorNotifications(m_notifications[0].enabled->GetCheck());
  user->SetErrorNotificationsAddress(Utf8(m_notifications[0].text).constData());
  user->SetSendStatusNotifications(m_notifications[1].enabled->GetCheck());
  user->SetStatusNotificationsAddress(Utf8(m_notifications[1].text).constData());
  user->SetSendStatusReports(m_notifications[2].enabled->GetCheck());
  user->SetStatusReportsAddress(Utf8(m_notifications[2].text).constData());
  user->SetMaxLogMessage(static_cast<uint32_t>(m_maxMessages->value()));
  user->SetDebugLevel(static_cast<uint32_t>(m_debugLevel->value()));
  user->SetStatusReportsInterval(static_cast<uint32_t>(m_reportsInterval->value()));
}

// ---- e-mail

KVP_EmailPage::KVP_EmailPage(QWidget* parent)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_EMAIL, "E-Mail", ":/images/email_16px.png") {
  QVBoxLayout* layout = PageLayout(this, "The SMTP server the server sends its reports and notifications through.");
  m_enabled = new KVX_CheckBox(this, "Enable E-Mail");
  m_enabled->setObjectName("emailEnabled");
  layout->addWidget(m_enabled);
  auto* form = new QFormLayout();
  m_server = TextEdit(this, "emailServer");
  m_port = PortEdit(this, "emailPort");
  m_address = TextEdit(this, "emailAddress");
  m_connectMode = new QComboBox(this);
  m_connectMode->setObjectName("emailConnectMode");
  // The position in this list is the stored value: 0, 1 and 2 in this order. Fill selects by it
  // and Update saves currentIndex(), so inserting or moving an entry would change the meaning of
  // configurations already saved.
  m_connectMode->addItems({"TLS When Available", "TLS", "SSL"});
  m_secure = new KVX_CheckBox(this, "Secure Connection");
  m_secure->setObjectName("emailSecure");
  m_login = new KVX_CheckBox(this, "Log In to the SMTP Server");
  m_login->setObjectName("emailLogin");
  m_account = TextEdit(this, "emailAccount");
  m_password = SecretEdit(this, "emailPassword");
  form->addRow("SMTP Server:", m_server);
  form->addRow("Port:", m_port);
  form->addRow("Sender Address:", m_address);
  form->addRow("Connection:", m_connectMode);
  form->addRow(QString(), m_secure);
  form->addRow(QString(), m_login);
  form->addRow("Account:", m_account);
  form->addRow("Password:", m_password);
  layout->addLayout(form);
  // What the connection choices do with the login, in words.
  auto* note = new QLabel("The password is sent only over TLS, also with \"TLS When Available\": a server that "
                          "offers no TLS then gets no login. Only without Secure Connection is it sent in clear.",
                          this);
  note->setObjectName("emailLoginNote");
  note->setWordWrap(true);
  layout->addWidget(note);
  m_test = new QPushButton("Test", this);
  m_test->setObjectName("emailTest");
  // SetTest shows the button once there is a function for it to call.
  m_test->setVisible(false);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(m_test);
  layout->addLayout(row);
  layout->addStretch(1);
  connect(m_test, &QPushButton::clicked, this, &KVP_EmailPage::Test);
  connect(m_enabled, &QCheckBox::toggled, this, &KVP_EmailPage::EnableChanged);
  connect(m_login, &QCheckBox::toggled, this, &KVP_EmailPage::EnableChanged);
  // toggled fires only on a change, so the initial state of the fields has to be set by hand.
  EnableChanged();
}

// An empty function is accepted and hides the button again.
void KVP_EmailPage::SetTest(std::function<void(QWidget*)> test) {
  m_testCall = std::move(test);
  m_test->setVisible(static_cast<bool>(m_testCall));
}

void KVP_EmailPage::EnableChanged() {
  const bool on = m_enabled->isChecked();
  // The casts give the list one element type; the fields are of different widget classes.
  for (QWidget* field : {static_cast<QWidget*>(m_server), static_cast<QWidget*>(m_port),
                         static_cast<QWidget*>(m_address), static_cast<QWidget*>(m_connectMode),
                         static_cast<QWidget*>(m_secure), static_cast<QWidget*>(m_login)})
    field->setEnabled(on);
  // The login fields need both boxes: e-mail on and login on. Disabled fields keep their text, and
  // Check and Update still read them.
  m_account->setEnabled(on && m_login->isChecked());
  m_password->setEnabled(on && m_login->isChecked());
}

// One string of everything the user can edit on the page, compared by Test to find unsaved
// changes. A new field on this page must be added here, or editing it would not count as a change.
QString KVP_EmailPage::Snapshot() const {
  return QStringList{m_enabled->isChecked() ? "1" : "0",
                     m_server->text(),
                     m_port->text(),
                     m_address->text(),
                     QString::number(m_connectMode->currentIndex()),
                     m_secure->isChecked() ? "1" : "0",
                     m_login->isChecked() ? "1" : "0",
                     m_account->text(),
                     m_password->text()}
      .join('\n');
}

void KVP_EmailPage::Fill(KVP_ConfigUser* user) {
  m_enabled->SetCheck(user->GetEnableEmail());
  m_server->setText(QString::fromUtf8(user->GetEmailServer()));
  m_port->setText(KVP_PortToText(user->GetEmailServerPort()));
  m_address->setText(QString::fromUtf8(user->GetEmailAddress()));
  // A stored mode of 3 or more has no entry; it is shown as the first one, and Update then saves
  // 0.
  m_connectMode->setCurrentIndex(user->GetEmailConnectMode() < 3 ? static_cast<int>(user->GetEmailConnectMode()) : 0);
  m_secure->SetCheck(user->GetEmailSecureConnect());
  m_login->SetCheck(user->GetEmailLogin());
  m_account->setText(QString::fromUtf8(user->GetEmailAccount()));
  ShowSecret(m_password, user->IsEmailPasswordSet());
  // Called directly because SetCheck emits no toggled signal when a box already has the right
  // state.
  EnableChanged();
  // Taken last, after the password field was cleared, so it describes the page as loaded and any
  // typed password makes the two differ.
  m_filled = Snapshot();
}

QString KVP_EmailPage::Check(QWidget** focus) const {
  // The port is checked even with e-mail off, because Update writes it regardless and would turn a
  // mistyped port into 0, the default.
  if (QString message = CheckPortEdit(m_port, "SMTP server", focus); !message.isEmpty()) return message;
  if (m_enabled->isChecked() && m_server->text().trimmed().isEmpty())
    return Refuse(m_server, "Specify the SMTP server.", focus);
  // Lengths too apply whether or not e-mail is on, since all of these fields are saved. Only the
  // password is measured untrimmed, matching Update.
  return RefuseTooLong({{m_server, "The SMTP server host name", kTextBytes, "bytes", true},
                        {m_address, "The source E-Mail address", kTextBytes, "bytes", true},
                        {m_account, "The SMTP user name", kTextBytes, "bytes", true},
                        {m_password, "The SMTP user password", kTextBytes, "bytes", false}},
                       focus);
}

void KVP_EmailPage::Update(KVP_ConfigUser* user) {
  user->SetEnableEmail(m_enabled->GetCheck());
  user->SetEmailServer(Utf8(m_server).constData());
  user->SetEmailServerPort(KVP_PortFromText(m_port->text()));
  user->SetEmailAddress(Utf8(m_address).constData());
  user->SetEmailConnectMode(static_cast<uint32_t>(m_connectMode->currentIndex()));
  user->SetEmailSecureConnect(m_secure->GetCheck());
  user->SetEmailLogin(m_login->GetCheck());
  user->SetEmailAccount(Utf8(m_account).constData());
  // Empty means no new password was typed, and the stored one stays. The text goes in untrimmed.
  if (!m_password->text().isEmpty()) user->SetEmailPassword(m_password->text().toUtf8().constData());
}

void KVP_EmailPage::Test() {
  if (!m_testCall) return;
  // The server tests what it has saved, not what this page shows.
  if (Snapshot() != m_filled) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "The server tests the e-mail settings it has saved.\n"
                          "Press 'Ok' to save the changed settings, then test them.");
    return;
  }
  m_testCall(this);
}

// ---- database

KVP_DatabasePage::KVP_DatabasePage(QWidget* parent)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_DATABASE, "Database", ":/images/database_16px.png") {
  QVBoxLayout* layout = PageLayout(this, "The ODBC data source the server stores its reports in.");
  m_enabled = new KVX_CheckBox(this, "Enable Database");
  m_enabled->setObjectName("odbcEnabled");
  layout->addWidget(m_enabled);
  auto* form = new QFormLayout();
  m_dataSource = TextEdit(this, "odbcDataSource");
  m_user = TextEdit(this, "odbcUser");
  m_password = SecretEdit(this, "odbcPassword");
  form->addRow("Data Source:", m_dataSource);
  form->addRow("User Name:", m_user);
  form->addRow("Password:", m_password);
  layout->addLayout(form);
  layout->addStretch(1);
}

void KVP_DatabasePage::Fill(KVP_ConfigUser* user) {
  m_enabled->SetCheck(user->GetEnableOdbc());
  m_dataSource->setText(QString::fromUtf8(user->GetOdbcDataSource()));
  m_user->setText(QString::fromUtf8(user->GetOdbcUser()));
  ShowSecret(m_password, user->IsOdbcPasswordSet());
}

QString KVP_DatabasePage::Check(QWidget** focus) const {
  // A data source is required only while the database is on; the length limits below apply in both
  // cases, as Update saves the fields either way.
  if (m_enabled->isChecked() && m_dataSource->text().trimmed().isEmpty())
    return Refuse(m_dataSource, "Specify the data source of the database.", focus);
  // ODBC's own limit, as the web and the tool say it: a longer name reaches
  // no driver.
  const QByteArray source = Utf8(m_dataSource);
  // The limit counts UTF-8 bytes of the trimmed name, not characters: an accented letter such as
  // "é" takes two.
  if (static_cast<size_t>(source.size()) > KVX_SQL_MAX_DSN_BYTES)
    return Refuse(m_dataSource, QString::fromUtf8(KVX_SqlDataSourceTooLong(source.constData()).c_str()), focus);
  return RefuseTooLong({{m_user, "ODBC User name", kTextBytes, "bytes", true},
                        {m_password, "ODBC Password", kTextBytes, "bytes", false}},
                       focus);
}

void KVP_DatabasePage::Update(KVP_ConfigUser* user) {
  user->SetEnableOdbc(m_enabled->GetCheck());
  user->SetOdbcDataSource(Utf8(m_dataSource).constData());
  user->SetOdbcUser(Utf8(m_user).constData());
  // As on the e-mail page, an empty field leaves the stored password alone.
  if (!m_password->text().isEmpty()) user->SetOdbcPassword(m_password->text().toUtf8().constData());
}

// ---- server

KVP_ServerPage::KVP_ServerPage(QWidget* parent)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_SERVER, "Server", ":/images/server_16px.png") {
  QVBoxLayout* layout = PageLayout(this, "How clients reach and log in to the server. A changed control port "
                                         "takes effect when the server restarts.");
  auto* form = new QFormLayout();
  m_port = PortEdit(this, "controlPort");
  m_portInUse = PortInUseLabel(this, "controlPortInUse");
  m_logonMode = new QComboBox(this);
  m_logonMode->setObjectName("logonMode");
  // A logon checked by the client alone is not offered.
  m_logonMode->addItem("Password Checked by the Server", KVX_NET_LOGIN_PASSWORD);
  // Each entry carries its logon mode as item data. Fill looks the mode up by that value and
  // Update saves it, so unlike the e-mail connection list the order of entries here has no
  // meaning.
  m_logonMode->addItem("Signed Logon", KVX_NET_LOGIN_SIGNATURE);
  m_osLogon = new KVX_CheckBox(this, "Allow Operating System Logons");
  m_osLogon->setObjectName("osLogon");
  m_userName = TextEdit(this, "serverUserName");
  m_password = SecretEdit(this, "serverPassword");
  form->addRow("Control Port:", m_port);
  form->addRow(QString(), m_portInUse);
  form->addRow("Logon Mode:", m_logonMode);
  form->addRow(QString(), m_osLogon);
  form->addRow("Server Account:", m_userName);
  form->addRow("Password:", m_password);
  layout->addLayout(form);
  layout->addStretch(1);
}

void KVP_ServerPage::Fill(KVP_ConfigUser* user) {
  m_port->setText(KVP_PortToText(user->GetServerControlPort()));
  // A stored mode not offered here shows no choice and stays unless one is
  // picked.
  m_logonMode->setCurrentIndex(m_logonMode->findData(user->GetServerLogonMode()));
  m_osLogon->SetCheck(user->GetEnableOsLogon());
  m_userName->setText(QString::fromUtf8(user->GetServerUserName()));
  ShowSecret(m_password, user->IsServerPasswordSet());
}

QString KVP_ServerPage::Check(QWidget** focus) const {
  if (QString message = CheckPortEdit(m_port, "Control port", focus); !message.isEmpty()) return message;
  // The server account has no switch to turn it off, so its name is required every time.
  if (m_userName->text().trimmed().isEmpty())
    return Refuse(m_userName, "Specify the user name of the server account.", focus);
  // The account password has a limit of its own, KVX_PASSWORD_LENGTH in characters, while the name
  // follows the byte limit of the other records.
  return RefuseTooLong({{m_userName, "The user name", kTextBytes, "bytes", true},
                        {m_password, "The administrator password", KVX_PASSWORD_LENGTH, "characters", false}},
                       focus);
}

// The text as typed, untrimmed; empty when the password is to stay as it is.
QString KVP_ServerPage::GetNewPassword() const { return m_password->text(); }

// Changes only the label under the field. The field keeps the saved port, so Update does not store
// a port that came from the command line.
void KVP_ServerPage::ShowPortInUse(uint16_t inUse, uint16_t option) {
  SayPortInUse(m_portInUse, inUse, option, "-control_port");
}

// The port now in the field, saved or not; 0 when it is empty or not a valid port.
uint16_t KVP_ServerPage::GetPort() const { return KVP_PortFromText(m_port->text()); }

void KVP_ServerPage::Update(KVP_ConfigUser* user) {
  user->SetServerControlPort(KVP_PortFromText(m_port->text()));
  // The index is -1 while a stored mode without an entry is shown; writing then would replace that
  // mode with 0.
  if (m_logonMode->currentIndex() >= 0) user->SetServerLogonMode(m_logonMode->currentData().toUInt());
  user->SetEnableOsLogon(m_osLogon->GetCheck());
  user->SetServerUserName(Utf8(m_userName).constData());
  if (!m_password->text().isEmpty()) user->SetServerPassword(m_password->text().toUtf8().constData());
}

// ---- web server

KVP_WebPage::KVP_WebPage(QWidget* parent)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_WEB, "Web Server", ":/images/web_16px.png") {
  QVBoxLayout* layout = PageLayout(this, "The server's web interface.");
  m_enabled = new KVX_CheckBox(this, "Enable Web Server");
  m_enabled->setObjectName("webEnabled");
  layout->addWidget(m_enabled);
  auto* form = new QFormLayout();
  m_port = PortEdit(this, "webPort");
  m_portInUse = PortInUseLabel(this, "webPortInUse");
  form->addRow("Port:", m_port);
  form->addRow(QString(), m_portInUse);
  layout->addLayout(form);
  layout->addStretch(1);
}

void KVP_WebPage::Fill(KVP_ConfigUser* user) {
  m_enabled->SetCheck(user->GetEnableWebServer());
  m_port->setText(KVP_PortToText(user->GetWebAccessPort()));
}

// Checked even when the web server is off, because Update writes the port in both cases.
QString KVP_WebPage::Check(QWidget** focus) const { return CheckPortEdit(m_port, "Web server", focus); }

// An inUse of 0, as when the web interface is not running, hides the label.
void KVP_WebPage::ShowPortInUse(uint16_t inUse, uint16_t option) {
  SayPortInUse(m_portInUse, inUse, option, "-web_access_port");
}

// Like the control port, 0 stands for an empty or invalid field.
uint16_t KVP_WebPage::GetPort() const { return KVP_PortFromText(m_port->text()); }

void KVP_WebPage::Update(KVP_ConfigUser* user) {
  user->SetEnableWebServer(m_enabled->GetCheck());
  user->SetWebAccessPort(KVP_PortFromText(m_port->text()));
}

// ---- advanced options

KVP_AdvancedPage::KVP_AdvancedPage(QWidget* parent)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_ADVANCED, "Advanced Options", ":/images/advanced_options_16px.png") {
  QVBoxLayout* layout = PageLayout(this, "Check the options to turn on.");
  m_view = new QTreeWidget(this);
  m_view->setObjectName("advancedOptions");
  m_view->setHeaderHidden(true);
  // The options form a flat list, so no room is kept for expand arrows.
  m_view->setRootIsDecorated(false);
  layout->addWidget(m_view, 1);
}

void KVP_AdvancedPage::Fill(KVP_ConfigUser* user) {
  // Clearing deletes the old rows; without it a second Fill would list each option twice.
  m_view->clear();
  for (KVX_Field* field = user->GetAdvancedOptions()->GetHead(); field != nullptr; field = field->GetNext()) {
    // Only leaf fields are options that can be on or off; other kinds of field get no row.
    if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
    auto* row = new QTreeWidgetItem(m_view, {QString::fromUtf8(field->GetName())});
    // Editing is left out of the flags on purpose of the key: the row's text is the option name
    // that Update passes back, and a changed name would address another option.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    // The state is asked for by name through the configuration, the same way Update sets it, and
    // any value other than 0 shows as checked.
    row->setCheckState(0, user->GetAdvancedOption(field->GetName()) ? Qt::Checked : Qt::Unchecked);
  }
}

// A check box is either on or off, so there is nothing to refuse.
QString KVP_AdvancedPage::Check(QWidget** /*focus*/) const { return {}; }

// Writes every row, unchecked ones as 0, so an option can be turned off as well as on. Before the
// first Fill the list is empty and nothing is written.
void KVP_AdvancedPage::Update(KVP_ConfigUser* user) {
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    user->SetAdvancedOption(row->text(0).toUtf8().constData(), row->checkState(0) == Qt::Checked ? 1 : 0);
  }
}
