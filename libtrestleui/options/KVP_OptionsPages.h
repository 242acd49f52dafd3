#pragma once
// The plain pages of the options dialog: general, logs and notifications,
// e-mail, database, server, web server and advanced options.
#include <QString>
#include <functional>

#include "libtrestleui/options/KVP_OptionsDlg.h"

class KVX_CheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

// The port fields: empty means the product's default port (stored as 0);
// anything else must be a number from 1 to 65535.
QVG_EXPORT QString KVP_CheckPortText(const QString& text);
QVG_EXPORT uint16_t KVP_PortFromText(const QString& text);
QVG_EXPORT QString KVP_PortToText(uint16_t port);

class QVG_EXPORT KVP_GeneralPage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  explicit KVP_GeneralPage(QWidget* parent);
  void Fill(KVP_ConfigUser* user) override;
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;

 private:
  QLineEdit* m_reportsFolder;
  QSpinBox* m_diskError;
  QSpinBox* m_diskWarning;
};

class QVG_EXPORT KVP_LogsPage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  explicit KVP_LogsPage(QWidget* parent);
  void Fill(KVP_ConfigUser* user) override;
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;

 private:
  struct Row {
    KVX_CheckBox* enabled;
    QLineEdit* text;
    const char* what;
  };
  Row m_logs[3];
  Row m_notifications[3];
  QSpinBox* m_maxMessages;
  QSpinBox* m_debugLevel;
  QSpinBox* m_reportsInterval;
};

class QVG_EXPORT KVP_EmailPage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  explicit KVP_EmailPage(QWidget* parent);
  void Fill(KVP_ConfigUser* user) override;
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;
  void SetTest(std::function<void(QWidget*)> test);

 private slots:
  void Test();
  void EnableChanged();

 private:
  // The page's settings as one text, to tell a changed page.
  QString Snapshot() const;

  KVX_CheckBox* m_enabled;
  QLineEdit* m_server;
  QLineEdit* m_port;
  QLineEdit* m_address;
  KVX_CheckBox* m_login;
  QLineEdit* m_account;
  QLineEdit* m_password;
  QComboBox* m_connectMode;
  KVX_CheckBox* m_secure;
  QPushButton* m_test;
  std::function<void(QWidget*)> m_testCall;
  QString m_filled;
};

class QVG_EXPORT KVP_DatabasePage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  explicit KVP_DatabasePage(QWidget* parent);
  void Fill(KVP_ConfigUser* user) override;
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;

 private:
  KVX_CheckBox* m_enabled;
  QLineEdit* m_dataSource;
  QLineEdit* m_user;
  QLineEdit* m_password;
};

class QVG_EXPORT KVP_ServerPage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  explicit KVP_ServerPage(QWidget* parent);
  void Fill(KVP_ConfigUser* user) override;
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;
  // The administrator account's new password as typed, so a caller logged
  // in with that account can log in again with it; empty: unchanged.
  QString GetNewPassword() const;
  // The control port as typed (0: the default) and its field.
  uint16_t GetPort() const;
  QLineEdit* GetPortEdit() const { return m_port; }
  // The port the server listens on now, said under the field (0: not
  // known); option: the one its command line gave (0: none).
  void ShowPortInUse(uint16_t inUse, uint16_t option);

 private:
  QLineEdit* m_port;
  QLabel* m_portInUse;
  QComboBox* m_logonMode;
  KVX_CheckBox* m_osLogon;
  QLineEdit* m_userName;
  QLineEdit* m_password;
};

class QVG_EXPORT KVP_WebPage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  explicit KVP_WebPage(QWidget* parent);
  void Fill(KVP_ConfigUser* user) override;
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;
  // The web port as typed (0: the default).
  uint16_t GetPort() const;
  // As the server page's (inUse 0: the web interface is not running).
  void ShowPortInUse(uint16_t inUse, uint16_t option);

 private:
  KVX_CheckBox* m_enabled;
  QLineEdit* m_port;
  QLabel* m_portInUse;
};

// One checkable row per advanced option of the configuration.
class QVG_EXPORT KVP_AdvancedPage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  explicit KVP_AdvancedPage(QWidget* parent);
  void Fill(KVP_ConfigUser* user) override;
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;
  QTreeWidget* GetView() const { return m_view; }

 private:
  QTreeWidget* m_view;
};
