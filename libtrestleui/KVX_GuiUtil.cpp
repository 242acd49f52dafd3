/*
 * Helpers that turn values into what the windows show: bounded UTF-8 copies, size bars, status
 * rows, run summaries and escaped text. The size bar functions build on each other, with
 * KVX_MakeSizeBar preparing an image for KVX_DrawSizeBar, which takes its geometry from the fill
 * and text functions. KVX_AddStatusRow stores an id in each row, and KVX_UpdateWorkerStatusRows
 * later picks the value by that id. The two Show functions install a delegate that escapes text
 * while painting, so the model keeps its data unchanged.
 */
#include "libtrestleui/KVX_GuiUtil.h"

#include <QByteArray>
#include <QHeaderView>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <cstring>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_ProgressObj.h"
#include "libplinth/KVX_Text.h"
#include "libtrestle/fileops/KVX_RunCoverage.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libplinth/KVX_Time.h"

int KVX_CopyQString(const QString& text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const QByteArray bytes = text.toUtf8();
  size_t n = static_cast<size_t>(bytes.size());
  int whole = 1;
  // One byte is kept for the terminator. Example: "aé" is 61 C3 A9; with size 3, n starts at 2,
  // where byte A9 is a continuation, so n drops to 1 and only "a" is copied instead of half a
  // character.
  if (n > size - 1) {
    whole = 0;
    n = size - 1;
    // Back off continuation bytes so the cut falls before a lead byte.
    while (n > 0 && (static_cast<unsigned char>(bytes[static_cast<qsizetype>(n)]) & 0xC0) == 0x80) --n;
  }
  memcpy(buffer, bytes.constData(), n);
  buffer[n] = 0;
  return whole;
}

const QString& KVX_SelectionStyleSheet() {
  // The second rule gives selected rows a paler colour while their window is inactive, so the
  // selection stays visible there.
  static const QString sheet = QStringLiteral(
      "QTreeView::item:selected, QTableView::item:selected, QListView::item:selected {"
      " background-color: #cce4f7; color: #000000; }"
      "QTreeView::item:selected:!active, QTableView::item:selected:!active, QListView::item:selected:!active {"
      " background-color: #e5eef6; color: #000000; }");
  return sheet;
}

int KVX_IsGuiThemed() { return 0; }

// Doubles avoid overflowing a 64-bit product of size and width. Example: barWidth 102, size 1 and
// total 4 give 0.25 x 100 = 25. A size above total, such as 3 of 2, would give 150 and is held at
// 100; testing before the cast also keeps the cast within int.
int KVX_SizeBarFill(int barWidth, uint64_t size, uint64_t total) {
  if (barWidth < 3 || size == 0 || total == 0) return 0;
  const double fill = static_cast<double>(size) / static_cast<double>(total) * (barWidth - 2);
  return fill >= barWidth - 2 ? barWidth - 2 : static_cast<int>(fill);
}

// Halving separately matters for odd widths: bar 100 and text 25 give 50 - 12 = 38, where halving
// the difference would give 37. Both halves become int before the subtraction, so a text wider
// than the bar yields a negative x, for example 25 - 30 = -5.
int KVX_SizeBarTextX(int barWidth, int textWidth) {
  return static_cast<int>(static_cast<unsigned>(barWidth) / 2u) - static_cast<int>(static_cast<unsigned>(textWidth) / 2u);
}

// Draws at the painter's origin, so the caller translates first to place the bar elsewhere. The
// font also comes from the caller, while save and restore keep pen and brush changes from leaking
// out.
void KVX_DrawSizeBar(QPainter& painter, int barWidth, uint64_t size, uint64_t total, const QString& text) {
  if (barWidth < 3) return;
  painter.save();
  QLinearGradient fill(0, 0, 0, 12);
  fill.setColorAt(0, QColor("#E0F0FF"));
  fill.setColorAt(0.6, QColor("#B0D0F0"));
  fill.setColorAt(1, QColor("#E0F0FF"));
  QLinearGradient back(0, 0, 0, 12);
  back.setColorAt(0, QColor("#F0F8FF"));
  back.setColorAt(0.3, QColor("#FDFEFF"));
  back.setColorAt(0.7, QColor("#FDFEFF"));
  back.setColorAt(1, QColor("#F0F8FF"));
  painter.setBrush(back);
  painter.setPen(QColor("#80A0C0"));
  painter.drawRect(0, 0, barWidth - 2, 12);
  const int w = KVX_SizeBarFill(barWidth, size, total);
  // The corner points are inclusive, so w = 25 paints x 1 to 25. The fill comes after the frame
  // and covers its bottom line at y = 12 along that stretch. A width of 1 is not drawn.
  if (w > 1) painter.fillRect(QRect(QPoint(1, 1), QPoint(w, 12)), fill);
  if (!text.isEmpty()) {
    painter.setPen(QColor("#204060"));
    painter.drawText(KVX_SizeBarTextX(barWidth, painter.fontMetrics().horizontalAdvance(text)), 11, text);
  }
  painter.restore();
}

QImage KVX_MakeSizeBar(int barWidth, uint64_t size, uint64_t total, const QString& text) {
  // The image is at least 3 wide, so it is never null for a tiny column. The drawing call still
  // gets the real barWidth and paints nothing below 3, which leaves a transparent image.
  QImage image(barWidth < 3 ? 3 : barWidth, 14, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);
  KVX_DrawSizeBar(painter, barWidth, size, total, text);
  painter.end();
  return image;
}

QTreeWidget* KVX_CreateStatusView(QWidget* parent) {
  auto* view = new QTreeWidget(parent);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSortingEnabled(false);
  view->setItemsExpandable(false);
  view->setAllColumnsShowFocus(true);
  view->setColumnCount(3);
  view->setHeaderLabels({QString(), "Status", "Value"});
  view->header()->setSectionsMovable(false);
  view->header()->resizeSection(0, 22);
  view->header()->resizeSection(1, 160);
  view->header()->resizeSection(2, 60);
  return view;
}

void KVX_AddStatusRow(QTreeWidget* view, uint32_t id, const char* icon, const char* label) {
  // Constructing the item with the view appends it as the last row and gives the view ownership.
  auto* item = new QTreeWidgetItem(view);
  item->setIcon(0, QIcon(QString::fromUtf8(icon)));
  item->setText(1, QString::fromUtf8(label));
  item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(id));
}

void KVX_UpdateWorkerStatusRows(QTreeWidget* view, KVX_ProgressObj* worker) {
  char buffer[260];
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = view->topLevelItem(i);
    // A row with no id stored also reads as 0 and is treated as the operation line.
    switch (item->data(0, Qt::UserRole).toInt()) {
      case 0:
        item->setText(2, QString::fromUtf8(worker->GetStatusStringEx()));
        break;
      case 1: {
        // Absolute times count 100 ns; the row shows milliseconds since the
        // worker started, not since the window opened.
        uint64_t now = KVX_GetAbsTime();
        // The start is read after now, so a worker starting in between can have start > now. The
        // test below then gives 0 rather than letting the unsigned subtraction wrap. Example: a
        // difference of 25,000,000 units is 2,500 ms.
        uint64_t start = worker->GetStartTime();
        uint64_t elapsed = start != 0 && now > start ? (now - start) / 10000 : 0;
        item->setText(2, QString::fromUtf8(KVX_FormatTime(elapsed, buffer, sizeof buffer)));
        break;
      }
      case 2:
        item->setText(2, QString::fromUtf8(KVX_FormatCount(worker->GetTotalFiles(), "", buffer, sizeof buffer)));
        break;
      case 3:
        item->setText(2, QString::fromUtf8(KVX_FormatSize(worker->GetTotalSpace(), buffer, sizeof buffer)));
        break;
      default:
        break;
    }
  }
}

// A selection count of 0 means the selection was not counted, and the shorter sentence is used.
// The plural follows the last number named: "1 of 3 files", but "1 file" when only the finished
// ones are known.
QString KVX_StoppedRunText(uint32_t files, uint64_t space, const KVX_RunCoverage& coverage) {
  const uint32_t selectionFiles = coverage.selectionFiles;
  const uint64_t selectionSpace = coverage.selectionSpace;
  char done[260];
  char whole[260];
  KVX_FormatSize(space, done, sizeof done);
  if (selectionFiles == 0)
    return QString("Stopped after %1 file%2 (%3)").arg(files).arg(files == 1 ? "" : "s").arg(QString::fromUtf8(done));
  KVX_FormatSize(selectionSpace, whole, sizeof whole);
  return QString("Stopped after %1 of %2 file%3 (%4 of %5)")
      .arg(files)
      .arg(selectionFiles)
      .arg(selectionFiles == 1 ? "" : "s")
      .arg(QString::fromUtf8(done), QString::fromUtf8(whole));
}

QString KVX_StoppedCopyText(uint32_t files, uint64_t space, const KVX_RunCoverage& coverage, int move,
                            const char* destDir, const char* takenOutOf) {
  const QString dest = QString::fromUtf8(destDir != nullptr ? destDir : "");
  // Both paths go into one arg call, so a directory whose name contains "%2" is not mistaken for a
  // placeholder. The run text is joined on afterwards for the same reason. takenOutOf is read for
  // a move only.
  return KVX_StoppedRunText(files, space, coverage) +
         (move ? QString("; the moved files are in %1 and taken out of %2.").arg(dest, QString::fromUtf8(takenOutOf))
               : QString("; the copied files are in %1.").arg(dest));
}

// Any unit other than "bytes" counts characters, and the same word appears in the message. "é"
// counts as 2 bytes but 1 character. A length equal to the limit still fits.
QString KVX_TooLongRefusal(const QString& text, const char* field, size_t limit, const char* unit) {
  const QByteArray utf8 = text.toUtf8();
  const size_t length = strcmp(unit, "bytes") == 0 ? static_cast<size_t>(utf8.size())
                                                   : KVX_CharCount(utf8.constData(), static_cast<size_t>(utf8.size()));
  if (length <= limit) return {};
  return QString::fromUtf8(KVX_TooLongText(field, limit, unit).c_str());
}

namespace {

// Changes only what a cell shows, never its data.
class VisibleTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    // Other types, such as numbers and dates, keep the base class's locale formatting.
    if (value.typeId() == QMetaType::QString) return KVX_VisibleQText(value.toString());
    return QStyledItemDelegate::displayText(value, locale);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base call fills option->text through displayText, so it has to come first. Cells flagged
    // with KVX_SHOWN_ROLE then get their display text back without the conversion.
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(KVX_SHOWN_ROLE).toBool()) option->text = index.data(Qt::DisplayRole).toString();
  }
};

}  // namespace

QString KVX_VisibleQText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return QString::fromStdString(KVX_VisibleText(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void KVX_ShowTextsVisibly(QAbstractItemView* view) {
  // A view does not own its delegate; passing the view as parent is what deletes the delegate
  // along with it.
  if (view != nullptr) view->setItemDelegate(new VisibleTextDelegate(view));
}

void KVX_ShowColumnVisibly(QAbstractItemView* view, int column) {
  // A column delegate takes precedence over the view-wide one, so other columns keep theirs.
  if (view != nullptr) view->setItemDelegateForColumn(column, new VisibleTextDelegate(view));
}
