/*
 * Carries rules of many types through a one-line descriptor, a stored object and an XML file, and
 * checks that they come back the same and that bad input is refused without touching the rules
 * already there. The fixture builds one two-level rule tree before each test and flattens it into
 * strings, and the tests of whole lists flatten what they read back and compare the two. Refused
 * input is loaded over the filled tree itself, so a partial load would show as a difference. Loads
 * meant to succeed go into a list of their own, which leaves the tree as built for later checks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/rule_testkit.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_XmlElement.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_RuleXml.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"

namespace {

// Markup characters, both kinds of quote and a control byte, to make each form escape what it
// cannot carry as it stands. The letter m ends the hex escape, as it is no hex digit.
const std::string kOddName = "n<&'\"\x01m";
// Adds the descriptor's own separator and escape sign, a byte that is not valid UTF-8 and a
// newline. The space after \xff has to stay: a following b would be read as one more hex digit of
// the escape.
const std::string kOddText = std::string("a<&'\"\x01:%\xff b\n");

// Rule type and descriptor of one rule of every type, odd bytes included.
const std::vector<std::string> kDescriptors = [] {
  // Each entry is a type, then an operator with its values. Positions matter to the fixture: even
  // ones go into the outer list, odd ones into the nested list, and entry 0 also gets the odd
  // name.
  std::vector<std::pair<uint32_t, std::pair<const char*, std::vector<std::string>>>> rules = {
      {1, {"CS", {kOddText}}},
      {2, {"WILDCARD", {"*/a?"}}},
      {3, {"REGEX", {"^/x:(y|z)$"}}},
      {4, {"EQ", {"folder"}}},
      {5, {"EMPTY", {""}}},
      {5, {"EQ", {"   "}}},
      {6, {"NE", {"JPG PNG"}}},
      {7, {"IN", {"1024", "102399", "0"}}},
      {8, {"GT", {"1", "0", "3"}}},
      {9, {"TODAY", {"0", "0", "0"}}},
      {10, {"NI", {"2", "9", "1"}}},
      {11, {"EQ", {"34"}}},
      {12, {"EQ", {"89504E47", "0"}}},
      {13, {"NC", {kOddText, "-1"}}},
      {14, {"EQ", {"Default File Classification Plugin", "Music and Audio Files", "Music and Audio Files"}}},
      {15, {"EQ", {"2024/03/00", ""}}},
      {16, {"IN", {"2024/01/01", "2024/12/31"}}},
      {17, {"LT", {"2000/00/00", ""}}},
      {18, {"CS", {"271", "Canon"}}},
      {21, {"REGEX", {"^Ab+"}}},
      {24, {"LE", {"3", "0"}}},
      {26, {"GT", {"260", "0"}}},
      {28, {"IN", {"07:00:00", "07:59:59"}}},
      {29, {"EQ", {"00:00:00", ""}}},
      {30, {"NI", {"22:00:00", "01:59:59"}}},
  };
  std::vector<std::string> out;
  for (auto& rule : rules) {
    std::string text;
    // Joining through the codec lets the table hold plain values, with the escaping of colons,
    // percent signs and newlines left to the code that later has to undo it.
    KVX_RuleJoinDescriptor(rule.first, rule.second.first, rule.second.second, &text);
    out.push_back(text);
  }
  return out;
}();

// Every rule's descriptor, name and id, depth first.
void Collect(KVX_SearchRuleList* list, std::vector<std::string>* out) {
  std::string text;
  list->BuildDescriptorString(&text);
  // The list writes its own entry before those of its rules, so the first string of a result
  // belongs to the outermost list. The stored set test relies on this.
  out->push_back(text + " [" + list->GetRuleName() + "]");
  for (auto* item = list->GetRuleList()->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SearchRule* rule = item->GetPayload();
    // A nested list is itself a rule of its parent. The type check is what makes the downcast
    // valid, and recursing at this point keeps the nested rules in their place among their
    // neighbours.
    if (rule->GetRuleType() == KVX_RULE_LIST) {
      Collect(static_cast<KVX_SearchRuleList*>(rule), out);
      continue;
    }
    rule->BuildDescriptorString(&text);
    out->push_back(text + " [" + rule->GetRuleName() + "]");
  }
  // Marks where a list closes, so that nesting is compared as well as order. A nested list holding
  // a, followed by b, gives list, a, end, b; with b moved inside it gives list, a, b, end.
  out->push_back("end");
}

std::vector<std::string> Collect(KVX_SearchRuleList* list) {
  std::vector<std::string> out;
  Collect(list, &out);
  return out;
}

class RuleForms : public ::testing::Test {
 protected:
  void SetUp() override {
    source.SetRuleLogic(KVX_LOGIC_NOR);
    source.SetRuleName(kOddName.c_str());
    KVX_SearchRuleList* nested = nullptr;
    // Added before any leaf, so number 0 in the outer list is this nested list and number 1 is the
    // rule of the first descriptor. The test of bad descriptors picks its leaf by that number.
    ASSERT_TRUE(source.AddRuleList(&nested));
    nested->SetRuleLogic(KVX_LOGIC_XOR);
    nested->SetMatchRequired(1);
    for (size_t i = 0; i < kDescriptors.size(); ++i) {
      KVX_SearchRuleList* into = i % 2 ? nested : &source;
      uint32_t type = 0;
      std::string code;
      std::vector<std::string> values;
      ASSERT_TRUE(KVX_RuleSplitDescriptor(kDescriptors[i].c_str(), &type, &code, &values));
      KVX_SearchRule* rule = nullptr;
      ASSERT_TRUE(into->AddRule(&factory, type, &rule, KVX_NO_ID, KVX_NO_ID));
      ASSERT_TRUE(rule->Init(kDescriptors[i].c_str())) << kDescriptors[i];
      if (i == 0) rule->SetRuleName(kOddName.c_str());
    }
    // The snapshot has to come last, after names, logic and descriptors are set, because the tests
    // compare against this copy and not against a second reading of an untouched tree.
    expected = Collect(&source);
  }

  // Declared before the list, so it is destroyed after it and outlives the rules made through it.
  KVX_SearchRuleFactory factory{nullptr, 1};
  KVX_SearchRuleList source{nullptr};
  std::vector<std::string> expected;
  RuleTempDir dir;
};

}  // namespace

TEST_F(RuleForms, DescriptorsReadBackIntoEveryType) {
  for (const std::string& descriptor : kDescriptors) {
    uint32_t type = 0;
    std::string code;
    std::vector<std::string> values;
    ASSERT_TRUE(KVX_RuleSplitDescriptor(descriptor.c_str(), &type, &code, &values));
    KVX_SearchRule* rule = nullptr;
    ASSERT_TRUE(factory.CreateRule(type, &rule));
    // A rule made directly by the factory belongs to no list, so the test has to destroy it.
    // Taking ownership before the next assertion releases it even when that assertion leaves the
    // test early.
    std::unique_ptr<KVX_SearchRule, void (*)(KVX_SearchRule*)> owner(rule, [](KVX_SearchRule* r) { r->Destroy(); });
    ASSERT_TRUE(rule->Init(descriptor.c_str())) << descriptor;
    char buffer[4096];
    ASSERT_TRUE(rule->BuildRuleDescriptor(buffer, sizeof(buffer)));
    EXPECT_EQ(buffer, descriptor);
    // The first descriptor's value ends in a newline, so this holds only if the newline was
    // escaped. A raw one would break the form, which is refused on reading when it contains one.
    EXPECT_EQ(strchr(buffer, '\n'), nullptr);
  }
}

TEST_F(RuleForms, StoredFormKeepsEverything) {
  KVX_ConfigObj object("Rules");
  ASSERT_TRUE(source.Serialize(&object));
  std::string bytes;
  // Going through bytes and a second object means the rules must survive the record encoding too,
  // not just the object tree that Serialize filled.
  ASSERT_TRUE(object.EncodeRecord(&bytes));
  KVX_ConfigObj decoded("x");
  ASSERT_TRUE(decoded.DecodeRecord(bytes.data(), bytes.size()));
  KVX_SearchRuleList loaded(nullptr);
  ASSERT_TRUE(loaded.Deserialize(&decoded));
  EXPECT_EQ(Collect(&loaded), expected);

  // A set: one child per list, named by it.
  KVX_SearchRuleSet set(nullptr);
  ASSERT_TRUE(set.AddRuleList("first", &factory, &source));
  // With no source list the new list has nothing to copy, yet it must still be counted and found
  // after reading. Its brackets are part of the name, so a lookup without them finds nothing.
  ASSERT_TRUE(set.AddRuleList("<second>", &factory, nullptr));
  KVX_ConfigObj setObject("RuleSetObj");
  ASSERT_TRUE(set.Serialize(&setObject));
  KVX_SearchRuleSet readSet(nullptr);
  ASSERT_TRUE(readSet.Deserialize(&setObject));
  ASSERT_EQ(readSet.Count(), 2u);
  EXPECT_TRUE(readSet.IsRuleListExists("<second>"));
  EXPECT_FALSE(readSet.IsRuleListExists("second"));
  EXPECT_FALSE(readSet.IsRuleListExists(nullptr));
  KVX_SearchRuleList* first = nullptr;
  ASSERT_TRUE(readSet.GetItem("first", &first));
  // The first entry holds the list's descriptor and name in one string. The copy is called "first"
  // where the source has the odd name, so that entry is blanked on both sides while the nested
  // list and all rules still compare by name.
  std::vector<std::string> firstRules = Collect(first);
  std::vector<std::string> sourceRules = expected;
  firstRules.front() = sourceRules.front() = "";  // the list takes the set's name
  EXPECT_EQ(firstRules, sourceRules);
}

// XML 1.0 cannot hold the control byte 0x01, and 0xFF is not valid UTF-8, so equality here also
// proves that the file has its own way of carrying such bytes.
TEST_F(RuleForms, XmlFileKeepsEverything) {
  const std::string path = dir.Path() + "/rules.xml";
  uint32_t error = 0;
  ASSERT_TRUE(KVX_SaveRulesXml(&source, path.c_str(), &error));
  KVX_SearchRuleList loaded(nullptr);
  ASSERT_TRUE(KVX_LoadRulesXml(&loaded, path.c_str(), &factory, &error));
  EXPECT_EQ(Collect(&loaded), expected);
}

TEST_F(RuleForms, BadInputLeavesTheListAsItWas) {
  struct Case {
    const char* what;
    std::string xml;
    const char* message;
  } const cases[] = {
      {"malformed", "<rules logic='OR'><rule type='1' op='EQ'>", "cannot read rules file"},
      {"unknown type", "<rules logic='OR'><rule type='19' op='EQ'><value>a</value></rule></rules>",
       "invalid rule type - 19"},
      {"operator XX", "<rules logic='OR'><rule type='1' op='XX'><value>a</value></rule></rules>",
       "invalid operator - XX"},
      {"logic", "<rules logic='MAYBE'></rules>", "invalid rule logic"},
      {"values", "<rules><rule type='7' op='GT' unit='2'><value>ten</value><value>0</value></rule></rules>",
       "invalid rule of type 7"},
      {"document type", "<!DOCTYPE rules [<!ENTITY x 'y'>]><rules>&x;</rules>", "cannot read rules file"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case makes the count of one belong to that case alone: a refusal is
    // reported once, not again by every level that passes it on.
    RuleLogCapture log;
    const std::string path = dir.Write("bad.xml", c.xml);
    uint32_t error = 0;
    EXPECT_FALSE(KVX_LoadRulesXml(&source, path.c_str(), &factory, &error)) << c.what;
    EXPECT_EQ(Collect(&source), expected) << c.what;
    EXPECT_EQ(log.Count(5, c.message), 1) << c.what;
  }

  // Nesting: as deep as a configuration carries is taken, one level more is not.
  auto nest = [](int levels) {
    // Two levels give an opening tag, another inside it and two closing tags. The lists are
    // otherwise empty, so depth is what separates the accepted text from the refused one.
    std::string xml;
    for (int i = 0; i < levels; ++i) xml += "<rules logic='AND'>";
    for (int i = 0; i < levels; ++i) xml += "</rules>";
    return xml;
  };
  {
    KVX_SearchRuleList deep(nullptr);
    uint32_t error = 0;
    EXPECT_TRUE(KVX_LoadRulesXml(&deep, dir.Write("deep.xml", nest(KVX_RULE_SET_MAX_DEPTH)).c_str(), &factory, &error));
    RuleLogCapture log;
    EXPECT_FALSE(KVX_LoadRulesXml(&source, dir.Write("deeper.xml", nest(KVX_RULE_SET_MAX_DEPTH + 1)).c_str(), &factory, &error));
    EXPECT_EQ(Collect(&source), expected);
    EXPECT_EQ(log.Texts().size(), 1u);
  }
  {
    // 20 MiB of otherwise valid XML.
    std::string huge = "<rules logic='OR'>";
    // One rule takes 1,045 bytes, so about 20,000 of them are needed. That is also more rules than
    // a list may hold, and the check for EFBIG below is what shows that the refusal came from the
    // size.
    const std::string rule = "<rule type='1' op='EQ'><value>" + std::string(1000, 'a') + "</value></rule>";
    while (huge.size() < 20u * 1024 * 1024) huge += rule;
    huge += "</rules>";
    RuleLogCapture log;
    uint32_t error = 0;
    EXPECT_FALSE(KVX_LoadRulesXml(&source, dir.Write("huge.xml", huge).c_str(), &factory, &error));
    EXPECT_EQ(error, static_cast<uint32_t>(EFBIG));
    EXPECT_EQ(Collect(&source), expected);
    EXPECT_EQ(log.Count(5, "cannot read rules file"), 1);
  }
}

// A name attribute fills the rule's 63-byte RuleName record: 63 bytes of
// letters of one, three or four bytes are taken whole and read back; a name
// past it, a letter crossing byte 63 included, is refused by name and the
// list (or rule) stays as it was, where the import cut the name before.
TEST_F(RuleForms, XmlRuleNamesAreTakenWholeOrRefusedByName) {
  auto repeat = [](const std::string& letter, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += letter;
    return text;
  };
  // The lengths are counted in bytes: 21 letters of three make 63, and 3 plus 15 of four make 63
  // as well. The crossing cases come to 62 + 3 = 65 and 60 + 4 = 64.
  const std::string three = "\xE2\x82\xAC", four = "\xF0\x9F\x98\x80";
  const std::string refusal = "rule name is too long: at most 63 bytes.";
  const struct {
    const char* what;
    std::string name;
    bool taken;
  } names[] = {
      {"63 of one", std::string(63, 'r'), true},
      {"21 of three", repeat(three, 21), true},
      {"3 of one, 15 of four", "rrr" + repeat(four, 15), true},
      {"64 of one", std::string(64, 'r'), false},
      {"a three-byte letter crossing byte 63", std::string(62, 'r') + three, false},
      {"a four-byte letter crossing byte 63", std::string(60, 'r') + four, false},
  };
  // Where the name stands: a list's, a rule's in a nested list, a lone rule's.
  const struct {
    const char* where;
    const char* head;
    const char* tail;
  } places[] = {
      {"list", "<rules logic='AND' name='", "'><rule type='1' op='EQ'><value>a</value></rule></rules>"},
      {"nested rule", "<rules logic='AND'><rules logic='OR'><rule type='6' op='EQ' name='",
       "'><value>log</value></rule></rules></rules>"},
      {"lone rule", "<rule type='1' op='EQ' name='", "'><value>a</value></rule>"},
  };
  for (const auto& place : places) {
    for (const auto& one : names) {
      SCOPED_TRACE(std::string(place.where) + ": " + one.what);
      // The name goes between single quotes without escaping, which works because none of the
      // names holds a quote or markup.
      const std::string xml = place.head + one.name + place.tail;
      KVX_XmlElement* root = nullptr;
      uint32_t error = 0;
      // Parsing has to succeed even for the long names, so that the refusal checked below is known
      // to come from the import and not from the parser.
      ASSERT_TRUE(KVX_XmlElement::ParseText(xml.c_str(), xml.size(), &root, &error));
      std::unique_ptr<KVX_XmlElement, void (*)(KVX_XmlElement*)> owner(root, [](KVX_XmlElement* e) { e->Destroy(); });
      RuleLogCapture log;
      if (std::string(place.where) == "lone rule") {
        KVX_SearchRule* made = nullptr;
        ASSERT_TRUE(factory.CreateRule(KVX_RULE_FILE_NAME, &made));
        std::unique_ptr<KVX_SearchRule, void (*)(KVX_SearchRule*)> rule(made, [](KVX_SearchRule* r) { r->Destroy(); });
        rule->SetRuleName("Before");
        EXPECT_EQ(rule->ImportXml(root), one.taken ? 1 : 0);
        EXPECT_EQ(rule->GetRuleName(), one.taken ? one.name : std::string("Before"));
        EXPECT_EQ(log.Count(5, refusal), one.taken ? 0 : 1);
        continue;
      }
      std::string why;
      if (one.taken) {
        KVX_SearchRuleList into(nullptr);
        ASSERT_TRUE(into.ImportXml(root, &factory, &why));
        const std::vector<std::string> read = Collect(&into);
        // Collect writes a rule as its descriptor, a space and the name in brackets, so an entry
        // ending in this text is the named rule or list. Exactly one must match, wherever the name
        // stood.
        const std::string entry = " [" + one.name + "]";
        EXPECT_EQ(std::count_if(read.begin(), read.end(),
                                [&](const std::string& rule) {
                                  return rule.size() > entry.size() &&
                                         rule.compare(rule.size() - entry.size(), entry.size(), entry) == 0;
                                }),
                  1)
            << read.front();
        continue;
      }
      // A caller that asks why is told and says it; without one it is reported.
      EXPECT_FALSE(source.ImportXml(root, &factory, &why));
      EXPECT_EQ(why, refusal);
      EXPECT_EQ(Collect(&source), expected);
      EXPECT_TRUE(log.Texts().empty());
      EXPECT_FALSE(KVX_LoadRulesXml(&source, dir.Write("rules.xml", xml).c_str(), &factory, &error));
      EXPECT_EQ(Collect(&source), expected);
      EXPECT_EQ(log.Count(5, refusal), 1);
    }
  }
}

TEST_F(RuleForms, BadDescriptorsAndStoredFormsLeaveRulesAsTheyWere) {
  KVX_SearchRule* name = nullptr;
  ASSERT_TRUE(source.GetRule(0, &name));  // the list; take a leaf instead
  ASSERT_TRUE(source.GetRule(1, &name));
  std::string before;
  name->BuildDescriptorString(&before);
  // In turn: an unknown operator, a type other than the rule's own, a missing value, one value too
  // many, a type that is no number, a broken percent escape, a raw newline and nothing at all.
  const char* const bad[] = {"1:XX:a", "2:EQ:a", "1:EQ", "1:EQ:a:b", "x:EQ:a", "1:EQ:%G1", "1:EQ:a\nb", ""};
  RuleLogCapture log;
  for (const char* descriptor : bad) {
    EXPECT_FALSE(name->Init(descriptor)) << descriptor;
    std::string after;
    name->BuildDescriptorString(&after);
    EXPECT_EQ(after, before) << descriptor;
  }
  EXPECT_EQ(log.Texts().size(), sizeof(bad) / sizeof(bad[0]));

  // A stored list with a bad rule, a duplicate id or lists nested 65 deep.
  KVX_ConfigObj object("Rules");
  ASSERT_TRUE(source.Serialize(&object));
  KVX_ConfigObj* rules = nullptr;
  ASSERT_TRUE(object.GetConfigObj("Rules", &rules));
  // The object is otherwise the stored form of the tree itself, so this one node is the only
  // reason to refuse it.
  KVX_ConfigObj* extra = rules->AddConfigObj("Rule");
  extra->AddField("RuleId", static_cast<uint32_t>(0), 0);
  extra->AddField("RuleType", static_cast<uint32_t>(1), 0);
  extra->AddField("Descriptor", "1:EQ:a", 0);
  EXPECT_FALSE(source.Deserialize(&object));
  EXPECT_EQ(Collect(&source), expected);

  KVX_ConfigObj top("Rules");
  KVX_ConfigObj* node = &top;
  // Levels 0 to 64 make 65 lists. Each is a rule node placed in the "Rules" child of the one
  // above, and the last pass opens no further child, which would be left without fields.
  for (int level = 0; level < 65; ++level) {
    node->AddField("RuleId", static_cast<uint32_t>(0), 0);
    node->AddField("RuleType", static_cast<uint32_t>(0), 0);
    node->AddField("Descriptor", "0:AND:0", 0);
    if (level < 64) node = node->AddConfigObj("Rules")->AddConfigObj("Rule");
  }
  EXPECT_FALSE(source.Deserialize(&top));
  EXPECT_EQ(Collect(&source), expected);
}
