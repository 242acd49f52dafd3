#include "libtrestleui/KVX_NetWaitPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>

#include "libplinth/net/KVX_NetLink.h"

namespace {

// An answer that comes this quickly is waited for plainly: no event is
// handled in the middle of an ordinary call, and nobody sees the wait.
constexpr int kPlainMs = 50;

// Waits of the GUI thread under way (they nest when a handler's call waits).
int g_depth = 0;

int Wait(int fd, int forWrite, int timeoutMs) {
  const QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() != application->thread())
    return KVX_NetLink::PollWait(fd, forWrite, timeoutMs);
  const int plain = timeoutMs >= 0 && timeoutMs < kPlainMs ? timeoutMs : kPlainMs;
  const int n = KVX_NetLink::PollWait(fd, forWrite, plain);
  if (n != 0 || plain == timeoutMs) return n;

  QEventLoop loop;
  QSocketNotifier notifier(static_cast<qintptr>(fd), forWrite ? QSocketNotifier::Write : QSocketNotifier::Read);
  QTimer timer;
  bool ready = false;
  bool timedOut = false;
  QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
    ready = true;
    notifier.setEnabled(false);
    loop.quit();
  });
  if (timeoutMs >= 0) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
      timedOut = true;
      loop.quit();
    });
    timer.start(timeoutMs - plain);
  }
  ++g_depth;
  loop.exec();
  --g_depth;
  if (ready) return 1;
  if (timedOut) return 0;
  // Neither: the application is quitting (it ends every event loop). The
  // call gives up now, so the program ends without waiting for the server.
  const int last = KVX_NetLink::PollWait(fd, forWrite, 0);
  if (last != 0) return last;
  errno = ECANCELED;
  return -1;
}

}  // namespace

void KVX_NetWaitPump::Install() { KVX_NetLink::SetWaitFunction(Wait); }

int KVX_NetWaitPump::IsWaiting() { return g_depth > 0 ? 1 : 0; }
