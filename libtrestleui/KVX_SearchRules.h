#pragma once
// The editor of a rule list: the list's logic, its rules and nested lists as
// a tree, and Add / Add List / Edit / Delete. It works on a copy:
// UpdateWidget() takes the caller's list into the editor, and
// UpdateSearchOperation() writes the edited copy back.
#include <QDialog>
#include <QList>
#include <QWidget>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVX_SearchRule;
class KVX_SearchRuleFactory;
class KVX_SearchRuleList;
class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class KVX_ToolButton;

class QVG_EXPORT KVX_SearchRules : public QWidget {
  Q_OBJECT
 public:
  // flags: 2 read-only (no editing buttons); 1 marks a command's own list and
  // edits like 0.
  KVX_SearchRules(QWidget* parent, KVP_Config* config, KVX_SearchRuleList* rules, const char* title = nullptr,
                  uint32_t flags = 0);
  ~KVX_SearchRules() override;

  // Shows the caller's list (copied). 1 on success.
  int UpdateWidget();
  // Writes the edited list back into the caller's list; 0 (with a warning
  // box) when a rule is not valid, the caller's list then unchanged.
  int UpdateSearchOperation();

  // The editor's working copy (what UpdateSearchOperation would write).
  KVX_SearchRuleList* GetWorkingList() { return m_work; }
  QTreeWidget* GetTree() { return m_tree; }
  QComboBox* GetLogicBox() { return m_logic; }

  // Adds a rule of that type to the selected list (or the top list) through
  // the rule dialog; 1 when added.
  int AddRule(uint32_t ruleType);
  int AddRuleList();
  int EditSelected();
  int DeleteSelected();

 signals:
  void RulesChanged();

 private:
  void Refill();
  void FillItem(QTreeWidgetItem* parent, KVX_SearchRuleList* list);
  KVX_SearchRule* SelectedRule() const;
  KVX_SearchRuleList* SelectedList() const;
  // 1 (the user told why) when the rules hold as many as a rule list takes.
  int RefuseFullList();

  KVP_Config* m_config;
  KVX_SearchRuleList* m_rules;
  KVX_SearchRuleList* m_work;
  KVX_SearchRuleFactory* m_factory;
  uint32_t m_flags;
  QLabel* m_title = nullptr;
  QComboBox* m_logic = nullptr;
  QTreeWidget* m_tree = nullptr;
  KVX_ToolButton* m_add = nullptr;
  KVX_ToolButton* m_addList = nullptr;
  KVX_ToolButton* m_edit = nullptr;
  KVX_ToolButton* m_delete = nullptr;
};

// Edits one rule's operator, values and unit (or a nested list's logic) on
// the rule itself when accepted.
class QVG_EXPORT KVX_SearchRuleDlg : public QDialog {
  Q_OBJECT
 public:
  KVX_SearchRuleDlg(QWidget* parent, KVX_SearchRule* rule, KVX_SearchRuleFactory* factory);
  // Operators the rule's type takes (probed on a fresh rule of the type).
  static QList<uint32_t> OperatorsOf(uint32_t ruleType, KVX_SearchRuleFactory* factory);

 public slots:
  void accept() override;

 private:
  KVX_SearchRule* m_rule;
  QComboBox* m_op = nullptr;
  QComboBox* m_unit = nullptr;
  QList<class QLineEdit*> m_values;
  QList<uint32_t> m_ops;
};
