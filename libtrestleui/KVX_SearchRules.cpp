/*
 * Edits a search rule list through a working list of its own, m_work. UpdateWidget loads m_work
 * from the caller's list and shows it as a tree, the buttons change m_work, and
 * UpdateSearchOperation checks it and puts its content back. Tree items hold raw pointers to the
 * rules, so adding, editing and deleting end in Refill, which rebuilds the tree. KVX_SearchRuleDlg
 * edits one rule and writes to it only on OK. RulesChanged follows the user's changes, not a load
 * by UpdateWidget.
 */
#include "libtrestleui/KVX_SearchRules.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <string>

#include "libqvmodel/rules/KVX_RuleDescr.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {

// The item data slot in which FillItem keeps the rule's pointer and from which SelectedRule takes
// it.
constexpr int kRuleRole = Qt::UserRole + 1;
const uint32_t kLogics[] = {KVX_LOGIC_OR, KVX_LOGIC_AND, KVX_LOGIC_XOR, KVX_LOGIC_NOR, KVX_LOGIC_NOT};

QString Describe(KVX_SearchRule* rule) {
  char text[1024];
  rule->BuildDescription(text, sizeof(text));
  return QString::fromUtf8(text);
}

bool IsSizeType(uint32_t type) { return type == KVX_RULE_SIZE; }

void FillLogic(QComboBox* box, uint32_t current) {
  for (uint32_t logic : kLogics) box->addItem(QString::fromLatin1(KVX_GetRuleLogicName(logic)), logic);
  // A logic that is not in the box gives -1, which would leave the box blank; the first entry, OR,
  // is chosen instead.
  const int at = box->findData(current);
  box->setCurrentIndex(at < 0 ? 0 : at);
}

}  // namespace

// ---- one rule ----

QList<uint32_t> KVX_SearchRuleDlg::OperatorsOf(uint32_t ruleType, KVX_SearchRuleFactory* factory) {
  // The operators are found by trial: a probe rule gets its own default values with each
  // operator's code in turn, and those SetValues accepts are kept. The list is empty without a
  // factory, for a type the factory cannot make, or if the probe yields no values.
  QList<uint32_t> ops;
  KVX_SearchRule* probe = nullptr;
  if (factory == nullptr || !factory->CreateRule(ruleType, &probe)) return ops;
  tagKVX_RULE_VALUES defaults;
  if (probe->GetValues(&defaults)) {
    for (uint32_t op = 0; op < KVX_OP_COUNT; ++op) {
      // Each trial starts from a fresh copy of the defaults, so that only the operator differs
      // between trials.
      tagKVX_RULE_VALUES values = defaults;
      values.code = KVX_SearchRule::GetOpDescriptorEx(op);
      char message[256];
      if (probe->SetValues(values, message, sizeof(message))) ops << op;
    }
  }
  // The probe belongs to this function and is released on the one path where it was made.
  probe->Destroy();
  return ops;
}

KVX_SearchRuleDlg::KVX_SearchRuleDlg(QWidget* parent, KVX_SearchRule* rule, KVX_SearchRuleFactory* factory)
    : QDialog(parent), m_rule(rule) {
  // The fields depend on the rule. A list has only its logic; another rule has an operator, one
  // edit per value and, if it uses one, a unit. accept relies on this: m_unit stays null for a
  // rule without a unit.
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(KVX_GetRuleTypeName(rule->GetRuleType())) + " Rule"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  tagKVX_RULE_VALUES values;
  rule->GetValues(&values);
  m_op = new QComboBox(this);
  m_op->setObjectName("operator");
  if (rule->GetRuleType() == KVX_RULE_LIST) {
    FillLogic(m_op, static_cast<KVX_SearchRuleList*>(rule)->GetRuleLogic());
    form->addRow("Logic:", m_op);
  } else {
    m_ops = OperatorsOf(rule->GetRuleType(), factory);
    // The rule stores its operator as a code word while the box holds numbers, so it is translated
    // first. An operator not on offer selects the first entry.
    const uint32_t current = KVX_SearchRule::GetOpByCodeWord(values.code.c_str());
    for (uint32_t op : m_ops) m_op->addItem(QString::fromUtf8(KVX_SearchRule::GetOpDescriptor(op)), op);
    m_op->setCurrentIndex(std::max(0, m_op->findData(current)));
    form->addRow("Operator:", m_op);
    // A rule with two values gets "Value:" and "Second Value:", with the object names value0 and
    // value1.
    for (size_t k = 0; k < values.values.size(); ++k) {
      auto* edit = new QLineEdit(QString::fromStdString(values.values[k]), this);
      edit->setObjectName(QString("value%1").arg(k));
      m_values << edit;
      form->addRow(k == 0 ? "Value:" : "Second Value:", edit);
    }
    if (values.hasUnit) {
      m_unit = new QComboBox(this);
      m_unit->setObjectName("unit");
      const bool size = IsSizeType(rule->GetRuleType());
      // Size units run from 0 to 4 and time units from 0 to 3; the number is stored as item data
      // and goes back to the rule in accept.
      for (uint32_t unit = 0; unit < (size ? 5u : 4u); ++unit)
        m_unit->addItem(QString::fromLatin1(size ? KVX_GetSizeUnitName(unit) : KVX_GetTimeUnitName(unit)), unit);
      m_unit->setCurrentIndex(std::max(0, m_unit->findData(values.unit)));
      form->addRow("Unit:", m_unit);
    }
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Connected to this class's accept, so the values are checked before the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &KVX_SearchRuleDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

void KVX_SearchRuleDlg::accept() {
  // A list takes its logic directly and has no values to check.
  if (m_rule->GetRuleType() == KVX_RULE_LIST) {
    static_cast<KVX_SearchRuleList*>(m_rule)->SetRuleLogic(m_op->currentData().toUInt());
    QDialog::accept();
    return;
  }
  tagKVX_RULE_VALUES values;
  // Starts from the rule's present values, so whatever the dialog has no field for is kept.
  m_rule->GetValues(&values);
  values.code = KVX_SearchRule::GetOpDescriptorEx(m_op->currentData().toUInt());
  // Bounded by both counts, since the edits were made from an earlier GetValues call.
  for (int k = 0; k < m_values.size() && k < static_cast<int>(values.values.size()); ++k)
    values.values[k] = m_values[k]->text().toStdString();
  if (m_unit != nullptr) values.unit = m_unit->currentData().toUInt();
  char message[256] = {};
  // The rule itself judges the values. If it refuses them its message is shown and the dialog
  // stays open with the input intact.
  if (!m_rule->SetValues(values, message, sizeof(message))) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                          "Invalid rule values: " + QString::fromUtf8(message));
    return;
  }
  QDialog::accept();
}

// ---- the list ----

KVX_SearchRules::KVX_SearchRules(QWidget* parent, KVP_Config* config, KVX_SearchRuleList* rules, const char* title,
                                 uint32_t flags)
    : QWidget(parent),
      m_config(config),
      m_rules(rules),
      m_work(new KVX_SearchRuleList(rules != nullptr ? rules->GetUser() : nullptr)),
      m_factory(new KVX_SearchRuleFactory(rules != nullptr ? rules->GetUser() : nullptr, 1)),
      m_flags(flags) {
  // Builds the widgets only: the tree stays empty until UpdateWidget loads the rules. The working
  // list and the factory use the user of the given rules, or none if rules is null.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  m_title = new QLabel(QString::fromUtf8(title != nullptr && *title ? title : "Search Rules"), this);
  QFont bold = m_title->font();
  bold.setBold(true);
  m_title->setFont(bold);
  top->addWidget(m_title, 1);
  top->addWidget(new QLabel("Match:", this));
  m_logic = new QComboBox(this);
  m_logic->setObjectName("logic");
  // Filled before currentIndexChanged is connected below, so this raises no RulesChanged.
  FillLogic(m_logic, KVX_LOGIC_OR);
  top->addWidget(m_logic);
  layout->addLayout(top);

  m_tree = new QTreeWidget(this);
  m_tree->setHeaderLabels({"Rule"});
  m_tree->header()->setStretchLastSection(true);
  m_tree->setRootIsDecorated(true);
  m_tree->setStyleSheet(KVX_SelectionStyleSheet());
  layout->addWidget(m_tree, 1);

  auto* row = new QHBoxLayout;
  m_add = new KVX_ToolButton(this, 60, "Add");
  m_add->SetIcon(":/images/plus_16px.png");
  m_add->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(m_add);
  auto* types = m_factory->GetRuleList();
  for (uint32_t k = 0; k < types->Count(); ++k) {
    tagKVX_SEARCH_RULE_FACTORY* record = nullptr;
    // Rule lists are left out of the menu because the Add List button makes them.
    if (!types->GetItemByPos(k, &record) || record == nullptr || record->ruleType == KVX_RULE_LIST) continue;
    // The type is copied for the lambda, which runs long after record has gone out of scope.
    const uint32_t type = record->ruleType;
    menu->addAction(QString::fromUtf8(record->typeName), this, [this, type] { AddRule(type); });
  }
  m_add->setMenu(menu);
  m_addList = new KVX_ToolButton(this, 60, "Add List");
  m_addList->SetIcon(":/images/add_blue_16px.png");
  m_edit = new KVX_ToolButton(this, 60, "Edit");
  m_edit->SetIcon(":/images/options_16px.png");
  m_delete = new KVX_ToolButton(this, 68, "Delete");
  m_delete->SetIcon(":/images/close_16px.png");
  connect(m_addList, &QToolButton::clicked, this, [this] { AddRuleList(); });
  connect(m_edit, &QToolButton::clicked, this, [this] { EditSelected(); });
  connect(m_delete, &QToolButton::clicked, this, [this] { DeleteSelected(); });
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });
  connect(m_logic, &QComboBox::currentIndexChanged, this, [this] {
    // The working list is updated before the signal, so a listener that calls back finds the new
    // logic in place.
    m_work->SetRuleLogic(m_logic->currentData().toUInt());
    emit RulesChanged();
  });
  for (KVX_ToolButton* b : {m_add, m_addList, m_edit, m_delete}) row->addWidget(b);
  row->addStretch(1);
  layout->addLayout(row);
  if (m_flags & 2) {
    for (KVX_ToolButton* b : {m_add, m_addList, m_edit, m_delete}) b->hide();
    m_logic->setEnabled(false);
  }
}

KVX_SearchRules::~KVX_SearchRules() {
  // Only the widget's own objects are released. Changes not yet put back by UpdateSearchOperation
  // are lost with m_work, and m_rules stays with the caller.
  m_work->Destroy();
  m_factory->Destroy();
}

int KVX_SearchRules::UpdateWidget() {
  // Loading replaces the working list, so edits not yet put back are dropped. If it fails the tree
  // is not rebuilt.
  if (m_rules == nullptr || !m_work->SetContent(m_rules)) return 0;
  Refill();
  return 1;
}

int KVX_SearchRules::UpdateSearchOperation() {
  if (m_rules == nullptr) return 0;
  m_work->SetRuleLogic(m_logic->currentData().toUInt());
  char message[512] = {};
  // An empty list skips the validity check, so the user can remove all rules. If the check fails,
  // m_rules keeps its old content.
  if (m_work->GetRuleCount() > 0 && !m_work->IsValid(message, sizeof(message))) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", QString::fromUtf8(message));
    return 0;
  }
  return m_rules->SetContent(m_work);
}

// Adds one item per rule under parent and calls itself for a nested list, so the tree has the same
// depth as the rules. A list's item shows its logic name followed by "of these".
void KVX_SearchRules::FillItem(QTreeWidgetItem* parent, KVX_SearchRuleList* list) {
  auto* rules = list->GetRuleList();
  for (uint32_t k = 0; k < rules->Count(); ++k) {
    KVX_SearchRule* rule = nullptr;
    if (!rules->GetItemByPos(k, &rule) || rule == nullptr) continue;
    auto* item = new QTreeWidgetItem(parent);
    // The pointer is borrowed from the list. It holds only while the rule exists, which is why the
    // tree is rebuilt after a deletion.
    item->setData(0, kRuleRole, QVariant::fromValue(static_cast<void*>(rule)));
    if (rule->GetRuleType() == KVX_RULE_LIST) {
      auto* nested = static_cast<KVX_SearchRuleList*>(rule);
      item->setText(0, QString("%1 of these").arg(QString::fromLatin1(KVX_GetRuleLogicName(nested->GetRuleLogic()))));
      item->setIcon(0, QIcon(":/images/filter_16px.png"));
      FillItem(item, nested);
      item->setExpanded(true);
    } else {
      item->setText(0, Describe(rule));
      item->setIcon(0, QIcon(":/images/filter_all_16px.png"));
    }
  }
}

void KVX_SearchRules::Refill() {
  // Clearing also drops the current item, so an edit does not leave the old selection behind.
  m_tree->clear();
  // Setting the box would otherwise run its change handler and report a change when the tree is
  // merely redrawn.
  const QSignalBlocker block(m_logic);
  m_logic->setCurrentIndex(std::max(0, m_logic->findData(m_work->GetRuleLogic())));
  auto* root = m_tree->invisibleRootItem();
  FillItem(root, m_work);
}

// Null if no item is current; the callers that edit or delete then do nothing.
KVX_SearchRule* KVX_SearchRules::SelectedRule() const {
  QTreeWidgetItem* item = m_tree->currentItem();
  return item != nullptr ? static_cast<KVX_SearchRule*>(item->data(0, kRuleRole).value<void*>()) : nullptr;
}

// Picks the list a new rule goes into: the selected list itself, the list that holds the selected
// rule, or the top one. With a size rule inside a nested list selected, the addition goes to that
// nested list.
KVX_SearchRuleList* KVX_SearchRules::SelectedList() const {
  KVX_SearchRule* rule = SelectedRule();
  if (rule == nullptr) return m_work;
  if (rule->GetRuleType() == KVX_RULE_LIST) return static_cast<KVX_SearchRuleList*>(rule);
  return rule->GetParent() != nullptr ? rule->GetParent() : m_work;
}

// Returns 1 if the addition is refused, the reverse of the methods around it, where 1 means
// success. The user has then already been told why.
int KVX_SearchRules::RefuseFullList() {
  std::string full;
  if (SelectedList()->HasRoomFor(1, &full)) return 0;
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                        QString::fromUtf8(("The rule is not added: " + full + ".").c_str()));
  return 1;
}

int KVX_SearchRules::AddRule(uint32_t ruleType) {
  // Said before the rule's dialog, so no work typed into it is lost.
  if (RefuseFullList()) return 0;
  // The dialog works on a rule that is in no list yet, so Cancel only has to destroy it and m_work
  // is untouched.
  KVX_SearchRule* made = nullptr;
  if (!m_factory->CreateRule(ruleType, &made)) return 0;
  KVX_SearchRuleDlg dialog(this, made, m_factory);
  const int accepted = KVX_DialogRunner::Run(dialog);
  if (accepted != QDialog::Accepted) {
    made->Destroy();
    return 0;
  }
  // The list makes its own rule of the type; the dialog's values go into it.
  KVX_SearchRuleList* list = SelectedList();
  KVX_SearchRule* added = nullptr;
  tagKVX_RULE_VALUES values;
  char message[256];
  // The order matters: if AddRule fails, the chain stops before added, still null, is used.
  const int ok = list->AddRule(m_factory, ruleType, &added, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)) &&
                 made->GetValues(&values) && added->SetValues(values, message, sizeof(message));
  made->Destroy();
  // Done even if ok is 0, because the list may have changed before a later step failed.
  Refill();
  emit RulesChanged();
  return ok ? 1 : 0;
}

int KVX_SearchRules::AddRuleList() {
  if (RefuseFullList()) return 0;
  KVX_SearchRuleList* list = SelectedList();
  std::string deep;
  // A nested list has to pass this second test as well as the room for one more entry; each has
  // its own message.
  if (!list->HasRoomForList(&deep)) {
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                          QString::fromUtf8(("The rule list is not added: " + deep + ".").c_str()));
    return 0;
  }
  KVX_SearchRuleList* added = nullptr;
  if (!list->AddRuleList(&added)) return 0;
  // A new nested list starts with AND, while the box for the top list starts with OR.
  added->SetRuleLogic(KVX_LOGIC_AND);
  Refill();
  emit RulesChanged();
  return 1;
}

int KVX_SearchRules::EditSelected() {
  KVX_SearchRule* rule = SelectedRule();
  if (rule == nullptr) return 0;
  // Works on the rule in m_work itself, unlike AddRule. Cancel still leaves it unchanged, as only
  // the dialog's accept writes to it.
  KVX_SearchRuleDlg dialog(this, rule, m_factory);
  if (KVX_DialogRunner::Run(dialog) != QDialog::Accepted) return 0;
  // Item texts are made when the tree is filled, so the new values show only after a rebuild.
  Refill();
  emit RulesChanged();
  return 1;
}

int KVX_SearchRules::DeleteSelected() {
  KVX_SearchRule* rule = SelectedRule();
  if (rule == nullptr) return 0;
  // A rule without a parent is looked for in the top list.
  KVX_SearchRuleList* parent = rule->GetParent() != nullptr ? rule->GetParent() : m_work;
  if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Question, "Delete Rule", "Delete the selected rule?",
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return 0;
  // The rule is removed by its id through the list that holds it. From here on rule must not be
  // used, and Refill has to follow because the tree still carries its pointer.
  parent->DeleteRule(rule->GetRuleId());
  Refill();
  emit RulesChanged();
  return 1;
}
