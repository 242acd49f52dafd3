#pragma once
// What the client's single-window runs (the reports browser or one report,
// the space monitors window) share: their own client and server
// configurations, a connection logged in from the command line or the saved
// "_client" connection, an error callback that turns every report of the
// process into a message box, the placing of their one window, and the
// watch over the connection while it runs: a lost server is told once and
// connected to again every three seconds until it is back.
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

class KVX_ClnLink;
class KVX_ConfigObj;
class KVX_QuorvellaInterface;
class QApplication;
class QDialog;
struct tagKVX_ERROR_DESCR;

// Longest message text a box shows, in bytes; a longer one is cut at a
// character boundary.
constexpr size_t KVX_CLN_MODE_MAX_MESSAGE = 2048;

class KVX_ClnModeGui : public KVX_Object {
 public:
  // productType: of both product configurations. The error callback is
  // installed here and removed by the destructor.
  KVX_ClnModeGui(QApplication* application, KVX_ConfigObj* options, uint32_t productType);
  // Disconnects and saves the client user configuration when it was loaded.
  ~KVX_ClnModeGui() override;
  KVX_ClnModeGui(const KVX_ClnModeGui&) = delete;
  KVX_ClnModeGui& operator=(const KVX_ClnModeGui&) = delete;

  // The client product configuration ("quorvl" or "conf_name") and the
  // "_client" profile; a damaged profile is reported (two warnings) and
  // replaced by the defaults. 1, or 0 (reported).
  int InitConfig();
  // Connects with the options "host", "port", "user", "password", each
  // falling back to the saved connection when missing or empty (port 0).
  // With no password to log in with, the connect dialog asks for it (the
  // server and user given) and what then connects is saved at once.
  int DefaultConnect();
  // Connects, logs in and reads the server's identity and configurations;
  // 1, or 0 (reported, disconnected).
  int DoConnect(const char* host, uint16_t port, const char* userName, const char* password, uint32_t timeoutMs);
  int LoadServerConfig();
  void Disconnect();
  // Window icon and, with the option "screen" naming one of the screens,
  // the window centred on it (at its top-left corner when it does not fit).
  int SetupWindow(QWidget* window);

  // Shows window (not modally) as the current window until it closes or the
  // application quits, with the connection watched meanwhile.
  void RunWindow(QDialog* window);

  // 1 once a connection and login of this run were made: a window or report
  // that could not be shown after that is a failure of the run, while a
  // connection the user gave up on is not.
  int WasConnected() const { return m_linkMade; }
  // 1 while the connection is open and its server has not closed it.
  int IsLinkUp() const;
  // The connection was made and the server has gone since.
  int IsLinkLost() const;
  // One tick of the watch (every 500 ms while the window runs): a lost
  // server is told once; every sixth tick after it the same interface
  // connects and logs in again (the window and its dialogs hold it), never
  // while one of the run's own dialogs is open (its worker may be using the
  // connection). A refused login or certificate ends the attempts.
  void WatchLink();

  // The connection the run's window works on: asked for again before every
  // call, and made anew for a change the user confirms once the server is
  // back (the watch waits while the change's dialog is open).
  KVX_ClnLink ServerLink();
  // The same interface connected and logged in again when it is lost; 1
  // when it is up. Not after a refused login or certificate.
  int RestoreLink();

  KVX_QuorvellaInterface* GetInterface() const { return m_interface; }
  KVP_Config* GetServerConfig() { return &m_serverConfig; }
  KVX_SizeConfigUser* GetServerUser() { return &m_serverUser; }
  KVX_SizeConfigUser* GetClientUser() { return &m_clientUser; }
  const char* GetConfigName() const { return m_configName; }
  const char* GetServerHostName() const { return m_serverHostName; }
  QWidget* GetCurrentWindow() const { return m_currentWindow.data(); }
  uint32_t GetClientUserId() const { return m_clientUserId; }
  uint32_t GetPermissions() const { return m_permissions; }

  // The registered error callback (context: this object).
  static int ErrorCallback(tagKVX_ERROR_DESCR* message, void* context);

 protected:
  // The option as an unsigned decimal number; 0 when missing or not one.
  int OptionNumber(const char* name, uint32_t* value) const;
  // A message box for a report of this level; GUI thread only. While the
  // connection is lost, the failures it causes are not shown one by one:
  // the loss is told instead, once.
  void ShowMessage(uint32_t level, const QString& text);
  // The connection from the options, each falling back to the saved one
  // when missing or empty (port 0). Buffers of 260 bytes, the password's of
  // KVX_PASSWORD_SIZE.
  void ConnectValues(char* host, uint16_t* port, char* user, char* password) const;
  // The connection asked for, kept as the saved one (and written at once).
  void SaveConnection(const char* host, uint16_t port, const char* user, const char* password);
  // DoConnect's work, its reports held.
  int Connect(const char* host, uint16_t port, const char* userName, const char* password, uint32_t timeoutMs);
  // Ends one hold; the last shows the reports held meanwhile.
  void ShowHeldMessages();
  // Holds the reports of every thread (a worker's too) until EndHold: a
  // worker that runs under a window says its words once that window is
  // closed, after it and never before it.
  void HoldMessages() { ++m_holdMessages; }
  // Takes in what other threads reported before now, then ends the hold.
  void EndHold();
  // Tells the loss in a box opened after the current tick, so the watch
  // goes on while it is open.
  void ReportLostLink();
  // The same interface connected and logged in again, each TCP connection
  // given timeoutMs; 1 when it is back.
  int Reconnect(uint32_t timeoutMs);

  QApplication* m_application;
  KVX_ConfigObj* m_options;
  KVP_Config m_serverConfig;
  KVX_SizeConfigUser m_serverUser;
  KVP_Config m_clientConfig;
  KVX_SizeConfigUser m_clientUser;
  char m_configName[260] = {};
  QPointer<QWidget> m_currentWindow;
  KVX_QuorvellaInterface* m_interface = nullptr;
  int m_configLoaded = 0;
  uint32_t m_clientUserId = 0xFFFFFFFFu;
  uint32_t m_permissions = 0;
  uint32_t m_serverProductType = 0;
  char m_serverVersion[260] = {};
  char m_serverHostName[260] = {};
  char m_serviceHostName[260] = {};
  char m_serviceAccount[260] = {};
  int m_serviceIsSystem = 0;
  // 1 from the first complete connection on.
  int m_linkMade = 0;
  int m_lossReported = 0;
  int m_reconnect = 1;
  // Ticks since the loss was found.
  uint32_t m_lostTicks = 0;
  // The box of the loss is open (it does not hold the reconnect).
  int m_lossBoxOpen = 0;
  // Reports that are shown also while the connection is lost.
  int m_speaking = 0;
  // While a connection is being made, reports wait here and are shown once
  // it is made or failed: a box opened in the middle of the exchange would
  // hold it past the server's and the handshake's limits.
  int m_holdMessages = 0;
  // The last Connect failed because the server refused the login.
  int m_loginRefused = 0;
  QList<QPair<uint32_t, QString>> m_heldMessages;

 private:
  // Lives on the GUI thread: reports of other threads reach it queued, and
  // those still queued when it goes are dropped with it.
  QObject m_messages;
  QTimer m_watch;
};
