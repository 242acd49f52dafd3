/*
 * Shows a server's report index as a filtered list, newest first, and starts work on the reports
 * from buttons, menus and double clicks. FillDialog or RefreshView reads the index into m_index,
 * and FillReportsView turns it into rows under the filter now set, so a change of filter needs no
 * new request. A row holds a report id; opening a report looks that id up in the index, downloads
 * the report and shows it here or in a separate process. Menus are built from tables that name
 * slots as text or carry a value for a shared slot.
 */
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QVariant>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QStringList>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Report.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvgui/results/KVX_QvgTopFiles.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestleui/KVP_MainWindow.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_ListDlg.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {

// Monitor 0 is a real choice, so zero cannot stand for no choice. With this value
// OpenReportDetached leaves the -screen argument out.
constexpr unsigned long kNoScreen = static_cast<unsigned long>(-1);
// Size in bytes, with the closing null, of the buffers for a row's results text and for a value
// picked in SelectFilter. Text typed into the filter line is not bound by it.
constexpr int kValueSize = 260;

const char kViewStyle[] =
    "QTreeView { selection-color: black; selection-background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0.0 #b0c8d8, stop: 0.06 #dae8f4, stop: 0.87 #dae8f4, stop: 1.0 #b0c8d8); }";
const char kSmallButtonStyle[] =
    "QToolButton { border: 1px solid #88A4B8; border-radius: 2px; background-color: qlineargradient(x1: 0, y1: 0, "
    "x2: 0, y2: 1, stop: 0.0 #f8fdff, stop: 0.5 #d8dddf, stop: 0.7 #d8dddf, stop: 1.0 #f8fdff); } "
    "QToolButton:hover { background-color: #f4f8fd; } "
    "QToolButton:disabled { background-color: #d0d0d0; border: 1px solid #a0a0a0; }";

struct FilterField {
  const char* text;
  uint32_t field;
  const char* icon;
};
// The field code travels as the combo box item's data and not as its index, so rows can be moved
// without changing what a choice filters by. The first row is the one chosen when the dialog
// opens.
const FilterField kFilterFields[] = {
    {"Command Name", KVX_FILTER_LABEL, ":/images/text_16px.png"},
    {"Report Title", KVX_FILTER_TITLE, ":/images/attr_16px.png"},
    {"Report Date", KVX_FILTER_DATE, ":/images/date_16px.png"},
    {"Report Time", KVX_FILTER_TIME, ":/images/time_16px.png"},
    {"Report ID", KVX_FILTER_GLOBAL_ID, ":/images/select_16px.png"},
    {"Host Name", KVX_FILTER_HOST, ":/images/system_16px.png"},
    {"Input Dirs", KVX_FILTER_INPUT, ":/images/folder_16px.png"},
};

struct FilterOperator {
  const char* text;
  uint32_t match;
};
// Contains carries no match flag, so its value is 0; the other three name theirs. As with the
// fields, the value is stored as item data and the first row is the initial choice.
const FilterOperator kFilterOperators[] = {
    {"Equals", KVX_MATCH_EQUALS},
    {"Contains", 0},
    {"Begins With", KVX_MATCH_STARTS},
    {"Ends With", KVX_MATCH_ENDS},
};

struct Column {
  const char* header;
  int width;
};
// The order here is the column order of the view and must agree with the numbers passed to SetText
// in FillReportsView. Column 0 holds only the icon, so these 8 columns go with the 7 texts of
// ReportRow; a new column needs a change in all three places.
const Column kColumns[] = {{"", 22},       {"Date", 72},    {"Time", 60},     {"Command", 140},
                           {"Host", 80},   {"Inputs", 80},  {"Results", 140}, {"Title", 80}};

// One menu entry: text, icon (may be null) and the receiver's slot it
// triggers (null: the caller connects the menu's triggered signal).
struct MenuEntry {
  const char* text;
  const char* icon;
  const char* slot;
};
// A null text is a separator.
constexpr MenuEntry kSeparator = {nullptr, nullptr, nullptr};

// Adds an entry; the icon and slot stay readable as the action's
// properties "qvIcon" and "qvSlot" (the slot only when it was connected).
QAction* AddEntry(QMenu* menu, QObject* receiver, const char* text, const char* icon, const char* slot) {
  QAction* action = icon != nullptr ? menu->addAction(QIcon(icon), text) : menu->addAction(text);
  action->setProperty("qvIcon", QString(icon != nullptr ? icon : ""));
  if (slot != nullptr && receiver != nullptr) {
    const QByteArray member = QByteArray("1") + slot;  // as SLOT() writes it
    // A slot given as text is looked up when the program runs, so a misspelled or renamed slot
    // still compiles. The connection then fails, the entry does nothing when chosen, and the
    // missing "qvSlot" property shows it.
    if (QObject::connect(action, SIGNAL(triggered()), receiver, member.constData()))
      action->setProperty("qvSlot", QString(slot));
  }
  return action;
}

void AddEntries(QMenu* menu, QObject* receiver, const MenuEntry* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].text == nullptr)
      menu->addSeparator();
    else
      AddEntry(menu, receiver, entries[i].text, entries[i].icon, entries[i].slot);
  }
}

// Takes the table by reference so that its length comes from the type; a row added to a table
// needs no count changed elsewhere.
template <size_t N>
void AddEntries(QMenu* menu, QObject* receiver, const MenuEntry (&entries)[N]) {
  AddEntries(menu, receiver, entries, N);
}

// A submenu shows up in its parent as an action of its own, so the icon name is stored on that
// action, where AddEntry stores it for plain entries.
QMenu* AddSubMenu(QMenu* menu, const char* title, const char* icon) {
  QMenu* sub = menu->addMenu(QIcon(icon), title);
  sub->menuAction()->setProperty("qvIcon", QString(icon));
  return sub;
}

// The receiver given to InitChartsMenu must declare each slot named here, spelled exactly so with
// its empty brackets, because the match is made by text.
const MenuEntry kChartsMenu[] = {
    {"Custom File Types ...", ":/images/profile_16px.png", "ViewCustomChart()"},
    kSeparator,
    {"File Category ...", ":/images/plugin_16px.png", "ViewChartFileTypes()"},
    {"File Extension ...", ":/images/filter_all_16px.png", "ViewChartExtensions()"},
    {"File Attributes ...", ":/images/file_attr_16px.png", "ViewChartAttributes()"},
    {"File Size ...", ":/images/size_16px.png", "ViewChartFileSize()"},
    kSeparator,
    {"Creation Year ...", ":/images/year_16px.png", "ViewChartCreationYear()"},
    {"Modification Year ...", ":/images/year_16px.png", "ViewChartModificationYear()"},
    {"Last Access Year ...", ":/images/year_16px.png", "ViewChartLastAccessYear()"},
    kSeparator,
    {"Creation Week Day ...", ":/images/date_16px.png", "ViewChartCreationWDay()"},
    {"Modification Week Day ...", ":/images/date_16px.png", "ViewChartModificationWDay()"},
    {"Last Access Week Day ...", ":/images/date_16px.png", "ViewChartLastAccessWDay()"},
    kSeparator,
    {"Creation Hour ...", ":/images/time_16px.png", "ViewChartCreationHour()"},
    {"Modification Hour ...", ":/images/time_16px.png", "ViewChartModificationHour()"},
    {"Last Access Hour ...", ":/images/time_16px.png", "ViewChartLastAccessHour()"},
    kSeparator,
    {"User Name ...", ":/images/user_16px.png", "ViewChartUsers()"},
    {"User Group ...", ":/images/user_16px.png", "ViewChartGroups()"},
};

// Filter modes of the per-host and per-share menus; 0 is a separator.
const uint32_t kSpaceModes[] = {1, 0, 5, 4, 2, 3, 0, 16, 7, 8, 9, 0, 17, 10, 11, 12, 0, 18, 13, 14, 15, 0, 20, 21, 22, 0, 19};

struct ExportEntry {
  const char* text;
  const char* icon;
  uint32_t format;
};
// A separator is known by its null text, not by its format, since 0 is also the real format of the
// HTML entry. InitExportMenu puts the format into the action's data for ExportReports to receive.
const ExportEntry kExportMenu[] = {
    {"Quorvella Format ...", ":/images/quorvl_16px.png", 3},
    {nullptr, nullptr, 0},
    {"HTML Format ...", ":/images/file_html_16px.png", 0},
    {"PDF Format ...", ":/images/file_pdf_16px.png", 6},
    {"Excel Format ...", ":/images/file_excel_16px.png", 9},
    {"Text Format ...", ":/images/file_text_16px.png", 1},
    {"JSON Format ...", ":/images/file_json_16px.png", 14},
    {"CSV Format ...", ":/images/file_csv_16px.png", 2},
    {"XML Format ...", ":/images/file_xml_16px.png", 5},
};

// Begins with a separator because the constructor appends it below two submenus already in the
// Analyze menu.
const MenuEntry kAnalyzeTail[] = {
    kSeparator,
    {"Compare Disk Analysis Reports ...", ":/images/sync_16px.png", "CompareReports()"},
    kSeparator,
    {"Disk Space Usage Per Host ...", ":/images/system_16px.png", "AnalyzeHosts()"},
    {"Disk Space Usage Per User ...", ":/images/user_16px.png", "AnalyzeUsers()"},
    {"Disk Space Usage History ...", ":/images/history_16px.png", "AnalyzeHistory()"},
};

// The context menu offers the same slots through kContextConsolidated and kContextSummary, so a
// report format added here needs a row there too if both menus are to match.
const MenuEntry kSaveMenu[] = {
    {"Consolidated Summary To HTML Report ...", ":/images/file_html_16px.png", "SaveConsReportHtml()"},
    {"Consolidated Summary To Excel Report ...", ":/images/file_excel_16px.png", "SaveConsReportExcel()"},
    {"Consolidated Summary To PDF Report ...", ":/images/file_pdf_16px.png", "SaveConsReportPdf()"},
    kSeparator,
    {"Analysis Summary To HTML Report ...", ":/images/file_html_16px.png", "SaveSummaryReportHtml()"},
    {"Analysis Summary To Excel Report ...", ":/images/file_excel_16px.png", "SaveSummaryReportExcel()"},
    {"Analysis Summary To PDF Report ...", ":/images/file_pdf_16px.png", "SaveSummaryReportPdf()"},
    {"Analysis Summary To Text Report ...", ":/images/file_text_16px.png", "SaveSummaryReportText()"},
    {"Analysis Summary To JSON Report ...", ":/images/file_json_16px.png", "SaveSummaryReportJson()"},
    {"Analysis Summary To CSV Report ...", ":/images/file_csv_16px.png", "SaveSummaryReportCsv()"},
    {"Analysis Summary To XML Report ...", ":/images/file_xml_16px.png", "SaveSummaryReportXml()"},
};

const MenuEntry kDeleteMenu[] = {
    {"Archive Old Reports ...", ":/images/dir_16px.png", "ArchiveOldReports()"},
    kSeparator,
    {"Delete Old Reports", ":/images/clear_16px.png", "DeleteOldReports()"},
    {"Delete All Reports", ":/images/close_16px.png", "DeleteAllReports()"},
};

const MenuEntry kContextSearch[] = {
    {"Search Files In Reports ...", ":/images/search_16px.png", "SearchFiles()"},
    {"Compare Disk Analysis Reports ...", ":/images/sync_16px.png", "CompareReports()"},
};

// The texts are shorter than in kSaveMenu because the title of the submenu they sit in already
// says what is saved.
const MenuEntry kContextConsolidated[] = {
    {"HTML Report ...", ":/images/file_html_16px.png", "SaveConsReportHtml()"},
    {"Excel Report ...", ":/images/file_excel_16px.png", "SaveConsReportExcel()"},
    {"PDF Report ...", ":/images/file_pdf_16px.png", "SaveConsReportPdf()"},
};

const MenuEntry kContextSummary[] = {
    {"HTML Report ...", ":/images/file_html_16px.png", "SaveSummaryReportHtml()"},
    {"Excel Report ...", ":/images/file_excel_16px.png", "SaveSummaryReportExcel()"},
    {"PDF Report ...", ":/images/file_pdf_16px.png", "SaveSummaryReportPdf()"},
    {"Text Report ...", ":/images/file_text_16px.png", "SaveSummaryReportText()"},
    {"JSON Report ...", ":/images/file_json_16px.png", "SaveSummaryReportJson()"},
    {"CSV Report ...", ":/images/file_csv_16px.png", "SaveSummaryReportCsv()"},
    {"XML Report ...", ":/images/file_xml_16px.png", "SaveSummaryReportXml()"},
};

// Import leads here because this table follows the export submenu in the context menu; the three
// entries after it repeat the slots of kDeleteMenu.
const MenuEntry kContextTail[] = {
    {"Import Reports ...", ":/images/add_blue_16px.png", "ImportReports()"},
    kSeparator,
    {"Archive Old Reports ...", ":/images/dir_16px.png", "ArchiveOldReports()"},
    {"Delete Old Reports", ":/images/clear_16px.png", "DeleteOldReports()"},
    {"Delete All Reports", ":/images/close_16px.png", "DeleteAllReports()"},
};

// One row of the list: its texts, the report id (column 0, Qt::UserRole)
// and the list's icon held without the per-column lists of a plain item
// (a list of ten thousand reports stays small).
class ReportRow : public QTreeWidgetItem {
 public:
  ReportRow(uint32_t reportId, const QIcon& icon) : m_reportId(reportId), m_icon(icon) {}

  // Writes without telling a view, so it suits rows not yet added to one; afterwards setData is
  // the way. The column must lie in 1 to 7, as column 1 maps to m_texts[0] and column 0 would fall
  // before the array.
  void SetText(int column, const QString& text) { m_texts[column - 1] = text; }

  // Answers from the row's own members for the id, the icon and the texts, and leaves other roles
  // to the base item. Display and edit give the same text, as they do in a plain QTreeWidgetItem.
  QVariant data(int column, int role) const override {
    if (column == 0 && role == Qt::UserRole) return static_cast<uint>(m_reportId);
    if (column == 0 && role == Qt::DecorationRole) return m_icon;
    if (column >= 1 && column <= kTexts && (role == Qt::DisplayRole || role == Qt::EditRole))
      return m_texts[column - 1];
    // Whole where a column cuts it.
    if (column >= 1 && column <= kTexts && role == Qt::ToolTipRole) return m_texts[column - 1];
    // Every text is set escaped already (or plain ASCII).
    if (column >= 1 && column <= kTexts && role == KVX_SHOWN_ROLE) return true;
    return QTreeWidgetItem::data(column, role);
  }
  // Values kept in the row's own members must be announced here, as the base class does not see
  // them. The other branch returns early because the base item stores the value and sends its own
  // notice.
  void setData(int column, int role, const QVariant& value) override {
    if (column == 0 && role == Qt::UserRole) {
      m_reportId = value.toUInt();
    } else if (column >= 1 && column <= kTexts && (role == Qt::DisplayRole || role == Qt::EditRole)) {
      m_texts[column - 1] = value.toString();
    } else {
      QTreeWidgetItem::setData(column, role, value);
      return;
    }
    emitDataChanged();
  }

 private:
  // One less than the number of entries in kColumns, since the icon column has no text.
  static constexpr int kTexts = 7;
  uint32_t m_reportId;
  QIcon m_icon;
  QString m_texts[kTexts];
};

QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(10);
  return line;
}

// The visible text doubles as the object name, so renaming a button also changes the name it can
// be found by. Without an icon the style is set to text only.
KVX_ToolButton* RowButton(QWidget* parent, const char* text, const char* icon, int width) {
  auto* button = new KVX_ToolButton(parent, width, text);
  button->setObjectName(text);
  if (icon != nullptr)
    button->SetIcon(icon);
  else
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

QToolButton* SmallButton(QWidget* parent, const char* name, const char* tip, const char* icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setFixedSize(24, 24);
  button->setToolTip(tip);
  button->setIcon(QIcon(icon));
  button->setIconSize(QSize(16, 16));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // A widget's own style sheet would override the look of a theme, so it is set only when no theme
  // is in use.
  if (!KVX_IsGuiThemed()) button->setStyleSheet(kSmallButtonStyle);
  return button;
}

QLabel* CountLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFixedHeight(22);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return label;
}

}  // namespace

KVX_SizeReportsView::KVX_SizeReportsView(KVX_SizeReportsDlg* dialog, QWidget* parent)
    : QTreeWidget(parent), m_dialog(dialog) { KVX_ShowTextsVisibly(this); }

void KVX_SizeReportsView::contextMenuEvent(QContextMenuEvent* event) { m_dialog->ContextMenuEvent(event); }

// Builds the widgets but reads nothing from the server; the list stays empty until FillDialog. The
// pointers are kept as given, so what they point to must outlive the dialog.
KVX_SizeReportsDlg::KVX_SizeReportsDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* userConfig,
                                       KVP_ConfigUser* clientConfig, KVX_ConfigObj* options,
                                       const char* configName, KVX_QuorvellaInterface* server,
                                       const char* serverName)
    : QDialog(parent, parent != nullptr ? Qt::Dialog | Qt::WindowMaximizeButtonHint
                                        : Qt::Dialog | Qt::WindowMinMaxButtonsHint),
      m_parent(parent),
      m_config(config),
      m_userConfig(userConfig),
      m_clientConfig(clientConfig),
      m_options(options),
      m_server(server),
      m_index(config, userConfig, options) {
  // A name too long for the member is cut and still ends in a null, and a null name becomes empty.
  // OpenReportDetached later hands it to the viewer.
  std::snprintf(m_configName, sizeof(m_configName), "%s", configName != nullptr ? configName : "");
  m_layout = new QVBoxLayout(this);
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle(KVX_VisibleQText(QString::asprintf("Disk Space Analysis Reports @ %s", serverName != nullptr ? serverName : "")));

  // Filter row.
  auto* filterRow = new QHBoxLayout();
  m_layout->addLayout(filterRow);
  m_filterField = new QComboBox(this);
  m_filterField->setObjectName("filterField");
  m_filterField->setFixedSize(153, 24);
  for (const FilterField& field : kFilterFields) m_filterField->addItem(QIcon(field.icon), field.text, field.field);
  m_filterOperator = new QComboBox(this);
  m_filterOperator->setObjectName("filterOperator");
  m_filterOperator->setFixedSize(134, 24);
  for (const FilterOperator& op : kFilterOperators) m_filterOperator->addItem(op.text, op.match);
  m_filterValue = new QLineEdit(this);
  m_filterValue->setObjectName("filterValue");
  m_filterValue->setFixedHeight(24);
  // No length of its own: the filter is matched here, whole, against the
  // reports' texts (a paste is never cut to another filter).
  m_selectFilterButton = SmallButton(this, "selectFilter", "Select Report Filter", ":/images/select_16px.png");
  m_resetFilterButton = SmallButton(this, "resetFilter", "Reset Report Filter", ":/images/clear_16px.png");
  filterRow->addWidget(m_filterField);
  filterRow->addWidget(m_filterOperator);
  filterRow->addWidget(m_filterValue, 1);
  filterRow->addWidget(m_selectFilterButton);
  filterRow->addWidget(m_resetFilterButton);
  // Connected only after both boxes are filled. The first item added to an empty combo box moves
  // its index from -1 to 0 and emits this signal, which would call FillReportsView while m_view
  // does not exist yet.
  connect(m_filterField, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &KVX_SizeReportsDlg::FilterModeChanged);
  connect(m_filterOperator, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &KVX_SizeReportsDlg::FilterOperatorChanged);
  connect(m_filterValue, &QLineEdit::returnPressed, this, &KVX_SizeReportsDlg::FilterReports);
  connect(m_selectFilterButton, &QToolButton::clicked, this, &KVX_SizeReportsDlg::SelectFilter);
  connect(m_resetFilterButton, &QToolButton::clicked, this, &KVX_SizeReportsDlg::ResetFilter);

  // The list between two lines.
  m_layout->addWidget(Line(this));
  // Adds the view to m_layout itself, so its place between the two lines comes from the order of
  // these three statements.
  InitReportsView();
  m_layout->addWidget(Line(this));

  // Button row.
  auto* buttonRow = new QHBoxLayout();
  m_layout->addLayout(buttonRow);
  m_searchButton = RowButton(this, "Search", ":/images/search_16px.png", 68);
  connect(m_searchButton, &QToolButton::clicked, this, &KVX_SizeReportsDlg::SearchFiles);

  m_analyzeButton = RowButton(this, "Analyze", ":/images/chart_16px.png", 74);
  auto* analyzeMenu = new QMenu(m_analyzeButton);
  QMenu* topFiles = AddSubMenu(analyzeMenu, "View Top Files By Size", ":/images/top_files_16px.png");
  KVX_QvgInitTopFilesMenu(topFiles);
  // One connection serves the whole submenu, and the slot tells the entries apart by the action it
  // receives. It is made on the submenu because a parent menu also reports actions triggered in
  // its submenus, so connecting analyzeMenu would bring in the chart and report entries as well.
  connect(topFiles, &QMenu::triggered, this, &KVX_SizeReportsDlg::TopFilesMenuTriggered);
  InitChartsMenu(this, AddSubMenu(analyzeMenu, "View Disk Space Usage By", ":/images/disk_space_16px.png"));
  AddEntries(analyzeMenu, this, kAnalyzeTail);
  m_analyzeButton->setMenu(analyzeMenu);
  m_analyzeButton->setPopupMode(QToolButton::InstantPopup);

  m_saveButton = RowButton(this, "Save", ":/images/select_16px.png", 60);
  auto* saveMenu = new QMenu(m_saveButton);
  AddEntries(saveMenu, this, kSaveMenu);
  m_saveButton->setMenu(saveMenu);
  m_saveButton->setPopupMode(QToolButton::InstantPopup);

  m_exportButton = RowButton(this, "Export", ":/images/save_16px.png", 68);
  auto* exportMenu = new QMenu(m_exportButton);
  InitExportMenu(this, exportMenu);
  // The export entries have no slots of their own; the chosen action arrives here with its format
  // as data. ExportReports is overloaded, so the version must be named.
  connect(exportMenu, &QMenu::triggered, this, qOverload<QAction*>(&KVX_SizeReportsDlg::ExportReports));
  m_exportButton->setMenu(exportMenu);
  m_exportButton->setPopupMode(QToolButton::InstantPopup);

  m_importButton = RowButton(this, "Import", ":/images/add_blue_16px.png", 68);
  connect(m_importButton, &QToolButton::clicked, this, &KVX_SizeReportsDlg::ImportReports);

  m_deleteButton = RowButton(this, "Delete", nullptr, 60);
  auto* deleteMenu = new QMenu(m_deleteButton);
  AddEntries(deleteMenu, this, kDeleteMenu);
  m_deleteButton->setMenu(deleteMenu);
  m_deleteButton->setPopupMode(QToolButton::InstantPopup);

  // Both labels get their numbers from FillReportsView; until then they show only the words.
  m_reportsLabel = CountLabel(this, "reports", "Reports:");
  m_displayedLabel = CountLabel(this, "displayed", "Displayed:");
  m_refreshButton = RowButton(this, "Refresh", nullptr, 60);
  connect(m_refreshButton, &QToolButton::clicked, this, &KVX_SizeReportsDlg::RefreshView);
  m_closeButton = RowButton(this, "Close", nullptr, 60);
  connect(m_closeButton, &QToolButton::clicked, this, &QDialog::reject);

  for (QToolButton* button : {m_searchButton, m_analyzeButton, m_saveButton, m_exportButton, m_importButton,
                              m_deleteButton})
    buttonRow->addWidget(button);
  buttonRow->addWidget(m_reportsLabel, 1);
  buttonRow->addWidget(m_displayedLabel, 1);
  buttonRow->addWidget(m_refreshButton);
  buttonRow->addWidget(m_closeButton);

  m_closeButton->setFocus();
  setMinimumSize(840, 396);
  resize(840, 396);
}

KVX_SizeReportsDlg::~KVX_SizeReportsDlg() = default;

// Reads the index and then builds the rows; 0 means the index could not be read and the rows were
// not touched. It uses the connection as it stands, while RefreshView first tries to restore a
// lost one.
int KVX_SizeReportsDlg::FillDialog() {
  uint32_t status = 0;
  if (m_server == nullptr || !m_server->GetReportIndex(0, &status, &m_index)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::FillDialog: cannot get report index");
    return 0;
  }
  FillReportsView();
  return 1;
}

int KVX_SizeReportsDlg::InitReportsView() {
  m_view = new KVX_SizeReportsView(this, this);
  m_view->setObjectName("reports");
  m_view->setStyleSheet(kViewStyle);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  // The rows keep the order FillReportsView adds them in, newest first; sorting by the view would
  // undo it.
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->header()->setSectionsMovable(false);
  // The icon column is narrower than the style's least section.
  m_view->header()->setMinimumSectionSize(16);
  m_view->setColumnCount(static_cast<int>(std::size(kColumns)));
  QStringList headers;
  for (const Column& column : kColumns) headers << column.header;
  m_view->setHeaderLabels(headers);
  int index = 0;
  for (const Column& column : kColumns) m_view->header()->resizeSection(index++, column.width);
  // Date and time stay whole with a font wider than the widths were made for.
  const QFontMetrics metrics = m_view->fontMetrics();
  // Space for the style's margin on both sides plus 8 pixels. With a margin of 2 the padding is
  // 12, so a date that measures 70 pixels asks for 82 and wins over the table's 72; with a small
  // font the 72 stays.
  const int padding = 2 * m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 8;
  m_view->header()->resizeSection(1, std::max(kColumns[1].width, metrics.horizontalAdvance("0000/00/00") + padding));
  m_view->header()->resizeSection(2, std::max(kColumns[2].width, metrics.horizontalAdvance("00:00:00") + padding));
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KVX_SizeReportsDlg::ItemClicked);
  m_layout->addWidget(m_view);
  return 1;
}

// Needs the rows in place, because the widths follow their texts. Column 0 keeps its fixed width,
// and the last column is left out since it stretches over what remains.
void KVX_SizeReportsDlg::FitColumns() {
  QHeaderView* header = m_view->header();
  header->setStretchLastSection(true);
  const int last = m_view->columnCount() - 1;
  // A long text (inputs of many folders) takes at most 400 pixels; its
  // tooltip shows the rest.
  constexpr int widest = 400;
  for (int column = 1; column < last; ++column) {
    // QTreeView makes this method protected while QAbstractItemView has it public. The cast opens
    // the access, and as the method is virtual the tree's own version still runs.
    const int content = static_cast<QAbstractItemView*>(m_view)->sizeHintForColumn(column);
    // The widest of table width, content and header counts, up to the limit. A Command column with
    // a 520 pixel text asks for 520 and gets 400; one with short texts stays at its 140.
    const int wanted = std::max({kColumns[column].width, content, header->sectionSizeHint(column)});
    header->resizeSection(column, std::min(wanted, widest));
  }
}

// Rebuilds the whole list from m_index without asking the server, so it serves the first fill, a
// refresh and each change of filter. Field and operator come from the data of the chosen combo
// items. The selection is lost, since the old rows are deleted.
int KVX_SizeReportsDlg::FillReportsView() {
  const uint32_t field = m_filterField->currentData().toUInt();
  const uint32_t match = m_filterOperator->currentData().toUInt();
  m_view->clear();
  // Held whole, whatever its length.
  const QByteArray value = m_filterValue->text().toUtf8();

  KVX_List<KVX_SizeReportInfo*> list;
  // An empty value passes 0 as the second argument and other text passes 1, which is how
  // ResetFilter brings back the full list by only clearing the line.
  if (!m_index.FilterReports(0, value.isEmpty() ? 0 : 1, field, match, value.constData(), &list)) return 0;
  // Newest first by report time, as every list of reports runs.
  if (!KVX_SizeReportIndex::SortByReportTime(&list, 1)) return 0;

  // Made on the first call and then shared by all rows. It is local to the method because Qt's
  // pixmaps need the application object, which does not exist yet while globals are set up.
  static const QIcon icon(":/images/quorvl_16px.png");
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<int>(list.Count()));
  // Reports of one command (and runs at one time) share most of their
  // texts: the rows share one copy of each.
  QSet<QString> texts;
  // Inserting a text already in the set returns the one stored there, and copying a QString shares
  // its data. A thousand reports of one host thus hold a single copy of the host name; the set can
  // go at the end, as the rows keep the data alive.
  auto shared = [&texts](const QString& text) { return *texts.insert(text); };
  char results[kValueSize];
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* record = item->GetPayload();
    // Leaves an empty text in the column should BuildDataString write nothing.
    results[0] = 0;
    record->BuildDataString(results, sizeof(results));
    auto* row = new ReportRow(record->GetReportId(), icon);
    row->SetText(1, shared(QString::fromLatin1(record->GetDate())));
    row->SetText(2, shared(QString::fromLatin1(record->GetTime())));
    // Names, inputs and titles must pass through KVX_VisibleName, because ReportRow tells the view
    // that its texts are already fit to show. A new column with free text needs the same call.
    row->SetText(3, shared(KVX_VisibleName(record->GetLabel())));
    row->SetText(4, shared(KVX_VisibleName(record->GetHostName())));
    row->SetText(5, shared(KVX_VisibleName(record->GetInputDescription())));
    row->SetText(6, QString::fromLatin1(results));
    row->SetText(7, shared(KVX_VisibleName(record->GetReportTitle())));
    rows << row;
  }
  // Added in one call, so the view handles one insertion instead of one per report. The view owns
  // the rows from here on.
  m_view->addTopLevelItems(rows);
  FitColumns();
  // The first number counts the whole index, the second the rows left by the filter: with 120
  // reports and 8 matches the labels read 120 and 8.
  m_reportsLabel->setText(QString::asprintf("Reports: %lu", static_cast<unsigned long>(m_index.Count())));
  m_displayedLabel->setText(QString::asprintf("Displayed: %lu", static_cast<unsigned long>(rows.size())));
  return 1;
}

// Returns 1 with a usable connection in m_server, asking m_reconnect for a new one when the old is
// gone. Since the pointer can change here, callers must read m_server after the call and not keep
// an earlier copy. When no new connection comes, the old pointer stays, so a failure message can
// still name the server.
int KVX_SizeReportsDlg::LinkUp() {
  if (m_server == nullptr) return 0;
  KVX_NetTransport* transport = m_server->GetNetTransport();
  if (transport->IsConnected() && !transport->IsPeerGone()) return 1;
  KVX_QuorvellaInterface* again = m_reconnect ? m_reconnect() : nullptr;
  if (again == nullptr) return 0;
  m_server = again;
  return 1;
}

void KVX_SizeReportsDlg::RefreshView() {
  uint32_t status = 0;
  // LinkUp has to come first: it rules out a null server and may put another one in place for the
  // request.
  if (LinkUp() && m_server->GetReportIndex(0, &status, &m_index)) {
    FillReportsView();
    return;
  }
  // Said in a box of its own, also where reports of a lost server are held
  // back: the list stays as it was last read.
  SayServerFailure("refresh the report list", " The list shows the reports as they were last read.");
}

void KVX_SizeReportsDlg::SayServerFailure(const char* action, const QString& more) {
  // A server that did not answer was named with the request, in the one
  // line said of it: the failed action adds no second one.
  if (m_server != nullptr && m_server->IsSilenceClosed()) return;
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Critical, "Error", ServerFailure(action) + more);
}

// Picks the wording by the state of the connection at the time of the call. For the action "open
// report 42" it gives "Cannot open report 42: the connection to Quorvella Server @ ... is lost."
// or says that the server did not send it.
QString KVX_SizeReportsDlg::ServerFailure(const char* action) const {
  const QString server = m_server != nullptr ? QString::fromUtf8(m_server->GetFullName()) : QString();
  // The null test stands first because the two tests after it go through the server pointer.
  const bool lost = m_server == nullptr || !m_server->GetNetTransport()->IsConnected() ||
                    m_server->GetNetTransport()->IsPeerGone();
  // Both values go into one arg call, which replaces the markers in a single pass; a percent sign
  // and digit inside the action text would not be taken for a marker.
  return lost ? QString("Cannot %1: the connection to Quorvella Server @ %2 is lost.").arg(QString::fromUtf8(action), server)
              : QString("Cannot %1: Quorvella Server @ %2 did not send it.").arg(QString::fromUtf8(action), server);
}

// A value typed for one field rarely fits another, so the line is emptied and the full list
// returns. Clearing the line does not emit returnPressed, hence the direct call to refill.
void KVX_SizeReportsDlg::FilterModeChanged(int) {
  m_filterValue->clear();
  FillReportsView();
}

void KVX_SizeReportsDlg::FilterOperatorChanged(int) {
  m_filterValue->clear();
  FillReportsView();
}

// Runs when Enter is pressed in the filter line; typing alone leaves the list as it is.
void KVX_SizeReportsDlg::FilterReports() { FillReportsView(); }

void KVX_SizeReportsDlg::ResetFilter() {
  m_filterValue->clear();
  FillReportsView();
}

// Lets the user pick a filter value from those the index offers for the chosen field, then applies
// it with the operator now set. Cancelling leaves both the filter line and the list unchanged.
void KVX_SizeReportsDlg::SelectFilter() {
  struct Picker {
    uint32_t field;
    const char* title;
    const char* icon;
  };
  static const Picker kPickers[] = {
      {KVX_FILTER_LABEL, "Select Command Name", ":/images/profile_16px.png"},
      {KVX_FILTER_TITLE, "Select Report Title", ":/images/filter_16px.png"},
      {KVX_FILTER_HOST, "Select Host Name", ":/images/system_16px.png"},
      {KVX_FILTER_DATE, "Select Report Date", ":/images/date_16px.png"},
      {KVX_FILTER_TIME, "Select Report Time", ":/images/time_16px.png"},
      {KVX_FILTER_INPUT, "Select Input Dirs", ":/images/folder_16px.png"},
  };
  // A field without a row in kPickers, such as the report id, keeps the general title and icon set
  // below.
  const uint32_t field = m_filterField->currentData().toUInt();
  const char* title = "Select Filter Value";
  const char* icon = ":/images/profile_16px.png";
  for (const Picker& picker : kPickers) {
    if (picker.field != field) continue;
    title = picker.title;
    icon = picker.icon;
  }
  KVX_ConfigObj values("FilterValues");
  m_index.FillFilterValues(0, field, &values, 0);

  KVX_ListDlg dialog(this, title, icon);
  dialog.UpdateDialog(&values);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  char value[kValueSize];
  if (!dialog.GetData(value, sizeof(value))) return;
  m_filterValue->setText(QString::fromUtf8(value));
  FillReportsView();
}
// Opens the current item, which the double click has just made the clicked one, so the arguments
// are not needed.
void KVX_SizeReportsDlg::ItemClicked(QTreeWidgetItem*, int) { OpenReport(); }

// Looks the selected report up in the index, downloads it along with the server's custom rules,
// shows both in a modal dialog and sends the rules back when that closes. Each step needs the one
// before it, and a failure ends the method there.
void KVX_SizeReportsDlg::OpenReport() {
  QTreeWidgetItem* item = m_view->currentItem();
  // With extended selection a row can be current without being selected, for example after a Ctrl
  // click that unselects it. Such a row does not count as a choice.
  if (item == nullptr || !item->isSelected()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Select a report to open");
    return;
  }
  const unsigned long reportId = item->data(0, Qt::UserRole).toUInt();
  KVX_SizeReportInfo* record = nullptr;
  if (!m_index.GetReportInfo(0, static_cast<uint32_t>(reportId), &record) || record == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::OpenReport: Cannot access report info - %lu", reportId);
    return;
  }
  const unsigned long totalFiles = record->GetTotalFiles();
  // Report and rules are local and the results dialog works on their addresses, so they must be
  // declared before it and last until it has closed.
  KVX_SizeReport report(m_config, m_userConfig, m_options);
  KVX_SearchRuleSet rules(m_userConfig);
  // Cleared before each load, so that a cancel from an earlier job cannot suppress the failure
  // message below.
  m_jobCanceled = false;
  // LoadReport runs first and may replace m_server through LinkUp, so the rules are asked of the
  // server that is connected by then. If the load fails, the rules are not requested.
  if (!LoadReport(reportId, totalFiles, &report) || !m_server->GetCustomRules(&rules)) {
    // A server gone (or one that does not answer) is said; the list stays
    // as it is, to open the report again once the server is back. A report
    // refused once downloaded was said in full where it was refused.
    if (!m_jobCanceled && report.GetLoadFailure().empty())
      SayServerFailure(QString::asprintf("open report %lu", reportId).toUtf8().constData());
    return;
  }
  // The cast gives null when the parent is no KVP_MainWindow, or when there is no parent.
  KVX_SizeResultsDlg dialog(this, qobject_cast<KVP_MainWindow*>(m_parent), m_config, m_userConfig, m_options,
                            &report, &rules);
  if (!dialog.UpdateDialog()) return;
  KVX_DialogRunner::Run(dialog);
  // The same rule set that was handed to the dialog goes back to the server, so edits made there
  // are kept. The report has been shown by now, so a failure is only reported.
  if (!m_server->SetCustomRules(&rules))
    KVX_REPORT(KVX_LEVEL_ERROR, "The custom rules were not saved%s", m_server->GetRefusalSuffix().c_str());
}

int KVX_SizeReportsDlg::LoadReport(unsigned long reportId, unsigned long /*totalFiles*/, KVX_SizeReport* report) {
  if (report == nullptr || !LinkUp()) return 0;
  // However few files the record claims, the report's bytes may come
  // slowly: every fetch runs under the loader's window, with its Cancel.
  char failure[64];
  // The fixed text takes 25 characters and a 64 bit id at most 20 digits, so with the closing null
  // 46 of the 64 bytes are enough.
  snprintf(failure, sizeof failure, "Cannot download report - %lu", reportId);
  // The job captures the id and the report pointer by reference, so it must not run after this
  // method has returned. The report has to stay alive for the whole download, as the loader writes
  // into it.
  return RunLoaderJob(
      "LoadReport", "Loading Disk Space Analysis Report ...", 0, 0,
      [&](KVX_SizeReportLoader* loader) { return loader->DownloadReport(static_cast<uint32_t>(reportId), report); },
      "Cannot start download operation", failure);
}

// The entry for a single monitor, where there is no screen to choose.
void KVX_SizeReportsDlg::OpenReportDetached() { OpenReportDetached(kNoScreen); }

void KVX_SizeReportsDlg::OpenReportDetached(QAction* action) {
  // The data holds the monitor's index counted from 0, as InitContextMenu stored it.
  if (action != nullptr) OpenReportDetached(action->data().toULongLong());
}

// Starts this same program again with arguments that name the report and the server, so the report
// opens in a process of its own and this dialog stays usable. Returns 1 once the launch succeeds,
// 0 when nothing is selected or a step fails.
int KVX_SizeReportsDlg::OpenReportDetached(unsigned long screen) {
  QTreeWidgetItem* item = m_view->currentItem();
  if (item == nullptr || !item->isSelected()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Please, select a report to open.");
    return 0;
  }
  const unsigned long reportId = item->data(0, Qt::UserRole).toUInt();
  char program[4096] = {};
  uint32_t error = 0;
  if (!KVX_GetExeFileName(program, sizeof(program), &error)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::OpenReportDetached: cannot get the module file name (ERR:%lu)",
               static_cast<unsigned long>(error));
    return 0;
  }
  // The server this dialog is connected to (which the window's options may
  // have chosen over the saved one) with the profile's user name; the viewer
  // takes the saved password from that profile itself, so no secret goes on
  // a command line.
  const char* host = m_clientConfig != nullptr ? m_clientConfig->GetConnectHostName() : "";
  const char* user = m_clientConfig != nullptr ? m_clientConfig->GetServerUserName() : "";
  unsigned long port = m_clientConfig != nullptr ? m_clientConfig->GetServerControlPort() : 0;
  // The port is settled in steps: the client profile first, the general configuration when that
  // gives 0, and then the connected server, whose name and port replace both together so that they
  // cannot come from different places.
  if (port == 0 && m_config != nullptr) port = m_config->GetControlPort();
  if (m_server != nullptr && m_server->GetName()[0] != 0) {
    host = m_server->GetName();
    port = m_server->GetPort();
  }
  // Each argument is a list element of its own, so a configuration name with spaces needs no
  // quoting here. The value of an option must directly follow its name.
  QStringList argv = {QString::fromUtf8(program),   "-vdr",  QString::number(reportId),
                      "-conf_name",                 QString::fromUtf8(m_configName),
                      "-host",                      QString::fromUtf8(host),
                      "-port",                      QString::number(port),
                      "-user",                      QString::fromUtf8(user)};
  // Added only when a monitor was chosen; the second monitor, index 1, adds "-screen" and "1".
  if (screen != kNoScreen) argv << "-screen" << QString::number(screen);
  int launchError = 0;
  if (!KVX_DialogRunner::LaunchArgv(argv, QString(), &launchError)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportsDlg::OpenReportDetached: cannot execute monitor command (ERR:%lu)",
               static_cast<unsigned long>(launchError));
    return 0;
  }
  return 1;
}

// Fills a menu made anew for each right click, so the detached entries follow the monitors present
// at that moment. Entries with a slot are connected as they are added, while those that carry a
// value rely on the menu or group connections made here.
int KVX_SizeReportsDlg::InitContextMenu(QMenu* menu) {
  AddEntry(menu, this, "Open Report ...", ":/images/options_16px.png", "OpenReport()");
  const QList<QRect> screens = KVX_DialogRunner::Screens();
  if (screens.size() < 2) {
    AddEntry(menu, this, "Open Detached ...", ":/images/display_16px.png", "OpenReportDetached()");
  } else {
    menu->addSeparator();
    auto* group = new QActionGroup(menu);
    for (int screen = 0; screen < screens.size(); ++screen) {
      // The text counts monitors from 1 and the data from 0: "Open Detached on Monitor 2" carries
      // 1.
      const QByteArray text = QString::asprintf("Open Detached on Monitor %lu", static_cast<unsigned long>(screen) + 1)
                                  .toUtf8();
      QAction* action = AddEntry(menu, nullptr, text.constData(), ":/images/display_16px.png", nullptr);
      action->setData(screen);
      group->addAction(action);
    }
    // The monitor entries sit directly in the main menu, so a connection on the menu would also
    // catch the other entries; the group reports only its own actions. As a child of the menu it
    // is deleted with it.
    connect(group, &QActionGroup::triggered, this, qOverload<QAction*>(&KVX_SizeReportsDlg::OpenReportDetached));
  }
  menu->addSeparator();
  AddEntries(menu, this, kContextSearch);
  menu->addSeparator();
  QMenu* topFiles = AddSubMenu(menu, "View Top Files By Size", ":/images/top_files_16px.png");
  KVX_QvgInitTopFilesMenu(topFiles);
  connect(topFiles, &QMenu::triggered, this, &KVX_SizeReportsDlg::TopFilesMenuTriggered);
  InitChartsMenu(this, AddSubMenu(menu, "View Disk Space Usage By", ":/images/disk_space_16px.png"));
  QMenu* perHost = AddSubMenu(menu, "View Disk Space Per Host", ":/images/system_16px.png");
  // Both space menus hold the same entries with the same data. Only the slot connected to each
  // submenu decides between hosts and shares.
  InitSpaceMenu(this, perHost);
  connect(perHost, &QMenu::triggered, this, &KVX_SizeReportsDlg::ViewSpaceByHostMenuTriggered);
  QMenu* perShare = AddSubMenu(menu, "View Disk Space Per Share", ":/images/network_drive_16px.png");
  InitSpaceMenu(this, perShare);
  connect(perShare, &QMenu::triggered, this, &KVX_SizeReportsDlg::ViewSpaceByShareMenuTriggered);
  menu->addSeparator();
  AddEntries(AddSubMenu(menu, "Save Consolidated Summary To", ":/images/select_16px.png"), this, kContextConsolidated);
  AddEntries(AddSubMenu(menu, "Save Analysis Summary To", ":/images/reports_16px.png"), this, kContextSummary);
  menu->addSeparator();
  QMenu* exportMenu = AddSubMenu(menu, "Export Reports To", ":/images/save_16px.png");
  InitExportMenu(this, exportMenu);
  connect(exportMenu, &QMenu::triggered, this, qOverload<QAction*>(&KVX_SizeReportsDlg::ExportReports));
  AddEntries(menu, this, kContextTail);
  return 1;
}

// The menu lives until exec returns, and its submenus, actions and group go with it. Without an
// event it opens at the mouse pointer.
int KVX_SizeReportsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  InitContextMenu(&menu);
  menu.exec(event != nullptr ? event->globalPos() : QCursor::pos());
  return 1;
}

// Works for other windows too, as the receiver is a plain QObject; it needs only the slots named
// in kChartsMenu.
int InitChartsMenu(QObject* receiver, QMenu* menu) {
  AddEntries(menu, receiver, kChartsMenu);
  return 1;
}

// Adds the entries but connects none of them; the caller connects the menu's triggered signal and
// reads the filter mode from the action's data.
int InitSpaceMenu(QObject* receiver, QMenu* menu) {
  for (uint32_t mode : kSpaceModes) {
    if (mode == 0)
      menu->addSeparator();
    else
      AddFilterAction(receiver, menu, mode);
  }
  return 1;
}

// The receiver is not used: the entries carry only their format, and the caller must connect the
// menu's triggered signal, as the constructor and InitContextMenu do.
int InitExportMenu(QObject*, QMenu* menu) {
  for (const ExportEntry& entry : kExportMenu) {
    if (entry.text == nullptr) {
      menu->addSeparator();
      continue;
    }
    // Passing no receiver and no slot keeps the entry from being connected by name, which would
    // run a second call beside the menu's own signal.
    QAction* action = AddEntry(menu, nullptr, entry.text, entry.icon, nullptr);
    action->setData(entry.format);
  }
  return 1;
}

// Makes one entry of a space menu, with its text and icon looked up by mode. The mode itself is
// kept as the action's data, since the text is only for reading.
int AddFilterAction(QObject*, QMenu* menu, uint32_t filterMode) {
  const char* description = KVP_GetFilterDescription(filterMode);
  // A mode without a description gets an empty one, because a null string must not be passed to a
  // %s format.
  const QString text = QString::asprintf("Analyze %s ...", description != nullptr ? description : "");
  // The bytes made by toUtf8 last until this statement ends, which is long enough because QMenu
  // copies the text into the action.
  QAction* action = AddEntry(menu, nullptr, text.toUtf8().constData(), KVP_GetFilterIconName(filterMode), nullptr);
  action->setData(filterMode);
  return 1;
}
