// Draws the images of an icon table (libtrestleui/icons/icons.def):
//   qv_icons <icons.def> <folder> [<names>]
// Every line ICON(name, shape, colour, accent, mark[, size]) becomes
// <folder>/<name>, a PNG of the size the name gives ("_16px") or, for a name
// without one, of the size in its last field. A ".ico" name gets an icon file
// holding the drawing at that size and at 16 pixels (PNG inside). Each shape
// is drawn on a 64-unit square scaled to the size. Without a names file it
// writes every image and <folder>/icons.qrc (prefix /images); with one (a
// name a line, '#' comments) only those names. Exit code 0 when every file was
// written.
#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// One parsed table line. ReadTable fills every field, Encode copies the struct to change its size,
// and the shape functions read their colours from it; the name decides only the output file and
// its format.
struct Icon {
  QString name;
  QString shape;
  QColor colour;
  QColor accent;
  // A mark of "-" means no mark, a leading "@" asks for a sign on a badge, and other text is
  // written on the shape. The table pattern never yields an empty mark, so "-" is needed as the
  // way to say none.
  QString mark;
  int size = 16;
};

const QColor kInk(0x2B, 0x2F, 0x36);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// The factor divides the brightness of the colour by 1.5, so a value of 240 becomes 160 while hue
// and saturation stay. Most shapes take their edge colour from here when the accent is needed for
// a detail.
QColor Darker(const QColor& c) { return c.darker(150); }

// Round caps reach half the pen width past each end point. A 14-wide line from 10 to 54 therefore
// covers 3 to 61, which is why the shapes stop their thick strokes well short of the border of the
// square.
QPen Line(const QColor& c, double width) {
  QPen pen(c, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Only loads brush and pen into the painter and draws nothing itself. The setting stays in force
// for every later draw until one of the two is replaced, and several shapes count on that.
void Outline(QPainter& p, const QColor& fill, const QColor& edge, double width = 3) {
  p.setBrush(fill);
  p.setPen(Line(edge, width));
}

// ---- signs used on status discs and badges (centred on cx, cy, scale r) ----

void Sign(QPainter& p, const QString& token, double cx, double cy, double r, const QColor& c) {
  // The save and the restore at the end keep the sign's pen, brush and font from leaking into the
  // caller, which may go on drawing with its own.
  p.save();
  p.setBrush(Qt::NoBrush);
  // The stroke grows with the sign: r = 14 on a badge gives 5.88 units, which at 16 pixels (factor
  // 0.25) is about 1.5 pixels. A fixed width would vanish on small images or clog small signs.
  const double w = r * 0.42;
  p.setPen(Line(c, w));
  if (token == "ok") {
    QPainterPath path;
    path.moveTo(cx - r * 0.55, cy + r * 0.02);
    path.lineTo(cx - r * 0.15, cy + r * 0.42);
    path.lineTo(cx + r * 0.58, cy - r * 0.4);
    p.drawPath(path);
  } else if (token == "x") {
    p.drawLine(QPointF(cx - r * 0.45, cy - r * 0.45), QPointF(cx + r * 0.45, cy + r * 0.45));
    p.drawLine(QPointF(cx + r * 0.45, cy - r * 0.45), QPointF(cx - r * 0.45, cy + r * 0.45));
  } else if (token == "+") {
    p.drawLine(QPointF(cx - r * 0.55, cy), QPointF(cx + r * 0.55, cy));
    p.drawLine(QPointF(cx, cy - r * 0.55), QPointF(cx, cy + r * 0.55));
  } else if (token == "-") {
    p.drawLine(QPointF(cx - r * 0.55, cy), QPointF(cx + r * 0.55, cy));
  } else if (token == "!") {
    p.drawLine(QPointF(cx, cy - r * 0.55), QPointF(cx, cy + r * 0.12));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(cx, cy + r * 0.55), w * 0.55, w * 0.55);
  } else if (token == "up" || token == "right") {
    QPainterPath path;
    // The second moveTo starts a new subpath, so shaft and head are stroked in one call without a
    // line joining them.
    if (token == "up") {
      path.moveTo(cx, cy + r * 0.6);
      path.lineTo(cx, cy - r * 0.45);
      path.moveTo(cx - r * 0.45, cy - r * 0.05);
      path.lineTo(cx, cy - r * 0.55);
      path.lineTo(cx + r * 0.45, cy - r * 0.05);
    } else {
      path.moveTo(cx - r * 0.6, cy);
      path.lineTo(cx + r * 0.45, cy);
      path.moveTo(cx + r * 0.05, cy - r * 0.45);
      path.lineTo(cx + r * 0.55, cy);
      path.lineTo(cx + r * 0.05, cy + r * 0.45);
    }
    p.drawPath(path);
  } else if (token == "clock") {
    // A thinner stroke keeps the dial open: the ring has radius 0.62 r, and at the full width
    // little room would be left inside it for the two hands.
    p.setPen(Line(c, w * 0.6));
    p.drawEllipse(QPointF(cx, cy), r * 0.62, r * 0.62);
    p.drawLine(QPointF(cx, cy), QPointF(cx, cy - r * 0.4));
    p.drawLine(QPointF(cx, cy), QPointF(cx + r * 0.32, cy));
  } else if (token == "bolt") {
    QPolygonF bolt;
    bolt << QPointF(cx + r * 0.15, cy - r * 0.7) << QPointF(cx - r * 0.4, cy + r * 0.1)
         << QPointF(cx - r * 0.02, cy + r * 0.1) << QPointF(cx - r * 0.15, cy + r * 0.7)
         << QPointF(cx + r * 0.4, cy - r * 0.1) << QPointF(cx + r * 0.02, cy - r * 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(bolt);
  } else if (token == "sync") {
    p.setPen(Line(c, w * 0.6));
    const QRectF box(cx - r * 0.55, cy - r * 0.55, r * 1.1, r * 1.1);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
    // arcs cover 30 to 180 and 210 to 360 degrees, leaving two gaps of 30 degrees, at the right
    // just above the centre and at the left just below it, where the arrowheads go.
    p.drawArc(box, 30 * 16, 150 * 16);
    p.drawArc(box, 210 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPolygonF a;
    a << QPointF(cx + r * 0.6, cy - r * 0.05) << QPointF(cx + r * 0.25, cy - r * 0.05)
      << QPointF(cx + r * 0.62, cy - r * 0.5);
    p.drawPolygon(a);
    // The first arrowhead turned by half a circle: both coordinates change sign around the centre.
    // A change to one head has to be mirrored in the other.
    QPolygonF b;
    b << QPointF(cx - r * 0.6, cy + r * 0.05) << QPointF(cx - r * 0.25, cy + r * 0.05)
      << QPointF(cx - r * 0.62, cy + r * 0.5);
    p.drawPolygon(b);
  } else if (token == "play") {
    QPolygonF tri;
    tri << QPointF(cx - r * 0.35, cy - r * 0.55) << QPointF(cx + r * 0.6, cy) << QPointF(cx - r * 0.35, cy + r * 0.55);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(tri);
  } else if (token == "pause") {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(cx - r * 0.5, cy - r * 0.55, r * 0.35, r * 1.1));
    p.drawRect(QRectF(cx + r * 0.15, cy - r * 0.55, r * 0.35, r * 1.1));
  } else {
    // Letters.
    QFont font("DejaVu Sans");
    font.setBold(true);
    // A single letter may be larger than a pair. With r = 24 on a status disc one letter gets 34
    // pixels (34.8 cut down) and two get 24; the painter's scale then shrinks them with the rest.
    font.setPixelSize(static_cast<int>(token.size() > 1 ? r * 1.0 : r * 1.45));
    p.setFont(font);
    p.setPen(c);
    p.drawText(QRectF(cx - r * 1.2, cy - r, r * 2.4, r * 2), Qt::AlignCenter, token);
  }
  p.restore();
}

// A badge in the lower right corner: a disc of the accent with a white sign.
void Badge(QPainter& p, const Icon& icon, const QString& token) {
  p.save();
  // The white rim parts the disc from whatever shape lies below. With it the badge ends at 46 + 16
  // + 1.5 = 63.5, just inside the square, so neither radius nor rim can grow without being cut
  // off.
  p.setPen(Line(kWhite, 3));
  p.setBrush(icon.accent);
  p.drawEllipse(QPointF(46, 46), 16, 16);
  Sign(p, token, 46, 46, 14, kWhite);
  p.restore();
}

// Letters written on the body of the shape, in the accent colour.
void Letters(QPainter& p, const Icon& icon, const QRectF& where) {
  p.save();
  QFont font("DejaVu Sans");
  font.setBold(true);
  // Small images need bold, tall letters to stay readable.
  const double height = icon.mark.size() > 1 ? where.height() * 0.62 : where.height() * 0.95;
  font.setPixelSize(static_cast<int>(height));
  if (icon.mark.size() > 1) font.setStretch(QFont::Condensed);
  p.setFont(font);
  p.setPen(icon.accent);
  p.drawText(where, Qt::AlignCenter, icon.mark);
  p.restore();
}

// ---- shapes on the 64-unit square ----

void Folder(QPainter& p, const Icon& i) {
  QPainterPath path;
  path.moveTo(4, 14);
  path.lineTo(24, 14);
  path.lineTo(29, 20);
  path.lineTo(60, 20);
  path.lineTo(60, 54);
  path.lineTo(4, 54);
  path.closeSubpath();
  // Outline must come before drawPath, since the path is painted with whatever pen and brush are
  // set at that moment.
  Outline(p, i.colour, Darker(i.colour));
  p.drawPath(path);
  p.setPen(Line(i.colour.lighter(130), 3));
  p.drawLine(QPointF(7, 27), QPointF(57, 27));
}

void File(QPainter& p, const Icon& i) {
  QPainterPath path;
  path.moveTo(12, 3);
  path.lineTo(40, 3);
  path.lineTo(54, 17);
  path.lineTo(54, 61);
  path.lineTo(12, 61);
  path.closeSubpath();
  Outline(p, i.colour, QColor(0x6B, 0x72, 0x7C));
  p.drawPath(path);
  // Only the brush changes; the grey pen from Outline still draws the edge of the fold. The fold
  // path is left open, so its slanted side is filled but not stroked again.
  p.setBrush(QColor(0xDD, 0xE1, 0xE6));
  QPainterPath fold;
  fold.moveTo(40, 3);
  fold.lineTo(40, 17);
  fold.lineTo(54, 17);
  p.drawPath(fold);
}

void Disk(QPainter& p, const Icon& i) {
  Outline(p, i.colour, Darker(i.colour));
  p.drawRoundedRect(QRectF(4, 18, 56, 30), 6, 6);
  p.setPen(Line(Darker(i.colour), 2));
  p.drawLine(QPointF(6, 36), QPointF(58, 36));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2E, 0x9D, 0x3A));
  p.drawEllipse(QPointF(50, 42), 3.5, 3.5);
}

// Draws its own mark in the middle of the disc, so Render leaves this shape out when it adds
// marks.
void Status(QPainter& p, const Icon& i) {
  Outline(p, i.colour, Darker(i.colour), 4);
  p.drawEllipse(QPointF(32, 32), 28, 28);
  QString token = i.mark;
  if (token.startsWith('@')) token = token.mid(1);
  // The "no mark" test looks at the raw mark, not at the stripped token. So "-" leaves the disc
  // bare, while "@-" becomes the token "-" and draws a minus sign.
  if (!token.isEmpty() && i.mark != "-") Sign(p, token, 32, 32, 24, i.accent);
}

void Clock(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent, 5);
  p.drawEllipse(QPointF(32, 32), 27, 27);
  p.setPen(Line(kInk, 5));
  p.drawLine(QPointF(32, 32), QPointF(32, 14));
  p.drawLine(QPointF(32, 32), QPointF(45, 38));
}

void Chart(QPainter& p, const Icon& i) {
  p.setPen(Line(kInk, 3));
  p.drawLine(QPointF(6, 6), QPointF(6, 58));
  p.drawLine(QPointF(6, 58), QPointF(60, 58));
  p.setPen(Line(Darker(i.colour), 2));
  p.setBrush(i.colour);
  p.drawRect(QRectF(12, 34, 10, 22));
  p.setBrush(i.accent);
  p.drawRect(QRectF(27, 18, 10, 38));
  p.setBrush(i.colour);
  p.drawRect(QRectF(42, 26, 10, 30));
}

// dx moves the figure in units of the square, before scaling. The other two translations make the
// scaling work around the centre (32, 32) instead of the top left corner.
void Person(QPainter& p, const Icon& i, double dx = 0, double scale = 1) {
  p.save();
  p.translate(dx, 0);
  p.translate(32, 32);
  p.scale(scale, scale);
  p.translate(-32, -32);
  Outline(p, i.colour, Darker(i.colour));
  p.drawEllipse(QPointF(32, 20), 12, 12);
  QPainterPath body;
  // The shoulders are one curve whose control points lie at y = 36; its top comes to a quarter of
  // 60 plus three quarters of 36, which is 42, some way below the head that ends at 32.
  body.moveTo(8, 60);
  body.cubicTo(8, 36, 56, 36, 56, 60);
  body.closeSubpath();
  p.drawPath(body);
  p.restore();
}

void Persons(QPainter& p, const Icon& i) {
  // A copy with the accent as its main colour lets Person draw the rear figure unchanged. The rear
  // one must be drawn first so that the front one covers it; their heads end up at x = 42 and x =
  // 24.
  Icon back = i;
  back.colour = i.accent;
  Person(p, back, 10, 0.8);
  Person(p, i, -8, 0.85);
}

void Gear(QPainter& p, const Icon& i) {
  Outline(p, i.colour, Darker(i.colour));
  QPolygonF gear;
  // The 32 corners run around the circle in groups of four, two at radius 29 and two at radius 21,
  // which makes eight teeth. The count has to stay a multiple of four or the last tooth would not
  // match the first.
  for (int k = 0; k < 32; ++k) {
    const double a = k * M_PI * 2 / 32;
    const double r = (k % 4 < 2) ? 29 : 21;
    gear << QPointF(32 + r * std::cos(a + M_PI / 32), 32 + r * std::sin(a + M_PI / 32));
  }
  p.drawPolygon(gear);
  p.setBrush(kWhite);
  p.drawEllipse(QPointF(32, 32), 9, 9);
}

void Plus(QPainter& p, const Icon& i) {
  p.setPen(Line(i.colour, 14));
  p.drawLine(QPointF(32, 10), QPointF(32, 54));
  p.drawLine(QPointF(10, 32), QPointF(54, 32));
}

void Minus(QPainter& p, const Icon& i) {
  p.setPen(Line(i.colour, 14));
  p.drawLine(QPointF(10, 32), QPointF(54, 32));
}

void Cross(QPainter& p, const Icon& i) {
  p.setPen(Line(i.colour, 12));
  p.drawLine(QPointF(14, 14), QPointF(50, 50));
  p.drawLine(QPointF(50, 14), QPointF(14, 50));
}

void Check(QPainter& p, const Icon& i) {
  p.setPen(Line(i.colour, 12));
  QPainterPath path;
  path.moveTo(10, 34);
  path.lineTo(26, 50);
  path.lineTo(54, 16);
  p.drawPath(path);
}

// The polygon points up, and since y grows downwards a positive angle turns it clockwise: 90
// points right, 180 down. The restore undoes the rotation, or the mark that Render adds afterwards
// would be turned too.
void Arrow(QPainter& p, const Icon& i, int degrees) {
  p.save();
  p.translate(32, 32);
  p.rotate(degrees);
  p.translate(-32, -32);
  QPolygonF arrow;
  arrow << QPointF(32, 4) << QPointF(58, 32) << QPointF(42, 32) << QPointF(42, 60) << QPointF(22, 60)
        << QPointF(22, 32) << QPointF(6, 32);
  Outline(p, i.colour, Darker(i.colour));
  p.drawPolygon(arrow);
  p.restore();
}

void Equal(QPainter& p, const Icon& i) {
  p.setPen(Line(i.colour, 10));
  p.drawLine(QPointF(12, 22), QPointF(52, 22));
  p.drawLine(QPointF(12, 42), QPointF(52, 42));
}

void Bolt(QPainter& p, const Icon& i) {
  QPolygonF bolt;
  bolt << QPointF(38, 2) << QPointF(10, 36) << QPointF(30, 36) << QPointF(24, 62) << QPointF(54, 26)
       << QPointF(34, 26);
  Outline(p, i.colour, i.accent);
  p.drawPolygon(bolt);
}

void Magnifier(QPainter& p, const Icon& i) {
  // The handle goes first because the filled lens, drawn after it, has to cover its upper end.
  p.setPen(Line(kInk, 9));
  p.drawLine(QPointF(38, 38), QPointF(58, 58));
  Outline(p, i.accent.lighter(120), i.colour, 7);
  p.drawEllipse(QPointF(26, 26), 19, 19);
}

void Tag(QPainter& p, const Icon& i) {
  QPolygonF tag;
  tag << QPointF(6, 10) << QPointF(34, 10) << QPointF(58, 34) << QPointF(34, 58) << QPointF(6, 30);
  Outline(p, i.colour, i.accent);
  p.drawPolygon(tag);
  p.setBrush(kWhite);
  p.drawEllipse(QPointF(17, 21), 5, 5);
}

void Bars(QPainter& p, const Icon& i) {
  Outline(p, kWhite, Darker(i.colour), 3);
  p.drawRect(QRectF(4, 20, 56, 24));
  p.setPen(Qt::NoPen);
  p.setBrush(i.colour);
  p.drawRect(QRectF(7, 23, 32, 18));
}

void Bin(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent);
  p.drawRect(QRectF(8, 10, 48, 8));
  QPolygonF can;
  can << QPointF(13, 18) << QPointF(51, 18) << QPointF(47, 60) << QPointF(17, 60);
  p.drawPolygon(can);
  p.setPen(Line(i.accent, 3));
  for (double x : {25.0, 32.0, 39.0}) p.drawLine(QPointF(x, 26), QPointF(x, 52));
}

void Dot(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent);
  p.drawEllipse(QPointF(32, 32), 12, 12);
}

void Cdrom(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent);
  p.drawEllipse(QPointF(32, 32), 28, 28);
  p.setBrush(kWhite);
  p.drawEllipse(QPointF(32, 32), 8, 8);
  p.setPen(Line(kWhite, 3));
  p.drawArc(QRectF(12, 12, 40, 40), 100 * 16, 60 * 16);
}

void Plug(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent);
  p.drawRoundedRect(QRectF(16, 22, 32, 22), 6, 6);
  p.setPen(Line(i.accent, 6));
  p.drawLine(QPointF(24, 22), QPointF(24, 8));
  p.drawLine(QPointF(40, 22), QPointF(40, 8));
  p.setPen(Line(kInk, 6));
  p.drawLine(QPointF(32, 44), QPointF(32, 60));
}

void Monitor(QPainter& p, const Icon& i) {
  Outline(p, i.colour, kInk, 3);
  p.drawRoundedRect(QRectF(4, 8, 56, 38), 3, 3);
  p.setBrush(kInk);
  p.drawRect(QRectF(26, 46, 12, 7));
  p.drawRect(QRectF(16, 53, 32, 5));
}

void Pages(QPainter& p, const Icon& i) {
  Outline(p, i.colour, QColor(0x6B, 0x72, 0x7C));
  p.drawRect(QRectF(6, 4, 34, 42));
  Outline(p, i.colour, i.accent);
  p.drawRect(QRectF(22, 18, 36, 42));
}

void Chip(QPainter& p, const Icon& i) {
  // The pins are full lines across the square. The body painted over them from 12 to 52 hides the
  // middle and leaves 8 units showing on each side, so this order matters.
  p.setPen(Line(kInk, 3));
  for (double v : {20.0, 32.0, 44.0}) {
    p.drawLine(QPointF(v, 4), QPointF(v, 60));
    p.drawLine(QPointF(4, v), QPointF(60, v));
  }
  Outline(p, i.colour, Darker(i.colour));
  p.drawRoundedRect(QRectF(12, 12, 40, 40), 4, 4);
}

void Database(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent);
  p.drawRect(QRectF(10, 14, 44, 36));
  // A second rectangle without a pen paints over the inner half of the straight top and bottom
  // edges. The ellipses then form the two ends, and the last two lines draw the sides again.
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(11.5, 14, 41, 36));
  p.setPen(Line(i.accent, 3));
  p.drawEllipse(QRectF(10, 42, 44, 14));
  p.drawEllipse(QRectF(10, 8, 44, 14));
  p.setBrush(Qt::NoBrush);
  // Angles 180 to 360 are the lower half of the ellipse, the part of the middle ring seen from the
  // front.
  p.drawArc(QRectF(10, 26, 44, 14), 180 * 16, 180 * 16);
  p.drawLine(QPointF(10, 15), QPointF(10, 49));
  p.drawLine(QPointF(54, 15), QPointF(54, 49));
}

void Calendar(QPainter& p, const Icon& i) {
  Outline(p, i.colour, QColor(0x6B, 0x72, 0x7C));
  p.drawRect(QRectF(6, 10, 52, 48));
  p.setPen(Qt::NoPen);
  p.setBrush(i.accent);
  // The band starts 1.5 units inside the frame, half the 3-unit edge, so it meets the inner side
  // of the edge without covering it. It ends at 22.5, about where LetterBox puts the top of the
  // letters.
  p.drawRect(QRectF(7.5, 11.5, 49, 11));
  p.setPen(Line(kInk, 4));
  p.drawLine(QPointF(20, 4), QPointF(20, 14));
  p.drawLine(QPointF(44, 4), QPointF(44, 14));
}

void Lines(QPainter& p, const Icon& i) {
  File(p, i);
  p.setPen(Line(i.accent, 4));
  // The last line stops at 36 instead of 47, like the end of a paragraph.
  for (double y : {26.0, 35.0, 44.0, 53.0}) p.drawLine(QPointF(19, y), QPointF(y > 50 ? 36 : 47, y));
}

void Pie(QPainter& p, const Icon& i) {
  Outline(p, i.colour, Darker(i.colour));
  p.drawEllipse(QPointF(32, 32), 28, 28);
  p.setBrush(i.accent);
  // A negative span runs clockwise: the slice starts at twelve o'clock and covers 120 degrees, to
  // four o'clock.
  p.drawPie(QRectF(4, 4, 56, 56), 90 * 16, -120 * 16);
}

void Envelope(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent);
  p.drawRect(QRectF(4, 14, 56, 38));
  p.setBrush(Qt::NoBrush);
  QPainterPath flap;
  flap.moveTo(4, 14);
  flap.lineTo(32, 36);
  flap.lineTo(60, 14);
  p.drawPath(flap);
}

void Forbidden(QPainter& p, const Icon& i) {
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(i.colour, 9));
  p.drawEllipse(QPointF(32, 32), 24, 24);
  // The bar ends lie 17 units from the centre on both axes, about 24 along the diagonal, so they
  // land on the ring of radius 24.
  p.drawLine(QPointF(15, 15), QPointF(49, 49));
}

void Funnel(QPainter& p, const Icon& i) {
  QPolygonF funnel;
  funnel << QPointF(4, 8) << QPointF(60, 8) << QPointF(38, 34) << QPointF(38, 56) << QPointF(26, 60)
         << QPointF(26, 34);
  Outline(p, i.colour, i.accent);
  p.drawPolygon(funnel);
}

void Floppy(QPainter& p, const Icon& i) {
  QPolygonF body;
  body << QPointF(6, 6) << QPointF(50, 6) << QPointF(58, 14) << QPointF(58, 58) << QPointF(6, 58);
  Outline(p, i.colour, Darker(i.colour));
  p.drawPolygon(body);
  p.setBrush(i.accent);
  p.drawRect(QRectF(16, 6, 28, 16));
  p.setBrush(kWhite);
  p.drawRect(QRectF(14, 34, 36, 24));
}

void Zip(QPainter& p, const Icon& i) {
  Outline(p, i.colour, Darker(i.colour));
  p.drawRoundedRect(QRectF(8, 6, 48, 54), 4, 4);
  p.setPen(Line(kInk, 3));
  // y takes the values 10, 16, 22, 28 and 34, each with a left tooth and a right one 3 units
  // lower. The white slider drawn at 40 closes the row.
  for (double y = 10; y < 40; y += 6) {
    p.drawLine(QPointF(29, y), QPointF(32, y));
    p.drawLine(QPointF(32, y + 3), QPointF(35, y + 3));
  }
  p.setBrush(kWhite);
  p.drawRect(QRectF(26, 40, 12, 10));
}

void House(QPainter& p, const Icon& i) {
  QPolygonF roof;
  roof << QPointF(32, 4) << QPointF(62, 32) << QPointF(2, 32);
  Outline(p, i.colour, i.accent);
  p.drawPolygon(roof);
  p.setBrush(QColor(0xF4, 0xE3, 0xC3));
  p.drawRect(QRectF(12, 30, 40, 30));
  p.setBrush(i.accent);
  p.drawRect(QRectF(26, 40, 12, 20));
}

void Picture(QPainter& p, const Icon& i) {
  Outline(p, i.colour.lighter(150), kInk);
  p.drawRect(QRectF(4, 10, 56, 44));
  p.setPen(Qt::NoPen);
  p.setBrush(i.accent);
  QPolygonF hill;
  hill << QPointF(6, 52) << QPointF(24, 28) << QPointF(38, 44) << QPointF(46, 36) << QPointF(58, 52);
  p.drawPolygon(hill);
  p.setBrush(QColor(0xF4, 0xD0, 0x3F));
  p.drawEllipse(QPointF(46, 22), 6, 6);
}

void Grid(QPainter& p, const Icon& i) {
  Outline(p, i.accent, i.colour);
  p.drawRect(QRectF(6, 6, 24, 24));
  p.drawRect(QRectF(34, 6, 24, 24));
  p.drawRect(QRectF(6, 34, 24, 24));
  p.drawRect(QRectF(34, 34, 24, 24));
}

void Link(QPainter& p, const Icon& i) {
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(i.colour, 7));
  // Save comes after the first pen is set; only the rotation and the second pen are undone by the
  // restore. The two links overlap from -2 to 2 around the centre, with the accent one on top.
  p.save();
  p.translate(32, 32);
  p.rotate(-45);
  p.drawRoundedRect(QRectF(-28, -9, 30, 18), 9, 9);
  p.setPen(Line(i.accent, 7));
  p.drawRoundedRect(QRectF(-2, -9, 30, 18), 9, 9);
  p.restore();
}

void Lock(QPainter& p, const Icon& i) {
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(i.accent, 7));
  // The arc is the upper half of an ellipse centred at y = 22, and the two legs carry it down to
  // 30. The body starts at 28 and is drawn later, so it hides the leg ends.
  p.drawArc(QRectF(18, 6, 28, 32), 0, 180 * 16);
  p.drawLine(QPointF(18, 22), QPointF(18, 30));
  p.drawLine(QPointF(46, 22), QPointF(46, 30));
  Outline(p, i.colour, Darker(i.colour));
  p.drawRoundedRect(QRectF(10, 28, 44, 32), 4, 4);
  p.setBrush(kInk);
  p.drawEllipse(QPointF(32, 42), 4, 4);
}

void Triangle(QPainter& p, const Icon& i, bool down) {
  QPolygonF tri;
  if (down)
    tri << QPointF(8, 20) << QPointF(56, 20) << QPointF(32, 48);
  else
    tri << QPointF(8, 48) << QPointF(56, 48) << QPointF(32, 20);
  p.setPen(Qt::NoPen);
  p.setBrush(i.colour);
  p.drawPolygon(tri);
}

void Tasks(QPainter& p, const Icon& i) {
  Outline(p, i.colour, QColor(0x6B, 0x72, 0x7C));
  p.drawRect(QRectF(6, 4, 52, 56));
  for (int k = 0; k < 3; ++k) {
    const double y = 16 + k * 16;
    p.setPen(Line(i.accent, 4));
    p.drawLine(QPointF(28, y), QPointF(50, y));
    p.setPen(Line(QColor(0x2E, 0x9D, 0x3A), 4));
    p.drawLine(QPointF(12, y), QPointF(16, y + 4));
    p.drawLine(QPointF(16, y + 4), QPointF(22, y - 4));
  }
}

void NetDisk(QPainter& p, const Icon& i) {
  p.save();
  // Moves the whole disk up by 8 units, so its body ends at 40, where the cable begins. The
  // restore puts the origin back before cable and connector are drawn in normal coordinates.
  p.translate(0, -8);
  Disk(p, i);
  p.restore();
  p.setPen(Line(i.accent, 4));
  p.drawLine(QPointF(32, 40), QPointF(32, 54));
  p.drawLine(QPointF(8, 58), QPointF(56, 58));
  p.setBrush(i.accent);
  p.drawRect(QRectF(26, 52, 12, 8));
}

void Pause(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent);
  p.drawRoundedRect(QRectF(12, 8, 14, 48), 3, 3);
  p.drawRoundedRect(QRectF(38, 8, 14, 48), 3, 3);
}

void Play(QPainter& p, const Icon& i) {
  QPolygonF tri;
  tri << QPointF(14, 6) << QPointF(58, 32) << QPointF(14, 58);
  Outline(p, i.colour, i.accent);
  p.drawPolygon(tri);
}

void Stop(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.accent);
  p.drawRoundedRect(QRectF(10, 10, 44, 44), 6, 6);
}

void Gauge(QPainter& p, const Icon& i) {
  p.setBrush(kWhite);
  p.setPen(Line(i.colour, 6));
  // The box reaches below the square, but the chord from 0 to 180 degrees uses only its upper
  // half, whose flat side is at y = 40, where the needle and its hub sit.
  p.drawChord(QRectF(4, 12, 56, 56), 0, 180 * 16);
  p.setPen(Line(i.accent, 6));
  p.drawLine(QPointF(32, 40), QPointF(48, 22));
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(QPointF(32, 40), 5, 5);
}

void Puzzle(QPainter& p, const Icon& i) {
  QPainterPath path;
  path.addRect(QRectF(10, 18, 38, 38));
  path.addEllipse(QPointF(29, 14), 8, 8);
  path.addEllipse(QPointF(52, 37), 8, 8);
  // With the default odd-even rule the places where the knobs overlap the square would be holes.
  // The winding rule fills them, and simplified() then removes the inner edges, so the outline
  // runs only around the whole piece.
  path.setFillRule(Qt::WindingFill);
  p.setPen(Qt::NoPen);
  p.setBrush(i.colour);
  p.drawPath(path.simplified());
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(i.accent, 3));
  p.drawPath(path.simplified());
}

void Report(QPainter& p, const Icon& i) {
  Icon page = i;
  File(p, page);
  p.setPen(Qt::NoPen);
  p.setBrush(i.accent);
  p.drawRect(QRectF(18, 40, 7, 14));
  p.drawRect(QRectF(29, 30, 7, 24));
  p.drawRect(QRectF(40, 36, 7, 18));
}

void Printer(QPainter& p, const Icon& i) {
  // Painted from back to front: the upper sheet, the body over its lower end, then the printed
  // sheet over the body.
  Outline(p, kWhite, kInk, 3);
  p.drawRect(QRectF(16, 4, 32, 20));
  Outline(p, i.colour, Darker(i.colour));
  p.drawRoundedRect(QRectF(4, 22, 56, 26), 4, 4);
  Outline(p, kWhite, kInk, 3);
  p.drawRect(QRectF(16, 40, 32, 20));
}

void Checkbox(QPainter& p, const Icon& i) {
  Outline(p, i.colour, kInk, 4);
  p.drawRoundedRect(QRectF(6, 6, 52, 52), 6, 6);
  p.setPen(Line(i.accent, 9));
  QPainterPath path;
  path.moveTo(16, 32);
  path.lineTo(28, 44);
  path.lineTo(48, 18);
  p.drawPath(path);
}

void Server(QPainter& p, const Icon& i) {
  Outline(p, i.colour, Darker(i.colour));
  p.drawRoundedRect(QRectF(14, 4, 36, 56), 4, 4);
  p.setPen(Line(kInk, 3));
  for (double y : {16.0, 26.0, 36.0}) p.drawLine(QPointF(20, y), QPointF(36, y));
  p.setPen(Qt::NoPen);
  p.setBrush(i.accent);
  p.drawEllipse(QPointF(42, 50), 4, 4);
}

void Slides(QPainter& p, const Icon& i) {
  Outline(p, i.colour, kInk);
  p.drawRect(QRectF(4, 8, 56, 40));
  p.setPen(Line(kInk, 4));
  p.drawLine(QPointF(32, 48), QPointF(20, 60));
  p.drawLine(QPointF(32, 48), QPointF(44, 60));
  Sign(p, "play", 32, 28, 14, i.accent);
}

void Speaker(QPainter& p, const Icon& i) {
  QPolygonF body;
  body << QPointF(6, 24) << QPointF(18, 24) << QPointF(34, 8) << QPointF(34, 56) << QPointF(18, 40)
       << QPointF(6, 40);
  Outline(p, i.colour, i.colour);
  p.drawPolygon(body);
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(i.accent, 5));
  p.drawArc(QRectF(30, 20, 16, 24), -60 * 16, 120 * 16);
  p.drawArc(QRectF(28, 10, 28, 44), -60 * 16, 120 * 16);
}

// At r = 40 the arrowheads reach 24.8 units from the centre, so the sign spans about 7 to 57 of
// the square. It is coloured with the main colour, not the accent.
void Sync(QPainter& p, const Icon& i) { Sign(p, "sync", 32, 32, 40, i.colour); }

void Film(QPainter& p, const Icon& i) {
  Outline(p, i.colour, i.colour);
  p.drawRect(QRectF(6, 6, 52, 52));
  p.setPen(Qt::NoPen);
  p.setBrush(i.accent);
  for (double y = 10; y < 56; y += 10) {
    p.drawRect(QRectF(9, y, 5, 5));
    p.drawRect(QRectF(50, y, 5, 5));
  }
  p.setBrush(QColor(0x9B, 0xC2, 0xEE));
  p.drawRect(QRectF(18, 12, 28, 40));
}

void WarningSign(QPainter& p, const Icon& i) {
  QPolygonF tri;
  tri << QPointF(32, 4) << QPointF(62, 58) << QPointF(2, 58);
  p.setPen(Line(Darker(i.colour), 4));
  p.setBrush(i.colour);
  p.drawPolygon(tri);
  // The sign sits at y = 38, below the middle of the square, where the triangle is wide enough for
  // it. It is fixed: the mark in the table has no effect on this shape, and Render skips it.
  Sign(p, "!", 32, 38, 22, i.accent);
}

void Globe(QPainter& p, const Icon& i) {
  Outline(p, i.accent, i.colour, 4);
  p.drawEllipse(QPointF(32, 32), 28, 28);
  p.setBrush(Qt::NoBrush);
  p.setPen(Line(i.colour, 3));
  p.drawEllipse(QPointF(32, 32), 12, 28);
  p.drawLine(QPointF(4, 32), QPointF(60, 32));
  p.drawLine(QPointF(32, 4), QPointF(32, 60));
}

void Logo(QPainter& p, const Icon& i) {
  // A disk seen from above with a slice taken out: the product's sign.
  Outline(p, i.colour, Darker(i.colour), 3);
  p.drawEllipse(QPointF(30, 34), 26, 26);
  p.setBrush(i.accent);
  p.setPen(Line(Darker(i.accent), 3));
  // The slice is a quarter circle centred at (36, 28), while the disk is centred at (30, 34), so
  // it appears pulled out 6 units to the right and 6 up.
  p.drawPie(QRectF(10, 2, 52, 52), 0, 90 * 16);
  p.setBrush(kWhite);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(30, 34), 6, 6);
}

using Draw = std::function<void(QPainter&, const Icon&)>;

// Maps the shape field of the table to its drawing function. A new shape needs an entry here, with
// a key of small letters only because ReadTable accepts nothing else. Functions with further
// parameters are wrapped in lambdas that fix them.
const QMap<QString, Draw>& Shapes() {
  // Built at the first call and kept until the program ends, so the iterators Render takes from
  // separate calls belong to the same map.
  static const QMap<QString, Draw> shapes = {
      {"folder", Folder},
      {"file", File},
      {"disk", Disk},
      {"status", Status},
      {"clock", Clock},
      {"chart", Chart},
      {"person", [](QPainter& p, const Icon& i) { Person(p, i); }},
      {"persons", Persons},
      {"gear", Gear},
      {"plus", Plus},
      {"minus", Minus},
      {"cross", Cross},
      {"check", Check},
      {"arrowup", [](QPainter& p, const Icon& i) { Arrow(p, i, 0); }},
      {"arrowright", [](QPainter& p, const Icon& i) { Arrow(p, i, 90); }},
      {"arrowdown", [](QPainter& p, const Icon& i) { Arrow(p, i, 180); }},
      {"equal", Equal},
      {"bolt", Bolt},
      {"magnifier", Magnifier},
      {"tag", Tag},
      {"bars", Bars},
      {"bin", Bin},
      {"dot", Dot},
      {"cdrom", Cdrom},
      {"plug", Plug},
      {"monitor", Monitor},
      {"pages", Pages},
      {"chip", Chip},
      {"database", Database},
      {"calendar", Calendar},
      {"lines", Lines},
      {"pie", Pie},
      {"envelope", Envelope},
      {"forbidden", Forbidden},
      {"funnel", Funnel},
      {"floppy", Floppy},
      {"zip", Zip},
      {"house", House},
      {"picture", Picture},
      {"grid", Grid},
      {"link", Link},
      {"lock", Lock},
      {"triangledown", [](QPainter& p, const Icon& i) { Triangle(p, i, true); }},
      {"tasks", Tasks},
      {"netdisk", NetDisk},
      {"pause", Pause},
      {"play", Play},
      {"stop", Stop},
      {"gauge", Gauge},
      {"puzzle", Puzzle},
      {"report", Report},
      {"printer", Printer},
      {"checkbox", Checkbox},
      {"server", Server},
      {"slides", Slides},
      {"speaker", Speaker},
      {"sync", Sync},
      {"film", Film},
      {"warning", WarningSign},
      {"globe", Globe},
      {"logo", Logo},
  };
  return shapes;
}

// Where letters go on each shape (64-unit square); others centre.
QRectF LetterBox(const QString& shape) {
  // Each box leaves out the parts letters should not touch: for a file the folded corner, for a
  // folder the tab and the light line, for a disk the strip with the green light.
  if (shape == "file") return QRectF(12, 18, 42, 43);
  if (shape == "folder") return QRectF(4, 27, 56, 27);
  if (shape == "calendar") return QRectF(6, 22, 52, 36);
  if (shape == "monitor") return QRectF(4, 8, 56, 38);
  if (shape == "disk") return QRectF(4, 18, 44, 20);
  if (shape == "tag") return QRectF(14, 18, 40, 36);
  if (shape == "chip") return QRectF(12, 12, 40, 40);
  return QRectF(8, 8, 48, 48);
}

// Returns a null image and fills why when the shape is not known; why is left alone otherwise. The
// shape is drawn first and the mark on top of it.
QImage Render(const Icon& icon, QString* why) {
  auto shape = Shapes().constFind(icon.shape);
  if (shape == Shapes().constEnd()) {
    *why = "unknown shape " + icon.shape;
    return QImage();
  }
  QImage image(icon.size, icon.size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be cleared before anything is painted with
  // transparency around it.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // From here on everything is given in units of the 64 square. For a 16-pixel image the factor is
  // 0.25, so a 3-unit edge becomes 0.75 pixels, which antialiasing shows as a softer line.
  p.scale(icon.size / 64.0, icon.size / 64.0);
  (*shape)(p, icon);
  // Status and warning draw their own signs, so a mark added here would appear twice. The mark is
  // drawn with the painter the shape used, so a shape that moves or turns the painter has to
  // restore it before returning.
  if (icon.shape != "status" && icon.shape != "warning" && icon.mark != "-" && !icon.mark.isEmpty()) {
    if (icon.mark.startsWith('@'))
      Badge(p, icon, icon.mark.mid(1));
    else
      Letters(p, icon, LetterBox(icon.shape));
  }
  // The painter must let go of the image before it is returned, since an image should not be
  // handed on while it is still being painted.
  p.end();
  return image;
}

// Appends one Icon per table line and stops at the first bad one, with its line number in why. The
// list may then already hold earlier icons, so callers should use it only when the result is true.
bool ReadTable(const QString& path, QList<Icon>* icons, QString* why) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *why = "cannot read " + path;
    return false;
  }
  static const QRegularExpression line(
      R"(^ICON\(\s*([A-Za-z0-9_.]+)\s*,\s*([a-z]+)\s*,\s*(#[0-9A-Fa-f]{6})\s*,\s*(#[0-9A-Fa-f]{6})\s*,\s*([^,)\s]+)\s*(?:,\s*(\d+)\s*)?\)\s*$)");
  // Only png and gif names can carry a size. An .ico name always needs the last field, even if it
  // contains something like "_16px".
  static const QRegularExpression sizeOf(R"(_(\d+)px\.(png|gif)$)");
  static const QRegularExpression plainName(R"(\.(png|gif|ico)$)");
  int number = 0;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString text = in.readLine();
    ++number;
    // A comment is recognised only by '#' in the first column, and an icon line must start there
    // too; blanks before either one make the line an error. Blank lines are skipped but still
    // counted.
    if (text.trimmed().isEmpty() || text.startsWith('#')) continue;
    const auto m = line.match(text);
    if (!m.hasMatch() || !plainName.match(m.captured(1)).hasMatch()) {
      *why = QString("%1:%2: not an icon line: %3").arg(path).arg(number).arg(text);
      return false;
    }
    Icon icon;
    icon.name = m.captured(1);
    icon.shape = m.captured(2);
    icon.colour = QColor(m.captured(3));
    icon.accent = QColor(m.captured(4));
    icon.mark = m.captured(5);
    // The name says the size; only a name without one gives it in the table.
    const auto s = sizeOf.match(icon.name);
    // Exactly one source of the size is allowed. When both are there or both are missing the two
    // sides are equal and the line is refused: "a_16px.png" must have no last field, "a.ico" must
    // have one.
    if (s.hasMatch() == m.hasCaptured(6)) {
      *why = QString("%1:%2: %3: the size comes from the name or, for a name without one, the last field")
                 .arg(path)
                 .arg(number)
                 .arg(icon.name);
      return false;
    }
    icon.size = s.hasMatch() ? s.captured(1).toInt() : m.captured(6).toInt();
    // A number too large for int is read as 0 and is refused here as well. The limits also keep
    // Render from ever being asked for an empty image.
    if (icon.size < 12 || icon.size > 64) {
      *why = QString("%1:%2: size out of 12..64: %3").arg(path).arg(number).arg(icon.name);
      return false;
    }
    icons->append(icon);
  }
  return true;
}

// An empty result stands for a failed encoding. The buffer writes straight into bytes, so there is
// no temporary file.
QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

// An icon file of PNG images, largest first.
QByteArray IconFile(const QList<QByteArray>& pngs, const QList<int>& sizes) {
  QByteArray out;
  QDataStream stream(&out, QIODevice::WriteOnly);
  // The icon format stores its numbers with the low byte first, while QDataStream writes the high
  // byte first unless told otherwise.
  stream.setByteOrder(QDataStream::LittleEndian);
  stream << quint16(0) << quint16(1) << quint16(pngs.size());  // reserved, icon, count
  // The images follow a 6-byte header and one 16-byte entry each. With two images the first starts
  // at 38; if it is 900 bytes long, the second starts at 938. Entries and data must keep the same
  // order for these offsets to hold.
  quint32 offset = 6 + 16 * pngs.size();
  for (int k = 0; k < pngs.size(); ++k) {
    // The side is stored in a single byte, in which the format uses 0 for 256.
    const quint8 side = sizes[k] >= 256 ? 0 : sizes[k];
    stream << side << side << quint8(0) << quint8(0);  // no palette
    stream << quint16(1) << quint16(32);                // planes, bits per pixel
    stream << quint32(pngs[k].size()) << offset;
    offset += pngs[k].size();
  }
  // writeRawData is needed because streaming a QByteArray with << would put its length in front
  // and shift every offset.
  for (const QByteArray& png : pngs) stream.writeRawData(png.constData(), png.size());
  return out;
}

// The bytes of the image file the name asks for.
QByteArray Encode(const Icon& icon, QString* why) {
  QList<Icon> sizes = {icon};
  // The second drawing is made from the shape again at 16 pixels, not shrunk from the first. An
  // icon whose own size is 16 gets only one image, so the file holds no duplicate.
  if (icon.name.endsWith(".ico") && icon.size != 16) {
    sizes << icon;
    sizes.last().size = 16;
  }
  QList<QByteArray> pngs;
  QList<int> sides;
  for (const Icon& one : sizes) {
    const QImage image = Render(one, why);
    // An empty array tells main that the icon failed; Render has already put the reason in why.
    if (image.isNull()) return QByteArray();
    pngs << Png(image);
    sides << one.size;
    if (pngs.last().isEmpty()) {
      *why = "cannot encode";
      return QByteArray();
    }
  }
  return icon.name.endsWith(".ico") ? IconFile(pngs, sides) : pngs.first();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // QFile buffers its writes, so a full disk may show up only at the flush; without that call the
  // failure would be missed. Closing is left to the destructor.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
         file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing text needs the fonts that the application object loads, so it must exist before the
  // first Render. It also removes Qt's own options from argc and argv, which is why the arguments
  // are counted after it.
  QGuiApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: qv_icons <icons.def> <folder> [<names>]\n");
    return 2;
  }
  QString why;
  QList<Icon> icons;
  // A fault in the table ends the run before any image is written, so a broken table never leaves
  // a half-updated folder.
  if (!ReadTable(QString::fromLocal8Bit(argv[1]), &icons, &why)) {
    fprintf(stderr, "qv_icons: %s\n", qPrintable(why));
    return 1;
  }
  const QString folder = QString::fromLocal8Bit(argv[2]);
  // Kept apart from wanted because a names file may hold no names. Then listed is true, nothing is
  // written and the exit code is 0, whereas a run without the file writes everything.
  const bool listed = argc == 4;
  QStringList wanted;
  if (argc == 4) {
    QFile list(QString::fromLocal8Bit(argv[3]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
      fprintf(stderr, "qv_icons: cannot read %s\n", argv[3]);
      return 1;
    }
    for (const QString& raw : QString::fromUtf8(list.readAll()).split('\n')) {
      const QString name = raw.trimmed();
      if (!name.isEmpty() && !name.startsWith('#')) wanted << name;
    }
  }
  QStringList written;
  int failed = 0;
  for (const Icon& icon : icons) {
    if (listed && !wanted.contains(icon.name)) continue;
    const QByteArray bytes = Encode(icon, &why);
    if (bytes.isEmpty() || !WriteFile(folder + "/" + icon.name, bytes)) {
      // A failed icon is counted and the loop goes on, so one run reports all the failures. Empty
      // bytes mean that drawing or encoding failed and why has the reason; otherwise the file
      // could not be written.
      fprintf(stderr, "qv_icons: %s: %s\n", qPrintable(icon.name), bytes.isEmpty() ? qPrintable(why) : "cannot write");
      ++failed;
      continue;
    }
    written << icon.name;
  }
  // Catches names that no table line supplied, such as a misspelling, which the loop above would
  // pass over silently. Without a names file wanted is empty and nothing happens here.
  for (const QString& name : wanted) {
    if (!written.contains(name)) {
      fprintf(stderr, "qv_icons: %s is not in the table\n", qPrintable(name));
      ++failed;
    }
  }
  // The resource list is written only by a full run; one made from a few chosen names would drop
  // all the other images from it.
  if (!listed) {
    QFile qrc(folder + "/icons.qrc");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
      fprintf(stderr, "qv_icons: cannot write icons.qrc\n");
      return 1;
    }
    QTextStream out(&qrc);
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/images\">\n";
    // Only images that were really written are listed, so the resource compiler is not sent to a
    // file this run failed to make. Names hold just letters, digits, '_' and '.', so they need no
    // XML escaping.
    for (const QString& name : written) out << "    <file>" << name << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
  }
  return failed == 0 ? 0 : 1;
}
