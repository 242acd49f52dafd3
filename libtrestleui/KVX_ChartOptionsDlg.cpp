/*
 * Edits a chart's header and footer as two plain text lines. FillDialog loads them, accept checks
 * their lengths when the dialog is confirmed, and UpdateChartData stores them. The last step
 * checks no length itself, so it should follow an accepted dialog.
 */
#include "libtrestleui/KVX_ChartOptionsDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "libplinth/KVX_Types.h"
#include "libtrestle/cls/KVX_ChartData.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_ChartOptionsDlg::KVX_ChartOptionsDlg(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Chart Options");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  auto* headerLabel = new QLabel("Chart Header:", this);
  headerLabel->setMinimumWidth(80);
  grid->addWidget(headerLabel, 0, 0);
  // The lines keep no length of their own (259 characters of longer
  // letters passed and the chart's 259-byte header record cut them); OK
  // refuses a line longer than the chart keeps by name.
  m_header = new QLineEdit(this);
  grid->addWidget(m_header, 0, 1);
  grid->addWidget(new QLabel("Chart Footer:", this), 1, 0);
  m_footer = new QLineEdit(this);
  grid->addWidget(m_footer, 1, 1);
  layout->addLayout(grid);
  layout->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  KVX_AddOkCancelButtons(this, row);
  layout->addLayout(row);
  setMinimumWidth(380);
}

KVX_ChartOptionsDlg::~KVX_ChartOptionsDlg() = default;

// A null chart leaves both lines as they were.
int KVX_ChartOptionsDlg::FillDialog(KVX_ChartData* chart) {
  if (chart == nullptr) return 0;
  m_header->setText(QString::fromUtf8(chart->GetTitle()));
  m_footer->setText(QString::fromUtf8(chart->GetFooter()));
  return 1;
}

// Checks the header before the footer and stops at the first line refused, putting the focus
// there. The base accept, which closes the dialog, is reached only when both lines fit.
void KVX_ChartOptionsDlg::accept() {
  const struct {
    QLineEdit* edit;
    const char* name;
    // Counted in bytes, not characters: in UTF-8 an "é" takes two. The header limit is one below
    // the size constant, leaving room for the terminating zero.
    size_t limit;
  } lines[] = {{m_header, "The chart header", KVX_NAME_SIZE - 1},
               {m_footer, "The chart footer", KVX_CHART_FOOTER_BYTES}};
  for (const auto& line : lines) {
    const QString refusal = KVX_TooLongRefusal(line.edit->text(), line.name, line.limit, "bytes");
    if (refusal.isEmpty()) continue;
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    line.edit->setFocus();
    return;
  }
  QDialog::accept();
}

int KVX_ChartOptionsDlg::UpdateChartData(KVX_ChartData* chart) {
  if (chart == nullptr) return 0;
  chart->SetTitle(m_header->text().toUtf8().constData());
  chart->SetFooter(m_footer->text().toUtf8().constData());
  return 1;
}
