// What the client does with an update record: op codes that ask for nothing
// show nothing; the others show the record and say where updates come from,
// and only a web link to the release notes is ever opened.
#include <QtTest>

#include "libqvgui/commands/KVX_QvgProductUpdate.h"
#include "libtrestle/KVP_Update.h"
#include "tests/common/gui_script.h"

class TstProductUpdate : public QObject {
  Q_OBJECT

 private slots:
  void opCodes_data() {
    QTest::addColumn<unsigned long>("opCode");
    QTest::addColumn<bool>("box");
    for (unsigned long code : {0ul, 1ul, 2ul, 7ul}) QTest::newRow(qPrintable(QString::number(code))) << code << false;
    for (unsigned long code : {3ul, 4ul, 5ul}) QTest::newRow(qPrintable(QString::number(code))) << code << true;
  }

  void opCodes() {
    QFETCH(unsigned long, opCode);
    QFETCH(bool, box);
    KVP_Update update;
    update.SetOpCode(opCode);
    update.SetProductName("Quorvella Server");
    update.SetVersion("3.2.1");
    update.SetDate("2026-12-01");
    GuiScript script;
    if (box) script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(KVX_QvgCheckProductUpdate(nullptr, nullptr, nullptr, &update, nullptr), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), box ? 1 : 0);
    if (!box) return;
    const KVX_BoxRecord& shown = script.Boxes().first();
    QCOMPARE(shown.kind, int(KVX_DialogRunner::Information));
    for (const char* part : {"Quorvella Server", "3.2.1", "2026-12-01", "package manager"})
      QVERIFY2(shown.text.contains(part), qPrintable(shown.text));
    QVERIFY(script.Launches().isEmpty());
  }

  // Only an http or https link is offered to open, and answering Open starts it.
  void releaseNotesLink_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.org/notes/3.2.1.html" << true;
    QTest::newRow("http") << "http://example.org/notes" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("program") << "/usr/bin/xterm" << false;
  }

  void releaseNotesLink() {
    QFETCH(QString, link);
    QFETCH(bool, opened);
    KVP_Update update;
    update.SetOpCode(3);
    update.SetReleaseNotesUrl(link.toUtf8().constData());
    KVX_DialogScript script;  // records a box that does not offer the answer as a failure
    script.ExpectBox("Message", QMessageBox::Open);
    QCOMPARE(KVX_QvgCheckProductUpdate(nullptr, nullptr, nullptr, &update, nullptr), 1);
    QCOMPARE(script.Boxes().size(), 1);
    QVERIFY(script.Boxes().first().text.contains(link));
    if (opened)
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    else
      QVERIFY2(script.Report().contains("does not offer"), qPrintable(script.Report()));
    QCOMPARE(script.Launches().size(), opened ? 1 : 0);
    if (opened) QVERIFY2(script.Launches().first().contains(link), qPrintable(script.Launches().first().join(" ")));
  }
};

QTEST_MAIN(TstProductUpdate)
#include "tst_product_update.moc"
