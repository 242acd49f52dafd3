/*
 * Shows a finished preview report as a short list of totals above a table with one row per
 * reported file. The constructor builds empty widgets; UpdateDialog must be called to fill them,
 * and it can be called again because it clears both lists first. The report is read and never
 * changed here. The status line is worded differently for a run that was stopped early, since its
 * figures then cover just the part that was measured.
 */
#include "libtrestleui/KVX_PZipResultsDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_Format.h"
#include "libtrestle/fileops/KVX_PZipReport.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_StatusList.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {
constexpr int kBarWidth = 90;

// Formats into a local buffer and returns a QString copy, so nothing points at the buffer after
// the return.
QString SizeText(uint64_t bytes) {
  char buffer[260];
  return QString::fromUtf8(KVX_FormatSize(bytes, buffer, sizeof buffer));
}

// The saved share of size in percent, one decimal.
QString Percent(uint64_t saved, uint64_t size) {
  // An empty file has no share to work out, so size 0 gives "0.0 %" instead of a division by zero.
  // Otherwise 1 saved of 3 gives 33.333..., shown as "33.3 %".
  return size == 0 ? QString("0.0 %") : QString("%1 %").arg(100.0 * static_cast<double>(saved) / size, 0, 'f', 1);
}
}  // namespace

KVX_PZipResultsDlg::KVX_PZipResultsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                       KVX_ConfigObj* options, KVX_PZipReport* report, KVX_SearchRuleSet* rules)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_report(report),
      m_rules(rules) {
  setModal(true);
  setWindowTitle("Compression Preview");
  auto* layout = new QVBoxLayout(this);
  m_statusLabel = new KVX_StatusLabel(this);
  layout->addWidget(m_statusLabel);
  m_totals = new KVX_StatusList(this, 160, 0, nullptr);
  // The order of these six items fixes the indexes 0 to 5 that UpdateDialog passes to
  // SetStatusValue. An item inserted or moved here needs the same change there.
  m_totals->AddStatusItem("file_attr_16px.png", "Total Files");
  m_totals->AddStatusItem("hard_disk_16px.png", "Total Space");
  m_totals->AddStatusItem("hard_disk_16px.png", "Compressed Space");
  m_totals->AddStatusItem("hard_disk_16px.png", "Saved Disk Space");
  m_totals->AddStatusItem("time_16px.png", "Process Time");
  m_totals->AddStatusItem("performance_16px.png", "Performance");
  // Allows 18 pixels for each of the six items plus 8 more, 116 in all. A seventh item needs the
  // factor raised.
  m_totals->setFixedHeight(6 * 18 + 8);
  m_totals->setFocusPolicy(Qt::NoFocus);
  m_totals->setSelectionMode(QAbstractItemView::NoSelection);
  layout->addWidget(m_totals);
  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setColumnCount(5);
  m_view->setHeaderLabels({"File", "Size", "Compressed", "Saved", "Saved (%)"});
  m_view->header()->setSectionsMovable(false);
  m_view->header()->resizeSection(0, 380);
  m_view->header()->resizeSection(1, 90);
  m_view->header()->resizeSection(2, 90);
  m_view->header()->resizeSection(3, 90);
  m_view->header()->resizeSection(4, kBarWidth + 8);
  // The saved share is drawn as an icon, so the icon size must match the bar's width; with a
  // smaller size the view would shrink the bar. The column is 8 pixels wider than the bar.
  m_view->setIconSize(QSize(kBarWidth, 14));
  layout->addWidget(m_view, 1);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* close = new KVX_ToolButton(this, 80, "Close");
  close->SetIcon(":/images/close_16px.png");
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  row->addWidget(close);
  layout->addLayout(row);
  resize(820, 520);
}

KVX_PZipResultsDlg::~KVX_PZipResultsDlg() = default;

// Clears first and checks afterwards, so a missing or empty report leaves blank lists rather than
// old results. The status line is not touched in that case.
int KVX_PZipResultsDlg::UpdateDialog() {
  m_view->clear();
  m_totals->ClearValues();
  if (m_report == nullptr || m_report->GetFileCount() == 0) return 0;
  const uint64_t total = m_report->GetTotalSpace();
  const uint64_t saved = m_report->GetSavedDiskSpace();
  char buffer[260];
  m_totals->SetStatusValue(0, QString::number(m_report->GetTotalFiles()));
  m_totals->SetStatusValue(1, SizeText(total));
  m_totals->SetStatusValue(2, SizeText(m_report->GetCompressedSpace()));
  // Total and saved space go through the same helper as the rows: 250 saved of 1000 gives "25.0 %"
  // in the brackets.
  m_totals->SetStatusValue(3, QString("%1 (%2)").arg(SizeText(saved), Percent(saved, total)));
  m_totals->SetStatusValue(4, QString::fromUtf8(KVX_FormatTime(m_report->GetProcessTime(), buffer, sizeof buffer)));
  m_totals->SetStatusValue(5, QString("%1 MB/Sec").arg(m_report->GetMBPerSec(), 0, 'f', 2));

  QList<QTreeWidgetItem*> rows;
  // Rows keep the order of the report's list. Nothing here sorts them, so the order the status
  // line promises has to come from the report.
  for (auto* item = m_report->GetFiles()->GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_PZIP_FILE* file = item->GetPayload();
    if (file == nullptr) continue;
    auto* row = new QTreeWidgetItem();
    row->setIcon(0, QIcon(":/images/file_16px.png"));
    row->setText(0, QString::fromStdString(file->path));
    row->setToolTip(0, row->text(0));
    row->setText(1, SizeText(file->size));
    row->setText(2, SizeText(file->compressed));
    row->setText(3, SizeText(file->GetSaved()));
    for (int column = 1; column <= 3; ++column) row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    const QString share = Percent(file->GetSaved(), file->size);
    // The bar gets the share as its caption. The cell itself has no text, which is why the same
    // string is also kept under Qt::UserRole, where code can read it without looking at the image.
    row->setIcon(4, QIcon(QPixmap::fromImage(KVX_MakeSizeBar(kBarWidth, file->GetSaved(), file->size, share))));
    row->setData(4, Qt::UserRole, share);
    row->setToolTip(4, share);
    rows.append(row);
  }
  // The rows are created without a parent, collected and inserted in one call; from here on the
  // view owns them, and its clear() deletes them on the next update.
  m_view->addTopLevelItems(rows);
  // Counts the rows built, not the files measured, so list entries without a payload are left out
  // of the number.
  const unsigned long shown = static_cast<unsigned long>(rows.size());
  if (m_report->GetCoverage().stopped) {
    // Part of the selection was measured: say so, and how much.
    m_statusLabel->SetStatusString(4, KVX_StoppedRunText(m_report->GetTotalFiles(), total, m_report->GetCoverage()) +
                                          QString(": compression would save %1 of the %2 measured")
                                              .arg(SizeText(saved), SizeText(total)));
    return 1;
  }
  // The UTF-8 temporaries live until the end of this full statement, so the pointers stay valid
  // during the call. Storing constData() in a variable beforehand would leave it dangling.
  m_statusLabel->SetStatusStringEx(1, "Compression would save %s of %s; the %lu file%s that save the most:",
                                   SizeText(saved).toUtf8().constData(), SizeText(total).toUtf8().constData(),
                                   shown, shown == 1 ? "" : "s");
  return 1;
}
