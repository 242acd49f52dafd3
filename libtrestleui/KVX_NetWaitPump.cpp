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

// Waits of the GUI thread under way (they nest when a handler's call
// waits) whose bound has not passed: a wait past its bound that an event
// loop above it still holds (a dialog opened during the call) is given up
// by its owner and holds no poll back.
int g_live = 0;

// After the bound a wait that has not returned within this is held by an
// event loop opened above it.
constexpr int kHeldMs = 100;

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
  QTimer held;
  bool ready = false;
  bool timedOut = false;
  bool expired = false;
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
      // Returns at once unless a loop above holds it; then its owner hears
      // of the bound now.
      held.start(kHeldMs);
    });
    held.setSingleShot(true);
    QObject::connect(&held, &QTimer::timeout, &loop, [&] {
      if (expired || ready) return;
      expired = true;
      notifier.setEnabled(false);
      --g_live;
      KVX_NetLink::NotifyWaitExpired(fd);
    });
    timer.start(timeoutMs - plain);
  }
  ++g_live;
  loop.exec();
  if (!expired) --g_live;
  if (expired) return 0;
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

int KVX_NetWaitPump::IsWaiting() { return g_live > 0 ? 1 : 0; }
