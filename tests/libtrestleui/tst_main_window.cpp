// The client window base: geometry kept across windows, reported messages
// counted and shown in the modeless console, links opened through the runner.
#include <QListWidget>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <cstring>

#include "libplinth/KVX_AppFolders.h"
#include "libtrestleui/KVP_MainWindow.h"
#include "tests/common/gui_script.h"

class TstMainWindow : public QObject {
  Q_OBJECT
  QTemporaryDir m_home;

 private slots:
  void initTestCase() {
    // The data folder is the test's own, whatever the caller's environment
    // names.
    qunsetenv("QUORVELLA_HOME");
    qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    QVERIFY(KVX_SetAppKind(KVX_APP_KIND_CLIENT));
  }

  void geometryComesBack() {
    GuiScript script;
    int maximized = 7;
    {
      KVP_MainWindow first(nullptr, nullptr, "geometry_test");
      QCOMPARE(first.SetupGeometry(qApp, &maximized), 0);  // nothing saved yet
      QCOMPARE(maximized, 0);
      first.setGeometry(40, 50, 500, 300);
      first.show();
      QVERIFY(QTest::qWaitForWindowExposed(&first));
      QCOMPARE(first.SaveGeometry(), 1);
    }
    KVP_MainWindow second(nullptr, nullptr, "geometry_test");
    QCOMPARE(second.SetupGeometry(qApp, &maximized), 1);
    QCOMPARE(maximized, 0);
    QCOMPARE(second.size(), QSize(500, 300));
    QVERIFY(QFile::exists(m_home.filePath("quorvella/geometry_test.geometry")));
  }

  void messagesAreCountedAndShown() {
    KVP_MainWindow window;
    window.InstallErrorCallback();
    tagKVX_ERROR_DESCR message = {};
    message.level = 4;
    strcpy(message.date, "2026-01-02");
    strcpy(message.time, "03:04:05");
    strcpy(message.text, "Disk almost full");
    QCOMPARE(KVP_MainWindow::StaticErrorCallback(&message, &window), 1);
    QCOMPARE(window.GetMessageCount(), 1u);
    QCOMPARE(window.GetMessagesShown(), 0u);
    QCOMPARE(window.GetMessages(), QStringList{"2026-01-02 03:04:05 Warning: Disk almost full"});

    window.ViewMessageConsole();  // modeless: returns at once
    QVERIFY(window.GetMessageConsole() != nullptr && window.GetMessageConsole()->isVisible());
    QVERIFY(!window.GetMessageConsole()->isModal());
    QCOMPARE(window.GetMessagesShown(), 1u);
    auto* list = window.GetMessageConsole()->findChild<QListWidget*>();
    QCOMPARE(list->count(), 1);
    // A later message reaches the open console through the event loop.
    window.ErrorCallback(&message);
    QTRY_COMPARE(list->count(), 2);
    // A server's words with a right-to-left override and a line break show
    // them as escapes, not as a reversed or broken line.
    strcpy(message.text, "run \xE2\x80\xAE" "detelpmoC\r\nnext");
    window.ErrorCallback(&message);
    QTRY_COMPARE(list->count(), 3);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(list->itemDelegate());
    QVERIFY(delegate != nullptr);
    const QString shown = delegate->displayText(list->item(2)->text(), QLocale());
    QVERIFY2(shown.endsWith("run \\u202EdetelpmoC\\r\\nnext"), qPrintable(shown));

    // A debug line is not reported: it neither counts nor shows.
    message.level = 2;
    strcpy(message.text, "KVX_ThreadObj::Unlock: stop requested by test");
    QCOMPARE(window.ErrorCallback(&message), 0);
    QCOMPARE(window.GetMessageCount(), 3u);
    QCOMPARE(window.GetMessages().size(), 3);
  }

  void linksAndCorner() {
    GuiScript script;
    KVP_MainWindow window;
    QCOMPARE(window.GetUpdateButton()->text(), QString(" - Update - "));
    auto* corner = qobject_cast<QStackedWidget*>(window.GetUpdateButton()->parentWidget());
    QVERIFY(corner != nullptr);
    QCOMPARE(corner->currentIndex(), 0);
    window.ShowUpdateButton(1);
    QCOMPARE(corner->currentWidget(), window.GetUpdateButton());
    // Help and the release notes say where the documents are; a client
    // not installed from its package has none beside it, and says so.
    script.ExpectBox("Online Help", QMessageBox::Ok);
    script.ExpectBox("Release Notes", QMessageBox::Ok);
    window.OnlineHelp();
    window.ReleaseNotes();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(script.Boxes().value(0).text.contains("man qvconsole"));
    QVERIFY(script.Boxes().value(1).text.contains("not installed with this client"));
    QVERIFY(script.Boxes().value(1).text.contains("/usr/share/doc/quorvella-client/changelog.gz"));
    QVERIFY(script.Launches().isEmpty());
  }
};

QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
