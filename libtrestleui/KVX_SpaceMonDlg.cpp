/*
 * Edits a disk space monitor and its actions through two modal dialogs. KVX_SpaceMonDlg copies the
 * monitor into m_work, and adding, editing or deleting an action changes that copy alone, so
 * Cancel leaves the monitor as it was. After an accepted dialog the caller has to call
 * UpdateMonitor, since accept only checks and closes. KVX_SpaceMonActionDlg follows the same order
 * for one action: FillDialog loads it, accept checks the fields, UpdateAction writes them back.
 * The rows of the action list carry action ids, which CurrentAction looks up in m_work.
 */
#include "libtrestleui/KVX_SpaceMonDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

// The status text of an action that was given none.
constexpr const char* kDefaultStatusText = "Low Disk Space";
// Checks are at least a second and at most a week apart.
constexpr int kMaxFrequency = 7 * 24 * 3600;

// Ties the text of a combo box entry to the value an action stores. The first entry of a table is
// also the one Select falls back to, so the order within a table matters.
struct Choice {
  const char* text;
  uint32_t value;
};
const Choice kConditions[] = {{"Less Than", KVX_SPACE_COND_LESS},
                              {"Greater Than", KVX_SPACE_COND_GREATER},
                              {"Equal To", KVX_SPACE_COND_EQUAL}};
const Choice kUnits[] = {{"% Free", KVX_SPACE_UNITS_PERCENT_FREE}, {"MB Free", KVX_SPACE_UNITS_MB_FREE},
                         {"GB Free", KVX_SPACE_UNITS_GB_FREE},     {"TB Free", KVX_SPACE_UNITS_TB_FREE},
                         {"MB Used", KVX_SPACE_UNITS_MB_USED},     {"GB Used", KVX_SPACE_UNITS_GB_USED},
                         {"TB Used", KVX_SPACE_UNITS_TB_USED}};
// An action whose status is in neither entry gets no status part in DescribeAction, and the action
// dialog shows it as Warning.
const Choice kStatuses[] = {{"Warning", 4}, {"Error", 5}};
const Choice kRepeatUnits[] = {{"Seconds", 0}, {"Minutes", 1}, {"Hours", 2}, {"Days", 3}};

// N is deduced from the array, so the table has to be passed as an array; a plain pointer to its
// first entry would not compile.
template <size_t N>
QComboBox* MakeCombo(QWidget* parent, const Choice (&choices)[N]) {
  auto* combo = new QComboBox(parent);
  for (const Choice& choice : choices) combo->addItem(choice.text, choice.value);
  return combo;
}

// findData gives -1 for a value that is not in the table. The first entry is chosen then, and a
// later UpdateAction stores that entry's value in place of the unknown one.
void Select(QComboBox* combo, uint32_t value) {
  const int index = combo->findData(value);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

uint32_t Selected(const QComboBox* combo) { return combo->currentData().toUInt(); }

// An unknown value gives an empty string, which DescribeAction takes as the sign to leave the
// status out.
QString ChoiceText(const Choice* choices, size_t count, uint32_t value) {
  for (size_t i = 0; i < count; ++i)
    if (choices[i].value == value) return choices[i].text;
  return QString();
}

// Builds the text of a list row, adding a part only for what is switched on. An action for less
// than 10 percent with a two-hour repeat reads: Less Than 10 % Free: Warning "Low Disk Space",
// again every 2 hours.
QString DescribeAction(const KVX_SpaceMonAction* action) {
  const QString units = ChoiceText(kUnits, std::size(kUnits), action->GetCondUnits());
  QString text = QString("%1 %2 %3")
                     .arg(ChoiceText(kConditions, std::size(kConditions), action->GetCondType()))
                     .arg(action->GetCondValue())
                     .arg(units);
  const QString status = ChoiceText(kStatuses, std::size(kStatuses), action->GetRepStatus());
  if (!status.isEmpty()) {
    text += ": " + status;
    if (action->GetRepStatusString()[0] != 0) text += " \"" + QString::fromUtf8(action->GetRepStatusString()) + "\"";
  }
  if (action->GetSendEmail()) text += ", e-mail to " + QString::fromUtf8(action->GetEmailAddress());
  if (action->GetExecuteCommand())
    text += action->GetCommandName()[0] != 0 ? ", run " + QString::fromUtf8(action->GetCommandName())
                                             : QString(", run the default analysis");
  if (action->GetRepeatAction())
    text += QString(", again every %1 %2")
                .arg(action->GetRepeatTimeValue())
                .arg(ChoiceText(kRepeatUnits, std::size(kRepeatUnits), action->GetRepeatTimeUnits()).toLower());
  // A condition that is not in the table leaves the first part empty, and the blank that follows
  // it is cut here.
  return text.trimmed();
}

}  // namespace

// ---- one action

KVX_SpaceMonActionDlg::KVX_SpaceMonActionDlg(QWidget* parent, const QString& title)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(KVX_VisibleQText(title));
  setWindowIcon(QIcon(":/images/action_16px.png"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();

  auto* when = new QHBoxLayout();
  m_condition = MakeCombo(this, kConditions);
  m_value = new QSpinBox(this);
  m_value->setObjectName("value");
  m_value->setRange(0, 1000000);
  m_units = MakeCombo(this, kUnits);
  when->addWidget(m_condition);
  when->addWidget(m_value, 1);
  when->addWidget(m_units);
  form->addRow("When Space Is:", when);

  m_status = MakeCombo(this, kStatuses);
  m_status->setObjectName("status");
  form->addRow("Report Status:", m_status);
  m_statusText = new QLineEdit(this);
  m_statusText->setObjectName("statusText");
  m_statusText->setPlaceholderText(kDefaultStatusText);
  form->addRow("Status Text:", m_statusText);

  m_sendEmail = new QCheckBox("Send E-mail To:", this);
  m_sendEmail->setObjectName("sendEmail");
  m_address = new QLineEdit(this);
  m_address->setObjectName("address");
  m_address->setPlaceholderText("admin@example.com");
  form->addRow(m_sendEmail, m_address);

  m_runCommand = new QCheckBox("Start Analysis:", this);
  m_command = new QLineEdit(this);
  m_command->setObjectName("command");
  m_command->setPlaceholderText("command name (empty: the default analysis)");
  form->addRow(m_runCommand, m_command);

  m_repeat = new QCheckBox("Repeat Every:", this);
  auto* repeat = new QHBoxLayout();
  m_repeatValue = new QSpinBox(this);
  m_repeatValue->setRange(1, 100000);
  m_repeatUnits = MakeCombo(this, kRepeatUnits);
  repeat->addWidget(m_repeatValue, 1);
  repeat->addWidget(m_repeatUnits);
  form->addRow(m_repeat, repeat);
  layout->addLayout(form);
  layout->addStretch(1);

  for (QCheckBox* box : {m_sendEmail, m_runCommand, m_repeat})
    connect(box, &QCheckBox::toggled, this, &KVX_SpaceMonActionDlg::UpdateEnabled);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &KVX_SpaceMonActionDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Loads the values of a fresh action, which is what AddAction shows without a fill of its own.
  // It has to come after all the widgets are made, because it sets each of them.
  FillDialog(nullptr);
}

// Disabled fields keep their contents, and UpdateAction writes them all the same, so switching an
// option off does not lose its address, command or interval.
void KVX_SpaceMonActionDlg::UpdateEnabled() {
  m_address->setEnabled(m_sendEmail->isChecked());
  m_command->setEnabled(m_runCommand->isChecked());
  m_repeatValue->setEnabled(m_repeat->isChecked());
  m_repeatUnits->setEnabled(m_repeat->isChecked());
}

void KVX_SpaceMonActionDlg::FillDialog(const KVX_SpaceMonAction* action) {
  const KVX_SpaceMonAction defaults;
  // The pointer may refer to the local object because both last until the end of this call.
  if (action == nullptr) action = &defaults;
  Select(m_condition, action->GetCondType());
  // The cap comes before the cast: 4000000000 shows as 1000000, whereas cast directly it would
  // turn negative and the spin box would show its minimum of 0.
  m_value->setValue(static_cast<int>(std::min<uint32_t>(action->GetCondValue(), 1000000)));
  Select(m_units, action->GetCondUnits());
  Select(m_status, action->GetRepStatus());
  // An action without a status text gets the default as real text in the field, not just as the
  // placeholder.
  m_statusText->setText(action->GetRepStatusString()[0] != 0 ? QString::fromUtf8(action->GetRepStatusString())
                                                             : QString(kDefaultStatusText));
  m_sendEmail->setChecked(action->GetSendEmail() != 0);
  m_address->setText(QString::fromUtf8(action->GetEmailAddress()));
  m_runCommand->setChecked(action->GetExecuteCommand() != 0);
  m_command->setText(QString::fromUtf8(action->GetCommandName()));
  m_repeat->setChecked(action->GetRepeatAction() != 0);
  // Holds the value within the range of the spin box: 0 becomes 1 and 250000 becomes 100000.
  m_repeatValue->setValue(static_cast<int>(std::max<uint32_t>(1, std::min<uint32_t>(action->GetRepeatTimeValue(), 100000))));
  Select(m_repeatUnits, action->GetRepeatTimeUnits());
  // toggled fires only when a box changes, so a box that already had the right state would not
  // have updated its fields.
  UpdateEnabled();
}

// Checks nothing but the pointer, so callers run it only after accept has let the dialog close.
// What has no widget here, such as the action's id, is left alone.
void KVX_SpaceMonActionDlg::UpdateAction(KVX_SpaceMonAction* action) const {
  if (action == nullptr) return;
  action->SetCondType(Selected(m_condition));
  action->SetCondValue(static_cast<uint32_t>(m_value->value()));
  action->SetCondUnits(Selected(m_units));
  action->SetRepStatus(Selected(m_status));
  const QString text = m_statusText->text().trimmed();
  action->SetRepStatusString((text.isEmpty() ? QString(kDefaultStatusText) : text).toUtf8().constData());
  action->SetSendEmail(m_sendEmail->isChecked() ? 1 : 0);
  action->SetEmailAddress(m_address->text().trimmed().toUtf8().constData());
  action->SetExecuteCommand(m_runCommand->isChecked() ? 1 : 0);
  // Trimmed before the comparison, so a blank typed behind the name does not count as a new name.
  // The comparison itself has to stay ahead of SetCommandName, which replaces the old name it
  // needs.
  const QByteArray command = m_command->text().trimmed().toUtf8();
  // The action starts its command by id: a name typed anew is the server's
  // to tie to the command of that name; one left as shown keeps its command.
  if (command != QByteArray(action->GetCommandName())) action->SetCommandId(KVX_NO_ID);
  action->SetCommandName(command.constData());
  // The type follows from the name alone, not from the check box: an empty name means the default
  // analysis, any other a named command.
  action->SetCommandType(command.isEmpty() ? KVX_SPACE_CMD_DEFAULT : KVX_SPACE_CMD_NAMED);
  action->SetRepeatAction(m_repeat->isChecked() ? 1 : 0);
  action->SetRepeatTimeValue(static_cast<uint32_t>(m_repeatValue->value()));
  action->SetRepeatTimeUnits(Selected(m_repeatUnits));
}

// Keeps the first problem found, shows it and puts the focus on its field. The dialog closes only
// when there is none.
void KVX_SpaceMonActionDlg::accept() {
  QString problem;
  QWidget* field = nullptr;
  // The limit belongs to the percent unit alone: 500 is refused with % Free but accepted with GB
  // Free.
  if (Selected(m_units) == KVX_SPACE_UNITS_PERCENT_FREE && m_value->value() > 100) {
    problem = "A percentage of free space is at most 100.";
    field = m_value;
  } else if (m_sendEmail->isChecked() && m_address->text().trimmed().isEmpty()) {
    problem = "Please, specify the e-mail address to send to.";
    field = m_address;
  }
  // The texts keep no length of their own (a paste would be cut): what the
  // action's records cannot keep is refused by name.
  const std::pair<QLineEdit*, const char*> texts[] = {
      {m_statusText, "The status text"}, {m_address, "The e-mail address"}, {m_command, "The command name"}};
  // The texts are measured even when their option is off, since UpdateAction writes them either
  // way. The break keeps an earlier problem together with its field; field also moves on past
  // texts that fit, but it is used only when there is a problem.
  for (const auto& [edit, name] : texts) {
    if (!problem.isEmpty()) break;
    problem = KVX_TooLongRefusal(edit->text(), name, KVX_NAME_SIZE - 1, "bytes");
    field = edit;
  }
  if (!problem.isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", problem);
    field->setFocus();
    return;
  }
  QDialog::accept();
}

// ---- the monitor

KVX_SpaceMonDlg::KVX_SpaceMonDlg(QWidget* parent, KVP_Config* config)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config), m_work(std::make_unique<KVX_SpaceMon>()) {
  setWindowTitle("Disk Space Monitor");
  setWindowIcon(QIcon(":/images/disk_space_16px.png"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  // No length of its own: it counts characters and would cut a longer paste
  // to another folder; OK refuses by name what the monitor cannot keep.
  m_path = new QLineEdit(this);
  m_path->setPlaceholderText("/srv or //host/share");
  form->addRow("Disk or Directory:", m_path);
  // The monitor measures the file system, which a folder's own size is not.
  auto* measured = new QLabel(
      "The monitor checks the free space of the file system that holds this disk or directory, not the size of "
      "the directory itself. To be alerted when a directory grows past a size, give an analysis command a "
      "post-analysis action with the condition \"Directory\" ... \"With More Than\" ... \"GB Of Data\".",
      this);
  measured->setObjectName("measured_note");
  measured->setWordWrap(true);
  form->addRow(QString(), measured);
  m_enabled = new QCheckBox("Monitor Enabled", this);
  form->addRow(QString(), m_enabled);
  m_frequency = new QSpinBox(this);
  // The upper end is 604800 seconds; FillDialog clamps to the same range before it sets the value.
  m_frequency->setRange(1, kMaxFrequency);
  m_frequency->setSuffix(" s");
  form->addRow("Check Every:", m_frequency);
  m_autoDisable = new QCheckBox("Disable After Failed Checks", this);
  form->addRow(QString(), m_autoDisable);
  m_maxErrors = new QSpinBox(this);
  m_maxErrors->setRange(1, 100000);
  form->addRow("Failed Checks:", m_maxErrors);
  connect(m_autoDisable, &QCheckBox::toggled, m_maxErrors, &QWidget::setEnabled);
  layout->addLayout(form);
  m_actions = new QTreeWidget(this);
  m_actions->setRootIsDecorated(false);
  m_actions->setColumnCount(1);
  m_actions->setHeaderLabels({"Actions"});
  m_actions->header()->setSectionsMovable(false);
  // The row passed by the signal is not used: a double click has already made it current, and the
  // current row is what EditAction works on.
  connect(m_actions, &QTreeWidget::itemDoubleClicked, this, &KVX_SpaceMonDlg::EditAction);
  layout->addWidget(m_actions, 1);
  auto* actionButtons = new QHBoxLayout();
  m_add = new QPushButton(QIcon(":/images/add_blue_16px.png"), "Add Action ...", this);
  m_edit = new QPushButton(QIcon(":/images/options_16px.png"), "Edit Action ...", this);
  m_delete = new QPushButton(QIcon(":/images/close_16px.png"), "Delete Action", this);
  for (QPushButton* button : {m_add, m_edit, m_delete}) {
    // Push buttons in a dialog are auto-default, so without this the Enter key could press one of
    // these instead of OK.
    button->setAutoDefault(false);
    actionButtons->addWidget(button);
  }
  actionButtons->addStretch(1);
  connect(m_add, &QPushButton::clicked, this, &KVX_SpaceMonDlg::AddAction);
  connect(m_edit, &QPushButton::clicked, this, &KVX_SpaceMonDlg::EditAction);
  connect(m_delete, &QPushButton::clicked, this, &KVX_SpaceMonDlg::DeleteAction);
  layout->addLayout(actionButtons);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &KVX_SpaceMonDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(560, 380);
}

// Defined here because the unique_ptr needs the complete KVX_SpaceMon to delete it, and the header
// only declares that class.
KVX_SpaceMonDlg::~KVX_SpaceMonDlg() = default;

// The copy into m_work comes before the list is filled, because FillActions shows the actions of
// the copy. A null monitor leaves the dialog as it was.
int KVX_SpaceMonDlg::FillDialog(KVX_SpaceMon* monitor) {
  if (monitor == nullptr) return 0;
  *m_work = *monitor;
  m_path->setText(QString::fromUtf8(monitor->GetPath()));
  m_enabled->setChecked(monitor->IsEnabled() != 0);
  // A frequency of 0 shows as 1 and one above 604800 as 604800. UpdateMonitor later writes back
  // the number shown, so an out-of-range value does not survive an accepted edit.
  m_frequency->setValue(
      static_cast<int>(std::max<uint32_t>(1, std::min<uint32_t>(monitor->GetFrequency(), kMaxFrequency))));
  m_autoDisable->setChecked(monitor->GetAutoDisable() != 0);
  m_maxErrors->setValue(static_cast<int>(std::max<uint32_t>(1, std::min<uint32_t>(monitor->GetMaxErrorCount(), 100000))));
  // The connection made in the constructor acts only when the box changes, so the state is also
  // set directly.
  m_maxErrors->setEnabled(m_autoDisable->isChecked());
  FillActions();
  return 1;
}

// Rebuilds the rows from m_work and makes the same action current again by its id, or else the
// first row. Edit and Delete are enabled only when the list has rows.
void KVX_SpaceMonDlg::FillActions() {
  // Read before clear, which destroys the rows that CurrentAction looks at. After a deletion the
  // old row is still current but its id is gone from m_work, so CurrentAction gives null and the
  // first row is chosen below.
  const uint32_t current = CurrentAction() != nullptr ? CurrentAction()->GetActionId() : KVX_NO_ID;
  m_actions->clear();
  for (auto* item = m_work->GetActionList()->GetHead(); item != nullptr; item = item->GetNext()) {
    auto* row = new QTreeWidgetItem(m_actions);
    row->setIcon(0, QIcon(":/images/action_16px.png"));
    row->setText(0, DescribeAction(item->GetPayload()));
    row->setData(0, Qt::UserRole, item->GetPayload()->GetActionId());
    if (item->GetPayload()->GetActionId() == current) m_actions->setCurrentItem(row);
  }
  if (m_actions->currentItem() == nullptr && m_actions->topLevelItemCount() > 0)
    m_actions->setCurrentItem(m_actions->topLevelItem(0));
  m_edit->setEnabled(m_actions->topLevelItemCount() > 0);
  m_delete->setEnabled(m_actions->topLevelItemCount() > 0);
}

// Looking the action up by id means that a row left over from a deleted action gives null and not
// a dangling pointer. The action returned is the one in m_work, so changes to it go straight into
// the edited copy.
KVX_SpaceMonAction* KVX_SpaceMonDlg::CurrentAction() const {
  QTreeWidgetItem* row = m_actions->currentItem();
  KVX_SpaceMonAction* action = nullptr;
  if (row == nullptr || !m_work->GetAction(row->data(0, Qt::UserRole).toUInt(), &action)) return nullptr;
  return action;
}

void KVX_SpaceMonDlg::AddAction() {
  KVX_SpaceMonActionDlg dialog(this, "Add Monitor Action");
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  auto* action = new KVX_SpaceMonAction();
  dialog.UpdateAction(action);
  // On success m_work holds the action. On failure it still belongs to this method, which has to
  // destroy it.
  if (!m_work->AddAction(action)) {
    action->Destroy();
    return;
  }
  FillActions();
  // FillActions keeps the previously current row, so the row of the new action is searched for by
  // id and made current here.
  for (int i = 0; i < m_actions->topLevelItemCount(); ++i)
    if (m_actions->topLevelItem(i)->data(0, Qt::UserRole).toUInt() == action->GetActionId())
      m_actions->setCurrentItem(m_actions->topLevelItem(i));
}

// The action dialog works on its widgets, so the action in m_work changes only after the dialog
// was accepted.
void KVX_SpaceMonDlg::EditAction() {
  KVX_SpaceMonAction* action = CurrentAction();
  if (action == nullptr) return;
  KVX_SpaceMonActionDlg dialog(this, "Edit Monitor Action");
  dialog.FillDialog(action);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return;
  dialog.UpdateAction(action);
  FillActions();
}

void KVX_SpaceMonDlg::DeleteAction() {
  KVX_SpaceMonAction* action = CurrentAction();
  if (action == nullptr) return;
  KVX_SpaceMonAction* removed = nullptr;
  // DeleteItem takes the action out of the list and hands it over through removed, which leaves
  // its destruction to this method. No question is asked: the monitor itself keeps the action
  // until UpdateMonitor.
  if (m_work->GetActionList()->DeleteItem(action->GetActionId(), &removed)) removed->Destroy();
  FillActions();
}

int KVX_SpaceMonDlg::UpdateMonitor(KVX_SpaceMon* monitor) {
  QByteArray path = m_path->text().trimmed().toUtf8();
  // All the checks come before the first write, so a result of 0 leaves the monitor untouched.
  if (monitor == nullptr || path.isEmpty() || m_frequency->value() < 1) return 0;
  // The actions as edited go with the definition; the monitor keeps its id.
  const uint32_t id = monitor->GetMonitorId();
  *monitor = *m_work;
  // The assignment has overwritten the id with the one in m_work, so the saved one is put back.
  monitor->SetMonitorId(id);
  // From here on the widgets' values replace those of the copy: m_work still has the path,
  // switches and numbers it was loaded with, as only its actions are edited in place.
  monitor->SetPath(path.constData());
  monitor->SetEnabled(m_enabled->isChecked() ? 1 : 0);
  monitor->SetFrequency(static_cast<uint32_t>(m_frequency->value()));
  monitor->SetAutoDisable(m_autoDisable->isChecked() ? 1 : 0);
  monitor->SetMaxErrorCount(static_cast<uint32_t>(m_maxErrors->value()));
  return 1;
}

// Tests the trimmed path, the same text UpdateMonitor stores, so a path of blanks alone counts as
// missing in both.
void KVX_SpaceMonDlg::accept() {
  if (m_path->text().trimmed().isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Please, specify a disk or directory to monitor.");
    m_path->setFocus();
    return;
  }
  const QString refusal = KVX_TooLongRefusal(m_path->text().trimmed(), "The path", KVX_PATH_MAX_BYTES, "bytes");
  if (!refusal.isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    m_path->setFocus();
    return;
  }
  QDialog::accept();
}
