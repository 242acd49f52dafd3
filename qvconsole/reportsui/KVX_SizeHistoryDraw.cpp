/*
 * Paints a history chart at a given pixel size, on screen pictures and printers alike. The frame
 * comes first, with title bar, footer and background; the line plot and the column of statistics
 * are painted over it. The plot uses the small font that the frame leaves set in the painter, so
 * the two steps cannot be swapped. A chart without reports gets the frame with a notice and counts
 * as drawn.
 */
#include "qvconsole/reportsui/KVX_SizeHistoryDraw.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPrinter>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeHistoryChart.h"

namespace {

// Both drawing steps ask this, so the statistics column and its contents appear together or not at
// all.
int HasReports(KVX_SizeHistoryChart* chart) { return chart != nullptr && chart->GetReports()->Count() > 0; }

int TextWidth(QPainter* painter, const QString& text) { return painter->fontMetrics().horizontalAdvance(text); }

// Size texts in mode 0, counts with " Files" in mode 1.
QString ValueText(uint32_t mode, uint64_t value) {
  char buffer[260];
  if (mode == 1)
    KVX_FormatCount(value, " Files", buffer, sizeof buffer);
  else
    KVX_FormatSize(value, buffer, sizeof buffer);
  return QString::fromUtf8(buffer);
}

// Two texts of one row, the left one from leftX and the right one ending
// at rightEnd, neither past limit: a text that would not fit there or would
// touch the other is left out (the right one first), so at any width no
// two are drawn over each other. once: a right text equal to the left one
// (the dates of one report) is drawn once.
void DrawRowEnds(QPainter* painter, int y, int leftX, const QString& left, int rightEnd, const QString& right,
                 int limit, bool once) {
  // Example with a limit of 320: a left text 100 wide at 20 ends at 120, so the right one may
  // start from 128. If it is 90 wide and ends at 300 it starts at 210 and is drawn; ending at 200
  // it would start at 110 and is left out.
  constexpr int kGap = 8;
  const int leftWidth = TextWidth(painter, left);
  const int rightWidth = TextWidth(painter, right);
  const bool leftFits = leftX + leftWidth <= limit;
  if (leftFits) painter->drawText(leftX, y, left);
  if (once && right == left && leftFits) return;
  const int rightX = rightEnd - rightWidth;
  if (rightEnd <= limit && rightX >= (leftFits ? leftX + leftWidth + kGap : leftX)) painter->drawText(rightX, y, right);
}

QString DateTime(KVX_SizeReportInfo* report) {
  return QString::fromUtf8(report->GetDate()) + QLatin1Char(' ') + QString::fromUtf8(report->GetTime());
}

}  // namespace

int KVX_SizeHistoryDraw::DrawChartFrame(KVX_SizeHistoryChart* chart, QPainter* painter, uint32_t width,
                                        uint32_t height, uint32_t header, uint32_t footer,
                                        const QColor& background) {
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const int top = static_cast<int>(header);
  const int bottom = static_cast<int>(footer);
  // The statistics column starts here. Without data there is no such column, and one background
  // covers the whole picture.
  const int column = w - static_cast<int>(kStatsWidth);
  const int withData = HasReports(chart);

  if (withData) {
    painter->fillRect(0, 0, column, h, Qt::white);
    painter->fillRect(column, 0, w, h, background);
  } else {
    painter->fillRect(0, 0, w, h, background);
  }

  painter->setPen(QColor("#A0A0A0"));
  painter->setBrush(Qt::NoBrush);
  // A one-pixel outline covers one pixel more than the size given, so w - 1 and h - 1 keep the
  // right and bottom edges inside the picture.
  painter->drawRect(0, 0, w - 1, h - 1);
  painter->drawLine(0, top, w - 1, top);
  if (withData) painter->drawLine(column, top, column, h - 1);

  QLinearGradient gradient(0, 0, w - 2, 0);
  gradient.setColorAt(0.0, QColor("#D4E8F8"));
  gradient.setColorAt(0.4, QColor("#CBE0F0"));
  gradient.setColorAt(0.6, QColor("#CBE0F0"));
  gradient.setColorAt(1.0, QColor("#D4E8F8"));
  // The fill starts at 1 and ends above the line at top, so it does not paint over the lines drawn
  // before it.
  painter->fillRect(1, 1, w - 2, top - 1, gradient);

  QFont font = painter->font();
  font.setWeight(QFont::Bold);
  font.setPointSize(10);
  painter->setFont(font);
  painter->setPen(QColor("#203060"));
  const QString title = chart != nullptr ? QString::fromUtf8(chart->GetTitle()) : QString();
  // The width is measured after the bold font is set, otherwise the title would sit off centre. In
  // a picture 600 wide, a title of 200 starts at 300 - 100 = 200.
  painter->drawText(w / 2 - TextWidth(painter, title) / 2, 20, title);

  painter->setPen(QColor("#A0A0A0"));
  painter->drawLine(0, h - bottom - 1, w - 1, h - bottom - 1);
  painter->fillRect(1, h - bottom, w - 2, bottom - 1, QColor("#EEF0F2"));

  // This font stays set after the return, and DrawChartValues draws its texts with it.
  font.setWeight(QFont::Normal);
  font.setPointSize(8);
  painter->setFont(font);
  painter->setPen(QColor("#304050"));
  // A footer wider than the picture (long hosts, inputs and labels) keeps
  // its start (date, time, host) and its end (the label) with "…" between.
  const QString footerText = chart != nullptr ? QString::fromUtf8(chart->GetFooter()) : QString();
  painter->drawText(6, h - 7, painter->fontMetrics().elidedText(footerText, Qt::ElideMiddle, w - 12));

  if (!withData) {
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    painter->setFont(bold);
    painter->setPen(QColor("#606060"));
    const QString text = QStringLiteral("NO DATA TO DISPLAY");
    painter->drawText(w / 2 - TextWidth(painter, text) / 2, h / 2, text);
    painter->setFont(font);
  }
  return 1;
}

// A chart without reports gives 1 with nothing drawn. The result is 0 when the value list cannot
// be built, is empty, or memory for the points runs out. These exits come before the painter's
// state is saved, so they need no restore.
int KVX_SizeHistoryDraw::DrawChartValues(KVX_SizeHistoryChart* chart, uint32_t mode, QPainter* painter,
                                         uint32_t width, uint32_t height, uint32_t margin, uint32_t top,
                                         uint32_t bottom, uint32_t areaHeight) {
  (void)height;  // the plot's height comes as areaHeight
  (void)bottom;
  if (!HasReports(chart)) return 1;
  KVX_List<uint64_t> values;
  if (!chart->BuildValueList(mode, &values)) return 0;
  const uint32_t count = values.Count();
  if (count == 0) return 0;

  uint64_t largest = 0;
  // Starting from the largest possible number lets the first value replace it.
  uint64_t smallest = UINT64_MAX;
  // The average shown is this sum divided by the count in whole numbers, so the fraction is
  // dropped: 10 and 15 give 12.
  uint64_t sum = 0;
  for (auto* item = values.GetHead(); item != nullptr; item = item->GetNext()) {
    const uint64_t value = item->GetPayload();
    if (value > largest) largest = value;
    if (value < smallest) smallest = value;
    sum += value;
  }

  const double w = width;
  const double left = margin;
  const double right = w - kStatsWidth - margin;
  const double plotWidth = right - left;
  const double plotTop = top + margin;
  // The margin is taken off above and below: an area of 250 with a margin of 20 leaves a plot 210
  // high.
  const double plotHeight = static_cast<double>(areaHeight) - 2.0 * margin;
  const double baseline = plotTop + plotHeight;
  const int xL = static_cast<int>(left);
  const int xR = static_cast<int>(right);
  const int yB = static_cast<int>(baseline);
  // One pixel above the highest point, so the top line is not hidden by the curve.
  const int yTop = static_cast<int>(plotTop) - 1;

  // One report: a single point at the left edge (a view may be a local copy
  // holding fewer reports than the server charts).
  std::vector<QPointF> points;
  // Reserving room for all points here means that the loop below needs no further memory.
  try {
    points.reserve(count);
  } catch (const std::bad_alloc&) {
    KVX_REPORT(5, "Cannot create point object");
    return 0;
  }
  uint32_t index = 0;
  for (auto* item = values.GetHead(); item != nullptr; item = item->GetNext(), ++index) {
    // Points are spread evenly by their position in the list, not by the time between reports.
    // Five values over 400 pixels from 20 stand at 20, 120, 220, 320 and 420. The test for one
    // value avoids a division by zero.
    const double x = count > 1 ? left + plotWidth * index / (count - 1) : left;
    // Heights are measured from zero, not from the smallest value: with a largest value of 200, a
    // value of 50 gives a share of 0.25 and stands a quarter of the way up. If all values are
    // zero, the line runs along the baseline.
    const double share = largest > 0 ? static_cast<double>(item->GetPayload()) / static_cast<double>(largest) : 0.0;
    points.emplace_back(x, plotTop + plotHeight * (1.0 - share));
  }

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(QColor("#C0C8D8"), 1, Qt::SolidLine));
  painter->setBrush(Qt::NoBrush);
  painter->drawLine(xL, yB, xL, yB + 4);
  painter->drawLine(xR, yB, xR, yB + 4);
  painter->drawLine(xL - 4, yB, static_cast<int>(width) - 206, yB);
  painter->drawLine(xL, yTop, xR, yTop);
  // These two lines close the sides of the plot from its end points up to the top line; the sides
  // below come from the outline of the filled area.
  painter->drawLine(points.front(), QPointF(xL, yTop));
  painter->drawLine(points.back(), QPointF(xR, yTop));

  painter->setPen(QColor("#808080"));
  painter->drawText(7, yB + 4, QStringLiteral("0"));
  painter->drawText(static_cast<int>(width) - 200, yB + 4, QStringLiteral("0"));

  // Texts end before the statistics column.
  const int limit = static_cast<int>(width) - static_cast<int>(kStatsWidth) - 2;
  const QString scale = ValueText(mode, largest);
  // The largest value labels the top line at both ends. once is false because the two texts are
  // meant to be equal.
  DrawRowEnds(painter, 44, xL, scale, xR + 2, scale, limit, false);

  // HasReports was checked above, so the list has a head and a tail and neither report is null.
  KVX_SizeReportInfo* first = chart->GetReports()->GetHead()->GetPayload();
  KVX_SizeReportInfo* last = nullptr;
  chart->GetReports()->GetTailItem(&last);
  const QString firstDate = DateTime(first);
  const QString lastDate = DateTime(last);
  DrawRowEnds(painter, yB + 13, xL + 4, firstDate, xR - 2, lastDate, limit, true);

  // The outline runs along the points, down to the baseline, back to the left edge and up to the
  // first point. With a single point it shrinks to a vertical line.
  QPainterPath area;
  area.moveTo(points.front());
  for (size_t i = 1; i < points.size(); ++i) area.lineTo(points[i]);
  area.lineTo(points.back().x(), baseline);
  area.lineTo(left, baseline);
  area.lineTo(points.front());
  painter->setPen(QPen(QColor("#C0C8D8"), 1, Qt::DotLine));
  painter->setBrush(QColor("#E0E8F0"));
  painter->drawPath(area);

  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(QColor("#4060A0"), 2, Qt::SolidLine));
  painter->setBrush(QColor("#4060A0"));
  // Every chord sits on whole pixels, so on a raster picture one rendered
  // chord stamped at each point gives the same pixels at a fraction of the
  // cost (a history may hold thousands of reports). Other devices (printers)
  // get the chords themselves.
  const QPaintEngine* engine = painter->paintEngine();
  // A stamp matches only where one unit is one pixel. Scaling, rotation or another pixel ratio
  // would stretch or blur it, so the chords are then drawn directly.
  const bool stamp = engine != nullptr && engine->type() == QPaintEngine::Raster &&
                     painter->deviceTransform().type() <= QTransform::TxTranslate &&
                     painter->device()->devicePixelRatio() == 1.0;
  QImage chord;
  if (stamp) {
    // The chord is 4 pixels wide and sits at 2, 2, which leaves room on each side for the thick
    // pen and its smoothed edge. The stamp is therefore placed 2 pixels up and left of the point's
    // rectangle.
    chord = QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
    chord.fill(Qt::transparent);
    QPainter sprite(&chord);
    sprite.setRenderHint(QPainter::Antialiasing, true);
    sprite.setPen(painter->pen());
    sprite.setBrush(painter->brush());
    // Qt counts angles in sixteenths of a degree: 5760 / 16 = 360, a full circle.
    sprite.drawChord(QRect(2, 2, 4, 4), 0, 5760);
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const QPointF& p = points[i];
    // The square is centred on the point and cut to whole pixels: a point at 120.5, 80.7 gives a
    // corner at 118, 78.
    const QRect rect(static_cast<int>(p.x() - 2), static_cast<int>(p.y() - 2), 4, 4);
    if (stamp)
      painter->drawImage(rect.topLeft() - QPoint(2, 2), chord);
    else
      painter->drawChord(rect, 0, 5760);
    // Each line is drawn before the next point, so that point's dot lies on top of the line's end.
    if (i + 1 < points.size()) painter->drawLine(p, points[i + 1]);
  }

  painter->setPen(QPen(QColor("#808080"), 1, Qt::SolidLine));
  painter->setBrush(Qt::NoBrush);
  painter->setRenderHint(QPainter::Antialiasing, false);

  const uint64_t firstValue = values.GetHead()->GetPayload();
  uint64_t lastValue = 0;
  values.GetTailItem(&lastValue);
  // Statistics rows: a label (bold value) or a plain line under it.
  const std::pair<const char*, QString> fields[] = {
      {"Last Value:", ValueText(mode, lastValue)},
      {"", QString::fromUtf8(last->GetDate())},
      {"", QString::fromUtf8(last->GetTime())},
      {"", QString()},
      {"First Value:", ValueText(mode, firstValue)},
      {"", QString::fromUtf8(first->GetDate())},
      {"", QString::fromUtf8(first->GetTime())},
      {"", QString()},
      {"Max Value:", ValueText(mode, largest)},
      {"Min Value:", ValueText(mode, smallest)},
      {"", QString()},
      {"Average:", ValueText(mode, sum / count)},
  };
  const QFont normal = painter->font();
  QFont bold = normal;
  bold.setWeight(QFont::Bold);
  // The values stand 60 pixels right of the labels, or further when a label
  // needs it in this font: a label never touches its value.
  const int labelX = static_cast<int>(width) - 170;
  // In a picture 600 wide the labels start at 430 and the values at 490. If the widest label with
  // its space takes 73 pixels, all values move to 503 and stay in one column.
  int valueX = static_cast<int>(width) - 110;
  {
    // The metrics are taken for the painter's own device, since the same font can have other
    // widths on a printer.
    const QFontMetrics metrics(normal, painter->device());
    for (const auto& field : fields)
      valueX = std::max(valueX, labelX + metrics.horizontalAdvance(QString::fromUtf8(field.first)) +
                                    metrics.horizontalAdvance(QLatin1Char(' ')));
  }
  int y = 56;
  // A row with an empty label gets a plain value, and one with both texts empty is just a gap. The
  // twelve rows run from 56 in steps of 14, so the last stands at 210.
  for (const auto& field : fields) {
    painter->setFont(normal);
    painter->drawText(labelX, y, QString::fromUtf8(field.first));
    painter->setFont(field.first[0] != 0 ? bold : normal);
    painter->drawText(valueX, y, field.second);
    y += 14;
  }
  // Gives back the pen, brush, font and render hints the painter had before the values were drawn.
  painter->restore();
  return 1;
}

int KVX_SizeHistoryDraw::Draw(KVX_SizeHistoryChart* chart, uint32_t mode, QPainter* painter, uint32_t width,
                              uint32_t height, const QColor& background) {
  DrawChartFrame(chart, painter, width, height, kHeader, kFooter, background);
  if (chart == nullptr) return 1;
  // The subtraction is unsigned, so height must be at least 50; a picture 280 high gives a plot
  // area of 230.
  return DrawChartValues(chart, mode, painter, width, height, kMargin, kTop, kBottom, height - 50);
}

QSize KVX_SizeHistoryDraw::PrintSize(const QPrinter& printer) {
  const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
  if (printer.pageLayout().orientation() == QPageLayout::Landscape) return page.size();
  // In portrait the chart takes the full width and 0.6 of it as height, so 800 gives 480, instead
  // of being stretched down the page. Landscape uses the whole printable area.
  return QSize(page.width(), static_cast<int>(page.width() * 0.6));
}
