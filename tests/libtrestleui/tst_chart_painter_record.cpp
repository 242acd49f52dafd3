// The pie and bars drawing, checked draw by draw on a recording device: the
// pie's square, slice angles and gradients, the bars' rectangles, the legend's
// swatches and text positions, and the frame of an empty chart.
#include <QtTest>

#include <QFontMetrics>
#include <QGradient>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestleui/KVX_ChartPainter.h"

namespace {

// Converts the radians of atan2 into degrees in Angle.
constexpr double kPi = 3.14159265358979323846;

// One draw call with the painter state it was made in.
struct Draw {
  // Says which of the geometry fields below holds data; the others stay default-constructed. The
  // pen, brush, font and antialiasing flag are filled for each kind.
  enum Kind { Rect, Line, Path, Text } kind;
  QRectF rect;    // Rect
  QLineF line;    // Line
  QPainterPath path;
  QPointF at;     // Text baseline start
  QString text;
  QPen pen;
  QBrush brush;
  QFont font;
  bool antialiased = false;
};

// Stands in for a raster engine: updateState keeps the painter's latest state, and each draw call
// appends a Draw with a copy of it. Transforms and clipping are not recorded, so coordinates are
// the ones the painter was given.
class RecordingEngine : public QPaintEngine {
 public:
  // AllFeatures tells QPainter that nothing needs emulating, so gradients and antialiased shapes
  // arrive as they were asked for and not broken up into simpler draws.
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }
  // QPainter flags only the parts that changed since the last call, so the others must keep their
  // stored value. Without the members a draw would lose a pen that was set several calls earlier.
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & DirtyPen) m_pen = state.pen();
    if (state.state() & DirtyBrush) m_brush = state.brush();
    if (state.state() & DirtyFont) m_font = state.font();
    if (state.state() & DirtyHints) m_aa = state.renderHints() & QPainter::Antialiasing;
  }
  // The integer and floating-point overloads store the same QRectF form, so a test need not know
  // which one the painter called. A batch of rectangles becomes one Draw each.
  void drawRects(const QRect* rects, int count) override {
    for (int i = 0; i < count; ++i) Add(Draw::Rect).rect = QRectF(rects[i]);
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) Add(Draw::Rect).rect = rects[i];
  }
  void drawLines(const QLine* lines, int count) override {
    for (int i = 0; i < count; ++i) Add(Draw::Line).line = QLineF(lines[i]);
  }
  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) Add(Draw::Line).line = lines[i];
  }
  void drawPath(const QPainterPath& path) override { Add(Draw::Path).path = path; }
  // A polygon is stored as a Path and its mode is dropped. Slices would therefore read it as a pie
  // slice, and a test that counts slices would notice the extra one.
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
    QPolygonF polygon;
    for (int i = 0; i < count; ++i) polygon << points[i];
    QPainterPath path;
    path.addPolygon(polygon);
    Add(Draw::Path).path = path;
  }
  // The font is taken from the text item and replaces the one Add copied from the state, so later
  // measurements use the font the text was laid out with.
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    Draw& d = Add(Draw::Text);
    d.at = p;
    d.text = item.text();
    d.font = item.font();
  }
  // Pure virtual in QPaintEngine, so it needs a body; pixmaps leave no trace in draws.
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

  // In painting order. The tests index into it by that order, for example the outer slices before
  // the inner ones.
  std::vector<Draw> draws;

 private:
  // The reference points into the vector and holds only until the next Add, which may reallocate.
  // Callers therefore fill in the geometry at once.
  Draw& Add(Draw::Kind kind) {
    Draw d;
    d.kind = kind;
    d.pen = m_pen;
    d.brush = m_brush;
    d.font = m_font;
    d.antialiased = m_aa;
    draws.push_back(d);
    return draws.back();
  }
  QPen m_pen;
  QBrush m_brush;
  QFont m_font;
  bool m_aa = false;
};

class RecordingDevice : public QPaintDevice {
 public:
  RecordingDevice(int width, int height) : m_width(width), m_height(height) {}
  QPaintEngine* paintEngine() const override { return &m_engine; }
  std::vector<Draw>& Draws() { return m_engine.draws; }

 protected:
  // Fixes the device at 96 dpi, so point sizes turn into the same pixel sizes on every screen: 9
  // pt is 12 px. The millimetre sizes follow from that, as 25.4 / 96 mm per pixel: a width of 800
  // gives 211.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return m_width;
      case PdmHeight: return m_height;
      case PdmWidthMM: return m_width * 254 / 960;
      case PdmHeightMM: return m_height * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return QPaintDevice::metric(metric);
    }
  }

 private:
  int m_width, m_height;
  // Mutable because paintEngine() is const in QPaintDevice yet must hand out a pointer to an
  // engine that can be changed.
  mutable RecordingEngine m_engine;
};

// A slice as QPainter::drawPie builds it: centre, radius, start and span in 1/16 degree.
struct Slice {
  QPointF centre;
  double radius;
  int start, span;
  QBrush brush;
};

// Degrees counter-clockwise from three o'clock, as drawPie counts them, in the range -180 to 180.
// The y difference is negated because device y grows downwards: a point straight above the centre
// gives 90.
double Angle(const QPointF& centre, const QPointF& p) {
  return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / kPi;
}

// Reads a pie back from its path. Element 0 must be the centre and element 1 the start of the arc;
// the rest are curve points up to the line back to the centre. The path needs at least two
// elements.
Slice ToSlice(const Draw& d) {
  const QPainterPath& path = d.path;
  Slice slice{path.elementAt(0), 0.0, 0, 0, d.brush};
  const QPointF first = path.elementAt(1);
  slice.radius = std::hypot(first.x() - slice.centre.x(), first.y() - slice.centre.y());
  double start = Angle(slice.centre, first);
  if (start < 0) start += 360.0;
  // The sweep is summed from point to point, since the end angle alone could not tell a full disc
  // from an empty slice. Bezier control points count too: they lie off the circle, but the steps
  // through them still add up to the angle of the arc's end.
  double sweep = 0.0, previous = Angle(slice.centre, first);
  for (int i = 2; i < path.elementCount(); ++i) {
    const QPointF p = path.elementAt(i);
    // The angle of the centre to itself means nothing, so the closing line must not add a step to
    // the sweep.
    if (std::hypot(p.x() - slice.centre.x(), p.y() - slice.centre.y()) < 1.0) break;  // back to the centre
    const double angle = Angle(slice.centre, p);
    // Brought into -180 to 180 by the loops below, so crossing nine o'clock does not look like a
    // turn back: from 170 to -170 the raw step is -340, which becomes 20.
    double step = angle - previous;
    while (step > 180.0) step -= 360.0;
    while (step <= -180.0) step += 360.0;
    sweep += step;
    previous = angle;
  }
  // The modulo catches a start just under 360 degrees: 359.999 * 16 rounds to 5760, which is the
  // same place as 0.
  slice.start = int(std::lround(start * 16.0)) % 5760;
  slice.span = int(std::lround(sweep * 16.0));
  return slice;
}

// Takes each Path draw for a slice and keeps the painting order.
std::vector<Slice> Slices(const std::vector<Draw>& draws) {
  std::vector<Slice> slices;
  for (const Draw& d : draws)
    if (d.kind == Draw::Path) slices.push_back(ToSlice(d));
  return slices;
}

// The pointers lead into draws and hold only while that vector lives and does not grow.
std::vector<const Draw*> Of(const std::vector<Draw>& draws, Draw::Kind kind) {
  std::vector<const Draw*> out;
  for (const Draw& d : draws)
    if (d.kind == kind) out.push_back(&d);
  return out;
}

// Returns the first text whose baseline starts within 0.01 px of the point, or null when there is
// none, so a test must check it before use.
const Draw* TextAt(const std::vector<Draw>& draws, double x, double y) {
  for (const Draw& d : draws)
    if (d.kind == Draw::Text && std::fabs(d.at.x() - x) < 0.01 && std::fabs(d.at.y() - y) < 0.01) return &d;
  return nullptr;
}

// The texts drawn on one baseline, left to right.
std::vector<const Draw*> TextsOn(const std::vector<Draw>& draws, double baseline) {
  std::vector<const Draw*> out;
  for (const Draw& d : draws)
    if (d.kind == Draw::Text && std::fabs(d.at.y() - baseline) < 0.01) out.push_back(&d);
  // Sorting by x makes the index the legend column, whatever order the columns were painted in.
  std::sort(out.begin(), out.end(), [](const Draw* a, const Draw* b) { return a->at.x() < b->at.x(); });
  return out;
}

// The colour of gradient stop i as upper-case #RRGGBB. A plain brush or too high an index gives
// "none", so it can be asked of each rectangle and simply fail to match.
QString Stop(const QBrush& brush, int i) {
  if (brush.gradient() == nullptr || brush.gradient()->stops().size() <= i) return "none";
  return brush.gradient()->stops()[i].second.name().toUpper();
}

// One fixed family and size, so text widths do not follow the desktop's settings. Tests that
// expect 8 or 10 pt thereby also show that the painter sets its own sizes.
QFont Pinned() {
  QFont font("DejaVu Sans");
  font.setPointSize(9);
  return font;
}

// Fills a chart with values, draws it on a recording device of W x H and
// returns the draws.
struct Recorded {
  KVX_ChartData chart;
  // Owns the recorded draws, so the pointers that Of, TextsOn and TextAt return are good only
  // while this Recorded lives.
  std::unique_ptr<RecordingDevice> device;
  int result = 0;
  std::vector<Draw>& draws() { return device->Draws(); }
};

// Values are added in the given order, the shares are worked out, and only then is the chart
// drawn. A nonzero bars picks the bars chart, 0 the pie.
std::unique_ptr<Recorded> Record(const std::vector<std::pair<std::string, uint64_t>>& values, int bars,
                                 int width = 800, int height = 400) {
  auto r = std::make_unique<Recorded>();
  r->chart.SetTitle("Disk Space Usage Per Host");
  r->chart.SetFooter("Date: 12/13/2026 | Time: 10:00 | Disk Space Usage Per Host");
  for (const auto& value : values) r->chart.AddValue(value.first.c_str(), value.second, 0.0);
  r->chart.CalcChartData(0xFFFFFFFF, 1);
  r->device = std::make_unique<RecordingDevice>(width, height);
  QPainter painter(r->device.get());
  painter.setFont(Pinned());
  KVX_ChartPainter chartPainter("KVX_SizeHostsDlg");
  r->result = bars ? chartPainter.DrawBarsChart(&r->chart, &painter, width, height, QColor("#f4f4f4"))
                   : chartPainter.DrawPieChart(&r->chart, &painter, width, height, QColor("#f4f4f4"));
  // Ends painting while the device is certainly alive and before a test reads the draws.
  painter.end();
  return r;
}

// Builds the expected share with the library's own formatter, so the tests do not fix the number
// of decimals.
QString Percent(double percent) {
  char text[64];
  return QString::fromUtf8(KVX_FormatPercent(percent, text, sizeof text));
}

}  // namespace

class TstChartPainterRecord : public QObject {
  Q_OBJECT

 private slots:
  void pieSquareSlicesAndGradients() {
    auto r = Record({{"alpha", 60}, {"beta", 30}, {"gamma", 10}}, 0);
    QCOMPARE(r->result, 1);
    const std::vector<Slice> slices = Slices(r->draws());
    QCOMPARE(int(slices.size()), 6);
    // Square (90, 50, 310, 310): centre (245, 205), radius 155; the inner pass 3 px in.
    const int want[6][2] = {{10, 3436}, {3466, 1708}, {5194, 556}, {26, 3404}, {3482, 1676}, {5210, 524}};
    for (int i = 0; i < 6; ++i) {
      const Slice& s = slices[i];
      QVERIFY2(std::fabs(s.centre.x() - 245) < 0.01 && std::fabs(s.centre.y() - 205) < 0.01, qPrintable(QString::number(i)));
      QVERIFY2(std::fabs(s.radius - (i < 3 ? 155 : 152)) < 0.05, qPrintable(QString::number(s.radius)));
      QCOMPARE(s.start, want[i][0]);
      QCOMPARE(s.span, want[i][1]);
    }
    // Outer: dark to base; inner: base to light; radial on the centre.
    QCOMPARE(slices[0].brush.style(), Qt::RadialGradientPattern);
    QCOMPARE(Stop(slices[0].brush, 0), QString("#206000"));
    QCOMPARE(Stop(slices[0].brush, 1), QString("#40B020"));
    // Slices 0 to 2 are the outer pass and 3 to 5 the inner one, so index 4 is beta's inner slice.
    QCOMPARE(Stop(slices[4].brush, 0), QString("#6070C0"));
    QCOMPARE(Stop(slices[4].brush, 1), QString("#D0E0F8"));
    // The cast is valid only because the style was compared above; QCOMPARE leaves the test when
    // it fails.
    const auto* radial = static_cast<const QRadialGradient*>(slices[0].brush.gradient());
    QCOMPARE(radial->center(), QPointF(245, 205));
    QCOMPARE(radial->radius(), 155.0);
    for (const Draw* d : Of(r->draws(), Draw::Path)) {
      QVERIFY(d->antialiased);
      QCOMPARE(d->pen.style(), Qt::NoPen);
    }
  }

  void legendRowsAndSeparator() {
    auto r = Record({{"alpha", 60}, {"beta", 30}, {"a host with a rather long name", 10}}, 0);
    const std::vector<Draw>& draws = r->draws();
    bool separator = false;
    for (const Draw* d : Of(draws, Draw::Line))
      separator |= d->line == QLineF(490, 30, 490, 399) && d->pen.color() == QColor("#A0A0A0");
    QVERIFY(separator);
    std::vector<const Draw*> swatches;
    // The swatches are told from the frame and its bands by size alone. They come in entry order,
    // so swatches[i] belongs to entry i.
    for (const Draw* d : Of(draws, Draw::Rect))
      if (d->rect.width() == 13 && d->rect.height() == 13) swatches.push_back(d);
    QCOMPARE(int(swatches.size()), 3);
    const double percents[3] = {60, 30, 10};
    for (int i = 0; i < 3; ++i) {
      const Draw* s = swatches[i];
      // Outlined (510, 52 + 25 i) to (523, 65 + 25 i).
      QCOMPARE(s->rect, QRectF(510, 52 + 25 * i, 13, 13));
      QCOMPARE(s->pen.color(), KVX_ChartPainter::BaseColor(i));
      QCOMPARE(s->pen.width(), 1);
      QCOMPARE(s->pen.capStyle(), Qt::SquareCap);
      QCOMPARE(s->pen.joinStyle(), Qt::BevelJoin);
      QCOMPARE(s->brush.style(), Qt::LinearGradientPattern);
      const auto* linear = static_cast<const QLinearGradient*>(s->brush.gradient());
      QCOMPARE(linear->start(), QPointF(510, 52 + 25 * i));
      // One past the outline's bottom edge: a 1 px pen on a 13 px rectangle covers the 14 rows 52
      // to 65, and the gradient spans them all.
      QCOMPARE(linear->finalStop(), QPointF(510, 66 + 25 * i));
      QCOMPARE(Stop(s->brush, 0), KVX_ChartPainter::LightColor(i).name().toUpper());
      QCOMPARE(Stop(s->brush, 1), KVX_ChartPainter::BaseColor(i).lighter(KVX_ChartPainter::LightFactor(i)).name().toUpper());
      QVERIFY(!s->antialiased);
      // The baselines are 64, 89 and 114. Each row has three texts: the amount at x 534, the share
      // and the name.
      const std::vector<const Draw*> texts = TextsOn(draws, 64 + 25 * i);
      QCOMPARE(int(texts.size()), 3);
      QCOMPARE(texts[0]->at.x(), 534.0);
      const Draw* percent = texts[1];
      QCOMPARE(percent->text, "-  " + Percent(percents[i]));
      const Draw* name = texts[2];
      QVERIFY(name->text.startsWith("-  "));
      // The 3 characters taken off are the "-  " prefix. The third name has 30 characters, so it
      // must have been shortened to pass.
      QVERIFY2(name->text.size() - 3 <= 24, qPrintable(name->text));
      QCOMPARE(name->font.pointSize(), 8);
      QCOMPARE(name->font.weight(), QFont::Normal);
      QCOMPARE(name->pen.color(), QColor(Qt::black));
    }
  }

  // Wide amounts (file counts) and long names: each column starts after the
  // widest text of the one before, every name ends inside the frame, and
  // the columns line up from row to row.
  void legendColumnsFitTheirTexts_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("width");
    QTest::newRow("files at 800") << 1 << 800;
    QTest::newRow("files at 500") << 1 << 500;
    QTest::newRow("space at 640") << 0 << 640;
  }

  void legendColumnsFitTheirTexts() {
    QFETCH(int, mode);
    QFETCH(int, width);
    KVX_ChartData chart;
    chart.SetTitle("Number of Files Per File Type");
    chart.SetChartMode(uint32_t(mode));
    chart.AddValue("Multimedia Files And Other Long Named Things", 12000, 0.0);
    chart.AddValue("Documents", 3215, 0.0);
    chart.AddValue("x", 2, 0.0);
    chart.CalcChartData(0xFFFFFFFF, 1);
    RecordingDevice device(width, 400);
    QPainter painter(&device);
    painter.setFont(Pinned());
    KVX_ChartPainter chartPainter;
    QCOMPARE(chartPainter.DrawPieChart(&chart, &painter, uint32_t(width), 400, Qt::white), 1);
    painter.end();
    // Filled from the first row; the later rows are held to the same x positions.
    double columns[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      const std::vector<const Draw*> texts = TextsOn(device.Draws(), 64 + 25 * i);
      QCOMPARE(int(texts.size()), 3);
      for (int c = 0; c < 3; ++c) {
        const Draw* text = texts[c];
        // The device is passed so that the width is measured at its 96 dpi and not at the
        // screen's.
        const double end = text->at.x() + QFontMetrics(text->font, &device).horizontalAdvance(text->text);
        // The first two columns must end strictly before the next one begins. The name has no
        // neighbour, so it is held to the frame: at width 800 it may reach 798, while the outline
        // stands at 799.
        if (c < 2) QVERIFY2(end < texts[c + 1]->at.x(), qPrintable(text->text + " runs into " + texts[c + 1]->text));
        else QVERIFY2(end <= width - 2, qPrintable(text->text + " past the frame"));
        if (i == 0) columns[c] = text->at.x();
        QCOMPARE(text->at.x(), columns[c]);
      }
    }
  }

  void smallShareRaisedLegendKeepsIt() {
    auto r = Record({{"alpha", 79}, {"beta", 20}, {"gamma", 1}}, 0);
    const std::vector<Slice> slices = Slices(r->draws());
    QCOMPARE(int(slices.size()), 6);
    // Spans 4521, 1152, 86 less the outer gaps of 10.
    QCOMPARE(slices[0].span, 4521 - 20);
    QCOMPARE(slices[1].start, 4521 + 10);
    QCOMPARE(slices[1].span, 1152 - 20);
    QCOMPARE(slices[2].start, 4521 + 1152 + 10);
    QCOMPARE(slices[2].span, 86 - 20);
    // The third row, baseline 64 + 50, still shows the true 1 % and not the raised share.
    QCOMPARE(TextsOn(r->draws(), 114)[1]->text, "-  " + Percent(1));
  }

  void pieEdgeCases_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<int>>("outerStarts");
    QTest::addColumn<QList<int>>("outerSpans");
    QTest::addColumn<QStringList>("outerDark");  // first stop of each outer slice
    // A lone slice has no neighbour, so it gets no gaps: start 0 and the whole 5760.
    QTest::newRow("one entry: full disc") << QStringList{"alpha"} << QList<int>{5} << QList<int>{0}
                                          << QList<int>{5760} << QStringList{"#206000"};
    // A folder of one class: the empty classes take no slice.
    QTest::newRow("one class beside empty ones: full disc")
        << QStringList{"alpha", "beta", "gamma"} << QList<int>{5, 0, 0} << QList<int>{0} << QList<int>{5760}
        << QStringList{"#206000"};
    // The colour follows the name here, not the position. Three quarters are 4320, so the slices
    // start at 10 and 4330, each 20 shorter than its share.
    QTest::newRow("a host named Other is grey")
        << QStringList{"alpha", "Other"} << QList<int>{3, 1} << QList<int>{10, 4330} << QList<int>{4300, 1420}
        << QStringList{"#206000", "#404040"};
    // With no share to divide, the pie still returns 1 but draws neither slices nor legend rows.
    QTest::newRow("all shares 0: no slice") << QStringList{"alpha", "beta", "gamma"} << QList<int>{0, 0, 0}
                                            << QList<int>{} << QList<int>{} << QStringList{};
  }

  void pieEdgeCases() {
    QFETCH(QStringList, names);
    QFETCH(QList<int>, values);
    QFETCH(QList<int>, outerStarts);
    QFETCH(QList<int>, outerSpans);
    QFETCH(QStringList, outerDark);
    std::vector<std::pair<std::string, uint64_t>> input;
    for (int i = 0; i < names.size(); ++i) input.push_back({names[i].toStdString(), uint64_t(values[i])});
    auto r = Record(input, 0);
    QCOMPARE(r->result, 1);
    const std::vector<Slice> slices = Slices(r->draws());
    // Each outer slice has an inner one. The loop below checks only the outer ones, which come
    // first.
    QCOMPARE(int(slices.size()), 2 * int(outerSpans.size()));
    for (int i = 0; i < outerSpans.size(); ++i) {
      QCOMPARE(slices[i].start, outerStarts[i]);
      QCOMPARE(slices[i].span, outerSpans[i]);
      QCOMPARE(Stop(slices[i].brush, 0), outerDark[i]);
    }
    // The legend lists the entries with a share; a value of 0 has no row.
    int listed = 0;
    // Counts the nonzero values. The check below expects rows for the first ones only, so a data
    // row must put its zeros last.
    for (int value : values) listed += value != 0;
    for (int i = 0; i < names.size(); ++i) QCOMPARE(int(TextsOn(r->draws(), 64 + 25 * i).size()), i < listed ? 3 : 0);
  }

  void coloursRepeatAndLightenByPosition() {
    std::vector<std::pair<std::string, uint64_t>> input;
    for (int i = 0; i < 9; ++i) input.push_back({"host" + std::to_string(i), uint64_t(100 - i)});
    auto r = Record(input, 1);
    std::vector<const Draw*> swatches;
    for (const Draw* d : Of(r->draws(), Draw::Rect))
      if (d->rect.width() == 13 && d->rect.height() == 13) swatches.push_back(d);
    QCOMPARE(int(swatches.size()), 9);
    QCOMPARE(swatches[8]->pen.color(), QColor("#40B020"));
    // The ninth entry has the first one's base colour but lightens by 130 instead of 120, so the
    // factor goes by position and not by colour.
    const int factors[9] = {120, 130, 124, 130, 130, 120, 130, 130, 130};
    for (int i = 0; i < 9; ++i)
      QCOMPARE(Stop(swatches[i]->brush, 1), KVX_ChartPainter::BaseColor(i).lighter(factors[i]).name().toUpper());
  }

  void bars_data() {
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<int>>("tops");
    // The bars stand on row 359 and the largest fills the 310 rows from 50. Half of it is 155
    // rows, so the top is 360 - 155 = 205; a sixth is 51.7, rounded to 52, top 308.
    QTest::newRow("60 30 10") << QList<int>{60, 30, 10} << QList<int>{50, 205, 308};
    // A quarter of 310 is 77.5, drawn as 78 rows from 282. A thousandth would be 0.3 px and is
    // raised to 3 rows, 357 to 359.
    QTest::newRow("a tiny one: 3 px") << QList<int>{1000, 250, 1} << QList<int>{50, 282, 357};
  }

  void bars() {
    QFETCH(QList<int>, values);
    QFETCH(QList<int>, tops);
    std::vector<std::pair<std::string, uint64_t>> input;
    for (int i = 0; i < values.size(); ++i) input.push_back({"host" + std::to_string(i), uint64_t(values[i])});
    auto r = Record(input, 1);
    QCOMPARE(r->result, 1);
    std::vector<const Draw*> bars;
    // The top limit leaves out the header's gradient band, which starts at y 1, and the width
    // leaves out the legend's swatches.
    for (const Draw* d : Of(r->draws(), Draw::Rect))
      if (d->brush.style() == Qt::LinearGradientPattern && d->rect.top() >= 50 && d->rect.width() != 13)
        bars.push_back(d);
    QCOMPARE(int(bars.size()), 3);
    for (int i = 0; i < 3; ++i) {
      const Draw* b = bars[i];
      // Outlined from (20 + 154 i, top) to (165 + 154 i, 359): 146 wide.
      QCOMPARE(b->rect.left(), 20.0 + 154 * i);
      QCOMPARE(b->rect.left() + b->rect.width(), 165.0 + 154 * i);
      QCOMPARE(b->rect.top(), double(tops[i]));
      QCOMPARE(b->rect.top() + b->rect.height(), 359.0);
      QCOMPARE(b->pen.color(), KVX_ChartPainter::BaseColor(i));
      QVERIFY(!b->antialiased);
      const auto* linear = static_cast<const QLinearGradient*>(b->brush.gradient());
      QCOMPARE(linear->start(), QPointF(20 + 154 * i, 50));
      // The gradient runs sideways over all 146 columns, so it ends one past the outline's right
      // edge. Its first and third stops are the same light colour, which makes both sides of the
      // bar alike.
      QCOMPARE(linear->finalStop(), QPointF(166 + 154 * i, 50));
      QCOMPARE(Stop(b->brush, 0), KVX_ChartPainter::LightColor(i).name().toUpper());
      QCOMPARE(Stop(b->brush, 2), KVX_ChartPainter::LightColor(i).name().toUpper());
    }
  }

  void entriesOffered_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("entries");
    QTest::newRow("pie 800 x 400") << 0 << 800 << 11;
    QTest::newRow("bars 700 x 400") << 1 << 700 << 11;
    QTest::newRow("bars 500 x 400") << 1 << 500 << 9;
  }

  void entriesOffered() {
    QFETCH(int, bars);
    QFETCH(int, width);
    QFETCH(int, entries);
    std::vector<std::pair<std::string, uint64_t>> input;
    for (int i = 0; i < 20; ++i) input.push_back({"host" + std::to_string(i), uint64_t(100 - i)});
    auto r = Record(input, bars, width, 400);
    // Read after drawing. The chart was calculated the same way for each row beforehand, so the
    // drop from 11 to 9 on the narrower bars chart comes from the painter.
    QCOMPARE(int(r->chart.GetDisplayCount()), entries);
  }

  void frameAndEmptyChart() {
    // No values at all: the drawing still reports 1 and leaves the frame with a message in it.
    auto r = Record({}, 1);
    QCOMPARE(r->result, 1);
    const std::vector<Draw>& draws = r->draws();
    for (const Draw* d : Of(draws, Draw::Line)) QVERIFY2(d->line.x1() != 490, "legend separator drawn");
    QVERIFY(Of(draws, Draw::Path).empty());
    QFont bold8 = Pinned();
    bold8.setWeight(QFont::Bold);
    bold8.setPointSize(8);
    const QFontMetrics metrics(bold8, r->device.get());
    // The half width is an integer division, as the expected position must match within 0.01 px: a
    // text 125 px wide starts at 400 - 62 = 338.
    const Draw* empty = TextAt(draws, 400 - metrics.horizontalAdvance("NO DATA TO DISPLAY") / 2, 200);
    QVERIFY(empty != nullptr);
    QCOMPARE(empty->text, QString("NO DATA TO DISPLAY"));
    QCOMPARE(empty->pen.color(), QColor("#606060"));
    QCOMPARE(empty->font.weight(), QFont::Bold);
    QCOMPARE(empty->font.pointSize(), 8);
    // Header centred on baseline 20, bold 10 pt; footer at (6, 393), 8 pt.
    QFont bold10 = bold8;
    bold10.setPointSize(10);
    const QString title = "Disk Space Usage Per Host";
    const Draw* header = TextAt(draws, 400 - QFontMetrics(bold10, r->device.get()).horizontalAdvance(title) / 2, 20);
    QVERIFY(header != nullptr);
    QCOMPARE(header->text, title);
    QCOMPARE(header->pen.color(), QColor("#203060"));
    const Draw* footer = TextAt(draws, 6, 393);
    QVERIFY(footer != nullptr);
    QCOMPARE(footer->pen.color(), QColor("#304050"));
    QCOMPARE(footer->font.weight(), QFont::Normal);
    // Outline, header line, footer line and the two bands.
    bool outline = false, headerLine = false, footerLine = false, band = false, footerBand = false;
    for (const Draw& d : draws) {
      if (d.kind == Draw::Rect) {
        // A 1 px outline of 799 x 399 covers the full 800 x 400 pixels. The bands fit inside it:
        // the header's fills rows 1 to 29 above the line at 30, the footer's rows 380 to 398 below
        // the line at 379.
        outline |= d.rect == QRectF(0, 0, 799, 399) && d.brush.style() == Qt::NoBrush;
        band |= d.rect == QRectF(1, 1, 798, 29) && Stop(d.brush, 1) == "#CBE0F0";
        footerBand |= d.rect == QRectF(1, 380, 798, 19) && d.brush.color() == QColor("#EEF0F2");
      } else if (d.kind == Draw::Line) {
        headerLine |= d.line == QLineF(0, 30, 799, 30);
        footerLine |= d.line == QLineF(0, 379, 799, 379);
      }
    }
    QVERIFY(outline);
    QVERIFY(headerLine);
    QVERIFY(footerLine);
    QVERIFY(band);
    QVERIFY(footerBand);
  }
};

// Creates the application object before the tests run, which fonts and their metrics need. The
// .moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstChartPainterRecord)
#include "tst_chart_painter_record.moc"
