// A server that holds back one answer, or sends half of one and then
// nothing, on each request the window polls with (a real server behind a
// relay of the test's own): the window keeps handling its events while it
// waits, a second call or a poll tick starts nothing on the waiting
// connection, Close and a new connection end the wait at once, and the
// bound names the silent server and the request in one console line, after
// which the window connects again as it does for a lost server.
#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTimerEvent>
#include <QtTest>
#include <functional>
#include <memory>

#include "libplinth/KVX_System.h"
#include "libtrestleui/KVX_NetWaitPump.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"
#include "tests/common/reply_hold_proxy.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;

std::unique_ptr<KVX_QuorvellaCln> WindowOn(uint16_t port, const char* replyTimeout) {
  auto window = std::make_unique<KVX_QuorvellaCln>();
  window->GetOptions()->AddField("port", std::to_string(port).c_str(), 0);
  window->GetOptions()->AddField("reply_timeout", replyTimeout, 0);
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  return window;
}

// A real server behind a relay that holds back one answer, and a window
// on the relay with the reply bound given (seconds).
struct Relayed {
  QvClientServer server;
  std::unique_ptr<QvReplyHoldProxy> relay;
  std::unique_ptr<KVX_QuorvellaCln> window;
  bool Start(const QString& request, QvReplyHoldProxy::Mode mode, const char* replyTimeout) {
    if (!server.Start() || !server.SaveConnection()) return false;
    relay = std::make_unique<QvReplyHoldProxy>(server.ServerRoot().toStdString(), server.Port(),
                                               request.toStdString(), mode);
    if (relay->Port() == 0 || !server.TrustRelayInClient(relay->Port())) return false;
    window = WindowOn(relay->Port(), replyTimeout);
    return window != nullptr;
  }
};

bool Connected(KVX_QuorvellaCln* window) {
  return window->GetInterface() != nullptr && window->GetStatusText()->text() == "Connected To: vovad@127.0.0.1";
}

QStringList Lines(KVX_QuorvellaCln* window, const char* part) {
  return window->GetMessages().filter(QString::fromLatin1(part));
}

// Runs step once, inside the window's wait for the held answer: a timer of
// the test's fires only when the window's events run during that wait.
class DuringTheWait {
 public:
  DuringTheWait(QvReplyHoldProxy* proxy, KVX_QuorvellaCln* window, std::function<void()> step)
      : m_proxy(proxy), m_window(window), m_step(std::move(step)) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      if (m_done || !m_proxy->Holding() || !KVX_NetWaitPump::IsWaiting() || m_window->GetInterface() == nullptr ||
          !m_window->GetInterface()->IsBusy())
        return;
      m_done = true;
      m_step();
    });
    m_timer.start();
  }
  bool Done() const { return m_done; }

 private:
  QvReplyHoldProxy* m_proxy;
  KVX_QuorvellaCln* m_window;
  std::function<void()> m_step;
  QTimer m_timer;
  bool m_done = false;
};

using Mode = QvReplyHoldProxy::Mode;

void AddPollRows() {
  QTest::addColumn<QString>("request");
  QTest::addColumn<QString>("activity");
  QTest::addColumn<int>("mode");
  const std::pair<const char*, const char*> polls[] = {{"GetStatusEx", "reading the server's status"},
                                                       {"GetDebugLog", "reading the server's message log"}};
  for (const auto& [request, activity] : polls) {
    QTest::newRow(qPrintable(QString("%1 held back").arg(request)))
        << QString(request) << QString(activity) << int(QvReplyHoldProxy::kHold);
    QTest::newRow(qPrintable(QString("%1 sent in half").arg(request)))
        << QString(request) << QString(activity) << int(QvReplyHoldProxy::kHalve);
  }
}

}  // namespace

class TstClientSilentServer : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // The bound ends the wait: one line names the server and the request, the
  // connection is closed, and the window connects again (the relay holds
  // one answer only).
  void silentServerIsNamedWithinTheBound_data() { AddPollRows(); }
  void silentServerIsNamedWithinTheBound() {
    QFETCH(QString, request);
    QFETCH(QString, activity);
    QFETCH(int, mode);
    Relayed setup;
    QVERIFY(setup.Start(request, Mode(mode), "1"));
    QvReplyHoldProxy& relay = *setup.relay;
    KVX_QuorvellaCln* raw = setup.window.get();

    // While it waits: the menu opens, a tick and a second call start
    // nothing on the waiting connection (the call fails at once), and a
    // slot that needs the server says it has not answered yet.
    GuiScript script;
    script.ExpectBox("Information", QMessageBox::Ok);
    bool menuOpened = false;
    bool secondCallRefused = false;
    DuringTheWait probe(&relay, raw, [&] {
      QAction* fileEntry = raw->menuBar()->actions().first();
      QTest::mouseClick(raw->menuBar(), Qt::LeftButton, {}, raw->menuBar()->actionGeometry(fileEntry).center());
      menuOpened = fileEntry->menu()->isVisible();
      fileEntry->menu()->hide();
      QTimerEvent tick(raw->GetTimerId());
      QCoreApplication::sendEvent(raw, &tick);
      char version[260] = {};
      char host[260] = {};
      uint32_t type = 0;
      secondCallRefused = !raw->GetInterface()->GetServerInfo(&type, version, host) &&
                          raw->GetInterface()->GetStatusCode() == EBUSY && relay.Holding();
      QVERIFY(QMetaObject::invokeMethod(raw, "AboutServer"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(probe.Done(), kWaitMs);
    QVERIFY(menuOpened);
    QVERIFY(secondCallRefused);

    // What the window was doing, in a user's words, not the request's name.
    const QString named =
        QString("Quorvella Server @ 127.0.0.1:%1 did not answer within 1 s while %2").arg(relay.Port()).arg(activity);
    QTRY_VERIFY_WITH_TIMEOUT(!Lines(raw, "did not answer").isEmpty(), kWaitMs);
    QVERIFY2(Lines(raw, "did not answer").first().contains(named), qPrintable(raw->GetMessages().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(relay.HeldClientGone(), kWaitMs);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    // Connected again as after a lost server; the silence was the one line.
    QTRY_VERIFY_WITH_TIMEOUT(relay.Connections() >= 2 && Connected(raw), kWaitMs);
    QCOMPARE(Lines(raw, "did not answer").size(), 1);
    QVERIFY2(Lines(raw, "was lost").isEmpty(), qPrintable(raw->GetMessages().join('\n')));
  }

  // A server that answers the set-up and then holds back its answer to the
  // login: the window waits the bound it was given (longer than the set-up's
  // own 5 s), then names the server and the login, and says it could not log in.
  void aHeldLoginIsWaitedForTheGivenBoundAndNamed() {
    Relayed setup;
    QVERIFY(setup.Start("LoginEx2", QvReplyHoldProxy::kHold, "7"));
    KVX_QuorvellaCln* raw = setup.window.get();
    GuiScript script;
    QTRY_VERIFY_WITH_TIMEOUT(!Lines(raw, "did not answer").isEmpty(), kWaitMs);
    QVERIFY2(Lines(raw, "did not answer")
                 .first()
                 .contains(QString("Quorvella Server @ 127.0.0.1:%1 did not answer within 7 s while logging in")
                               .arg(setup.relay->Port())),
             qPrintable(raw->GetMessages().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(!Lines(raw, "the server did not answer the login").isEmpty(), kWaitMs);
    QVERIFY(setup.relay->Held());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // A dialog's own poll held back: the dialog closes during the wait, the
  // bound names that request, and the window connects again afterwards.
  void dialogPollHeldBackClosesAndIsNamed() {
    Relayed setup;
    QVERIFY(setup.Start("GetSpaceMonitorsStatusObj", QvReplyHoldProxy::kHold, "1"));
    QvReplyHoldProxy& relay = *setup.relay;
    KVX_QuorvellaCln* raw = setup.window.get();
    QTRY_VERIFY_WITH_TIMEOUT(Connected(raw), kWaitMs);

    GuiScript script;
    bool closedWhileHeld = false;
    script.ExpectDialog("KVX_SpaceMonitorsDlg", "", [&](QDialog& dialog) {
      DuringTheWait probe(&relay, raw, [&] {
        dialog.reject();
        closedWhileHeld = !dialog.isVisible();
      });
      static_cast<void>(QTest::qWaitFor([&] { return probe.Done(); }, kWaitMs));
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(raw, "ManageSpaceMonitors"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(closedWhileHeld);
    QTRY_VERIFY_WITH_TIMEOUT(!Lines(raw, "did not answer").isEmpty(), kWaitMs);
    QVERIFY2(Lines(raw, "did not answer").first().contains(
                 QString("Quorvella Server @ 127.0.0.1:%1 did not answer within 1 s while reading the space "
                         "monitors' status")
                     .arg(relay.Port())),
             qPrintable(raw->GetMessages().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(relay.Connections() >= 2 && Connected(raw), kWaitMs);
    QCOMPARE(Lines(raw, "did not answer").size(), 1);
    QVERIFY2(Lines(raw, "was lost").isEmpty(), qPrintable(raw->GetMessages().join('\n')));
  }

  // A modal dialog opened during the wait holds the wait's own loop: the
  // bound still gives the call up at its time, said while the dialog is
  // open, the connection is closed then, and no poll is held back by the
  // wait any more; once the dialog closes the window connects again, with
  // no second line.
  void boundPassesUnderADialogOpenedDuringTheWait() {
    Relayed setup;
    QVERIFY(setup.Start("GetStatusEx", QvReplyHoldProxy::kHold, "1"));
    QvReplyHoldProxy& relay = *setup.relay;
    KVX_QuorvellaCln* raw = setup.window.get();
    bool namedUnderDialog = false;
    bool closedUnderDialog = false;
    bool pollsFreeUnderDialog = false;
    DuringTheWait probe(&relay, raw, [&] {
      QDialog dialog(raw);
      QTimer::singleShot(0, &dialog, [&] {
        namedUnderDialog = QTest::qWaitFor([&] { return !Lines(raw, "did not answer").isEmpty(); }, kWaitMs);
        closedUnderDialog = QTest::qWaitFor([&] { return relay.HeldClientGone(); }, kWaitMs);
        pollsFreeUnderDialog = !KVX_NetWaitPump::IsWaiting();
        dialog.accept();
      });
      dialog.exec();
    });
    QTRY_VERIFY_WITH_TIMEOUT(probe.Done(), kWaitMs);
    QVERIFY2(namedUnderDialog, qPrintable(raw->GetMessages().join('\n')));
    QVERIFY(closedUnderDialog);
    QVERIFY(pollsFreeUnderDialog);
    QVERIFY(Lines(raw, "did not answer")
                .first()
                .contains(QString("Quorvella Server @ 127.0.0.1:%1 did not answer within 1 s while reading the "
                                  "server's status")
                              .arg(relay.Port())));
    QTRY_VERIFY_WITH_TIMEOUT(!KVX_NetWaitPump::IsWaiting() && Connected(raw), kWaitMs);
    const uint32_t ticks = raw->GetTickCount();
    QTRY_VERIFY_WITH_TIMEOUT(raw->GetTickCount() > ticks + 4 && Connected(raw), kWaitMs);
    QCOMPARE(Lines(raw, "did not answer").size(), 1);
    QVERIFY2(Lines(raw, "was lost").isEmpty(), qPrintable(raw->GetMessages().join('\n')));
  }

  // Close ends the wait at once (the bound is an hour), and so does a new
  // connection made from the Connect dialog opened during the wait: the
  // waiting poll's connection is dropped without a word, the new one stays.
  void closeAndConnectEndTheWait_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("close") << true;
    QTest::newRow("connect anew") << false;
  }
  void closeAndConnectEndTheWait() {
    QFETCH(bool, close);
    Relayed setup;
    QVERIFY(setup.Start("GetStatusEx", QvReplyHoldProxy::kHalve, "3600"));
    QvReplyHoldProxy& relay = *setup.relay;
    KVX_QuorvellaCln* raw = setup.window.get();

    GuiScript script;
    if (!close) script.ExpectDialog("KVX_ClientConnectDlg", "", [](QDialog&) { return KVX_DialogHandler::Accept; });
    bool closedWhileHeld = false;
    DuringTheWait probe(&relay, raw, [&] {
      if (close) {
        // Closed inside the wait for the held answer (the relay never
        // sends it, and the bound is an hour).
        raw->close();
        closedWhileHeld = !raw->isVisible();
      } else {
        QVERIFY(QMetaObject::invokeMethod(raw, "ConnectToServer"));
      }
    });
    QTRY_VERIFY_WITH_TIMEOUT(probe.Done(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(relay.HeldClientGone() && !KVX_NetWaitPump::IsWaiting(), kWaitMs);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(Lines(raw, "did not answer").isEmpty());
    if (close) {
      QVERIFY(closedWhileHeld);
    } else {
      // The new connection polls on.
      QTRY_VERIFY_WITH_TIMEOUT(Connected(raw), kWaitMs);
      const uint32_t ticks = raw->GetTickCount();
      QTRY_VERIFY_WITH_TIMEOUT(raw->GetTickCount() > ticks + 4 && Connected(raw), kWaitMs);
      QVERIFY2(Lines(raw, "was lost").isEmpty(), qPrintable(raw->GetMessages().join('\n')));
    }
  }
};

QTEST_MAIN(TstClientSilentServer)
#include "tst_client_silent_server.moc"
