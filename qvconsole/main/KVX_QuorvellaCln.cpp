/*
 * Builds the client's main window, runs it and saves its state when it goes. Run takes the command
 * line, the configuration and the GUI in that order, and the event loop starts only when the last
 * two succeed. The GUI steps read the user profile for the layout, the side bar and the geometry,
 * so InitConfig has to come before InitGui. m_configLoaded joins start and end: it is set once a
 * profile is in use, and the destructor saves only then. Layout changes, activation by a later
 * start and window state changes work on the same widgets while the loop runs.
 */
#include "qvconsole/main/KVX_QuorvellaCln.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QWindowStateChangeEvent>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <QToolBar>
#include <cerrno>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libtrestleui/KVX_ClientLogView.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "qvconsole/main/KVX_ClnInstance.h"
#include "qvconsole/main/KVX_ClnOptions.h"
#include "qvconsole/main/KVX_SideBar.h"

namespace {

// Product type of the server configurations the client receives.
constexpr uint32_t kServerProduct = 135;
constexpr int kPollMs = 500;
// The first connection waits this long after InitGui, so its dialogs and waits come up over a
// window that is already shown.
constexpr int kFirstConnectMs = 100;

const char* const kCommandsStyle =
    "QTreeWidget { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, "
    "y2: 1, stop: 0.0 #b0c8d8, stop: 0.05 #dae8f4, stop: 0.92 #dae8f4, stop: 1.0 #b0c8d8); }";

}  // namespace

KVX_SizeCmdView::KVX_SizeCmdView(KVX_QuorvellaCln* window, QWidget* parent) : QTreeWidget(parent), m_window(window) {
  // The name column; the start and data columns are two lines of their own.
  KVX_ShowColumnVisibly(this, 1);
}

// The menu gets the main window as its parent, not this view.
void KVX_SizeCmdView::contextMenuEvent(QContextMenuEvent* event) { m_window->ShowCommandsMenu(m_window, event); }

// The window's shortcuts come first, so a profile shortcut on Escape wins over clearing the
// selection. Keys that neither takes go on to the tree's own navigation.
void KVX_SizeCmdView::keyPressEvent(QKeyEvent* event) {
  if (m_window->ProcessShortcut(event)) return;
  if (event->key() == Qt::Key_Escape) {
    clearSelection();
    return;
  }
  QTreeView::keyPressEvent(event);
}

// The base class is constructed before the members, so it gets the address of an m_clientUser
// whose constructor has not run yet: it may keep that pointer but not use it during construction.
// m_serverConfig is declared before m_serverUser in the class, and that order must stay, as the
// latter is given the address of the former.
KVX_QuorvellaCln::KVX_QuorvellaCln()
    : KVP_MainWindow(&m_clientUser),
      m_clientUser(&m_config, &m_options),
      m_serverConfig(kServerProduct),
      m_serverUser(&m_serverConfig, &m_options) {
  m_previousState = Qt::WindowNoState;
  setWindowIcon(QIcon(":/images/quorvl_16px.png"));
  resize(880, 620);
  setMinimumSize(880, 620);
  InstallErrorCallback();
}

// The order matters. The timer stops first so that no poll meets a closing connection, and
// FreeRetired follows Disconnect because Disconnect may put an interface aside for it. The child
// widgets still exist here, as Qt deletes them after this body, so the side bar can still be
// saved.
KVX_QuorvellaCln::~KVX_QuorvellaCln() {
  if (m_timerId != -1) killTimer(m_timerId);
  if (m_interface != nullptr) Disconnect();
  FreeRetired();
  delete m_instance;
  m_instance = nullptr;
  // After a failed start the profile on disk stays untouched. SaveGuiState comes first because it
  // only changes m_clientUser in memory, and SaveConfig then writes it out.
  if (m_configLoaded) {
    SaveGuiState();
    uint32_t error = 0;
    m_clientUser.SaveConfig(&error);
  }
}

// Returns 0 also when a client that was already running has been brought forward instead; the
// result of ParseCommandLine does not stop the start.
int KVX_QuorvellaCln::Run(QApplication* application, int argc, char** argv) {
  ParseCommandLine(argc, argv);
  if (!InitConfig()) return 0;
  if (!InitGui(application)) return 0;
  QApplication::exec();
  return 1;
}

int KVX_QuorvellaCln::ParseCommandLine(int argc, char** argv) { return KVX_ParseCommandLine(&m_options, argc, argv); }

// Settles which profile the client runs on, and returns 1 only with m_configLoaded set. A profile
// that loads is used as it is; a missing or corrupted one is replaced by defaults; any other
// failure ends the start and leaves the file alone.
int KVX_QuorvellaCln::InitConfig() {
  KVX_StrnCpy(m_configName, "quorvl", sizeof(m_configName));
  m_options.GetField("conf_name", m_configName, sizeof(m_configName));
  uint32_t error = 0;
  if (!m_config.Init(m_configName, &error) || !m_config.LoadConfig(&error)) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error", "Unable to load product configuration.");
    return 0;
  }
  // Done before the listener starts and before the user profile is read, so a second start ends
  // without a message and without touching the profile the running client uses.
  if (KVX_ClnInstance::ActivateRunningInstance()) return 0;
  setWindowTitle(KVX_CLN_TITLE);
  StartInstanceListener();

  if (!m_clientUser.Init(&m_config, "_client", &error)) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error", "Unable to load user configuration file.");
    return 0;
  }
  if (m_clientUser.LoadConfig(&m_config, &error)) {
    m_configLoaded = 1;
    return 1;
  }
  // Its own profile, only not readable by this build: never reset.
  if (error == KVX_ERR_UNREADABLE) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error",
                          QString::fromStdString("Cannot load user configuration: " + m_clientUser.GetUnreadable() + "."));
    return 0;
  }
  // One that could not be read (an I/O error, a key that is not the user's
  // own) stays as it is, and the client does not run over it.
  if (error != ENOENT && error != KVX_ERR_BAD_CONTENT) {
    char reason[KVX_NAME_SIZE];
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error",
                          QString("Unable to load user configuration file %1: %2.")
                              .arg(QString::fromUtf8(m_clientUser.GetConfigFileName()),
                                   QString::fromUtf8(KVX_GetErrorDescr(error, reason, sizeof(reason)))));
    return 0;
  }
  // A first start has no profile yet: it begins with the defaults, silently.
  if (error != ENOENT) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                          "User configuration file is corrupted.\nResetting the current user profile to the default "
                          "configuration.");
  }
  // Each step runs only if the one before it succeeded, and the flag is set only after the
  // defaults have been saved. If one step fails, the start ends and no later save is tried.
  if (m_clientUser.Init(&m_config, "_client", &error) && m_clientUser.InitDefConfig(&m_config) &&
      m_clientUser.SaveConfig(&error)) {
    m_configLoaded = 1;
    return 1;
  }
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error", "Unable to reset user configuration file.");
  return 0;
}

void KVX_QuorvellaCln::StartInstanceListener() {
  if (m_instance != nullptr) return;
  m_instance = new KVX_ClnInstance();
  // The callback holds this window's pointer, so the listener must not outlive the window; the
  // destructor deletes it.
  m_instance->Listen([this]() {
    ++m_activations;
    ActivateWindow();
  });
}

// The widgets must exist before InitLayout, which styles, hides and measures them, and the layout
// is set before SetupGeometry places the window.
int KVX_QuorvellaCln::InitGui(QApplication* application) {
  KVX_UseClnWaits(&m_options);
  CreateGui();
  char update[1024] = {};
  if (m_options.GetField("update", update, sizeof(update)) && update[0] != 0 && KVX_IsFileExists(update)) {
    uint32_t error = 0;
    // The error is not looked at: the start goes on whether or not the file could be deleted.
    KVX_DeleteFileEx(update, 0xFFFFFFFFu, &error);
  }
  InitLayout(m_clientUser.GetLayoutId());
  int maximized = 0;
  SetupGeometry(application, &maximized);
  if (m_clientUser.GetAdvancedOption("Start Minimized")) showMinimized();
  if (maximized)
    showMaximized();
  else
    show();
  m_timerId = startTimer(kPollMs);
  // startTimer answers 0 on failure, while this class uses -1 for no timer. Without the change the
  // destructor would call killTimer(0).
  if (m_timerId == 0) {
    m_timerId = -1;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::InitGui: Cannot start update timer");
    return 0;
  }
  SetStarted(1);
  // The timer can fire only once events are processed, which is in Run's event loop after InitGui
  // has returned.
  QTimer::singleShot(kFirstConnectMs, this, &KVX_QuorvellaCln::StartConnect);
  KVX_REPORT(KVX_LEVEL_INFO, "Quorvella Client v%s Started ...", KVX_CLN_VERSION);
  return 1;
}

int KVX_QuorvellaCln::CreateGui() {
  InitMenus();
  InitToolBar();
  // The splitters are nested: the side bar stands left of m_vSplitter, which holds the commands
  // above the log. m_vSplitter must exist before InitCommandsView, which uses it as parent.
  m_hSplitter = new QSplitter(Qt::Horizontal, this);
  setCentralWidget(m_hSplitter);
  m_sideBar = new KVX_SideBar(this, m_hSplitter);
  m_sideBar->LoadConfig(m_clientUser.GetCustomConfigs());
  m_vSplitter = new QSplitter(Qt::Vertical, m_hSplitter);
  InitCommandsView();
  m_logView = new KVX_ClientLogView(m_vSplitter);
  m_logView->SetShowDebug(m_options.IsFieldExists("debug"));
  connect(m_logView, &KVX_ClientLogView::ClearLog, this, &KVX_QuorvellaCln::ClearServerDebugLog);
  // Sizes are set after the children are added, as a splitter ignores values for children it does
  // not have. They act as proportions: 40 to 640 gives the side bar about 1/17 of the width,
  // unless its minimum width needs more.
  m_hSplitter->setSizes({40, 640});
  m_vSplitter->setSizes({400, 146});
  InitStatusBar();
  return 1;
}

QTreeWidget* KVX_QuorvellaCln::GetCommandsView() const { return m_commandsView; }

int KVX_QuorvellaCln::InitCommandsView() {
  m_commandsView = new KVX_SizeCmdView(this, m_vSplitter);
  m_commandsView->setStyleSheet(kCommandsStyle);
  m_commandsView->setRootIsDecorated(false);
  m_commandsView->setUniformRowHeights(true);
  // Rows keep the order they are filled in; sorting by a column would hide the order the server's
  // list gives.
  m_commandsView->setSortingEnabled(false);
  m_commandsView->setItemsExpandable(false);
  m_commandsView->setAllColumnsShowFocus(true);
  m_commandsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_commandsView->setIconSize(QSize(48, 48));
  m_commandsView->header()->setSectionsMovable(false);
  m_commandsView->setColumnCount(5);
  m_commandsView->setHeaderLabels({"", "Command", "Last Start", "Data", "Status"});
  const int widths[] = {56, 192, 120, 120, 100};
  // The 5 here, the column count, the header labels and widths[] must change together, or the loop
  // would miss a column or read past the array.
  for (int i = 0; i < 5; ++i) m_commandsView->setColumnWidth(i, widths[i]);
  connect(m_commandsView, &QTreeWidget::itemDoubleClicked, this, &KVX_QuorvellaCln::CommandClicked);
  return 1;
}

int KVX_QuorvellaCln::InitStatusBar() {
  m_statusIcon = new QLabel(this);
  m_statusIcon->setFixedSize(18, 18);
  m_statusIcon->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_statusIcon->setPixmap(QPixmap(":/images/idle_16px.png"));
  statusBar()->addWidget(m_statusIcon, 0);
  m_statusText = new QLabel(this);
  m_statusText->setFixedHeight(18);
  m_statusText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_statusText->setIndent(8);
  m_statusText->setText("Press the 'Connect' button to connect to Quorvella Server");
  // Stretch 1 gives the text the rest of the bar, while the icon with stretch 0 keeps its 18
  // pixels.
  statusBar()->addWidget(m_statusText, 1);
  return 1;
}

int KVX_QuorvellaCln::InitLayout(uint32_t layoutId) {
  m_layoutId = layoutId;
  Qt::ToolButtonStyle style;
  // These values stand unless a case changes them: layout 1 sets only the button style and so
  // keeps 16-pixel icons, no side bar, a visible log and 880 x 620.
  int icon = 16;
  bool sideBar = false;
  bool logView = true;
  QSize size(880, 620);
  switch (layoutId) {
    case 0:
      style = Qt::ToolButtonTextUnderIcon;
      icon = 32;
      sideBar = true;
      break;
    case 1:
      style = Qt::ToolButtonTextBesideIcon;
      break;
    case 2:
      style = Qt::ToolButtonIconOnly;
      logView = false;
      size = QSize(640, 400);
      break;
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::InitLayout: Invalid GUI layout ID - %ld",
                 static_cast<long>(layoutId));
      return 0;
  }
  if (m_toolBar != nullptr) {
    m_toolBar->setToolButtonStyle(style);
    m_toolBar->setIconSize(QSize(icon, icon));
  }
  // Style, icon size and buttons must be settled before the tool bar's size hint is read below, or
  // the minimum width would be that of the former layout.
  UpdateToolBarButtons();
  if (m_sideBar != nullptr) m_sideBar->setVisible(sideBar);
  if (m_logView != nullptr) m_logView->setVisible(logView);
  // At its minimum width the window still shows every tool button: none
  // goes into the tool bar's overflow menu (the buttons' texts are wider
  // with some fonts and layouts than the layout's own minimum).
  if (m_toolBar != nullptr && !m_toolBar->isHidden())
    size.setWidth(std::max(size.width(), m_toolBar->sizeHint().width()));
  // With a tool bar hint of 1010, layout 0 gets a minimum width of 1010 instead of 880; with a
  // hint of 500, layout 2 keeps its 640.
  setMinimumSize(size);
  // A maximised or full-screen window keeps its size and takes only the new minimum.
  if (!isMaximized() && !isFullScreen()) resize(size);
  return 1;
}

// Steps through 0, 1, 2 and back to 0; any id above 2 also leads to 0.
void KVX_QuorvellaCln::SwitchLayout() {
  uint32_t next = m_layoutId + 1;
  if (next > 2) next = 0;
  InitLayout(next);
}

int KVX_QuorvellaCln::SaveGuiState() {
  if (m_sideBar != nullptr) m_sideBar->SaveConfig(m_clientUser.GetCustomConfigs());
  // Without this option the profile keeps the layout id it had, so a layout switched to during the
  // session is not there at the next start.
  if (m_clientUser.GetAdvancedOption("Save Last GUI Layout")) m_clientUser.SetLayoutId(m_layoutId);
  SaveGeometry();
  return 1;
}

int KVX_QuorvellaCln::ActivateWindow() {
  if (m_previousState & Qt::WindowMaximized)
    showMaximized();
  else
    showNormal();
  raise();
  activateWindow();
  return 1;
}

// Keeps the state before the latest change. A maximised window that is then minimised leaves
// WindowMaximized here, so ActivateWindow brings it back maximised rather than at its normal size.
void KVX_QuorvellaCln::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange)
    m_previousState = static_cast<QWindowStateChangeEvent*>(event)->oldState();
}

// Goes through close() so that closeEvent runs and can end a call still waiting on the server.
void KVX_QuorvellaCln::Exit() { close(); }
