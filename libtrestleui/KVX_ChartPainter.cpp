#include "libtrestleui/KVX_ChartPainter.h"

#include <QBrush>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"
#include "libtrestle/cls/KVX_ChartData.h"

namespace {

const char* const kBase[8] = {"#40B020", "#6070C0", "#F84830", "#20A0F0", "#F0A020", "#18B7AE", "#F060F0", "#E27950"};
const char* const kLight[8] = {"#D0F0B0", "#D0E0F8", "#F8D0C0", "#B8F8F8", "#F8F8B8", "#AAFFFA", "#F8D0F8", "#FEE4D9"};
const char* const kDark[8] = {"#206000", "#203060", "#D81010", "#2080D0", "#D08020", "#119189", "#D020D0", "#9B340C"};

const char kFrameColor[] = "#A0A0A0";
const char kOtherPen[] = "#808080";
const char kOtherLight[] = "#E8E8E8";
const char kOtherMiddle[] = "#909090";
const char kOtherDark[] = "#404040";

// A picture smaller than this has no room for a chart and legend.
constexpr uint32_t kMinWidth = 360;
constexpr uint32_t kMinHeight = 120;

QPen EntryPen(uint32_t position, int remainder) {
  QPen pen(remainder ? QColor(kOtherPen) : KVX_ChartPainter::BaseColor(position));
  pen.setWidth(1);
  pen.setStyle(Qt::SolidLine);
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::BevelJoin);
  return pen;
}

// Colour stops of a bar or legend swatch: light, lightened base, light.
void SetBarStops(QGradient* gradient, uint32_t position, int remainder) {
  const QColor light = remainder ? QColor(kOtherLight) : KVX_ChartPainter::LightColor(position);
  const QColor middle = (remainder ? QColor(kOtherMiddle) : KVX_ChartPainter::BaseColor(position))
                            .lighter(KVX_ChartPainter::LightFactor(position));
  gradient->setColorAt(0.0, light);
  gradient->setColorAt(0.5, middle);
  gradient->setColorAt(1.0, light);
}

void SetFont(QPainter* painter, QFont::Weight weight, int points) {
  QFont font = painter->font();
  font.setWeight(weight);
  font.setPointSize(points);
  painter->setFont(font);
}

}  // namespace

KVX_ChartPainter::KVX_ChartPainter(const char* owner) : m_owner(QString::fromUtf8(owner ? owner : "")) {}

QColor KVX_ChartPainter::BaseColor(uint32_t position) { return QColor(kBase[position % 8]); }
QColor KVX_ChartPainter::LightColor(uint32_t position) { return QColor(kLight[position % 8]); }
QColor KVX_ChartPainter::DarkColor(uint32_t position) { return QColor(kDark[position % 8]); }

int KVX_ChartPainter::LightFactor(uint32_t position) {
  switch (position) {
    case 0:
    case 5: return 120;
    case 2: return 124;
    default: return 130;
  }
}

int KVX_ChartPainter::IsRemainder(const char* name) {
  return name != nullptr && strstr(name, KVX_CHART_OTHER) != nullptr ? 1 : 0;
}

int KVX_ChartPainter::DrawPieChart(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height,
                                   const QColor& background) {
  if (chart == nullptr || painter == nullptr || width < kMinWidth || height < kMinHeight) return 0;
  if (!chart->InitDisplayList((height - 90) / 26)) return 0;
  if (!DrawChartFrame(chart, painter, width, height, 30, 20, background)) return 0;
  if (chart->GetDisplayCount() == 0) return 1;
  if (!DrawPie(chart, painter, width, height, 10, 30, width - 350, height - 90)) return 0;
  return DrawLegend(chart, painter, width, height, 10, 30);
}

int KVX_ChartPainter::DrawBarsChart(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height,
                                    const QColor& background) {
  if (chart == nullptr || painter == nullptr || width < kMinWidth || height < kMinHeight) return 0;
  if (!chart->InitDisplayList(std::min((height - 90) / 26, (width - 350) / 16))) return 0;
  if (!DrawChartFrame(chart, painter, width, height, 30, 20, background)) return 0;
  if (chart->GetDisplayCount() == 0) return 1;
  if (!DrawBars(chart, painter, width, height, 10, 30, width - 350, height - 90)) return 0;
  return DrawLegend(chart, painter, width, height, 10, 30);
}

int KVX_ChartPainter::DrawChartFrame(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height,
                                     uint32_t header, uint32_t footer, const QColor& background) {
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const int top = static_cast<int>(header);
  const int bottom = static_cast<int>(footer);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(0, 0, w, h, background);
  painter->setPen(QColor(kFrameColor));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(0, 0, w - 1, h - 1);
  painter->drawLine(0, top, w - 1, top);
  if (chart->GetDisplayCount() > 0) painter->drawLine(w - 310, top, w - 310, h - 1);

  QLinearGradient band(0, 0, w - 2, 0);
  band.setColorAt(0.0, QColor("#D4E8F8"));
  band.setColorAt(0.4, QColor("#CBE0F0"));
  band.setColorAt(0.6, QColor("#CBE0F0"));
  band.setColorAt(1.0, QColor("#D4E8F8"));
  painter->fillRect(QRect(QPoint(1, 1), QPoint(w - 2, top - 1)), QBrush(band));

  SetFont(painter, QFont::Bold, 10);
  painter->setPen(QColor("#203060"));
  const QString title = QString::fromUtf8(chart->GetTitle());
  painter->drawText(w / 2 - painter->fontMetrics().horizontalAdvance(title) / 2, top - 10, title);

  painter->setPen(QColor(kFrameColor));
  painter->drawLine(0, h - bottom - 1, w - 1, h - bottom - 1);
  painter->fillRect(QRect(QPoint(1, h - bottom), QPoint(w - 2, h - 2)), QColor("#EEF0F2"));
  SetFont(painter, QFont::Normal, 8);
  painter->setPen(QColor("#304050"));
  painter->drawText(6, h - 7, QString::fromUtf8(chart->GetFooter()));

  if (chart->GetDisplayCount() == 0) {
    SetFont(painter, QFont::Bold, 8);
    painter->setPen(QColor("#606060"));
    const QString empty = "NO DATA TO DISPLAY";
    painter->drawText(w / 2 - painter->fontMetrics().horizontalAdvance(empty) / 2, h / 2, empty);
  }
  painter->restore();
  return 1;
}

int KVX_ChartPainter::DrawPie(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height, uint32_t x0,
                              uint32_t y0, uint32_t areaWidth, uint32_t areaHeight) {
  (void)width;
  (void)height;
  const uint32_t side = std::min(areaWidth, areaHeight);
  const uint32_t left = 2 * x0 + (areaWidth - side) / 2;
  const uint32_t top = 2 * x0 + y0 + (areaHeight - side) / 2;
  const uint32_t radius = side / 2;
  const QPointF centre(left + radius, top + radius);
  int outerGap = 8, innerGap = 16;
  double minShare = 1.0;
  if (side < 300) {
    outerGap = 12, innerGap = 36, minShare = 2.0;
  } else if (side < 500) {
    outerGap = 10, innerGap = 26, minShare = 1.5;
  }
  KVX_List<tagKVX_CHART_VALUE*>* list = chart->GetDisplayList();
  // Nothing to share out (every value 0): the legend lists the entries, the
  // pie stays empty rather than showing raised shares of nothing.
  double shares = 0.0;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) shares += item->GetPayload()->percent;
  if (shares <= 0.0) return 1;
  if (list->Count() == 1) {
    outerGap = innerGap = 0;
    list->GetHead()->GetPayload()->delta = 0.0;
  } else {
    NormalizeValueList(chart, minShare);
  }

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  const QRect outer(static_cast<int>(left), static_cast<int>(top), static_cast<int>(side), static_cast<int>(side));
  const QRect inner = outer.adjusted(3, 3, -3, -3);
  for (int pass = 0; pass < 2; ++pass) {
    const int gap = pass == 0 ? outerGap : innerGap;
    int start = 0;
    uint32_t position = 0;
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext(), ++position) {
      const tagKVX_CHART_VALUE* value = item->GetPayload();
      const int span = static_cast<int>((value->percent + value->delta) / 100.0 * 5760.0);
      const int remainder = IsRemainder(value->name);
      QRadialGradient shade(centre, radius, centre);
      if (pass == 0) {
        shade.setColorAt(0.0, remainder ? QColor(kOtherDark) : DarkColor(position));
        shade.setColorAt(1.0, remainder ? QColor(kOtherPen) : BaseColor(position));
      } else {
        shade.setColorAt(0.0, remainder ? QColor(kOtherMiddle) : BaseColor(position));
        shade.setColorAt(1.0, remainder ? QColor(kOtherLight) : LightColor(position));
      }
      painter->setBrush(QBrush(shade));
      if (span - 2 * gap > 0) painter->drawPie(pass == 0 ? outer : inner, start + gap, span - 2 * gap);
      start += span;
    }
  }
  painter->restore();
  return 1;
}

int KVX_ChartPainter::DrawBars(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height, uint32_t x0,
                               uint32_t y0, uint32_t areaWidth, uint32_t areaHeight) {
  (void)width;
  (void)height;
  KVX_List<tagKVX_CHART_VALUE*>* list = chart->GetDisplayList();
  const uint32_t count = list->Count();
  if (count == 0) return 1;
  const uint32_t barWidth = (areaWidth + 4 - (count - 1) * 8) / count;
  const uint32_t top = 2 * x0 + y0;
  double maximum = 0.0;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    maximum = std::max(maximum, item->GetPayload()->percent);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  uint32_t x = 2 * x0;
  uint32_t position = 0;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext(), ++position, x += barWidth + 8) {
    const tagKVX_CHART_VALUE* value = item->GetPayload();
    uint32_t offset = areaHeight;
    if (maximum > 0.0) offset = static_cast<uint32_t>(areaHeight - value->percent / maximum * areaHeight);
    if (offset > areaHeight - 3) offset = areaHeight - 3;
    const int remainder = IsRemainder(value->name);
    QLinearGradient fill(x, top, x + barWidth, top);
    SetBarStops(&fill, position, remainder);
    painter->setPen(EntryPen(position, remainder));
    painter->setBrush(QBrush(fill));
    // Outlined from (x, top + offset) to (x + w - 1, top + B - 1) inclusive.
    painter->drawRect(static_cast<int>(x), static_cast<int>(top + offset), static_cast<int>(barWidth) - 1,
                      static_cast<int>(areaHeight - offset) - 1);
  }
  painter->restore();
  return 1;
}

int KVX_ChartPainter::DrawLegend(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height,
                                 uint32_t x0, uint32_t y0) {
  (void)height;
  const int lx = static_cast<int>(width - x0 - 280);
  int y = static_cast<int>(y0 + 2 * x0 + 2);
  painter->save();
  SetFont(painter, QFont::Normal, 8);
  painter->setRenderHint(QPainter::Antialiasing, false);
  uint32_t position = 0;
  char text[KVX_NAME_SIZE];
  char shortName[KVX_NAME_SIZE];
  for (auto* item = chart->GetDisplayList()->GetHead(); item != nullptr; item = item->GetNext(), ++position, y += 25) {
    const tagKVX_CHART_VALUE* value = item->GetPayload();
    const int remainder = IsRemainder(value->name);
    QLinearGradient fill(lx, y, lx, y + 14);
    SetBarStops(&fill, position, remainder);
    painter->setPen(EntryPen(position, remainder));
    painter->setBrush(QBrush(fill));
    painter->drawRect(lx, y, 13, 13);
    painter->setPen(Qt::black);
    if (chart->GetChartMode() == 1)
      KVX_FormatFileCount(value->value, text, sizeof text);
    else
      KVX_FormatSize(value->value, text, sizeof text);
    painter->drawText(lx + 24, y + 12, QString::fromUtf8(text));
    KVX_FormatPercent(value->percent, text, sizeof text);
    painter->drawText(lx + 84, y + 12, "-  " + QString::fromUtf8(text));
    KVX_BuildShortName(value->name, 24, shortName, sizeof shortName);
    painter->drawText(lx + 146, y + 12, "-  " + QString::fromUtf8(shortName));
  }
  painter->restore();
  return 1;
}

int KVX_ChartPainter::NormalizeValueList(KVX_ChartData* chart, double minShare) {
  tagKVX_CHART_VALUE* largest = nullptr;
  uint32_t below = 0;
  for (auto* item = chart->GetDisplayList()->GetHead(); item != nullptr; item = item->GetNext()) {
    tagKVX_CHART_VALUE* value = item->GetPayload();
    value->delta = 0.0;
    if (largest == nullptr || value->value > largest->value) largest = value;
    if (value->percent < minShare) ++below;
  }
  if (below == 0 || largest == nullptr) return 1;
  for (auto* item = chart->GetDisplayList()->GetHead(); item != nullptr; item = item->GetNext()) {
    tagKVX_CHART_VALUE* value = item->GetPayload();
    if (value->percent < minShare) {
      value->delta = minShare - value->percent;
      largest->delta -= minShare - value->percent;
    }
  }
  if (std::fabs(largest->delta) > std::max(largest->percent, minShare)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::NormalizeValueList: invalid max value delta", m_owner.toUtf8().constData());
    return 0;
  }
  return 1;
}

QImage KVX_ChartPainter::Render(KVX_ChartData* chart, uint32_t width, uint32_t height, int bars) {
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const int drawn = bars ? DrawBarsChart(chart, &painter, width, height, Qt::white)
                         : DrawPieChart(chart, &painter, width, height, Qt::white);
  painter.end();
  return drawn ? image : QImage();
}
