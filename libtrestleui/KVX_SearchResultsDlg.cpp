/*
 * Lists what a search report found in a modal window. The constructor builds two status lines, a
 * four-column view and a Close button, all without data; UpdateDialog then fills them from the
 * report, so it has to be called before the window shows anything useful. Rules stored as
 * descriptors are turned into sentences on the way to their column.
 */
#include "libtrestleui/KVX_SearchResultsDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

// Giving this to m_layout installs it as the dialog's layout, so no setLayout call is needed. As a
// member it is destroyed before the base class deletes the child widgets.
KVX_SearchResultsDlg::KVX_SearchResultsDlg(QWidget* parent, KVP_MainWindow* mainWindow, KVP_Config* config,
                                           KVP_ConfigUser* user, KVX_ConfigObj* options, KVX_SearchReport* report,
                                           KVX_SearchRuleSet* rules)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint),
      m_report(report),
      m_layout(this) {
  (void)mainWindow;
  (void)config;
  (void)user;
  (void)options;
  (void)rules;
  setModal(true);
  setWindowTitle("Search Results");
  setSizeGripEnabled(true);
  m_layout.setSpacing(6);

  m_status = new KVX_StatusLabel(this);
  m_status->setObjectName("searchStatus");
  m_status->setFixedHeight(40);
  m_layout.addWidget(m_status);
  m_totals = new KVX_StatusLabel(this);
  m_totals->setObjectName("searchTotals");
  m_totals->setFixedHeight(24);
  m_layout.addWidget(m_totals);

  m_view = new QTreeWidget(this);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setHeaderLabels({"File Name", "Size", "Owner", "Matching Rule"});
  m_view->header()->setStretchLastSection(true);
  m_view->header()->resizeSection(0, 340);
  m_view->header()->resizeSection(1, 90);
  m_view->header()->resizeSection(2, 100);
  m_layout.addWidget(m_view, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* close = new KVX_ToolButton(this, 74, "Close");
  close->SetIcon(":/images/close_16px.png");
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close);
  m_layout.addLayout(buttons);

  setMinimumSize(640, 400);
  resize(760, 460);
}

KVX_SearchResultsDlg::~KVX_SearchResultsDlg() = default;

int KVX_SearchResultsDlg::UpdateDialog() {
  // Leaves before anything is changed, so rows and status lines from an earlier call stay as they
  // were.
  if (m_report == nullptr || m_report->GetResultCount() == 0) return 0;
  m_view->clear();
  char size[64];
  KVX_FormatSize(m_report->GetResultSpace(), size, sizeof(size));
  const uint32_t count = m_report->GetResultCount();
  // One result reads "1 File Found", three read "3 Files Found". The size buffer is used again for
  // each row below, so this line must be set before the loop.
  m_status->SetStatusStringEx(1, "%" PRIu32 " File%s Found, %s", count, count == 1 ? "" : "s", size);
  char searched[64];
  KVX_FormatSize(m_report->GetTotalSpace(), searched, sizeof(searched));
  m_totals->SetStatusStringEx(0, "%" PRIu32 " Files (%s) Searched", m_report->GetTotalFiles(), searched);

  // Rows are gathered first and handed over in one call, which spares the view an update for each
  // row; the view then owns them.
  QList<QTreeWidgetItem*> rows;
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_Field* field = nullptr;
  // The loop ends at the first index the results do not have; fields of another type are skipped
  // without ending it.
  for (uint32_t i = 0; m_report->GetResults()->GetFieldByIndex(i, &field); ++i) {
    // This check is what makes the cast below valid.
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    auto* node = static_cast<KVX_ConfigObj*>(field);
    // Cleared on each pass, so a field missing from one result shows as blank or zero and not as
    // the previous result's value.
    char path[4096] = {};
    char owner[260] = {};
    char rule[1024] = {};
    uint64_t bytes = 0;
    node->GetField("FullName", path, sizeof(path));
    node->GetField("UserName", owner, sizeof(owner));
    node->GetField("Rule", rule, sizeof(rule));
    node->GetField("Size", &bytes);
    KVX_FormatSize(bytes, size, sizeof(size));
    // The rule is stored as its descriptor: shown as its sentence, or as
    // stored when it is none.
    std::string sentence;
    // The sentence is built in a string of its own and replaces the descriptor only on success,
    // cut to the size of rule.
    if (factory.DescribeDescriptor(rule, &sentence)) KVX_StrnCpy(rule, sentence.c_str(), sizeof(rule));
    auto* row = new QTreeWidgetItem(
        QStringList{QString::fromUtf8(path), QString::fromUtf8(size), QString::fromUtf8(owner), QString::fromUtf8(rule)});
    row->setIcon(0, QIcon(":/images/file_16px.png"));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    rows.append(row);
  }
  m_view->addTopLevelItems(rows);
  // The result is 0 if the report counts results but none of its fields is a node.
  return rows.isEmpty() ? 0 : 1;
}
