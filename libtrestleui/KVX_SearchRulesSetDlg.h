#pragma once
// Edits a set of named rule lists (the user's custom file filters): the
// lists on the left, the rule editor of the chosen one on the right. The dialog
// works on its own copy; UpdateSet hands the edited set back.
#include <QDialog>
#include <QString>

#include "libplinth/KVX_Object.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_SearchRuleList;
class KVX_SearchRules;
class QListWidget;
class QVBoxLayout;

class QVG_EXPORT KVX_SearchRulesSetDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // itemName: what one list is called ("Custom Filter"), also the base of
  // new lists' names.
  KVX_SearchRulesSetDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                        const char* title, const char* itemName);
  ~KVX_SearchRulesSetDlg() override;

  // Takes a copy of the set; 0 for null or when it cannot be copied.
  int FillDialog(KVX_SearchRuleSet* set);
  // Replaces the set's lists by the edited ones; 0 for null or on failure.
  int UpdateSet(KVX_SearchRuleSet* set);

 public slots:
  // Keeps the window open while the shown list holds a rule that is not valid.
  void accept() override;

 protected slots:
  void AddList();
  void RenameList();
  void DeleteList();
  void ListChanged();

 private:
  KVX_SearchRuleList* CurrentList() const;
  void FillLists(const QString& current);
  // Writes the editor's list back; 0 (the editor said why) when not valid.
  int StoreEditor();
  void CloseEditor();
  void OpenEditor(KVX_SearchRuleList* list);
  // Asks for a list name not used yet; empty when cancelled.
  QString AskName(const QString& title, const QString& initial, const QString& keep);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  QString m_itemName;
  KVX_SearchRuleSet m_set;
  QListWidget* m_lists = nullptr;
  QVBoxLayout* m_editorArea = nullptr;
  KVX_SearchRules* m_editor = nullptr;
  int m_editorRow = -1;
};
