#pragma once
// Pie and bars charts of a chart data's display list: a framed picture with
// a header band (the chart's title), a footer band, the chart on the left and
// a legend column on the right listing every shown value with its amount,
// share and name. Drawn with a QPainter on any device (image, pixmap,
// printer) at a size in device pixels the caller gives. Every chart window of
// the client draws through this one painter.
#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class KVX_ChartData;
class QPainter;

class QVG_EXPORT KVX_ChartPainter {
 public:
  // owner names the window in the painter's log lines.
  explicit KVX_ChartPainter(const char* owner = "KVX_ChartPainter");

  // The whole picture of W x H pixels: frame, then chart and legend when the
  // display list (rebuilt here for the entries that fit) has entries. The
  // chart data's percents must be set (CalcChartData or its builder). 0 when
  // the picture is too small for a chart or the display list cannot be built.
  int DrawPieChart(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height,
                   const QColor& background);
  int DrawBarsChart(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height,
                    const QColor& background);

  // The parts, in drawing order.
  int DrawChartFrame(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height, uint32_t header,
                     uint32_t footer, const QColor& background);
  int DrawPie(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
              uint32_t areaWidth, uint32_t areaHeight);
  int DrawBars(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
               uint32_t areaWidth, uint32_t areaHeight);
  int DrawLegend(KVX_ChartData* chart, QPainter* painter, uint32_t width, uint32_t height, uint32_t x0,
                 uint32_t y0);
  // Gives every display entry below minShare percent the missing share as
  // its delta and takes it from the largest entry, so that small slices stay
  // visible. 0 (logged) when the largest entry cannot give that much.
  int NormalizeValueList(KVX_ChartData* chart, double minShare);

  // A picture of the chart (pie, or bars with bars set) on a white ground;
  // a null image when nothing could be drawn.
  QImage Render(KVX_ChartData* chart, uint32_t width, uint32_t height, int bars);

  // Colours of the display entry at position (the tables repeat every 8).
  static QColor BaseColor(uint32_t position);
  static QColor LightColor(uint32_t position);
  static QColor DarkColor(uint32_t position);
  // How much lighter a bar's middle is than its base colour (QColor::lighter).
  static int LightFactor(uint32_t position);
  // 1 for the remainder entry ("Other" in its name), drawn in greys.
  static int IsRemainder(const char* name);

 private:
  QString m_owner;
};
