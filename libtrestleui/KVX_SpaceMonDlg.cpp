#include "libtrestleui/KVX_SpaceMonDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "libqvcore/model/jobs/KVX_SpaceMon.h"
#include "libqvcore/model/jobs/KVX_SpaceMonAction.h"
#include "libtrestle/KVX_SpaceMonCtrl.h"
#include "libtrestleui/KVX_DialogRunner.h"

namespace {
QString DescribeAction(const KVX_SpaceMonAction* action) {
  static const char* const kUnits[] = {"", "MB", "GB", "TB", "MB", "GB", "TB", "%"};
  uint32_t units = action->GetCondUnits();
  const char* measure = units >= KVX_SPACE_UNITS_MB_FREE ? "Free Space" : "Used Space";
  const char* condition = action->GetCondType() == KVX_SPACE_COND_LESS    ? "Less Than"
                          : action->GetCondType() == KVX_SPACE_COND_EQUAL ? "Equal To"
                                                                          : "Greater Than";
  QString text = QString("%1 %2 %3 %4")
                     .arg(measure, condition)
                     .arg(action->GetCondValue())
                     .arg(units < 8 ? kUnits[units] : "");
  if (action->GetSendEmail()) text += ", e-mail to " + QString::fromUtf8(action->GetEmailAddress());
  if (action->GetExecuteCommand()) text += ", run " + QString::fromUtf8(action->GetCommandName());
  if (action->GetRepeatAction()) text += ", repeated";
  return text.trimmed();
}
}  // namespace

KVX_SpaceMonDlg::KVX_SpaceMonDlg(QWidget* parent, KVP_Config* config)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config) {
  setWindowTitle("Disk Space Monitor");
  setWindowIcon(QIcon(":/images/disk_space_16px.png"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  m_path = new QLineEdit(this);
  m_path->setMaxLength(4095);
  m_path->setPlaceholderText("/srv or //host/share");
  form->addRow("Disk or Directory:", m_path);
  m_enabled = new QCheckBox("Monitor Enabled", this);
  form->addRow(QString(), m_enabled);
  m_frequency = new QSpinBox(this);
  m_frequency->setRange(1, 10080);
  m_frequency->setSuffix(" min");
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
  layout->addWidget(m_actions, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &KVX_SpaceMonDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(480, 340);
}

KVX_SpaceMonDlg::~KVX_SpaceMonDlg() = default;

int KVX_SpaceMonDlg::FillDialog(KVX_SpaceMon* monitor) {
  if (monitor == nullptr) return 0;
  m_path->setText(QString::fromUtf8(monitor->GetPath()));
  m_enabled->setChecked(monitor->IsEnabled() != 0);
  m_frequency->setValue(static_cast<int>(std::max<uint32_t>(1, std::min<uint32_t>(monitor->GetFrequency(), 10080))));
  m_autoDisable->setChecked(monitor->GetAutoDisable() != 0);
  m_maxErrors->setValue(static_cast<int>(std::max<uint32_t>(1, std::min<uint32_t>(monitor->GetMaxErrorCount(), 100000))));
  m_maxErrors->setEnabled(m_autoDisable->isChecked());
  m_actions->clear();
  for (auto* item = monitor->GetActionList()->GetHead(); item != nullptr; item = item->GetNext()) {
    auto* row = new QTreeWidgetItem(m_actions);
    row->setIcon(0, QIcon(":/images/action_16px.png"));
    row->setText(0, DescribeAction(item->GetPayload()));
  }
  return 1;
}

int KVX_SpaceMonDlg::UpdateMonitor(KVX_SpaceMon* monitor) {
  QByteArray path = m_path->text().trimmed().toUtf8();
  if (monitor == nullptr || path.isEmpty() || m_frequency->value() < 1) return 0;
  monitor->SetPath(path.constData());
  monitor->SetEnabled(m_enabled->isChecked() ? 1 : 0);
  monitor->SetFrequency(static_cast<uint32_t>(m_frequency->value()));
  monitor->SetAutoDisable(m_autoDisable->isChecked() ? 1 : 0);
  monitor->SetMaxErrorCount(static_cast<uint32_t>(m_maxErrors->value()));
  return 1;
}

void KVX_SpaceMonDlg::accept() {
  if (m_path->text().trimmed().isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          "Please, specify a disk or directory to monitor.");
    m_path->setFocus();
    return;
  }
  QDialog::accept();
}
