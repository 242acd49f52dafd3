#include "libtrestleui/KVX_ChartOptionsDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "libtrestle/cls/KVX_ChartData.h"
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
  m_header = new QLineEdit(this);
  m_header->setMaxLength(259);
  grid->addWidget(m_header, 0, 1);
  grid->addWidget(new QLabel("Chart Footer:", this), 1, 0);
  m_footer = new QLineEdit(this);
  m_footer->setMaxLength(259);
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

int KVX_ChartOptionsDlg::FillDialog(KVX_ChartData* chart) {
  if (chart == nullptr) return 0;
  m_header->setText(QString::fromUtf8(chart->GetTitle()));
  m_footer->setText(QString::fromUtf8(chart->GetFooter()));
  return 1;
}

int KVX_ChartOptionsDlg::UpdateChartData(KVX_ChartData* chart) {
  if (chart == nullptr) return 0;
  chart->SetTitle(m_header->text().toUtf8().constData());
  chart->SetFooter(m_footer->text().toUtf8().constData());
  return 1;
}
