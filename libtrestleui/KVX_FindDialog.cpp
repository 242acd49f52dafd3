/*
 * Builds a modal search form over a borrowed command and carries values between the two.
 * FillDialog loads the command's limit and rules into the widgets, so it belongs before the window
 * is shown. Search merely accepts the dialog. Nothing reaches the command until the caller runs
 * GetSearchData afterwards, and Cancel therefore leaves it as it was.
 */
#include "libtrestleui/KVX_FindDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

KVX_FindDialog::KVX_FindDialog(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                               KVX_SearchCommand* command, const char* title)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      m_config(config),
      m_command(command),
      m_layout(this) {
  (void)user;
  (void)options;
  setModal(true);
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "Search Files")));
  m_layout.setSpacing(6);

  m_status = new KVX_StatusLabel(this);
  m_status->setFixedHeight(40);
  m_status->SetStatusString(3, "Specify Search Rules and Press 'Search'");
  m_layout.addWidget(m_status);

  // Without a command the editor still gets built, with null rules, so m_rules and m_limit exist
  // in either case.
  m_rules = new KVX_SearchRules(this, m_config, m_command != nullptr ? m_command->GetSearchRules() : nullptr,
                                "Search Rules", 1);
  m_layout.addWidget(m_rules, 1);

  auto* limitRow = new QHBoxLayout();
  auto* limitLabel = new QLabel("Maximum Search Results (0 - No Limit):", this);
  limitRow->addWidget(limitLabel);
  m_limit = new QSpinBox(this);
  m_limit->setObjectName("maxResults");
  // The box clamps whatever is set to this range, so value() is never negative and GetSearchData
  // can cast it to unsigned.
  m_limit->setRange(0, 10000000);
  m_limit->setFixedWidth(110);
  limitRow->addWidget(m_limit);
  limitRow->addStretch(1);
  m_layout.addLayout(limitRow);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* search = new KVX_ToolButton(this, 74, "Search");
  search->SetIcon(":/images/search_16px.png");
  connect(search, &QToolButton::clicked, this, &QDialog::accept);
  buttons->addWidget(search);
  auto* cancel = new KVX_ToolButton(this, 74, "Cancel");
  cancel->SetIcon(":/images/close_16px.png");
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  m_layout.addLayout(buttons);

  setMinimumSize(520, 360);
  resize(560, 400);
}

KVX_FindDialog::~KVX_FindDialog() = default;

int KVX_FindDialog::FillDialog() {
  if (m_command == nullptr) return 0;
  m_limit->setValue(static_cast<int>(m_command->GetMaxSearchResult()));
  return m_rules->UpdateWidget();
}

// The rules go first: if one is invalid the limit is not written either, and the caller can keep
// the window open for another try.
int KVX_FindDialog::GetSearchData() {
  if (m_command == nullptr || !m_rules->UpdateSearchOperation()) return 0;
  m_command->SetMaxSearchResult(static_cast<uint32_t>(m_limit->value()));
  return 1;
}
