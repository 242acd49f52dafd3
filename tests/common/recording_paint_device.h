#pragma once
// A paint device that records what a QPainter draws instead of rasterising
// it: each rectangle, line, path and text with the pen, brush, font and
// antialiasing in effect, in device pixels. Drawing code is checked against
// the geometry it promises; a few raster samples on a QImage cover the rest.
// Header only: GUI test programs include it, the common library has no Qt.
#include <QFont>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <vector>

struct RecordedOp {
  enum Kind { Rect, Line, Path, Text, Polygon };
  Kind kind = Rect;
  QPen pen;
  QBrush brush;
  QFont font;
  bool antialias = false;
  QRectF rect;  // rectangle, or the bounding rectangle of a path or polygon
  QLineF line;
  QPainterPath path;
  QPointF pos;  // text baseline start
  QString text;
};

class RecordingPaintEngine : public QPaintEngine {
 public:
  RecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  std::vector<RecordedOp> ops;

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState& state) override {
    const QPaintEngine::DirtyFlags flags = state.state();
    if (flags & DirtyPen) m_pen = state.pen();
    if (flags & DirtyBrush) m_brush = state.brush();
    if (flags & DirtyFont) m_font = state.font();
    if (flags & DirtyHints) m_antialias = state.renderHints() & QPainter::Antialiasing;
    if (flags & DirtyTransform) m_transform = state.transform();
  }

  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      RecordedOp op = Op(RecordedOp::Rect);
      op.rect = m_transform.mapRect(rects[i]);
      ops.push_back(op);
    }
  }
  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) {
      RecordedOp op = Op(RecordedOp::Line);
      op.line = m_transform.map(lines[i]);
      ops.push_back(op);
    }
  }
  void drawPath(const QPainterPath& path) override {
    RecordedOp op = Op(RecordedOp::Path);
    op.path = m_transform.map(path);
    op.rect = op.path.boundingRect();
    ops.push_back(op);
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
    RecordedOp op = Op(RecordedOp::Polygon);
    op.rect = m_transform.map(QPolygonF(QList<QPointF>(points, points + count))).boundingRect();
    ops.push_back(op);
  }
  void drawTextItem(const QPointF& pos, const QTextItem& item) override {
    RecordedOp op = Op(RecordedOp::Text);
    op.font = item.font();
    op.pos = m_transform.map(pos);
    op.text = item.text();
    ops.push_back(op);
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

  // Every recorded operation of a kind.
  std::vector<RecordedOp> Of(RecordedOp::Kind kind) const {
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : ops)
      if (op.kind == kind) out.push_back(op);
    return out;
  }
  // The first text op with this text; null when none.
  const RecordedOp* FindText(const QString& text) const {
    for (const RecordedOp& op : ops)
      if (op.kind == RecordedOp::Text && op.text == text) return &op;
    return nullptr;
  }

 private:
  RecordedOp Op(RecordedOp::Kind kind) const {
    RecordedOp op;
    op.kind = kind;
    op.pen = m_pen;
    op.brush = m_brush;
    op.font = m_font;
    op.antialias = m_antialias;
    return op;
  }

  QPen m_pen;
  QBrush m_brush;
  QFont m_font;
  bool m_antialias = false;
  QTransform m_transform;
};

// Width x height device pixels at 96 dots per inch, device pixel ratio 1,
// the same metrics as a QImage of that size.
class RecordingPaintDevice : public QPaintDevice {
 public:
  RecordingPaintDevice(int width, int height) : m_width(width), m_height(height) {}
  ~RecordingPaintDevice() override = default;

  QPaintEngine* paintEngine() const override { return &m_engine; }
  RecordingPaintEngine& Engine() { return m_engine; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return m_width;
      case PdmHeight: return m_height;
      case PdmWidthMM: return m_width * 254 / 960;
      case PdmHeightMM: return m_height * 254 / 960;
      case PdmNumColors: return 0;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  int m_width;
  int m_height;
  mutable RecordingPaintEngine m_engine;
};
