#include "libtrestleui/KVX_ChartPainter.h"

#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "libplinth/KVX_Escape.h"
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

// One slice of a pie pass: its angles in 1/16 degree, counter-clockwise from
// three o'clock, and the colours of its radial shade.
struct PieSlice {
  int start = 0;
  int span = 0;
  QColor centreColor;
  QColor rimColor;
};

constexpr float kPiF = 3.14159265358979f;

// atan2 within about 1e-5 radians, in [0, 2 pi).
inline float Angle(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float big = std::max(ax, ay);
  if (big == 0.0f) return 0.0f;
  const float a = std::min(ax, ay) / big;
  const float s = a * a;
  float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
  if (ay > ax) r = 0.5f * kPiF - r;
  if (x < 0.0f) r = kPiF - r;
  if (y < 0.0f) r = 2.0f * kPiF - r;
  return r >= 2.0f * kPiF ? r - 2.0f * kPiF : r;
}

// How much of a pixel lies inside a straight edge that passes at distance s
// from the pixel's centre (s > 0: the centre is inside); a >= b are the
// sizes of the edge normal's components. The exact area: the edge sweeps the
// square's projection onto the normal, flat in the middle, quadratic at the
// corners.
inline float EdgeCoverage(float s, float a, float b) {
  const float half = 0.5f * (a + b);
  if (s >= half) return 1.0f;
  if (s <= -half) return 0.0f;
  const float flat = 0.5f * (a - b);
  if (s >= -flat && s <= flat) return 0.5f + s / a;
  const float rest = half - std::fabs(s);
  const float tail = rest * rest / (2.0f * a * b);
  return s > 0.0f ? 1.0f - tail : tail;
}

// Steps of a slice's shade table (as many as the painter's gradients use).
constexpr int kShadeSteps = 1024;

// A slice of one pass ready for the pixel loop.
struct RasterSlice {
  float start;          // radians
  float c0, s0, a0, b0;  // start ray: direction, sizes of its normal's components
  float c1, s1, a1, b1;  // end ray
  int full;             // a whole disc
  int convex;           // at most half a turn: inside both rays' half-planes
  int facing;           // the two half-planes face each other (narrow or nearly whole)
  float centre[3];      // shade at the gradient's centre, and its change to the rim
  float change[3];
  QRgb shade[kShadeSteps];  // the shade from centre to rim in even steps
};

// square: the pass's square in device pixels. The rays end where the
// painter's own slice outline meets its arc (a curve fitted to the circle,
// a little off the exact angle far out).
RasterSlice MakeRasterSlice(const PieSlice& slice, const QRectF& square) {
  RasterSlice r{};
  const QPointF centre = square.center();
  QPainterPath outline(centre);
  outline.arcTo(square, slice.start / 16.0, slice.span / 16.0);
  const QPointF first = outline.elementAt(1) - centre;
  const QPointF last = outline.currentPosition() - centre;
  const double startAngle = std::atan2(-first.y(), first.x());
  const double endAngle = std::atan2(-last.y(), last.x());
  r.start = static_cast<float>(startAngle < 0.0 ? startAngle + 2.0 * 3.14159265358979323846 : startAngle);
  if (r.start >= 2.0f * kPiF) r.start -= 2.0f * kPiF;
  r.c0 = static_cast<float>(std::cos(startAngle)), r.s0 = static_cast<float>(std::sin(startAngle));
  r.c1 = static_cast<float>(std::cos(endAngle)), r.s1 = static_cast<float>(std::sin(endAngle));
  r.a0 = std::max(std::fabs(r.c0), std::fabs(r.s0)), r.b0 = std::min(std::fabs(r.c0), std::fabs(r.s0));
  r.a1 = std::max(std::fabs(r.c1), std::fabs(r.s1)), r.b1 = std::min(std::fabs(r.c1), std::fabs(r.s1));
  r.full = slice.span >= 5760;
  r.convex = slice.span <= 2880;
  r.facing = slice.span < 1440 || slice.span > 4320;
  const QColor from = slice.centreColor.toRgb(), to = slice.rimColor.toRgb();
  const int a[3] = {from.red(), from.green(), from.blue()};
  const int b[3] = {to.red(), to.green(), to.blue()};
  for (int i = 0; i < 3; ++i) {
    r.centre[i] = static_cast<float>(a[i]);
    r.change[i] = static_cast<float>(b[i] - a[i]);
  }
  for (int step = 0; step < kShadeSteps; ++step) {
    const float t = static_cast<float>(step) / (kShadeSteps - 1);
    r.shade[step] = qRgb(static_cast<int>(r.centre[0] + t * r.change[0] + 0.5f),
                         static_cast<int>(r.centre[1] + t * r.change[1] + 0.5f),
                         static_cast<int>(r.centre[2] + t * r.change[2] + 0.5f));
  }
  return r;
}

// The share of a pixel at (x, y) from the pie's centre (y upwards) that the
// slice's angle covers, rim not counted. The slice is the meet (at most half
// a turn) or the union of the half-planes on the inner side of its rays.
// Where both edges cross a pixel they are nearly parallel: a narrow slice or
// gap makes a strip of the two shares, a slice near half a turn nests one
// half-plane in the other.
inline float AngleCoverage(const RasterSlice& r, float x, float y) {
  if (r.full) return 1.0f;
  const float in0 = EdgeCoverage(r.c0 * y - r.s0 * x, r.a0, r.b0);
  const float in1 = EdgeCoverage(x * r.s1 - y * r.c1, r.a1, r.b1);
  if (r.convex) return r.facing ? std::max(0.0f, in0 + in1 - 1.0f) : std::min(in0, in1);
  return r.facing ? std::min(1.0f, in0 + in1) : std::max(in0, in1);
}

// Whether a pixel centre lies inside the slice's angle at least margin away
// from its rays.
inline bool InsideBy(const RasterSlice& r, float x, float y, float margin) {
  const float in0 = r.c0 * y - r.s0 * x;
  const float in1 = x * r.s1 - y * r.c1;
  return r.convex ? in0 >= margin && in1 >= margin : in0 >= margin || in1 >= margin;
}

inline bool OutsideBy(const RasterSlice& r, float x, float y, float margin) {
  const float in0 = r.c0 * y - r.s0 * x;
  const float in1 = x * r.s1 - y * r.c1;
  return r.convex ? in0 <= -margin || in1 <= -margin : in0 <= -margin && in1 <= -margin;
}

// One pass: its slices in angle order.
struct RasterPass {
  std::vector<RasterSlice> slices;
  float radius = 0.0f;

  // The slice that starts last at or before the angle (the last one when
  // none does: the angle lies in the gap after it). hint: the one found for
  // the pixel before, most often the same.
  int Locate(float angle, int hint) const {
    const int count = static_cast<int>(slices.size());
    const int next = hint + 1 < count ? hint + 1 : 0;
    if (hint + 1 < count) {
      if (slices[hint].start <= angle && angle < slices[next].start) return hint;
    } else if (angle >= slices[hint].start || angle < slices[0].start) {
      return hint;
    }
    int found = count - 1;
    for (int low = 0, high = count - 1; low <= high;) {
      const int middle = (low + high) / 2;
      if (slices[middle].start <= angle) {
        found = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return found;
  }

  // The pass's colour at the pixel into rgb (zeroed by the caller),
  // premultiplied by its coverage, which is returned. found: the slice
  // located for the pixel's angle, t: the shade's position.
  float Shade(float x, float y, float distance, int found, float t, float rgb[3]) const {
    const float rim = radius - distance;
    float rimCover = 1.0f;
    if (rim < 0.71f) {
      if (rim <= -0.71f) return 0.0f;
      const float nx = std::fabs(x) / distance, ny = std::fabs(y) / distance;
      rimCover = EdgeCoverage(rim, std::max(nx, ny), std::min(nx, ny));
      if (rimCover <= 0.0f) return 0.0f;
    }
    const int count = static_cast<int>(slices.size());
    if (distance >= 8.0f) {
      // Clear of the rays of the slice found and of the next one (the gap
      // between them): all of that slice, or nothing.
      const RasterSlice& r = slices[found];
      if (rimCover >= 1.0f && (r.full || InsideBy(r, x, y, 0.71f))) {
        for (int i = 0; i < 3; ++i) rgb[i] = r.centre[i] + t * r.change[i];
        return 1.0f;
      }
      if (!r.full && OutsideBy(r, x, y, 0.71f) && OutsideBy(slices[found + 1 < count ? found + 1 : 0], x, y, 0.71f))
        return 0.0f;
    }
    // The slices that may reach into the pixel in drawing order: the one
    // found and its neighbours, close to the centre every slice.
    int picked[3];
    int candidates = 0;
    if (distance >= 8.0f && count > 3) {
      // In index order: a neighbour across the wrap is painted last or first.
      if (found == 0) {
        picked[0] = 0, picked[1] = 1, picked[2] = count - 1;
      } else if (found == count - 1) {
        picked[0] = 0, picked[1] = count - 2, picked[2] = count - 1;
      } else {
        picked[0] = found - 1, picked[1] = found, picked[2] = found + 1;
      }
      candidates = 3;
    }
    // Each slice laid over the ones before it, as the slices are painted.
    float cover = 0.0f;
    for (int k = 0, end = candidates ? candidates : count; k < end; ++k) {
      const RasterSlice& r = slices[candidates ? picked[k] : k];
      if (!r.full && OutsideBy(r, x, y, 0.71f)) continue;
      const float c = AngleCoverage(r, x, y) * rimCover;
      if (c <= 0.0f) continue;
      const float keep = 1.0f - c;
      cover = cover * keep + c;
      for (int i = 0; i < 3; ++i) rgb[i] = rgb[i] * keep + c * (r.centre[i] + t * r.change[i]);
    }
    return cover;
  }
};

// The two pie passes straight into the pixels of an image or pixmap: each
// pixel's shade from its distance to the centre, its slice from its angle,
// and the edges softened by the share of the pixel inside them, as the
// antialiased slices would; then blended over the picture in one draw. 0
// when the painter does not draw into pixels one to one (printers, other
// devices, scaled painters): those get the slices themselves.
int RasterPie(QPainter* painter, const QRectF& square, const std::vector<PieSlice>& outer,
              const std::vector<PieSlice>& inner, const QPointF& shadeCentre, double shadeRadius) {
  const QPaintDevice* device = painter->device();
  if (device == nullptr || (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap))
    return 0;
  if (painter->paintEngine() == nullptr || painter->paintEngine()->type() != QPaintEngine::Raster) return 0;
  const QTransform transform = painter->deviceTransform();
  if (transform.type() > QTransform::TxTranslate || shadeRadius <= 0.0) return 0;

  RasterPass passes[2];
  passes[0].radius = static_cast<float>(square.width() / 2.0);
  passes[1].radius = passes[0].radius - 3.0f;
  const QRectF outerSquare = transform.mapRect(square);
  const QRectF innerSquare = outerSquare.adjusted(3, 3, -3, -3);
  for (const PieSlice& slice : outer) passes[0].slices.push_back(MakeRasterSlice(slice, outerSquare));
  for (const PieSlice& slice : inner) passes[1].slices.push_back(MakeRasterSlice(slice, innerSquare));
  auto byStart = [](const RasterSlice& a, const RasterSlice& b) { return a.start < b.start; };
  for (RasterPass& pass : passes) std::sort(pass.slices.begin(), pass.slices.end(), byStart);

  const QPointF centre = transform.map(square.center());
  const QPointF shade = transform.map(shadeCentre);
  const double reach = square.width() / 2.0 + 1.0;
  const int x0 = static_cast<int>(std::floor(centre.x() - reach));
  const int y0 = static_cast<int>(std::floor(centre.y() - reach));
  const int size = static_cast<int>(std::ceil(2.0 * reach)) + 2;
  QImage pixels(size, size, QImage::Format_ARGB32_Premultiplied);
  if (pixels.isNull()) return 0;
  pixels.fill(0);

  const float cx = static_cast<float>(centre.x() - x0), cy = static_cast<float>(centre.y() - y0);
  const float sx = static_cast<float>(shade.x() - x0), sy = static_cast<float>(shade.y() - y0);
  const float toT = static_cast<float>(1.0 / shadeRadius);
  const float outerReach = static_cast<float>(reach);
  const float innerInside2 = (passes[1].radius - 0.71f) * (passes[1].radius - 0.71f);
  const float reach2 = outerReach * outerReach;
  for (int row = 0; row < size; ++row) {
    const float y = cy - (static_cast<float>(row) + 0.5f);
    if (std::fabs(y) >= outerReach) continue;
    const float chord = std::sqrt(outerReach * outerReach - y * y);
    const int from = std::max(0, static_cast<int>(cx - chord) - 1);
    const int to = std::min(size - 1, static_cast<int>(cx + chord) + 1);
    const float shadeY = sy - (static_cast<float>(row) + 0.5f);
    auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(row));
    int outerHint = 0, innerHint = 0;
    for (int column = from; column <= to; ++column) {
      const float x = static_cast<float>(column) + 0.5f - cx;
      const float square2 = x * x + y * y;
      if (square2 >= reach2) continue;
      const float shadeX = static_cast<float>(column) + 0.5f - sx;
      const float t = std::min(1.0f, std::sqrt(shadeX * shadeX + shadeY * shadeY) * toT);
      const int step = static_cast<int>(t * (kShadeSteps - 1) + 0.5f);
      float angle = -1.0f;
      // Well inside an inner slice (most often the one of the pixel before)
      // the pixel is that slice's shade alone; in an inner gap clear of its
      // rays, well inside an outer slice, it is the outer one's.
      if (!passes[1].slices.empty() && square2 < innerInside2) {
        const RasterSlice* r = &passes[1].slices[innerHint];
        if (!r->full && !InsideBy(*r, x, y, 0.71f)) {
          angle = Angle(y, x);
          innerHint = passes[1].Locate(angle, innerHint);
          r = &passes[1].slices[innerHint];
        }
        if (r->full || InsideBy(*r, x, y, 0.71f)) {
          // The run of pixels to the right still well inside: shaded alone.
          float limit = std::sqrt(std::max(0.0f, innerInside2 - y * y)) - 0.001f;
          if (!r->full && !r->convex) limit = x;
          if (!r->full && r->convex && r->s0 > 0.0f) limit = std::min(limit, (r->c0 * y - 0.71f) / r->s0);
          if (!r->full && r->convex && r->s1 < 0.0f) limit = std::min(limit, (0.71f + y * r->c1) / r->s1);
          const int end = std::min(to, std::max(column, static_cast<int>(std::floor(limit + cx - 0.5f))));
          line[column] = r->shade[step];
          for (++column; column <= end; ++column) {
            const float runX = static_cast<float>(column) + 0.5f - sx;
            const float runT = std::min(1.0f, std::sqrt(runX * runX + shadeY * shadeY) * toT);
            line[column] = r->shade[static_cast<int>(runT * (kShadeSteps - 1) + 0.5f)];
          }
          --column;
          continue;
        }
        const std::vector<RasterSlice>& inner = passes[1].slices;
        if (square2 >= 64.0f && !passes[0].slices.empty() && OutsideBy(*r, x, y, 0.71f) &&
            OutsideBy(inner[innerHint + 1 < static_cast<int>(inner.size()) ? innerHint + 1 : 0], x, y, 0.71f)) {
          const RasterSlice* o = &passes[0].slices[outerHint];
          if (!o->full && !InsideBy(*o, x, y, 0.71f)) {
            outerHint = passes[0].Locate(angle, outerHint);
            o = &passes[0].slices[outerHint];
          }
          if (o->full || InsideBy(*o, x, y, 0.71f)) {
            line[column] = o->shade[step];
            continue;
          }
          // In the outer gap too: the background stays.
          const std::vector<RasterSlice>& outer = passes[0].slices;
          if (OutsideBy(*o, x, y, 0.71f) &&
              OutsideBy(outer[outerHint + 1 < static_cast<int>(outer.size()) ? outerHint + 1 : 0], x, y, 0.71f))
            continue;
        }
      }
      const float distance = std::sqrt(square2);
      if (angle < 0.0f) angle = Angle(y, x);
      if (!passes[1].slices.empty()) innerHint = passes[1].Locate(angle, innerHint);
      float under[3] = {0.0f, 0.0f, 0.0f}, over[3] = {0.0f, 0.0f, 0.0f};
      float below = 0.0f, above = 0.0f;
      if (!passes[0].slices.empty()) {
        outerHint = passes[0].Locate(angle, outerHint);
        below = passes[0].Shade(x, y, distance, outerHint, t, under);
      }
      if (!passes[1].slices.empty()) above = passes[1].Shade(x, y, distance, innerHint, t, over);
      if (below <= 0.0f && above <= 0.0f) continue;
      // The inner pass is laid over the outer one.
      const float keep = 1.0f - above;
      const float alpha = below * keep + above;
      int rgb[3];
      for (int i = 0; i < 3; ++i) rgb[i] = static_cast<int>(under[i] * keep + over[i] + 0.5f);
      const int a = static_cast<int>(alpha * 255.0f + 0.5f);
      line[column] = qRgba(std::min(rgb[0], a), std::min(rgb[1], a), std::min(rgb[2], a), a);
    }
  }
  painter->drawImage(transform.inverted().map(QPointF(x0, y0)), pixels);
  return 1;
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
  const QString title = QString::fromStdString(KVX_VisibleText(chart->GetTitle()));
  painter->drawText(w / 2 - painter->fontMetrics().horizontalAdvance(title) / 2, top - 10, title);

  painter->setPen(QColor(kFrameColor));
  painter->drawLine(0, h - bottom - 1, w - 1, h - bottom - 1);
  painter->fillRect(QRect(QPoint(1, h - bottom), QPoint(w - 2, h - 2)), QColor("#EEF0F2"));
  SetFont(painter, QFont::Normal, 8);
  painter->setPen(QColor("#304050"));
  // A footer wider than the picture (a deep path) keeps its start (host,
  // date and time) and its end (the folder itself) with "…" between them.
  const QString footerText = QString::fromStdString(KVX_VisibleText(chart->GetFooter()));
  painter->drawText(6, h - 7, painter->fontMetrics().elidedText(footerText, Qt::ElideMiddle, w - 12));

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

  // Two passes: every slice on the whole square shaded from its dark colour
  // at the centre to its base colour at the rim, then 3 px in with wider
  // gaps from the base colour to the light one, which leaves a darker rim
  // and edges around each slice.
  const QRect outer(static_cast<int>(left), static_cast<int>(top), static_cast<int>(side), static_cast<int>(side));
  const QRect inner = outer.adjusted(3, 3, -3, -3);
  std::vector<PieSlice> slices[2];
  for (int pass = 0; pass < 2; ++pass) {
    const int gap = pass == 0 ? outerGap : innerGap;
    int start = 0;
    uint32_t position = 0;
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext(), ++position) {
      const tagKVX_CHART_VALUE* value = item->GetPayload();
      const int span = static_cast<int>((value->percent + value->delta) / 100.0 * 5760.0);
      const int remainder = IsRemainder(value->name);
      PieSlice slice;
      slice.start = start + gap;
      slice.span = span - 2 * gap;
      if (pass == 0) {
        slice.centreColor = remainder ? QColor(kOtherDark) : DarkColor(position);
        slice.rimColor = remainder ? QColor(kOtherPen) : BaseColor(position);
      } else {
        slice.centreColor = remainder ? QColor(kOtherMiddle) : BaseColor(position);
        slice.rimColor = remainder ? QColor(kOtherLight) : LightColor(position);
      }
      if (slice.span > 0) slices[pass].push_back(slice);
      start += span;
    }
  }

  if (RasterPie(painter, QRectF(outer), slices[0], slices[1], centre, radius)) return 1;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  for (int pass = 0; pass < 2; ++pass) {
    for (const PieSlice& slice : slices[pass]) {
      QRadialGradient shade(centre, radius, centre);
      shade.setColorAt(0.0, slice.centreColor);
      shade.setColorAt(1.0, slice.rimColor);
      painter->setBrush(QBrush(shade));
      painter->drawPie(pass == 0 ? outer : inner, slice.start, slice.span);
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
  const int top = static_cast<int>(y0 + 2 * x0 + 2);
  painter->save();
  SetFont(painter, QFont::Normal, 8);
  painter->setRenderHint(QPainter::Antialiasing, false);
  const QFontMetrics metrics = painter->fontMetrics();

  // The texts first: each column is as wide as its widest text, so a value
  // never runs into its share and the names take what is left of the frame.
  struct Row {
    QString value, percent, name;
  };
  std::vector<Row> rows;
  int valueWidth = 0;
  int percentWidth = 0;
  char text[KVX_NAME_SIZE];
  char shortName[KVX_NAME_SIZE];
  for (auto* item = chart->GetDisplayList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_CHART_VALUE* value = item->GetPayload();
    Row row;
    if (chart->GetChartMode() == 1)
      KVX_FormatFileCount(value->value, text, sizeof text);
    else
      KVX_FormatSize(value->value, text, sizeof text);
    row.value = QString::fromUtf8(text);
    KVX_FormatPercent(value->percent, text, sizeof text);
    row.percent = "-  " + QString::fromUtf8(text);
    // Shortened as it is shown: the cut counts the marks a person reads.
    const std::string shown = KVX_VisibleText(value->name);
    KVX_BuildShortName(shown.c_str(), 24, shortName, sizeof shortName);
    row.name = "-  " + QString::fromUtf8(shortName);
    valueWidth = std::max(valueWidth, metrics.horizontalAdvance(row.value));
    percentWidth = std::max(percentWidth, metrics.horizontalAdvance(row.percent));
    rows.push_back(row);
  }
  const int gap = metrics.horizontalAdvance(' ') * 2;
  const int valueX = lx + 24;
  const int percentX = valueX + valueWidth + gap;
  const int nameX = percentX + percentWidth + gap;
  // Inside the frame, clear of its right edge.
  const int nameRoom = std::max(0, static_cast<int>(width) - 8 - nameX);

  uint32_t position = 0;
  int y = top;
  for (auto* item = chart->GetDisplayList()->GetHead(); item != nullptr; item = item->GetNext(), ++position, y += 25) {
    const tagKVX_CHART_VALUE* value = item->GetPayload();
    const Row& row = rows[position];
    const int remainder = IsRemainder(value->name);
    QLinearGradient fill(lx, y, lx, y + 14);
    SetBarStops(&fill, position, remainder);
    painter->setPen(EntryPen(position, remainder));
    painter->setBrush(QBrush(fill));
    painter->drawRect(lx, y, 13, 13);
    painter->setPen(Qt::black);
    painter->drawText(valueX, y + 12, row.value);
    painter->drawText(percentX, y + 12, row.percent);
    const QString name = metrics.elidedText(row.name, Qt::ElideRight, nameRoom);
    if (!name.isEmpty()) painter->drawText(nameX, y + 12, name);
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
