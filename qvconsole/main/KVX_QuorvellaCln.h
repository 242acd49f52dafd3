#pragma once
// The client's main window: it owns the client profile "_client", the copies
// of the connected server's configurations, the one protocol interface (null
// while disconnected), the 500 ms poll timer and the views of the server's
// commands and messages.
#include <QString>
#include <QTreeWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/protocol/KVX_PortsInUse.h"
#include "libtrestleui/KVP_MainWindow.h"

class KVP_OptionsDlg;
class KVX_SqlManager;

class KVX_ClientLogView;
class KVX_ClnLink;
class KVX_ClnInstance;
class KVX_QuorvellaCln;
class KVX_QuorvellaInterface;
class KVX_SideBar;
class KVX_SizeCommand;
class KVX_SizeReport;
class QAction;
class QApplication;
class QContextMenuEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

// The server's analysis commands, one row each.
class KVX_SizeCmdView : public QTreeWidget {
  Q_OBJECT
 public:
  KVX_SizeCmdView(KVX_QuorvellaCln* window, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  KVX_QuorvellaCln* m_window;
};

// The item data role of the commands view: the command id in column 0, the
// status code in column 1.
constexpr int KVX_CMD_DATA_ROLE = 32;
// The item data role of a row of a command the server's start set aside
// (which has no KVX_CMD_DATA_ROLE): its stored id in column 0, by which
// only a delete reaches it.
constexpr int KVX_SET_ASIDE_ID_ROLE = 33;

// A command the server's start set aside, as its status names it: its
// stored id is KVX_NO_ID from a server that sends none.
struct KVX_SetAsideRow {
  QString name;
  QString why;
  uint32_t id;
  bool operator==(const KVX_SetAsideRow& other) const {
    return name == other.name && why == other.why && id == other.id;
  }
  bool operator!=(const KVX_SetAsideRow& other) const { return !(*this == other); }
};

// The product version the client reports at start.
constexpr const char* KVX_CLN_VERSION = "18.4.12";
constexpr const char* KVX_CLN_TITLE = "Quorvella Client";

// Holds the window's poll while it lives: a dialog that uses the window's
// interface keeps the timer from calling the server meanwhile.
class KVX_ClientUpdateLock : public KVX_Object {
 public:
  explicit KVX_ClientUpdateLock(KVX_QuorvellaCln* window);
  ~KVX_ClientUpdateLock() override;
  KVX_ClientUpdateLock(const KVX_ClientUpdateLock&) = delete;
  KVX_ClientUpdateLock& operator=(const KVX_ClientUpdateLock&) = delete;

 private:
  KVX_QuorvellaCln* m_window;
};

class KVX_QuorvellaCln : public KVP_MainWindow {
  Q_OBJECT
 public:
  KVX_QuorvellaCln();
  ~KVX_QuorvellaCln() override;

  // Options, configuration, GUI, then the event loop. 1 after the loop ended,
  // 0 when the start failed (the loop did not run).
  int Run(QApplication* application, int argc, char** argv);
  int ParseCommandLine(int argc, char** argv);
  int InitConfig();
  int InitGui(QApplication* application);
  int CreateGui();
  int InitCommandsView();
  int InitStatusBar();
  int InitMenus();
  int InitToolBar();
  int InitLayout(uint32_t layoutId);
  int UpdateToolBarButtons();
  int SaveGuiState();
  // Restores the window (maximised when it was before) and activates it.
  int ActivateWindow();

  int ShowCommandsMenu(QWidget* parent, QContextMenuEvent* event);
  // 1 when the key text is empty or a shortcut of the profile matched it.
  int ProcessShortcut(QKeyEvent* event);
  int WarnSystemAccount();
  // 1 when connected; else the "not connected" box and 0. While the
  // window connects again by itself after a lost server, the box says so
  // instead of asking for the Connect button.
  int CheckConnected();
  // 1 while the window has a connection that is still open. A slot asks
  // this after every window it opened: the server may have gone meanwhile
  // (the loss is reported once, by the poll, the first failed call or a
  // tick that finds the server closed the connection).
  int IsLinkUp() const;
  // 1 after a lost server while the window connects again by itself.
  int IsReconnecting() const;
  // Makes the lost connection anew in the window's own interface (every
  // window holding it goes on with it), to the server and as the user it was
  // made to, the server's certificate checked against its pin; 1 when the
  // window is connected again. Nothing is asked or reported.
  int RestoreLink();
  // The window's connection for a server dialog: the interface the window
  // holds now, made anew when a change is to be sent after the server went.
  KVX_ClnLink ServerLink();
  // The interface to send a change on (see KVX_ClnLink::ForChange): the
  // window's, made anew after a lost server; null after a warning over
  // parent that begins with notDone (the caller opens its dialog again).
  KVX_QuorvellaInterface* LinkForChange(QWidget* parent, const char* notDone, const char* then = nullptr);
  // The Options dialog once; 1 when its save was refused for a copy read
  // before another change and the user asked to open it again.
  int EditOptions();
  // After a save refused for a copy read before another change: says so
  // (notSaved, the server's reason) and asks to open what again; 1 for yes.
  // 0 at once for any other failure.
  int AskOpenAgain(const char* notSaved, const char* what);
  // A lost connection is told once; the failures it causes are not
  // reported one by one.
  int ErrorCallback(tagKVX_ERROR_DESCR* message) override;
  // Reads the server's configuration, and with it the ports it listens on.
  int LoadServerConfig();
  // Says under the options' port fields which ports the server listens on,
  // as its configuration was last read with them.
  void ShowPortsInUse(KVP_OptionsDlg* dialog);
  int Disconnect();
  // Connects, logs in and reads the server's information; 1, or 0 with the
  // window disconnected.
  int DoConnect(const char* host, uint16_t port, const char* userName, const char* password, int showMessages,
                uint32_t timeoutMs);
  // One status poll; 0 when not connected or the poll failed (then
  // disconnected).
  int RefreshStatus();
  int UpdateCommandList();
  int RefreshCommandItems();
  // The commands view from a status list: rebuilt, or updated in place.
  // A rebuild ends with the commands the server's start set aside, each a
  // row of its own that cannot be chosen (no edit, run or delete reaches it).
  int FillCommandsView(KVX_ConfigObj* list);
  int UpdateCommandsView(KVX_ConfigObj* list);
  int UpdateCommandItem(QTreeWidgetItem* item, KVX_ConfigObj* status, int forced);
  int GetAutoReconnect() const { return m_autoReconnect; }
  uint32_t GetDebugLogCursor() const { return m_debugLogCursor; }
  const char* GetServerProductName() const { return m_serverProductName; }
  const char* GetServerVersion() const { return m_serverVersion; }
  uint32_t GetPermissions() const { return m_permissions; }
  int GetUpdateLock() const { return m_updateLock; }
  // 1 while an open window may be working on the window's connection: a
  // modal one, unless the only ones open work on a connection of their own.
  int IsInterfaceHeld() const;
  // A second connection to the server, logged in as the window is, with
  // copies of the server's configurations read over it: a window working on
  // it shares nothing the poll or a reconnect of the window changes. Its
  // link is null when it cannot be made.
  struct OwnLink {
    std::unique_ptr<KVX_QuorvellaInterface> link;
    std::unique_ptr<KVP_Config> config;
    std::unique_ptr<KVX_SizeConfigUser> user;
    std::string serverName;
    OwnLink();
    ~OwnLink();
    OwnLink(OwnLink&&) noexcept;
  };
  OwnLink OpenOwnLink();
  // Makes own's connection anew after the server went away, to the server
  // and as the user the window's connection names now: the new connection,
  // or null (own keeps the lost one).
  KVX_QuorvellaInterface* ReopenOwnLink(OwnLink* own);

  // Slots that return texts (also used as plain members).
  const char* GetCommandStatusString(unsigned long status);
  static const char* GetWizardFilesDescription(unsigned long preset);
  static const char* GetWizardIconName(unsigned long preset);

  // 0 for a slot whose operation is not in this client yet (its entries are
  // disabled).
  static int IsSlotAvailable(const char* slot);

  // Command operations (KVX_QuorvellaClnCommands.cpp).
  // Asks for a name, then edits a new command over inputs (type as payload,
  // path as item name; may be null) and stores it on the server. 1 when it
  // was added and stored.
  int DoAddCommand(KVX_List<unsigned long int>* inputs);
  // Clears the commands view's selection and takes the focus from it; 1.
  int ClearCommandSelection();
  // Selects, shows and focuses the row of that command; 0 when not listed.
  int SelectCommandItem(unsigned long commandId);
  // 1 when name can name a command: not empty, without control characters
  // and without \ / . : * ? < > ".
  static int IsValidCommandName(const char* name);
  // The export file of a command in folder (as the folder chooser answered
  // it): "<folder>/<name>.xml", normalised, in file (size bytes). 0 when the
  // name cannot name a file there or the path does not fit.
  static int ExportFileName(const char* folder, const char* name, char* file, size_t size);

  // Analysis launchers (KVX_QuorvellaClnAnalyze.cpp).
  int StartCommands(unsigned long startMode);
  // The progress dialog of one command; 1.
  int ShowCommandProgress(unsigned long commandId, const char* name);
  // A one-shot analysis over the given inputs; 1 when it ran and its status
  // could be read afterwards.
  int DoNetworkAnalyze(KVX_List<unsigned long int>* inputs);
  // The name of a one-shot analysis: "<guess> (YYYY-MM-DD HHMMSS)" now, cut
  // to at most 259 bytes on a character boundary; 1.
  static int BuildOneShotName(const char* guess, char* name, size_t size);
  // One command for one network share, named after it, started and left
  // running; a command of that name that is already running, paused or
  // pending stays as it is (1). A command of that name over other inputs is
  // never overwritten (0). 1 when started.
  int DoBatchAnalyze(const char* share);
  // DoBatchAnalyze for every item name of shares; 0 when not connected or
  // the configurations cannot be reloaded, else 1.
  int DoBatchAnalyzeShares(KVX_List<unsigned long int>* shares);

  // Opening results (KVX_QuorvellaClnResults.cpp).
  // Fills the report with the server's report; 1, else 0.
  int LoadReport(unsigned long reportId, KVX_SizeReport* report);
  // The results dialog of one report; 1 when shown and the custom rules
  // were written back.
  int ViewReport(unsigned long reportId);
  // Tests: stands in for the results dialog's UpdateDialog (null: the
  // dialog's own).
  void SetResultsUpdateHook(int (*hook)(QWidget* dialog)) { m_resultsUpdateHook = hook; }

  // Analysis wizard (KVX_QuorvellaClnWizard.cpp).
  // Gives the command the report title and rules of one preset (above 21:
  // the rules emptied, the title kept). 0 when a rule could not be added or
  // the user name was not given.
  int WizardSetupCommand(unsigned long preset, KVX_SizeCommand* command);

  // Server file system, configuration and network drives
  // (KVX_QuorvellaClnServer.cpp).
  // Connects a network share on the server through the connect dialog; 1
  // when a drive was connected.
  int DoConnectNetworkDrive();
  // Copies the advanced options "Show Main Toolbar" and "Save Last GUI
  // Layout" that target has from source; 1.
  static int CopyGuiOptions(KVP_ConfigUser* source, KVP_ConfigUser* target);

  // For the side bar, tests and the screenshot tool.
  KVX_SizeConfigUser* GetClientConfig() { return &m_clientUser; }
  KVP_Config* GetProductConfig() { return &m_config; }
  KVX_ConfigObj* GetOptions() { return &m_options; }
  KVX_QuorvellaInterface* GetInterface() const { return m_interface; }
  uint32_t GetLayoutId() const { return m_layoutId; }
  int IsConfigLoaded() const { return m_configLoaded; }
  const char* GetConfigName() const { return m_configName; }
  QToolBar* GetToolBar() const { return m_toolBar; }
  QTreeWidget* GetCommandsView() const;
  KVX_ClientLogView* GetLogView() const { return m_logView; }
  KVX_SideBar* GetSideBar() const { return m_sideBar; }
  QLabel* GetStatusText() const { return m_statusText; }
  QLabel* GetStatusIcon() const { return m_statusIcon; }
  QMenu* GetWizardMenu() const { return m_wizardMenu; }
  int GetTimerId() const { return m_timerId; }
  // How often a later start brought this window forward.
  int GetActivationCount() const { return m_activations; }
  uint32_t GetTickCount() const { return m_tickCount; }

 public slots:
  void ManageSpaceMonitors();
  void DefaultConnect();
  // The first connection of a start: the connect dialog for a server named
  // on the command line (-host, -port, -user) while no password is saved,
  // else DefaultConnect().
  void StartConnect();
  void ConnectToServer();
  void AboutServer();
  void ClearServerDebugLog();

 protected slots:
  void CommandClicked(QTreeWidgetItem* item, int column);
  void ViewDatabaseReports();
  // Connects to the reports database off the window's thread, under a wait
  // window; null (said) when it cannot be reached or the wait was closed.
  std::shared_ptr<KVX_SqlManager> ConnectDatabase(const std::string& source, const std::string& user);
  void Exit();
  void Analyze();
  void AnalyzeNetwork();
  void WizardActionTriggered(QAction* action);
  void ViewServer();
  void StartCommand();
  void StartInParallel();
  void PauseCommand();
  void StopCommand();
  void ViewCommandErrors();
  void ViewCommandReport();
  void ViewAllReports();
  void ManageBatchCommands();
  void AddCommand();
  void EditCommand();
  void CopyCommand();
  void RenameCommand();
  void ExportCommand();
  void ImportCommand();
  void MoveCommandUp();
  void MoveCommandDown();
  void DeleteCommand();
  void SwitchLayout();
  void AdvancedOptions();
  void SchedulePeriodicJobs();
  void BackupConfiguration();
  void RestoreConfiguration();
  void ConnectNetworkDrive();
  void ManageNetworkShares();
  void CheckServerUpdates();

 protected:
  void timerEvent(QTimerEvent* event) override;
  // Ends a call that waits on the server: the program is ending.
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // An entry connected to the slot of that signature ("Name()"); the slot
  // and the icon stay readable as the action's properties "qvSlot" and
  // "qvIcon".
  QAction* AddMenuEntry(QMenu* menu, const char* text, const char* icon, const char* slot);
  void BindAction(QAction* action, const char* slot);
  void BuildCommandEntries(QMenu* menu, int full);
  // Listens for later starts once the title is set.
  void StartInstanceListener();
  // The warning for a server whose certificate differs from the pinned
  // one, once per change.
  void WarnCertificateChange();
  uint16_t SavedControlPort();
  // The connection the window makes by itself (at start and again after a
  // lost server): the saved one, with the options "host", "port" and "user"
  // over it until the Connect dialog connects and saves what was typed.
  // host and user: 260 bytes.
  void GetConnectTarget(char* host, uint16_t* port, char* user);
  // 1 while -host, -port or -user of the command line name the server.
  int IsConnectionNamed() const;
  // The connection was made and has closed since (the server went away).
  int IsLinkLost() const;
  // Tells the user once that the connection was lost.
  void ReportLostLink();
  // 1 while a call on the window's connection waits for the server (the
  // window's events run meanwhile); then a slot that needs the server says
  // so on the status bar and does nothing.
  int IsLinkBusy() const;
  // Deletes the interfaces Disconnect put aside while a call of theirs
  // waited (when the window goes: a frame may hold one until then).
  void FreeRetired();
  friend class KVX_ClientUpdateLock;

  // Command operations.
  // The current item when it is also selected: its id and name (buffer of
  // 260 bytes); 0 when there is none.
  int GetSelectedCommand(unsigned long* commandId, char* name);
  // The name entry of add, copy and rename: asks until the name passes the
  // checks (oldName null: no "identical" check). 1 with the name in name
  // (260 bytes); 0 when cancelled or the server could not be asked. A server
  // gone meanwhile that cannot be reached again is said (notDone) and the
  // entry asked again.
  int AskCommandName(const char* title, const char* label, const char* oldName, char* name, const char* notDone);
  // The selected rows, in the view's order.
  QList<QTreeWidgetItem*> SelectedCommandItems() const;
  // Moves the selected command one place up (up 1) or down, keeping it selected.
  void MoveSelectedCommand(int up);

  // Analysis launchers.
  // The command editor over command, then the command added under its
  // one-shot name, started and followed; member names the caller in the
  // logs. 1 when its status could be read after the progress window.
  int RunOneShot(KVX_SizeCommand* command, const char* member);

  // Opening results.
  // The results dialog over a loaded report, with the server's
  // configurations and rules; 0 when it could not be shown.
  int RunResultsDialog(KVX_SizeReport* report, class KVX_SearchRuleSet* rules);
  int (*m_resultsUpdateHook)(QWidget* dialog) = nullptr;

  // Analysis wizard.

  KVX_SizeConfigUser m_clientUser;
  int m_configLoaded = 0;
  KVP_Config m_serverConfig;
  KVX_SizeConfigUser m_serverUser;
  tagKVX_PORTS_IN_USE m_serverPorts;  // sent with m_serverUser
  int m_serviceIsSystem = 0;
  char m_serverHostName[260] = {};
  char m_serviceHostName[260] = {};
  char m_serviceAccount[260] = {};
  char m_configName[260] = {};
  int m_timerId = -1;
  uint32_t m_tickCount = 0;
  uint32_t m_commandsStatusId = 0xFFFFFFFFu;
  // The commands the server's start set aside, as its last status said.
  std::vector<KVX_SetAsideRow> m_setAsideCommands;
  uint32_t m_debugLogCursor = 0xFFFFFFFFu;
  Qt::WindowStates m_previousState;
  int m_updateLock = 0;
  int m_connectDialogOpen = 0;
  int m_autoReconnect = 1;
  // Why the last login was refused, when more than its password (a wait, no
  // place): the status bar keeps it until the next connect.
  QString m_refusedStatus;
  uint32_t m_layoutId = 0;
  uint32_t m_clientUserId = 0;
  uint32_t m_permissions = 0;
  uint32_t m_serverProductType = 0;
  char m_serverProductName[260] = {};
  char m_serverVersion[260] = {};
  int m_serverIsLocal = 0;

  QLabel* m_statusIcon = nullptr;
  QLabel* m_statusText = nullptr;
  QToolBar* m_toolBar = nullptr;
  QToolButton* m_wizardButton = nullptr;
  QMenu* m_wizardMenu = nullptr;
  QSplitter* m_hSplitter = nullptr;
  QSplitter* m_vSplitter = nullptr;
  KVX_SideBar* m_sideBar = nullptr;
  KVX_SizeCmdView* m_commandsView = nullptr;
  KVX_ClientLogView* m_logView = nullptr;
  KVX_QuorvellaInterface* m_interface = nullptr;
  // Interfaces dropped while a call of theirs waited: a frame below may
  // still use them, so they are deleted with the window.
  std::vector<KVX_QuorvellaInterface*> m_retired;
  // 1 from a complete connection until Disconnect.
  int m_linkMade = 0;
  // The login of the connection made last (until Disconnect), for a window
  // that works on a connection of its own beside the poll.
  std::string m_linkHost;
  uint16_t m_linkPort = 0;
  std::string m_linkUser;
  std::string m_linkPassword;
  // Windows open on a connection of their own (the reports browser): the
  // window's own connection is not theirs, so the poll goes on meanwhile.
  int m_ownLinkWindows = 0;
  int m_lossReported = 0;
  int m_reportingLoss = 0;
  // 1 from a restart this window asked the server for (a restore) until the
  // loss of the connection it brings: that loss is said as the restart.
  int m_restartAsked = 0;
  // The options "host", "port" and "user" stand over the saved connection.
  int m_optionsConnection = 1;
  // What the Connect dialog offers next: the last values typed into it,
  // kept also when that connection failed.
  int m_typed = 0;
  char m_typedHost[260] = {};
  uint16_t m_typedPort = 0;
  char m_typedUser[260] = {};
  char m_typedPassword[KVX_PASSWORD_SIZE] = {};
  KVX_ClnInstance* m_instance = nullptr;
  int m_activations = 0;
  int m_inTimer = 0;
  // The change last warned about ("host:port offered-fingerprint").
  QString m_warnedChange;
};

class KVX_NetShareInfo;
// The network share callback of the network drives dialog: connects (code 0)
// or disconnects (code 1) share on the server whose interface is context.
int QuorvellaClnNetShareCtrl(KVX_NetShareInfo* share, unsigned long code, void* context);

// Asks for one line of text. 1 when accepted with a non-empty text (then in
// out, whole), else 0 with out empty. A text longer than maxLength - 1 bytes
// is refused by name and asked again, never cut.
int GetEntryText(QWidget* parent, const char* title, const char* label, const char* defaultText, char* out,
                 uint32_t maxLength);
