// The history chart picture and its dialog: geometry of the line, points,
// grid and statistics on a recording device, raster colours on an image,
// the empty picture, the print size; the dialog's list, filters, hosts,
// chart options, copy and print over a local report view.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QtTest>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>
#include <string>

#include "libplinth/KVX_Format.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "qvconsole/reportsui/KVX_SizeHistoryDlg.h"
#include "qvconsole/reportsui/KVX_SizeHistoryDraw.h"
#include "tests/common/gui_script.h"
#include "tests/common/recording_paint_device.h"
#include "tests/qvconsole/report_view_fixture.h"

namespace {

// Passed to Draw as the background and also expected back as a result: the statistics column
// samples as #F4F4F4, and the dialog's own pixmap must show this colour when its row has nothing
// to draw. Changing it breaks those checks.
const QColor kBackground("#f4f4f4");

// Null when the analysis produced no chart. Draw takes a null chart as valid input and paints its
// no-data text, so an empty view shows up as failed geometry checks, while tests that use the
// chart directly need the list filled.
KVX_SizeHistoryChart* FirstChart(KVX_SizeReportView* view) {
  return view->GetHistoryCharts()->GetHead() ? view->GetHistoryCharts()->GetHead()->GetPayload() : nullptr;
}

// A view with one chart of these space values (files = value / 10).
void FillValues(KVX_SizeReportView* view, const std::vector<uint64_t>& values) {
  // Host, signature, inputs and label are the same for all the reports, because the tests expect
  // one chart holding the whole series. Dates repeat after the fourth value, so a longer series
  // has several reports with the same date and time.
  static const char* const kDates[] = {"2024-05-01", "2024-05-02", "2024-05-03", "2024-05-04"};
  std::vector<FixtureReport> reports;
  for (size_t i = 0; i < values.size(); ++i)
    reports.push_back({"alpha", "sig", "/data", "nightly", static_cast<uint32_t>(values[i] / 10), values[i],
                       kDates[i % 4], "10:00:00"});
  AddFixtureReports(view, reports);
  // AddFixtureReports supplies the reports and this analysis builds the history charts from them,
  // so FirstChart is of use after this call.
  view->AnalyzeReports(nullptr, KVX_VIEW_ANALYSIS_HISTORY);
}

// Expected texts go through the same formatter as the rest of the program, so the tests check
// which value stands where and do not fix the wording of sizes.
QString Size(uint64_t value) {
  char buffer[64];
  return QString::fromUtf8(KVX_FormatSize(value, buffer, sizeof buffer));
}

bool Near(const QPointF& a, const QPointF& b) { return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01; }
// Two lines are equal when their ends match in either order, so a test need not know from which
// end the picture draws a line.
bool Near(const QLineF& a, const QLineF& b) {
  return (Near(a.p1(), b.p1()) && Near(a.p2(), b.p2())) || (Near(a.p1(), b.p2()) && Near(a.p2(), b.p1()));
}
// Compares channel by channel and ignores alpha. The tolerance is the largest difference allowed
// in one channel: #F4F4F4 against #F1F4F4 passes with the default of 3, against #F0F4F4 it fails.
bool Close(QRgb a, const QColor& b, int tolerance = 3) {
  return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
         std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// The area under the line is recorded as a path too, so the brush tells them apart: points are
// filled with solid #4060A0, the area with #E0E8F0. The drawing order is kept, and the tests rely
// on it when they index the points from left to right.
std::vector<RecordedOp> Points(const RecordingPaintEngine& engine) {
  std::vector<RecordedOp> out;
  for (const RecordedOp& op : engine.Of(RecordedOp::Path))
    if (op.brush.color() == QColor("#4060A0") && op.brush.style() == Qt::SolidPattern) out.push_back(op);
  return out;
}
// Selects by pen colour, which is how the tests separate the value line, the grid and the frame.
// The result is in drawing order, so the first entry for #4060A0 is the leftmost segment.
std::vector<QLineF> LinesIn(const RecordingPaintEngine& engine, const QColor& colour) {
  std::vector<QLineF> out;
  for (const RecordedOp& op : engine.Of(RecordedOp::Line))
    if (op.pen.color() == colour) out.push_back(op.line);
  return out;
}
bool HasLine(const std::vector<QLineF>& lines, const QLineF& line) {
  for (const QLineF& l : lines)
    if (Near(l, line)) return true;
  return false;
}

// Prints into a PDF file on a page 1000 device pixels wide, portrait.
class PdfPrintScript : public GuiScript {
 public:
  explicit PdfPrintScript(const QString& path) : m_path(path) {}
  QString printTitle;
  // Stands in for the user's answer to the print dialog. At 72 dots per inch one point is one
  // pixel, and with the full page in use no margin is taken off, so 1000 points give a picture
  // 1000 pixels wide.
  int OnPrint(QPrinter& printer, const QString& title) override {
    printTitle = title;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_path);
    printer.setResolution(72);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QSizeF(1000, 1400), QPageSize::Point));
    printer.setPageOrientation(QPageLayout::Portrait);
    return 1;
  }

 private:
  QString m_path;
};

// Runs pdftotext with "-" as its output, so the text arrives through the pipe. Its error output is
// dropped: if the tool is absent or cannot read the file the result is an empty string, and the
// caller's contains() checks fail.
QString PdfText(const QString& path) {
  QString out;
  FILE* pipe = popen(("pdftotext '" + path.toStdString() + "' - 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  std::string text;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return QString::fromStdString(text);
}

// A shown dialog over the three-chart view.
struct HistoryDialog {
  // The dialog works on this view through a pointer. The destructor body deletes the dialog before
  // the members are destroyed, so the view outlives it; the three widget pointers below belong to
  // the dialog and end with it.
  KVX_SizeReportView view{nullptr, 0};
  KVX_SizeHistoryDlg* dialog = nullptr;
  QTreeWidget* charts = nullptr;
  QTreeWidget* hosts = nullptr;
  QLabel* picture = nullptr;

  // The lists are filled before the window is shown, and it must be shown before Click is used,
  // because Click takes its position from the laid-out rows.
  HistoryDialog() {
    FillHistoryView(&view);
    dialog = new KVX_SizeHistoryDlg(nullptr, nullptr, nullptr, &view);
    dialog->FillDialog();
    dialog->show();
    charts = dialog->findChild<QTreeWidget*>("charts");
    hosts = dialog->findChild<QTreeWidget*>("hosts");
    picture = dialog->findChild<QLabel*>("chart");
  }
  ~HistoryDialog() { delete dialog; }

  // Reads the rows as the list holds them now, so it reflects the current filters; a list filtered
  // down to nothing gives an empty QStringList.
  QStringList Column(int column) const {
    QStringList out;
    for (int i = 0; i < charts->topLevelItemCount(); ++i) out << charts->topLevelItem(i)->text(column);
    return out;
  }
  // The texts the dialog draws now.
  QStringList Draw() {
    // Draws on a separate recording device and leaves the label's pixmap alone, so the texts can
    // be read without depending on the size of the window.
    RecordingPaintDevice device(800, 400);
    QPainter painter(&device);
    dialog->DrawChart(&painter, 800, 400, kBackground);
    painter.end();
    QStringList texts;
    for (const RecordedOp& op : device.Engine().Of(RecordedOp::Text)) texts << op.text;
    return texts;
  }
  // Four pixels into the section is enough to hit the check box when column is 0. The section
  // position counts from the start of the header, so it matches the viewport as long as the list
  // is not scrolled sideways.
  void Click(QTreeWidget* list, int row, int column) {
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    const int x = list->header()->sectionPosition(column) + 4;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, rect.center().y()));
  }
};

}  // namespace

// Tests the drawing first without a dialog, through recorded operations and pixels, then the
// dialog that uses it. The slots build their own views and dialogs, so charts, filters and titles
// changed in one do not reach the next; what they share is the application font.
class TstHistoryChart : public QObject {
  Q_OBJECT

 private slots:
  // Text widths decide where the statistics values start and how the dialog is laid out, so the
  // font is set once before any test measures them.
  void initTestCase() { QApplication::setFont(QFont("DejaVu Sans", 9)); }

  void drawsLinePointsGridAndStatistics() {
    KVX_SizeReportView view(nullptr, 0);
    FillValues(&view, {100, 200, 400});
    RecordingPaintDevice device(800, 400);
    {
      // The painter lives in its own block so that it has ended before the recorded operations are
      // read.
      QPainter painter(&device);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(FirstChart(&view), 0, &painter, 800, 400, kBackground), 1);
    }
    const RecordingPaintEngine& engine = device.Engine();

    // Points as chords over the whole circle, joined by lines.
    const std::vector<RecordedOp> points = Points(engine);
    QCOMPARE(points.size(), size_t(3));
    // The plot runs from x 20 to 590 and from y 360 (zero) up to y 50 (maximum). Value 100 of 400
    // lies at 360 - 310 * 100 / 400 = 282.5; the 4 by 4 chord starts two pixels left and above,
    // cut to whole pixels: (18, 280). Value 200 gives y 205 and so (303, 203).
    const QRectF chords[] = {{18, 280, 4, 4}, {303, 203, 4, 4}, {588, 48, 4, 4}};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(points[i].rect, chords[i]);
      QVERIFY(points[i].antialias);
      QCOMPARE(points[i].pen.width(), 2);
    }
    const std::vector<QLineF> line = LinesIn(engine, QColor("#4060A0"));
    QCOMPARE(line.size(), size_t(2));
    // The line keeps the fraction that the chords lose: it starts at 282.5, although the first
    // chord is placed by whole pixels.
    QVERIFY(Near(line[0], QLineF(20, 282.5, 305, 205)));
    QVERIFY(Near(line[1], QLineF(305, 205, 590, 50)));

    // Grid, axis and top line; the verticals from the end points to the top line.
    const std::vector<QLineF> grid = LinesIn(engine, QColor("#C0C8D8"));
    // The axis at y 360 reaches four pixels past the plot on both sides, and the ticks go four
    // pixels below it. The top line lies at y 49, one pixel above the maximum, so the vertical at
    // the last point is just one pixel long.
    for (const QLineF& expected : {QLineF(16, 360, 594, 360), QLineF(20, 49, 590, 49), QLineF(20, 360, 20, 364),
                                   QLineF(590, 360, 590, 364), QLineF(20, 282.5, 20, 49), QLineF(590, 50, 590, 49)})
      QVERIFY2(HasLine(grid, expected), qPrintable(QString("%1,%2 %3,%4").arg(expected.x1()).arg(expected.y1())
                                                       .arg(expected.x2()).arg(expected.y2())));

    // The filled area under the line: dotted outline from the first point
    // down to the baseline.
    bool area = false;
    for (const RecordedOp& op : engine.Of(RecordedOp::Path))
      if (op.brush.color() == QColor("#E0E8F0")) {
        area = true;
        QCOMPARE(op.pen.style(), Qt::DotLine);
        // From x 20 to 590 and from the maximum at y 50 down to the axis at y 360, which makes 570
        // by 310.
        QCOMPARE(op.rect, QRectF(20, 50, 570, 310));
      }
    QVERIFY(area);

    // Zero marks at both ends of the axis.
    std::vector<QPointF> zeros;
    for (const RecordedOp& op : engine.Of(RecordedOp::Text))
      if (op.text == "0") zeros.push_back(op.pos);
    QCOMPARE(zeros.size(), size_t(2));
    QCOMPARE(zeros[0], QPointF(7, 364));
    QCOMPARE(zeros[1], QPointF(600, 364));
    // The maximum stands five pixels above the top line. The same text is drawn again in the
    // statistics, for the last and the maximum value, so this expects FindText to give the one on
    // the scale.
    QCOMPARE(engine.FindText(Size(400))->pos, QPointF(20, 44));

    // Statistics: labels at x 630, values in one column from x 690 on, clear
    // of the widest label, bold beside a label.
    const RecordedOp* lastLabel = engine.FindText("Last Value:");
    QVERIFY(lastLabel != nullptr);
    double valueX = 0;
    // The value column moves with the widest label, so its x is taken from the picture: the text
    // on the same line to the right of "Last Value:". If there is none, valueX stays 0 and the
    // check below fails.
    for (const RecordedOp& op : engine.Of(RecordedOp::Text))
      if (op.pos.y() == lastLabel->pos.y() && op.pos.x() > lastLabel->pos.x()) valueX = op.pos.x();
    QVERIFY(valueX >= 690);
    // A row lies at y 56 + 14 * row, so "Average:" in row 11 is at 210. The average is 700 / 3
    // with the fraction cut off, 233. The gaps after rows 0 and 4 leave room for the date rows.
    const struct {
      const char* label;
      int row;
      QString value;
    } rows[] = {
        {"Last Value:", 0, Size(400)}, {"First Value:", 4, Size(100)}, {"Max Value:", 8, Size(400)},
        {"Min Value:", 9, Size(100)},  {"Average:", 11, Size(233)},
    };
    for (const auto& row : rows) {
      const RecordedOp* label = engine.FindText(row.label);
      QVERIFY2(label != nullptr, row.label);
      QCOMPARE(label->pos, QPointF(630, 56 + 14 * row.row));
      // Measured with the font and device the label was drawn with; a width from the screen's
      // metrics could differ from the recorded one.
      QVERIFY2(630 + QFontMetrics(label->font, &device).horizontalAdvance(label->text) < valueX, row.label);
      // Without this flag a missing value would pass unnoticed, since the comparisons inside the
      // loop run just for a text at the expected position.
      bool found = false;
      for (const RecordedOp& op : engine.Of(RecordedOp::Text))
        if (op.pos == QPointF(valueX, 56 + 14 * row.row)) {
          found = true;
          QCOMPARE(op.text, row.value);
          QVERIFY(op.font.bold());
        }
      QVERIFY2(found, row.label);
    }
    // The date rows under a label are plain.
    const RecordedOp* date = engine.FindText("2024-05-03");
    QVERIFY(date != nullptr);
    QCOMPARE(date->pos, QPointF(valueX, 56 + 14));
    QVERIFY(!date->font.bold());
  }

  void rasterColoursOfThePicture() {
    KVX_SizeReportView view(nullptr, 0);
    FillValues(&view, {100, 200, 400});
    QImage image(800, 400, QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    {
      QPainter painter(&image);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(FirstChart(&view), 0, &painter, 800, 400, kBackground), 1);
    }
    // The samples keep away from antialiased edges. At x 400 the line is near y 153, so y 300
    // falls in the filled area and y 100 in the white plot above it. The others lie in the
    // statistics column, the footer band and on the frame line at y 30.
    const struct {
      int x, y;
      const char* colour;
    } samples[] = {{400, 300, "#E0E8F0"}, {400, 100, "#FFFFFF"}, {700, 300, "#F4F4F4"},
                   {790, 390, "#EEF0F2"}, {5, 30, "#A0A0A0"}};
    for (const auto& s : samples)
      QVERIFY2(Close(image.pixel(s.x, s.y), QColor(s.colour)),
               qPrintable(QString("(%1, %2) is %3").arg(s.x).arg(s.y).arg(QColor(image.pixel(s.x, s.y)).name())));
  }

  // A raster picture stamps one rendered chord per point; a recorded
  // picture played onto the same image draws every chord: the pixels agree
  // (a played-back antialiased line may differ by a few levels).
  void stampedPointsMatchDrawnChords() {
    KVX_SizeReportView view(nullptr, 0);
    // Twelve values put the points 570 / 11 = 51.8 pixels apart, and 230 lies at y 181.75, so
    // stamping is tried at fractional positions. The 0 and the 400 cover both ends of the scale.
    FillValues(&view, {100, 230, 170, 400, 90, 310, 305, 0, 275, 333, 120, 60});
    // A new QImage has undefined contents, so the comparison depends on Draw painting the whole
    // compared area in both images.
    QImage stamped(800, 400, QImage::Format_RGB32);
    QImage drawn(800, 400, QImage::Format_RGB32);
    {
      QPainter painter(&stamped);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(FirstChart(&view), 0, &painter, 800, 400, kBackground), 1);
    }
    // QPicture stores the drawing commands instead of pixels. Its painter has to end before the
    // picture is played back, hence the separate block.
    QPicture picture;
    {
      QPainter painter(&picture);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(FirstChart(&view), 0, &painter, 800, 400, kBackground), 1);
    }
    {
      QPainter painter(&drawn);
      painter.drawPicture(0, 0, picture);
    }
    int differing = 0;
    // The window covers the plot (x 20 to 590, y 50 to 360) with the full chords at its edges and
    // leaves out the header, the statistics and the footer.
    for (int y = 40; y < 370; ++y)
      for (int x = 10; x < 600; ++x)
        if (!Close(stamped.pixel(x, y), QColor(drawn.pixel(x, y)), 8)) ++differing;
    QCOMPARE(differing, 0);
  }

  void emptyPictureSaysNoData() {
    RecordingPaintDevice device(800, 400);
    QFont bold;
    {
      QPainter painter(&device);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(nullptr, 0, &painter, 800, 400, kBackground), 1);
    }
    const RecordingPaintEngine& engine = device.Engine();
    const RecordedOp* text = engine.FindText("NO DATA TO DISPLAY");
    QVERIFY(text != nullptr);
    QVERIFY(text->font.bold());
    QCOMPARE(text->font.pointSize(), 8);
    QCOMPARE(text->pen.color(), QColor("#606060"));
    // Whole-number width and whole-number halving, as in the expected position, keep an odd width
    // from shifting it by half a pixel. The text is centred on the full 800 pixels, because no
    // statistics column is set aside without a chart.
    const int width = QFontMetrics(text->font, &device).horizontalAdvance("NO DATA TO DISPLAY");
    QCOMPARE(text->pos, QPointF(400 - width / 2, 200));
    // Frame and bands only: no column separator, no plot.
    QVERIFY(Points(engine).empty());
    QVERIFY(LinesIn(engine, QColor("#C0C8D8")).empty());
    // With a chart this separator stands 190 pixels from the right edge, at x 610 here, so its
    // absence shows that the picture was not divided.
    QVERIFY(!HasLine(LinesIn(engine, QColor("#A0A0A0")), QLineF(610, 30, 610, 399)));
    // The background has to be the first rectangle drawn and cover everything; drawn later, it
    // would hide the frame and the text.
    QCOMPARE(engine.Of(RecordedOp::Rect).front().brush.color(), kBackground);
    QCOMPARE(engine.Of(RecordedOp::Rect).front().rect, QRectF(0, 0, 800, 400));
  }

  // Charts of unusual data: every point where the chart's scale puts it, no division
  // by zero, and the file mode's texts.
  void edgeCasesOfTheData() {
    {  // all 0: on the baseline
      // The maximum is 0 here, so it cannot serve as a divisor. The points belong on the axis at y
      // 360, which puts the top of their chords at 358.
      KVX_SizeReportView view(nullptr, 0);
      FillValues(&view, {0, 0, 0});
      RecordingPaintDevice device(800, 400);
      QPainter painter(&device);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(FirstChart(&view), 0, &painter, 800, 400, kBackground), 1);
      painter.end();
      const std::vector<RecordedOp> points = Points(device.Engine());
      QCOMPARE(points.size(), size_t(3));
      for (const RecordedOp& p : points) QCOMPARE(p.rect.top(), 358.0);
    }
    {  // one report (a local copy may hold one): one point at the left edge, no line
      KVX_SizeReportView view(nullptr, 0);
      FillValues(&view, {300, 100});
      // Two reports are analysed and the tail one is then removed. The one left is its own
      // maximum, so it lies at (20, 50) whatever its value, and the chord starts at (18, 48). With
      // a single point there is no interval to divide the width by.
      QVERIFY(FirstChart(&view)->GetReports()->DeleteTailItem());
      RecordingPaintDevice device(800, 400);
      QPainter painter(&device);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(FirstChart(&view), 0, &painter, 800, 400, kBackground), 1);
      painter.end();
      const std::vector<RecordedOp> points = Points(device.Engine());
      QCOMPARE(points.size(), size_t(1));
      QCOMPARE(points[0].rect, QRectF(18, 48, 4, 4));
      QVERIFY(LinesIn(device.Engine(), QColor("#4060A0")).empty());
    }
    {  // mode 1: counts of files
      // FillValues gives 10, 20 and 40 files for these sizes, so the scale shows "40 Files" in
      // place of the size and the average is taken over the counts.
      KVX_SizeReportView view(nullptr, 0);
      FillValues(&view, {100, 200, 400});
      RecordingPaintDevice device(800, 400);
      QPainter painter(&device);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(FirstChart(&view), 1, &painter, 800, 400, kBackground), 1);
      painter.end();
      const RecordingPaintEngine& engine = device.Engine();
      QVERIFY(engine.FindText("40 Files") != nullptr);
      QCOMPARE(engine.FindText("40 Files")->pos, QPointF(20, 44));
      for (int row : {0, 4, 8, 9, 11}) {
        bool found = false;
        // Labels start at x 630 and values at 690 or beyond, so the x limit picks the value out of
        // a row that holds both.
        for (const RecordedOp& op : engine.Of(RecordedOp::Text))
          if (op.pos.y() == 56 + 14 * row && op.pos.x() >= 690) found = op.text.endsWith(" Files");
        QVERIFY2(found, qPrintable(QString::number(row)));
      }
      QVERIFY(engine.FindText("23 Files") != nullptr);  // 70 / 3
    }
  }

  void printedPictureFollowsThePage() {
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(72);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QSizeF(1000, 1400), QPageSize::Point));
    printer.setPageOrientation(QPageLayout::Portrait);
    // In portrait the picture takes the page width and 600 of the 1400 pixels of height; in
    // landscape it takes the whole page.
    QCOMPARE(KVX_SizeHistoryDraw::PrintSize(printer), QSize(1000, 600));
    printer.setPageOrientation(QPageLayout::Landscape);
    QCOMPARE(KVX_SizeHistoryDraw::PrintSize(printer), QSize(1400, 1000));

    // The portrait picture: statistics from x 810, plot to x 790.
    KVX_SizeReportView view(nullptr, 0);
    FillValues(&view, {100, 400});
    RecordingPaintDevice device(1000, 600);
    QPainter painter(&device);
    QCOMPARE(KVX_SizeHistoryDraw::Draw(FirstChart(&view), 0, &painter, 1000, 600, Qt::white), 1);
    painter.end();
    // The right-hand parts keep their distance from the right edge: the separator is at 1000 - 190
    // = 810, the plot ends 20 pixels before it and the labels start 20 pixels after it. The last
    // point is the maximum, at (790, 50), so its chord starts at (788, 48).
    QVERIFY(HasLine(LinesIn(device.Engine(), QColor("#A0A0A0")), QLineF(810, 30, 810, 599)));
    QVERIFY(HasLine(LinesIn(device.Engine(), QColor("#C0C8D8")), QLineF(20, 49, 790, 49)));
    QCOMPARE(Points(device.Engine()).back().rect, QRectF(788, 48, 4, 4));
    QCOMPARE(device.Engine().FindText("Last Value:")->pos, QPointF(830, 56));
  }
  void dialogListsAndFiltersCharts() {
    HistoryDialog h;
    // Charts come in the order of their first reports.
    QCOMPARE(h.Column(2), QStringList({"alpha", "beta", "alpha"}));
    QCOMPARE(h.Column(3), QStringList({"3", "2", "2"}));
    // The period shows dates when the reports span several days. The third chart has its reports
    // on one day, so that day is named once and followed by the times.
    QCOMPARE(h.Column(4), QStringList({"2024-05-01 - 2024-05-03", "2024-05-01 - 2024-05-05",
                                       "2024-05-04 08:00:00 - 09:30:00"}));
    QCOMPARE(h.Column(5), QStringList({"/data", "/data", "/home"}));
    // Filling the dialog selects the first row, so there is a chart to draw before the user clicks
    // anything.
    QVERIFY(h.charts->topLevelItem(0)->isSelected());

    auto* inputs = h.dialog->findChild<QComboBox*>("inputs");
    auto* labels = h.dialog->findChild<QComboBox*>("labels");
    QCOMPARE(inputs->itemText(0), QString("All Disks and Directories"));
    QCOMPARE(labels->itemText(0), QString("All Report Labels"));
    // The two filters apply together. "/home" leaves the chart labelled Home; adding "nightly"
    // leaves none; going back to entry 0 of the inputs keeps the label filter, so the two nightly
    // charts return.
    inputs->setCurrentIndex(inputs->findText("/home"));
    QCOMPARE(h.Column(1), QStringList({"Home"}));
    labels->setCurrentIndex(labels->findText("nightly"));
    QCOMPARE(h.Column(1), QStringList());  // no chart is /home and nightly
    QVERIFY(h.Draw().contains("NO DATA TO DISPLAY"));
    inputs->setCurrentIndex(0);
    QCOMPARE(h.Column(2), QStringList({"alpha", "beta"}));

    // Hosts: a single click toggles only on the check box column; then all off.
    labels->setCurrentIndex(0);
    h.Click(h.hosts, 1, 1);
    QCOMPARE(h.Column(2), QStringList({"alpha", "beta", "alpha"}));
    // Row 1 is beta: clearing its box takes the one beta chart out and leaves both of alpha's.
    h.Click(h.hosts, 1, 0);
    QCOMPARE(h.Column(2), QStringList({"alpha", "alpha"}));
    QCOMPARE(h.hosts->topLevelItem(1)->checkState(0), Qt::Unchecked);
    h.dialog->UnselectAllHosts();
    QCOMPARE(h.Column(1), QStringList());
    QVERIFY(h.Draw().contains("NO DATA TO DISPLAY"));
    // The list widget is not enough: the choice must also have reached the hosts of the view.
    for (auto* item = h.view.GetHosts()->GetHead(); item != nullptr; item = item->GetNext())
      QVERIFY(!item->GetPayload()->IsSelected());
    // The check box of a row that is not selected.
    QVERIFY(h.hosts->selectedItems().isEmpty());
    h.Click(h.hosts, 0, 0);
    QCOMPARE(h.Column(2), QStringList({"alpha", "alpha"}));
    QCOMPARE(h.hosts->topLevelItem(0)->checkState(0), Qt::Checked);
    h.dialog->SelectAllHosts();
    QCOMPARE(h.Column(2), QStringList({"alpha", "beta", "alpha"}));
  }

  void chartOptionsSetTheHeaderUntilTheNextClick() {
    HistoryDialog h;
    const QString title = "Disk Space Usage History - Nightly";
    QVERIFY(h.Draw().contains(title));
    QString shown;
    {
      GuiScript script;
      // The answer is queued before ChartOptions is called, because the dialog has been opened and
      // closed by the time that call returns. The handler notes the offered header before it
      // overwrites it.
      script.ExpectDialog("KVX_SizeChartOptionsDlg", "Chart Options", [&shown](QDialog& d) {
        shown = d.findChild<QLineEdit*>("header")->text();
        d.findChild<QLineEdit*>("header")->setText("Quarterly review");
        d.findChild<QLineEdit*>("footer")->setText("Prepared by IT");
        return KVX_DialogHandler::Accept;
      });
      h.dialog->ChartOptions();
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
    QCOMPARE(shown, title);
    QStringList drawn = h.Draw();
    QVERIFY(drawn.contains("Quarterly review"));
    QVERIFY(drawn.contains("Prepared by IT"));
    // Clicking a chart row puts the chart's own title back in place of the typed header.
    h.Click(h.charts, 0, 1);
    drawn = h.Draw();
    QVERIFY(drawn.contains(title));
    QVERIFY(drawn.contains("Prepared by IT"));  // the footer stays

    // Cancel changes nothing; a header past 259 bytes is taken whole.
    {
      // Both answers are queued in one script and used in order: the first ChartOptions call is
      // cancelled, the second accepted. The drawing between the two calls shows that the cancelled
      // text was dropped.
      GuiScript script;
      script.ExpectDialog("KVX_SizeChartOptionsDlg", "Chart Options", [](QDialog& d) {
        d.findChild<QLineEdit*>("header")->setText("ignored");
        return KVX_DialogHandler::Reject;
      });
      // 150 two-byte characters: 300 bytes.
      script.ExpectDialog("KVX_SizeChartOptionsDlg", "Chart Options", [](QDialog& d) {
        d.findChild<QLineEdit*>("header")->setText(QString(150, QChar(0xE9)));
        return KVX_DialogHandler::Accept;
      });
      h.dialog->ChartOptions();
      QVERIFY(h.Draw().contains(title));
      h.dialog->ChartOptions();
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
    KVX_SizeHistoryChart* chart = FirstChart(&h.view);
    // Copied as bytes because the limit counts UTF-8 bytes, not characters: the title has 150
    // characters and must have 300 bytes.
    const QByteArray stored(chart->GetTitle());
    QCOMPARE(stored.size(), 300);
    QCOMPARE(QString::fromUtf8(stored), QString(150, QChar(0xE9)));
  }

  // The chart's lines are its whole: a footer of the server's longer than
  // 260 characters is offered and given back as it is; 8,191 bytes of letters
  // of one, three and four bytes are taken, a letter more is refused by name
  // with the window kept open.
  void chartOptionsLinesToTheirLimit_data() {
    // The rows with an empty refusal expect the text to be taken whole; the others name the exact
    // message. The column also chooses the path through the test, including whether a warning box
    // is expected.
    QTest::addColumn<int>("line");  // 0 header, 1 footer, -1 none typed
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("server's footer untouched") << -1 << QString() << "";
    QTest::newRow("header 8191 x 1") << 0 << QString(8191, 'h') << "";
    // 2730 * 3 + 1 = 8191 bytes fill the limit exactly; the last letter brings it to 8194. A check
    // that counted characters would let these 2732 through.
    QTest::newRow("header 2730 x 3 + 1 + 3") << 0 << three.repeated(2730) + "h" + three
                                             << "The chart header is too long: at most 8,191 bytes.";
    // 2047 * 4 + 3 = 8191 bytes, just accepted, while the next row's 2048 * 4 = 8192 is one byte
    // over. In a QString these letters take two units each, so size() gives neither the bytes nor
    // the letters.
    QTest::newRow("footer 2047 x 4 + 3") << 1 << four.repeated(2047) + "fff" << "";
    QTest::newRow("footer 2048 x 4") << 1 << four.repeated(2048)
                                     << "The chart footer is too long: at most 8,191 bytes.";
  }
  void chartOptionsLinesToTheirLimit() {
    QFETCH(int, line);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    HistoryDialog h;
    KVX_SizeHistoryChart* chart = FirstChart(&h.view);
    // The repeated folder is 7 QString units and 12 UTF-8 bytes long, so 60 of them make 420 units
    // and 720 bytes: past 260 by either count, yet far below 8,191.
    const QString footer = "Date: 2026-12-15 | Time: 10:00:00 | Host: alpha | Dirs: " +
                           QString::fromUcs4(U"/d\u00e9p\u20ac\U0001F600").repeated(60) + " | Label: Nightly";
    QVERIFY(footer.size() > 260);
    chart->SetFooter(footer.toUtf8().constData());
    // Kept as an own copy, so it still holds the old title after the dialog has changed the chart.
    const QString title = QString::fromUtf8(chart->GetTitle());
    bool openAfterOk = false;
    GuiScript script;
    script.ExpectDialog("KVX_SizeChartOptionsDlg", "Chart Options", [&](QDialog& d) {
      if (line >= 0) d.findChild<QLineEdit*>(line == 0 ? "header" : "footer")->setText(text);
      // The dialog is on this thread, so accept has returned, and a warning box has been answered,
      // before the visibility is read. A dialog still open was refused and must be closed with
      // Reject, or ChartOptions would not return.
      QMetaObject::invokeMethod(&d, "accept");
      openAfterOk = d.isVisible();
      return openAfterOk ? KVX_DialogHandler::Reject : KVX_DialogHandler::Accept;
    });
    if (!refusal.isEmpty()) script.ExpectBox("Warning", QMessageBox::Ok);
    h.dialog->ChartOptions();
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    if (!refusal.isEmpty()) {
      QVERIFY(openAfterOk);
      QCOMPARE(script.Boxes().value(0).text, refusal);
      // A refusal followed by cancel leaves both lines as they were, including the one that was
      // not edited.
      QCOMPARE(QString::fromUtf8(chart->GetTitle()), title);
      QCOMPARE(QString::fromUtf8(chart->GetFooter()), footer);
      return;
    }
    QVERIFY(!openAfterOk);
    // The line that was typed changes and the other keeps its text. For the row with -1 both stay,
    // which shows that the long footer passes through the edit field uncut.
    QCOMPARE(QString::fromUtf8(chart->GetTitle()), line == 0 ? text : title);
    QCOMPARE(QString::fromUtf8(chart->GetFooter()), line == 1 ? text : footer);
  }

  // A footer wider than the picture is drawn with its start (date, time,
  // host) and its end (the label) and "…" between them, inside the band.
  void longFooterKeepsItsStartAndEnd() {
    KVX_SizeReportView view(nullptr, 0);
    FillValues(&view, {100, 200});
    KVX_SizeHistoryChart* chart = FirstChart(&view);
    const QString start = "Date: 2026-12-15 | Time: 10:00:00 | Host: alpha";
    const QString end = "| Label: Nightly Docs";
    // 400 folders make 2800 QString units, far wider than 800 pixels, so the footer cannot be
    // drawn whole.
    const QString dirs = QString::fromUcs4(U"/d\u00e9p\u20ac\U0001F600").repeated(400);
    const QString footer = start + " | Dirs: " + dirs + " " + end;
    chart->SetFooter(footer.toUtf8().constData());

    RecordingPaintDevice device(800, 400);
    {
      QPainter painter(&device);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(chart, 0, &painter, 800, 400, kBackground), 1);
    }
    QString drawn;
    QFont font;
    // If no text begins with the date, drawn stays empty and the check after the loop fails.
    for (const RecordedOp& op : device.Engine().Of(RecordedOp::Text))
      if (op.text.startsWith("Date: ")) {
        drawn = op.text;
        font = op.font;
      }
    QVERIFY2(drawn.startsWith(start) && drawn.endsWith(end) && drawn.contains(QChar(0x2026)), qPrintable(drawn));
    // The 12 pixels are a margin of 6 on either side, the same limits (6 and 794) that the pixel
    // checks below use.
    QVERIFY(QFontMetrics(font, &device).horizontalAdvance(drawn) <= 800 - 12);

    // On a raster picture the band's text ends inside the frame, and its
    // right part holds the end.
    QImage image(800, 400, QImage::Format_RGB32);
    {
      QPainter painter(&image);
      QCOMPARE(KVX_SizeHistoryDraw::Draw(chart, 0, &painter, 800, 400, kBackground), 1);
    }
    // Looks for dark pixels in the rows of the footer band. The limit is strictly below 160, the
    // grey of the #A0A0A0 frame, so the frame does not count as text and neither does the light
    // band.
    auto inked = [&image](int fromX, int toX) {
      for (int y = 381; y < 398; ++y)
        for (int x = fromX; x < toX; ++x)
          if (qGray(image.pixel(x, y)) < 160) return true;
      return false;
    };
    QVERIFY(inked(6, 60));
    QVERIFY(inked(700, 794));
    // The strip between the text's right limit and the frame has to stay free; ink here would mean
    // the footer ran past its band.
    QVERIFY(!inked(795, 799));
  }

  // Opened at its own (and least) size, the window shows the chart at once,
  // drawn at what the layout gave its picture, also when the command's
  // inputs and label are long texts (the combo boxes that offer them keep
  // their column's width).
  void drawsAtItsOwnSize() {
    KVX_SizeReportView view(nullptr, 0);
    const char* inputs = "/srv/projects/engineering/releases/nightly-builds, /home/shared/finance/archive";
    const char* label = "Engineering Release Builds and Finance Archive (nightly)";
    AddFixtureReports(&view, {{"alpha", "sig", inputs, label, 10, 1000, "2024-05-01", "10:00:00"},
                              {"alpha", "sig", inputs, label, 12, 1500, "2024-05-02", "10:00:00"}});
    view.AnalyzeReports(nullptr, KVX_VIEW_ANALYSIS_HISTORY);
    // Declared after the view, so it is destroyed before the view it points to.
    KVX_SizeHistoryDlg dialog(nullptr, nullptr, nullptr, &view);
    dialog.FillDialog();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(800, 453));
    auto* picture = dialog.findChild<QLabel*>("chart");
    // The picture can be drawn once the layout has given the label its size, which takes turns of
    // the event loop, so the test waits instead of reading the pixmap right after show().
    QVERIFY2(QTest::qWaitFor([&] { return !picture->pixmap().isNull(); }, 5000),
             qPrintable(QString("picture label %1 x %2").arg(picture->width()).arg(picture->height())));
    // The pixmap is 20 pixels smaller than its label in both directions; the later tests count on
    // the same difference.
    QCOMPARE(picture->pixmap().size(), picture->size() - QSize(20, 20));
    // The boxes still offer the whole texts.
    QStringList offered;
    for (QComboBox* box : dialog.findChildren<QComboBox*>())
      for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
    QVERIFY(offered.contains(inputs) && offered.contains(label));
  }

  void pictureFollowsTheLabelSize() {
    HistoryDialog h;
    auto* mode = h.dialog->findChild<QComboBox*>("mode");
    h.picture->resize(420, 220);
    mode->setCurrentIndex(1);
    QCOMPARE(h.picture->pixmap().size(), QSize(400, 200));
    // The cache key changes when the label gets another pixmap, so an equal key shows that the old
    // picture was kept and not redrawn with the same look.
    const qint64 drawn = h.picture->pixmap().cacheKey();
    // Each size is one pixel short of 420 by 220 in one direction and ample in the other, so both
    // limits are tried separately.
    for (const QSize& small : {QSize(419, 400), QSize(600, 219)}) {
      h.picture->resize(small);
      // Switches to the other mode, because setting the current index again sends no change signal
      // and would not ask for a redraw.
      mode->setCurrentIndex(1 - mode->currentIndex());
      QCOMPARE(h.picture->pixmap().cacheKey(), drawn);
    }

    // A row whose chart left the view draws nothing: the picture is the
    // plain background, never what the pixmap held before.
    h.picture->resize(620, 320);
    KVX_List<KVX_SizeHistoryChart*>* list = h.view.GetHistoryCharts();
    // Fetched before the list item goes, as the item is the way to the chart. Removing the item
    // leaves the chart itself alive, so the row in the dialog can be tried while the view no
    // longer knows its chart.
    KVX_SizeHistoryChart* chart = list->GetHead()->GetPayload();
    QVERIFY(list->DeleteListItem(list->GetHead()));
    mode->setCurrentIndex(1 - mode->currentIndex());
    const QImage image = h.picture->pixmap().toImage();
    QCOMPARE(image.size(), QSize(600, 300));
    for (const QPoint& p : {QPoint(0, 0), QPoint(300, 150), QPoint(599, 299)})
      QVERIFY(Close(image.pixel(p), kBackground));
    // No longer in the view's list, so the test has to release the chart itself, after the last
    // redraw.
    chart->Destroy();
  }

  void copiesAndPrintsThePicture() {
    HistoryDialog h;
    // Emptied first, so that an image left from earlier cannot pass the size check.
    QApplication::clipboard()->clear();
    h.picture->resize(620, 320);
    // Redraws at the new label size, so the pixmap is 600 by 300 before it is copied.
    h.dialog->ChartModeChanged(0);
    {
      GuiScript script;
      script.ExpectBox("Message", QMessageBox::Ok);
      h.dialog->CopyToClipboard();
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.Boxes().front().title, QString("Message"));
      QCOMPARE(script.Boxes().front().text, QString("Chart image copied to the clipboard."));
    }
    QCOMPARE(QApplication::clipboard()->image().size(), QSize(600, 300));

    QTemporaryDir dir;
    const QString pdf = dir.filePath("history.pdf");
    {
      // Answers the print request by sending the page to the file; the text can be read from it
      // once PrintChart has returned.
      PdfPrintScript script(pdf);
      h.dialog->PrintChart();
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.printTitle, QString("Print Chart"));
    }
    // pdftotext finds characters, not shapes, so this also shows that title and labels reach the
    // page as text and not as part of an image.
    const QString text = PdfText(pdf);
    QVERIFY2(text.contains("Disk Space Usage History - Nightly"), qPrintable(text));
    QVERIFY2(text.contains("Last Value:"), qPrintable(text));
  }
};

// Supplies main() with an application object for the widgets. The test class is declared in this
// source file, so the code moc generates for it has to be included here as well.
QTEST_MAIN(TstHistoryChart)
#include "tst_history_chart.moc"
