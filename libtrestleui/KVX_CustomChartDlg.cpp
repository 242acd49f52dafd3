/*
 * Combines a list of classification modes, a list of file filters and a rule editor into one
 * choice. FillDialog belongs between construction and showing: it loads the caller's rules into
 * the editor. Filter data 0 stands for the user's own rules, and both the editor's enabled state
 * and the write-back in accept depend on it. Once the dialog is accepted, GetData reports the two
 * modes and the filter's name.
 */
#include "libtrestleui/KVX_CustomChartDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {

// The classification modes of the charts menu, in its order.
const uint32_t kChartModes[] = {101, 100, 115, 102, 117, 118, 119, 130, 131, 132, 121, 122, 123, 103, 124};
// The filter modes, in the order of the space menus.
const uint32_t kFilterModes[] = {1, 5, 4, 2, 3, 16, 7, 8, 9, 17, 10, 11, 12, 18, 13, 14, 15, 20, 21, 22, 19};
// Serves as the first filter entry and is also passed to the rule editor. GetData returns it as
// the description when the user's own rules are chosen.
const char kOwnRules[] = "Custom File Types";

// Gives the three week-day modes names that can be told apart: 131 becomes "Modification Week
// Day", while 101 keeps its general description.
QString ModeName(uint32_t mode) {
  // The week-day modes share the generic description.
  switch (mode) {
    case 130: return "Creation Week Day";
    case 131: return "Modification Week Day";
    case 132: return "Last Access Week Day";
    default: return QString::fromUtf8(KVP_GetClsModeDescription(mode));
  }
}

}  // namespace

// The pointers are kept as given and not owned; the destructor deletes none of them. The rule list
// has to stay valid as long as the dialog uses it.
KVX_CustomChartDlg::KVX_CustomChartDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user,
                                       KVX_ConfigObj* options, KVX_SearchRuleList* rules)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_rules(rules) {
  setWindowTitle("Custom Disk Space Usage Chart");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  grid->addWidget(new QLabel("Classify Files By:", this), 0, 0);
  m_mode = new QComboBox(this);
  m_mode->setObjectName("mode");
  for (uint32_t mode : kChartModes) m_mode->addItem(ModeName(mode), mode);
  grid->addWidget(m_mode, 0, 1);
  grid->addWidget(new QLabel("Files To Include:", this), 1, 0);
  m_filter = new QComboBox(this);
  m_filter->setObjectName("filter");
  // Added first, so it is the choice the dialog opens with. Its data 0 does not occur in
  // kFilterModes and cannot be mistaken for a ready-made filter.
  m_filter->addItem(QIcon(":/images/profile_16px.png"), kOwnRules, 0u);
  for (uint32_t mode : kFilterModes)
    m_filter->addItem(QIcon(QString::fromUtf8(KVP_GetFilterIconName(mode))),
                      QString::fromUtf8(KVP_GetFilterDescription(mode)), mode);
  grid->addWidget(m_filter, 1, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  m_editor = new KVX_SearchRules(this, config, rules, kOwnRules);
  layout->addWidget(m_editor, 1);
  // Connected only now that the list is filled and the editor exists. Adding the first item
  // changes the current index, and FilterChanged would then have used m_editor while it was still
  // null.
  connect(m_filter, &QComboBox::currentIndexChanged, this, &KVX_CustomChartDlg::FilterChanged);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  KVX_AddOkCancelButtons(this, buttons);
  layout->addLayout(buttons);
  setMinimumSize(560, 420);
}

KVX_CustomChartDlg::~KVX_CustomChartDlg() = default;

// Also returns 0 when the editor cannot show the rules. FilterChanged is called directly because
// the signal was not yet connected when the first filter became current.
int KVX_CustomChartDlg::FillDialog() {
  if (m_rules == nullptr) return 0;
  if (!m_editor->UpdateWidget()) return 0;
  FilterChanged();
  return 1;
}

int KVX_CustomChartDlg::GetData(uint32_t* chartMode, uint32_t* filterMode, char* description, uint32_t size) const {
  if (chartMode == nullptr || filterMode == nullptr || description == nullptr || size == 0) return 0;
  *chartMode = m_mode->currentData().toUInt();
  *filterMode = m_filter->currentData().toUInt();
  KVX_CopyQString(m_filter->currentText(), description, size);
  return 1;
}

void KVX_CustomChartDlg::accept() {
  // With a ready-made filter the editor is not asked at all, so unfinished rules neither block OK
  // nor get written back from here.
  if (m_filter->currentData().toUInt() == 0 && !m_editor->UpdateSearchOperation()) return;
  QDialog::accept();
}

// Disabling leaves the editor's content alone, so the rules are still there when the user returns
// to the first entry.
void KVX_CustomChartDlg::FilterChanged() {
  // A ready-made filter brings its own rules.
  m_editor->setEnabled(m_filter->currentData().toUInt() == 0);
}
