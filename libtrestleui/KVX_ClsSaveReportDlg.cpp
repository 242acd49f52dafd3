// The report comes before any Qt header: its name pool has a member named
// like a Qt keyword.
#include "libtrestle/cls/KVX_ClsReport.h"
#include "libtrestleui/KVX_ClsSaveReportDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstring>

#include "libtrestleui/KVX_CheckBox.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {

// Used by InitDialog when the report has no title of its own.
const char* const kDefaultTitle = "File Classification Report";

// File chooser filter of a format.
QString Filter(uint32_t format) {
  // Needs a case for each code in kFormats; Browse appends the all-files entry after this filter.
  switch (format) {
    case 0: return "HTML Files (*.html *.htm)";
    case 1: return "Text Files (*.txt)";
    case 2: return "CSV Files (*.csv)";
    case 5: return "XML Files (*.xml)";
    case 6: return "PDF Files (*.pdf)";
    case 9: return "Excel Files (*.xlsx)";
    case 14: return "JSON Files (*.json)";
    default: return "All Files (*)";
  }
}

}  // namespace

// The row order of the format box, not the numeric order of the codes. A new code needs a case in
// GetFormatName and in Filter as well, or its entry gets no name.
const uint32_t KVX_ClsSaveReportDlg::kFormats[7] = {0, 6, 9, 1, 2, 5, 14};

const char* KVX_ClsSaveReportDlg::GetFormatName(uint32_t format) {
  switch (format) {
    case 0: return "HTML Report";
    case 1: return "Text Report";
    case 2: return "CSV Report";
    case 5: return "XML Report";
    case 6: return "PDF Report";
    case 9: return "Excel Report (XLSX)";
    case 14: return "JSON Report";
    default: return nullptr;
  }
}

// Builds the form only; title, levels and file count come from InitDialog, and without it the spin
// boxes stay at their minimum, 1 level and no files. The pointers are borrowed: the destructor
// deletes none of them.
KVX_ClsSaveReportDlg::KVX_ClsSaveReportDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                           KVX_ConfigObj* params, uint32_t flags)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config),
      m_user(user),
      m_params(params),
      m_flags(flags) {
  setModal(true);
  setWindowTitle("Save File Classification Report");
  auto* layout = new QVBoxLayout(this);

  auto* status = new KVX_StatusLabel(this);
  status->setFixedHeight(48);
  status->SetFontSize(13);
  status->SetStatusString(3, "Save File Classification Report");
  layout->addWidget(status);

  auto* form = new QFormLayout();
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  m_format = new QComboBox(this);
  // The code travels as item data, so Browse and GetData read it without knowing the row: the
  // third entry gives 9, not 2.
  for (uint32_t format : kFormats) m_format->addItem(GetFormatName(format), QVariant(format));
  form->addRow("Report Format:", m_format);
  m_sections = new QComboBox(this);
  m_sections->addItem("Shown Level And Below", QVariant(kModeCurrentLevel));
  m_sections->addItem("Whole Report", QVariant(kModeWholeReport));
  form->addRow("Report Sections:", m_sections);

  auto* fileRow = new QHBoxLayout();
  m_file = new QLineEdit(this);
  fileRow->addWidget(m_file, 1);
  auto* browse = new KVX_ToolButton(this, 30, "...");
  browse->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(browse, &QToolButton::clicked, this, &KVX_ClsSaveReportDlg::Browse);
  fileRow->addWidget(browse);
  form->addRow("Report File:", fileRow);

  // No length of its own (259 characters of longer letters passed and were
  // cut): Save refuses a title past 259 bytes by name.
  m_title = new QLineEdit(this);
  form->addRow("Report Title:", m_title);
  m_levels = new QSpinBox(this);
  // The spin box clamps what InitDialog sets, so a report with 80 levels shows 64.
  m_levels->setRange(1, 64);
  form->addRow("Report Levels:", m_levels);
  m_files = new QSpinBox(this);
  m_files->setRange(0, 100000);
  m_files->setSpecialValueText("None");
  form->addRow("Files Per Class:", m_files);
  m_zip = new KVX_CheckBox(this, "Compress the report file (ZIP)");
  form->addRow(QString(), m_zip);
  layout->addLayout(form);
  layout->addStretch(1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* save = new KVX_ToolButton(this, 60, "Save");
  save->setIcon(QIcon(":/images/save_16px.png"));
  connect(save, &QToolButton::clicked, this, &KVX_ClsSaveReportDlg::Accept);
  buttons->addWidget(save);
  auto* cancel = new KVX_ToolButton(this, 60, "Cancel");
  cancel->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // reject closes the dialog without passing through Accept, so the public members keep their
  // former values.
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  setMinimumWidth(460);
}

KVX_ClsSaveReportDlg::~KVX_ClsSaveReportDlg() = default;

// A 0 from the report counts as not set and becomes 3 levels or 100 files per class; other numbers
// are shown as they are, within the ranges of the boxes.
int KVX_ClsSaveReportDlg::InitDialog(KVX_ClsReport* report) {
  if (report == nullptr) return 0;
  const char* title = report->GetReportTitle();
  m_title->setText(QString::fromUtf8(title[0] != 0 ? title : kDefaultTitle));
  m_levels->setValue(report->GetReportLevels() != 0 ? static_cast<int>(report->GetReportLevels()) : 3);
  m_files->setValue(report->GetFilesPerClass() != 0 ? static_cast<int>(report->GetFilesPerClass()) : 100);
  return 1;
}

// The filter follows the format chosen at this moment; changing the format later leaves the file
// name alone.
void KVX_ClsSaveReportDlg::Browse() {
  const uint32_t format = m_format->currentData().toUInt();
  const QString name = KVX_DialogRunner::GetSaveFileName(this, "Save File Classification Report", m_file->text(),
                                                         Filter(format) + ";;All Files (*)");
  // An empty answer, as from a cancelled chooser, leaves the typed name in place.
  if (!name.isEmpty()) m_file->setText(name);
}

// Validates first and fills the public members last, so after a refusal the dialog stays open with
// them unchanged. File name, format and sections are not copied here: GetData reads them from the
// widgets.
void KVX_ClsSaveReportDlg::Accept() {
  if (m_file->text().trimmed().isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Message", "Enter the name of the report file.");
    m_file->setFocus();
    return;
  }
  // Measured in bytes on the trimmed text, the same form that is copied below; the one byte less
  // leaves room for the closing zero.
  const QString refusal =
      KVX_TooLongRefusal(m_title->text().trimmed(), "The report title", sizeof(m_reportTitle) - 1, "bytes");
  if (!refusal.isEmpty()) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
    m_title->setFocus();
    return;
  }
  KVX_CopyQString(m_title->text().trimmed(), m_reportTitle, sizeof(m_reportTitle));
  m_exportLevels = static_cast<uint32_t>(m_levels->value());
  m_filesPerClass = static_cast<uint32_t>(m_files->value());
  m_compress = m_zip->isChecked() ? 1 : 0;
  accept();
}

int KVX_ClsSaveReportDlg::GetData(uint32_t* format, uint32_t* reportMode, char* fileName, unsigned long length) {
  if (format == nullptr || reportMode == nullptr || fileName == nullptr) return 0;
  const QByteArray name = m_file->text().trimmed().toUtf8();
  // The closing zero needs its own byte: a name of 10 bytes requires a length of at least 11. The
  // test comes before the writes, so a refusal leaves all three outputs untouched.
  if (static_cast<unsigned long>(name.size()) + 1 > length) return 0;
  // QByteArray keeps a zero after its data, so one byte more than size() copies the terminator
  // too.
  memcpy(fileName, name.constData(), static_cast<size_t>(name.size()) + 1);
  *format = m_format->currentData().toUInt();
  *reportMode = m_sections->currentData().toUInt();
  return 1;
}
