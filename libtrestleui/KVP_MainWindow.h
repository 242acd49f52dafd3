#pragma once
// Base of the client's main window: the client configuration and options,
// the saved geometry, the messages reported while it runs (counted, and shown
// in a modeless message console) and the update button in the menu bar's
// corner.
#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libtrestle/KVP_Update.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_ConfigUser;
class KVP_UpdateManager;
class QApplication;
class QDialog;
class QListWidget;
class QStackedWidget;
class QToolButton;


class QVG_EXPORT KVP_MainWindow : public QMainWindow, public KVX_Object {
  Q_OBJECT
 public:
  // user: the client user configuration (may be null); the geometry is kept
  // in the client's data folder as <geometryName>.geometry.
  explicit KVP_MainWindow(KVP_ConfigUser* user = nullptr, QWidget* parent = nullptr,
                          const char* geometryName = "client");
  ~KVP_MainWindow() override;

  // Restores the saved geometry (a saved position off every screen is moved
  // onto the first); *maximized tells whether it was maximised. 1 when a
  // saved geometry was applied.
  int SetupGeometry(QApplication* application, int* maximized);
  // 1 when written.
  int SaveGeometry();

  // Raises the message counter and keeps the message for the console; any thread.
  virtual int ErrorCallback(tagKVX_ERROR_DESCR* message);
  virtual int PlayNotificationSound(uint32_t sound);
  virtual int SetStatusString(uint32_t kind, const char* text);

  // Routes the process's reports to ErrorCallback while the window lives.
  void InstallErrorCallback();

  uint32_t GetMessageCount() const { return m_messageCount.load(); }
  uint32_t GetMessagesShown() const { return m_messagesShown; }
  void SetMessagesShown(uint32_t count) { m_messagesShown = count; }
  // Warnings and errors reported, and how many of them the console showed:
  // only those call for the console, information lines wait in it.
  uint32_t GetAlertCount() const { return m_alertCount.load(); }
  uint32_t GetAlertsShown() const { return m_alertsShown; }
  void SetAlertsShown(uint32_t count) { m_alertsShown = count; }
  int GetConsoleSuppressed() const { return m_suppressConsole; }
  void SetConsoleSuppressed(int flag) { m_suppressConsole = flag; }
  int IsStarted() const { return m_started; }
  void SetStarted(int started) { m_started = started; }
  // The messages kept for the console, oldest first ("date time level: text").
  QStringList GetMessages() const;
  QDialog* GetMessageConsole() const { return m_console; }
  QToolButton* GetUpdateButton() const { return m_updateButton; }
  // 1 while a modal window or a box waits for the user: the console does not
  // open over it.
  static int IsModalWindowOpen();
  // Shows (1) or hides (0) the corner update button.
  void ShowUpdateButton(int show);

  static int StaticErrorCallback(tagKVX_ERROR_DESCR* message, void* context);

 public slots:
  void ViewMessageConsole();
  void OnlineHelp();
  void ProductWebPage();
  void ReleaseNotes();

 signals:
  void MessageReported();

 protected:
  QString GeometryFile() const;
  void RefreshConsole();

  KVP_Config m_config;
  KVX_ConfigObj m_options;
  KVP_ConfigUser* m_user;
  std::atomic<uint32_t> m_messageCount{0};
  std::atomic<uint32_t> m_alertCount{0};
  uint32_t m_alertsShown = 0;
  uint32_t m_messagesShown = 0;
  int m_suppressConsole = 0;
  KVP_UpdateManager* m_updateManager = nullptr;
  KVP_Update m_update;
  QStackedWidget* m_corner = nullptr;
  QToolButton* m_updateButton = nullptr;
  int m_started = 0;

 private:
  QByteArray m_geometryName;
  mutable std::mutex m_messageLock;
  QStringList m_messages;
  QDialog* m_console = nullptr;
  QListWidget* m_consoleList = nullptr;
  bool m_callbackInstalled = false;
};
