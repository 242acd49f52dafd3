// qv_shots [<folder>] [<name>...]: shows each registered window (or those
// named), waits until it is drawn and writes <folder>/<name>.png. Default
// folder: ./screenshots. Exit code 0 when every picture was written.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QPixmap>
#include <QWindow>
#include <cstdio>

#include "libtrestleui/KVX_DialogRunner.h"
#include "tools/qv_shots/shots.h"

namespace qv_shots {

QMap<QString, Make>& Registry() {
  static QMap<QString, Make> shots;
  return shots;
}

int Add(const char* name, Make make) {
  Registry().insert(QString::fromLatin1(name), std::move(make));
  return 1;
}

}  // namespace qv_shots

namespace {

// Shows the window and processes events until the window system exposed it;
// a window never exposed (no display) fails after a generous bound.
bool ShowAndWait(QWidget* widget) {
  widget->show();
  widget->raise();
  QElapsedTimer clock;
  clock.start();
  while (widget->windowHandle() == nullptr || !widget->windowHandle()->isExposed()) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (clock.elapsed() > 30000) return false;
  }
  // Layouts and pictures settle within the posted events.
  for (int k = 0; k < 5; ++k) QApplication::processEvents();
  return true;
}

}  // namespace

// Under a real X server the platform libraries connect to the session bus
// and keep what the leak checker of the sanitizer build counts at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots");
  QStringList only;
  for (int k = 2; k < argc; ++k) only << QString::fromLocal8Bit(argv[k]);
  if (!QDir().mkpath(folder)) {
    fprintf(stderr, "qv_shots: cannot make %s\n", qPrintable(folder));
    return 1;
  }
  KVX_DialogScript refuse;  // nothing may wait for a user here
  int failed = 0;
  int written = 0;
  const auto& shots = qv_shots::Registry();
  for (auto it = shots.constBegin(); it != shots.constEnd(); ++it) {
    if (!only.isEmpty() && !only.contains(it.key())) continue;
    QWidget* widget = it.value()();
    if (widget == nullptr) {
      fprintf(stderr, "qv_shots: %s made no window\n", qPrintable(it.key()));
      ++failed;
      continue;
    }
    const QString file = folder + "/" + it.key() + ".png";
    if (!ShowAndWait(widget) || !widget->grab().save(file, "PNG")) {
      fprintf(stderr, "qv_shots: cannot take %s\n", qPrintable(file));
      ++failed;
    } else {
      ++written;
    }
    widget->close();
    delete widget;
  }
  for (const QString& failure : refuse.Failures()) {
    fprintf(stderr, "qv_shots: %s\n", qPrintable(failure));
    ++failed;
  }
  printf("qv_shots: %d pictures in %s\n", written, qPrintable(folder));
  return failed == 0 && written > 0 ? 0 : 1;
}
