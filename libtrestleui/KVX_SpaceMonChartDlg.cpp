/*
 * Draws one disk space monitor as a pie and a table of figures under a status line. The
 * constructor only builds empty widgets; FillDialog then pulls the values from the monitor, so it
 * has to be called before there is anything to see and may be called again to refresh. It hands
 * the pie its shares through SetSpace, which stores them and schedules a repaint, and it builds
 * the table rows anew. While the monitor's status is not 1, the size figures show a dash and the
 * pie an empty circle.
 */
#include "libtrestleui/KVX_SpaceMonChartDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {
// The used and free shares of a disk as a pie with its legend.
class SpacePie : public QWidget {
 public:
  explicit SpacePie(QWidget* parent) : QWidget(parent) { setMinimumSize(200, 200); }
  // Free is capped at the total, so its slice cannot pass the full circle. A total of zero counts
  // as no data, which keeps paintEvent from dividing by zero.
  void SetSpace(uint64_t total, uint64_t free, bool valid) {
    m_total = total;
    m_free = free > total ? total : free;
    m_valid = valid && total > 0;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The height gives up 40 pixels for the legend below the pie, and 16 more go to the margins: a
    // widget of 200 by 200 gets a pie of min(200, 160) - 16 = 144.
    int side = std::min(width(), height() - 40) - 16;
    if (side < 20) return;
    QRect pie((width() - side) / 2, 8, side, side);
    if (!m_valid) {
      painter.setPen(QColor("#a0a0a0"));
      painter.setBrush(QColor("#f0f0f0"));
      painter.drawEllipse(pie);
      painter.drawText(pie, Qt::AlignCenter, "No Data");
      return;
    }
    // Angles in 1/16 degree, counter-clockwise from 3 o'clock: free first.
    int freeSpan = static_cast<int>(static_cast<double>(m_free) / static_cast<double>(m_total) * 5760.0);
    painter.setPen(QColor("#406080"));
    painter.setBrush(QColor("#80c080"));
    // The free slice starts at 12 o'clock and runs counter-clockwise; with a quarter of the space
    // free it spans 1440 of the 5760 units.
    painter.drawPie(pie, 90 * 16, freeSpan);
    painter.setBrush(QColor("#e08070"));
    // Used takes whatever is left, starting where free ended, so the rounding of freeSpan leaves
    // no gap between the slices.
    painter.drawPie(pie, 90 * 16 + freeSpan, 5760 - freeSpan);
    int y = pie.bottom() + 12;
    auto legend = [&](int x, const QColor& colour, const QString& text) {
      painter.setBrush(colour);
      painter.drawRect(x, y, 10, 10);
      painter.drawText(x + 16, y + 10, text);
    };
    legend(pie.left(), QColor("#e08070"), "Used");
    legend(pie.left() + side / 2, QColor("#80c080"), "Free");
  }

 private:
  uint64_t m_total = 0;
  uint64_t m_free = 0;
  bool m_valid = false;
};

void AddValue(QTreeWidget* view, const char* icon, const QString& label, const QString& value) {
  auto* row = new QTreeWidgetItem(view);
  row->setIcon(0, QIcon(QString::fromUtf8(icon)));
  row->setText(1, label);
  row->setText(2, value);
}
}  // namespace

KVX_SpaceMonChartDlg::KVX_SpaceMonChartDlg(QWidget* parent, KVP_Config* config, KVX_SpaceMon* monitor)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config),
      m_monitor(monitor) {
  setWindowTitle("Disk Space Monitor");
  setWindowIcon(QIcon(":/images/disk_space_16px.png"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  m_statusLabel = new KVX_StatusLabel(this);
  layout->addWidget(m_statusLabel);
  auto* middle = new QHBoxLayout();
  m_chart = new SpacePie(this);
  middle->addWidget(m_chart, 1);
  m_values = new QTreeWidget(this);
  m_values->setRootIsDecorated(false);
  m_values->setUniformRowHeights(true);
  m_values->setItemsExpandable(false);
  m_values->setColumnCount(3);
  m_values->setHeaderLabels({QString(), "Name", "Value"});
  m_values->header()->setSectionsMovable(false);
  m_values->header()->resizeSection(0, 22);
  m_values->header()->resizeSection(1, 110);
  m_values->setMinimumWidth(340);
  middle->addWidget(m_values, 1);
  layout->addLayout(middle, 1);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* close = new KVX_ToolButton(this, 80, "Close");
  close->SetIcon(":/images/close_16px.png");
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  row->addWidget(close);
  layout->addLayout(row);
  resize(620, 320);
}

KVX_SpaceMonChartDlg::~KVX_SpaceMonChartDlg() = default;

int KVX_SpaceMonChartDlg::FillDialog() {
  if (m_monitor == nullptr) return 0;
  // One buffer serves the figures in turn: each text is copied into a QString before the next call
  // writes over it.
  char buffer[260];
  bool valid = m_monitor->GetStatus() == 1;
  uint64_t total = m_monitor->GetTotalDiskSpace();
  uint64_t free = m_monitor->GetFreeDiskSpace();
  uint32_t kind = m_monitor->GetRepStatus();
  // Only 1, 4 and 5 reach the label as they are; any other report status, such as 0, is shown as
  // 7.
  if (kind != 1 && kind != 4 && kind != 5) kind = 7;
  const char* text = m_monitor->GetStatusString();
  m_statusLabel->SetStatusString(kind, text != nullptr && *text ? text : (valid ? "Ready" : "Idle"));
  // With a total of 100, 70 used and 20 free, the pie takes 90 as its whole and gives free about
  // 1280 of 5760 units, while the table still lists 100 as the total.
  const uint64_t used = m_monitor->GetUsedDiskSpace();
  // The pie shares what users can fill, as df does: reserved blocks left out.
  static_cast<SpacePie*>(m_chart)->SetSpace(used + free, free, valid);

  // AddValue only appends, so without this a second fill would list the figures twice.
  m_values->clear();
  QString path = QString::fromUtf8(m_monitor->GetPath());
  setWindowTitle(KVX_VisibleQText("Disk Space Monitor - " + path));
  AddValue(m_values, ":/images/hard_disk_16px.png", "Disk:", path);
  QString none = "-";
  AddValue(m_values, ":/images/disk_space_16px.png", "Total Space:",
           valid ? QString::fromUtf8(KVX_FormatSize(total, buffer, sizeof buffer)) : none);
  AddValue(m_values, ":/images/disk_space_16px.png", "Used Space:",
           valid ? QString::fromUtf8(KVX_FormatSize(used, buffer, sizeof buffer)) : none);
  AddValue(m_values, ":/images/disk_space_16px.png", "Free Space:",
           valid ? QString::fromUtf8(KVX_FormatSize(free, buffer, sizeof buffer)) : none);
  AddValue(m_values, ":/images/bar_16px.png", "Free Space (%):",
           valid ? QString::fromUtf8(KVX_FormatPercent(m_monitor->GetFreeSpacePercent(), buffer, sizeof buffer))
                 : none);
  QString checked = m_monitor->GetUpdateTime() != 0
                        ? QString::fromUtf8(KVX_FormatAbsTime(m_monitor->GetUpdateTime(), buffer, sizeof buffer))
                        : none;
  AddValue(m_values, ":/images/time_16px.png", "Last Check:", checked);
  // The last check and the failed checks do not depend on valid, so they still tell something when
  // the sizes are dashes.
  AddValue(m_values, ":/images/errors_16px.png", "Failed Checks:", QString::number(m_monitor->GetErrorCount()));
  return 1;
}
