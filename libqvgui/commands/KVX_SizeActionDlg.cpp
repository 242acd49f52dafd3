/*
 * Edits one action of a disk space analysis: a condition on a directory's files, data or free
 * space, and what to do when it holds. The constructor builds the controls, FillDialog loads the
 * action into them, Ok runs Validate and closes the dialog, and UpdateAction writes the controls
 * back; Ok itself does not touch the action. The condition boxes store their item position as the
 * number, while the action box carries its type as item data. The chosen action type drives the
 * rest: which browse dialog opens, what Validate demands and when the value field is emptied.
 */
#include "libqvgui/commands/KVX_SizeActionDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_NameEdit.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {

const char* const kBrowseStyle =
    "QToolButton { border: 1px solid #88A4B8; border-radius: 2px; background-color: qlineargradient(x1: 0, y1: 0, "
    "x2: 0, y2: 1, stop: 0.0 #f8fdff, stop: 0.5 #d8dddf, stop: 0.7 #d8dddf, stop: 1.0 #f8fdff); } "
    "QToolButton:hover { background-color: #f4f8fd; } "
    "QToolButton:disabled { background-color: #d0d0d0; border: 1px solid #a0a0a0; }";

// Position is the stored number in these three lists: SetIndex and Index convert directly, so "TB
// Of Data" is unit 3. Inserting or moving an item changes what saved actions mean; new items
// belong at the end.
const char* const kCondModes[] = {"Each Input Directory", "Each Directory Under", "Directory"};
const char* const kCondTypes[] = {"With More Than", "With Less Than", "With Exactly"};
const char* const kUnits[] = {"Files",           "MB Of Data",        "GB Of Data",        "TB Of Data",
                              "MB Of Free Space", "GB Of Free Space", "TB Of Free Space", "% Of Free Space"};

// The type travels with its text because list order and type number differ: "Send PDF Report To"
// stands at position 2 and has type 17. Entries can be reordered without touching saved actions.
struct ActionItem {
  const char* text;
  const char* icon;
  uint32_t type;
};

// The action types offered, in the order of the list.
const ActionItem kActionItems[] = {
    {"Send HTML Notification To", ":/images/email_16px.png", 0},
    {"Send Text Notification To", ":/images/email_16px.png", 1},
    {"Send PDF Report To", ":/images/email_16px.png", 17},
    {"Send HTML Report To", ":/images/email_16px.png", 13},
    {"Send Excel Report To", ":/images/email_16px.png", 18},
    {"Send Text Report To", ":/images/email_16px.png", 14},
    {"Send CSV Report To", ":/images/email_16px.png", 15},
    {"Send XML Report To", ":/images/email_16px.png", 16},
    {"Save PDF Report To", ":/images/file_pdf_16px.png", 10},
    {"Save Excel Report To", ":/images/file_excel_16px.png", 12},
    {"Save HTML Report To", ":/images/file_html_16px.png", 2},
    {"Save Text Report To", ":/images/file_text_16px.png", 3},
    {"Save CSV Report To", ":/images/file_csv_16px.png", 4},
    {"Save XML Report To", ":/images/file_xml_16px.png", 7},
    {"Save Quorvella Report To", ":/images/quorvl_16px.png", 8},
    {"Execute Custom Command", ":/images/play_16px.png", 5},
};

constexpr uint32_t kCustomCommand = 5;
// Types 6 and 9 have no entry in kActionItems; FillDialog adds an item for one only when the
// loaded action already has it.
constexpr uint32_t kUserCommand = 6;
constexpr uint32_t kReportSql = 9;

QFrame* Separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  return line;
}

QComboBox* Combo(QWidget* parent, int width, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setFixedSize(width, 24);
  combo->setObjectName(QString::fromLatin1(name));
  return combo;
}

QToolButton* BrowseButton(QWidget* parent, const char* name) {
  auto* button = new QToolButton(parent);
  button->setText("...");
  button->setMinimumWidth(60);
  button->setFixedHeight(24);
  button->setFixedSize(24, 24);
  button->setStyleSheet(QString::fromLatin1(kBrowseStyle));
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// The row labels share one width: 20 pixels, or what "For:" needs in the
// dialog's font, so the three rows stay aligned and nothing is cut.
QLabel* RowLabel(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  const int width = std::max(20, label->fontMetrics().horizontalAdvance("For:") + 2);
  label->setFixedSize(width, 24);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// A stored number that no item carries shows the first item.
void SetIndex(QComboBox* combo, uint32_t value) {
  // With the three items of the condition type, a stored 2 shows "With Exactly" and a stored 3
  // falls back to position 0. The comparison is unsigned, so a huge number cannot turn into a
  // negative index.
  combo->setCurrentIndex(value < static_cast<uint32_t>(combo->count()) ? static_cast<int>(value) : 0);
}

uint32_t Index(const QComboBox* combo) {
  // A box without a current item reports -1, which must not be cast into a huge unsigned number.
  return combo->currentIndex() < 0 ? 0 : static_cast<uint32_t>(combo->currentIndex());
}

}  // namespace

KVX_SizeActionDlg::KVX_SizeActionDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                     KVX_ConfigObj* options, KVX_SizeAction* action)
    : QDialog(parent), m_config(config), m_user(user), m_options(options), m_action(action) {
  setLayout(&m_layout);
  setModal(true);
  setWindowTitle("Disk Space Analysis Action");

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Select a Condition and an Action To Execute");
  m_layout.addWidget(m_status);
  m_layout.addWidget(Separator(this));

  auto* condRow = new QHBoxLayout();
  condRow->addWidget(RowLabel(this, "For:"));
  m_condMode = Combo(this, 180, "condMode");
  for (const char* text : kCondModes) m_condMode->addItem(QString::fromLatin1(text));
  condRow->addWidget(m_condMode);
  m_condDir = new QLineEdit(this);
  m_condDir->setObjectName("condDir");
  m_condDir->setFixedHeight(24);
  condRow->addWidget(m_condDir);
  m_condBrowse = BrowseButton(this, "condBrowse");
  connect(m_condBrowse, &QToolButton::clicked, this, &KVX_SizeActionDlg::BrowseConditionDir);
  condRow->addWidget(m_condBrowse);
  m_layout.addLayout(condRow);

  auto* valueRow = new QHBoxLayout();
  valueRow->addWidget(RowLabel(this, ""));
  m_condType = Combo(this, 180, "condType");
  for (const char* text : kCondTypes) m_condType->addItem(QString::fromLatin1(text));
  valueRow->addWidget(m_condType);
  m_condValue = new QSpinBox(this);
  m_condValue->setObjectName("condValue");
  // The upper end is the largest int, the value type of the spin box; FillDialog caps stored
  // numbers to it.
  m_condValue->setRange(0, 2147483647);
  m_condValue->setValue(1000);
  m_condValue->setFixedHeight(24);
  valueRow->addWidget(m_condValue, 1);
  m_condUnits = Combo(this, 120, "condUnits");
  for (const char* text : kUnits) m_condUnits->addItem(QString::fromLatin1(text));
  m_condUnits->setCurrentIndex(1);
  valueRow->addWidget(m_condUnits);
  m_layout.addLayout(valueRow);
  m_layout.addWidget(Separator(this));

  auto* actionRow = new QHBoxLayout();
  actionRow->addWidget(RowLabel(this, "Do:"));
  m_actionType = Combo(this, 180, "actionType");
  // Sixteen types are offered and FillDialog may add types 6 and 9, so a limit of 20 covers the
  // whole list.
  m_actionType->setMaxVisibleItems(20);
  for (const ActionItem& item : kActionItems)
    m_actionType->addItem(QIcon(QString::fromLatin1(item.icon)), QString::fromLatin1(item.text),
                          QVariant(static_cast<qulonglong>(item.type)));
  actionRow->addWidget(m_actionType);
  m_actionValue = new QLineEdit(this);
  m_actionValue->setObjectName("actionValue");
  m_actionValue->setFixedHeight(24);
  actionRow->addWidget(m_actionValue);
  m_actionBrowse = BrowseButton(this, "actionBrowse");
  connect(m_actionBrowse, &QToolButton::clicked, this, &KVX_SizeActionDlg::BrowseActionValue);
  actionRow->addWidget(m_actionBrowse);
  m_layout.addLayout(actionRow);
  m_layout.addWidget(Separator(this));

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_ok = new KVX_ToolButton(this, 60, "Ok");
  m_ok->setObjectName("ok");
  connect(m_ok, &QToolButton::clicked, this, &KVX_SizeActionDlg::Accept);
  buttons->addWidget(m_ok);
  m_cancel = new KVX_ToolButton(this, 60, "Cancel");
  m_cancel->setObjectName("cancel");
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);
  buttons->addWidget(m_cancel);
  m_layout.addLayout(buttons);

  // Connected only after the boxes are filled: the first item added to an empty box changes its
  // index from -1 to 0 and emits the signal, which would reach ActionTypeChanged before the value
  // field and its browse button exist.
  connect(m_condMode, &QComboBox::currentIndexChanged, this, &KVX_SizeActionDlg::ConditionModeChanged);
  connect(m_actionType, &QComboBox::currentIndexChanged, this, &KVX_SizeActionDlg::ActionTypeChanged);
  // Match the controls to the first items until FillDialog brings the action.
  ConditionModeChanged(m_condMode->currentIndex());
  ActionTypeChanged(m_actionType->currentIndex());

  // The three boxes of the middle column share one width, wide enough for
  // their longest item with its icon in the dialog's font; the dialog grows
  // with them.
  int boxWidth = 180;
  for (QComboBox* combo : {m_condMode, m_condType, m_actionType}) {
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    boxWidth = std::max(boxWidth, combo->sizeHint().width());
  }
  for (QComboBox* combo : {m_condMode, m_condType, m_actionType}) combo->setFixedWidth(boxWidth);
  // 460 is the dialog width that goes with boxes of 180 pixels, and extra box width is added to
  // it: boxes of 230 pixels give 510.
  setFixedSize(std::max(460, 460 - 180 + boxWidth), 248);
  m_cancel->setFocus();
}

KVX_SizeActionDlg::~KVX_SizeActionDlg() = default;

// Notifications are 0 and 1, mailed reports 13 to 18. A type added to kActionItems also has to
// join a group here or in IsReportSaveType, or be handled by its own constant, or
// ActionTypeChanged reports it as invalid.
int KVX_SizeActionDlg::IsEmailType(uint32_t type) { return type <= 1 || (type >= 13 && type <= 18); }

int KVX_SizeActionDlg::IsReportSaveType(uint32_t type) {
  // The numbers are listed one by one because 5, 6 and 9, which lie between them, are not reports
  // saved to a folder.
  return type == 2 || type == 3 || type == 4 || type == 7 || type == 8 || type == 10 || type == 12;
}

uint32_t KVX_SizeActionDlg::CurrentActionType() const {
  if (m_actionType->currentIndex() < 0) return 0;
  return static_cast<uint32_t>(m_actionType->currentData(Qt::UserRole).toULongLong());
}

int KVX_SizeActionDlg::FillDialog() {
  if (m_action == nullptr) return 1;
  const uint32_t type = m_action->GetActionType();
  // The search looks for the number, held in the same variant type as in the constructor. On a
  // second fill it also finds an item added below, so that one is not added twice.
  int item = m_actionType->findData(QVariant(static_cast<qulonglong>(type)), Qt::UserRole);
  if (item < 0 && (type == kUserCommand || type == kReportSql)) {
    // Types the list does not offer keep an item of their own, so Ok keeps them.
    m_actionType->addItem(QString::fromLatin1(KVX_SizeAction::GetActionTypeName(type)),
                          QVariant(static_cast<qulonglong>(type)));
    item = m_actionType->count() - 1;
  }
  // Any other unknown type (a new action has none yet) shows the first item.
  if (item < 0) item = 0;

  // While this flag is set, ActionTypeChanged leaves the value field alone. The value is loaded
  // before the direct call to that method further down, which would otherwise empty it again.
  m_filling = 1;
  SetIndex(m_condMode, m_action->GetCondMode());
  // A folder or value that is no UTF-8 shows as its escapes and, unchanged,
  // is saved back as its bytes.
  KVX_SetNameEdit(m_condDir, m_action->GetCondDir());
  SetIndex(m_condType, m_action->GetCondType());
  const uint32_t value = m_action->GetCondValue();
  // Without the cap a stored 3000000000 would become a negative int and the box would show 0; with
  // it the box shows 2147483647.
  m_condValue->setValue(value > 2147483647u ? 2147483647 : static_cast<int>(value));
  SetIndex(m_condUnits, m_action->GetCondUnits());
  m_actionType->setCurrentIndex(item);
  KVX_SetNameEdit(m_actionValue, m_action->GetActionValue());
  // Called directly because setCurrentIndex emits nothing when the index stays the same.
  ActionTypeChanged(m_actionType->currentIndex());
  ConditionModeChanged(m_condMode->currentIndex());
  m_filling = 0;
  return 1;
}

// Writes the directory back even when the chosen mode does not use it, which is why Validate
// checks the length of both texts whatever the mode.
int KVX_SizeActionDlg::UpdateAction() {
  if (m_action == nullptr) return 1;
  char text[KVX_PATH_SIZE];
  m_action->SetCondMode(Index(m_condMode));
  KVX_CopyNameEdit(m_condDir, 0, text, sizeof(text));
  m_action->SetCondDir(text);
  m_action->SetCondType(Index(m_condType));
  m_action->SetCondValue(static_cast<uint32_t>(m_condValue->value()));
  m_action->SetCondUnits(Index(m_condUnits));
  m_action->SetActionType(CurrentActionType());
  KVX_CopyNameEdit(m_actionValue, 0, text, sizeof(text));
  m_action->SetActionValue(text);
  return 1;
}

void KVX_SizeActionDlg::Accept() {
  if (Validate()) accept();
}

void KVX_SizeActionDlg::ConditionModeChanged(int /*index*/) {
  // Only mode 0, each input directory, works without a directory of its own. Disabling keeps the
  // text, so it is back in use when the mode changes again.
  const bool needsDir = m_condMode->currentIndex() != 0;
  m_condDir->setEnabled(needsDir);
  m_condBrowse->setEnabled(needsDir);
}

void KVX_SizeActionDlg::ActionTypeChanged(int /*index*/) {
  const uint32_t type = CurrentActionType();
  if (IsEmailType(type) || type == kReportSql) {
    m_actionBrowse->setEnabled(false);
  } else if (IsReportSaveType(type) || type == kCustomCommand || type == kUserCommand) {
    m_actionBrowse->setEnabled(true);
  } else {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeActionDlg::ActionTypeChanged: invalid action type - %lu",
               static_cast<unsigned long>(type));
    return;
  }
  // A value entered for one type, such as a mail address, need not fit another, so a change by the
  // user empties it. That also happens between two save types, for example from PDF to Excel.
  if (!m_filling) m_actionValue->clear();
}

// An empty result stands for a cancelled dialog and for a path that could not be normalized;
// callers then leave their field unchanged.
QString KVX_SizeActionDlg::BrowseDirectory(const char* caption) {
  char start[KVX_PATH_SIZE] = {};
  // The browse dialog opens in the user's directory, or on the system disk when the first call
  // fails.
  if (!KVX_GetUserDir(start, sizeof(start))) KVX_GetSystemDisk(start, sizeof(start));
  const QString chosen =
      KVX_DialogRunner::GetExistingDirectory(this, QString::fromLatin1(caption), QString::fromUtf8(start));
  if (chosen.isEmpty()) return QString();
  char normal[KVX_PATH_SIZE];
  if (!KVX_NormalizePath(chosen.toUtf8().constData(), normal, sizeof(normal), 1)) return QString();
  return QString::fromUtf8(normal);
}

void KVX_SizeActionDlg::BrowseConditionDir() {
  const QString path = BrowseDirectory("Select Directory");
  if (!path.isEmpty()) m_condDir->setText(path);
}

void KVX_SizeActionDlg::BrowseActionValue() {
  const uint32_t type = CurrentActionType();
  if (IsEmailType(type) || type == kUserCommand || type == kReportSql) return;
  // A save type takes a destination folder, a custom command a program file, so the two open
  // different dialogs.
  if (IsReportSaveType(type)) {
    const QString path = BrowseDirectory("Select Destination Directory");
    if (!path.isEmpty()) m_actionValue->setText(path);
    return;
  }
  if (type != kCustomCommand) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeActionDlg::BrowseActionValue: invalid action type - %lu",
               static_cast<unsigned long>(type));
    return;
  }
  char start[KVX_PATH_SIZE] = {};
  if (!KVX_GetUserDir(start, sizeof(start))) KVX_GetSystemDisk(start, sizeof(start));
  // The value is a command line the actions worker splits into words and
  // starts without a shell; any file may be the program.
  const QString chosen = KVX_DialogRunner::GetOpenFileName(this, "Select Command To Execute",
                                                           QString::fromUtf8(start), "All Files (*)");
  if (chosen.isEmpty()) return;
  char normal[KVX_PATH_SIZE];
  // The chosen path replaces the whole text, including arguments typed before. A path that cannot
  // be normalized leaves it unchanged.
  if (KVX_NormalizePath(chosen.toUtf8().constData(), normal, sizeof(normal), 0))
    m_actionValue->setText(QString::fromUtf8(normal));
}

// Returns 1 when the dialog may close. Lengths come first, then the condition, then the action;
// the first failure shows its message and ends the check, so at most one message appears per
// attempt.
int KVX_SizeActionDlg::Validate() {
  // The fields keep no length of their own (a paste would be cut to the
  // folder above): what the action's record cannot keep is refused by name.
  for (const auto& [edit, name] : {std::pair<QLineEdit*, const char*>{m_condDir, "The directory to evaluate"},
                                   std::pair<QLineEdit*, const char*>{m_actionValue, "The action value"}}) {
    const QString refusal = KVX_NameEditTooLong(edit, 0, name, KVX_PATH_MAX_BYTES);
    if (refusal.isEmpty()) continue;
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    edit->setFocus();
    return 0;
  }
  const int mode = m_condMode->currentIndex();
  // These are the modes for which ConditionModeChanged enables the directory field.
  if ((mode == 1 || mode == 2) && m_condDir->text().isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Condition directory is missing.");
    return 0;
  }
  const uint32_t type = CurrentActionType();
  const bool empty = m_actionValue->text().isEmpty();
  if (IsEmailType(type)) {
    if (empty) {
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                            "Notification E-Mail address is missing.");
      return 0;
    }
    // This only warns: the action is accepted while mail is off, and a null user skips the
    // warning.
    if (m_user != nullptr && m_user->GetEnableEmail() == 0)
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                            "In order to enable E-Mail notifications, open\nthe 'Options' dialog and specify a "
                            "valid SMTP\nserver name, account name and password.");
    return 1;
  }
  // Save types and type 9 match neither this test nor the next and pass with an empty value.
  if (type == kCustomCommand && empty) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Custom command name is missing.");
    return 0;
  }
  if (type == kUserCommand && empty) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "User-Defined command name is missing.");
    return 0;
  }
  return 1;
}
