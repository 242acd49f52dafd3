#pragma once
// The client's connection form: server host, control port, user name and
// password (masked). Ok stays disabled while the host is empty or the port
// is not a number from 1 to 65535.
#include <QDialog>
#include <cstddef>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class QDialogButtonBox;
class QLineEdit;

class QVG_EXPORT KVX_ClientConnectDlg : public QDialog {
  Q_OBJECT

 public:
  KVX_ClientConnectDlg(QWidget* parent, const char* title, const char* icon, const char* host, uint16_t port,
                       const char* userName, const char* password);
  ~KVX_ClientConnectDlg() override;

  // The four values as UTF-8, each cut to fit at a character boundary. 1, or
  // 0 when the host is empty, the port invalid or a value does not fit.
  int GetData(char* host, size_t hostSize, uint16_t* port, char* userName, size_t userSize, char* password,
              size_t passwordSize) const;

 private:
  void UpdateButtons();
  // Connect: a name or password longer than the server takes is refused by
  // name, the form kept as typed.
  void Accept();

  QLineEdit* m_host = nullptr;
  QLineEdit* m_port = nullptr;
  QLineEdit* m_user = nullptr;
  QLineEdit* m_password = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
};
