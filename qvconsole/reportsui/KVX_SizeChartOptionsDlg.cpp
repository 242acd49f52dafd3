/*
 * Edits the title and footer of a history chart in a small fixed-size modal window. The caller
 * fills the two line edits from a chart, runs the dialog and copies the texts back when it was
 * accepted, so the chart stays untouched until then. OK goes through a length check that can keep
 * the window open; Cancel leaves without one. No pointer to the chart is kept, so the caller
 * passes it to both calls.
 */
#include "qvconsole/reportsui/KVX_SizeChartOptionsDlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "libqvcore/reports/KVX_SizeHistoryChart.h"
#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_SizeChartOptionsDlg::KVX_SizeChartOptionsDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Chart Options");
  setModal(true);
  setFixedSize(340, 120);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  auto* headerLabel = new QLabel("Chart Header:", this);
  headerLabel->setMinimumWidth(80);
  headerLabel->setFixedHeight(24);
  m_header = new QLineEdit(this);
  m_header->setObjectName("header");
  m_header->setFixedHeight(24);
  // The lines keep no length of their own (the chart keeps both whole; a
  // footer from the server is longer than 260 characters); OK refuses a
  // line past a chart line's bytes by name.
  auto* footerLabel = new QLabel("Chart Footer:", this);
  footerLabel->setFixedHeight(24);
  m_footer = new QLineEdit(this);
  m_footer->setObjectName("footer");
  m_footer->setFixedHeight(24);
  grid->addWidget(headerLabel, 0, 0);
  grid->addWidget(m_header, 0, 1);
  grid->addWidget(footerLabel, 1, 0);
  grid->addWidget(m_footer, 1, 1);
  layout->addLayout(grid);
  layout->addStretch();
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* ok = new KVX_ToolButton(this, 60, "Ok");
  // accept is virtual, so this reaches the override below and the length check runs before the
  // window can close.
  connect(ok, &QToolButton::clicked, this, &QDialog::accept);
  auto* cancel = new KVX_ToolButton(this, 60, "Cancel");
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  cancel->setFocus();
}

KVX_SizeChartOptionsDlg::~KVX_SizeChartOptionsDlg() = default;

int KVX_SizeChartOptionsDlg::FillDialog(KVX_SizeHistoryChart* chart) {
  // Without a chart the fields stay as they are and the result is still 1, so the result does not
  // tell the two cases apart.
  if (chart == nullptr) return 1;
  m_header->setText(QString::fromUtf8(chart->GetTitle()));
  m_footer->setText(QString::fromUtf8(chart->GetFooter()));
  // Long texts show from their start.
  m_header->setCursorPosition(0);
  m_footer->setCursorPosition(0);
  return 1;
}

void KVX_SizeChartOptionsDlg::accept() {
  const struct {
    QLineEdit* edit;
    const char* name;
  } lines[] = {{m_header, "The chart header"}, {m_footer, "The chart footer"}};
  for (const auto& line : lines) {
    // Both lines are held to the same limit. The header comes first: when both are too long, only
    // the header is named and gets the focus, and the footer is refused at the next OK.
    const QString refusal = KVX_TooLongRefusal(line.edit->text(), line.name, KVX_CHART_FOOTER_BYTES, "bytes");
    if (refusal.isEmpty()) continue;
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    line.edit->setFocus();
    return;
  }
  QDialog::accept();
}

int KVX_SizeChartOptionsDlg::UpdateChartData(KVX_SizeHistoryChart* chart) {
  if (chart == nullptr) return 1;
  // The UTF-8 bytes live only until the end of this statement, so the chart has to take its own
  // copy.
  chart->SetTitle(m_header->text().toUtf8().constData());
  chart->SetFooter(m_footer->text().toUtf8().constData());
  return 1;
}
