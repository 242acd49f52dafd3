/*
 * Builds the page for a command's report settings and carries them between the command and the
 * widgets. FillTab copies the values in and refreshes which widgets are enabled, the user edits,
 * Validate refuses texts that are too long, and UpdateCommand copies everything back without a
 * refusal of its own, so Validate belongs before it. Formats and sections travel as codes held in
 * the combos' user data, while the sort order travels as a plain item position. The static combo
 * helpers keep no state and also serve the Advanced page.
 */
#include "libqvgui/commands/KVX_SizeCommandTabG.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <iterator>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_NameEdit.h"

namespace {

// One combo row: the text and icon shown, and the code kept as the item's user data. The code is
// what reaches the command, so it need not match the row's position.
struct ComboItem {
  const char* text;
  const char* icon;
  int code;
};

// The order matters because AddFormatItems takes rows from the front: a count of 6 ends at XML and
// leaves out QVR and SQL. Codes are independent of position, for example PDF is at index 1 with
// code 6.
const ComboItem kFormats[] = {
    {"HTML", ":/images/file_html_16px.png", 0}, {"PDF", ":/images/file_pdf_16px.png", 6},
    {"Excel", ":/images/file_excel_16px.png", 9}, {"Text", ":/images/file_text_16px.png", 1},
    {"CSV", ":/images/file_csv_16px.png", 2},    {"XML", ":/images/file_xml_16px.png", 5},
    {"QVR", ":/images/plyotk_16px.png", 3},      {"SQL", ":/images/database_16px.png", 4},
};

// These codes are stored in commands. Changing one would leave existing values without an item,
// and SelectByData would then keep whatever item is current.
const ComboItem kSections[] = {
    {"Summary", ":/images/select_16px.png", 0},
    {"Compact", ":/images/chart_16px.png", 1},
    {"Detailed", ":/images/reports_16px.png", 5},
    {"File Types", ":/images/plugin_16px.png", 101},
    {"File Extensions", ":/images/profiles_16px.png", 100},
    {"User Names", ":/images/user_16px.png", 103},
    {"Group Names", ":/images/user_16px.png", 124},
    {"Top Directories", ":/images/folder_16px.png", 116},
    {"File Attributes", ":/images/attr_16px.png", 115},
    {"Creation Date", ":/images/date_16px.png", 107},
    {"Modification Date", ":/images/date_16px.png", 108},
    {"Last Access Date", ":/images/date_16px.png", 109},
    {"Creation Year", ":/images/year_16px.png", 117},
    {"Modification Year", ":/images/year_16px.png", 118},
    {"Last Access Year", ":/images/year_16px.png", 119},
};

// The report format that a database receives: no file, no sections.
constexpr uint32_t kSqlFormat = 4;
// Serves both boxes as upper limit and as starting value. It fits an int, so a count limited to it
// can be cast without loss.
constexpr int kMaxCount = 1000000;

// The label belongs to parent through Qt's ownership. Its height equals that of the inputs, which
// keeps caption and input level in a row.
QLabel* Caption(QWidget* parent, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setFixedHeight(24);
  return label;
}

}  // namespace

KVX_SizeCommandTabG::KVX_SizeCommandTabG(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user)
    : KVX_SizeCommandTab(parent), m_config(config), m_user(user) {
  // The layout is a member, not a heap object: it is destroyed, and leaves the page's children,
  // before the QWidget base deletes those that remain.
  setLayout(&m_layout);
  m_layout.setContentsMargins(0, 0, 0, 0);

  m_layout.addWidget(Caption(this, "Default Report Title:"), 0, 0, 1, 2);
  m_title = new QLineEdit(this);
  m_title->setObjectName("reportTitle");
  m_title->setFixedHeight(24);
  m_layout.addWidget(m_title, 0, 2, 1, 3);

  m_layout.addWidget(Caption(this, "Max Report Levels:"), 1, 0, 1, 2);
  m_levels = new QSpinBox(this);
  m_levels->setFixedHeight(24);
  m_levels->setRange(0, kMaxCount);
  m_levels->setValue(kMaxCount);
  m_layout.addWidget(m_levels, 1, 2, 1, 3);

  m_layout.addWidget(Caption(this, "Max Files Per Dir:"), 2, 0, 1, 2);
  m_files = new QSpinBox(this);
  m_files->setFixedHeight(24);
  m_files->setRange(0, kMaxCount);
  m_files->setValue(kMaxCount);
  m_layout.addWidget(m_files, 2, 2, 1, 3);

  m_layout.addWidget(Caption(this, "Sort Results By:"), 3, 0, 1, 2);
  m_sort = new QComboBox(this);
  m_sort->setFixedHeight(24);
  // The position of each text is the stored sorting mode, so reordering them would change the
  // meaning of saved commands.
  m_sort->addItems({"Disk Space Descending", "File Count Descending", "Disk Space Ascending", "File Count Ascending"});
  m_layout.addWidget(m_sort, 3, 2, 1, 3);

  m_save = new KVX_CheckBox(this, "Save");
  m_save->setFixedHeight(24);
  m_layout.addWidget(m_save, 4, 0);
  m_format = new QComboBox(this);
  m_format->setFixedHeight(24);
  m_format->setMaxVisibleItems(20);
  // All eight formats are offered here, including SQL, which SaveReportFormatChanged treats
  // specially.
  AddFormatItems(m_format, 8);
  // Its longest format with the icon, in the page's font.
  m_format->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The items must already be in the combo, because the size hint is measured from them.
  m_format->setMinimumWidth(m_format->sizeHint().width());
  m_layout.addWidget(m_format, 4, 1);
  m_sections = new QComboBox(this);
  m_sections->setFixedHeight(24);
  m_sections->setMaxVisibleItems(20);
  // The row is narrow: the sections give the text beside them some room.
  m_sections->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Under this policy the width follows this character count and not the longest text, such as
  // "Modification Date".
  m_sections->setMinimumContentsLength(10);
  AddSectionItems(m_sections);
  m_layout.addWidget(m_sections, 4, 2);
  m_file = new QLineEdit(this);
  m_file->setObjectName("reportFile");
  m_file->setFixedHeight(24);
  // Room for a path's last folders: the dialog widens to give it.
  m_file->setMinimumWidth(m_file->fontMetrics().averageCharWidth() * 26);
  m_layout.addWidget(m_file, 4, 3);
  m_browse = new QToolButton(this);
  m_browse->setFixedSize(24, 24);
  m_browse->setIcon(QIcon(":/images/dir_16px.png"));
  m_browse->setIconSize(QSize(16, 16));
  m_browse->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_browse->setToolTip("Select Destination Directory or File Name");
  if (KVX_IsGuiThemed() == 0) m_browse->setStyleSheet(SmallButtonStyle());
  m_layout.addWidget(m_browse, 4, 4);
  // The free width goes to the text of the bottom row.
  m_layout.setColumnStretch(3, 1);

  // Qt emits clicked for user clicks and not for setChecked, so FillTab calls the slot itself
  // after setting the box.
  connect(m_save, &QCheckBox::clicked, this, &KVX_SizeCommandTabG::SaveReportClicked);
  // Unlike clicked, this signal also fires when code changes the index, so the slot can run in the
  // middle of FillTab. It is connected last, when the widgets the slot touches exist.
  connect(m_format, &QComboBox::currentIndexChanged, this, &KVX_SizeCommandTabG::SaveReportFormatChanged);
  connect(m_browse, &QToolButton::clicked, this, &KVX_SizeCommandTabG::BrowseSaveReportFile);
}

KVX_SizeCommandTabG::~KVX_SizeCommandTabG() = default;

// Appends to what the combo holds. A count above the table size stops at the table's end, and zero
// or a negative count adds nothing.
void KVX_SizeCommandTabG::AddFormatItems(QComboBox* combo, int count) {
  for (int i = 0; i < count && i < static_cast<int>(std::size(kFormats)); ++i) {
    combo->addItem(QIcon(kFormats[i].icon), kFormats[i].text, kFormats[i].code);
  }
}

void KVX_SizeCommandTabG::AddSectionItems(QComboBox* combo) {
  for (const ComboItem& item : kSections) combo->addItem(QIcon(item.icon), item.text, item.code);
}

// Scans from the first item and stops at the first match: 101 in the sections combo selects index
// 3, "File Types". The ok flag skips items whose data is no number, which would otherwise read as
// 0 and match a value of 0.
void KVX_SizeCommandTabG::SelectByData(QComboBox* combo, uint32_t value) {
  for (int i = 0; i < combo->count(); ++i) {
    bool ok = false;
    const uint32_t code = combo->itemData(i).toUInt(&ok);
    if (ok && code == value) {
      combo->setCurrentIndex(i);
      return;
    }
  }
}

// The comparison is made unsigned, before the cast, so a huge value falls back to 0 instead of
// turning into a negative index that clears the selection. With the four sort items, 3 selects the
// last and 4 selects the first.
void KVX_SizeCommandTabG::SelectByIndex(QComboBox* combo, uint32_t value) {
  combo->setCurrentIndex(value < static_cast<uint32_t>(combo->count()) ? static_cast<int>(value) : 0);
}

// Qt reports -1 when no item is current, which is read here as the first item. An empty combo
// yields 0, which is also the code of "HTML" and "Summary", so the result alone does not tell
// these cases apart.
uint32_t KVX_SizeCommandTabG::CurrentData(const QComboBox* combo) {
  int index = combo->currentIndex();
  if (index < 0) index = 0;
  return combo->count() > 0 ? combo->itemData(index).toUInt() : 0;
}

uint32_t KVX_SizeCommandTabG::CurrentIndex(const QComboBox* combo) {
  const int index = combo->currentIndex();
  return index > 0 ? static_cast<uint32_t>(index) : 0;
}

// The string is built on the first call and lives until the program ends, so the returned
// reference stays valid for callers.
const QString& KVX_SizeCommandTabG::SmallButtonStyle() {
  static const QString style =
      "QToolButton { border: 1px solid #88A4B8; border-radius: 2px; background-color: qlineargradient(x1: 0, y1: 0, "
      "x2: 0, y2: 1, stop: 0.0 #f8fdff, stop: 0.5 #d8dddf, stop: 0.7 #d8dddf, stop: 1.0 #f8fdff); } "
      "QToolButton:hover { background-color: #f4f8fd; } "
      "QToolButton:disabled { background-color: #d0d0d0; border: 1px solid #a0a0a0; }";
  return style;
}

int KVX_SizeCommandTabG::FillTab(KVX_SizeCommand* command) {
  // A title or file that is no UTF-8 shows as its escapes and, unchanged,
  // is saved back as its bytes.
  KVX_SetNameEdit(m_title, command->GetReportTitle());
  // Stored counts above the box's range show (and go back) as its maximum.
  m_levels->setValue(static_cast<int>(std::min<uint32_t>(command->GetReportLevels(), kMaxCount)));
  // The limit is applied while the value is still unsigned. Casting first could make a very large
  // count negative, and the box would then show 0 instead of the maximum.
  m_files->setValue(static_cast<int>(std::min<uint32_t>(command->GetFilesPerDir(), kMaxCount)));
  SelectByIndex(m_sort, command->GetSortingMode());
  m_save->SetCheck(command->GetSaveReport() != 0 ? 1 : 0);
  // A code without an item leaves the combo where it was, and UpdateCommand later stores that
  // item's code.
  SelectByData(m_format, command->GetSaveReportFormat());
  SelectByData(m_sections, command->GetSaveReportMode());
  KVX_SetNameEdit(m_file, command->GetSaveReportFile());
  SaveReportClicked();
  SaveReportFormatChanged(0);
  return 1;
}

// Checks the title, then the file path, and stops at the first refusal, so the user sees one
// message at a time with the focus on the field to shorten.
int KVX_SizeCommandTabG::Validate() {
  const struct {
    QLineEdit* edit;
    const char* name;
    size_t limit;
  } fields[] = {{m_title, "The report title", KVX_NAME_SIZE - 1}, {m_file, "The report file path", KVX_PATH_MAX_BYTES}};
  for (const auto& field : fields) {
    const QString refusal = KVX_NameEditTooLong(field.edit, 0, field.name, field.limit);
    if (refusal.isEmpty()) continue;
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    field.edit->setFocus();
    return 0;
  }
  return 1;
}

// Writes the save settings even when Save is off, so format, sections and file survive while the
// box is unchecked.
int KVX_SizeCommandTabG::UpdateCommand(KVX_SizeCommand* command) {
  char title[KVX_NAME_SIZE];
  KVX_CopyNameEdit(m_title, 0, title, sizeof(title));
  command->SetReportTitle(title);
  command->SetReportLevels(static_cast<uint32_t>(m_levels->value()));
  command->SetFilesPerDir(static_cast<uint32_t>(m_files->value()));
  command->SetSortingMode(CurrentIndex(m_sort));
  command->SetSaveReport(m_save->GetCheck());
  command->SetSaveReportFormat(CurrentData(m_format));
  command->SetSaveReportMode(CurrentData(m_sections));
  char file[KVX_PATH_SIZE];
  KVX_CopyNameEdit(m_file, 0, file, sizeof(file));
  command->SetSaveReportFile(file);
  return 1;
}

// The format depends on the check box alone. It stays enabled for SQL, as the user could not
// otherwise pick another format.
void KVX_SizeCommandTabG::SaveReportClicked() {
  m_format->setEnabled(m_save->isChecked());
  SaveReportFormatChanged(0);
}

// The state is worked out from the widgets and not from the index, which is why callers may pass
// 0. With Save checked and format code 4, sections, file and browse button are all disabled.
void KVX_SizeCommandTabG::SaveReportFormatChanged(int /*index*/) {
  const bool toFile = m_save->isChecked() && CurrentData(m_format) != kSqlFormat;
  m_sections->setEnabled(toFile);
  m_file->setEnabled(toFile);
  m_browse->setEnabled(toFile);
}

// The chooser starts in the user directory, else on the system disk, else with an empty path.
// Cancelling it leaves the edit as it was.
void KVX_SizeCommandTabG::BrowseSaveReportFile() {
  char start[KVX_PATH_SIZE];
  if (!KVX_GetUserDir(start, sizeof(start)) && !KVX_GetSystemDisk(start, sizeof(start))) start[0] = 0;
  const QString chosen =
      KVX_DialogRunner::GetExistingDirectory(this, "Select Destination Directory", QString::fromUtf8(start));
  if (chosen.isEmpty()) return;
  char out[KVX_PATH_SIZE];
  // A path that cannot be normalized is dropped and the edit keeps its text. On success the chosen
  // directory replaces the whole text, including a file name typed before.
  if (!KVX_NormalizePath(chosen.toUtf8().constData(), out, sizeof(out), 1)) return;
  m_file->setText(QString::fromUtf8(out));
}
