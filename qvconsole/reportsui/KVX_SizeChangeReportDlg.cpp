/*
 * Lists the changes found between two reports and saves them to a file in a chosen format. The
 * constructor builds the widgets and shows the title; FillDialog then reads the counts, times and
 * rows from the report. The Save button's menu and the list's context menu are built from one
 * table of entries, whose slots each pass a format number to SaveReport. The report object stays
 * the single source throughout: the rows are copies of its texts, and saving goes back to the
 * report, not to the list.
 */
#include "qvconsole/reportsui/KVX_SizeChangeReportDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"

// Keeps the dialog pointer to forward context menu requests, so the menu and its actions live in
// the dialog.
KVX_SizeChangeView::KVX_SizeChangeView(KVX_SizeChangeReportDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) { KVX_ShowTextsVisibly(this); }

// QMenu::exec expects screen coordinates, hence the global position rather than the one inside the
// view.
void KVX_SizeChangeView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ShowContextMenu(event->globalPos()); }

// The report must not be null, because its title is read right here. The pointer is also kept for
// FillDialog and SaveReport, so the report has to stay alive as long as the dialog is in use.
KVX_SizeChangeReportDlg::KVX_SizeChangeReportDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* userConfig,
                                                 KVX_ConfigObj* options, KVX_SizeChangeReport* report)
    : QDialog(parent), m_config(config), m_userConfig(userConfig), m_options(options), m_report(report) {
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setWindowTitle("Change Report");
  setModal(true);
  setSizeGripEnabled(true);
  setMinimumSize(720, 366);
  resize(720, 366);
  m_layout = new QVBoxLayout(this);

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  // The title goes in as an argument, not as the format, so a percent sign in it is shown as it
  // is.
  m_status->SetStatusStringEx(3, "%s", m_report->GetReportTitle());
  m_layout->addWidget(m_status);

  m_view = new KVX_SizeChangeView(this, this);
  m_view->setObjectName("changes");
  KVX_ClnInitListView(m_view, "QTreeView");
  m_view->setColumnCount(5);
  m_view->setHeaderLabels({"", "Description", "Change", "", "Percent"});
  // One width per column, from left to right: column 0 gets 24, column 1 gets 420, and so on. A
  // column added above needs its width at the same place in this list.
  int column = 0;
  for (int width : {24, 420, 100, 24, 100}) m_view->header()->resizeSection(column++, width);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setIconSize(QSize(16, 16));
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeChangeReportDlg::ChangeClicked);
  m_layout->addWidget(m_view);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(4);
  m_layout->addWidget(line);

  m_buttons = new QHBoxLayout();
  auto* save = new KVX_ToolButton(this, 60, "Save");
  save->setObjectName("save");
  save->SetIcon(":/images/floppy_disk_16px.png");
  m_saveButton = save;
  // With InstantPopup a press opens the menu at once, so the button itself needs no click handler.
  m_saveButton->setPopupMode(QToolButton::InstantPopup);
  auto* saveMenu = new QMenu(m_saveButton);
  AddSaveActions(saveMenu, "");
  m_saveButton->setMenu(saveMenu);
  m_buttons->addWidget(m_saveButton);
  m_buttons->addSpacing(10);
  // Pairs each label field with its object name by index, so one loop can create a label and store
  // it in its field. Both arrays and the loop's bound must change together. The equal stretch of 1
  // shares the free width among the labels.
  QLabel** labels[] = {&m_fromTime, &m_toTime, &m_changeCount};
  const char* names[] = {"fromTime", "toTime", "changeCount"};
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(names[i]);
    label->setFixedHeight(22);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    m_buttons->addWidget(label, 1);
    *labels[i] = label;
  }
  m_buttons->addSpacing(10);
  m_closeButton = new KVX_ToolButton(this, 60, "Close");
  connect(m_closeButton, &QToolButton::clicked, this, &QDialog::accept);
  m_buttons->addWidget(m_closeButton);
  m_layout->addLayout(m_buttons);
  m_closeButton->setFocus();
}

KVX_SizeChangeReportDlg::~KVX_SizeChangeReportDlg() = default;

// The prefix adapts the texts to the place they appear in: under the Save button "" gives "HTML
// Report ...", while the context menu passes "Save " and gets "Save HTML Report ...". A new format
// needs an entry here, a slot, and a case in SaveReport.
void KVX_SizeChangeReportDlg::AddSaveActions(QMenu* menu, const char* prefix) {
  const struct {
    const char* text;
    const char* icon;
    void (KVX_SizeChangeReportDlg::*slot)();
  } entries[] = {
      {"HTML Report ...", ":/images/file_html_16px.png", &KVX_SizeChangeReportDlg::SaveHtmlReport},
      {"PDF Report ...", ":/images/file_pdf_16px.png", &KVX_SizeChangeReportDlg::SavePdfReport},
      {"Excel Report ...", ":/images/file_excel_16px.png", &KVX_SizeChangeReportDlg::SaveExcelReport},
      {"Text Report ...", ":/images/file_text_16px.png", &KVX_SizeChangeReportDlg::SaveTextReport},
      {"CSV Report ...", ":/images/file_csv_16px.png", &KVX_SizeChangeReportDlg::SaveCsvReport},
  };
  for (const auto& entry : entries)
    menu->addAction(QIcon(entry.icon), QString::fromLatin1(prefix) + entry.text, this, entry.slot);
}

void KVX_SizeChangeReportDlg::ShowContextMenu(const QPoint& globalPos) {
  QMenu menu(this);
  AddSaveActions(&menu, "Save ");
  menu.addSeparator();
  menu.addAction(QIcon(":/images/copy_16px.png"), "Copy To Clipboard", this,
                 &KVX_SizeChangeReportDlg::CopyToClipboard);
  menu.addAction(QIcon(":/images/file_16px.png"), "Properties ...", this,
                 &KVX_SizeChangeReportDlg::ChangeProperties);
  // exec returns only after the menu has closed, so a menu on the stack lives long enough.
  menu.exec(globalPos);
}

// Both times are formatted into the same buffer. That works because fromUtf8 copies the first text
// before the second call overwrites it.
int KVX_SizeChangeReportDlg::FillDialog() {
  char time[KVX_NAME_SIZE];
  m_changeCount->setText(QString::asprintf("Changes: %lu", static_cast<unsigned long>(m_report->GetChangeCount())));
  m_fromTime->setText(QString("From Time: ") +
                      QString::fromUtf8(KVX_FormatAbsTime(m_report->GetReportTime1(), time, sizeof time)));
  m_toTime->setText(QString("To Time: ") +
                    QString::fromUtf8(KVX_FormatAbsTime(m_report->GetReportTime2(), time, sizeof time)));
  return FillChangeView();
}

// Rebuilds the rows from the report's change list, in list order. An empty list leaves an empty
// view and still returns 1.
int KVX_SizeChangeReportDlg::FillChangeView() {
  m_view->clear();
  QList<QTreeWidgetItem*> rows;
  char text[KVX_NAME_SIZE];
  for (auto* item = m_report->GetChangeList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeChange* change = item->GetPayload();
    auto* row = new QTreeWidgetItem();
    row->setIcon(0, QIcon(change->GetChangeTypeIcon()));
    // One buffer serves the three texts of a row in turn; each is copied into the row before the
    // next is built.
    change->BuildDescription(text, sizeof text);
    row->setText(1, QString::fromUtf8(text));
    change->BuildChangeString(text, sizeof text);
    row->setText(2, QString::fromUtf8(text));
    row->setIcon(3, QIcon(change->GetChangePercentIcon()));
    change->BuildPercentString(text, sizeof text);
    row->setText(4, QString::fromUtf8(text));
    rows << row;
  }
  // Adding the rows in one call inserts them as a single batch, which is much cheaper for a long
  // list than one insertion per change. The view owns the rows from here on; the list held only
  // pointers.
  m_view->addTopLevelItems(rows);
  return 1;
}

// Asks for a file name and has the report write itself there. The format number picks the filter
// and extension and is then passed on unchanged, so these cases must match the numbers the
// report's own SaveReport uses. Format 9, for example, suggests a name ending in ".xlsx". Returns
// 1 only after the file was saved.
int KVX_SizeChangeReportDlg::SaveReport(unsigned long format) {
  const char* filter = nullptr;
  const char* extension = nullptr;
  switch (format) {
    case 0: filter = "HTML Files (*.html)"; extension = "html"; break;
    case 1: filter = "Text Files (*.txt)"; extension = "txt"; break;
    case 2: filter = "CSV Files (*.csv)"; extension = "csv"; break;
    case 5: filter = "XML Files (*.xml)"; extension = "xml"; break;
    case 6: filter = "PDF Files (*.pdf)"; extension = "pdf"; break;
    case 9: filter = "Excel Files (*.xlsx)"; extension = "xlsx"; break;
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeReportDlg::SaveReport: unsupported report format - %lu", format);
      return 0;
  }
  char folder[4096];
  // Without a user folder the suggestion starts at the system disk instead.
  if (!KVX_GetUserDir(folder, sizeof folder)) KVX_GetSystemDisk(folder, sizeof folder);
  char stamp[KVX_NAME_SIZE];
  KVX_GetDateTimeStringEx(stamp, sizeof stamp, "-", "");
  const QString suggested = QString::asprintf("%s/Quorvella Change Report %s.%s", folder, stamp, extension);
  QString selected = filter;
  const QString answer =
      KVX_DialogRunner::GetSaveFileName(this, "Enter Report File Name", suggested, filter, &selected);
  // An empty answer means the user canceled, so it returns 0 without logging anything.
  if (answer.isEmpty()) return 0;
  char path[4096];
  // If the path cannot be normalized, nothing is saved; the answer is copied as typed just so that
  // the log line below can name it. A failed save ends at the same log line.
  if (!KVX_NormalizePath(answer.toUtf8().constData(), path, sizeof path, 1))
    KVX_CopyQString(answer, path, sizeof path);
  else if (m_report->SaveReport(static_cast<uint32_t>(format), path)) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Operation Successfully Completed");
    return 1;
  }
  // The user sees no message; the dialog stays open.
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChangeReportDlg::SaveReport: cannot save report file - %s", path);
  return 0;
}

// Double clicks, copying and properties have nothing to do for a change.
void KVX_SizeChangeReportDlg::ChangeClicked(QTreeWidgetItem*, int) {}
void KVX_SizeChangeReportDlg::ChangeProperties() {}
void KVX_SizeChangeReportDlg::CopyToClipboard() {}

// The slots can drop the result, since SaveReport itself shows the success message and logs a
// failure.
void KVX_SizeChangeReportDlg::SaveHtmlReport() { SaveReport(0); }
void KVX_SizeChangeReportDlg::SavePdfReport() { SaveReport(6); }
void KVX_SizeChangeReportDlg::SaveExcelReport() { SaveReport(9); }
void KVX_SizeChangeReportDlg::SaveTextReport() { SaveReport(1); }
void KVX_SizeChangeReportDlg::SaveCsvReport() { SaveReport(2); }
