/*
 * Holds two dialogs for an analysis slide show: one to tick the wanted chart modes, one to page
 * through charts. The first is filled from a list of mode numbers and writes the ticked ones back
 * to a list. The second keeps a pointer to a chart list, and its Fill calculates each chart and
 * makes a page of it. Fill has to succeed before there is anything to page through; after that,
 * moves go through ShowPage, which keeps label and buttons in step with the page.
 */
#include "libtrestleui/KVX_SlidesView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_ChartList.h"
#include "libtrestleui/KVX_ChartDlg.h"
#include "libtrestleui/KVX_ToolButton.h"

KVX_SlidesSelectDlg::KVX_SlidesSelectDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Analysis Slides");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Select the charts of the slide show:", this));
  m_list = new QListWidget(this);
  m_list->setObjectName("slideModes");
  layout->addWidget(m_list, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(360, 420);
}

// All modes start ticked, so pressing OK at once keeps them all. modes must not be null.
int KVX_SlidesSelectDlg::FillDialog(KVX_List<unsigned long>* modes, uint32_t flags) {
  (void)flags;
  m_list->clear();
  for (auto* item = modes->GetHead(); item != nullptr; item = item->GetNext()) {
    const unsigned long mode = item->GetPayload();
    auto* row = new QListWidgetItem(
        QString("Disk Space Per %1").arg(QString::fromUtf8(KVP_GetClsModeDescription(static_cast<uint32_t>(mode)))),
        m_list);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Checked);
    // The mode number travels with the row, so GetReportData need not work it out from the text.
    row->setData(Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(mode)));
  }
  return 1;
}

// Collects the ticked modes in a local list first. With nothing ticked it returns 0 and the
// caller's list keeps its content. The order of the rows is kept.
int KVX_SlidesSelectDlg::GetReportData(KVX_List<unsigned long>* modes) {
  KVX_List<unsigned long> chosen;
  for (int i = 0; i < m_list->count(); ++i) {
    const QListWidgetItem* row = m_list->item(i);
    if (row->checkState() != Qt::Checked) continue;
    if (!chosen.AddItemToTail(static_cast<unsigned long>(row->data(Qt::UserRole).toULongLong()))) return 0;
  }
  if (chosen.Count() == 0) return 0;
  modes->Clear();
  for (auto* item = chosen.GetHead(); item != nullptr; item = item->GetNext())
    if (!modes->AddItemToTail(item->GetPayload())) return 0;
  return 1;
}

// Builds an empty frame. The chart list is not copied, so it must still exist when Fill runs.
KVX_SlidesView::KVX_SlidesView(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ChartList* charts)
    : QDialog(parent), m_config(config), m_user(user), m_charts(charts) {
  setWindowTitle("Analysis Slides");
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);
  m_pages = new QStackedWidget(this);
  m_pages->setObjectName("slides");
  layout->addWidget(m_pages, 1);
  auto* buttons = new QHBoxLayout();
  m_previous = new KVX_ToolButton(this, 90, "Previous");
  m_previous->setObjectName("previous");
  m_next = new KVX_ToolButton(this, 90, "Next");
  m_next->setObjectName("next");
  m_pageLabel = new QLabel(this);
  m_pageLabel->setObjectName("page");
  auto* close = new KVX_ToolButton(this, 80, "Close");
  close->setIcon(QIcon(":/images/close_16px.png"));
  buttons->addWidget(m_previous);
  buttons->addWidget(m_next);
  buttons->addSpacing(12);
  buttons->addWidget(m_pageLabel);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(m_previous, &QToolButton::clicked, this, &KVX_SlidesView::PreviousSlide);
  connect(m_next, &QToolButton::clicked, this, &KVX_SlidesView::NextSlide);
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  resize(860, 600);
}

// Can be called again: deleting a page also removes it from the stack, so the loop ends once the
// old pages are gone. With no charts it returns 0 before touching them.
int KVX_SlidesView::Fill() {
  if (m_charts == nullptr || m_charts->Count() == 0) return 0;
  while (m_pages->count() > 0) delete m_pages->widget(0);
  for (auto* item = m_charts->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ChartData* chart = item->GetPayload();
    // Chart type 1 is drawn as bars, everything else as a pie.
    const int bars = KVP_GetClsModeChartType(chart->GetClsMode()) == 1 ? 1 : 0;
    // Pies show the largest categories first; bars keep the scale's order.
    if (!chart->CalcChartData(0xFFFFFFFF, bars ? 0 : 1)) return 0;
    // The stack is the view's parent and owns it, which is why old pages can simply be deleted
    // above.
    m_pages->addWidget(new KVX_ChartView(m_pages, chart, bars, "KVX_SlidesView"));
  }
  // The first page added is already current, but the label and buttons are not set until here.
  ShowPage(0);
  return 1;
}

int KVX_SlidesView::GetPageCount() const { return m_pages->count(); }
int KVX_SlidesView::GetCurrentPage() const { return m_pages->currentIndex(); }

// Neither step checks for the ends, because ShowPage ignores a page out of range.
void KVX_SlidesView::PreviousSlide() { ShowPage(m_pages->currentIndex() - 1); }
void KVX_SlidesView::NextSlide() { ShowPage(m_pages->currentIndex() + 1); }

// Pages count from 0 and the label from 1. With three pages, page 0 reads "Slide 1 of 3" with
// Previous off; on page 2 the test 3 < 3 fails and Next goes off.
void KVX_SlidesView::ShowPage(int page) {
  if (page < 0 || page >= m_pages->count()) return;
  m_pages->setCurrentIndex(page);
  m_pageLabel->setText(QString("Slide %1 of %2").arg(page + 1).arg(m_pages->count()));
  m_previous->setEnabled(page > 0);
  m_next->setEnabled(page + 1 < m_pages->count());
}
