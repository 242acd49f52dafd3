/*
 * Runs the dialog in which the user picks what an analysis command covers. FillDialog loads the
 * command's inputs, each change of them refreshes the status line, and Accept closes the dialog
 * once there is at least one input. Writing the inputs back is left to a call of UpdateCommand.
 * The options take another path: AdvancedOptions applies them to m_command as soon as its own
 * dialog is accepted, while this one is still open.
 */
#include "libqvgui/commands/KVX_SizeDlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvgui/commands/KVX_SizeCommandDlg.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

KVX_SizeDlg::KVX_SizeDlg(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                         KVX_SizeCommand* command, int saveMode)
    : QDialog(parent), m_config(config), m_user(user), m_options(options), m_command(command), m_saveMode(saveMode) {
  setLayout(&m_layout);
  setModal(true);
  setWindowIcon(QIcon(":/images/quorvl_16px.png"));
  // The command may be null here, and its name null or empty; each case gives the general title.
  const char* name = command != nullptr ? command->GetName() : nullptr;
  // A name that is no UTF-8 reads as its escapes, as the command list shows it.
  setWindowTitle(name != nullptr && name[0] != 0 ? KVX_VisibleName(name) : QString("Analyze Directories"));

  m_layout.setSpacing(8);
  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(48);
  m_status->SetStatusString(3, "Analyze Disk Space Usage");
  m_layout.addWidget(m_status, 1);

  m_layout.addSpacing(4);
  m_inputs = new KVX_InputsWidget(this, config, user, options, "Analyze Disks, Directories and Network Shares", 0);
  connect(m_inputs, &KVX_InputsWidget::InputsChanged, this, &KVX_SizeDlg::UpdateInputsDescription);
  m_layout.addWidget(m_inputs);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(8);
  m_layout.addWidget(line);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  // saveMode changes the button's text, width and icon. A click leads to Accept in both modes.
  auto* main = new KVX_ToolButton(this, saveMode != 0 ? 60 : 74, saveMode != 0 ? "Save" : "Analyze");
  main->SetIcon(saveMode != 0 ? ":/images/save_16px.png" : ":/images/quorvl_16px.png");
  m_main = main;
  m_optionsButton = new KVX_ToolButton(this, 64, "Options");
  m_cancel = new KVX_ToolButton(this, 60, "Cancel");
  buttons->addWidget(m_main);
  buttons->addWidget(m_optionsButton);
  buttons->addWidget(m_cancel);
  buttons->addStretch();
  m_layout.addLayout(buttons);
  connect(m_main, &QToolButton::clicked, this, &KVX_SizeDlg::Accept);
  connect(m_optionsButton, &QToolButton::clicked, this, &KVX_SizeDlg::AdvancedOptions);
  connect(m_cancel, &QToolButton::clicked, this, &QDialog::reject);

  m_cancel->setFocus();
  setFixedSize(420, 260);
}

KVX_SizeDlg::~KVX_SizeDlg() = default;

// The inputs must be loaded first, because the description is worked out from what the widget
// holds.
int KVX_SizeDlg::FillDialog(KVX_SizeCommand* command) {
  m_inputs->FillWidget(command->GetInputs());
  UpdateInputsDescription();
  return 1;
}

int KVX_SizeDlg::UpdateCommand(KVX_SizeCommand* command) {
  m_inputs->UpdateInputs(command->GetInputs());
  return 1;
}

// Directories, disks and shares are added up and all called directories, with files counted apart.
// Two directories, one disk, one share and one file give "4 Directories, 1 File Selected for
// Analysis". If the analysis fails or counts nothing, the prompt to select something appears
// instead.
void KVX_SizeDlg::UpdateInputsDescription() {
  const uint32_t kind = m_inputs->GetInputCount() > 0 ? 3 : 0;
  uint32_t dirs = 0;
  uint32_t disks = 0;
  uint32_t shares = 0;
  uint32_t files = 0;
  KVX_ConfigObj servers("Servers");
  if (!m_inputs->AnalyzeInputs(&servers, &dirs, &disks, &shares, &files)) {
    m_status->SetStatusString(kind, "Select Disks or Directories to Analyze");
    return;
  }
  // Widening the first operand makes the whole sum an unsigned long, the type that %lu expects.
  const unsigned long places = static_cast<unsigned long>(dirs) + disks + shares;
  QString text;
  if (places > 0) text = QString::asprintf("%lu Director%s", places, places == 1 ? "y" : "ies");
  if (files > 0) {
    text += QString::asprintf("%s%lu File%s", places > 0 ? ", " : "", static_cast<unsigned long>(files),
                              files == 1 ? "" : "s");
  }
  if (places > 0 || files > 0) {
    text += " Selected for Analysis";
  } else {
    text = "Select Disks or Directories to Analyze";
  }
  m_status->SetStatusString(kind, text);
}

// Checks that there is an input, not whether it exists or can be read.
int KVX_SizeDlg::Validate() {
  if (m_inputs->GetInputCount() > 0) return 1;
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                        "Select one or more disks, directories or network shares to analyze.", QMessageBox::Ok);
  return 0;
}

void KVX_SizeDlg::Accept() {
  if (Validate()) accept();
}

// Needs a command, since FillDialog and UpdateCommand both work on m_command. Any result other
// than 1 leaves it unchanged.
void KVX_SizeDlg::AdvancedOptions() {
  KVX_SizeCommandDlg dialog(this, m_config, m_user, m_options, m_command);
  dialog.FillDialog(m_command);
  if (KVX_DialogRunner::Run(dialog) == 1) dialog.UpdateCommand(m_command);
}
