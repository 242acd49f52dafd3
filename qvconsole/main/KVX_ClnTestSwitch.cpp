/*
 * Runs the client unattended and leaves a text record of what it showed. Install sets up two
 * sources that write through Record: a dialog handler that answers boxes and launches, and an
 * event filter on the application that sees windows appear. The first recorded window also queues
 * the quit, unless the run is to stay.
 */
#include "qvconsole/main/KVX_ClnTestSwitch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ProgressDlgEx.h"

class KVX_ClnTestSwitch::Handler : public KVX_DialogHandler {
 public:
  explicit Handler(KVX_ClnTestSwitch* owner) : m_owner(owner) {}

  Verdict OnDialog(QDialog& dialog) override {
    // A wait window follows its worker to the end, as a user who waits
    // would (refused at once it would cancel the work it follows).
    if (auto* wait = qobject_cast<KVX_ProgressDlgEx*>(&dialog)) {
      while (wait->isVisible() && !wait->IsFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return Reject;
  }

  QMessageBox::StandardButton OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override {
    QString text = box.text;
    text.replace("\n", "\\n");
    // Title and text are filled in by one call, so a "%3" inside the title is not taken for the
    // text's place.
    m_owner->Record(QString("box\t%1\t%2\t%3").arg(box.kind).arg(box.title, text));
    // The default counts only if the box offers it; a Yes/No box without a default gets NoButton.
    if (defaultButton != QMessageBox::NoButton && buttons.testFlag(defaultButton)) return defaultButton;
    return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
  }

  QString OnFile(int, const QString&, const QString&, const QString&) override { return QString(); }
  int OnLaunch(const QStringList& argv, const QString&) override {
    m_owner->Record("launch\t" + argv.join(' '));
    return 0;
  }
  QList<QRect> OnScreens() override {
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    return screens;
  }
  int OnPrint(QPrinter&, const QString&) override { return 0; }

 private:
  KVX_ClnTestSwitch* m_owner;
};

KVX_ClnTestSwitch::KVX_ClnTestSwitch() = default;

KVX_ClnTestSwitch::~KVX_ClnTestSwitch() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

// Call it once the application object exists, since the event filter hangs on it; before that it
// returns 0 and installs nothing.
int KVX_ClnTestSwitch::Install() {
  m_file = QString::fromLocal8Bit(qgetenv("QVCONSOLE_TEST_RECORD"));
  if (m_file.isEmpty() || qApp == nullptr) return 0;
  m_stay = qgetenv("QVCONSOLE_TEST_STAY") == "1";
  m_handler = std::make_unique<Handler>(this);
  m_handler->Install();
  qApp->installEventFilter(this);
  return 1;
}

// The file is opened and closed for each line, so earlier lines outlast an abrupt end of the
// process. If it cannot be opened, the line is dropped silently.
void KVX_ClnTestSwitch::Record(const QString& line) {
  QFile out(m_file);
  if (!out.open(QIODevice::Append | QIODevice::Text)) return;
  out.write(line.toUtf8() + "\n");
}

bool KVX_ClnTestSwitch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    // Menus, tooltips and splash screens are top-level windows too; if they counted, one of them
    // could end the run before the real window shows.
    if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen) {
      Record("window\t" + widget->windowTitle());
      if (!m_stay && !m_quitting) {
        m_quitting = true;
        // Queued rather than called, so the show event is fully handled first; m_quitting keeps it
        // to one request.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
      }
    }
  }
  return QObject::eventFilter(watched, event);
}
