// The rule list editor gives back the list it was given, and edits made in
// its real dialog land in the rules.
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>
#include <string>

#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libtrestleui/KVX_SearchRules.h"
#include "tests/common/gui_script.h"

namespace {

// The list as text: logic, then every rule's descriptor, nested lists inline.
std::string Dump(KVX_SearchRuleList* list) {
  std::string out = "(" + std::to_string(list->GetRuleLogic());
  for (uint32_t k = 0; k < list->GetRuleCount(); ++k) {
    KVX_SearchRule* rule = nullptr;
    list->GetRuleList()->GetItemByPos(k, &rule);
    out += " " + std::to_string(rule->GetRuleId()) + ":";
    if (rule->GetRuleType() == KVX_RULE_LIST) {
      out += Dump(static_cast<KVX_SearchRuleList*>(rule));
    } else {
      std::string descriptor;
      rule->BuildDescriptorString(&descriptor);
      out += descriptor;
    }
  }
  return out + ")";
}

int CountItems(QTreeWidgetItem* item) {
  int n = item->childCount();
  for (int k = 0; k < item->childCount(); ++k) n += CountItems(item->child(k));
  return n;
}

}  // namespace

class TstSearchRules : public QObject {
  Q_OBJECT
 private slots:
  // Every rule type the factory offers, each with an operator other than its
  // default where it has one, under AND with nested OR and NOT lists.
  void everyRuleTypeComesBackEqual() {
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchRuleList list(nullptr);
    list.SetRuleLogic(KVX_LOGIC_AND);
    KVX_SearchRuleList* anyOf = nullptr;
    KVX_SearchRuleList* noneOf = nullptr;
    QVERIFY(list.AddRuleList(&anyOf));
    QVERIFY(list.AddRuleList(&noneOf));
    anyOf->SetRuleLogic(KVX_LOGIC_OR);
    noneOf->SetRuleLogic(KVX_LOGIC_NOT);
    auto* types = factory.GetRuleList();
    int leaves = 0;
    for (uint32_t k = 0; k < types->Count(); ++k) {
      tagKVX_SEARCH_RULE_FACTORY* record = nullptr;
      types->GetItemByPos(k, &record);
      if (record->ruleType == KVX_RULE_LIST) continue;
      const QList<uint32_t> ops = KVX_SearchRuleDlg::OperatorsOf(record->ruleType, &factory);
      QVERIFY2(!ops.isEmpty(), record->typeName);
      KVX_SearchRuleList* into = k % 3 == 0 ? &list : (k % 3 == 1 ? anyOf : noneOf);
      KVX_SearchRule* rule = nullptr;
      QVERIFY(into->AddRule(&factory, record->ruleType, &rule, uint32_t(-1), uint32_t(-1)));
      tagKVX_RULE_VALUES defaults;
      rule->GetValues(&defaults);
      char message[256];
      if (!rule->IsValid(message, sizeof(message))) {
        // Date and pattern rules start empty: give them a value of their kind.
        const bool date = record->ruleType >= KVX_RULE_ACCESS_DATE && record->ruleType <= KVX_RULE_MODIFICATION_DATE;
        const bool hour = record->ruleType >= KVX_RULE_ACCESS_HOUR && record->ruleType <= KVX_RULE_MODIFICATION_HOUR;
        for (std::string& value : defaults.values) value = date ? "2024/02/29" : (hour ? "08:30:00" : "41");
        QVERIFY2(rule->SetValues(defaults, message, sizeof(message)), message);
      }
      // The last operator the rule takes with its default values and stays valid.
      for (uint32_t op : ops) {
        tagKVX_RULE_VALUES values = defaults;
        values.code = KVX_SearchRule::GetOpDescriptorEx(op);
        QVERIFY2(rule->SetValues(values, message, sizeof(message)), message);
        if (!rule->IsValid(message, sizeof(message))) QVERIFY(rule->SetValues(defaults, message, sizeof(message)));
      }
      QVERIFY2(rule->IsValid(message, sizeof(message)), qPrintable(QString(record->typeName) + ": " + message));
      ++leaves;
    }
    QVERIFY(leaves >= 20);
    const std::string before = Dump(&list);

    GuiScript script;
    KVX_SearchRules editor(nullptr, nullptr, &list, "Rules");
    QCOMPARE(editor.UpdateWidget(), 1);
    QCOMPARE(CountItems(editor.GetTree()->invisibleRootItem()), leaves + 2);
    QCOMPARE(editor.GetLogicBox()->currentText(), QString("AND"));
    // The caller's list is rebuilt from the editor's copy.
    list.ClearAll();
    QCOMPARE(editor.UpdateSearchOperation(), 1);
    QCOMPARE(Dump(&list), before);
  }

  // Logic from the combo box, operator and value from the rule dialog; a
  // value the rule refuses keeps the dialog open with a warning.
  void editsInTheWindowsReachTheList() {
    KVX_SearchRuleFactory factory(nullptr, 1);
    KVX_SearchRuleList list(nullptr);
    KVX_SearchRule* rule = nullptr;
    QVERIFY(list.AddRule(&factory, KVX_RULE_FILE_NAME, &rule, uint32_t(-1), uint32_t(-1)));

    GuiScript script;
    KVX_SearchRules editor(nullptr, nullptr, &list);
    editor.UpdateWidget();
    editor.show();
    editor.GetLogicBox()->setCurrentIndex(editor.GetLogicBox()->findText("NOT"));
    editor.GetTree()->setCurrentItem(editor.GetTree()->topLevelItem(0));
    script.ExpectDialog("KVX_SearchRuleDlg", "", [](QDialog& d) {
      auto* op = d.findChild<QComboBox*>("operator");
      op->setCurrentIndex(op->findText("Ends With"));
      auto* value = d.findChild<QLineEdit*>("value0");
      value->clear();
      QTest::keyClicks(value, ".tmp");
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(editor.EditSelected(), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    // A size that is not a number is refused where it is typed.
    QSignalSpy changed(&editor, &KVX_SearchRules::RulesChanged);
    script.ExpectDialog("KVX_SearchRuleDlg", "", [](QDialog& d) {
      QTest::keyClicks(d.findChild<QLineEdit*>("value0"), "ten");
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Warning", QMessageBox::Ok);
    QCOMPARE(editor.AddRule(KVX_RULE_SIZE), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(changed.count(), 0);

    QCOMPARE(editor.UpdateSearchOperation(), 1);
    QCOMPARE(list.GetRuleLogic(), KVX_LOGIC_NOT);
    QCOMPARE(list.GetRuleCount(), 1u);
    list.GetRuleList()->GetItemByPos(0, &rule);
    std::string descriptor;
    rule->BuildDescriptorString(&descriptor);
    QCOMPARE(QString::fromStdString(descriptor), QString("1:EW:.tmp"));
  }
};

QTEST_MAIN(TstSearchRules)
#include "tst_search_rules.moc"
