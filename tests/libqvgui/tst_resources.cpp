// The GUI library carries its own image bundle; a widget can show its icon.
#include <QLabel>
#include <QPixmap>
#include <QtTest>

class TstResources : public QObject {
  Q_OBJECT
 private slots:
  void iconShowsInWidget() {
    QPixmap pixmap(":/images/quorvl_16px.png");
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), QSize(16, 16));
    QLabel label;
    label.setPixmap(pixmap);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QCOMPARE(label.pixmap().size(), QSize(16, 16));
  }
};

QTEST_MAIN(TstResources)
#include "tst_resources.moc"
