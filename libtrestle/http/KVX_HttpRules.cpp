/*
 * Draws the rule table, the rule form and the pickers for category, attributes and EXIF tag, and
 * writes posted values back into a rule. The form and the pickers use the same field names and
 * post to the same address, so SetRuleValue can take either; fields a picker leaves out keep the
 * rule's present values. The style helpers decide which form rows show for a type and operator.
 * Text from rules and requests is escaped when it is put into the markup. PluginGetCategories
 * answers with XML instead of a page.
 */
#include "libtrestle/http/KVX_HttpRules.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/rules/KVX_DefaultClsPlugin.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_RuleDescr.h"
#include "libqvmodel/rules/KVX_SearchRule.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleOp.h"
#include "libtrestle/http/KVX_HttpPage.h"
#include "libtrestle/http/KVX_HttpRequest.h"
#include "libtrestle/http/KVX_HttpServer.h"

namespace {

// Characters of a rule description in the rule table.
constexpr uint32_t kDescriptionChars = 100;

// The file attribute bits files carry, as the attribute picker offers them.
struct AttributeBit {
  uint32_t bit;
  const char* name;
};
// The names go into the page without escaping, so they must stay plain text. A bit missing here
// gets no checkbox, though RuleSelectAttributes still puts the rule's full number into the form.
const AttributeBit kAttributes[] = {
    {0x1, "Read-only"}, {0x2, "Hidden"},    {0x4, "System"},          {0x10, "Directory"},
    {0x20, "Archive"},  {0x200, "Sparse"},  {0x400, "Symbolic Link"}, {0x800, "Compressed"},
};

// A lone row is both first and last, so it is tested before the others. Three rows give "fr", "nr"
// and "lr".
const char* RowClass(size_t index, size_t count) {
  if (count <= 1) return "qvr";
  if (index == 0) return "fr";
  if (index + 1 == count) return "lr";
  return "nr";
}

// Relies on the three age types having consecutive codes; a type numbered between them would count
// as an age.
bool IsAgeType(uint32_t type) { return type >= KVX_RULE_ACCESS_AGE && type <= KVX_RULE_MODIFICATION_AGE; }

// Also a range test, so the calendar operators must stay together between KVX_OP_TODAY and
// KVX_OP_YEAR.
bool IsCalendarOp(uint32_t op) { return op >= KVX_OP_TODAY && op <= KVX_OP_YEAR; }

// For these types a second value of "-1" shows as an empty field, and an empty field is stored as
// "-1" again.
bool IsContentType(uint32_t type) { return type == KVX_RULE_BINARY || type == KVX_RULE_TEXT; }

// Types whose second value is a number (empty reads as 0).
bool HasNumberPair(uint32_t type) {
  return type == KVX_RULE_SIZE || IsAgeType(type) || type == KVX_RULE_DIR_DEPTH || type == KVX_RULE_NAME_LENGTH;
}

// Gives "" for a null rule or an id that cannot be built, so links can be written without a check;
// OpenPickerForm passes a parent this way.
std::string FullId(KVX_SearchRule* rule) {
  char id[KVX_NAME_SIZE] = {};
  if (rule == nullptr || !rule->BuildFullId(id, sizeof(id), nullptr)) return "";
  return id;
}

// The static_cast has no run-time check, so null and list rules must leave before it.
uint32_t OperatorOf(KVX_SearchRule* rule) {
  if (rule == nullptr || rule->GetRuleType() == KVX_RULE_LIST) return 0;
  return static_cast<KVX_SearchRuleOp*>(rule)->GetOperator();
}

// The operators a type takes, in code order, "," joined (none for a list).
std::string OperatorsOf(const KVX_SearchRuleFactory& factory, uint32_t type, std::vector<uint32_t>* ops) {
  std::string text;
  if (type == KVX_RULE_LIST) return text;
  // Asks a temporary rule of the type about each operator code, then destroys it. A type taking 0,
  // 1 and 4 gives "0,1,4". Codes are appended to ops, which is not cleared first, and a type the
  // factory cannot make gives "".
  KVX_SearchRule* rule = nullptr;
  if (!factory.CreateRule(type, &rule)) return text;
  auto* withOp = static_cast<KVX_SearchRuleOp*>(rule);
  for (uint32_t op = 0; op < KVX_OP_COUNT; ++op) {
    if (!withOp->IsOperatorAllowed(op)) continue;
    if (!text.empty()) text += ",";
    text += std::to_string(op);
    if (ops != nullptr) ops->push_back(op);
  }
  rule->Destroy();
  return text;
}

// Reads a posted field; 1 present, 0 absent, -1 too long.
int ReadField(KVX_HttpRequest* request, const char* name, std::string* out) {
  // GetPostField needs a buffer with its size already set; the copy through c_str() then drops the
  // unused NULs. out changes only when 1 is returned, and a field posted several times counts as
  // absent.
  std::string buffer(KVX_PATH_SIZE, '\0');
  uint32_t error = 0;
  if (!request->GetPostField(name, buffer.data(), buffer.size(), &error)) return error == E2BIG ? -1 : 0;
  *out = buffer.c_str();
  return 1;
}

void UnitOptions(KVX_HttpPage* page, bool size, uint32_t selected) {
  // Size units run from 0 to 4 and time units from 0 to 3. Size unit 0 is written as "Bytes" here
  // and not taken from the name table.
  const uint32_t last = size ? 4 : 3;
  for (uint32_t unit = 0; unit <= last; ++unit)
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", unit, unit == selected ? " selected" : "",
                    size ? (unit == 0 ? "Bytes" : KVX_GetSizeUnitName(unit)) : KVX_GetTimeUnitName(unit));
}

}  // namespace

// A null user or server is accepted here; ShowRule then returns 0 without a user, and ShowRuleList
// and SetRuleValue return 0 without a server.
KVX_HttpRules::KVX_HttpRules(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params, KVX_HttpServer* server,
                             uint32_t)
    : m_config(config), m_user(user), m_params(params), m_server(server) {}

KVX_HttpRules::~KVX_HttpRules() = default;

// ---- what a rule type shows

const char* KVX_HttpRules::GetRuleValueDescription(uint32_t ruleType) {
  // Labels the value row and also each type's option in ShowRule, so the page has the labels of
  // types not yet chosen. Codes without a case, such as 19 or 32, read "Rule Value".
  switch (ruleType) {
    case 0: return "Nested Rules";
    case 1: return "File Name";
    case 2: return "File Path";
    case 3: return "Full File Name";
    case 4: return "Directory Name";
    case 5: return "File Name";
    case 6: return "Extensions";
    case 7: return "File Size";
    case 8: return "Last Access Time";
    case 9: return "Creation Time";
    case 10: return "Modification Time";
    case 11: return "File Attributes";
    case 12: return "Binary Pattern";
    case 13: return "Text String";
    case 14: return "File Category";
    case 15: return "Last Access Date";
    case 16: return "Creation Date";
    case 17: return "Modification Date";
    case 18: return "Tag Value";
    case 21: return "User Name";
    case 24: return "Directory";
    default: return "Rule Value";
  }
}

const char* KVX_HttpRules::GetRuleIcon(uint32_t ruleType) {
  // Gives a bare file name; ShowRuleList puts "resources/" before it and writes it unescaped.
  // Unlisted types still get an icon.
  switch (ruleType) {
    case 0: return "profiles_16px.png";
    case 1: case 2: case 3: case 4: case 5: return "name_16px.png";
    case 6: return "extension_16px.png";
    case 7: return "size_16px.png";
    case 8: case 9: case 10: return "time_16px.png";
    case 11: return "attr_16px.png";
    case 12: return "bin_16px.png";
    case 13: return "text_16px.png";
    case 14: return "plugin_16px.png";
    case 15: case 16: case 17: return "date_16px.png";
    case 18: return "image_16px.png";
    case 21: return "user_16px.png";
    case 24: return "folder_16px.png";
    case 32: case 34: case 35: return "user_16px.png";
    case 33: return "options_16px.png";
    default: return "ask_16px.png";
  }
}

const char* KVX_HttpRules::GetSecondValueDescription(uint32_t ruleType) {
  // A binary rule's second value is a place in the file; for the others it is the end of a range.
  return ruleType == KVX_RULE_BINARY ? "Position" : "To";
}

const char* KVX_HttpRules::GetUnitsRowStyle(uint32_t ruleType, uint32_t op) {
  // Sizes need a unit with every operator. Ages need one only when compared with a number, since
  // an operator such as KVX_OP_TODAY names its own period.
  if (ruleType == KVX_RULE_SIZE || (IsAgeType(ruleType) && !IsCalendarOp(op))) return "display: table-row;";
  return "display: none;";
}

const char* KVX_HttpRules::GetValueRowStyle(uint32_t ruleType, uint32_t op) {
  // An age rule with a calendar operator has no number to enter, so this row and the units row are
  // hidden together.
  return IsAgeType(ruleType) && IsCalendarOp(op) ? "display: none;" : "display: table-row;";
}

const char* KVX_HttpRules::GetValueEntryStyle(uint32_t ruleType) {
  // Types 0, 11 and 14 get a narrower entry to make room for the Select button.
  // GetSelectValueStyle shows that button for the same three types, so the two lists must change
  // together.
  return ruleType == 0 || ruleType == 11 || ruleType == 14 ? "width: 208px;" : "width: 275px;";
}

const char* KVX_HttpRules::GetSelectValueStyle(uint32_t ruleType) {
  return ruleType == 0 || ruleType == 11 || ruleType == 14 ? "display: inline;" : "display: none;";
}

const char* KVX_HttpRules::GetSecondValueStyle(uint32_t ruleType, uint32_t op) {
  // A binary rule shows its position with every operator. Types 7 to 10, 15 to 17 and 24 show a
  // second value only for KVX_OP_IN and KVX_OP_NI, which work on a range. A hidden row is still
  // posted by the browser, so SetRuleValue receives its text too.
  if (ruleType == KVX_RULE_BINARY) return "display: table-row;";
  const bool ranged = (ruleType >= 7 && ruleType <= 10) || (ruleType >= 15 && ruleType <= 17) || ruleType == 24;
  if (ranged && (op == KVX_OP_IN || op == KVX_OP_NI)) return "display: table-row;";
  return "display: none;";
}

// ---- rule table

int KVX_HttpRules::ShowRuleList(KVX_HttpPage* page, KVX_SearchRuleList* list, const char* sid, uint32_t cid,
                                uint32_t flags) {
  if (page == nullptr || list == nullptr || m_server == nullptr) return 0;
  // Session, token and parent id are the same for all rows, so they are encoded once before the
  // loop.
  const std::string session = KVX_UrlParam(sid);
  char tokenText[KVX_NAME_SIZE] = {};
  // The delete links carry this token in their address, since a link posts no form field. Without
  // web data it stays empty and the table is still drawn.
  if (page->GetWebData() != nullptr) m_server->BuildPostToken(page->GetWebData(), tokenText, sizeof(tokenText), nullptr);
  const std::string token = KVX_UrlParam(tokenText);
  const std::string parentId = KVX_UrlParam(FullId(list).c_str());
  if (!page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='rules'>"
                       "<tr><th style='padding: 0px;' width=28></th><th>Rule Description</th>"
                       "<th width=60>Tools</th></tr>"))
    return 0;
  // RowClass needs the total to recognise the last row.
  const size_t count = list->GetRuleCount();
  size_t index = 0;
  for (auto* item = list->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext(), ++index) {
    KVX_SearchRule* rule = item->GetPayload();
    char description[KVX_PATH_SIZE] = {};
    rule->BuildDescription(description, sizeof(description));
    char shortText[KVX_PATH_SIZE] = {};
    // Shortened before it is escaped; the other way round the limit could fall inside an entity
    // such as "&amp;" and would count markup as text.
    KVX_BuildShortName(description, kDescriptionChars, shortText, sizeof(shortText));
    const std::string ruleId = KVX_UrlParam(FullId(rule).c_str());
    page->AddString("<tr class='%s'><td style='text-align: center;'><img align=top src='resources/%s'></td>"
                    "<td>%s</td><td>",
                    RowClass(index, count), GetRuleIcon(rule->GetRuleType()), KVX_HtmlText(shortText).c_str());
    // Bit 0 of flags adds the edit and delete links; without it the Tools cell stays empty.
    if (flags & 1) {
      // A nested list opens a table page of its own and needs only its id. A plain rule opens the
      // form, which is also given the parent's id.
      if (rule->GetRuleType() == KVX_RULE_LIST)
        page->AddString("<a class='nf' href='edit_command_rules?sid=%s&cid=%" PRIu32
                        "&rid=%s'><img title='Edit Rules' align=top src='resources/options_16px.png'></a>",
                        session.c_str(), cid, ruleId.c_str());
      else
        page->AddString("<a class='nf' href='edit_command_rule?sid=%s&cid=%" PRIu32
                        "&pid=%s&rid=%s'><img title='Edit Rule' align=top src='resources/options_16px.png'></a>",
                        session.c_str(), cid, parentId.c_str(), ruleId.c_str());
      page->AddString("<a class='nf' href='delete_command_rule?sid=%s&cid=%" PRIu32
                      "&rid=%s&token=%s'><img title='Delete Rule' align=top src='resources/delete_16px.png'></a>",
                      session.c_str(), cid, ruleId.c_str(), token.c_str());
    }
    page->AddString("</td></tr>");
  }
  // Rows are added without checking each result; only this last call decides what the caller sees.
  return page->AddString("</table>");
}

// ---- rule form

int KVX_HttpRules::ShowRule(KVX_HttpPage* page, KVX_SearchRule* rule) {
  if (page == nullptr || rule == nullptr || m_user == nullptr) return 0;
  // The factory supplies the types on offer and makes the temporary rules that OperatorsOf
  // questions.
  KVX_SearchRuleFactory factory(m_user, 1);
  if (!factory.IsValid()) return 0;
  const uint32_t type = rule->GetRuleType();
  const uint32_t op = OperatorOf(rule);
  tagKVX_RULE_VALUES values;
  if (!rule->GetValues(&values)) return 0;
  // Types hold different numbers of values, so an index past the end reads as "".
  auto value = [&values](size_t index) { return index < values.values.size() ? values.values[index] : std::string(); };

  // Type: every type the factory makes, each with the operators it takes.
  page->AddString("<tr><td style='padding-top: 10px;'>Rule Type:</td><td style='padding-top: 10px;'>"
                  "<select id='rule_type' name='rule_type' class='rule_select' data-type='%" PRIu32
                  "' data-change='ruleTypeChanged'>",
                  type);
  for (auto* item = factory.GetRuleList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const tagKVX_SEARCH_RULE_FACTORY* record = item->GetPayload();
    // Each option carries its operator codes and value label, so the script can adapt the form to
    // a new type without asking the server.
    page->AddString("<option value='%" PRIu32 "' data-ops='%s' data-label='%s'%s>%s</option>", record->ruleType,
                    OperatorsOf(factory, record->ruleType, nullptr).c_str(),
                    KVX_HtmlAttr(GetRuleValueDescription(record->ruleType)).c_str(),
                    record->ruleType == type ? " selected" : "", KVX_HtmlText(record->typeName).c_str());
  }
  page->AddString("</select></td></tr>");
  if (m_readsAsOthers)
    page->AddString("<tr id='reads_note'><td></td><td class='note'>%s</td></tr>",
                    KVX_HtmlText(kReadsAsOthersNote).c_str());

  // Operator: those of this type; the hidden list holds all for rules.js.
  std::vector<uint32_t> ops;
  // Only the vector is wanted here. For a list it stays empty, and the row is hidden below.
  OperatorsOf(factory, type, &ops);
  page->AddString("<tr id='operator_row' style='%s'><td>Operator:</td><td>"
                  "<select id='rule_operator' name='rule_operator' class='rule_select' "
                  "data-change='ruleOperatorChanged'>",
                  type == KVX_RULE_LIST ? "display: none;" : "display: table-row;");
  // If the rule's operator is not among those allowed, no option is marked and the browser shows
  // the first one.
  for (uint32_t code : ops)
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", code, code == op ? " selected" : "",
                    KVX_SearchRule::GetOpDescriptor(code));
  // This list has no name and is disabled, so the form posts just one operator.
  page->AddString("</select><select id='rule_all_operators' style='display: none;' disabled>");
  for (uint32_t code = 0; code < KVX_OP_COUNT; ++code)
    page->AddString("<option value='%" PRIu32 "'>%s</option>", code, KVX_SearchRule::GetOpDescriptor(code));
  page->AddString("</select></td></tr>");

  // Value, with the picker buttons of the types that have one.
  std::string shown = value(0);
  std::string second = value(1);
  // Hidden inputs for the part of a value that the text entry does not show. They post the plugin
  // or tag back, so saving the form returns it together with the text.
  std::string extra;
  if (type == KVX_RULE_LIST) {
    char description[KVX_PATH_SIZE] = {};
    rule->BuildDescription(description, sizeof(description));
    shown = description;
  } else if (type == KVX_RULE_CATEGORY) {
    // A category rule holds the plugin in value 0 and the category in value 1, or else in value 2.
    // Without a plugin the built-in one is filled in.
    shown = !value(1).empty() ? value(1) : value(2);
    const std::string plugin = !value(0).empty() ? value(0) : std::string(KVX_DefaultClsPlugin::GetPluginName());
    extra = "<input type=hidden id='rule_plugin' name='rule_plugin' value='" + KVX_HtmlAttr(plugin.c_str()) + "'>";
  } else if (type == KVX_RULE_EXIF) {
    // An EXIF rule holds the tag number in value 0 and the text to compare in value 1.
    shown = value(1);
    uint32_t tag = 0;
    KVX_RuleParseU32(value(0), &tag);
    extra = "<input type=hidden id='rule_tag' name='rule_tag' value='" + std::to_string(tag) + "'>" +
            "<span class='rule_tag'> " + KVX_HtmlText(m_user->GetExifTagDescription(tag)) + "</span>";
  }
  // Shows "no position" as an empty field; SetRuleValue turns the empty field back into "-1".
  if (IsContentType(type) && second == "-1") second.clear();
  // These values are made by a picker or on another page, so typing is blocked. They are read-only
  // and not disabled, because a disabled input would not be posted.
  const bool picked = type == KVX_RULE_LIST || type == KVX_RULE_ATTRIBUTES || type == KVX_RULE_CATEGORY;
  // maxlength counts characters, while the buffer in ReadField counts bytes. A long text of
  // accented letters can therefore pass in the browser and still be refused by SetRuleValue.
  page->AddString("<tr id='value_row' style='%s'><td id='value_label'>%s:</td><td>"
                  "<input type='text' id='rule_value' name='rule_value' class='rule_entry' style='%s' "
                  "maxlength='%zu' value='%s'%s>",
                  GetValueRowStyle(type, op), KVX_HtmlText(GetRuleValueDescription(type)).c_str(),
                  GetValueEntryStyle(type), KVX_PATH_SIZE - 1, KVX_HtmlAttr(shown.c_str()).c_str(),
                  picked ? " readonly" : "");
  page->AddString("<input type='button' id='select_value' value='Select' style='%s' data-click='selectRuleValue'>",
                  GetSelectValueStyle(type));
  page->AddString("<input type='button' id='select_tag' value='Tag' style='%s' "
                  "data-click='saveRule' data-arg='SELECT-EXIF'>%s</td></tr>",
                  type == KVX_RULE_EXIF ? "display: inline;" : "display: none;", extra.c_str());

  // Second value (or position) and units.
  page->AddString("<tr id='value2_row' style='%s'><td id='value2_label'>%s:</td><td>"
                  "<input type='text' id='rule_value2' name='rule_value2' class='rule_entry' style='width: 275px;' "
                  "maxlength='%zu' value='%s'></td></tr>",
                  GetSecondValueStyle(type, op), GetSecondValueDescription(type), KVX_PATH_SIZE - 1,
                  KVX_HtmlAttr(second.c_str()).c_str());
  page->AddString("<tr id='units_row' style='%s'><td>Units:</td><td>"
                  "<select id='rule_units' name='rule_units' class='rule_select'>",
                  GetUnitsRowStyle(type, op));
  // Every type but the ages gets the size units; where neither kind applies, GetUnitsRowStyle
  // hides the row. A rule without a unit starts at 0.
  UnitOptions(page, !IsAgeType(type), values.hasUnit ? values.unit : 0);
  // Like the operator list, these two are disabled and nameless: they hold both sets of units for
  // the page without being posted.
  page->AddString("</select><select id='rule_size_units' style='display: none;' disabled>");
  UnitOptions(page, true, KVX_NO_ID);
  page->AddString("</select><select id='rule_time_units' style='display: none;' disabled>");
  UnitOptions(page, false, KVX_NO_ID);
  return page->AddString("</select></td></tr>");
}

// Returns 1 for a list without using op, as a list has no operator. For other types an operator
// the rule does not take gives 0 and leaves the rule unchanged.
int KVX_HttpRules::SetRuleOperator(KVX_SearchRule* rule, uint32_t op) {
  if (rule == nullptr) return 0;
  if (rule->GetRuleType() == KVX_RULE_LIST) return 1;
  auto* withOp = static_cast<KVX_SearchRuleOp*>(rule);
  if (!withOp->IsOperatorAllowed(op)) return 0;
  withOp->SetOperator(op);
  return 1;
}

int KVX_HttpRules::SetRuleValue(KVX_HttpPage* page, KVX_SearchRule* rule, KVX_HttpRequest* request, uint32_t) {
  if (page == nullptr || rule == nullptr || request == nullptr || m_server == nullptr) return 0;
  const uint32_t type = rule->GetRuleType();
  // A list's settings are made on its own page.
  if (type == KVX_RULE_LIST) return 1;
  // Starts from the rule's present values, so a field that was not posted keeps its old setting.
  // The rule itself changes only in SetValues at the end.
  tagKVX_RULE_VALUES values;
  if (!rule->GetValues(&values)) {
    m_server->AddErrorMessage(page, 200, 1, "KVX_HttpRules::SetRuleValue: cannot read the rule's values");
    return 0;
  }
  std::string text, text2, units, plugin, tag;
  const int haveValue = ReadField(request, "rule_value", &text);
  const int haveValue2 = ReadField(request, "rule_value2", &text2);
  const int haveUnits = ReadField(request, "rule_units", &units);
  const int havePlugin = ReadField(request, "rule_plugin", &plugin);
  const int haveTag = ReadField(request, "rule_tag", &tag);
  // Refuses the whole form when one field is too long, before a value is replaced, so no shortened
  // text is stored.
  if (haveValue < 0 || haveValue2 < 0 || haveUnits < 0 || havePlugin < 0 || haveTag < 0) {
    m_server->AddErrorMessage(page, 200, 1, "The rule value is too long.");
    return 0;
  }
  // A category needs three places even if the rule had fewer; other types keep the number they
  // came with.
  values.values.resize(type == KVX_RULE_CATEGORY ? 3 : values.values.size());
  if (type == KVX_RULE_CATEGORY) {
    // The new category goes into value 1. Value 2 is cleared because ShowRule falls back to it
    // when value 1 is empty, and the old category would show again.
    if (haveValue) {
      values.values[1] = text;
      values.values[2].clear();
    }
    // An empty plugin field keeps the present plugin; the built-in one is used only when the rule
    // has none.
    if (havePlugin && !plugin.empty()) values.values[0] = plugin;
    if (values.values[0].empty()) values.values[0] = KVX_DefaultClsPlugin::GetPluginName();
  } else if (type == KVX_RULE_EXIF) {
    // Makes sure there are places for both the tag and the text before they are written.
    if (values.values.size() < 2) values.values.resize(2);
    if (haveValue) values.values[1] = text;
    if (haveTag) values.values[0] = tag;
  } else {
    // No bits picked yet: none.
    if (type == KVX_RULE_ATTRIBUTES && text.empty()) text = "0";
    if (haveValue && !values.values.empty()) values.values[0] = text;
    // Only rules with a second value take one; the entry is posted for other types too and is then
    // ignored.
    if (haveValue2 && values.values.size() > 1) {
      if (text2.empty() && IsContentType(type)) text2 = "-1";
      // For a size rule with an empty "To" field, value 1 becomes "0". Types outside both groups,
      // such as dates, keep the empty text.
      if (text2.empty() && HasNumberPair(type)) text2 = "0";
      values.values[1] = text2;
    }
  }
  // The units list is posted even while its row is hidden, so it is read only for a rule that has
  // a unit.
  if (values.hasUnit && haveUnits && !KVX_RuleParseU32(units, &values.unit)) {
    m_server->AddErrorMessage(page, 200, 1, "Invalid units - %s", KVX_HtmlText(units.c_str()).c_str());
    return 0;
  }
  char message[KVX_NAME_SIZE] = {};
  // The rule makes the final check of its values and explains a refusal in message. That text is
  // passed as an argument and not as the format, so a '%' in it is printed as it is.
  if (!rule->SetValues(values, message, sizeof(message))) {
    m_server->AddErrorMessage(page, 200, 1, "%s", KVX_HtmlText(message).c_str());
    return 0;
  }
  return 1;
}

// ---- pickers

void KVX_HttpRules::OpenPickerForm(tagKVX_HTTP_WEB_DATA* webData, KVX_SearchRule* rule, uint32_t cid,
                                   const char* title, const char* name) {
  // Leaves the form open: the caller adds its own inputs and must then call ClosePickerForm.
  // webData, its response and rule are used unchecked here, so callers test webData and rule
  // first.
  KVX_HttpPage* page = &webData->response->page;
  page->AddScript("resources/rules.js", "text/javascript");
  page->OpenPage(title);
  m_server->AddPageHeader(webData);
  page->AddString("<div style='margin-top: 100px;' class='caption'>%s</div>", KVX_HtmlText(title).c_str());
  page->AddString("<div class='rule_command'>%s</div>", KVX_HtmlText(name).c_str());
  char token[KVX_NAME_SIZE] = {};
  m_server->BuildPostToken(webData, token, sizeof(token), nullptr);
  // The address names the rule and its parent. The form sends neither a second value nor units, so
  // SetRuleValue keeps those of the rule.
  page->AddString("<form name='rule_form' method='POST' action='edit_command_rule?sid=%s&cid=%" PRIu32
                  "&pid=%s&rid=%s'>",
                  KVX_UrlParam(webData->sessionId).c_str(), cid, KVX_UrlParam(FullId(rule->GetParent()).c_str()).c_str(),
                  KVX_UrlParam(FullId(rule).c_str()).c_str());
  page->AddString("<input type=hidden id='token' name='token' value='%s'>", KVX_HtmlAttr(token).c_str());
  page->AddString("<input type=hidden id='submit_mode' name='submit_mode' value='SAVE'>");
  // Type and operator are posted back as they are, since a picker changes only the value. Both are
  // numbers and need no escaping.
  page->AddString("<input type=hidden name='rule_type' value='%" PRIu32 "'>", rule->GetRuleType());
  page->AddString("<input type=hidden name='rule_operator' value='%" PRIu32 "'>", OperatorOf(rule));
}

void KVX_HttpRules::ClosePickerForm(tagKVX_HTTP_WEB_DATA* webData) {
  KVX_HttpPage* page = &webData->response->page;
  // Only OK submits the form. Cancel is a plain button marked data-back, so it posts nothing.
  page->AddString("<div class='toolbar'><input type=submit value='OK'>"
                  "<input type='button' value='Cancel' data-back></div></form>");
  m_server->AddPageFooter(webData);
}

int KVX_HttpRules::RuleSelectCategory(tagKVX_HTTP_WEB_DATA* webData, KVX_SearchRule* rule, uint32_t cid,
                                      const char* name) {
  if (webData == nullptr || rule == nullptr || m_server == nullptr) return 0;
  // A rule of the wrong type gets an error message on the page and the result 1, as the request
  // has been answered; 0 is kept for missing arguments.
  if (rule->GetRuleType() != KVX_RULE_CATEGORY) {
    m_server->AddErrorMessage(&webData->response->page, 200, 1, "Invalid rule type - %" PRIu32, rule->GetRuleType());
    return 1;
  }
  tagKVX_RULE_VALUES values;
  rule->GetValues(&values);
  const std::string current = values.values.size() > 1 ? values.values[1] : "";
  KVX_HttpPage* page = &webData->response->page;
  // Set before OpenPickerForm, because that method already opens the page.
  page->SetBodyTags("data-onload='pluginChanged'");
  OpenPickerForm(webData, rule, cid, "Select File Category", name);
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='rule'><tr><td>Plugin:</td><td>"
                  "<select id='rule_plugin' name='rule_plugin' class='rule_select' data-change='pluginChanged'>");
  // The built-in module is the one a category rule can use.
  page->AddString("<option value='%s' selected>%s</option>", KVX_HtmlAttr(KVX_DefaultClsPlugin::GetPluginName()).c_str(),
                  KVX_HtmlText(KVX_DefaultClsPlugin::GetPluginName()).c_str());
  // The list is named rule_value, so the chosen class arrives in SetRuleValue like typed text.
  // data-current hands the script the saved category.
  page->AddString("</select></td></tr><tr><td>Category:</td><td>"
                  "<select id='rule_value' name='rule_value' class='rule_select' size='12' data-current='%s'>",
                  KVX_HtmlAttr(current.c_str()).c_str());
  // Marks the saved class, or the first one when the rule has none yet, so OK does not post an
  // empty choice for a new rule.
  for (uint32_t index = 0; index < KVX_DefaultClsPlugin::GetClassCount(); ++index) {
    const char* cls = KVX_DefaultClsPlugin::GetClassName(index);
    page->AddString("<option value='%s'%s>%s</option>", KVX_HtmlAttr(cls).c_str(),
                    current == cls || (current.empty() && index == 0) ? " selected" : "", KVX_HtmlText(cls).c_str());
  }
  page->AddString("</select></td></tr></table>");
  ClosePickerForm(webData);
  return 1;
}

int KVX_HttpRules::RuleSelectAttributes(tagKVX_HTTP_WEB_DATA* webData, KVX_SearchRule* rule, uint32_t cid,
                                        const char* name) {
  if (webData == nullptr || rule == nullptr || m_server == nullptr) return 0;
  if (rule->GetRuleType() != KVX_RULE_ATTRIBUTES) {
    m_server->AddErrorMessage(&webData->response->page, 200, 1, "Invalid rule type - %" PRIu32, rule->GetRuleType());
    return 1;
  }
  tagKVX_RULE_VALUES values;
  rule->GetValues(&values);
  // Starts at 0, so a rule without a value opens with no box ticked.
  uint32_t bits = 0;
  if (!values.values.empty()) KVX_RuleParseU32(values.values[0], &bits);
  KVX_HttpPage* page = &webData->response->page;
  OpenPickerForm(webData, rule, cid, "Select File Attributes", name);
  // The checkboxes below have no name and are not posted; a changed tick reaches the server only
  // through this field. A value of 33 is 0x21, which ticks Read-only and Archive.
  page->AddString("<input type=hidden id='rule_value' name='rule_value' value='%" PRIu32 "'>", bits);
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='rule_attributes'>");
  for (const AttributeBit& attribute : kAttributes)
    page->AddString("<tr><td><input type='checkbox' class='rule_attribute' value='%" PRIu32
                    "' data-click='attributesChanged'%s></td><td>%s</td></tr>",
                    attribute.bit, (bits & attribute.bit) ? " checked" : "", attribute.name);
  page->AddString("</table>");
  ClosePickerForm(webData);
  return 1;
}

int KVX_HttpRules::RuleSelectExifTag(tagKVX_HTTP_WEB_DATA* webData, KVX_SearchRule* rule, uint32_t cid,
                                     const char* name) {
  // Needs the user as well, since the tag list below comes from it.
  if (webData == nullptr || rule == nullptr || m_server == nullptr || m_user == nullptr) return 0;
  if (rule->GetRuleType() != KVX_RULE_EXIF) {
    m_server->AddErrorMessage(&webData->response->page, 200, 1, "Invalid rule type - %" PRIu32, rule->GetRuleType());
    return 1;
  }
  tagKVX_RULE_VALUES values;
  rule->GetValues(&values);
  uint32_t tag = 0;
  if (!values.values.empty()) KVX_RuleParseU32(values.values[0], &tag);
  KVX_HttpPage* page = &webData->response->page;
  OpenPickerForm(webData, rule, cid, "Select EXIF Tag", name);
  // Sends the rule's text back unchanged, so choosing another tag does not lose it.
  page->AddString("<input type=hidden name='rule_value' value='%s'>",
                  KVX_HtmlAttr(values.values.size() > 1 ? values.values[1].c_str() : "").c_str());
  page->AddString("<table border=0 padding=0 cellpadding=0 cellspacing=0 class='rule'><tr><td>EXIF Tag:</td><td>"
                  "<select id='rule_tag' name='rule_tag' class='rule_select' size='12'>");
  // Each field holds a tag's label as its name and the tag's number as its value; entries whose
  // value is not a number are left out.
  for (KVX_Field* field = m_user->GetExifTags()->GetHead(); field != nullptr; field = field->GetNext()) {
    uint32_t number = 0;
    if (!KVX_RuleParseU32(field->GetValue() != nullptr ? field->GetValue() : "", &number)) continue;
    page->AddString("<option value='%" PRIu32 "'%s>%s</option>", number, number == tag ? " selected" : "",
                    KVX_HtmlText(field->GetName()).c_str());
  }
  page->AddString("</select></td></tr></table>");
  ClosePickerForm(webData);
  return 1;
}

int KVX_HttpRules::PluginGetCategories(tagKVX_HTTP_WEB_DATA* webData) {
  if (webData == nullptr || webData->response == nullptr) return 0;
  char plugin[KVX_NAME_SIZE] = {};
  // A missing plugin parameter is not an error: the built-in classes are then listed.
  const bool named = webData->urlParams != nullptr && webData->urlParams->GetField("plugin", plugin, sizeof(plugin));
  const char* builtIn = KVX_DefaultClsPlugin::GetPluginName();
  std::string xml = "<categories>\n";
  // URL parameters arrive as sent: a blank may come as '+' or "%20".
  std::string wanted;
  // If the text cannot be decoded, it is compared as it came.
  if (named && !KVX_RulePercentDecode(plugin, strlen(plugin), &wanted)) wanted = plugin;
  for (char& c : wanted)
    if (c == '+') c = ' ';
  // Another plugin's name gives an empty categories element, which is still well-formed XML for
  // the script.
  if (!named || wanted == builtIn)
    for (uint32_t index = 0; index < KVX_DefaultClsPlugin::GetClassCount(); ++index)
      xml += "<category plugin='" + KVX_XmlText(builtIn) + "'>" +
             KVX_XmlText(KVX_DefaultClsPlugin::GetClassName(index)) + "</category>\n";
  xml += "</categories>\n";
  tagKVX_HTTP_RESPONSE* response = webData->response;
  // The answer goes out as data with its own content type, so nothing is written to the HTML page.
  response->kind = KVX_HTTP_RESPONSE_DATA;
  response->data.SetContentType("text/xml");
  response->feed = 1;
  return response->data.SetData(xml.data(), xml.size());
}
