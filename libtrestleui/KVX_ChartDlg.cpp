/*
 * Turns analysis results into chart data and shows each chart on its own tab, as a pie or as bars.
 * An AddChart method fills a new chart from a directory tree, a set of categories or a class group
 * and passes it to Keep, which calculates it and moves it into the dialog's list. FillDialog then
 * makes one view per listed chart, so the charts have to be added before it is called. The views
 * only borrow the charts; they stay in the list, which must keep them as long as the views can
 * paint.
 */
#include "libtrestleui/KVX_ChartDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Saturate.h"
#include "libqvmodel/classes/KVX_ClsResultsGroup.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {

// The footer of a report's chart: host, date and time of the analysis, and
// the directory, whole (a scan reaches folders past the kernel's 4,095 bytes).
void ReportFooter(KVX_ChartData* chart, KVX_SizeReport* report, KVX_SizeTree* tree) {
  std::string path;
  uint32_t length = 0;
  // The first call passes no buffer and only asks for the length; the second fills a string of
  // that size. For "/data" the length is 5 and the buffer is given as 6 bytes, the last being the
  // string's own terminating zero. If the second call fails, the footer goes without the path.
  if (tree != nullptr) tree->BuildFullName(nullptr, 0, &length);
  if (length > 0) {
    path.assign(length, '\0');
    if (!tree->BuildFullName(&path[0], length + 1, nullptr)) path.clear();
  }
  std::string footer;
  if (report != nullptr)
    footer = std::string(report->GetHostName()) + " - " + report->GetDate() + " " + report->GetTime() + " | ";
  footer += path;
  chart->SetFooter(footer.c_str());
}

}  // namespace

KVX_ChartView::KVX_ChartView(QWidget* parent, KVX_ChartData* chart, int bars, const char* owner)
    : QWidget(parent), m_chart(chart), m_bars(bars), m_painter(owner) {
  // The same limits as in paintEvent, which leaves a smaller view blank.
  setMinimumSize(500, 300);
}

QImage KVX_ChartView::Render(uint32_t width, uint32_t height) { return m_painter.Render(m_chart, width, height, m_bars); }

// The window colour is painted before the size check, so a view that is too small shows plain
// background.
void KVX_ChartView::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  // Too small a picture shows nothing rather than a squeezed chart.
  if (width() < 500 || height() < 300 || m_chart == nullptr) return;
  // Drawn into an image first: the painter shades a pie in one pass over an
  // image's pixels, far quicker than slice by slice on the window.
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be filled before anything is drawn on it.
  image.fill(Qt::white);
  {
    // The inner block ends this painter before the image is used, since a QImage should not be
    // read while a painter is still active on it.
    QPainter imagePainter(&image);
    if (m_bars)
      m_painter.DrawBarsChart(m_chart, &imagePainter, width(), height(), Qt::white);
    else
      m_painter.DrawPieChart(m_chart, &imagePainter, width(), height(), Qt::white);
  }
  painter.drawImage(0, 0, image);
}

KVX_ChartTabsDlg::KVX_ChartTabsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, int bars)
    : QDialog(parent), m_config(config), m_user(user), m_bars(bars) {
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("charts");
  layout->addWidget(m_tabs, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  m_copy = new KVX_ToolButton(this, 80, "Copy");
  m_copy->setObjectName("copy");
  m_copy->setIcon(QIcon(":/images/copy_16px.png"));
  m_close = new KVX_ToolButton(this, 80, "Close");
  m_close->setObjectName("close");
  m_close->setIcon(QIcon(":/images/close_16px.png"));
  buttons->addWidget(m_copy);
  buttons->addWidget(m_close);
  layout->addLayout(buttons);
  connect(m_copy, &QToolButton::clicked, this, &KVX_ChartTabsDlg::CopyChart);
  connect(m_close, &QToolButton::clicked, this, &QDialog::accept);
  resize(860, 600);
}

// Owns the chart from the first line: on either failure it is deleted here, so callers must not
// touch it after a 0. Ownership is released only once the list has accepted the chart. The pointer
// must not be null, as it is used unchecked.
int KVX_ChartTabsDlg::Keep(KVX_ChartData* chart, int sortByValue) {
  std::unique_ptr<KVX_ChartData> owned(chart);
  if (!chart->CalcChartData(0xFFFFFFFF, sortByValue)) return 0;
  uint32_t id = KVX_NO_ID;
  if (!m_charts.AddItemToTail(chart, &id)) return 0;
  owned.release();
  chart->SetChartId(id);
  return 1;
}

// The early return for an empty list also protects the use of GetHead() for the window title.
// Clearing the tabs first keeps a second call from showing charts twice.
int KVX_ChartTabsDlg::FillDialog() {
  if (m_charts.Count() == 0) return 0;
  m_tabs->clear();
  for (auto* item = m_charts.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ChartData* chart = item->GetPayload();
    // metaObject() is virtual, so the painter receives the name of the actual dialog class, not
    // that of this base.
    auto* view = new KVX_ChartView(m_tabs, chart, m_bars, metaObject()->className());
    m_tabs->addTab(view, QString::fromStdString(KVX_VisibleText(chart->GetTitle())));
  }
  setWindowTitle(QString::fromStdString(KVX_VisibleText(m_charts.GetHead()->GetPayload()->GetTitle())));
  return 1;
}

// Draws the chart afresh instead of grabbing the screen, at no less than 500 by 300: a view of 480
// by 700 would give a picture of 500 by 700. A null picture leaves the clipboard untouched.
void KVX_ChartTabsDlg::CopyChart() {
  auto* view = qobject_cast<KVX_ChartView*>(m_tabs->currentWidget());
  if (view == nullptr) return;
  const QImage image = view->Render(std::max(view->width(), 500), std::max(view->height(), 300));
  if (!image.isNull()) QApplication::clipboard()->setImage(image);
}

KVX_ChartDlg::KVX_ChartDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user)
    : KVX_ChartTabsDlg(parent, config, user, 0) {}

// Each subdirectory becomes one value, and the files directly in the directory are pooled into a
// single extra one. With two subdirectories and loose files of 10 and 20 bytes, kind 0 adds a
// third value of 30 and kind 1 a third value of 2. The filter drops unselected loose files one by
// one, while subdirectories supply their own filtered totals.
int KVX_ChartDlg::AddChart(const char* title, KVX_SizeReport* report, KVX_SizeTree* tree, int filter,
                           unsigned long kind) {
  if (tree == nullptr) return 0;
  auto* chart = new (std::nothrow) KVX_ChartData();
  if (chart == nullptr) return 0;
  chart->SetTitle(title);
  chart->SetName("Directory");
  chart->SetChartMode(static_cast<uint32_t>(kind));
  chart->SetClsMode(116);
  ReportFooter(chart, report, tree);
  uint64_t ownFiles = 0;
  uint64_t ownSpace = 0;
  for (auto* item = tree->GetItemList()->first; item != nullptr; item = item->next) {
    if (item->subtree == nullptr) {
      if (filter && !item->selected) continue;
      ++ownFiles;
      KVX_SatAddTo(&ownSpace, item->size);
      continue;
    }
    const KVX_SizeTree* sub = item->subtree;
    const uint64_t value = kind == 1 ? (filter ? sub->GetFilterFiles() : sub->GetTotalFiles())
                                     : (filter ? sub->GetFilterSpace() : sub->GetTotalSpace());
    // Until Keep is called the chart belongs to this method, so a failed AddValue has to destroy
    // it before returning. The comma expression does both in one statement and yields 0.
    if (!chart->AddValue(item->name, value, 0.0)) return chart->Destroy(), 0;
  }
  // Tests the number of files, not their space, so a directory holding only empty files still gets
  // this entry, with value 0 in a space chart.
  if (ownFiles > 0 && !chart->AddValue("Files in This Directory", kind == 1 ? ownFiles : ownSpace, 0.0))
    return chart->Destroy(), 0;
  return Keep(chart, 1);
}

// Walks the hash table bucket by bucket, an order that means nothing to the user; Keep is
// therefore asked to sort by value. Report and tree may be null, which only shortens the footer,
// but the categories are required.
int KVX_ChartDlg::AddChart(const char* title, KVX_SizeReport* report, KVX_SizeTree* tree,
                           KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* categories, const char* description,
                           unsigned long mode, unsigned long kind) {
  if (categories == nullptr) return 0;
  auto* chart = new (std::nothrow) KVX_ChartData();
  if (chart == nullptr) return 0;
  chart->SetTitle(title);
  chart->SetName(description);
  chart->SetChartMode(static_cast<uint32_t>(kind));
  chart->SetClsMode(static_cast<uint32_t>(mode));
  ReportFooter(chart, report, tree);
  for (uint32_t bucket = 0; bucket < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++bucket) {
    KVX_List<tagKVX_CLS_CATEGORY*>* list = categories->GetBucket(bucket);
    if (list == nullptr) continue;
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
      const tagKVX_CLS_CATEGORY* category = item->GetPayload();
      if (!chart->AddValue(category->name, kind == 1 ? category->files : category->space, 0.0))
        return chart->Destroy(), 0;
    }
  }
  return Keep(chart, 1);
}

// Differs from the report version in taking the footer's parts as text. Null host, date or time
// count as empty, and the separator is added only together with a description.
int KVX_ChartDlg::AddChart(const char* title, const char* description, const char* date, const char* time,
                           const char* host, const char* chartTitle,
                           KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* categories, const char* modeDescription,
                           unsigned long mode, unsigned long kind, const char* valueLabel) {
  if (categories == nullptr) return 0;
  auto* chart = new (std::nothrow) KVX_ChartData();
  if (chart == nullptr) return 0;
  chart->SetTitle(title);
  // A null or empty chart title falls back to the mode description.
  chart->SetName(chartTitle != nullptr && chartTitle[0] != 0 ? chartTitle : modeDescription);
  chart->SetValueLabel(valueLabel);
  chart->SetChartMode(static_cast<uint32_t>(kind));
  chart->SetClsMode(static_cast<uint32_t>(mode));
  std::string footer = std::string(host ? host : "") + " - " + (date ? date : "") + " " + (time ? time : "");
  if (description != nullptr && description[0] != 0) footer += std::string(" | ") + description;
  chart->SetFooter(footer.c_str());
  for (uint32_t bucket = 0; bucket < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++bucket) {
    KVX_List<tagKVX_CLS_CATEGORY*>* list = categories->GetBucket(bucket);
    if (list == nullptr) continue;
    for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) {
      const tagKVX_CLS_CATEGORY* category = item->GetPayload();
      if (!chart->AddValue(category->name, kind == 1 ? category->files : category->space, 0.0))
        return chart->Destroy(), 0;
    }
  }
  return Keep(chart, 1);
}

// Adds a value for each class of the group, including those that come to zero. Kind 1 picks a file
// count and any other kind a size; the filter then chooses between the filtered and the full
// figure.
int KVX_ChartDlg::AddChart(const char* title, const char* footer, KVX_ClsResultsGroup* group, int filter,
                           unsigned long kind) {
  if (group == nullptr) return 0;
  auto* chart = new (std::nothrow) KVX_ChartData();
  if (chart == nullptr) return 0;
  chart->SetTitle(title);
  chart->SetName("Class");
  chart->SetFooter(footer);
  chart->SetChartMode(static_cast<uint32_t>(kind));
  for (auto* item = group->GetClassList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_ClsResultsClass* cls = item->GetPayload();
    const uint64_t value = kind == 1 ? (filter ? cls->GetFilterFiles() : cls->GetFileCount())
                                     : (filter ? cls->GetFilterSpace() : cls->GetTotalSize());
    if (!chart->AddValue(cls->GetClassNameA(), value, 0.0)) return chart->Destroy(), 0;
  }
  return Keep(chart, 1);
}

KVX_BarsChartDlg::KVX_BarsChartDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user)
    : KVX_ChartTabsDlg(parent, config, user, 1) {}

int KVX_BarsChartDlg::AddChart(const char* title, const char* subtitle, const char* date, const char* time,
                               const char* host, const char* chartTitle, KVX_CatReport* categories,
                               const char* description, unsigned long mode, unsigned long kind,
                               const char* axisTitle, int fitAll) {
  (void)chartTitle;
  if (categories == nullptr) return 0;
  // A temporary list builds the chart. The pointer is taken out before Clear, and the chart then
  // passes to Keep, so the two lists never both answer for it.
  KVX_ChartList built;
  if (!built.AddChart(static_cast<uint32_t>(mode), title, date, time, host, subtitle, categories, description,
                      static_cast<uint32_t>(kind), axisTitle))
    return 0;
  KVX_ChartData* chart = built.GetHead()->GetPayload();
  built.Clear();  // the dialog's list owns the chart now
  // Has to be read before Keep, which deletes the chart on failure. The maximum is held because
  // all tabs share one window, which must suit the chart with the most bars.
  if (!fitAll) m_keepAll = std::max(m_keepAll, chart->GetValueCount());
  // Zero leaves the values unsorted, so the bars keep the order of the scale.
  return Keep(chart, 0);
}

// Widens the window after the tabs are made, and never shrinks it. From 860 by 600, 30 bars need
// 350 + 480 + 40 = 870 across and 90 + 780 + 90 = 960 down, so both grow; 10 bars need 550 by 440
// and change nothing.
int KVX_BarsChartDlg::FillDialog() {
  if (!KVX_ChartTabsDlg::FillDialog()) return 0;
  // 16 pixels a bar beside the legend column, 26 a legend row.
  if (m_keepAll > 0) resize(std::max(width(), int(350 + 16 * m_keepAll) + 40), std::max(height(), int(90 + 26 * m_keepAll) + 90));
  return 1;
}
