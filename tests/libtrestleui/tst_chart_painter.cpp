// The pie and bars drawing: slice and bar colours (the first entry green,
// the remainder grey), the pie drawn into pixels against its slices, full
// discs, 3-pixel bars for zero shares, the frame of an empty chart, how many
// entries fit, and the small-slice correction.
#include <QtTest>

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestleui/KVX_ChartPainter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void Fill(KVX_ChartData* chart, const std::vector<std::pair<const char*, uint64_t>>& values) {
  chart->SetTitle("Disk Space Usage Per File Type");
  chart->SetFooter("host - 2026-12-13 10:00");
  for (const auto& value : values) chart->AddValue(value.first, value.second, 0.0);
  chart->CalcChartData(0xFFFFFFFF, 0);
}

// Colour on the outer ring of an 800 x 600 pie at angle degrees (counter-clockwise from three o'clock).
QColor Ring(const QImage& image, double degrees) {
  const double cx = 245, cy = 305, radius = 225 - 1.5;  // square 450 at (20, 80)
  const double a = degrees * kPi / 180.0;
  return image.pixelColor(int(std::lround(cx + radius * std::cos(a))), int(std::lround(cy - radius * std::sin(a))));
}

bool Near(const QColor& got, const QColor& want, int tolerance = 14) {
  return std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
         std::abs(got.blue() - want.blue()) <= tolerance;
}

QString Name(const QColor& color) { return color.name(QColor::HexRgb).toUpper(); }

// The pie as the painter's antialiased slices make it: a picture records the
// calls (it has no pixels of its own) and plays them back onto an image.
QImage SlicesDrawing(KVX_ChartData* chart, int width, int height) {
  QPicture picture;
  QPainter recorder(&picture);
  KVX_ChartPainter().DrawPieChart(chart, &recorder, width, height, Qt::white);
  recorder.end();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.drawPicture(0, 0, picture);
  painter.end();
  return image;
}

int ChannelDiff(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

class TstChartPainter : public QObject {
  Q_OBJECT

 private slots:
  void pieSlicesTakeTheTableColoursAndOtherIsGrey() {
    KVX_ChartData chart;
    Fill(&chart, {{"Images", 500}, {"Documents", 250}, {"Other Files", 250}});
    KVX_ChartPainter painter;
    const QImage image = painter.Render(&chart, 800, 600, 0);
    QVERIFY(!image.isNull());
    // Slices: 0-180 degrees, 180-270, 270-360.
    QVERIFY2(Near(Ring(image, 90), QColor("#40B020")), qPrintable(Name(Ring(image, 90))));
    QVERIFY2(Near(Ring(image, 225), QColor("#6070C0")), qPrintable(Name(Ring(image, 225))));
    const QColor other = Ring(image, 315);
    QVERIFY2(Near(other, QColor("#808080")), qPrintable(Name(other)));
    // The legend's first swatch outline is the base colour, the remainder's grey.
    QCOMPARE(Name(image.pixelColor(510, 52)), QString("#40B020"));
    QCOMPARE(Name(image.pixelColor(510, 52 + 50)), QString("#808080"));
    // Header band, frame, legend separator.
    QCOMPARE(Name(image.pixelColor(0, 300)), QString("#A0A0A0"));
    QCOMPARE(Name(image.pixelColor(490, 540)), QString("#A0A0A0"));
    QCOMPARE(Name(image.pixelColor(2, 590)), QString("#EEF0F2"));
  }

  // Into an image or a pixmap the pie is drawn pixel by pixel: it must look
  // as the slices do. Where the slices' picture is smooth (no neighbour
  // differs by more than 12) a pixel matches within 3; on edges and near
  // the centre, where the antialiasing is estimated, within the tolerance.
  void pieInPixelsMatchesTheSlices_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("pixmap");
    QTest::newRow("three slices") << 800 << 400 << QList<int>{60, 30, 10} << 0;
    QTest::newRow("a slice over half the pie, a raised one") << 800 << 400 << QList<int>{79, 20, 1} << 0;
    QTest::newRow("one entry: a full disc") << 800 << 400 << QList<int>{5} << 0;
    QTest::newRow("odd square: the shade centre half a pixel off") << 800 << 401 << QList<int>{5, 3, 2} << 0;
    QTest::newRow("small pie, wide gaps") << 500 << 300 << QList<int>{40, 30, 20, 10} << 0;
    QList<int> hundred, fifty;
    for (int i = 0; i < 100; ++i) hundred << 1000 + i * 7919 % 100000;
    for (int i = 0; i < 50; ++i) fifty << 1000 + i * 7919 % 100000;
    QTest::newRow("100 values and Other, 800 x 600") << 800 << 600 << hundred << 0;
    QTest::newRow("50 values, 1600 x 900, pixmap") << 1600 << 900 << fifty << 1;
  }

  void pieInPixelsMatchesTheSlices() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<int>, values);
    QFETCH(int, pixmap);
    KVX_ChartData chart;
    chart.SetTitle("Disk Space Usage Per File Type");
    for (int i = 0; i < values.size(); ++i)
      chart.AddValue(("Category " + std::to_string(i)).c_str(), uint64_t(values[i]), 0.0);
    chart.CalcChartData(0xFFFFFFFF, 1);
    const QImage want = SlicesDrawing(&chart, width, height);
    QImage got;
    if (pixmap) {
      QPixmap picture(width, height);
      picture.fill(Qt::white);
      QPainter painter(&picture);
      QVERIFY(KVX_ChartPainter().DrawPieChart(&chart, &painter, width, height, Qt::white));
      painter.end();
      got = picture.toImage().convertToFormat(QImage::Format_RGB32);
    } else {
      got = QImage(width, height, QImage::Format_RGB32);
      got.fill(Qt::white);
      QPainter painter(&got);
      QVERIFY(KVX_ChartPainter().DrawPieChart(&chart, &painter, width, height, Qt::white));
      painter.end();
    }
    // The pie's square with a pixel around it; text is left out (the
    // picture's fonts may be resolved differently).
    const int side = std::min(width - 350, height - 90);
    const int left = 20 + (width - 350 - side) / 2, top = 50 + (height - 90 - side) / 2;
    int edges = 0, edgeWorst = 0, edgeSum = 0, edgeFar = 0, pie = 0;
    for (int y = top - 1; y <= top + side; ++y) {
      for (int x = left - 1; x <= left + side; ++x) {
        const QRgb reference = want.pixel(x, y);
        if (reference != qRgb(255, 255, 255)) ++pie;
        int contrast = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            contrast = std::max(contrast, ChannelDiff(reference, want.pixel(x + dx, y + dy)));
        const int diff = ChannelDiff(reference, got.pixel(x, y));
        if (contrast <= 12) {
          QVERIFY2(diff <= 3, qPrintable(QString("(%1, %2): %3 instead of %4")
                                             .arg(x)
                                             .arg(y)
                                             .arg(Name(got.pixelColor(x, y)), Name(want.pixelColor(x, y)))));
          continue;
        }
        ++edges;
        edgeSum += diff;
        edgeWorst = std::max(edgeWorst, diff);
        if (diff > 24) ++edgeFar;
      }
    }
    QVERIFY(pie > side * side / 2);
    const QString edgeReport = QString("edges: %1 pixels, worst %2, mean %3, %4 over 24")
                                   .arg(edges)
                                   .arg(edgeWorst)
                                   .arg(double(edgeSum) / edges, 0, 'f', 2)
                                   .arg(edgeFar);
    // An edge pixel is off by less than a fifth of the contrast, most by
    // almost nothing; a shifted edge or a lost one would show in many.
    QVERIFY2(edgeWorst <= 48 && edgeSum <= 2 * edges && edgeFar * 100 <= edges, qPrintable(edgeReport));
    // Drawn from its pixels, not through the slices (which match exactly).
    QVERIFY2(edgeWorst > 0, qPrintable(edgeReport));
  }

  void oneEntryIsAFullDisc() {
    KVX_ChartData chart;
    Fill(&chart, {{"Images", 500}});
    const QImage image = KVX_ChartPainter().Render(&chart, 800, 600, 0);
    for (double degrees : {0.0, 90.0, 180.0, 270.0, 359.9})
      QVERIFY2(Near(Ring(image, degrees), QColor("#40B020")), qPrintable(QString::number(degrees)));
  }

  void barsOutlinedInBaseColourOtherGrey() {
    KVX_ChartData chart;
    Fill(&chart, {{"Images", 500}, {"Documents", 250}, {"Other", 100}});
    const QImage image = KVX_ChartPainter().Render(&chart, 800, 600, 1);
    // Area 450 x 510 from (20, 50); bars (454 - 16) / 3 = 146 wide, 8 apart.
    QCOMPARE(Name(image.pixelColor(20, 559)), QString("#40B020"));
    QCOMPARE(Name(image.pixelColor(20, 50)), QString("#40B020"));     // the largest is full height
    QCOMPARE(Name(image.pixelColor(165, 559)), QString("#40B020"));   // its right edge
    QCOMPARE(Name(image.pixelColor(174, 559)), QString("#6070C0"));
    QCOMPARE(Name(image.pixelColor(174, 50 + 255)), QString("#6070C0"));  // half the largest
    QCOMPARE(Name(image.pixelColor(328, 559)), QString("#808080"));
    QCOMPARE(Name(image.pixelColor(328, 50 + 408)), QString("#808080"));  // a fifth
  }

  // A value of 0 has no bar: only what holds something is drawn.
  void zeroValuesGiveNoBar() {
    KVX_ChartData chart;
    Fill(&chart, {{"a", 0}, {"b", 4}, {"c", 0}});
    const QImage image = KVX_ChartPainter().Render(&chart, 800, 600, 1);
    // One bar over the whole area: (450 + 4) / 1 = 454 wide, in the first colour.
    QCOMPARE(Name(image.pixelColor(20, 559)), Name(KVX_ChartPainter::BaseColor(0)));
    QCOMPARE(Name(image.pixelColor(20 + 453, 559)), Name(KVX_ChartPainter::BaseColor(0)));
    QCOMPARE(chart.GetDisplayCount(), 1u);
  }

  void emptyChartDrawsOnlyTheFrame() {
    KVX_ChartData chart;
    Fill(&chart, {});
    const QImage image = KVX_ChartPainter().Render(&chart, 800, 600, 0);
    QVERIFY(!image.isNull());
    QCOMPARE(Name(image.pixelColor(490, 540)), QString("#FFFFFF"));  // no legend separator
    QCOMPARE(Name(image.pixelColor(799, 300)), QString("#A0A0A0"));
    // "NO DATA TO DISPLAY" in grey around the middle.
    bool text = false;
    for (int x = 300; x < 500 && !text; ++x)
      for (int y = 285; y < 301 && !text; ++y) text = image.pixelColor(x, y) != QColor(Qt::white);
    QVERIFY(text);
  }

  void entriesThatFit_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("entries");
    QTest::newRow("pie 400 high") << 0 << 800 << 400 << 11;
    QTest::newRow("bars 700 x 400") << 1 << 700 << 400 << 11;
    QTest::newRow("bars 500 x 600") << 1 << 500 << 600 << 9;
    QTest::newRow("pie 650 high, all fit") << 0 << 800 << 650 << 20;
  }

  void entriesThatFit() {
    QFETCH(int, bars);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, entries);
    KVX_ChartData chart;
    std::vector<std::pair<const char*, uint64_t>> values;
    static const char* const kNames[20] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                                           "k", "l", "m", "n", "o", "p", "q", "r", "s", "t"};
    for (int i = 0; i < 20; ++i) values.push_back({kNames[i], uint64_t(100 - i)});
    Fill(&chart, values);
    QVERIFY(!KVX_ChartPainter().Render(&chart, width, height, bars).isNull());
    QCOMPARE(int(chart.GetDisplayCount()), entries);
    if (entries < 20) QCOMPARE(QString(chart.GetDisplayList()->GetTail()->GetPayload()->name), QString("Other"));
  }

  void colourTablesRepeatAndLightenByPosition() {
    QCOMPARE(KVX_ChartPainter::BaseColor(8), KVX_ChartPainter::BaseColor(0));
    QCOMPARE(Name(KVX_ChartPainter::DarkColor(9)), QString("#203060"));
    QList<int> factors;
    for (uint32_t position = 0; position < 9; ++position) factors << KVX_ChartPainter::LightFactor(position);
    QCOMPARE(factors, (QList<int>{120, 130, 124, 130, 130, 120, 130, 130, 130}));
    QVERIFY(KVX_ChartPainter::IsRemainder("The Other Host"));
    QVERIFY(!KVX_ChartPainter::IsRemainder("other"));
  }

  // Shares below the minimum are raised to it; the largest entry pays.
  void smallSlicesAreRaised_data() {
    QTest::addColumn<QList<double>>("percents");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<double>>("deltas");
    QTest::newRow("none below") << QList<double>{60, 40} << 1 << QList<double>{0, 0};
    QTest::newRow("two below") << QList<double>{0.5, 97, 0.2, 2.3} << 1 << QList<double>{0.5, -1.3, 0.8, 0};
    QTest::newRow("largest cannot pay") << QList<double>{0.5, 0.4, 0.4, 0.4} << 0
                                        << QList<double>{-1.8, 0.6, 0.6, 0.6};
  }

  void smallSlicesAreRaised() {
    QFETCH(QList<double>, percents);
    QFETCH(int, result);
    QFETCH(QList<double>, deltas);
    KVX_ChartData chart;
    for (double percent : percents) chart.AddValue("v", uint64_t(percent * 1000), percent);
    QVERIFY(chart.InitDisplayList(40));
    QCOMPARE(KVX_ChartPainter("KVX_SizeHostsDlg").NormalizeValueList(&chart, 1.0), result);
    int i = 0;
    for (auto* item = chart.GetDisplayList()->GetHead(); item != nullptr; item = item->GetNext(), ++i)
      QVERIFY2(std::fabs(item->GetPayload()->delta - deltas[i]) < 1e-9,
               qPrintable(QString("%1: %2").arg(i).arg(item->GetPayload()->delta)));
  }
};

QTEST_MAIN(TstChartPainter)
#include "tst_chart_painter.moc"
