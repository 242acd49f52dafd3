/*
 * Collects a report format, a detail level and an output folder for a batch export. The
 * constructor fills both lists and stores each entry's code as item data; GetData reads the codes
 * back, so entries can be reordered or renamed without changing what callers receive. OK closes
 * the dialog without a check, and an empty folder shows only in GetData's result.
 */
#include "libtrestleui/KVX_SaveReportBatchDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Text.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

// The codes do not follow the position in the list: Excel is the third entry but has code 9. The
// order here is the order on screen.
const struct {
  const char* text;
  const char* icon;
  uint32_t code;
} kFormats[] = {{"HTML", ":/images/file_html_16px.png", 0},   {"PDF", ":/images/file_pdf_16px.png", 6},
                {"Excel", ":/images/file_excel_16px.png", 9}, {"Text", ":/images/file_text_16px.png", 1},
                {"CSV", ":/images/file_csv_16px.png", 2},     {"XML", ":/images/file_xml_16px.png", 5},
                {"JSON", ":/images/file_json_16px.png", 14}};

}  // namespace

KVX_SaveReportBatchDlg::KVX_SaveReportBatchDlg(QWidget* parent, KVP_Config* /*config*/, KVP_ConfigUser* /*user*/,
                                               const char* title, int /*flags*/)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  layout->addLayout(form);
  m_format = new QComboBox(this);
  m_format->setObjectName("format");
  // The first item added to an empty box becomes the current one, so HTML is the default.
  for (const auto& item : kFormats) m_format->addItem(QIcon(item.icon), item.text, item.code);
  m_format->setMinimumWidth(120);
  form->addRow("Report Format:", m_format);
  m_detail = new QComboBox(this);
  m_detail->setObjectName("detail");
  m_detail->addItem(QIcon(":/images/select_16px.png"), "Compact (3 levels, 10 items per level)", 0u);
  m_detail->addItem(QIcon(":/images/chart_16px.png"), "Standard (5 levels, 20 items per level)", 1u);
  m_detail->addItem(QIcon(":/images/reports_16px.png"), "Detailed (all levels and items)", 2u);
  // Index 1 is the Standard entry, whose code is also 1.
  m_detail->setCurrentIndex(1);
  form->addRow("Report Detail:", m_detail);
  auto* row = new QHBoxLayout();
  m_directory = new QLineEdit(this);
  m_directory->setObjectName("directory");
  char home[4096];
  // If no home folder is found the field stays empty, and GetData returns 0 until one is entered.
  if (KVX_GetUserDir(home, sizeof(home))) m_directory->setText(QString::fromUtf8(home));
  auto* browse = new QToolButton(this);
  browse->setText("...");
  row->addWidget(m_directory, 1);
  row->addWidget(browse);
  form->addRow("Output Directory:", row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(browse, &QToolButton::clicked, this, &KVX_SaveReportBatchDlg::BrowseDirectory);
  setMinimumWidth(480);
}

KVX_SaveReportBatchDlg::~KVX_SaveReportBatchDlg() = default;

void KVX_SaveReportBatchDlg::BrowseDirectory() {
  const QString dir = KVX_DialogRunner::GetExistingDirectory(this, "Output Directory", m_directory->text());
  // An empty result means no folder was chosen, so the text already in the field is kept.
  if (!dir.isEmpty()) m_directory->setText(dir);
}

int KVX_SaveReportBatchDlg::GetData(uint32_t* format, uint32_t* mode, char* directory, uint32_t size) const {
  // With a null pointer or a zero size nothing is written at all. Past this check format and mode
  // are set even if the result is 0 for want of a folder.
  if (format == nullptr || mode == nullptr || directory == nullptr || size == 0) return 0;
  *format = m_format->currentData().toUInt();
  *mode = m_detail->currentData().toUInt();
  // Blanks around the path are dropped: "  /tmp/out " is returned as "/tmp/out", and a field of
  // blanks only counts as no folder.
  KVX_StrnCpy(directory, m_directory->text().trimmed().toUtf8().constData(), size);
  return directory[0] != 0 ? 1 : 0;
}
