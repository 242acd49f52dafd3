#pragma once
// What the client's single-window runs (the reports browser or one report,
// the space monitors window) share: their own client and server
// configurations, a connection logged in from the command line or the saved
// "_client" connection, an error callback that turns every report of the
// process into a message box, and the placing of their one window.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"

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
  // application quits.
  void RunWindow(QDialog* window);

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
  // A message box for a report of this level; GUI thread only.
  void ShowMessage(uint32_t level, const QString& text);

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

 private:
  // Lives on the GUI thread: reports of other threads reach it queued, and
  // those still queued when it goes are dropped with it.
  QObject m_messages;
};
