#pragma once
// The users page: the server's accounts with their permissions, added,
// edited and deleted on a copy that OK writes back. Passwords are typed only
// for a new account or to replace one; the list keeps verifiers, never a
// typed password.
#include <QDialog>
#include <QString>
#include <cstdint>

#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libtrestleui/options/KVP_OptionsDlg.h"

class KVX_CheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// One account: name (fixed once the account exists), password and
// permission bits. OK refuses an empty or taken name and a new account
// without a password.
class QVG_EXPORT KVP_UserDlg : public QDialog {
  Q_OBJECT
 public:
  // users is read to refuse a taken name; user null for a new account.
  KVP_UserDlg(QWidget* parent, const KVX_KvpUserList* users, const KVX_KvpUser* user);
  QString GetUserName() const;
  // Empty: unchanged.
  QString GetPassword() const;
  uint32_t GetPermissions() const;
  // The administrator's name: a new name must not read as it either.
  void SetAdministrator(const QString& name) { m_administrator = name; }

 private slots:
  void Accept();

 private:
  const KVX_KvpUserList* m_users;
  QString m_administrator;
  bool m_isNew;
  QLineEdit* m_name;
  QLineEdit* m_password;
  QLineEdit* m_confirm;
  QList<KVX_CheckBox*> m_bits;
};

class QVG_EXPORT KVP_UsersPage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  // clientUserId: the account the caller is logged in as; it cannot be
  // deleted here.
  KVP_UsersPage(QWidget* parent, uint32_t clientUserId);
  void Fill(KVP_ConfigUser* user) override;
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;
  QTreeWidget* GetView() const { return m_view; }
  const KVX_KvpUserList& GetUsers() const { return m_users; }
  // The password typed for the caller's own account, so the caller can log
  // in again with it once written; empty when it was not changed.
  const QString& GetOwnNewPassword() const { return m_ownPassword; }

  // The names of the permission bits, comma separated; "All Permissions"
  // when every bit is held, "None" without any.
  static QString PermissionsText(uint32_t permissions);

 private slots:
  void AddUser();
  void EditUser();
  void DeleteUser();

 private:
  void FillView(uint32_t currentId);
  KVX_KvpUser* CurrentUser() const;

  uint32_t m_clientUserId;
  QString m_ownPassword;
  QString m_administrator;
  KVX_KvpUserList m_users;
  QTreeWidget* m_view;
  QPushButton* m_edit;
  QPushButton* m_delete;
};
