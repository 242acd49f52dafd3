// The layer's widgets and shared helpers as the dialogs use them.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStringDecoder>
#include <QtTest>

#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_PixmapFactory.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

class TstWidgets : public QObject {
  Q_OBJECT
 private slots:
  // Each status kind shows its own picture (none for 0 and unknown kinds).
  void statusKindsShowTheirPictures() {
    KVX_StatusLabel label;
    const struct {
      uint32_t kind;
      bool picture;
    } cases[] = {{0, false}, {1, true}, {3, true}, {4, true}, {5, true}, {7, true}, {2, false}, {99, false}};
    QSet<qint64> seen;
    for (const auto& c : cases) {
      label.SetStatusString(c.kind, "text");
      auto* icon = label.findChild<QLabel*>("statusIcon");
      QVERIFY(icon != nullptr);
      QCOMPARE(!icon->isHidden(), c.picture);
      if (c.picture) {
        QVERIFY2(!icon->pixmap().isNull(), qPrintable(KVX_StatusLabel::KindIcon(c.kind)));
        seen.insert(icon->pixmap().cacheKey());
      }
      QCOMPARE(label.GetStatusKind(), c.kind);
    }
    QCOMPARE(seen.size(), 5);  // one distinct picture a kind
  }

  void statusTextAndFont() {
    KVX_StatusLabel label;
    label.m_fontSize = 13;  // written directly before the first text, as callers do
    label.SetStatusStringEx(3, "Top %u %s", 1000u, "Files");
    QCOMPARE(label.GetText(), QString("Top 1000 Files"));
    QCOMPARE(label.findChild<QLabel*>("statusText")->font().pixelSize(), 13);
    label.SetStatusString(0, static_cast<const char*>(nullptr));
    QCOMPARE(label.GetText(), QString());
    label.SetBoldFont(1);
    QVERIFY(label.findChild<QLabel*>("statusText")->font().bold());
  }

  void buttonsAndBars() {
    KVX_ToolButton button(nullptr, 68, "Delete");
    button.SetIcon(":/images/close_16px.png");
    QCOMPARE(button.height(), 24);
    QCOMPARE(button.minimumWidth(), 68);
    QCOMPARE(button.text(), QString("Delete"));
    QVERIFY(!button.icon().isNull());
    QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    KVX_ProgressBar bar;
    for (const auto& c : {std::pair<uint32_t, uint32_t>{0, 0}, {57, 57}, {100, 100}, {250, 100}}) {
      bar.SetProgress(c.first);
      QCOMPARE(bar.GetProgress(), c.second);
    }
  }

  // Bounded UTF-8 copies never end inside a character.
  void boundedUtf8Copy() {
    const QString multi = QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\x81").repeated(34);  // 306 bytes
    QCOMPARE(multi.toUtf8().size(), 306);
    const struct {
      QString text;
      size_t size;
      int whole;
      int bytes;
    } cases[] = {
        {"abc", 4, 1, 3},
        {"abcd", 4, 0, 3},
        {"", 1, 1, 0},
        {QString::fromUtf8("\xc3\xa9"), 2, 0, 0},  // one two-byte letter does not fit in one byte
        {multi, 260, 0, 257},  // 28 groups of 9 bytes, a 2-byte and a 3-byte letter; the 4-byte one would pass 259
        {multi, 307, 1, 306},
    };
    for (const auto& c : cases) {
      char buffer[400];
      memset(buffer, 'Z', sizeof(buffer));
      QCOMPARE(KVX_CopyQString(c.text, buffer, c.size), c.whole);
      QCOMPARE(int(strlen(buffer)), c.bytes);
      QStringDecoder decode(QStringDecoder::Utf8);
      const QString back = decode(QByteArray(buffer));
      QVERIFY(!decode.hasError());
      QVERIFY(c.text.startsWith(back));
      QCOMPARE(buffer[c.size], 'Z');  // nothing written past the buffer
    }
    char one = 'Z';
    QCOMPARE(KVX_CopyQString("abc", &one, 0), 0);
    QCOMPARE(one, 'Z');
    QCOMPARE(KVX_CopyQString("abc", nullptr, 10), 0);
  }

  // The bar of the views: fill width, frame and the centred percentage.
  void sizeBar() {
    const struct {
      int width;
      uint64_t size, total;
      int filled;
    } cases[] = {{118, 0, 100, 0},   {118, 50, 100, 58}, {118, 1, 3, 38},   {118, 100, 100, 116},
                 {118, 7, 0, 0},     {118, 200, 100, 116}, {2, 1, 1, 0},     {118, uint64_t(1) << 62, uint64_t(1) << 63, 58}};
    for (const auto& c : cases) QCOMPARE(KVX_SizeBarFill(c.width, c.size, c.total), c.filled);
    QCOMPARE(KVX_SizeBarTextX(118, 31), 59 - 15);
    QCOMPARE(KVX_SizeBarTextX(118, 30), 59 - 15);

    const QImage bar = KVX_MakeSizeBar(118, 1, 2, QString());
    QCOMPARE(bar.size(), QSize(118, 14));
    QCOMPARE(bar.pixelColor(0, 6), QColor("#80A0C0"));    // frame, left
    QCOMPARE(bar.pixelColor(116, 6), QColor("#80A0C0"));  // frame ends at barWidth - 2
    QCOMPARE(bar.pixelColor(117, 6).alpha(), 0);          // nothing past it
    QVERIFY(bar.pixelColor(30, 6) != bar.pixelColor(90, 6));  // filled half, empty half
    QCOMPARE(KVX_IsGuiThemed(), 0);
  }

  // Icons are kept per extension; without an extension only file-specific
  // icons may look at the content.
  void fileTypeIcons() {
    KVX_PixmapFactory factory;
    KVX_Pixmap* first = reinterpret_cast<KVX_Pixmap*>(1);
    KVX_Pixmap* second = reinterpret_cast<KVX_Pixmap*>(1);
    const int a = factory.CreateFileTypeIconSmall("/data/a.TXT", &first);
    const int b = factory.CreateFileTypeIconSmall("/other/b.txt", &second);
    QCOMPARE(a, b);
    QCOMPARE(first, second);
    QCOMPARE(factory.GetCachedCount(), 1);
    if (a) QCOMPARE(first->m_image.size(), QSize(16, 16));
    else QCOMPARE(first, static_cast<KVX_Pixmap*>(nullptr));

    factory.SetFileSpecificIcons(0);
    QCOMPARE(factory.GetFileSpecificIcons(), 0);
    KVX_Pixmap* none = reinterpret_cast<KVX_Pixmap*>(1);
    QCOMPARE(factory.CreateFileTypeIconSmall("/data/README", &none), 0);
    QCOMPARE(none, static_cast<KVX_Pixmap*>(nullptr));
    QCOMPARE(factory.CreateFileTypeIconSmall("", &none), 0);
  }
};

QTEST_MAIN(TstWidgets)
#include "tst_widgets.moc"
