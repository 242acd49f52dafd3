// Every image of the GUI's table is in the bundle at the size its name says.
#include <QFile>
#include <QPixmap>
#include <QRegularExpression>
#include <QtTest>

class TstIcons : public QObject {
  Q_OBJECT
 private slots:
  void everyTableImageLoadsAtItsSize() {
    QFile table(QV_SOURCE_DIR "/libtrestleui/icons/icons.def");
    QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
    static const QRegularExpression line(R"(^ICON\(\s*([A-Za-z0-9_.]+)\s*,.*?(?:,\s*(\d+)\s*)?\)\s*$)");
    static const QRegularExpression size(R"(_(\d+)px\.)");
    int count = 0;
    for (const QString& text : QString::fromUtf8(table.readAll()).split('\n')) {
      const auto m = line.match(text);
      if (!m.hasMatch()) continue;
      const QString name = m.captured(1);
      // The name says the size, or the last field for a name without one.
      const auto sized = size.match(name);
      const int pixels = (sized.hasMatch() ? sized.captured(1) : m.captured(2)).toInt();
      QVERIFY2(pixels > 0, qPrintable(name));
      const QImage image(":/images/" + name);
      QVERIFY2(!image.isNull(), qPrintable(name));
      QCOMPARE(image.size(), QSize(pixels, pixels));
      // Drawn, not blank: some pixels are opaque.
      int opaque = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
      QVERIFY2(opaque > pixels, qPrintable(name));
      ++count;
    }
    QVERIFY(count >= 137);
  }
};

QTEST_MAIN(TstIcons)
#include "tst_icons.moc"
