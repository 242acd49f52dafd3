#pragma once
// Asks for a network share to connect on the server: the local name it gets
// there (empty: the server's default folder), the share "//host/share", and
// optionally the account to connect with.
#include <QDialog>
#include <QString>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_CheckBox;
class KVX_ConfigObj;
class QComboBox;
class QLineEdit;

class QVG_EXPORT KVX_ConnectNetworkDriveDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // config and user are borrowed and may be null.
  KVX_ConnectNetworkDriveDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user);
  ~KVX_ConnectNetworkDriveDlg() override;

  // Offers the text value of every field of letters as a local name; 1.
  int UpdateAvailableDiskLetters(const KVX_ConfigObj* letters);
  // The entries, each cut to size (260 bytes is enough). reconnect is 1 when
  // the share is to be connected again at the server's start; customLogin 1
  // when another account is used; without it user and password are empty.
  int GetData(char* localName, char* remoteName, char* userName, char* password, size_t size, int* reconnect,
              int* customLogin) const;

  // Shows an existing entry; the password box stays empty (a password the
  // entry holds is never shown: left empty it stays as it is).
  // The text of the accepting button ("Connect" unless set): a dialog that
  // only edits a list says what it does.
  void SetAcceptText(const QString& text);
  void SetData(const char* localName, const char* remoteName, const char* userName, int reconnect,
               int customLogin);

  QComboBox* GetLocalNameBox() const { return m_localName; }
  QLineEdit* GetShareEdit() const { return m_share; }
  QLineEdit* GetUserEdit() const { return m_user; }
  QLineEdit* GetPasswordEdit() const { return m_password; }
  KVX_CheckBox* GetReconnectBox() const { return m_reconnect; }
  KVX_CheckBox* GetCustomLoginBox() const { return m_customLogin; }

 protected slots:
  void CustomLoginChanged();
  void Accept();

 private:
  QComboBox* m_localName = nullptr;
  QLineEdit* m_share = nullptr;
  QLineEdit* m_user = nullptr;
  QLineEdit* m_password = nullptr;
  KVX_CheckBox* m_reconnect = nullptr;
  KVX_CheckBox* m_customLogin = nullptr;
};
