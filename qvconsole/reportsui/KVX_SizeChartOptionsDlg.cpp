#include "qvconsole/reportsui/KVX_SizeChartOptionsDlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "libplinth/KVX_Types.h"
#include "libqvcore/reports/KVX_SizeHistoryChart.h"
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
  m_header->setMaxLength(260);
  auto* footerLabel = new QLabel("Chart Footer:", this);
  footerLabel->setFixedHeight(24);
  m_footer = new QLineEdit(this);
  m_footer->setObjectName("footer");
  m_footer->setFixedHeight(24);
  m_footer->setMaxLength(260);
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
  if (chart == nullptr) return 1;
  m_header->setText(QString::fromUtf8(chart->GetTitle()));
  m_footer->setText(QString::fromUtf8(chart->GetFooter()));
  // Long texts show from their start.
  m_header->setCursorPosition(0);
  m_footer->setCursorPosition(0);
  return 1;
}

int KVX_SizeChartOptionsDlg::UpdateChartData(KVX_SizeHistoryChart* chart) {
  if (chart == nullptr) return 1;
  char text[KVX_NAME_SIZE];
  KVX_CopyQString(m_header->text(), text, sizeof text);
  chart->SetTitle(text);
  KVX_CopyQString(m_footer->text(), text, sizeof text);
  chart->SetFooter(text);
  return 1;
}
