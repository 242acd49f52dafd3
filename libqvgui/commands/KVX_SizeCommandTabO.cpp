/*
 * Builds the page for the scan settings and the e-mailed report, and carries both between the
 * command and the widgets. The widgets and m_emailOptions together form a working copy: FillTab
 * loads it, the user and the options dialog change it, and UpdateCommand writes it to the command.
 * Validate checks the address length and belongs before UpdateCommand. Combo values pass through
 * the static helpers of the General page, so both pages treat unknown values alike.
 */
#include "libqvgui/commands/KVX_SizeCommandTabO.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvgui/commands/KVX_SizeCommandTabG.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EmailOptionsDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

QLabel* Caption(QWidget* parent, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setFixedHeight(24);
  return label;
}

// For combos whose item position is itself the stored value. They are read and set by index, so
// items may be appended but not reordered without changing what saved commands mean.
QComboBox* IndexCombo(QWidget* parent, const QStringList& items) {
  auto* combo = new QComboBox(parent);
  combo->setFixedHeight(24);
  combo->addItems(items);
  return combo;
}

}  // namespace

KVX_SizeCommandTabO::KVX_SizeCommandTabO(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user)
    : KVX_SizeCommandTab(parent), m_config(config), m_user(user) {
  setLayout(&m_layout);
  m_layout.setContentsMargins(0, 0, 0, 0);

  m_layout.addWidget(Caption(this, "Dir Scanning Threads:"), 0, 0, 1, 2);
  m_threads = new QSpinBox(this);
  m_threads->setFixedHeight(24);
  // config may be null, in which case the limit is asked for product type 0. The range below
  // reaches at least 1 even if the limit comes back as 0.
  const uint32_t maxThreads = KVP_GetMaxProcThreads(config != nullptr ? config->GetProductType() : 0);
  // 0 lets the server use one thread per processor of the machine it runs on.
  m_threads->setRange(0, static_cast<int>(std::max<uint32_t>(maxThreads, 1)));
  // Qt shows this text in place of the number when the box is at its minimum, so it depends on the
  // range starting at 0.
  m_threads->setSpecialValueText("0 - One Per Processor");
  m_threads->setValue(0);
  m_layout.addWidget(m_threads, 0, 2, 1, 3);

  m_layout.addWidget(Caption(this, "Dir Scanning Mode:"), 1, 0, 1, 2);
  m_scanMode = IndexCombo(this, {"Fault Tolerant", "High Performance"});
  m_layout.addWidget(m_scanMode, 1, 2, 1, 3);

  m_layout.addWidget(Caption(this, "Performance Mode:"), 2, 0, 1, 2);
  m_perfMode = IndexCombo(this, {"Full Speed", "Medium Speed", "Low Speed"});
  m_layout.addWidget(m_perfMode, 2, 2, 1, 3);

  m_layout.addWidget(Caption(this, "Count Disk Space By:"), 3, 0, 1, 2);
  m_dscMode = IndexCombo(this, {"Exact File Size", "Actual Size on Disk"});
  m_layout.addWidget(m_dscMode, 3, 2, 1, 3);

  m_send = new KVX_CheckBox(this, "Send");
  m_send->setFixedHeight(24);
  m_layout.addWidget(m_send, 4, 0);
  m_format = new QComboBox(this);
  m_format->setFixedHeight(24);
  m_format->setMaxVisibleItems(20);
  // Takes the first six formats, HTML to XML. QVR (3) and SQL (4) are not offered for sending, so
  // those codes find no item in FillTab.
  KVX_SizeCommandTabG::AddFormatItems(m_format, 6);
  m_layout.addWidget(m_format, 4, 1);
  m_sections = new QComboBox(this);
  m_sections->setFixedHeight(24);
  m_sections->setMaxVisibleItems(20);
  // The row is narrow: the sections give the text beside them some room.
  m_sections->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_sections->setMinimumContentsLength(10);
  KVX_SizeCommandTabG::AddSectionItems(m_sections);
  m_layout.addWidget(m_sections, 4, 2);
  m_address = new QLineEdit(this);
  m_address->setObjectName("sendReportAddress");
  m_address->setFixedHeight(24);
  m_layout.addWidget(m_address, 4, 3);
  m_options = new QToolButton(this);
  m_options->setText("...");
  m_options->setFixedSize(24, 24);
  m_options->setIcon(QIcon(":/images/options_16px.png"));
  m_options->setIconSize(QSize(16, 16));
  m_options->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_options->setToolTip("Send Report Options");
  if (KVX_IsGuiThemed() == 0) m_options->setStyleSheet(KVX_SizeCommandTabG::SmallButtonStyle());
  m_layout.addWidget(m_options, 4, 4);
  // The free width goes to the text of the bottom row.
  m_layout.setColumnStretch(3, 1);

  // The format combo needs no connection here: which widgets are enabled depends on the Send box
  // alone.
  connect(m_send, &QCheckBox::clicked, this, &KVX_SizeCommandTabO::SendReportClicked);
  connect(m_options, &QToolButton::clicked, this, &KVX_SizeCommandTabO::SendReportOptionsClicked);
}

KVX_SizeCommandTabO::~KVX_SizeCommandTabO() = default;

int KVX_SizeCommandTabO::FillTab(KVX_SizeCommand* command) {
  // The box clamps into its range: too many show the maximum.
  m_threads->setValue(static_cast<int>(std::min<uint32_t>(command->GetMaxScanThreads(), m_threads->maximum())));
  // The three modes are positions, and one beyond the last item shows the first. A performance
  // mode of 3, for example, shows "Full Speed".
  KVX_SizeCommandTabG::SelectByIndex(m_scanMode, command->GetDirScanMode());
  KVX_SizeCommandTabG::SelectByIndex(m_perfMode, command->GetPerfMode());
  KVX_SizeCommandTabG::SelectByIndex(m_dscMode, command->GetDscMode());
  m_send->SetCheck(command->GetSendReport() != 0 ? 1 : 0);
  KVX_SizeCommandTabG::SelectByData(m_format, command->GetSendReportFormat());
  KVX_SizeCommandTabG::SelectByData(m_sections, command->GetSendReportMode());
  // The address is handled as ordinary UTF-8 text, without the name edit helpers that the General
  // page uses for its title and file.
  m_address->setText(QString::fromUtf8(command->GetSendReportAddress()));
  // The options go into the page's own object, so the options dialog can change them without
  // touching the command.
  m_emailOptions.SetContent(command->GetSendReportOptions());
  // Setting the box from code does not emit clicked, so the enabled state is brought in line here.
  SendReportClicked();
  return 1;
}

// The limit is one less than the buffer UpdateCommand copies into, which leaves room for the
// terminating zero. It counts bytes, so an address with non-ASCII characters reaches it with fewer
// characters.
int KVX_SizeCommandTabO::Validate() {
  const QString refusal = KVX_TooLongRefusal(m_address->text(), "The e-mail address", KVX_NAME_SIZE - 1, "bytes");
  if (refusal.isEmpty()) return 1;
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
  m_address->setFocus();
  return 0;
}

// Stores the send settings even when Send is off, so they are still there when it is switched on
// again.
int KVX_SizeCommandTabO::UpdateCommand(KVX_SizeCommand* command) {
  command->SetMaxScanThreads(static_cast<uint32_t>(m_threads->value()));
  command->SetDirScanMode(KVX_SizeCommandTabG::CurrentIndex(m_scanMode));
  command->SetPerfMode(KVX_SizeCommandTabG::CurrentIndex(m_perfMode));
  command->SetDscMode(KVX_SizeCommandTabG::CurrentIndex(m_dscMode));
  command->SetSendReport(m_send->GetCheck());
  command->SetSendReportFormat(KVX_SizeCommandTabG::CurrentData(m_format));
  command->SetSendReportMode(KVX_SizeCommandTabG::CurrentData(m_sections));
  char address[KVX_NAME_SIZE];
  KVX_CopyQString(m_address->text(), address, sizeof(address));
  command->SetSendReportAddress(address);
  // Fills the options object the command already has instead of handing it the page's own, which
  // goes away with the page.
  command->GetSendReportOptions()->SetContent(&m_emailOptions);
  return 1;
}

// All four widgets follow the Send box. FillTab calls this as well, so it must depend on nothing
// but the box's state.
void KVX_SizeCommandTabO::SendReportClicked() {
  const bool send = m_send->isChecked();
  m_format->setEnabled(send);
  m_sections->setEnabled(send);
  m_address->setEnabled(send);
  m_options->setEnabled(send);
}

// The dialog is filled before it runs, and its values are fetched on a result of 1 alone, so
// cancelling keeps the earlier options. The command sees accepted changes when UpdateCommand runs.
void KVX_SizeCommandTabO::SendReportOptionsClicked() {
  KVX_EmailOptionsDlg dialog(this, "Send Report Options", &m_emailOptions);
  dialog.FillDialog();
  if (KVX_DialogRunner::Run(dialog) == 1) dialog.GetOptions();
}
