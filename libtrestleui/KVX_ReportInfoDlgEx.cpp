/*
 * Builds a modal window with an icon, a name and a value column and fills it from a report's
 * header. The constructor makes the empty view, and InitDialog clears it before adding its rows,
 * so it can be called again for another report. Numbers are formatted into two local buffers, and
 * each text becomes a QString before its buffer is used again.
 */
#include "libtrestleui/KVX_ReportInfoDlgEx.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {
// Constructing the item with the view appends it as the last row and makes the view its owner, so
// the order of calls is the order on screen.
void AddRow(QTreeWidget* view, const char* icon, const char* label, const QString& value) {
  auto* row = new QTreeWidgetItem(view);
  row->setIcon(0, QIcon(QString::fromUtf8(icon)));
  row->setText(1, QString::fromUtf8(label));
  row->setText(2, value);
}

// Lets getters that return null show as an empty value.
QString Utf8(const char* text) { return QString::fromUtf8(text != nullptr ? text : ""); }
}  // namespace

KVX_ReportInfoDlgEx::KVX_ReportInfoDlgEx(QWidget* parent, const char* title)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  QString text = Utf8(title);
  // A null or empty title gives "Report Information"; "Backup" gives "Report Information -
  // Backup".
  setWindowTitle(KVX_VisibleQText(text.isEmpty() ? QString("Report Information") : "Report Information - " + text));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setColumnCount(3);
  m_view->setHeaderLabels({QString(), "Name", "Value"});
  m_view->header()->setSectionsMovable(false);
  m_view->header()->resizeSection(0, 22);
  m_view->header()->resizeSection(1, 150);
  // Titles, names and paths as they read, each on its line.
  KVX_ShowColumnVisibly(m_view, 2);
  layout->addWidget(m_view, 1);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* close = new KVX_ToolButton(this, 80, "Close");
  close->SetIcon(":/images/close_16px.png");
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  row->addWidget(close);
  layout->addLayout(row);
  resize(560, 460);
}

KVX_ReportInfoDlgEx::~KVX_ReportInfoDlgEx() = default;

int KVX_ReportInfoDlgEx::InitDialog(KVX_SizeReportInfo* info) {
  if (info == nullptr) return 0;
  m_view->clear();
  char a[260];
  char b[260];
  // Utf8 copies the formatted text within the call, so files and space can be used several times
  // in one expression.
  auto files = [&](uint64_t n) { return Utf8(KVX_FormatCount(n, "", a, sizeof a)); };
  auto space = [&](uint64_t n) { return Utf8(KVX_FormatSize(n, b, sizeof b)); };

  AddRow(m_view, ":/images/reports_16px.png", "Report Title:", Utf8(info->GetReportTitle()));
  AddRow(m_view, ":/images/analyze_16px.png", "Command:", Utf8(info->GetCommandName()));
  AddRow(m_view, ":/images/dir_16px.png", "Analyzed:", Utf8(info->GetInputDescription()));
  AddRow(m_view, ":/images/server_16px.png", "Host:", Utf8(info->GetHostName()));
  AddRow(m_view, ":/images/user_16px.png", "User:", Utf8(info->GetUserName()));
  AddRow(m_view, ":/images/date_16px.png", "Date:", Utf8(info->GetDate()) + " " + Utf8(info->GetTime()));
  AddRow(m_view, ":/images/time_16px.png", "Process Time:", Utf8(KVX_FormatTime(info->GetProcessTime(), a, sizeof a)));
  // No decimals are shown: 1234.6 reads "1235 Files/Sec".
  AddRow(m_view, ":/images/performance_16px.png", "Performance:",
         QString::number(info->GetFilesPerSec(), 'f', 0) + " Files/Sec");
  AddRow(m_view, ":/images/folder_16px.png", "Total Directories:", files(info->GetTotalDirs()));
  AddRow(m_view, ":/images/file_attr_16px.png", "Total Files:", files(info->GetTotalFiles()));
  AddRow(m_view, ":/images/hard_disk_16px.png", "Total Space:", space(info->GetTotalSpace()));
  AddRow(m_view, ":/images/file_ready_16px.png", "Processed:",
         files(info->GetProcessedFiles()) + " Files, " + space(info->GetProcessedSpace()));
  AddRow(m_view, ":/images/filter_16px.png", "Excluded:",
         files(info->GetExcludedFiles()) + " Files, " + space(info->GetExcludedSpace()));
  AddRow(m_view, ":/images/errors_16px.png", "Errors:", files(info->GetErrorCount()));
  // The text is left in a and read by the next row, so nothing that writes to a may come between.
  // Only process status 1 gets the ready icon; other values get the warning one.
  info->BuildStatusString(nullptr, a, sizeof a);
  AddRow(m_view, info->GetProcessStatus() == 1 ? ":/images/ready_16px.png" : ":/images/warning_16px.png",
         "Status:", Utf8(a));
  return 1;
}
