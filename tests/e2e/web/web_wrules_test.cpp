// The file matching rule pages and the post-analysis action pages in a real
// browser (see web_browser_fixture.h); what the pages stored is read back
// through the protocol client.
#include "e2e/cli_tool.h"
#include "e2e/web/web_browser_fixture.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

// Reads the saved rules back by position, so their order counts: a plain rule first, then a nested
// list that holds one rule of its own.
TEST_F(WebBrowserTest, RuleListsEditedAndSaved) {
  Browse("web_wrules_cases:case_rules");
  // A failed assertion inside Browse does not end this test by itself; without this return the
  // read-back would go on after a failed or skipped browser run.
  if (IsSkipped() || HasFailure()) return;
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(m_client->GetCommand(m_info["commands"]["data"]["id"].get<uint32_t>(), &command));
  KVX_SearchRuleList* rules = command.GetSearchRules();
  ASSERT_EQ(rules->GetRuleCount(), 2u);
  std::string first, nested;
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(rules->GetRuleList()->GetItemByPos(0, &rule));
  rule->BuildDescriptorString(&first);
  EXPECT_EQ(first, "7:GT:10:0:2");
  ASSERT_TRUE(rules->GetRuleList()->GetItemByPos(1, &rule));
  // A nested list is itself a rule, told apart by type 0. The cast below is unchecked, so this
  // must stop the test for any other type.
  ASSERT_EQ(rule->GetRuleType(), 0u);
  auto* list = static_cast<KVX_SearchRuleList*>(rule);
  ASSERT_EQ(list->GetRuleCount(), 1u);
  // The pointer is reused for the inner rule; the outer list stays reachable through "list".
  ASSERT_TRUE(list->GetRuleList()->GetItemByPos(0, &rule));
  rule->BuildDescriptorString(&nested);
  EXPECT_EQ(nested, "1:WILDCARD:*.log");
}

TEST_F(WebBrowserTest, ActionAddedAndModeSaved) {
  // Set before Browse, which hands m_info to the browser case; the action's condition folder is
  // compared with this same path below.
  m_info["commands"]["data"]["path"] = m_server.Home().File("data");
  // Report files go outside the server's own folders.
  QvCliTree outside;
  m_info["report_folder"] = outside.At("csv");
  Browse("web_wrules_cases:case_actions");
  if (IsSkipped() || HasFailure()) return;
  KVX_SizeCommand command(nullptr);
  ASSERT_TRUE(m_client->GetCommand(m_info["commands"]["data"]["id"].get<uint32_t>(), &command));
  KVX_SizeActionList* actions = command.GetActionList();
  EXPECT_EQ(actions->GetActionsMode(), 1u);
  // With exactly one action stored, the head read next is the one the page added.
  ASSERT_EQ(actions->Count(), 1u);
  KVX_SizeAction* action = nullptr;
  ASSERT_TRUE(actions->GetHeadItem(&action));
  EXPECT_EQ(action->GetCondMode(), 2u);
  EXPECT_EQ(std::string(action->GetCondDir()), m_server.Home().File("data"));
  EXPECT_EQ(action->GetCondValue(), 3u);
  EXPECT_EQ(action->GetActionType(), 4u);
  EXPECT_EQ(std::string(action->GetActionValue()), outside.At("csv"));
}

}  // namespace
