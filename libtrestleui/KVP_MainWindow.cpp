/*
 * Gives the client's main window its message console, saved geometry, corner update button and
 * help boxes. A report passes from StaticErrorCallback to ErrorCallback on the reporting thread,
 * is stored under m_messageLock and counted, and a queued MessageReported signal then lets
 * RefreshConsole redraw the list on the window's thread. This class routes reports to itself only
 * after InstallErrorCallback. Messages gather whether or not the console exists, since
 * ViewMessageConsole builds it on first use. SetupGeometry and SaveGeometry share the file that
 * GeometryFile names.
 */
#include "libtrestleui/KVP_MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_ReaderText.h"
#include "libtrestleui/KVX_DialogOpen.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"

namespace {

// Product identity of the client's configuration.
constexpr uint32_t kClientProduct = 135;
// Messages the console keeps; older ones drop off.
constexpr int kConsoleMessages = 2000;

const char* LevelName(uint32_t level) {
  switch (level) {
    case 2: return "Debug";
    case 3: return "Information";
    case 4: return "Warning";
    default: return "Error";
  }
}

}  // namespace

KVP_MainWindow::KVP_MainWindow(KVP_ConfigUser* user, QWidget* parent, const char* geometryName)
    : QMainWindow(parent), m_config(kClientProduct), m_options("Options"), m_user(user),
      m_geometryName(geometryName != nullptr && *geometryName ? geometryName : "client") {
  setWindowIcon(QIcon(":/images/quorvl_16px.png"));
  // Page 0 is empty and page 1 holds the button. Switching pages hides the button while the stack
  // still reserves room for it, so the menu bar's corner does not change size.
  m_corner = new QStackedWidget(this);
  auto* empty = new QWidget(m_corner);
  m_updateButton = new QToolButton(m_corner);
  m_updateButton->setText(" - Update - ");
  m_updateButton->setAutoRaise(true);
  m_corner->addWidget(empty);
  m_corner->addWidget(m_updateButton);
  m_corner->setCurrentIndex(0);
  menuBar()->setCornerWidget(m_corner, Qt::TopRightCorner);
  // Queued because ErrorCallback may emit on any thread, while widgets may be touched only on the
  // GUI thread.
  connect(this, &KVP_MainWindow::MessageReported, this, &KVP_MainWindow::RefreshConsole, Qt::QueuedConnection);
}

KVP_MainWindow::~KVP_MainWindow() {
  // The callback holds a pointer to this window, so it must go before the window does. A window
  // that did not install one leaves the current callback alone.
  if (m_callbackInstalled) KVX_SetErrorCallback(nullptr, nullptr);
}

void KVP_MainWindow::InstallErrorCallback() {
  KVX_SetErrorCallback(&KVP_MainWindow::StaticErrorCallback, this);
  m_callbackInstalled = true;
}

int KVP_MainWindow::StaticErrorCallback(tagKVX_ERROR_DESCR* message, void* context) {
  // The context was stored from a KVP_MainWindow pointer and must be cast back to exactly that
  // type; with two base classes, a base pointer could have another address.
  return context != nullptr ? static_cast<KVP_MainWindow*>(context)->ErrorCallback(message) : 0;
}

int KVP_MainWindow::ErrorCallback(tagKVX_ERROR_DESCR* message) {
  if (message == nullptr) return 0;
  // Debug lines are the developer's: they reach the console only when the
  // client was started with -debug.
  if (message->level <= 2 && !m_options.IsFieldExists("debug")) return 0;
  // Runs before the line is built, so the stored line takes the text as this call leaves it.
  KVX_MakeReaderText(message);
  const QString line = QString("%1 %2 %3: %4")
                           .arg(QString::fromLatin1(message->date), QString::fromLatin1(message->time),
                                QLatin1String(LevelName(message->level)), QString::fromUtf8(message->text));
  {
    // The lock ends before the signal is emitted: the mutex is not recursive, and a directly
    // connected slot that calls GetMessages would otherwise deadlock.
    std::lock_guard<std::mutex> lock(m_messageLock);
    m_messages << line;
    if (m_messages.size() > kConsoleMessages) m_messages.removeFirst();
  }
  // The counters rise after the line is stored, so whoever sees a new count can already find its
  // message. They keep rising when old lines drop off: after 2001 messages the count is 2001 and
  // the list holds 2000.
  if (message->level >= 4) m_alertCount.fetch_add(1);
  m_messageCount.fetch_add(1);
  emit MessageReported();
  return 1;
}

// Returns a copy taken under the lock, so the caller can walk it while other threads add messages.
QStringList KVP_MainWindow::GetMessages() const {
  std::lock_guard<std::mutex> lock(m_messageLock);
  return m_messages;
}

int KVP_MainWindow::PlayNotificationSound(uint32_t sound) {
  Q_UNUSED(sound);
  QApplication::beep();
  return 1;
}

int KVP_MainWindow::SetStatusString(uint32_t kind, const char* text) {
  // Takes the first status label found at any depth below this window; without one the text is
  // dropped and the result is 0.
  if (auto* label = findChild<KVX_StatusLabel*>()) {
    label->SetStatusString(kind, text);
    return 1;
  }
  return 0;
}

void KVP_MainWindow::ShowUpdateButton(int show) { m_corner->setCurrentIndex(show ? 1 : 0); }

QString KVP_MainWindow::GeometryFile() const {
  char path[4096];
  uint32_t error = 0;
  if (!KVX_BuildAppFilePath(m_geometryName.constData(), ".geometry", path, sizeof(path), &error)) return QString();
  return QString::fromUtf8(path);
}

int KVP_MainWindow::SetupGeometry(QApplication* application, int* maximized) {
  Q_UNUSED(application);
  // Set before the first early return, so the caller reads a defined value even when nothing is
  // restored.
  if (maximized != nullptr) *maximized = 0;
  const QString file = GeometryFile();
  QFile in(file);
  if (file.isEmpty() || !in.open(QIODevice::ReadOnly)) return 0;
  // The limit bounds what an oversized file can bring into memory; restoreGeometry then refuses
  // data it does not recognise.
  const QByteArray saved = in.read(64 * 1024);
  if (!restoreGeometry(saved)) return 0;
  // A window saved on a screen that is gone comes back on the first one.
  const QList<QRect> screens = KVX_DialogRunner::Screens();
  // With no screens reported the window counts as visible, which also keeps first() off an empty
  // list. Any overlap is enough: a window at x 3000 beside a single screen 1920 wide has none and
  // moves to that screen's top left corner.
  bool visible = screens.isEmpty();
  for (const QRect& screen : screens) visible = visible || screen.intersects(frameGeometry());
  if (!visible) move(screens.first().topLeft());
  if (maximized != nullptr) *maximized = isMaximized() ? 1 : 0;
  return 1;
}

int KVP_MainWindow::SaveGeometry() {
  const QString file = GeometryFile();
  if (file.isEmpty()) return 0;
  const QByteArray bytes = saveGeometry();
  const QByteArray path = file.toUtf8();
  KVX_AtomicFile out;
  uint32_t error = 0;
  if (!out.Open(path.constData(), &error) || !out.Write(bytes.constData(), static_cast<size_t>(bytes.size()), &error))
    return 0;
  // Reached only after the whole geometry was written, so a failed write is not committed.
  return out.Commit(&error) ? 1 : 0;
}

void KVP_MainWindow::RefreshConsole() {
  // There is no list until the console is first viewed; until then messages wait in m_messages.
  if (m_consoleList == nullptr) return;
  const QStringList messages = GetMessages();
  m_consoleList->clear();
  m_consoleList->addItems(messages);
  m_consoleList->scrollToBottom();
}

int KVP_MainWindow::IsModalWindowOpen() {
  return QApplication::activeModalWidget() != nullptr || KVX_DialogOpenCount() > 0;
}

void KVP_MainWindow::ViewMessageConsole() {
  // Built once and kept: closing the dialog only hides it, and later calls show the same one
  // again.
  if (m_console == nullptr) {
    m_console = new QDialog(this);
    m_console->setWindowTitle("Message Console");
    m_console->setModal(false);
    auto* layout = new QVBoxLayout(m_console);
    m_consoleList = new QListWidget(m_console);
    // A long line wraps inside the window rather than running past its edge.
    m_consoleList->setWordWrap(true);
    m_consoleList->setTextElideMode(Qt::ElideNone);
    m_consoleList->setResizeMode(QListView::Adjust);
    m_consoleList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A server's words are shown as written: a control character (a line
    // break, a bidirectional override) as its escape, as every list marks it.
    KVX_ShowTextsVisibly(m_consoleList);
    layout->addWidget(m_consoleList);
    m_console->resize(640, 320);
  }
  RefreshConsole();
  m_messagesShown = m_messageCount.load();
  m_alertsShown = m_alertCount.load();
  m_console->show();
  m_console->raise();
  m_console->activateWindow();
}

namespace {

// The client package's documentation folder beside the program, as the
// package installs it; "" when this client was not installed so.
QString ClientDocFolder() {
  const QString folder = QApplication::applicationDirPath() + "/../share/doc/quorvella-client";
  // canonicalPath resolves the "..": a program in /usr/bin gives /usr/share/doc/quorvella-client.
  return QFile::exists(folder) ? QDir(folder).canonicalPath() : QString();
}

}  // namespace

void KVP_MainWindow::OnlineHelp() {
  // The manual pages are what the packages ship; the guides are the
  // source's.
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Online Help",
                        "The manual pages of the packages: \"man qvconsole\" for this client, \"man qvserver\" for "
                        "the server and \"man quorvella\" for the tool. The guides to every window, page and "
                        "setting are in the docs folder of the source (docs/client.md for this client).");
}

void KVP_MainWindow::ProductWebPage() {
  const QString folder = ClientDocFolder();
  if (!folder.isEmpty()) {
    KVX_DialogRunner::Launch(folder.toUtf8().constData(), nullptr, 0);
    return;
  }
  OnlineHelp();
}

void KVP_MainWindow::ReleaseNotes() {
  const QString folder = ClientDocFolder();
  const QString notes = folder + "/changelog.gz";
  // The folder is tested first because an empty one would turn the path into "/changelog.gz" at
  // the root.
  if (!folder.isEmpty() && QFile::exists(notes)) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Release Notes",
                          ("The release notes are in " + notes + " (read them with: zless " + notes + ").")
                              .toUtf8()
                              .constData());
    return;
  }
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Release Notes",
                        "The release notes are not installed with this client: the package quorvella-client keeps "
                        "them in /usr/share/doc/quorvella-client/changelog.gz (read them with: zless "
                        "/usr/share/doc/quorvella-client/changelog.gz).");
}
