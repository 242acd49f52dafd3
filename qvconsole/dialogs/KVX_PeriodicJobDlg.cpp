/*
 * Edits a periodic job: how often it runs, at what time and day, and which commands it starts.
 * FillDialog copies the job into the controls and UpdateJob copies the schedule, start mode and
 * enable flag back. The command list works differently: adding, replacing and deleting go straight
 * into m_job, and UpdateCommandsView then rebuilds the rows from it, so those edits are in the job
 * even when the dialog is cancelled. Accept only checks that there is a command and closes; it
 * does not call UpdateJob, which has to be called separately for the schedule to reach the job.
 */
#include "qvconsole/dialogs/KVX_PeriodicJobDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTime>
#include <QTimeEdit>
#include <cstdio>
#include <cstdlib>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvgui/commands/KVX_CommandSelectDlg.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "qvconsole/dialogs/KVX_ClnDialogs.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

QFrame* Separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  return line;
}

// The button shows no text, so the tooltip is the only place that names its action. The flat style
// takes effect only in a GUI that is not themed.
KVX_ToolButton* IconButton(QWidget* parent, const char* icon, const char* tip) {
  auto* button = new KVX_ToolButton(parent, 60);
  button->setFixedSize(24, 24);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->SetIcon(icon);
  button->setToolTip(tip);
  KVX_ClnFlatButton(button);
  return button;
}

}  // namespace

// Leaves the controls at their defaults, every 24 minutes at 0:00 on Sunday; the job's own values
// come in with FillDialog. The job pointer is kept and used for as long as the dialog is.
KVX_PeriodicJobDlg::KVX_PeriodicJobDlg(QWidget* parent, KVX_SizeConfigUser* user, KVX_PeriodicJob* job,
                                       const char* title)
    : QDialog(parent), m_user(user), m_job(job) {
  setLayout(&m_layout);
  setModal(true);
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));

  auto* schedule = new QHBoxLayout();
  m_periodLabel = new QLabel("Execute Every:", this);
  m_periodLabel->setFixedHeight(24);
  m_timeValue = new QSpinBox(this);
  m_timeValue->setObjectName("timeValue");
  m_timeValue->setFixedHeight(24);
  // FillDialog relies on these limits: it cuts larger values to 100 itself and leaves it to the
  // spin box to raise 0 to 1.
  m_timeValue->setRange(1, 100);
  m_timeValue->setValue(24);
  m_timeUnits = new QComboBox(this);
  m_timeUnits->setObjectName("timeUnits");
  m_timeUnits->setFixedHeight(24);
  const char* const units[] = {"Minutes", "Hours", "Days", "Weeks"};
  // The item data, not the index, is what the job stores: Minutes is 1, Hours 2, Days 3 and Weeks
  // 4. UpdateTimeControls compares it with the KVX_JOB_ constants, so the order of the names must
  // keep matching them.
  for (int i = 0; i < 4; ++i) m_timeUnits->addItem(units[i], QVariant(static_cast<qulonglong>(i + 1)));
  m_timeLabel = new QLabel("At:", this);
  m_timeLabel->setFixedHeight(24);
  m_timeOfDay = new QTimeEdit(this);
  m_timeOfDay->setObjectName("timeOfDay");
  m_timeOfDay->setFixedHeight(24);
  m_timeOfDay->setDisplayFormat("H:mm");
  m_timeOfDay->setTime(QTime(0, 0));
  m_dayLabel = new QLabel("On:", this);
  m_dayLabel->setFixedHeight(24);
  m_dayOfWeek = new QComboBox(this);
  m_dayOfWeek->setObjectName("dayOfWeek");
  m_dayOfWeek->setFixedHeight(24);
  const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // Stored the same way, counting from Sunday as 1 to Saturday as 7.
  for (int i = 0; i < 7; ++i) m_dayOfWeek->addItem(days[i], QVariant(static_cast<qulonglong>(i + 1)));
  schedule->addWidget(m_periodLabel);
  schedule->addWidget(m_timeValue);
  schedule->addWidget(m_timeUnits);
  schedule->addWidget(m_timeLabel);
  schedule->addWidget(m_timeOfDay);
  schedule->addWidget(m_dayLabel);
  schedule->addWidget(m_dayOfWeek);
  m_layout.addLayout(schedule);
  m_layout.addWidget(Separator(this), 1);

  InitCommandsView();
  m_layout.addWidget(Separator(this), 1);

  auto* bottom = new QHBoxLayout();
  m_enable = new KVX_CheckBox(this, "Enable Job");
  m_enable->setObjectName("enable");
  m_enable->setFixedHeight(24);
  m_startMode = new QComboBox(this);
  m_startMode->setObjectName("startMode");
  m_startMode->setFixedHeight(24);
  // For the start mode the index itself is the stored value, 0 for sequential and 1 for parallel,
  // so these two entries must not change places.
  m_startMode->addItem("Start Commands Sequentially");
  m_startMode->addItem("Start Commands In Parallel");
  m_save = new KVX_ToolButton(this, 60, "Save");
  m_save->setObjectName("save");
  m_save->setFixedHeight(24);
  m_save->SetIcon(":/images/save_16px.png");
  m_cancel = new KVX_ToolButton(this, 60, "Cancel");
  m_cancel->setObjectName("cancel");
  m_cancel->setFixedHeight(24);
  bottom->addWidget(m_enable);
  bottom->addStretch();
  bottom->addWidget(m_startMode);
  bottom->addStretch();
  bottom->addWidget(m_save);
  bottom->addWidget(m_cancel);
  m_layout.addLayout(bottom);

  // Connected only after the combo box is filled: adding its first item already changes the
  // current index, at a time when the time and day controls do not exist yet.
  connect(m_timeUnits, &QComboBox::currentIndexChanged, this, &KVX_PeriodicJobDlg::TimeUnitsChanged);
  connect(m_save, &QToolButton::clicked, this, &KVX_PeriodicJobDlg::Accept);
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);
  m_cancel->setFocus();

  // 440 wide unless the fonts need more room for the rows.
  setFixedSize(qMax(440, sizeHint().width()), 220);
  // Needed because the changes made before the connection went unnoticed. Minutes is selected now,
  // so this disables the time and the day.
  UpdateTimeControls();
}

KVX_PeriodicJobDlg::~KVX_PeriodicJobDlg() = default;

void KVX_PeriodicJobDlg::InitCommandsView() {
  auto* row = new QHBoxLayout();
  // Right clicks on the list end up in the dialog's ContextMenuEvent. The view is a child of the
  // dialog, so the captured pointer is good for as long as the view takes events.
  m_commands = new KVX_ClnListView(this, [this](QContextMenuEvent* event) { ContextMenuEvent(event); });
  m_commands->setObjectName("commands");
  KVX_ClnInitListView(m_commands);
  // Edit and Delete work on one row; SelectedCommand counts on there being no more than that.
  m_commands->setSelectionMode(QAbstractItemView::SingleSelection);
  m_commands->setColumnCount(2);
  m_commands->setHeaderLabels({QString(), "Add Disk Space Analysis Commands To Execute"});
  m_commands->setColumnWidth(0, 24);
  m_commands->setColumnWidth(1, 200);
  connect(m_commands, &QTreeWidget::itemDoubleClicked, this, &KVX_PeriodicJobDlg::CommandClicked);

  m_addCommand = IconButton(this, ":/images/plus_16px.png", "Add Command");
  m_editCommand = IconButton(this, ":/images/options_16px.png", "Edit Command");
  m_deleteCommand = IconButton(this, ":/images/close_16px.png", "Delete Command");
  connect(m_addCommand, &QToolButton::clicked, this, &KVX_PeriodicJobDlg::AddCommand);
  connect(m_editCommand, &QToolButton::clicked, this, &KVX_PeriodicJobDlg::EditCommand);
  connect(m_deleteCommand, &QToolButton::clicked, this, &KVX_PeriodicJobDlg::DeleteCommand);
  auto* buttons = new QVBoxLayout();
  buttons->addWidget(m_addCommand);
  buttons->addStretch();
  buttons->addWidget(m_editCommand);
  buttons->addStretch();
  buttons->addWidget(m_deleteCommand);

  row->addWidget(m_commands, 1);
  row->addLayout(buttons);
  m_layout.addLayout(row, 1);
}

// Job values that the controls cannot hold are replaced by the nearest thing they can show, or by
// no selection, and UpdateJob would then write the replacement back.
int KVX_PeriodicJobDlg::FillDialog() {
  m_enable->SetCheck(m_job->IsEnabled());
  m_startMode->setCurrentIndex(static_cast<int>(m_job->GetStartMode()));
  // The limit is applied while the value is still unsigned, so a huge number cannot turn negative
  // in the cast. A stored 250 shows as 100.
  m_timeValue->setValue(static_cast<int>(qMin<uint32_t>(m_job->GetTimeValue(), 100)));
  // findData gives -1 for a unit that is not in the list; the box then shows no selection, and
  // UpdateJob writes 0 for it. The day below behaves alike.
  m_timeUnits->setCurrentIndex(m_timeUnits->findData(QVariant(static_cast<qulonglong>(m_job->GetTimeUnits()))));
  m_dayOfWeek->setCurrentIndex(m_dayOfWeek->findData(QVariant(static_cast<qulonglong>(m_job->GetDayOfWeek()))));

  int parts[2] = {0, 0};
  uint32_t position = 0;
  char token[260];
  // The position is shared by both calls, so the second goes on where the first stopped: "7:30"
  // gives 7 and 30. A part without a token stays 0, so "7" means 7:00, and text that is no number
  // also reads as 0.
  for (int& part : parts)
    if (KVX_GetToken2(m_job->GetTimeOfDay(), &position, token, sizeof(token), ':')) part = atoi(token);
  // The edit cannot hold an hour or minute out of the clock: such a time
  // shows as midnight.
  QTime time(parts[0], parts[1]);
  m_timeOfDay->setTime(time.isValid() ? time : QTime(0, 0));

  UpdateTimeControls();
  UpdateCommandsView();
  return 1;
}

// Writes the values of disabled controls too: a job in hours still gets the time and day that the
// greyed controls hold.
int KVX_PeriodicJobDlg::UpdateJob() {
  m_job->SetEnabled(m_enable->GetCheck());
  // With nothing selected the index is -1; it is raised to 0, the sequential mode, before the cast
  // to unsigned.
  m_job->SetStartMode(static_cast<uint32_t>(qMax(m_startMode->currentIndex(), 0)));
  m_job->SetTimeValue(static_cast<uint32_t>(m_timeValue->value()));
  m_job->SetTimeUnits(m_timeUnits->currentIndex() < 0 ? 0 : m_timeUnits->currentData().toUInt());
  m_job->SetDayOfWeek(m_dayOfWeek->currentIndex() < 0 ? 0 : m_dayOfWeek->currentData().toUInt());
  char text[260];
  const QTime time = m_timeOfDay->time();
  // Both numbers are padded to two digits, so 7:05 is stored as "07:05". FillDialog reads that
  // back as 7 and 5, since atoi takes leading zeros as decimal.
  snprintf(text, sizeof(text), "%.2d:%.2d", time.hour(), time.minute());
  m_job->SetTimeOfDay(text);
  return 1;
}

// Minutes and hours use neither time nor day, days use the time, weeks use both. Controls are only
// disabled, so their values survive switching the unit back and forth.
int KVX_PeriodicJobDlg::UpdateTimeControls() {
  // With no unit selected there is nothing to decide by; the controls keep their last state.
  if (m_timeUnits->currentIndex() < 0) return 1;
  switch (m_timeUnits->currentData().toUInt()) {
    case KVX_JOB_MINUTES:
    case KVX_JOB_HOURS:
      m_dayOfWeek->setEnabled(false);
      m_timeOfDay->setEnabled(false);
      break;
    case KVX_JOB_DAYS:
      m_dayOfWeek->setEnabled(false);
      m_timeOfDay->setEnabled(true);
      break;
    case KVX_JOB_WEEKS:
      m_dayOfWeek->setEnabled(true);
      m_timeOfDay->setEnabled(true);
      break;
    default: break;
  }
  return 1;
}

// Rebuilds all rows from the job. This deletes the old items and with them the selection, so item
// pointers taken before the call must not be used after it.
int KVX_PeriodicJobDlg::UpdateCommandsView() {
  m_commands->clear();
  const QIcon product(":/images/quorvl_16px.png");
  const QIcon invalid(":/images/errors_16px.png");
  for (auto* entry = m_job->GetScheduledCommands()->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    const uint32_t id = entry->GetPayload();
    KVX_SizeCommand* command = nullptr;
    // The job holds only command ids, so the name is looked up in the user's command list. Without
    // a user no id can be resolved and all rows show as invalid.
    const bool known = m_user != nullptr && m_user->GetCommandList()->GetCommand(id, &command) && command != nullptr;
    auto* item = new QTreeWidgetItem(m_commands);
    item->setIcon(0, known ? product : invalid);
    // The id is stored for unknown commands as well, so that such a row can still be replaced or
    // deleted.
    item->setData(0, Qt::UserRole, QVariant(static_cast<qulonglong>(id)));
    if (known)
      KVX_SetShownCell(item, 1, command->GetName());
    else
      item->setText(1, QString("Invalid Command ID (%1) - Command Does Not Exist").arg(id));
  }
  return 1;
}

// A view can have a current row that is not selected, for instance after it was deselected with
// Ctrl and a click. Such a row counts as no selection.
QTreeWidgetItem* KVX_PeriodicJobDlg::SelectedCommand() const {
  QTreeWidgetItem* item = m_commands->currentItem();
  return item != nullptr && item->isSelected() ? item : nullptr;
}

// Edit and Delete are offered even with no row selected; their handlers then return without doing
// anything.
void KVX_PeriodicJobDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QIcon(":/images/plus_16px.png"), "Add Command ...", this, &KVX_PeriodicJobDlg::AddCommand);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/options_16px.png"), "Edit Command ...", this, &KVX_PeriodicJobDlg::EditCommand);
  menu.addSeparator();
  menu.addAction(QIcon(":/images/close_16px.png"), "Delete Command", this, &KVX_PeriodicJobDlg::DeleteCommand);
  menu.addAction("Delete All Commands", this, &KVX_PeriodicJobDlg::DeleteAllCommands);
  // exec() blocks until the menu closes, which is why the menu can live on the stack.
  menu.exec(event->globalPos());
}

// The index is ignored because UpdateTimeControls reads the unit from the combo box itself.
void KVX_PeriodicJobDlg::TimeUnitsChanged(int /*index*/) { UpdateTimeControls(); }

void KVX_PeriodicJobDlg::CommandClicked(QTreeWidgetItem* /*item*/, int /*column*/) { EditCommand(); }

// The picker is filled before it is shown. A failed fill, a result other than 1 or a picker
// without data leaves the job as it was.
void KVX_PeriodicJobDlg::AddCommand() {
  KVX_CommandSelectDlg picker(this, m_user);
  if (!picker.UpdateDialog() || KVX_DialogRunner::Run(picker) != 1) return;
  unsigned long id = 0;
  char name[260] = {};
  if (!picker.GetData(&id, name, sizeof(name))) return;
  if (!m_job->AddCommand(static_cast<uint32_t>(id))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot add command - %s", name);
    return;
  }
  UpdateCommandsView();
}

// Replaces the selected command by another: the picker opens with the present one selected, and
// the choice is carried out as a delete followed by an add.
void KVX_PeriodicJobDlg::EditCommand() {
  QTreeWidgetItem* item = SelectedCommand();
  if (item == nullptr) return;
  // The id is copied out before the picker opens; from here on the row item is not needed.
  const uint32_t current = KVX_ClnRowId(item);
  KVX_CommandSelectDlg picker(this, m_user);
  if (!picker.UpdateDialog()) return;
  picker.SelectCommand(current);
  if (KVX_DialogRunner::Run(picker) != 1) return;
  unsigned long id = 0;
  char name[260] = {};
  // Choosing the same command again ends here, before the job's list is touched.
  if (!picker.GetData(&id, name, sizeof(name)) || id == current) return;
  m_job->DeleteCommand(current);
  if (!m_job->AddCommand(static_cast<uint32_t>(id)))
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PeriodicJobDlg::EditCommand: Cannot add command - %s", name);
  // Runs whether or not the add worked, because the delete has already changed the list.
  UpdateCommandsView();
}

void KVX_PeriodicJobDlg::DeleteCommand() {
  QTreeWidgetItem* item = SelectedCommand();
  if (item == nullptr) return;
  // The id is read from the row before UpdateCommandsView destroys it.
  m_job->DeleteCommand(KVX_ClnRowId(item));
  UpdateCommandsView();
}

// Takes effect at once, without asking. Accept will then refuse to close until a command is added
// again.
void KVX_PeriodicJobDlg::DeleteAllCommands() {
  m_job->DeleteAllCommands();
  UpdateCommandsView();
}

// Save with an empty command list shows a message and keeps the dialog open, so an accepted dialog
// has at least one command in its job. Ids that no longer resolve to a command count as well.
void KVX_PeriodicJobDlg::Accept() {
  if (m_job->GetScheduledCommands()->Count() == 0) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message", "Add at least one command to execute.");
    return;
  }
  accept();
}
