/*
 * Collects the choices for saving one disk space report and returns them as plain values; it
 * writes no report itself. Two constant tables fill the combo boxes, and each entry carries its
 * code as item data, so the logic depends on codes and not on rows or texts. InitDialog proposes
 * title and file name, and FormatChanged then keeps the file name and the enabled fields in step
 * with the format. The OK button refuses texts that are too long, and the getters are meant to be
 * read after that.
 */
#include "libtrestleui/KVX_SizeSaveReportDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_PathRoom.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {

// One row of either table. The code is what GetData hands out. The extension has no dot and is
// null in kSections, so only rows of kFormats may be used to build a file name.
struct Item {
  const char* text;
  const char* icon;
  uint32_t code;
  const char* extension;
};

// Rows stand in display order, not code order. HTML comes first and so is preselected, which
// agrees with the ".html" name InitDialog builds. Codes 3 and 4 are also tested by number in the
// methods below, so changing them here means changing them there. SQL has an empty extension
// because it takes no file.
const Item kFormats[] = {
    {"HTML", ":/images/file_html_16px.png", 0, "html"},   {"PDF", ":/images/file_pdf_16px.png", 6, "pdf"},
    {"Excel", ":/images/file_excel_16px.png", 9, "xlsx"}, {"Text", ":/images/file_text_16px.png", 1, "txt"},
    {"CSV", ":/images/file_csv_16px.png", 2, "csv"},      {"XML", ":/images/file_xml_16px.png", 5, "xml"},
    {"JSON", ":/images/file_json_16px.png", 14, "json"},  {"QVR", ":/images/plyotk_16px.png", 3, "qvr"},
    {"SQL", ":/images/database_16px.png", 4, ""}};

const Item kSections[] = {{"Summary", ":/images/select_16px.png", 0, nullptr},
                          {"Compact", ":/images/chart_16px.png", 1, nullptr},
                          {"Detailed", ":/images/reports_16px.png", 5, nullptr},
                          {"File Types", ":/images/plugin_16px.png", 101, nullptr},
                          {"File Extensions", ":/images/profiles_16px.png", 100, nullptr},
                          {"User Names", ":/images/user_16px.png", 103, nullptr},
                          {"Group Names", ":/images/user_16px.png", 124, nullptr},
                          {"Top Directories", ":/images/folder_16px.png", 116, nullptr},
                          {"File Attributes", ":/images/attr_16px.png", 115, nullptr},
                          {"Creation Date", ":/images/date_16px.png", 107, nullptr},
                          {"Modification Date", ":/images/date_16px.png", 108, nullptr},
                          {"Last Access Date", ":/images/date_16px.png", 109, nullptr},
                          {"Creation Year", ":/images/year_16px.png", 117, nullptr},
                          {"Modification Year", ":/images/year_16px.png", 118, nullptr},
                          {"Last Access Year", ":/images/year_16px.png", 119, nullptr}};

// Gives null for a code that is not in the table, and the callers then do nothing. The result
// points into the constant table, so it stays valid.
const Item* FormatItem(uint32_t code) {
  for (const Item& item : kFormats)
    if (item.code == code) return &item;
  return nullptr;
}

}  // namespace

KVX_SizeSaveReportDlg::KVX_SizeSaveReportDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                             int /*flags*/)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config),
      m_user(user) {
  setWindowTitle("Save Disk Space Analysis Report");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  layout->addLayout(form);

  m_format = new QComboBox(this);
  m_format->setObjectName("format");
  for (const Item& item : kFormats) m_format->addItem(QIcon(item.icon), item.text, item.code);
  m_format->setMaxVisibleItems(20);
  m_format->setMinimumWidth(200);
  form->addRow("Report Format:", m_format);
  m_sections = new QComboBox(this);
  m_sections->setObjectName("sections");
  for (const Item& item : kSections) m_sections->addItem(QIcon(item.icon), item.text, item.code);
  m_sections->setMaxVisibleItems(20);
  m_sections->setMinimumWidth(200);
  form->addRow("Report Sections:", m_sections);

  auto* fileRow = new QHBoxLayout();
  m_file = new QLineEdit(this);
  m_file->setObjectName("file");
  m_browse = new QToolButton(this);
  m_browse->setText("...");
  fileRow->addWidget(m_file, 1);
  fileRow->addWidget(m_browse);
  form->addRow("Report File:", fileRow);
  m_title = new QLineEdit(this);
  m_title->setObjectName("title");
  form->addRow("Report Title:", m_title);
  m_levels = new QSpinBox(this);
  m_levels->setObjectName("levels");
  // The spin box holds its value within the range, so the cast to unsigned in GetExportLevels
  // never meets a negative number. The same goes for the items per level.
  m_levels->setRange(1, 100);
  m_levels->setValue(3);
  form->addRow("Directory Levels:", m_levels);
  m_perLevel = new QSpinBox(this);
  m_perLevel->setObjectName("perLevel");
  m_perLevel->setRange(1, 100000);
  m_perLevel->setValue(20);
  form->addRow("Items Per Level:", m_perLevel);
  m_compress = new QCheckBox("Compress the report file (ZIP)", this);
  m_compress->setObjectName("compress");
  form->addRow("", m_compress);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // The fields keep no length of their own (a paste would be cut): what the
  // report's title record or a path cannot keep is refused by name.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Both texts are trimmed just as GetTitle and GetData return them, so the length checked is
    // the length used. The title's limit is one below the record size, leaving room for the
    // terminating zero.
    const struct {
      QLineEdit* edit;
      QString text;
      const char* name;
      size_t limit;
    } fields[] = {{m_title, m_title->text().trimmed(), "The report title", KVX_NAME_SIZE - 1},
                  {m_file, m_file->text().trimmed(), "The report file name", KVX_PATH_MAX_BYTES}};
    for (const auto& field : fields) {
      const QString refusal = KVX_TooLongRefusal(field.text, field.name, field.limit, "bytes");
      // An empty refusal means the text fits. Otherwise the first field that is too long gets the
      // focus and the dialog stays open.
      if (refusal.isEmpty()) continue;
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", refusal);
      field.edit->setFocus();
      return;
    }
    // An empty file name gets this far too; GetData reports it by returning 0.
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Connected only now that every field exists: adding the first format already makes it current,
  // and an earlier connection would have run FormatChanged while m_file was still null.
  connect(m_format, qOverload<int>(&QComboBox::currentIndexChanged), this, &KVX_SizeSaveReportDlg::FormatChanged);
  connect(m_browse, &QToolButton::clicked, this, &KVX_SizeSaveReportDlg::BrowseFile);
  setMinimumWidth(520);
}

KVX_SizeSaveReportDlg::~KVX_SizeSaveReportDlg() = default;

// Without a report the title is left as it is.
int KVX_SizeSaveReportDlg::InitDialog(KVX_SizeReport* report) {
  if (report != nullptr) m_title->setText(QString::fromUtf8(report->GetReportTitle()));
  char dir[4096];
  // The system disk is the fallback for the user's directory. If both fail, dir is made an empty
  // string so that no unset bytes are read below.
  if (!KVX_GetUserDir(dir, sizeof(dir)) && !KVX_GetSystemDisk(dir, sizeof(dir))) dir[0] = 0;
  char stamp[260];
  KVX_GetDateTimeStringEx(stamp, sizeof(stamp), "-", "");
  const char* family = KVP_GetFamilyNameEx(m_config != nullptr ? m_config->GetProductType() : KVP_PRODUCT_TYPE);
  m_file->setText(QString::fromUtf8(dir) + "/" + QString::fromUtf8(family) + " Report " + QString::fromUtf8(stamp) +
                  ".html");
  // Setting the text does not trigger FormatChanged, so it is called by hand to replace ".html" by
  // the current format's extension and to set the enabled states.
  FormatChanged(m_format->currentIndex());
  return 1;
}

// Fits the fields to the format. For the database format the file name is left alone, so it is
// still there when a file format is chosen again.
void KVX_SizeSaveReportDlg::FormatChanged(int index) {
  const Item* item = FormatItem(m_format->itemData(index).toUInt());
  if (item == nullptr) return;
  const bool database = item->code == 4;
  m_file->setEnabled(!database);
  m_browse->setEnabled(!database);
  m_compress->setEnabled(item->code != 3 && !database);
  if (database || m_file->text().isEmpty()) return;
  // The file follows the format: its extension (after any .zip) is replaced.
  QString name = m_file->text();
  // Going to PDF, "/home/a/Report.html.zip" first loses ".zip", then ".html", and ends as
  // "/home/a/Report.pdf".
  if (name.endsWith(".zip", Qt::CaseInsensitive)) name.chop(4);
  const int dot = name.lastIndexOf('.');
  // A dot counts only after the last slash: in "/data.old/report" the dot belongs to the
  // directory, so nothing is cut and the name becomes "/data.old/report.pdf".
  if (dot > name.lastIndexOf('/') && dot + 1 < name.size()) name.truncate(dot);
  m_file->setText(name + "." + item->extension);
}

void KVX_SizeSaveReportDlg::BrowseFile() {
  const Item* item = FormatItem(m_format->currentData().toUInt());
  if (item == nullptr || item->code == 4) return;
  // For PDF this gives "PDF Files (*.pdf)".
  const QString filter = QString("%1 Files (*.%2)").arg(item->text, item->extension);
  QString selected = filter;
  const QString name = KVX_DialogRunner::GetSaveFileName(this, "Save Report", m_file->text(), filter, &selected);
  // An empty name means the user cancelled, so the field keeps its text.
  if (!name.isEmpty()) m_file->setText(name);
}

int KVX_SizeSaveReportDlg::GetData(uint32_t* format, uint32_t* mode, char* file, uint32_t size) const {
  // Checked before anything is written, so a bad argument leaves all outputs untouched.
  if (format == nullptr || mode == nullptr || file == nullptr || size == 0) return 0;
  *format = m_format->currentData().toUInt();
  *mode = m_sections->currentData().toUInt();
  // The temporary UTF-8 bytes live until the end of this statement, which is long enough for the
  // copy.
  KVX_StrnCpy(file, m_file->text().trimmed().toUtf8().constData(), size);
  // Code 4 succeeds without a file. For the other formats a name of blanks alone fails as well,
  // since it was trimmed.
  return (*format == 4 || file[0] != 0) ? 1 : 0;
}

QString KVX_SizeSaveReportDlg::GetTitle() const { return m_title->text().trimmed(); }
uint32_t KVX_SizeSaveReportDlg::GetExportLevels() const { return static_cast<uint32_t>(m_levels->value()); }
uint32_t KVX_SizeSaveReportDlg::GetExportPerLevel() const { return static_cast<uint32_t>(m_perLevel->value()); }
// Disabling the box does not clear its tick, so the enabled state is tested too: a tick set under
// HTML does not count after switching to QVR or SQL.
int KVX_SizeSaveReportDlg::GetCompress() const { return m_compress->isEnabled() && m_compress->isChecked() ? 1 : 0; }
