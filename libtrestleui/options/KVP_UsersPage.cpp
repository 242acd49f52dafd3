/*
 * Edits the server's accounts on a private copy of the list and writes that copy back whole. Fill
 * copies the configuration's list into m_users, the add, edit and delete slots change the copy and
 * rebuild the tree through FillView, and Update assigns it back. The dialog judges one account's
 * name, password and permission boxes but changes no list itself; the page reads its getters once
 * it was accepted. A row finds its account by list id, because the name it shows can differ from
 * the stored bytes.
 */
#include "libtrestleui/options/KVP_UsersPage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "libplinth/KVX_Unicode.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/config/KVX_SettingRules.h"
#include "libtrestle/KVP_UserPermission.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

// Drives both the dialog's boxes and PermissionsText, in this order. An edit builds the account's
// mask from these bits alone, so a new permission needs an entry here to be shown, set or kept.
const uint32_t kPermissionBits[] = {
    KVP_PERMISSION_READ_REPORTS,   KVP_PERMISSION_ADD_REPORTS,     KVP_PERMISSION_DELETE_REPORTS,
    KVP_PERMISSION_CONFIGURE_SERVER, KVP_PERMISSION_MANAGE_USERS,  KVP_PERMISSION_ADD_COMMANDS,
    KVP_PERMISSION_EDIT_COMMANDS,  KVP_PERMISSION_DELETE_COMMANDS, KVP_PERMISSION_RUN_COMMANDS,
    KVP_PERMISSION_ADD_JOBS,       KVP_PERMISSION_CHANGE_JOBS,     KVP_PERMISSION_DELETE_JOBS,
};

// Why name cannot be a new account's beside the administrator and users
// (KVX_JudgeNewAccountName), empty when it can.
QString NameRefusal(const QString& name, const QString& administrator, const KVX_KvpUserList* users) {
  // The administrator's name is kept apart from the account list, so it is put in by hand for the
  // new name to be judged against it too.
  std::vector<std::string> others{administrator.toStdString()};
  if (users != nullptr)
    for (auto* item = users->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() != nullptr) others.push_back(item->GetPayload()->GetUserNameA());
  return KVX_VisibleQText(QString::fromStdString(KVX_JudgeNewAccountName(name.toUtf8().constData(), others)));
}

}  // namespace

// ---- one account

KVP_UserDlg::KVP_UserDlg(QWidget* parent, const KVX_KvpUserList* users, const KVX_KvpUser* user)
    : QDialog(parent), m_users(users), m_isNew(user == nullptr) {
  // A null user stands for a new account. Accept runs its name tests in that case alone, since an
  // existing name cannot be edited.
  setWindowTitle(m_isNew ? "Add User" : "Edit User");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  m_name = new QLineEdit(this);
  m_name->setObjectName("userName");
  // No length of the fields' own (it would cut a paste): Ok refuses a
  // longer name or password by name, with the server's limits.
  m_password = new QLineEdit(this);
  m_password->setObjectName("password");
  m_password->setEchoMode(QLineEdit::Password);
  m_confirm = new QLineEdit(this);
  m_confirm->setObjectName("confirmPassword");
  m_confirm->setEchoMode(QLineEdit::Password);
  if (!m_isNew) {
    // Shown only (it cannot be changed): escaped as the list shows it.
    m_name->setText(KVX_VisibleName(user->GetUserNameA()));
    m_name->setEnabled(false);
    // The field itself stays empty for an existing account: the placeholder tells whether a
    // password is set, and leaving the field empty keeps it.
    m_password->setPlaceholderText(user->IsPasswordSet() ? "(set)" : "(not set)");
  }
  form->addRow("User Name:", m_name);
  form->addRow("Password:", m_password);
  form->addRow("Confirm Password:", m_confirm);
  layout->addLayout(form);
  auto* group = new QGroupBox("Permissions", this);
  auto* grid = new QGridLayout(group);
  int index = 0;
  for (uint32_t bit : kPermissionBits) {
    auto* check = new KVX_CheckBox(group, KVP_GetUserPermissionName(bit));
    check->setObjectName(QString("permission%1").arg(bit));
    // GetPermissions reads the bit back from this property, so a box's place in the grid carries
    // no meaning.
    check->setProperty("bit", bit);
    check->SetCheck(user != nullptr && (user->GetPermissions() & bit) != 0);
    // Two boxes to a row: the fifth, with index 4, goes to row 2, column 0.
    grid->addWidget(check, index / 2, index % 2);
    m_bits << check;
    ++index;
  }
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &KVP_UserDlg::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Trimmed here, so Accept judges the same name that AddUser stores. The password below is taken as
// typed, spaces included.
QString KVP_UserDlg::GetUserName() const { return m_name->text().trimmed(); }
QString KVP_UserDlg::GetPassword() const { return m_password->text(); }

uint32_t KVP_UserDlg::GetPermissions() const {
  uint32_t permissions = 0;
  for (const KVX_CheckBox* check : m_bits)
    if (check->isChecked()) permissions |= check->property("bit").toUInt();
  return permissions;
}

// Runs the tests as one chain in which the first failure wins. A refusal function's answer is
// assigned inside the condition: an empty answer lets the chain go on, anything else becomes the
// message. An edit with both password fields empty passes, as they match and the demand for a
// password holds for new accounts.
void KVP_UserDlg::Accept() {
  QString message;
  QLineEdit* focus = nullptr;
  if (m_isNew && GetUserName().isEmpty()) {
    message = "Specify the user name.";
    focus = m_name;
  } else if (m_isNew && !(message = KVX_TooLongRefusal(GetUserName(), "The user name", KVX_NAME_SIZE - 1, "bytes"))
                             .isEmpty()) {
    focus = m_name;
  } else if (!(message = KVX_TooLongRefusal(m_password->text(), "The password", KVX_PASSWORD_LENGTH, "characters"))
                  .isEmpty()) {
    focus = m_password;
  } else if (m_isNew && m_users != nullptr && m_users->IsUserExists(GetUserName().toUtf8().constData())) {
    message = QString("A user named %1 exists already.").arg(KVX_VisibleQText(GetUserName()));
    focus = m_name;
  } else if (m_isNew && !(message = NameRefusal(GetUserName(), m_administrator, m_users)).isEmpty()) {
    focus = m_name;
  } else if (m_isNew && m_password->text().isEmpty()) {
    message = "Specify the password of the new user.";
    focus = m_password;
  } else if (m_password->text() != m_confirm->text()) {
    message = "The passwords do not match.";
    focus = m_confirm;
  }
  // Each failing branch above sets a focus field along with its message, so focus is not null once
  // this test is passed by.
  if (message.isEmpty()) {
    accept();
    return;
  }
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", message);
  focus->setFocus();
}

// ---- the page

KVP_UsersPage::KVP_UsersPage(QWidget* parent, uint32_t clientUserId)
    : KVP_OptionsPage(parent, KVP_OPTIONS_PAGE_USERS, "Users", ":/images/user_16px.png"),
      m_clientUserId(clientUserId) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* intro = new QLabel("The accounts that log in to the server, and what each may do.", this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  m_view = new QTreeWidget(this);
  m_view->setObjectName("users");
  m_view->setHeaderLabels({"User Name", "Permissions"});
  m_view->setRootIsDecorated(false);
  m_view->header()->resizeSection(0, 140);
  layout->addWidget(m_view, 1);
  auto* row = new QHBoxLayout();
  auto* add = new QPushButton("Add ...", this);
  m_edit = new QPushButton("Edit ...", this);
  m_delete = new QPushButton("Delete", this);
  row->addWidget(add);
  row->addWidget(m_edit);
  row->addWidget(m_delete);
  row->addStretch(1);
  layout->addLayout(row);
  connect(add, &QPushButton::clicked, this, &KVP_UsersPage::AddUser);
  connect(m_edit, &QPushButton::clicked, this, &KVP_UsersPage::EditUser);
  connect(m_delete, &QPushButton::clicked, this, &KVP_UsersPage::DeleteUser);
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVP_UsersPage::EditUser);
}

// Joins the names in table order. Bits outside kPermissionBits are ignored, so a mask holding
// nothing else reads "None", while all twelve listed bits give the fixed phrase instead of a long
// list.
QString KVP_UsersPage::PermissionsText(uint32_t permissions) {
  QStringList names;
  for (uint32_t bit : kPermissionBits)
    if (permissions & bit) names << KVP_GetUserPermissionName(bit);
  if (names.isEmpty()) return "None";
  return names.size() == static_cast<int>(sizeof(kPermissionBits) / sizeof(kPermissionBits[0]))
             // As the tool says it: the administrator's own power is none of these.
             ? QString("Every Permission But the Administrator's")
             : names.join(", ");
}

void KVP_UsersPage::FillView(uint32_t currentId) {
  m_view->clear();
  // Gathered once before the loop, with the administrator included, so each name is marked against
  // the same full set.
  const std::vector<std::string> accounts = KVX_AccountNames(m_administrator.toUtf8().constData(), m_users);
  for (auto* item = m_users.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_KvpUser* user = item->GetPayload();
    // Shown as it is written: a control character as its escape, and a name
    // that reads as another account's (kept from before such names were
    // refused) or mixes scripts says so.
    // Bytes that are no UTF-8 show as their escapes, as in the other windows.
    QString name = KVX_VisibleName(user->GetUserNameA());
    const std::string mark = KVX_AccountNameMark(user->GetUserNameA(), accounts);
    if (!mark.empty()) name += "  " + KVX_VisibleName(mark.c_str());
    auto* row = new QTreeWidgetItem(m_view, {name, PermissionsText(user->GetPermissions())});
    // CurrentUser looks the account up by this id; the text in column 0 may carry escapes and a
    // mark.
    row->setData(0, Qt::UserRole, item->GetId());
    row->setToolTip(0, name);
    row->setToolTip(1, row->text(1));
    if (item->GetId() == currentId) m_view->setCurrentItem(row);
  }
  // A name's mark is read whole: the column takes the widest name.
  m_view->resizeColumnToContents(0);
  if (m_view->columnWidth(0) < 140) m_view->setColumnWidth(0, 140);
  // When no row matched currentId, the first one becomes current, so the buttons below are
  // disabled just for an empty list.
  if (m_view->currentItem() == nullptr && m_view->topLevelItemCount() > 0)
    m_view->setCurrentItem(m_view->topLevelItem(0));
  m_edit->setEnabled(m_view->currentItem() != nullptr);
  m_delete->setEnabled(m_view->currentItem() != nullptr);
}

// Returns the list's own account, so EditUser's changes through the pointer land in m_users. Null
// when no row is current or its id is not in the list.
KVX_KvpUser* KVP_UsersPage::CurrentUser() const {
  QTreeWidgetItem* row = m_view->currentItem();
  KVX_KvpUser* user = nullptr;
  if (row == nullptr || !m_users.GetUser(row->data(0, Qt::UserRole).toUInt(), &user)) return nullptr;
  return user;
}

void KVP_UsersPage::Fill(KVP_ConfigUser* user) {
  // The slots work on this copy, so the configuration's list keeps its accounts until Update.
  m_users = *user->GetUserList();
  m_administrator = QString::fromUtf8(user->GetServerUserName());
  m_ownPassword.clear();
  FillView(KVX_NO_ID);
}

void KVP_UsersPage::AddUser() {
  KVP_UserDlg dialog(this, &m_users, nullptr);
  // Must come before the dialog runs, because Accept reads the name. EditUser does without it, as
  // the name tests are skipped there.
  dialog.SetAdministrator(m_administrator);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  KVX_KvpUser* added = nullptr;
  if (!m_users.AddUser(dialog.GetUserName().toUtf8().constData(), dialog.GetPassword().toUtf8().constData(),
                       dialog.GetPermissions(), &added)) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", "The user cannot be added.");
    return;
  }
  FillView(added->GetUserId());
}

void KVP_UsersPage::EditUser() {
  KVX_KvpUser* user = CurrentUser();
  if (user == nullptr) return;
  KVP_UserDlg dialog(this, &m_users, user);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  // The password goes first: if it is refused, the return leaves the permissions as they were.
  if (!dialog.GetPassword().isEmpty() && !user->SetPassword(dialog.GetPassword().toUtf8().constData())) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", "The password cannot be set.");
    return;
  }
  // Kept for the caller's own account alone, whose next login needs the new password.
  if (!dialog.GetPassword().isEmpty() && user->GetUserId() == m_clientUserId) m_ownPassword = dialog.GetPassword();
  user->SetPermissions(dialog.GetPermissions());
  FillView(user->GetUserId());
}

void KVP_UsersPage::DeleteUser() {
  KVX_KvpUser* user = CurrentUser();
  if (user == nullptr) return;
  if (user->GetUserId() == m_clientUserId) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                          "You cannot delete the account you are logged in with.");
    return;
  }
  // Deleted by its bytes: a name that is no UTF-8 would not survive a QString.
  const std::string name = user->GetUserNameA();
  if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Question, "Question",
                            QString("Delete the user %1?").arg(KVX_VisibleName(name.c_str())),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // name is a copy of the bytes, so it stays valid while the account it was read from is removed.
  m_users.DeleteUser(name.c_str());
  FillView(KVX_NO_ID);
}

// Nothing is left to judge here: the dialog refused bad input before an account reached the list.
QString KVP_UsersPage::Check(QWidget** /*focus*/) const { return {}; }

// Replaces the list as a whole, including whatever was changed in the configuration's list since
// Fill.
void KVP_UsersPage::Update(KVP_ConfigUser* user) { *user->GetUserList() = m_users; }
