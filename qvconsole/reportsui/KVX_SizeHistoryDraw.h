#pragma once
// The picture of one history chart: a framed area with a title band and a
// footer band, a line of one value per report (total disk space or total
// file count) over a filled area, scale and date texts, and a statistics
// column at the right edge. Drawn with any QPainter (pixmap, printer) at a
// size in device pixels; the routines keep no state.
#include <QColor>
#include <QSize>
#include <cstdint>

class KVX_SizeHistoryChart;
class QPainter;
class QPrinter;

class KVX_SizeHistoryDraw {
 public:
  // Fixed sizes of the picture.
  static constexpr uint32_t kHeader = 30;
  static constexpr uint32_t kFooter = 20;
  static constexpr uint32_t kMargin = 20;
  static constexpr uint32_t kTop = 30;
  static constexpr uint32_t kBottom = 20;
  static constexpr uint32_t kStatsWidth = 190;

  // Background, bands, separators, title, footer; "NO DATA TO DISPLAY"
  // without a chart or with a chart without reports. 1.
  static int DrawChartFrame(KVX_SizeHistoryChart* chart, QPainter* painter, uint32_t width, uint32_t height,
                            uint32_t header, uint32_t footer, const QColor& background);
  // Grid, scale, dates, area, line and points, statistics rows of the chart
  // in mode 0 (disk space) or 1 (file count). Runs after DrawChartFrame.
  // 0 when the values or points cannot be built.
  static int DrawChartValues(KVX_SizeHistoryChart* chart, uint32_t mode, QPainter* painter, uint32_t width,
                             uint32_t height, uint32_t margin, uint32_t top, uint32_t bottom, uint32_t areaHeight);
  // Frame and values of chart (none: the empty frame) in one call. 1 when
  // the picture is complete.
  static int Draw(KVX_SizeHistoryChart* chart, uint32_t mode, QPainter* painter, uint32_t width, uint32_t height,
                  const QColor& background);

  // Size of the picture on a printer's page: the page in landscape, the page
  // width and 0.6 of it in portrait.
  static QSize PrintSize(const QPrinter& printer);
};
