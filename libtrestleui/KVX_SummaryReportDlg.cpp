/*
 * Lets the user pick summary charts in a grid of check boxes and set how many days the history
 * charts cover. Charts() is the table behind it: the constructor makes one box per entry, in table
 * order, and the other methods pair m_boxes[i] with Charts()[i] by index, so the two must keep the
 * same order and length. Toggling a box runs UpdateControls, which enables the day count while a
 * history chart is checked.
 */
#include "libtrestleui/KVX_SummaryReportDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {

// Row titles, in the order the summary writes its charts.
const char* const kRows[] = {
    "File Extension",    "File Category",         "File Size",
    "File Attribute",    "Creation Year",         "Modification Year",
    "Last Access Year",  "User Name",             "Created During Last Days",
    "Modified During Last Days", "Accessed During Last Days",
};

}  // namespace

// An entry's row is an index into kRows, and each row has two entries, one per column. {0x4000, 9,
// 0, 1} is "Modified During Last Days" by disk space and uses the day count. The flags are single
// bits that do not follow the row order (row 2 starts at 0x100000, row 4 at 0x10), so a bit cannot
// be worked out from its position.
const std::vector<KVX_SummaryReportDlg::Chart>& KVX_SummaryReportDlg::Charts() {
  static const std::vector<Chart> charts = {
      {0x1, 0, 0, 0},      {0x2, 0, 1, 0},      {0x4, 1, 0, 0},      {0x8, 1, 1, 0},
      {0x100000, 2, 0, 0}, {0x200000, 2, 1, 0}, {0x40000, 3, 0, 0},  {0x80000, 3, 1, 0},
      {0x10, 4, 0, 0},     {0x20, 4, 1, 0},     {0x40, 5, 0, 0},     {0x80, 5, 1, 0},
      {0x100, 6, 0, 0},    {0x200, 6, 1, 0},    {0x400, 7, 0, 0},    {0x800, 7, 1, 0},
      {0x1000, 8, 0, 1},   {0x2000, 8, 1, 1},   {0x4000, 9, 0, 1},   {0x8000, 9, 1, 1},
      {0x10000, 10, 0, 1}, {0x20000, 10, 1, 1},
  };
  return charts;
}

KVX_SummaryReportDlg::KVX_SummaryReportDlg(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Analysis Summary Report");
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* group = new QGroupBox("Charts", this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel("<b>Disk Space</b>", group), 0, 1);
  grid->addWidget(new QLabel("<b>Number Of Files</b>", group), 0, 2);
  for (uint32_t row = 0; row < sizeof kRows / sizeof kRows[0]; ++row)
    grid->addWidget(new QLabel(kRows[row], group), static_cast<int>(row) + 1, 0);
  for (const Chart& chart : Charts()) {
    auto* box = new KVX_CheckBox(group, "");
    // The flag is written in hex without a prefix, so 0x4000 names its box "chart_4000".
    box->setObjectName(QString("chart_%1").arg(chart.flag, 0, 16));
    // Grid row 0 holds the column headings and grid column 0 the row titles, so both positions
    // move by one: chart row 8, column 1 lands in cell (9, 2).
    grid->addWidget(box, static_cast<int>(chart.row) + 1, static_cast<int>(chart.column) + 1, Qt::AlignHCenter);
    connect(box, &QCheckBox::toggled, this, &KVX_SummaryReportDlg::UpdateControls);
    m_boxes.push_back(box);
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnMinimumWidth(1, 110);
  grid->setColumnMinimumWidth(2, 110);
  layout->addWidget(group);

  auto* daysRow = new QHBoxLayout();
  daysRow->addWidget(new QLabel("History charts cover the last", this));
  m_days = new QSpinBox(this);
  m_days->setObjectName("days");
  m_days->setRange(1, 3650);
  m_days->setValue(30);
  m_days->setSuffix(" days");
  m_days->setMinimumWidth(100);
  daysRow->addWidget(m_days);
  daysRow->addStretch();
  layout->addLayout(daysRow);
  layout->addStretch();

  auto* buttons = new QHBoxLayout();
  auto* all = new KVX_ToolButton(this, 80, "Select All");
  connect(all, &QToolButton::clicked, this, [this] {
    for (KVX_CheckBox* box : m_boxes) box->SetCheck(1);
  });
  buttons->addWidget(all);
  auto* none = new KVX_ToolButton(this, 80, "Clear All");
  connect(none, &QToolButton::clicked, this, [this] {
    for (KVX_CheckBox* box : m_boxes) box->SetCheck(0);
  });
  buttons->addWidget(none);
  buttons->addStretch();
  KVX_AddOkCancelButtons(this, buttons);
  layout->addLayout(buttons);
  // No toggle has run UpdateControls yet, so this call gives the day count its first enabled
  // state.
  UpdateControls();
  setMinimumWidth(420);
}

KVX_SummaryReportDlg::~KVX_SummaryReportDlg() = default;

int KVX_SummaryReportDlg::UpdateDialog(uint32_t flags) {
  const auto& charts = Charts();
  // A box whose bit is missing from flags is unchecked, and bits that belong to no chart are
  // ignored.
  for (size_t i = 0; i < charts.size(); ++i) m_boxes[i]->SetCheck((flags & charts[i].flag) != 0);
  UpdateControls();
  return 1;
}

// Both pointers are checked before either is written, so one null argument leaves the other value
// untouched. The day count is given even while its box is disabled.
int KVX_SummaryReportDlg::GetReportData(uint32_t* flags, uint32_t* days) const {
  if (flags == nullptr || days == nullptr) return 0;
  const auto& charts = Charts();
  *flags = 0;
  // The bits are joined with OR: the boxes for 0x1 and 0x4000 give 0x4001, and no checked box
  // gives 0.
  for (size_t i = 0; i < charts.size(); ++i)
    if (m_boxes[i]->GetCheck()) *flags |= charts[i].flag;
  *days = static_cast<uint32_t>(m_days->value());
  return 1;
}

// The flag must equal one chart's bit exactly; 0x3, which joins two charts, finds nothing and
// gives null.
KVX_CheckBox* KVX_SummaryReportDlg::GetChartBox(uint32_t flag) const {
  const auto& charts = Charts();
  for (size_t i = 0; i < charts.size(); ++i)
    if (charts[i].flag == flag) return m_boxes[i];
  return nullptr;
}

void KVX_SummaryReportDlg::UpdateControls() {
  // The days matter only to the history charts.
  const auto& charts = Charts();
  bool history = false;
  for (size_t i = 0; i < charts.size(); ++i) history = history || (charts[i].history && m_boxes[i]->GetCheck());
  m_days->setEnabled(history);
}
