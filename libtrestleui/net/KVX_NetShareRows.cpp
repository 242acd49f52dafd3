/*
 * Presents network shares as rows of a tree widget, with their sizes and a bar for the free space.
 * KVX_SetupShareColumns prepares the view, KVX_SetShareRow fills a row and stores the share's
 * address in it, and KVX_ShareOfRow reads that address back. A row does not own its share, so the
 * share must live for as long as KVX_ShareOfRow's result is used.
 */
#include "libtrestleui/net/KVX_NetShareRows.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <cstdint>

#include "libplinth/KVX_Format.h"
#include "libtrestle/net/KVX_NetEnumServer.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

constexpr int kShareRole = Qt::UserRole;
constexpr int kBarWidth = 80;

QString SizeText(uint64_t bytes) {
  char text[64];
  return QString::fromUtf8(KVX_FormatSize(bytes, text, sizeof(text)));
}

}  // namespace

QString KVX_FreePercentText(uint64_t free, uint64_t total) {
  // Without a total there is nothing to divide by. Otherwise free is capped at the total, so the
  // result stays within 100: 30 of 120 gives "25 %".
  if (total == 0) return "NA";
  if (free > total) free = total;
  return QString::asprintf("%.0f %%", static_cast<double>(free) * 100.0 / static_cast<double>(total));
}

void KVX_SetupShareColumns(QTreeWidget* view) {
  view->setColumnCount(6);
  view->setHeaderLabels({"Network Share", "Comment", "Total", "Used", "Free", "Free (%)"});
  const int widths[] = {200, 130, 76, 76, 76, 90};
  for (int column = 0; column < 6; ++column) view->setColumnWidth(column, widths[column]);
  view->setIconSize(QSize(kBarWidth, 14));
  view->header()->setStretchLastSection(false);
  // A host names its shares: they show as they are, never reordered.
  KVX_ShowTextsVisibly(view);
}

void KVX_SetShareRow(QTreeWidgetItem* row, const KVX_NetEnumShare* share) {
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setData(0, kShareRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(share)));
  row->setCheckState(0, share->m_selected ? Qt::Checked : Qt::Unchecked);
  row->setText(0, QString::fromUtf8(share->m_path.c_str()));
  row->setText(1, share->m_comment.empty() ? QString("NA") : QString::fromUtf8(share->m_comment.c_str()));
  // A share that was not measured shows NA in the size columns, not zeros that would read as a
  // full disk.
  if (!share->m_measured) {
    for (int column = 2; column < 5; ++column) row->setText(column, "NA");
    row->setText(5, "NA");
    return;
  }
  // Capped so that the unsigned subtraction for Used cannot wrap: 120 free of 100 counts as 100
  // free and 0 used.
  const uint64_t free = share->m_freeSpace > share->m_totalSpace ? share->m_totalSpace : share->m_freeSpace;
  row->setText(2, SizeText(share->m_totalSpace));
  row->setText(3, SizeText(share->m_totalSpace - free));
  row->setText(4, SizeText(free));
  // The percentage is passed to the bar's image instead of being set as cell text; the image is as
  // wide as the view's icon size.
  row->setData(5, Qt::DecorationRole,
               QPixmap::fromImage(KVX_MakeSizeBar(kBarWidth, free, share->m_totalSpace,
                                                  KVX_FreePercentText(free, share->m_totalSpace))));
}

KVX_NetEnumShare* KVX_ShareOfRow(const QTreeWidgetItem* row) {
  if (row == nullptr) return nullptr;
  // A row that was never given a share holds no value here, which reads as 0 and so gives null.
  return reinterpret_cast<KVX_NetEnumShare*>(row->data(0, kShareRole).value<quintptr>());
}
