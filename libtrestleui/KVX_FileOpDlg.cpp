#include "libtrestleui/KVX_FileOpDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {
constexpr int kMaxStreams = 64;
constexpr int kMaxScanThreads = 32;
}  // namespace

KVX_FileOpDlg::KVX_FileOpDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                             const char* title, uint32_t flags)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_flags(flags) {
  setModal(true);
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  m_body = new QVBoxLayout(this);
  m_body->setSpacing(8);
  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setMinimumHeight(32);
  m_body->addWidget(m_statusLabel);
  auto* columns = new QHBoxLayout();
  columns->setSpacing(10);
  for (auto*& column : m_columns) {
    column = new QVBoxLayout();
    column->setSpacing(8);
    columns->addLayout(column, 1);
  }
  m_body->addLayout(columns, 1);
}

KVX_FileOpDlg::~KVX_FileOpDlg() = default;

void KVX_FileOpDlg::SetStatusString(uint32_t kind, const char* text) { m_statusLabel->SetStatusString(kind, text); }

QFormLayout* KVX_FileOpDlg::AddGroup(const char* title, int column) {
  auto* group = new QGroupBox(QString::fromUtf8(title), this);
  auto* form = new QFormLayout(group);
  form->setLabelAlignment(Qt::AlignLeft);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setVerticalSpacing(4);
  m_columns[column == 1 ? 1 : 0]->addWidget(group);
  return form;
}

void KVX_FileOpDlg::AddSpeedGroup(int scanThreads, int column) {
  QFormLayout* form = AddGroup("Performance", column);
  m_streams = new QSpinBox(this);
  m_streams->setObjectName("streams");
  m_streams->setRange(1, kMaxStreams);
  form->addRow("Parallel streams:", m_streams);
  if (scanThreads) {
    m_scanThreads = new QSpinBox(this);
    m_scanThreads->setObjectName("scanThreads");
    m_scanThreads->setRange(1, kMaxScanThreads);
    form->addRow("Scanner threads:", m_scanThreads);
  }
  m_perfMode = new QComboBox(this);
  m_perfMode->setObjectName("perfMode");
  m_perfMode->addItem("Full speed", 0u);
  m_perfMode->addItem("Reduced (5 ms pause a file)", 1u);
  m_perfMode->addItem("Background (50 ms pause a file)", 2u);
  form->addRow("Speed:", m_perfMode);
}

void KVX_FileOpDlg::FillSpeed(uint32_t streams, uint32_t scanThreads, uint32_t perfMode) {
  if (m_streams != nullptr) m_streams->setValue(static_cast<int>(streams == 0 ? 1 : streams));
  if (m_scanThreads != nullptr) m_scanThreads->setValue(static_cast<int>(scanThreads == 0 ? 1 : scanThreads));
  if (m_perfMode != nullptr) {
    const int at = m_perfMode->findData(perfMode);
    m_perfMode->setCurrentIndex(at < 0 ? 0 : at);
  }
}

void KVX_FileOpDlg::ReadSpeed(uint32_t* streams, uint32_t* scanThreads, uint32_t* perfMode) const {
  if (streams != nullptr && m_streams != nullptr) *streams = static_cast<uint32_t>(m_streams->value());
  if (scanThreads != nullptr && m_scanThreads != nullptr) *scanThreads = static_cast<uint32_t>(m_scanThreads->value());
  if (perfMode != nullptr && m_perfMode != nullptr) *perfMode = m_perfMode->currentData().toUInt();
}

QLineEdit* KVX_FileOpDlg::AddDirectoryField(QFormLayout* form, const char* label, const char* objectName) {
  auto* row = new QHBoxLayout();
  auto* edit = new QLineEdit(this);
  edit->setObjectName(objectName);
  edit->setMinimumWidth(240);
  row->addWidget(edit, 1);
  auto* browse = new KVX_ToolButton(this, 28, "...");
  browse->setObjectName(QString::fromUtf8(objectName) + "Browse");
  connect(browse, &QToolButton::clicked, this, [this, edit]() {
    const QString dir = KVX_DialogRunner::GetExistingDirectory(this, "Select Directory", edit->text());
    if (!dir.isEmpty()) edit->setText(dir);
  });
  row->addWidget(browse);
  form->addRow(QString::fromUtf8(label), row);
  // A destination is held when it is chosen: what the run writes into is
  // that folder, not whatever is renamed onto its name before OK.
  connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
    auto held = std::make_shared<KVX_SafePath>();
    const QByteArray path = text.trimmed().toUtf8();
    if (!path.isEmpty() && held->HoldDest(path.constData()))
      m_chosenDest = std::move(held);
    else
      m_chosenDest.reset();
  });
  return edit;
}

std::shared_ptr<KVX_SafePath> KVX_FileOpDlg::HeldDestFor(const QString& text) {
  const QByteArray path = text.trimmed().toUtf8();
  if (path.isEmpty()) return nullptr;
  if (m_chosenDest && m_chosenDest->GetHeldPath() == KVX_SafePath::AbsoluteNormal(path.constData()))
    return m_chosenDest;
  auto held = std::make_shared<KVX_SafePath>();
  if (!held->HoldDest(path.constData())) return nullptr;
  return held;
}

QComboBox* KVX_FileOpDlg::AddBufferField(QFormLayout* form, const char* label) {
  auto* combo = new QComboBox(this);
  combo->setObjectName("bufferSize");
  for (uint32_t kb : {64u, 256u, 1024u, 4096u, 16384u})
    combo->addItem(kb >= 1024 ? QString("%1 MB").arg(kb / 1024) : QString("%1 KB").arg(kb), kb * 1024u);
  form->addRow(QString::fromUtf8(label), combo);
  return combo;
}

void KVX_FileOpDlg::SelectBuffer(QComboBox* combo, uint32_t bytes) {
  if (combo->findData(bytes) < 0) combo->addItem(QString("%1 bytes").arg(bytes), bytes);
  SelectData(combo, bytes);
}

QComboBox* KVX_FileOpDlg::AddLevelField(QFormLayout* form) {
  auto* combo = new QComboBox(this);
  combo->setObjectName("level");
  for (uint32_t level = 0; level <= 9; ++level) {
    const QString text = level == 0   ? QString("0 - Store only")
                         : level == 1 ? QString("1 - Fastest")
                         : level == 6 ? QString("6 - Normal")
                         : level == 9 ? QString("9 - Smallest")
                                      : QString::number(level);
    combo->addItem(text, level);
  }
  form->addRow("Compression level:", combo);
  return combo;
}

void KVX_FileOpDlg::SelectData(QComboBox* combo, uint32_t value) {
  const int at = combo->findData(value);
  combo->setCurrentIndex(at < 0 ? 0 : at);
}

void KVX_FileOpDlg::AddButtons() {
  for (auto* column : m_columns) column->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  KVX_AddOkCancelButtons(this, row, "OK", &m_ok, &m_cancel);
  m_body->addLayout(row);
}

int KVX_FileOpDlg::Refuse(const char* text) {
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", QString::fromUtf8(text));
  return 0;
}

void KVX_FileOpDlg::accept() {
  if (CheckFields()) QDialog::accept();
}
