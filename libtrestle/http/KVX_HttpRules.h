#pragma once
// The rule editor of the web interface: the HTML of a rule list (one row per
// rule with its edit and delete links), the rows of one rule's form, the
// reading of a posted rule form into the rule, and the pickers a rule form
// opens for a file category, file attribute bits and an EXIF tag.
//
// Rule form fields: "rule_type" (every type the factory makes),
// "rule_operator" (operator code), "rule_value", "rule_value2" (second value,
// or the position of a content pattern), "rule_units" (size or age unit);
// "rule_plugin" (category rules: the classification module) and "rule_tag"
// (EXIF rules: the tag number). A field that is not posted keeps the rule's
// value. The form's "submit_mode" is set by rules.js (saveRule).
//
// Pages and their texts are written with the web data's server (messages,
// form tokens); every outside text is escaped for its place.
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_HttpPage;
class KVX_HttpRequest;
class KVX_HttpServer;
class KVX_SearchRule;
class KVX_SearchRuleList;
struct tagKVX_HTTP_WEB_DATA;

class KVX_HttpRules : public KVX_Object {
 public:
  // Works on the configurations and the server given; owns none of them.
  // flags: unused, 0.
  KVX_HttpRules(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params, KVX_HttpServer* server,
                uint32_t flags);
  ~KVX_HttpRules() override;
  KVX_HttpRules(const KVX_HttpRules&) = delete;
  KVX_HttpRules& operator=(const KVX_HttpRules&) = delete;

  // ---- what a rule type shows
  static const char* GetRuleValueDescription(uint32_t ruleType);
  // Icon file name under "resources/".
  static const char* GetRuleIcon(uint32_t ruleType);
  static const char* GetSecondValueDescription(uint32_t ruleType);
  // CSS of the form's rows and fields for a type and operator.
  static const char* GetUnitsRowStyle(uint32_t ruleType, uint32_t op);
  static const char* GetValueRowStyle(uint32_t ruleType, uint32_t op);
  static const char* GetValueEntryStyle(uint32_t ruleType);
  static const char* GetSelectValueStyle(uint32_t ruleType);
  static const char* GetSecondValueStyle(uint32_t ruleType, uint32_t op);

  // The rule table of list for the page of command cid in session sid (raw
  // texts, escaped here): icon, description, edit and delete links; a
  // nested list's row links to its own list page. The delete links carry
  // the page's form token. flags: 1 with the links. 1, 0 when the page
  // could not be written.
  int ShowRuleList(KVX_HttpPage* page, KVX_SearchRuleList* list, const char* sid, uint32_t cid, uint32_t flags);
  // The rows of rule's form (inside the caller's table). 1, or 0 when the
  // rule cannot be shown.
  int ShowRule(KVX_HttpPage* page, KVX_SearchRule* rule);
  // The form is shown to an account below the administrator, whose rules
  // read only files every local user may read (KVX_SearchRule::
  // SetReadsAsOthers): the form says so under the rule types.
  void SetReadsAsOthers(int flag) { m_readsAsOthers = flag ? 1 : 0; }
  // What the form says then.
  static constexpr const char* kReadsAsOthersNote =
      "Binary Pattern, Text String and EXIF rules, and a RegEx File, read only files that any local user without "
      "special rights may read: "
      "for any other file the rule fails, whatever the file holds.";
  // Sets op on a rule whose type takes it; a rule list takes none and is
  // left as it is (1). 0 when the type does not take op.
  int SetRuleOperator(KVX_SearchRule* rule, uint32_t op);
  // Reads the posted value fields into rule (the rule checks them all
  // before it changes). 1; 0 with the error page written on the page.
  int SetRuleValue(KVX_HttpPage* page, KVX_SearchRule* rule, KVX_HttpRequest* request, uint32_t flags);

  // Pickers for a rule of command cid (name: the command's name). Each is a
  // page whose form posts the choice back to the rule's form ("action":
  // "<form page>?sid=..&cid=..&pid=..&rid=..", made here from the rule)
  // with the rule's type, operator and other values, "submit_mode" SAVE.
  int RuleSelectCategory(tagKVX_HTTP_WEB_DATA* webData, KVX_SearchRule* rule, uint32_t cid, const char* name);
  int RuleSelectAttributes(tagKVX_HTTP_WEB_DATA* webData, KVX_SearchRule* rule, uint32_t cid, const char* name);
  int RuleSelectExifTag(tagKVX_HTTP_WEB_DATA* webData, KVX_SearchRule* rule, uint32_t cid, const char* name);
  // XML "<categories>" of "<category plugin='%s'>%s</category>": the classes
  // of the module named by the URL parameter "plugin" (every usable module
  // without it).
  int PluginGetCategories(tagKVX_HTTP_WEB_DATA* webData);

 private:
  // The hidden fields and action of a picker's form.
  void OpenPickerForm(tagKVX_HTTP_WEB_DATA* webData, KVX_SearchRule* rule, uint32_t cid, const char* title,
                      const char* name);
  void ClosePickerForm(tagKVX_HTTP_WEB_DATA* webData);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_params;
  KVX_HttpServer* m_server;
  int m_readsAsOthers = 0;
};
